// Commands as a user runs them in a terminal: a menu command through the whole cycle of the
// starter, the file manager, the batch in the command interpreter and the starter again,
// with its output on the screen and both panels back where they were; the user menu on the
// right mouse button; Enter on a file with a choice of links.

#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest.h>

#include <cctype>

namespace e2e {
namespace {

    const Seconds g_timeout { 15 };

    // A directory to work in: a subdirectory and two files, sorted SUB, README.TXT, ZWEITE.TXT.
    TempDir WorkDir()
    {
        TempDir dir;
        dir.Write("sub/inner.txt", "innen\n");
        dir.Write("readme.txt", "Hallo\n");
        dir.Write("zweite.txt", "zwei\n");
        return dir;
    }

    PtyApp StartIn(const TempDir& home, const TempDir& dir, const std::string& program)
    {
        PtyOptions options;
        options.Env = { { "KARUHOME", home.Path() }, { "COMSPEC", std::nullopt } };
        options.Cwd = dir.Path();
        return PtyApp::Start(program, std::move(options));
    }

    bool Listed(const VtScreen& s)
    {
        return s.AltScreen() && s.Text(3, 2, 3) == "SUB" && s.Text(3, 3, 10) == "README.TXT";
    }

    void Expect(PtyApp& app, const ScreenExpectation& expected)
    {
        app.WaitUntil([&](const VtScreen& s) { return expected.Holds(s); }, g_timeout);
        EXPECT_EQ(expected.Mismatches(app.Screen()), std::vector<std::string> {}) << app.Describe();
    }

    bool Shows(PtyApp& app, std::string_view text)
    {
        return app.WaitUntil([&](const VtScreen& s) { return s.Contains(text); }, g_timeout);
    }

    TEST(CommandsInTerminal, MenuCommandRunsThroughTheBatchAndComesBack)
    {
        TempDir home = KaruHome();
        home.Write("KARU.MNU",
            "MENU >Test\r\n"
            ">Kopie anlegen,sh -c 'cp \"$1\" \"$1.bak\" && echo kopiert: \"$1\"' sh $FILE "
            "$P;$SDIR\r\n"
            "END\r\n");
        TempDir dir = WorkDir();
        PtyApp app = StartIn(home, dir, StarterBinary());
        ASSERT_TRUE(app.WaitUntil(Listed, g_timeout)) << app.Describe();

        // The right panel goes into SUB, the left one stays with its cursor on README.TXT.
        app.SendKeys("\t");
        Expect(app, ScreenExpectation().Attr(43, 2, 0x4F, 37));
        app.SendKeys("\x1b[C"); // Right: into SUB
        Expect(app, ScreenExpectation().Text(44, 2, "INNER.TXT"));
        app.SendKeys("\t");
        Expect(app, ScreenExpectation().Attr(2, 2, 0x4F, 37));
        app.SendKeys("\x1b[B"); // Down to README.TXT
        Expect(app, ScreenExpectation().Attr(2, 3, 0x4F, 37));

        app.SendKeys("\x1bt"); // Alt+T opens the menu
        ASSERT_TRUE(Shows(app, "Kopie anlegen")) << app.Describe();
        app.SendKeys("k");

        // The command's output and the pause, outside the file manager's screen.
        ASSERT_TRUE(Shows(app, "Eine beliebige Taste drücken . . .")) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("kopiert: " + dir.File("readme.txt"))) << app.Describe();
        EXPECT_FALSE(app.Screen().AltScreen());
        EXPECT_TRUE(home.Exists(HandOffName(app.Pid(), "KARU0.DIR")));
        EXPECT_TRUE(home.Exists(HandOffName(app.Pid(), "KARU1.DIR")));
        app.SendKeys(" ");

        // Back: the new file is listed, both panels are where they were.
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.AltScreen() && s.Contains("RE~6K4AL.BAK"); },
            g_timeout))
            << app.Describe();
        Expect(app,
            ScreenExpectation()
                .Text(3, 3, "README.TXT")
                .Text(3, 4, "RE~6K4AL.BAK")
                .Attr(2, 3, 0x4F, 37) // the cursor on README.TXT, the left panel active
                .Text(44, 2, "INNER.TXT") // the right panel in SUB
                .Attr(43, 2, 0x97, 37)
                .Condition("the right panel's path line shows SUB", [](const VtScreen& s) {
                    return s.Text(42, 24, 37).find("\\SUB\\*.*") != std::string::npos;
                }));
        EXPECT_EQ(dir.Read("readme.txt.bak"), "Hallo\n");
        EXPECT_FALSE(home.Exists(HandOffName(app.Pid(), "KARU0.DIR")))
            << "the state files are read and deleted";
        EXPECT_FALSE(home.Exists(HandOffName(app.Pid(), "KARU1.DIR")));
        EXPECT_TRUE(home.Exists(HandOffName(app.Pid(), "KARUDO.BAT")));

        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
        EXPECT_FALSE(home.Exists(HandOffName(app.Pid(), "KARUDO.BAT")))
            << "Alt+X deletes the batch file";
        EXPECT_FALSE(home.Exists(HandOffName(app.Pid(), ""))) << "and the starter its directory";
    }

    TEST(CommandsInTerminal, RightButtonOpensTheUserMenu)
    {
        TempDir home = KaruHome();
        home.Write("KARU.USR", "#Ziel = Quelle#*EquDir\r\n#Text ansehen#*TextView\r\n");
        TempDir dir = WorkDir();
        PtyApp app = StartIn(home, dir, FileManagerBinary());
        ASSERT_TRUE(app.WaitUntil(Listed, g_timeout)) << app.Describe();
        app.SendKeys("\x1b[B"); // Down to README.TXT
        Expect(app, ScreenExpectation().Attr(2, 3, 0x4F, 37));
        // A quick click: press and release in one read.
        app.SendKeys("\x1b[<2;20;10M\x1b[<2;20;10m");
        ASSERT_TRUE(Shows(app, "[Benutzermenü]")) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("Text ansehen"));
        app.SendKeys("\x1b[B\r"); // the second entry: F4 on the cursor file
        ASSERT_TRUE(Shows(app, "Hallo")) << app.Describe();
        app.SendKeys("\x1b");
        Expect(app, ScreenExpectation().Text(3, 3, "README.TXT").Attr(2, 3, 0x4F, 37));
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

    TEST(CommandsInTerminal, EnterOnALinkedFileOffersTheChoice)
    {
        TempDir home = KaruHome();
        home.Write("KARU.LNK",
            "#Zeigen#TXT=cat $FILE $P;$SDIR\r\n"
            "#Zeichen z\xc3\xa4hlen#TXT=wc -c <$FILE $P;$SDIR\r\n");
        TempDir dir = WorkDir();
        PtyApp app = StartIn(home, dir, StarterBinary());
        ASSERT_TRUE(app.WaitUntil(Listed, g_timeout)) << app.Describe();
        app.SendKeys("\x1b[B\r"); // Enter on README.TXT
        ASSERT_TRUE(Shows(app, "Zeichen zählen")) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("Zeigen"));
        EXPECT_TRUE(app.Screen().Contains("README.TXT]")) << "the path is the menu's title";
        app.SendKeys("\x1b[B\r");
        ASSERT_TRUE(Shows(app, "Eine beliebige Taste")) << app.Describe();
        EXPECT_EQ(app.Screen().Text(1, app.Screen().Find("Eine beliebige")->Row - 1, 2), "6 ")
            << app.Describe();
        app.SendKeys("x");
        ASSERT_TRUE(app.WaitUntil(Listed, g_timeout)) << app.Describe();
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

    // A long host name that holds shell syntax, seen as its alias, through the whole cycle:
    // the command gets the file, and nothing the name spells runs.
    TEST(CommandsInTerminal, NameWithShellSyntaxStaysOneFile)
    {
        TempDir home = KaruHome();
        home.Write("KARU.MNU", "MENU >Test\r\n>Zeigen,cat $FILE $P;$SDIR\r\nEND\r\n");
        TempDir dir = WorkDir();
        dir.Write("x; touch MARKER", "nichts passiert\n");
        PtyApp app = StartIn(home, dir, StarterBinary());
        ASSERT_TRUE(app.WaitUntil(Listed, g_timeout)) << app.Describe();
        app.SendKeys("\x1b[B\x1b[B"); // README.TXT, then XT~3QAIJ
        Expect(app, ScreenExpectation().Text(3, 4, "XT~3QAIJ").Attr(2, 4, 0x4F, 37));
        app.SendKeys("\x1bt");
        ASSERT_TRUE(Shows(app, "Zeigen")) << app.Describe();
        app.SendKeys("z");
        ASSERT_TRUE(Shows(app, "Eine beliebige Taste")) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("nichts passiert")) << app.Describe();
        app.SendKeys(" ");
        ASSERT_TRUE(app.WaitUntil(Listed, g_timeout)) << app.Describe();
        EXPECT_FALSE(dir.Exists("MARKER"));
        EXPECT_FALSE(home.Exists("MARKER"));
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

    // The tagged-file list is in DOS form; the interpreter's /L gives host tools its files.
    TEST(CommandsInTerminal, CommandOnTheTaggedFiles)
    {
        TempDir home = KaruHome();
        home.Write("KARU.MNU",
            "MENU >Test\r\n"
            ">Markierte,\"$COMSPEC\" /L $TAGSRC | xargs -0r wc -c $P;$SDIR\r\n"
            "END\r\n");
        TempDir dir = WorkDir();
        PtyApp app = StartIn(home, dir, StarterBinary());
        ASSERT_TRUE(app.WaitUntil(Listed, g_timeout)) << app.Describe();
        app.SendKeys("\x1b[B  "); // tag README.TXT and ZWEITE.TXT
        Expect(app, ScreenExpectation().Text(67, 25, "markiert:   2"));
        app.SendKeys("\x1bt");
        ASSERT_TRUE(Shows(app, "Markierte")) << app.Describe();
        app.SendKeys("m");
        ASSERT_TRUE(Shows(app, "Eine beliebige Taste")) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("6 " + dir.File("readme.txt"))) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("5 " + dir.File("zweite.txt"))) << app.Describe();
        EXPECT_EQ(dir.Read("TAGED.LST"), "README.TXT\r\nZWEITE.TXT\r\n");
        app.SendKeys(" ");
        ASSERT_TRUE(app.WaitUntil(Listed, g_timeout)) << app.Describe();
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

    // With /DEBUG the batch shows in the text viewer before it runs, and the restart keeps
    // the switch.
    TEST(CommandsInTerminal, DebugShowsTheBatchFirst)
    {
        TempDir home = KaruHome();
        home.Write("KARU.MNU", "MENU >Test\r\n>Echo,echo fertig $P\r\nEND\r\n");
        TempDir dir = WorkDir();
        PtyOptions options;
        options.Env = { { "KARUHOME", home.Path() }, { "COMSPEC", std::nullopt } };
        options.Cwd = dir.Path();
        options.Args = { "/DEBUG" };
        PtyApp app = PtyApp::Start(StarterBinary(), std::move(options));
        ASSERT_TRUE(app.WaitUntil(Listed, g_timeout)) << app.Describe();
        app.SendKeys("\x1bt");
        ASSERT_TRUE(Shows(app, "Echo")) << app.Describe();
        app.SendKeys("e");
        ASSERT_TRUE(Shows(app, "REM KARU-Batch")) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("echo fertig")) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("KARU.INI /DEBUG")) << app.Describe();
        app.SendKeys("\x1b");
        ASSERT_TRUE(Shows(app, "Eine beliebige Taste")) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("fertig"));
        app.SendKeys(" ");
        ASSERT_TRUE(app.WaitUntil(Listed, g_timeout)) << app.Describe();
        // The program directory in DOS form: /tmp/e2... is C:\TMP\E2...
        std::string dos_home = "C:" + home.Path();
        for (char& c : dos_home)
            c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string batch = home.Read(HandOffName(app.Pid(), "KARUDO.BAT"));
        EXPECT_EQ(
            batch.substr(batch.rfind("KARU /")), "KARU /I:" + dos_home + "\\KARU.INI /DEBUG\r\n");
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

} // namespace
} // namespace e2e
