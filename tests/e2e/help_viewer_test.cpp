// NOTAVIS as a user runs it in a terminal: the pages of a topic, references followed by
// keys and by the mouse, the index, the history, the key help box (F1), another help file
// through the file selector (F2), printing (F3) to a file and to a failing printer, Esc,
// and the closing lines left on the console; without a help file it ends with 1 and leaves
// the terminal alone. The file manager's menu bar shows its help through it.

#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace e2e {
namespace {

    const Seconds g_timeout { 10 };

    std::string NotavisBinary()
    {
        return BuildDir() + "/notavis";
    }

    // Compiles a help source with the build's compiler into the directory.
    void CompileHelp(const TempDir& dir, const std::string& name, const std::string& source)
    {
        dir.Write(name + ".txt", source);
        const std::string command = "'" + BuildDir() + "/karuhlp' '" + dir.File(name + ".txt")
            + "' '" + dir.File(name + ".HLP") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::string ReadBuilt(const std::string& name)
    {
        std::ifstream in(BuildDir() + "/" + name, std::ios::binary);
        EXPECT_TRUE(in) << name << " is not in the build";
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string Lines(const std::string& prefix, int count)
    {
        std::string s;
        for (int i = 1; i <= count; ++i)
            s += prefix + " " + std::to_string(i) + "\n";
        return s;
    }

    // A program directory with HELP.INI naming TEST.HLP, which lies there too: a start topic
    // of two pages (28 rows each at 30 lines) with a reference and a pop-up reference, a
    // second topic, a pop-up topic and an index.
    TempDir HelpHome(const std::string& ini_extra = "")
    {
        TempDir home;
        home.Write("HELP.INI", "[Init]\r\nHelp=TEST\r\n" + ini_extra);
        CompileHelp(home, "TEST",
            ".title Testhilfe\n.textname Testtext\n.index 2 Zweites Thema\n.index 1 Start\n"
            ".topic 1 Start\nSiehe #IDX(2,Zweites) und ##IDX(3,Fenster).\n"
                + Lines("Eins", 40) + ".topic 2 Zweites\nHier ist Thema zwei.\n"
                + ".topic 3 width=20 Klein\nIm Fenster\n");
        CompileHelp(home, "ANDERE", ".title Anderes\n.topic 5 Fremd\nAus der anderen Datei.\n");
        return home;
    }

    PtyApp StartNotavis(const TempDir& home, std::vector<EnvEntry> env = {}, int rows = 30)
    {
        PtyOptions options { .Rows = rows, .Columns = 80 };
        options.Env.push_back({ "KARUHOME", home.Path() });
        for (auto& e : env)
            options.Env.push_back(std::move(e));
        options.Cwd = home.Path();
        return PtyApp::Start(NotavisBinary(), std::move(options));
    }

    bool Shows(PtyApp& app, const std::string& text)
    {
        return app.WaitUntil([&](const VtScreen& s) { return s.Contains(text); }, g_timeout);
    }

    bool ShowsAt(PtyApp& app, int column, int row, const std::string& text)
    {
        return app.WaitUntil(
            [&](const VtScreen& s) {
                return s.Text(column, row, static_cast<int>(text.size())) == text;
            },
            g_timeout);
    }

    void EndWithEsc(PtyApp& app)
    {
        app.SendKeys("\x1b");
        const auto status = app.WaitForExit(g_timeout);
        ASSERT_TRUE(status) << app.Describe();
        EXPECT_EQ(*status, ExitStatus::Exited(0));
    }

    // Beep=1: a page with references rings the terminal's bell twice (the PC speaker's two
    // short tones), a page without none; Beep=0 never.
    TEST(HelpViewer, TheBeepRingsTheBellOnPagesWithReferences)
    {
        for (const bool beep : { true, false }) {
            TempDir home = HelpHome(beep ? "Beep=1\r\n" : "Beep=0\r\n");
            PtyApp app = StartNotavis(home);
            ASSERT_TRUE(Shows(app, "Querverweise vorhanden")) << app.Describe();
            app.SendKeys("\x1b[6~"); // PgDn: the start topic's second page has no reference
            ASSERT_TRUE(Shows(app, "Eins 40")) << app.Describe();
            app.SendKeys("\x1b[5~"); // and back to the first, which has
            ASSERT_TRUE(Shows(app, "Siehe")) << app.Describe();
            EndWithEsc(app); // after the last page's tones: everything it wrote is read
            const std::string out = app.OutputSince(0);
            EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), beep ? 4 : 0)
                << "two at the start, none on the second page, two on the way back";
        }
    }

    TEST(HelpViewer, PagesEscAndTheClosingLines)
    {
        TempDir home = HelpHome();
        PtyApp app = StartNotavis(home);
        ASSERT_TRUE(Shows(app, "Testhilfe - Start")) << app.Describe();
        ASSERT_TRUE(ShowsAt(app, 1, 30, " Seite  1 von  2 ")) << app.Describe();
        EXPECT_TRUE(ShowsAt(app, 1, 2, " Siehe Zweites und Fenster.")) << app.Describe();
        EXPECT_TRUE(Shows(app, "<Shift-F1>:Index")) << app.Describe();
        EXPECT_TRUE(Shows(app, "Querverweise vorhanden")) << app.Describe();
        app.SendKeys("\x1b[6~"); // PgDn
        ASSERT_TRUE(ShowsAt(app, 1, 30, " Seite  2 von  2 ")) << app.Describe();
        EXPECT_TRUE(ShowsAt(app, 1, 2, " Eins 28 ")) << app.Describe();
        app.SendKeys("\x1b[5~"); // PgUp
        ASSERT_TRUE(ShowsAt(app, 1, 30, " Seite  1 von  2 ")) << app.Describe();
        EndWithEsc(app);
        EXPECT_FALSE(app.Screen().AltScreen());
        EXPECT_FALSE(app.Screen().MouseReporting());
        EXPECT_TRUE(app.Screen().Contains("NOTAVIS V1.1")) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("Helptext: Testtext")) << app.Describe();
    }

    TEST(HelpViewer, ColoursInEveryColourMode)
    {
        TempDir home = HelpHome();
        const ColourMode before = CurrentColourMode();
        for (ColourMode mode :
            { ColourMode::Ansi16, ColourMode::Cube256, ColourMode::TrueColour }) {
            SCOPED_TRACE(static_cast<int>(mode));
            SetColourMode(mode);
            PtyApp app = StartNotavis(home);
            ASSERT_TRUE(ShowsAt(app, 1, 2, " Siehe Zweites und Fenster.")) << app.Describe();
            // The colours: title CFh, text 70h, the selected reference 4Fh, the pop-up one 3Fh,
            // the page count 1Fh.
            const ScreenExpectation colours = ScreenExpectation()
                                                  .Attr(1, 1, 0xCF, 80)
                                                  .Attr(2, 2, 0x70, 6)
                                                  .Attr(8, 2, 0x4F, 7)
                                                  .Attr(15, 2, 0x70, 5)
                                                  .Attr(20, 2, 0x3F, 7)
                                                  .Attr(1, 30, 0x1F, 17);
            app.WaitUntil([&](const VtScreen& s) { return colours.Holds(s); }, g_timeout);
            EXPECT_EQ(colours.Mismatches(app.Screen()), std::vector<std::string> {})
                << app.Describe();
            app.SendKeys("\t"); // the selection moves on, the first reference gets its own colour
            const ScreenExpectation moved
                = ScreenExpectation().Attr(8, 2, 0x1E, 7).Attr(20, 2, 0x4F, 7);
            app.WaitUntil([&](const VtScreen& s) { return moved.Holds(s); }, g_timeout);
            EXPECT_EQ(moved.Mismatches(app.Screen()), std::vector<std::string> {})
                << app.Describe();
            EndWithEsc(app);
        }
        SetColourMode(before);
    }

    TEST(HelpViewer, ReferencesByKeysAndByMouseWithTheHistory)
    {
        TempDir home = HelpHome();
        PtyApp app = StartNotavis(home);
        ASSERT_TRUE(Shows(app, "Testhilfe - Start")) << app.Describe();
        app.SendKeys("\r"); // the first reference is selected
        ASSERT_TRUE(Shows(app, "Hier ist Thema zwei.")) << app.Describe();
        ASSERT_TRUE(Shows(app, "<Alt-F1>:Thema zurück")) << app.Describe();
        app.SendKeys("\x1b[1;3P"); // Alt+F1
        ASSERT_TRUE(Shows(app, "Siehe Zweites")) << app.Describe();
        // The pop-up reference by Tab, a key closes its window.
        app.SendKeys("\t\r");
        ASSERT_TRUE(Shows(app, "Im Fenster")) << app.Describe();
        EXPECT_TRUE(Shows(app, "Klein")) << app.Describe();
        app.SendKeys(" ");
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return !s.Contains("Im Fenster"); }, g_timeout));
        app.SendKeys("\r"); // the pop-up reference is still selected; a click closes it too
        ASSERT_TRUE(Shows(app, "Im Fenster")) << app.Describe();
        app.Click(2, 29);
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return !s.Contains("Im Fenster"); }, g_timeout))
            << app.Describe();
        // A click on a reference follows it, a click on the back label returns.
        const auto at = app.Screen().Find("Zweites und");
        ASSERT_TRUE(at);
        app.Click(at->Column + 2, at->Row);
        ASSERT_TRUE(Shows(app, "Hier ist Thema zwei.")) << app.Describe();
        app.Click(40, 30);
        ASSERT_TRUE(Shows(app, "Siehe Zweites")) << app.Describe();
        EndWithEsc(app);
    }

    TEST(HelpViewer, IndexAndKeyHelp)
    {
        TempDir home = HelpHome();
        PtyApp app = StartNotavis(home);
        ASSERT_TRUE(Shows(app, "Testhilfe - Start")) << app.Describe();
        app.SendKeys("\x1b[1;2P"); // Shift+F1
        ASSERT_TRUE(Shows(app, "Hilfeindex")) << app.Describe();
        EXPECT_TRUE(Shows(app, "Zweites Thema")) << app.Describe();
        app.SendKeys("\r");
        ASSERT_TRUE(Shows(app, "Hier ist Thema zwei.")) << app.Describe();
        // A double click on an entry chooses it too.
        app.SendKeys("\x1b[1;2P");
        ASSERT_TRUE(Shows(app, "Zweites Thema")) << app.Describe();
        const auto entry = app.Screen().Find("Start");
        ASSERT_TRUE(entry) << app.Describe();
        app.Click(entry->Column, entry->Row);
        app.Click(entry->Column, entry->Row);
        ASSERT_TRUE(Shows(app, "Siehe Zweites")) << app.Describe();
        app.SendKeys("\x1bOP"); // F1
        ASSERT_TRUE(Shows(app, "= Neue Hilfedatei laden")) << app.Describe();
        EXPECT_TRUE(Shows(app, "NOTAVIS V1.1")) << app.Describe();
        EXPECT_TRUE(Shows(app, "Hilfetext Testtext")) << app.Describe();
        EXPECT_EQ(app.Screen().Text(15, 10, 52).find("NOTAVIS V1.1"), 20u)
            << app.Describe(); // centred title
        app.SendKeys("\x1b");
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return !s.Contains("Hilfedatei laden"); }, g_timeout))
            << app.Describe();
        EndWithEsc(app);
    }

    TEST(HelpViewer, AnotherHelpFileThroughTheFileSelector)
    {
        TempDir home = HelpHome();
        PtyApp app = StartNotavis(home);
        ASSERT_TRUE(Shows(app, "Testhilfe - Start")) << app.Describe();
        app.SendKeys("\x1bOQ"); // F2
        ASSERT_TRUE(Shows(app, "Neue Hilfedatei laden")) << app.Describe();
        EXPECT_TRUE(Shows(app, "ANDERE.HLP")) << app.Describe();
        EXPECT_TRUE(Shows(app, "TEST.HLP")) << app.Describe();
        app.SendKeys("\x1b"
                     "d"); // Alt+D: the name
        app.Type("ANDERE.HLP\r");
        ASSERT_TRUE(Shows(app, "Anderes - Fremd")) << app.Describe();
        EXPECT_TRUE(Shows(app, "Aus der anderen Datei.")) << app.Describe();
        EndWithEsc(app);
    }

    TEST(HelpViewer, PrintsTheTopicToAFileAndReportsAFailingPrinter)
    {
        TempDir home = HelpHome();
        PtyApp app = StartNotavis(home, { { "KARULPT1", "|exit 1" } });
        ASSERT_TRUE(Shows(app, "Testhilfe - Start")) << app.Describe();
        app.SendKeys("\x1bOR"); // F3
        ASSERT_TRUE(Shows(app, "Druckerausgang:")) << app.Describe();
        app.SendKeys("\x1b"
                     "t\r"); // "in Da~tei", Enter in the name
        ASSERT_TRUE(app.WaitUntil(
            [&](const VtScreen& s) {
                return !s.Contains("Druckerausgang") && home.Exists("THEMA.TXT");
            },
            g_timeout))
            << app.Describe();
        const std::string printed = home.Read("THEMA.TXT");
        EXPECT_EQ(printed.substr(0, 30), "Siehe Zweites und Fenster.\r\nEi");
        app.SendKeys("\x1bOR"); // to LPT1, whose command fails
        ASSERT_TRUE(Shows(app, "Druckerausgang:")) << app.Describe();
        app.SendKeys("\r");
        ASSERT_TRUE(Shows(app, "Fehler beim schreiben auf LPT1: !")) << app.Describe();
        EXPECT_TRUE(Shows(app, "Allgemeiner Schreibfehler.")) << app.Describe();
        app.SendKeys("\x1b"); // ignore
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return !s.Contains("Fehler beim"); }, g_timeout))
            << app.Describe();
        EXPECT_TRUE(Shows(app, "Testhilfe - Start")) << app.Describe();
        EndWithEsc(app);
    }

    TEST(HelpViewer, FiftyLinesGivePagesOf48)
    {
        TempDir home = HelpHome("Lines=50\r\n");
        PtyApp app = StartNotavis(home, {}, 50);
        ASSERT_TRUE(ShowsAt(app, 1, 50, " Seite  1 von  1 ")) << app.Describe(); // 41 lines
        EXPECT_TRUE(ShowsAt(app, 1, 42, " Eins 40 ")) << app.Describe();
        EndWithEsc(app);
    }

    TEST(HelpViewer, WithoutAHelpFileItEndsWithOneAndLeavesTheTerminal)
    {
        TempDir home;
        home.Write("HELP.INI", "[Init]\r\nHelp=FEHLT\r\n");
        PtyApp app = StartNotavis(home);
        const auto status = app.WaitForExit(g_timeout);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, ExitStatus::Exited(1));
        EXPECT_TRUE(app.Screen().Contains("Hilfedatei nicht gefunden.")) << app.Describe();
        EXPECT_EQ(app.OutputSince(0).find("\x1b[?1049h"), std::string::npos); // no alternate screen
    }

    TEST(HelpViewer, TheFileManagersMenuShowsItsHelp)
    {
        TempDir home = KaruHome();
        home.Write("KARU.HLP", ReadBuilt("KARU.HLP"));
        PtyOptions options { .Rows = 30, .Columns = 80 }; // the shipped HELP.INI asks for 30
        options.Env = { { "KARUHOME", home.Path() }, { "COMSPEC", std::nullopt } };
        options.Cwd = home.Path();
        PtyApp app = PtyApp::Start(StarterBinary(), std::move(options));
        ASSERT_TRUE(Shows(app, "KARU V1.24")) << app.Describe();
        app.SendKeys("\x1bt"); // Alt+T: "Extras"
        ASSERT_TRUE(Shows(app, "Hilfe (NOTAVIS)")) << app.Describe();
        app.SendKeys("h");
        ASSERT_TRUE(Shows(app,
            "Hilfe zu KARU - \xC3\x9C"
            "bersicht"))
            << app.Describe();
        ASSERT_TRUE(Shows(app, "Linux: Drucker und Hilfe")) << app.Describe();
        app.SendKeys("\x1b");
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.AltScreen() && s.Contains("KARU V1.24"); }, g_timeout))
            << app.Describe();
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

} // namespace
} // namespace e2e
