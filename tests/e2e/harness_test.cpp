// The end-to-end harness itself, against /bin/sh printing known escape sequences: a fault
// here would make every program test see the wrong screen or send the wrong keys.

#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace e2e {
namespace {

    // The upper limit for waits that are expected to succeed. Tests that expect a wait to come
    // back empty-handed pass times of their own.
    const Seconds g_timeout { 10 };

    // Runs the script with sh -c. Args in the given options is overwritten; the other fields, such
    // as Env or Rows, reach PtyApp::Start as the caller set them.
    PtyApp Shell(const std::string& script, PtyOptions options = {})
    {
        options.Args = { "-c", script };
        return PtyApp::Start("/bin/sh", std::move(options));
    }

    // The shell prints "fertig" last; everything before it is then on the screen.
    bool Done(const VtScreen& s)
    {
        return s.Contains("fertig");
    }

    // printf's own escapes: \033 is ESC.
    TEST(VtScreenTest, ColoursKeepIndicesBoldAndBlinkApart)
    {
        struct Case {
            const char* name;
            const char* sgr; // printf text before the glyph X
            VtColour foreground;
            VtColour background;
            bool bold;
            bool blink;
            bool reverse;
        };
        // Indices 0 to 7 come from codes 30-37 and 40-47, the bright ones from 90-97 and 100-107:
        // 91 gives 91 - 90 + 8 = 9, and 107 gives 107 - 100 + 8 = 15. Bold must stay a separate
        // flag, so 1;31 is still index 1 and does not become 9.
        const Case cases[] = {
            { "no colour set", "", VtColour::Default(), VtColour::Default(), false, false, false },
            { "red", "\\033[31m", VtColour::Indexed(1), VtColour::Default(), false, false, false },
            { "bold red stays index 1", "\\033[1;31m", VtColour::Indexed(1), VtColour::Default(),
                true, false, false },
            { "bright red", "\\033[91m", VtColour::Indexed(9), VtColour::Default(), false, false,
                false },
            { "white on blue", "\\033[37;44m", VtColour::Indexed(7), VtColour::Indexed(4), false,
                false, false },
            { "bright background", "\\033[30;107m", VtColour::Indexed(0), VtColour::Indexed(15),
                false, false, false },
            { "blink", "\\033[5;33m", VtColour::Indexed(3), VtColour::Default(), false, true,
                false },
            { "reverse", "\\033[7m", VtColour::Default(), VtColour::Default(), false, false, true },
            { "24-bit", "\\033[38;2;170;85;0;48;2;0;0;170m", VtColour::Rgb(170, 85, 0),
                VtColour::Rgb(0, 0, 170), false, false, false },
            { "reset after colours", "\\033[1;5;31;42m\\033[0m", VtColour::Default(),
                VtColour::Default(), false, false, false },
        };
        // Home and clear put the first case in row 1. Each case then prints one X and starts a new
        // line, so the order of the table is the order of the rows.
        std::string script = "printf '\\033[H\\033[2J";
        // The reset after each X keeps one case's colours and attributes from leaking into the
        // next.
        for (const auto& c : cases)
            script += std::string(c.sgr) + "X\\033[0m\\r\\n";
        // The final read keeps the shell alive, waiting for input, while the screen is examined.
        // The other scripts that end in read x use it the same way.
        script += "fertig'; read x";
        PtyApp app = Shell(script);
        ASSERT_TRUE(app.WaitUntil(Done, g_timeout)) << app.Screen().Dump();
        int row = 1;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Cell takes the column first and the row second, both counted from 1; escape
            // sequences such as ESC[2;3H name the row first.
            VtCell cell = app.Screen().Cell(1, row++);
            EXPECT_EQ(cell.Glyph, U'X');
            EXPECT_EQ(cell.Foreground, c.foreground);
            EXPECT_EQ(cell.Background, c.background);
            EXPECT_EQ(cell.Bold, c.bold);
            EXPECT_EQ(cell.Blink, c.blink);
            EXPECT_EQ(cell.Reverse, c.reverse);
        }
    }

    TEST(VtScreenTest, TextRowsAreUtf8WithBlanksKept)
    {
        PtyApp app = Shell("printf '\\033[2;3HNachricht !\\033[3;1H\\342\\225\\224\\342\\225\\220 "
                           "\\303\\274\\303\\237\\r\\nfertig'; read x");
        ASSERT_TRUE(app.WaitUntil(Done, g_timeout)) << app.Screen().Dump();
        const VtScreen& s = app.Screen();
        // Two blanks, nine letters, a blank and the exclamation mark make 13 columns, so 67 blanks
        // fill the row to 80. Text keeps them, while Line drops them at the end.
        EXPECT_EQ(s.Text(2), "  Nachricht !" + std::string(80 - 13, ' '));
        EXPECT_EQ(s.Line(2), "  Nachricht !");
        EXPECT_EQ(s.Text(3, 2, 9), "Nachricht");
        EXPECT_EQ(s.Line(3), "╔═ üß"); // box drawing and German letters, each one cell
        EXPECT_EQ(s.Cell(4, 3).Glyph, U'ü');
        // Positions count cells, not bytes: two box characters and a blank come before the ü,
        // which puts it in column 4, although those three take seven bytes in UTF-8.
        EXPECT_EQ(s.Find("üß"), (VtPos { .Column = 4, .Row = 3 }));
        EXPECT_EQ(s.Find("Nachricht"), (VtPos { .Column = 3, .Row = 2 }));
        EXPECT_FALSE(s.Contains("Nachricht !!"));
    }

    TEST(VtScreenTest, AlternateScreenIsTrackedAndLeavesTheMainScreenIntact)
    {
        PtyApp app = Shell("printf 'Hauptbild\\r\\n\\033[?1049hAlternativ'; read x; "
                           "printf '\\033[?1049lzur\\374ck'; read x");
        // The awaited text is printed after the switch to the alternate screen, so once it shows,
        // the switch has been handled too.
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("Alternativ"); }, g_timeout))
            << app.Screen().Dump();
        EXPECT_TRUE(app.Screen().AltScreen());
        EXPECT_FALSE(app.Screen().Contains("Hauptbild"));
        app.Type("\n");
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return !s.AltScreen(); }, g_timeout));
        EXPECT_TRUE(app.Screen().Contains("Hauptbild"));
        EXPECT_FALSE(app.Screen().Contains("Alternativ"));
    }

    TEST(VtScreenTest, MouseModesAreTracked)
    {
        struct Case {
            const char* name;
            const char* sequence;
            int mode;
        };
        // The expected mode is 0 for no reporting and rises with how much movement is reported.
        // 1006 only selects the format of the reports, so together with 1002 the mode stays 2.
        const Case cases[] = {
            { "clicks (1000)", "\\033[?1000h", 1 },
            { "drags (1002)", "\\033[?1002h", 2 },
            { "every move (1003)", "\\033[?1003h", 3 },
            { "SGR reports with button tracking", "\\033[?1002h\\033[?1006h", 2 },
            { "switched on and off", "\\033[?1000h\\033[?1000l", 0 },
            { "button tracking popped", "\\033[?1006h\\033[?1002h\\033[?1002l\\033[?1006l", 0 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            PtyApp app = Shell(std::string("printf '") + c.sequence + "fertig'; read x");
            ASSERT_TRUE(app.WaitUntil(Done, g_timeout)) << app.Screen().Dump();
            EXPECT_EQ(app.Screen().MouseMode(), c.mode);
            EXPECT_EQ(app.Screen().MouseReporting(), c.mode != 0);
        }
    }

    TEST(VtScreenTest, CursorPositionAndVisibility)
    {
        PtyApp app = Shell("printf '\\033[?25l\\033[5;1Hfertig\\033[3;7H'; read x; "
                           "printf '\\033[?25h\\033[20;2Hwieder'; read x");
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) {
                // Both conditions are needed: the word is printed in row 5 before the cursor
                // moves, so it can be on the screen while the move is still on its way. ESC[3;7H
                // is row 3, column 7, hence { 7, 3 }.
                return Done(s) && s.CursorPos() == VtPos { 7, 3 };
            },
            g_timeout))
            << app.Screen().CursorPos();
        EXPECT_FALSE(app.Screen().CursorVisible());
        app.Type("\n");
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("wieder"); }, g_timeout));
        EXPECT_TRUE(app.Screen().CursorVisible());
        // The six letters start in column 2 and fill columns 2 to 7, which leaves the cursor in
        // column 8.
        EXPECT_EQ(app.Screen().CursorPos(), (VtPos { .Column = 8, .Row = 20 }));
    }

    TEST(VtScreenTest, WindowTitle)
    {
        // The title sequence starts with ESC]2; and ends with the BEL byte \007. It comes before
        // the awaited word, so the title is set by the time Done holds.
        PtyApp app = Shell("printf '\\033]2;KARU Titel\\007fertig'; read x");
        ASSERT_TRUE(app.WaitUntil(Done, g_timeout));
        EXPECT_EQ(app.Screen().Title(), "KARU Titel");
    }

    TEST(VtScreenTest, SplitSequencesAreJoined)
    {
        // Output arrives in pieces of any size; a sequence cut in two still acts once.
        VtScreen screen(5, 20);
        // Feeding single bytes cuts both escape sequences at every possible place and also splits
        // the two-byte ü.
        for (char c : std::string("\x1b[2;3H\x1b[1;94mZ\xc3\xbc"))
            screen.Feed(std::string(1, c));
        EXPECT_EQ(screen.Text(3, 2, 2), "Zü");
        // Code 94 is bright blue: 94 - 90 + 8 = 12.
        EXPECT_EQ(screen.Cell(3, 2).Foreground, VtColour::Indexed(12));
        EXPECT_TRUE(screen.Cell(4, 2).Bold);
    }

    TEST(PtyAppTest, TerminalAnswersReachTheProgram)
    {
        // What libvterm answers to primary device attributes and to a cursor position request
        // after moving to row 5, column 10.
        VtScreen reference(25, 80);
        // A screen without a program supplies the expected bytes, so the test does not have to
        // spell out the device attributes. TakeAnswers must also empty the store, or position
        // would still begin with the first answer.
        reference.Feed("\x1b[c");
        const std::string device_attributes = reference.TakeAnswers();
        reference.Feed("\x1b[5;10H\x1b[6n");
        const std::string position = reference.TakeAnswers();
        ASSERT_EQ(position, "\x1b[5;10R");
        ASSERT_FALSE(device_attributes.empty());

        TempDir dir;
        // head ends after exactly this many bytes. If an answer is lost, it keeps waiting, the
        // final word is never printed and the wait below fails.
        const size_t count = device_attributes.size() + position.size();
        // In raw mode the terminal passes bytes on at once. Otherwise it would hold the answers
        // back until a line end, which they do not contain, and echo them to the screen.
        PtyApp app = Shell("stty raw -echo; printf '\\033[c\\033[5;10H\\033[6n'; head -c "
            + std::to_string(count) + " > " + dir.File("answers") + "; printf fertig; read x");
        ASSERT_TRUE(app.WaitUntil(Done, g_timeout)) << app.Screen().Dump();
        EXPECT_EQ(dir.Read("answers"), device_attributes + position);
    }

    TEST(PtyAppTest, KeysAndClicksArriveByteForByte)
    {
        TempDir dir;
        const std::string keys = "a\xc3\xa4\x1bx\x1b[11~\r"; // a, ä, Alt+X, F1, Enter
        const std::string click = "\x1b[<0;12;5M\x1b[<0;12;5m"; // left press and release at 12,5
        const std::string wheel = "\x1b[<65;3;4M"; // wheel down at 3,4
        // The byte count is 11 for the keys, 20 for the click and 10 for the wheel, so head ends
        // after 41 bytes.
        PtyApp app = Shell("stty raw -echo; printf bereit; head -c "
            + std::to_string(keys.size() + click.size() + wheel.size()) + " > " + dir.File("input")
            + "; printf fertig; read x");
        // The word is printed after stty, so nothing is typed before raw mode is on. Earlier input
        // could have its carriage return turned into a line feed.
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("bereit"); }, g_timeout));
        app.Type("a\xc3\xa4");
        app.SendKeys("\x1bx\x1b[11~\r");
        // One Click must produce both reports: the press ends in M, the release in m.
        app.Click(12, 5);
        app.SendMouse(65, 3, 4, true);
        ASSERT_TRUE(app.WaitUntil(Done, g_timeout)) << app.Screen().Dump();
        EXPECT_EQ(dir.Read("input"), keys + click + wheel);
    }

    TEST(PtyAppTest, ResizeTellsTheProgram)
    {
        // The shell runs a trap only after the current foreground command has ended, so the loop
        // sleeps in short steps to react quickly to the size change.
        PtyApp app = Shell("trap 'echo; echo Groesse $(stty size)' WINCH; stty size; "
                           "while :; do sleep 0.05; done",
            { .Rows = 25, .Columns = 80 });
        // The first size is printed after the trap is set, so seeing it means the resize cannot
        // come too early for the trap.
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return s.Contains("25 80"); }, g_timeout))
            << app.Screen().Dump();
        app.Resize(30, 100);
        // The screen model must have its new size as soon as Resize returns; the program's
        // reaction is awaited separately below.
        EXPECT_EQ(app.Screen().Rows(), 30);
        EXPECT_EQ(app.Screen().Columns(), 100);
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.Contains("Groesse 30 100"); }, g_timeout))
            << app.Screen().Dump();
    }

    TEST(PtyAppTest, EnvironmentAndWorkingDirectory)
    {
        // ${NAME-ohne} prints "ohne" only for an unset variable. TERM is printed plainly, so when
        // removed it leaves nothing between the bracket and the first bar.
        const std::string print = "echo \"[$TERM|${COLORTERM-ohne}|$LANG|$LC_ALL|${KARUHOME-ohne}|"
                                  "$(pwd)]\"; read x";
        struct Case {
            const char* name;
            std::vector<EnvEntry> env;
            std::string expected_prefix; // up to the working directory
        };
        const Case cases[] = {
            { "defaults", {}, "[xterm-256color|ohne|C.UTF-8|C.UTF-8|ohne|" },
            { "set and replaced", { { "TERM", "nosuchterm-xyz" }, { "KARUHOME", "/tmp/k" } },
                "[nosuchterm-xyz|ohne|C.UTF-8|C.UTF-8|/tmp/k|" },
            { "24-bit colour announced", { { "COLORTERM", "truecolor" } },
                "[xterm-256color|truecolor|C.UTF-8|C.UTF-8|ohne|" },
            { "removed", { { "TERM", std::nullopt } }, "[|ohne|C.UTF-8|C.UTF-8|ohne|" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir cwd;
            const std::string expected = c.expected_prefix + cwd.Path() + "]";
            PtyApp app = Shell(print, { .Env = c.env, .Cwd = cwd.Path() });
            // The bracket is the last character of the line, so once it shows, the whole line can
            // be compared.
            ASSERT_TRUE(
                app.WaitUntil([&](const VtScreen& s) { return s.Contains("]"); }, g_timeout));
            EXPECT_EQ(app.Screen().Line(1), expected);
        }
    }

    TEST(PtyAppTest, ExitStatus)
    {
        struct Case {
            const char* name;
            const char* script;
            ExitStatus status;
        };
        // $$ is the shell's own process id, so the last script kills itself. That end must be told
        // apart from an ordinary exit code.
        const Case cases[] = {
            { "normal end", "exit 0", ExitStatus::Exited(0) },
            { "batch hand-off code", "exit 1", ExitStatus::Exited(1) },
            { "cannot start", "exit 2", ExitStatus::Exited(2) },
            { "killed", "kill -KILL $$", ExitStatus::KilledBy(SIGKILL) },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            PtyApp app = Shell(c.script);
            EXPECT_EQ(app.WaitForExit(g_timeout), c.status);
        }
    }

    TEST(PtyAppTest, LastOutputIsOnTheScreenAfterExit)
    {
        // Modes set just before the end must be seen, or a test of the terminal's restoration
        // on exit would pass without it.
        PtyApp app = Shell("printf '\\033[?1049h\\033[?1000h\\033[?25l'; read x; "
                           "printf '\\033[?25h\\033[?1000l\\033[?1049lletzte Zeile'");
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return s.AltScreen(); }, g_timeout));
        EXPECT_TRUE(app.Screen().MouseReporting());
        app.Type("\n");
        // No WaitUntil follows, so the checks below hold only if WaitForExit feeds the program's
        // remaining output to the screen before it returns.
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0));
        EXPECT_TRUE(app.Screen().Contains("letzte Zeile"));
        EXPECT_FALSE(app.Screen().AltScreen());
        EXPECT_FALSE(app.Screen().MouseReporting());
        EXPECT_TRUE(app.Screen().CursorVisible());
    }

    TEST(PtyAppTest, SignalEndsTheProgram)
    {
        // exec puts sleep in the shell's place under the same process id, so the signal hits sleep
        // itself and no child is left behind.
        PtyApp app = Shell("printf bereit; exec sleep 100");
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("bereit"); }, g_timeout));
        // An empty status means the program is still running.
        EXPECT_EQ(app.Status(), std::nullopt);
        app.Signal(SIGTERM);
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::KilledBy(SIGTERM));
    }

    TEST(PtyAppTest, WaitsEndAtTheirDeadline)
    {
        PtyApp app = Shell("exec sleep 100");
        EXPECT_FALSE(app.WaitUntil([](const VtScreen& s) { return s.Contains("nie"); }, Ms(100)));
        // A deadline that passes gives an empty result, not a status, so callers can tell a
        // running program from an ended one.
        EXPECT_EQ(app.WaitForExit(Ms(100)), std::nullopt);
    }

    TEST(PtyAppTest, WaitEndsWhenTheProgramHasEnded)
    {
        // The deadline is far: only the end of the program can stop the wait in time.
        PtyApp app = Shell("printf Ende");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("nie"); }, Seconds(600)));
        // Half the deadline leaves ample room for a slow machine and still tells an early return
        // from a wait that ran its full 600 seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, Seconds(300));
        EXPECT_TRUE(app.Screen().Contains("Ende"));
    }

    TEST(PtyAppTest, DestructorKillsARunningProgram)
    {
        pid_t pid;
        {
            PtyApp app = Shell("printf bereit; exec sleep 100");
            ASSERT_TRUE(
                app.WaitUntil([](const VtScreen& s) { return s.Contains("bereit"); }, g_timeout));
            // The id is copied out because app is destroyed at the end of this block, before the
            // check that needs it.
            pid = app.Pid();
            ASSERT_GT(pid, 0);
        }
        // Killed and reaped: the process id is free again.
        EXPECT_NE(::kill(pid, 0), 0);
    }

    TEST(PtyAppTest, MissingProgramIsAFailureWithExitCode127)
    {
        TempDir dir;
        // A name inside a fresh, empty directory is certain not to exist.
        const std::string missing = dir.File("fehlt");
        std::optional<ExitStatus> status;
        // The macro catches the failure that the start records and passes only if there is exactly
        // one, non-fatal, with this text. The status is stored outside the block because app ends
        // with it.
        EXPECT_NONFATAL_FAILURE(
            {
                PtyApp app = PtyApp::Start(missing);
                status = app.WaitForExit(g_timeout);
            },
            "cannot start");
        EXPECT_EQ(status, ExitStatus::Exited(127));
    }

    TEST(PtyAppTest, SeparateStandardError)
    {
        PtyApp app
            = Shell("echo 'Kein Terminal.' >&2; echo gut; read x", { .SeparateStderr = true });
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return s.Contains("gut"); }, g_timeout));
        app.Type("\n");
        ASSERT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0));
        // The line ends in a bare \n: standard error did not pass through the terminal, which
        // would have made it \r\n.
        EXPECT_EQ(app.Stderr(), "Kein Terminal.\n");
        EXPECT_FALSE(app.Screen().Contains("Kein Terminal."));
    }

    TEST(PtyAppTest, BytesReceivedCountsFromAMark)
    {
        PtyApp app = Shell("printf 'erste\\n'; read x; printf '\\033[1;1Hzweite'; read x");
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("erste"); }, g_timeout));
        // The terminal's own echo of the typed line is output too, so the mark comes after it.
        app.Type("\n");
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("zweite"); }, g_timeout));
        const uint64_t total = app.BytesReceived();
        // A lower limit made of 6 bytes for the first line, 2 for the echoed line end and 12 for
        // the last output. The terminal may turn the first \n into \r\n, which adds a byte.
        EXPECT_GE(total, 6u + 2 + 12);
        // ESC[1;1H is six bytes and the word another six, so a mark 12 before the total yields
        // just the last output.
        const std::string tail = app.OutputSince(total - 12);
        EXPECT_EQ(tail, "\x1b[1;1Hzweite");
        EXPECT_EQ(app.OutputSince(total), "");
    }

    TEST(PtyAppTest, WithoutAControllingTerminal)
    {
        TempDir dir;
        // Opening /dev/tty fails for a process without a controlling terminal. The subshell
        // confines that error, which could otherwise end the whole script, and its message is
        // discarded so that only the script's own line reaches standard error.
        auto run = RunWithoutTerminal("/bin/sh",
            { .Args = { "-c",
                  "if (: < /dev/tty) 2>/dev/null; then echo tty; else echo 'kein "
                  "Terminal' >&2; fi; echo $TERM; exit 2" } },
            g_timeout);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->Status, ExitStatus::Exited(2));
        EXPECT_EQ(run->Stderr, "kein Terminal\n");
        EXPECT_EQ(run->Stdout, "xterm-256color\n");
    }

    TEST(FixturesTest, TempDirRemovesItselfEvenWithReadOnlyContents)
    {
        // Declared outside the block so that the path can still be checked after the directory's
        // owner is gone.
        std::string path;
        {
            TempDir dir;
            path = dir.Path();
            // With a start position of 0, rfind can match only at the very beginning, so this
            // tests for the prefix.
            EXPECT_EQ(path.rfind("/tmp/", 0), 0u);
            // A valid 8.3 name, lower case: no alias, a short DOS path.
            EXPECT_EQ(std::filesystem::path(path).filename().string().size(), 8u);
            dir.Write("UNTER/DATEI.TXT", "Inhalt\r\n");
            EXPECT_EQ(dir.Read("UNTER/DATEI.TXT"), "Inhalt\r\n");
            EXPECT_TRUE(dir.Exists("UNTER"));
            ::chmod(dir.File("UNTER").c_str(), 0500);
            // Only the top level is listed: the file inside UNTER does not appear.
            EXPECT_EQ(dir.List(), std::vector<std::string> { "UNTER" });
        }
        EXPECT_FALSE(std::filesystem::exists(path));
    }

    TEST(FixturesTest, KaruHomeHoldsFreshCopiesOfTheDefaultFiles)
    {
        TempDir home = KaruHome();
        // Both lists are sorted, so equality means that no default file is missing and nothing
        // else lies in the directory.
        EXPECT_EQ(home.List(), DefaultFileNames());
        for (const auto& name : DefaultFileNames()) {
            SCOPED_TRACE(name);
            std::ifstream built(BuildDir() + "/" + name, std::ios::binary);
            std::string contents((std::istreambuf_iterator<char>(built)), {});
            EXPECT_EQ(home.Read(name), contents);
        }
        // Each call gives a directory of its own: a test that changes its files changes no other.
        TempDir other = KaruHome();
        EXPECT_NE(other.Path(), home.Path());
    }

} // namespace
} // namespace e2e
