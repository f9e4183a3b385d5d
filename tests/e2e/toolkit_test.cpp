// The toolkit's elements in a real terminal, shown by toolkit_demo: a message box answered
// by a click, pull-downs of the menu bar chosen by hot key and by mouse, an input line
// edited, a list box moved by key and left by a click. Mouse reporting is on while the
// program runs and off once it has ended.

#include "e2e/colour_modes.h"
#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace e2e {
namespace {

    const Seconds g_timeout { 10 };

    PtyApp StartDemo(const std::string& what)
    {
        PtyOptions options;
        options.Args = { what };
        return PtyApp::Start(BuildDir() + "/toolkit_demo", std::move(options));
    }

    auto Shows(std::string text)
    {
        return [text = std::move(text)](const VtScreen& s) { return s.Contains(text); };
    }

    // One more key ends the demo; every mode it set is popped.
    void EndDemo(PtyApp& app)
    {
        app.SendKeys("x");
        const auto status = app.WaitForExit(g_timeout);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, ExitStatus::Exited(0));
        EXPECT_FALSE(app.Screen().MouseReporting());
        EXPECT_FALSE(app.Screen().AltScreen());
    }

    // A dialog in both colour modes.
    class ToolkitScreen : public BothColourModes { };
    INSTANTIATE_TEST_SUITE_P(ColourModes, ToolkitScreen, EveryColourMode, ColourModeName);

    TEST_P(ToolkitScreen, AMessageBoxIsAnsweredByAClick)
    {
        PtyApp app = StartDemo("message");
        ASSERT_TRUE(app.WaitUntil(Shows("Abbrechen"), g_timeout)) << app.Screen().Dump();
        const VtScreen& s = app.Screen();
        EXPECT_TRUE(s.MouseReporting()) << "the driver reset asks for mouse reports";
        const auto title = s.Find("Frage");
        ASSERT_TRUE(title.has_value());
        // The title bar in 9Fh: bright white on bright blue.
        EXPECT_EQ(s.Cell(title->Column, title->Row).Background, PcColour(0x9));
        EXPECT_EQ(s.Cell(title->Column, title->Row).Foreground, PcColour(0xF));
        ASSERT_TRUE(s.Contains("Datei löschen?"));
        ASSERT_TRUE(s.Contains("Sie ist dann weg."));
        const auto cancel = s.Find("Abbrechen");
        ASSERT_TRUE(cancel.has_value());
        app.Click(cancel->Column + 3, cancel->Row);
        ASSERT_TRUE(app.WaitUntil(Shows("Ergebnis: 1"), g_timeout)) << app.Screen().Dump();
        EXPECT_FALSE(app.Screen().Contains("Frage")) << "the box is closed";
        EXPECT_EQ(app.Screen().Text(1, 2, 11), "Hintergrund") << "and the backdrop back";
        EndDemo(app);
    }

    TEST(ToolkitInTerminal, APullDownIsChosenByHotKeys)
    {
        PtyApp app = StartDemo("menu");
        ASSERT_TRUE(app.WaitUntil(Shows("Bearbeiten"), g_timeout)) << app.Screen().Dump();
        app.SendKeys("\x1b"
                     "b"); // Alt+B
        ASSERT_TRUE(app.WaitUntil(Shows("Kopieren"), g_timeout)) << app.Screen().Dump();
        const auto item = app.Screen().Find("Kopieren");
        ASSERT_TRUE(item.has_value());
        const auto name = app.Screen().Find("Bearbeiten");
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(item->Column, name->Column + 1) << "below its name, one column in";
        EXPECT_EQ(item->Row, name->Row + 2);
        EXPECT_TRUE(app.Screen().Contains("Suchen"));
        app.SendKeys("s");
        ASSERT_TRUE(app.WaitUntil(Shows("Ergebnis: 21"), g_timeout)) << app.Screen().Dump();
        EXPECT_FALSE(app.Screen().Contains("Kopieren")) << "the pull-down is closed";
        EndDemo(app);
    }

    TEST(ToolkitInTerminal, RightMovesToTheNextPullDownAndAClickChooses)
    {
        PtyApp app = StartDemo("menu");
        ASSERT_TRUE(app.WaitUntil(Shows("Hilfe"), g_timeout)) << app.Screen().Dump();
        const auto help = app.Screen().Find("Hilfe");
        ASSERT_TRUE(help.has_value());
        app.Click(help->Column + 1, help->Row);
        ASSERT_TRUE(app.WaitUntil(Shows("Inhalt"), g_timeout)) << app.Screen().Dump();
        app.SendKeys("\x1b[C"); // Right: round to the first pull-down
        ASSERT_TRUE(app.WaitUntil(Shows("Ende"), g_timeout)) << app.Screen().Dump();
        EXPECT_FALSE(app.Screen().Contains("Inhalt"));
        const auto end = app.Screen().Find("Ende");
        ASSERT_TRUE(end.has_value());
        app.Click(end->Column + 1, end->Row);
        ASSERT_TRUE(app.WaitUntil(Shows("Ergebnis: 12"), g_timeout)) << app.Screen().Dump();
        EndDemo(app);
    }

    TEST(ToolkitInTerminal, AnInputLineIsEdited)
    {
        PtyApp app = StartDemo("input");
        ASSERT_TRUE(app.WaitUntil(Shows("Hallo"), g_timeout)) << app.Screen().Dump();
        const auto field = app.Screen().Find("Hallo");
        ASSERT_TRUE(field.has_value());
        EXPECT_TRUE(app.Screen().Contains("Name"));
        app.SendKeys("\x1b[F"); // End
        app.SendKeys("\x7f\x7f"); // Backspace twice
        app.Type("p!");
        ASSERT_TRUE(app.WaitUntil(
            [&](const VtScreen& s) { return s.Text(field->Column, field->Row, 6) == "Halp! "; },
            g_timeout))
            << app.Screen().Dump();
        EXPECT_TRUE(app.Screen().CursorVisible());
        EXPECT_EQ(app.Screen().CursorPos(), (VtPos { field->Column + 5, field->Row }));
        // The field while being edited: 9Eh, yellow on bright blue.
        EXPECT_EQ(app.Screen().Cell(field->Column, field->Row).Foreground, VtColour::Indexed(11));
        EXPECT_EQ(app.Screen().Cell(field->Column, field->Row).Background, VtColour::Indexed(12));
        app.SendKeys("\r"); // ends editing
        app.SendKeys("\r"); // the default button
        ASSERT_TRUE(app.WaitUntil(Shows("Ergebnis: 100"), g_timeout)) << app.Screen().Dump();
        EXPECT_TRUE(app.Screen().Contains("Text: Halp!"));
        EndDemo(app);
    }

    // The notice of a terminal too small for the mode is all that shows: no cursor, even
    // while an input line had it; enlarged, the line has it again.
    TEST(ToolkitInTerminal, TheNoticeOfATooSmallTerminalHidesTheCursor)
    {
        PtyApp app = StartDemo("input");
        ASSERT_TRUE(app.WaitUntil(Shows("Hallo"), g_timeout)) << app.Screen().Dump();
        app.SendKeys("\x1b[F"); // End: the line is being edited, its cursor shows
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return s.CursorVisible(); }, g_timeout))
            << app.Screen().Dump();
        app.Resize(20, 70);
        EXPECT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.Contains("zu klein") && !s.CursorVisible(); },
            g_timeout))
            << app.Screen().Dump();
        app.Resize(25, 80);
        EXPECT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.Contains("Hallo") && s.CursorVisible(); }, g_timeout))
            << app.Screen().Dump();
        app.SendKeys("\r\r");
        ASSERT_TRUE(app.WaitUntil(Shows("Ergebnis: 100"), g_timeout)) << app.Screen().Dump();
        EndDemo(app);
    }

    TEST(ToolkitInTerminal, TheFirstKeyTypedReplacesTheText)
    {
        PtyApp app = StartDemo("input");
        ASSERT_TRUE(app.WaitUntil(Shows("Hallo"), g_timeout)) << app.Screen().Dump();
        app.Type("Neu");
        app.SendKeys("\x1b"
                     "o"); // Alt+O: leaves the line and chooses OK
        ASSERT_TRUE(app.WaitUntil(Shows("Ergebnis: 100"), g_timeout)) << app.Screen().Dump();
        EXPECT_TRUE(app.Screen().Contains("Text: Neu"));
        EndDemo(app);
    }

    TEST(ToolkitInTerminal, AListBoxMovesByKeyAndIsLeftByAClick)
    {
        PtyApp app = StartDemo("list");
        ASSERT_TRUE(app.WaitUntil(Shows("Datei 9"), g_timeout)) << app.Screen().Dump();
        app.SendKeys("\x1b[B");
        app.SendKeys("\x1b[B");
        app.SendKeys("\x1b[6~"); // PgDn: ten on
        ASSERT_TRUE(app.WaitUntil(Shows("Datei 19"), g_timeout)) << app.Screen().Dump();
        const auto ok = app.Screen().Find("OK");
        ASSERT_TRUE(ok.has_value());
        app.Click(ok->Column, ok->Row);
        ASSERT_TRUE(app.WaitUntil(Shows("Ergebnis: 100"), g_timeout)) << app.Screen().Dump();
        EXPECT_TRUE(app.Screen().Contains("Eintrag: 12"));
        EndDemo(app);
    }

} // namespace
} // namespace e2e
