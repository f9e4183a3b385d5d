// The built command interpreter on batch files in a temporary directory, mapped as drive
// T:. Its output is read from a pipe. Files whose names hold shell syntax are run through
// it next to a marker that any command injected by a name would create.

#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace e2e {
namespace {

    const Seconds g_timeout { 10 };

    std::string Interpreter()
    {
        return BuildDir() + "/karucmd";
    }

    class KarucmdTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // "MK" on the PATH creates the marker: an 8.3 name can only hold upper-case
            // commands, so this is what a "$(MK)" in a name would run.
            m_dir.Write("bin/MK", "#!/bin/sh\ntouch " + m_dir.File("MARKER") + "\n");
            ::chmod(m_dir.File("bin/MK").c_str(), 0755);
        }

        DetachedRun Run(std::vector<std::string> args, std::vector<EnvEntry> env = {})
        {
            PtyOptions options;
            options.Args = std::move(args);
            options.Cwd = m_dir.Path();
            options.Env = { { "KARUDRIVES", "T=" + m_dir.Path() },
                { "PATH", m_dir.File("bin") + ":/usr/bin:/bin" } };
            options.Env.insert(options.Env.end(), env.begin(), env.end());
            auto run = RunWithoutTerminal(Interpreter(), options, g_timeout);
            EXPECT_TRUE(run.has_value()) << "karucmd did not end";
            return run.value_or(DetachedRun {});
        }

        // Runs the lines (joined by CR LF) as T:\TEST.BAT.
        DetachedRun RunBatch(const std::string& lines, std::vector<EnvEntry> env = {})
        {
            m_dir.Write("TEST.BAT", lines);
            return Run({ "/C", "T:\\TEST.BAT" }, std::move(env));
        }

        TempDir m_dir;
    };

    TEST_F(KarucmdTest, BuiltInLinesAndHostCommands)
    {
        m_dir.Write("sub/readme.txt", "Inhalt\n");
        const DetachedRun run = RunBatch("@Echo Off\r\n"
                                         "REM KARU-Batch\r\n"
                                         "ECHO Gr\x81\xe1"
                                         "e\r\n"
                                         "T:\r\n"
                                         "CD T:\\SUB\r\n"
                                         "CD\r\n"
                                         "cat T:\\SUB\\README.TXT\r\n"
                                         "pwd\r\n"
                                         "Pause\r\n"
                                         "ECHO.\r\n"
                                         "ECHO\r\n"
                                         "CD T:\\FEHLT\r\n"
                                         "exit 3\r\n");
        EXPECT_EQ(run.Status, ExitStatus::Exited(3)) << "the last command's code";
        EXPECT_EQ(run.Stdout,
            "Grüße\n"
            "T:\\SUB\n"
            "Inhalt\n"
                + m_dir.File("sub") + "\n"
                + "Eine beliebige Taste drücken . . .\n"
                  "\n"
                  "ECHO ist ausgeschaltet\n"
                  "Ungültiges Verzeichnis\n"
                  "Eine beliebige Taste drücken . . .\n")
            << "a failing command pauses";
        EXPECT_EQ(run.Stderr, "");
    }

    TEST_F(KarucmdTest, EchoOnShowsThePromptBeforeEachLine)
    {
        const DetachedRun run
            = RunBatch("T:\r\necho eins\r\n@echo zwei\r\nECHO OFF\r\necho drei\r\n");
        EXPECT_EQ(run.Stdout, "T:\\>T:\nT:\\>echo eins\neins\nzwei\nT:\\>ECHO OFF\ndrei\n");
    }

    // A command that fails keeps its message until a key comes (here the end of standard
    // input), before the next line; a "Pause" after it waits only once.
    TEST_F(KarucmdTest, AFailingCommandPausesBeforeTheNextLine)
    {
        const std::string pause = "Eine beliebige Taste drücken . . .\n";
        const struct {
            const char* Name;
            std::string Lines;
            std::string Stdout;
        } cases[] = {
            { "fails", "false\r\necho weiter\r\n", pause + "weiter\n" },
            { "not found", "/nonexistent/ed X\r\necho weiter\r\n", pause + "weiter\n" },
            { "killed", "kill -9 $$\r\necho weiter\r\n", pause + "weiter\n" },
            { "the last line", "echo a\r\nexit 4\r\n", "a\n" + pause },
            { "Pause next", "false\r\nPause\r\necho weiter\r\n", pause + "weiter\n" },
            { "succeeds", "true\r\necho weiter\r\n", "weiter\n" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            const DetachedRun run = RunBatch("@Echo Off\r\n" + c.Lines);
            EXPECT_EQ(run.Stdout, c.Stdout);
        }
    }

    TEST_F(KarucmdTest, NamesNeverInjectShellSyntax)
    {
        // Long host names behind their aliases, and 8.3 names with the characters DOS allows.
        const std::vector<std::pair<std::string, std::string>> files = {
            { "x; touch MARKER", "T:\\XT~3QAIJ" },
            { "$(touch MARKER)", "T:\\$(~9TR8T" },
            { "`touch MARKER`", "T:\\@T~H0JL4" },
            { "a\"b$(touch MARKER).txt", "T:\\AB~C5ATK.TXT" },
            { "$(MK).X", "T:\\$(MK).X" },
            { "A&MK.TXT", "T:\\A&MK.TXT" },
            { "'$(MK)'.X", "T:\\'$(MK)'.X" },
            { "A^B.TXT", "T:\\A^B.TXT" },
        };
        std::string batch = "@Echo Off\r\nT:\r\n";
        std::string expected;
        for (const auto& [host, dos] : files) {
            m_dir.Write(host, host + "\n");
            batch += "cat " + dos + "\r\n";
            batch += "cat -- \"" + dos + "\"\r\n";
            expected += host + "\n" + host + "\n";
        }
        const DetachedRun run = RunBatch(batch);
        EXPECT_EQ(run.Stdout, expected);
        EXPECT_EQ(run.Stderr, "");
        EXPECT_FALSE(m_dir.Exists("MARKER"));

        // The marker command works: without the quoting the names above would run it.
        Run({ "/C", "MK" });
        EXPECT_TRUE(m_dir.Exists("MARKER"));
    }

    TEST_F(KarucmdTest, CommandLineAndExitCode)
    {
        m_dir.Write("Langer Name.txt", "lang\n");
        DetachedRun run = Run({ "/C", "cat", "T:\\LA~R46JJ.TXT" });
        EXPECT_EQ(run.Stdout, "lang\n");
        EXPECT_EQ(run.Status, ExitStatus::Exited(0));
        run = Run({ "/Cexit 4" });
        EXPECT_EQ(run.Status, ExitStatus::Exited(4)) << "\"/C\" without a blank";
        run = Run({ "/C", "T:\\FEHLT.BAT" });
        EXPECT_EQ(run.Stdout, "Stapelverarbeitungsdatei nicht gefunden\n");
        EXPECT_EQ(run.Status, ExitStatus::Exited(1));
    }

    TEST_F(KarucmdTest, ListOfTaggedFilesAsHostPaths)
    {
        m_dir.Write("sub/a b.txt", "");
        m_dir.Write("sub/note.txt", "");
        m_dir.Write("sub/TAGED.LST", "T:\\SUB\\AB~SJY1G.TXT\r\nNOTE.TXT\r\n\r\nFEHLT\\X\r\n");
        const DetachedRun run
            = RunBatch("@T:\r\n@CD T:\\SUB\r\n@\"$COMSPEC\" /L T:\\SUB\\TAGED.LST | "
                       "xargs -0 ls -1d\r\n",
                { { "COMSPEC", Interpreter() } });
        EXPECT_EQ(run.Stdout, m_dir.File("sub/a b.txt") + "\n" + m_dir.File("sub/note.txt") + "\n")
            << "relative names against the current directory";
        EXPECT_EQ(run.Stderr, "FEHLT\\X: nicht gefunden\n");
    }

    TEST_F(KarucmdTest, TheStarterReplacesTheInterpreter)
    {
        // Without a terminal the file manager cannot start and ends with 2, which the starter
        // passes on; nothing after the KARU line runs.
        const DetachedRun run
            = RunBatch("@Echo Off\r\nECHO vorher\r\nKARU /I:T:\\KARU.INI\r\nECHO nachher\r\n",
                { { "KARUHOME", m_dir.Path() } });
        EXPECT_EQ(run.Stdout, "vorher\n");
        EXPECT_EQ(run.Status, ExitStatus::Exited(2));
        EXPECT_NE(run.Stderr.find("karuexe"), std::string::npos) << run.Stderr;
    }

    TEST_F(KarucmdTest, WithoutSwitchTheShellStartsInTheCurrentDirectory)
    {
        m_dir.Write("bin/zeige", "#!/bin/sh\npwd\n");
        ::chmod(m_dir.File("bin/zeige").c_str(), 0755);
        const DetachedRun run = Run({}, { { "SHELL", m_dir.File("bin/zeige") } });
        EXPECT_EQ(run.Stdout, m_dir.Path() + "\n");
    }

} // namespace
} // namespace e2e
