// Commands run in place, in a real terminal: the shell of "*DOSCMD" and "$ICMD" commands get
// the terminal as it was before the file manager (its own screen, cooked mode, no mouse
// reports), talk to the user there, and the file manager comes back with its screen, tags
// and cursor as they were, also when the command was killed.

#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest.h>

#include <csignal>

namespace e2e {
namespace {

    const Seconds g_timeout { 15 };

    PtyApp Start(const TempDir& home, const TempDir& dir, std::vector<EnvEntry> env = {})
    {
        PtyOptions options;
        options.Env = { { "KARUHOME", home.Path() }, { "COMSPEC", std::nullopt } };
        options.Env.insert(options.Env.end(), env.begin(), env.end());
        options.Cwd = dir.Path();
        return PtyApp::Start(StarterBinary(), std::move(options));
    }

    TempDir WorkDir()
    {
        TempDir dir;
        dir.Write("eins.txt", "1\n");
        dir.Write("zwei.txt", "2\n");
        return dir;
    }

    // ZWEI.TXT (the second file) tagged and under the cursor.
    bool TaggedAndBack(const VtScreen& s)
    {
        return s.AltScreen() && s.MouseReporting() && s.Text(3, 3, 8) == "ZWEI.TXT"
            && s.Text(67, 25, 13) == "markiert:   1"
            && ScreenExpectation().Attr(2, 3, 0x4F, 37).Holds(s);
    }

    void TagTheSecondFile(PtyApp& app)
    {
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.AltScreen() && s.Text(3, 3, 8) == "ZWEI.TXT"; },
            g_timeout))
            << app.Describe();
        app.SendKeys("\x1b[B "); // down to ZWEI.TXT, the last entry, and tag it
        ASSERT_TRUE(app.WaitUntil(TaggedAndBack, g_timeout)) << app.Describe();
    }

    bool Shows(PtyApp& app, std::string_view text)
    {
        return app.WaitUntil([&](const VtScreen& s) { return s.Contains(text); }, g_timeout);
    }

    TEST(RunInPlace, DosCmdGivesAnInteractiveShellAndComesBack)
    {
        TempDir home = KaruHome();
        TempDir dir = WorkDir();
        PtyApp app = Start(home, dir);
        TagTheSecondFile(app);
        app.SendKeys("\x1bp");
        ASSERT_TRUE(Shows(app, "Shell")) << app.Describe();
        app.SendKeys("s");
        ASSERT_TRUE(Shows(app, "Lagere Speicher in XMS-Speicher (513 Blöcke/1KB) aus....Fertig"))
            << app.Describe();
        EXPECT_FALSE(app.Screen().AltScreen());
        EXPECT_FALSE(app.Screen().MouseReporting());
        EXPECT_TRUE(app.Screen().CursorVisible());
        // Cooked mode: the shell echoes what is typed, and the line goes on Enter.
        app.SendKeys("echo hallo-$((40+2)); pwd\r");
        ASSERT_TRUE(Shows(app, "hallo-42")) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains(dir.Path())) << "in the panel's directory";
        app.SendKeys("exit\r");
        ASSERT_TRUE(app.WaitUntil(TaggedAndBack, g_timeout)) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("EINS.TXT"));
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
        // SaveBackGround (on in the shipped KARU.INI): what the shell showed is the screen
        // left after the end.
        EXPECT_FALSE(app.Screen().AltScreen());
        EXPECT_TRUE(app.Screen().Contains("hallo-42")) << app.Describe();
    }

    // The file manager ended by a signal while its command runs (here the command sends it):
    // the swap file goes with it.
    TEST(RunInPlace, AnEndingSignalTakesTheSwapFileAlong)
    {
        TempDir home = KaruHome();
        home.Write("KARU.MNU",
            "MENU >Test\r\n"
            ">Ende,kill -TERM $(cut -d' ' -f4 /proc/${PPID}/stat) $ICMD\r\n"
            "END\r\n");
        TempDir dir = WorkDir();
        PtyOptions options;
        options.Env = { { "KARUHOME", home.Path() }, { "KARU_XMS", "0" },
            { "COMSPEC", BuildDir() + "/karucmd" } };
        options.Cwd = dir.Path();
        PtyApp app = PtyApp::Start(FileManagerBinary(), std::move(options));
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.AltScreen() && s.Text(3, 3, 8) == "ZWEI.TXT"; },
            g_timeout))
            << app.Describe();
        app.SendKeys("\x1bt");
        ASSERT_TRUE(Shows(app, "Ende")) << app.Describe();
        app.SendKeys("e");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::KilledBy(SIGTERM)) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("Lagere Speicher auf Platte aus")) << app.Describe();
        EXPECT_TRUE(home.Exists(HandOffName(app.Pid(), "KARUDO.BAT"))) << "the command ran";
        EXPECT_FALSE(home.Exists(HandOffName(app.Pid(), "KARU$SWP")));
        EXPECT_FALSE(app.Screen().AltScreen()) << "the terminal given back";
    }

    // A command that asks and reads the answer, then one that is killed, through the swap
    // file: it lies hidden in the instance's directory while the command runs, never after.
    TEST(RunInPlace, ICmdTalksToTheUserAndSurvivesAKill)
    {
        TempDir home = KaruHome();
        home.Write("KARU.MNU",
            "MENU >Test\r\n"
            ">Frage,echo Frage?^read a && echo Antwort:$a $P $ICMD;$SDIR\r\n"
            ">Abbruch,kill -9 $$ $ICMD\r\n"
            "END\r\n");
        TempDir dir = WorkDir();
        PtyApp app = Start(home, dir, { { "KARU_XMS", "0" } });
        TagTheSecondFile(app);
        const std::string swap = HandOffName(app.Pid(), "KARU$SWP");

        app.SendKeys("\x1bt");
        ASSERT_TRUE(Shows(app, "Frage")) << app.Describe();
        app.SendKeys("f");
        ASSERT_TRUE(Shows(app, "Frage?")) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("Lagere Speicher auf Platte aus................Fertig"))
            << app.Describe();
        EXPECT_FALSE(app.Screen().Contains("XMS")) << "no XMS driver: no XMS message";
        EXPECT_TRUE(home.Exists(swap));
        app.SendKeys("ja\r");
        ASSERT_TRUE(Shows(app, "Antwort:ja")) << app.Describe();
        ASSERT_TRUE(Shows(app, "Eine beliebige Taste drücken . . .")) << app.Describe();
        app.SendKeys(" ");
        ASSERT_TRUE(app.WaitUntil(TaggedAndBack, g_timeout)) << app.Describe();
        EXPECT_FALSE(home.Exists(swap));

        app.SendKeys("\x1bt");
        ASSERT_TRUE(Shows(app, "Abbruch")) << app.Describe();
        app.SendKeys("a");
        ASSERT_TRUE(Shows(app, "Eine beliebige Taste drücken . . .")) << "the kill is a failure\n"
                                                                      << app.Describe();
        app.SendKeys(" ");
        ASSERT_TRUE(app.WaitUntil(TaggedAndBack, g_timeout)) << app.Describe();
        EXPECT_FALSE(home.Exists(swap));
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

} // namespace
} // namespace e2e
