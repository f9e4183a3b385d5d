// The file manager's start and end as a user sees them in a terminal: the screen in its
// colours, the title line, the geometry the settings ask for, and a terminal left as it was
// found, whatever the end.

#include "e2e/colour_modes.h"
#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace e2e {
namespace {

    const Seconds g_timeout { 10 };

    constexpr int g_title_attr = 0x9F; // white on bright blue
    constexpr int g_default_screen_color = 0x70; // black on light grey
    const std::string g_title = "KARU V1.24 ";

    // The start column of the centred title: columns / 2 - length / 2.
    int TitleColumn(int columns)
    {
        return columns / 2 - static_cast<int>(g_title.size()) / 2;
    }

    bool TitleShown(const VtScreen& s, int columns = 80)
    {
        return s.Text(TitleColumn(columns), 1, static_cast<int>(g_title.size())) == g_title;
    }

    // The program with its program directory in home; it starts in home unless told otherwise.
    // KARUHOME comes first, so that a test can replace it.
    PtyApp StartKaru(const TempDir& home, PtyOptions options = {},
        const std::string& program = FileManagerBinary())
    {
        options.Env.insert(options.Env.begin(), EnvEntry { "KARUHOME", home.Path() });
        if (options.Cwd.empty())
            options.Cwd = home.Path();
        return PtyApp::Start(program, std::move(options));
    }

    // A program directory without KARU.INI: every setting takes the program's own default.
    TempDir HomeWithoutSettings()
    {
        TempDir home = KaruHome();
        home.Remove("KARU.INI");
        return home;
    }

    // Waits until everything expected is on the screen, then reports whatever is not.
    void ExpectScreen(PtyApp& app, const ScreenExpectation& expected)
    {
        app.WaitUntil([&](const VtScreen& s) { return expected.Holds(s); }, g_timeout);
        EXPECT_EQ(expected.Mismatches(app.Screen()), std::vector<std::string> {}) << app.Describe();
    }

    // What the start-up draws at every geometry: the screen cleared in the screen colour, the
    // title line over the full width, the title centred. Column 1 and column C keep the screen
    // colour below the title (the panels lie between them), the bottom right cell included.
    ScreenExpectation StartScreen(int rows, int columns, int screen_color)
    {
        ScreenExpectation e;
        e.Text(TitleColumn(columns), 1, g_title)
            .Attr(1, 1, g_title_attr)
            .Attr(12, 1, g_title_attr, columns - 11)
            .Attr(1, 2, screen_color)
            .Attr(1, rows - 1, screen_color)
            .Attr(1, rows, screen_color)
            .Attr(columns, 2, screen_color)
            .Attr(columns, rows - 1, screen_color)
            .Attr(columns, rows, screen_color);
        return e;
    }

    // The start screen in both colour modes: with 24-bit colour every colour is the VGA's.
    class StartUpScreen : public BothColourModes { };
    INSTANTIATE_TEST_SUITE_P(ColourModes, StartUpScreen, EveryColourMode, ColourModeName);

    TEST_P(StartUpScreen, TitleLineAndScreenColourWithoutSettings)
    {
        TempDir home = HomeWithoutSettings();
        PtyApp app = StartKaru(home);
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return TitleShown(s); }, g_timeout))
            << app.Describe();
        ScreenExpectation e = StartScreen(25, 80, g_default_screen_color);
        // "<F1>=Hilfe" goes through the ANSI writer at column 2: its position prefix
        // ESC[37;40m sets the background to black (keeping bit 7, so black or dark grey), then
        // ESC[37;1m makes "<" and ">" white (0Fh), ESC[32;1m "F1" bright green (0Ah), and after
        // ESC[0m "=Hilfe" is 07h.
        e.Text(2, 1, "<F1>=Hilfe")
            .Text(TitleColumn(80) - 1, 1, " ")
            .Condition("\"<\" and \">\" white, \"F1\" bright green",
                [](const VtScreen& s) {
                    return s.Cell(2, 1).Foreground == PcColour(0x0F)
                        && s.Cell(3, 1).Foreground == PcColour(0x0A)
                        && s.Cell(4, 1).Foreground == PcColour(0x0A)
                        && s.Cell(5, 1).Foreground == PcColour(0x0F);
                })
            .Condition("\"<F1>\" on black or dark grey, not on the title's blue",
                [](const VtScreen& s) {
                    VtColour background = s.Cell(2, 1).Background;
                    if (background != PcColour(0x0) && background != PcColour(0x8))
                        return false;
                    for (int x = 2; x <= 5; ++x) {
                        VtCell cell = s.Cell(x, 1);
                        if (cell.Background != background || cell.Bold || cell.Blink)
                            return false;
                    }
                    return true;
                })
            .Attr(6, 1, 0x07, 6);
        ExpectScreen(app, e);
    }

    // A palette file: the magic word, "RGB-TAB ", two unused bytes, the count, then red,
    // green, blue (0 to 63) and an unused byte per entry.
    std::string PaletteFile(const std::vector<std::array<uint8_t, 3>>& entries)
    {
        std::string file("\xBB\x08RGB-TAB \0\0", 12);
        file += static_cast<char>(entries.size());
        file += '\0';
        for (const auto& e : entries)
            file += std::string { static_cast<char>(e[0]), static_cast<char>(e[1]),
                static_cast<char>(e[2]), '\0' };
        return file;
    }

    VtColour Dac(int red, int green, int blue)
    {
        auto scale = [](int v) { return (v * 255 + 31) / 63; };
        return VtColour::Rgb(scale(red), scale(green), scale(blue));
    }

    class PaletteTest : public InTrueColour { };

    TEST_F(PaletteTest, KaruPalRecoloursTheScreen)
    {
        // Colour i gets red 4i, green 63 - 4i, blue 21.
        std::vector<std::array<uint8_t, 3>> palette;
        for (int i = 0; i < 16; ++i)
            palette.push_back(
                { static_cast<uint8_t>(4 * i), static_cast<uint8_t>(63 - 4 * i), 21 });
        TempDir home = HomeWithoutSettings();
        home.Write("KARU.PAL", PaletteFile(palette));
        PtyApp app = StartKaru(home);
        ScreenExpectation e;
        e.Text(TitleColumn(80), 1, g_title)
            .Condition("the title in the palette's 15 on its 9",
                [](const VtScreen& s) {
                    const VtCell cell = s.Cell(TitleColumn(80), 1);
                    return cell.Foreground == Dac(60, 3, 21) && cell.Background == Dac(36, 27, 21);
                })
            .Condition("the screen colour 70h in the palette's 0 on its 7", [](const VtScreen& s) {
                const VtCell cell = s.Cell(1, 2);
                return cell.Foreground == Dac(0, 63, 21) && cell.Background == Dac(28, 35, 21);
            });
        ExpectScreen(app, e);
    }

    TEST_F(PaletteTest, AShortPaletteRecoloursOnlyItsEntriesAndABadOneNothing)
    {
        struct Case {
            const char* name;
            std::string file;
            VtColour screen_background; // colour 7
            VtColour title_background; // colour 9
        };
        const Case cases[] = {
            { "8 entries: colour 7 red, 9 stays",
                PaletteFile({ { 0, 0, 0 }, { 0, 0, 42 }, { 0, 42, 0 }, { 0, 42, 42 }, { 42, 0, 0 },
                    { 42, 0, 42 }, { 42, 21, 0 }, { 63, 0, 0 } }),
                Dac(63, 0, 0), VgaColour(9) },
            { "neither signature nor magic word", "XXXXXXXXXXXXXX" + std::string(64, '\x3f'),
                VgaColour(7), VgaColour(9) },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir home = HomeWithoutSettings();
            home.Write("KARU.PAL", c.file);
            PtyApp app = StartKaru(home);
            ScreenExpectation e;
            e.Text(TitleColumn(80), 1, g_title)
                .Condition("colours 7 and 9", [&](const VtScreen& s) {
                    return s.Cell(1, 2).Background == c.screen_background
                        && s.Cell(TitleColumn(80), 1).Background == c.title_background;
                });
            ExpectScreen(app, e);
        }
    }

    // Which colours a terminal gets: the title line is 9Fh, white on light blue.
    TEST(ColourModeChoice, BySettingColortermTermAndTheTerminalsAnswer)
    {
        const VtColour white16 = VtColour::Indexed(15), light_blue16 = VtColour::Indexed(12);
        const VtColour white256 = VtColour::Indexed(231), light_blue256 = VtColour::Indexed(63);
        struct Case {
            const char* name;
            std::vector<EnvEntry> env;
            VtColour foreground, background;
        };
        const std::optional<std::string> unset;
        const Case cases[] = {
            { "TERM ending in 256color", { { "KARU_COLORS", unset } }, white256, light_blue256 },
            { "a plain TERM whose terminal answers for entry 255",
                { { "TERM", "xterm" }, { "KARU_COLORS", unset } }, white256, light_blue256 },
            { "KARU_COLORS=16 keeps the theme's colours", { { "KARU_COLORS", "16" } }, white16,
                light_blue16 },
            { "KARU_COLORS=16 before COLORTERM",
                { { "KARU_COLORS", "16" }, { "COLORTERM", "truecolor" } }, white16, light_blue16 },
            { "COLORTERM before TERM", { { "KARU_COLORS", unset }, { "COLORTERM", "truecolor" } },
                VgaColour(15), VgaColour(9) },
            { "KARU_COLORS=256 with a plain TERM",
                { { "TERM", "vt220" }, { "KARU_COLORS", "256" } }, white256, light_blue256 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir home = HomeWithoutSettings();
            PtyApp app = StartKaru(home, { .Env = c.env });
            ScreenExpectation e;
            e.Text(TitleColumn(80), 1, g_title)
                .Condition("the title's colours", [&](const VtScreen& s) {
                    const VtCell cell = s.Cell(TitleColumn(80), 1);
                    return cell.Foreground == c.foreground && cell.Background == c.background;
                });
            ExpectScreen(app, e);
        }
    }

    TEST(ColourModeChoice, KaruPalIn256Colours)
    {
        // Colour 7 becomes pure red (63, 0, 0), shown as entry 196 (FF0000h); colour 0 stays.
        TempDir home = HomeWithoutSettings();
        home.Write("KARU.PAL",
            PaletteFile({ { 0, 0, 0 }, { 0, 0, 42 }, { 0, 42, 0 }, { 0, 42, 42 }, { 42, 0, 0 },
                { 42, 0, 42 }, { 42, 21, 0 }, { 63, 0, 0 } }));
        PtyApp app = StartKaru(home, { .Env = { { "KARU_COLORS", std::nullopt } } });
        ScreenExpectation e;
        e.Text(TitleColumn(80), 1, g_title)
            .Condition("the screen colour 70h in entry 16 on entry 196", [](const VtScreen& s) {
                const VtCell cell = s.Cell(1, 2);
                return cell.Foreground == VtColour::Indexed(16)
                    && cell.Background == VtColour::Indexed(196);
            });
        ExpectScreen(app, e);
    }

    TEST(StartUpTest, TerminalModesWhileRunning)
    {
        TempDir home = KaruHome();
        PtyApp app = StartKaru(home);
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return TitleShown(s); }, g_timeout))
            << app.Describe();
        EXPECT_TRUE(app.Screen().AltScreen());
        EXPECT_FALSE(app.Screen().CursorVisible()); // the text cursor is hidden in the panels
        EXPECT_TRUE(app.Screen().MouseReporting()); // the mouse driver is there and shown
    }

    TEST_P(StartUpScreen, StartsWithTheShippedDefaultFiles)
    {
        TempDir home = KaruHome();
        PtyApp app = StartKaru(home);
        ExpectScreen(app, StartScreen(25, 80, g_default_screen_color));
    }

    TEST_P(StartUpScreen, TheLastCellKeepsItsOwnAttribute)
    {
        // The mouse pointer starts on the last cell, but in a terminal the terminal's pointer
        // is the pointer: no inverted cell is drawn there, or anywhere it moves.
        struct Case {
            const char* name;
            const char* settings;
            int rows;
            int columns;
        };
        const Case cases[] = {
            { "80 x 25", "", 25, 80 },
            { "94 x 50", "[Screen]\r\nZeilen=50\r\nSpalten=94\r\n", 50, 94 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir home = HomeWithoutSettings();
            home.Write("KARU.INI", c.settings);
            PtyApp app = StartKaru(home, { .Rows = c.rows, .Columns = c.columns });
            ScreenExpectation e = StartScreen(c.rows, c.columns, g_default_screen_color);
            ExpectScreen(app, StartScreen(c.rows, c.columns, g_default_screen_color));
            app.SendMouse(35, 1, c.rows - 1, true); // the pointer moves over column 1
            ExpectScreen(app, StartScreen(c.rows, c.columns, g_default_screen_color));
        }
    }

    TEST_P(StartUpScreen, ScreenColourFromTheSettingsFile)
    {
        struct Case {
            const char* name;
            const char* value; // ScreenColor in [Screen]
            bool by_switch; // in SETUP.INI named by the switch, else KARU.INI beside the program
            const char* switch_name;
            int expected;
        };
        const Case cases[] = {
            { "hexadecimal, named by /I:", "$1E", true, "/I:", 0x1E },
            { "decimal, named by /I:", "30", true, "/I:", 0x1E },
            { "switch in lower case", "$1E", true, "/i:", 0x1E },
            { "KARU.INI beside the program", "$1E", false, "", 0x1E },
            { "trailing h is not a number: default", "1Eh", true, "/I:", g_default_screen_color },
            { "bright background from bit 7", "$E1", true, "/I:", 0xE1 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir home = HomeWithoutSettings();
            TempDir start_dir;
            const std::string settings = std::string("[Screen]\r\nScreenColor=") + c.value + "\r\n";
            PtyOptions options;
            if (c.by_switch) {
                // A relative name is found from the start directory, as DOS does.
                start_dir.Write("SETUP.INI", settings);
                options.Args = { std::string(c.switch_name) + "SETUP.INI" };
                options.Cwd = start_dir.Path();
            } else {
                home.Write("KARU.INI", settings);
            }
            PtyApp app = StartKaru(home, options);
            ScreenExpectation e = StartScreen(25, 80, c.expected);
            ExpectScreen(app, e);
        }
    }

    TEST_P(StartUpScreen, RowsAndColumnsFromTheSettings)
    {
        struct Case {
            const char* name;
            const char* settings;
            int rows; // the mode the settings give, and the terminal's size
            int columns;
        };
        const Case cases[] = {
            { "50 rows", "Zeilen=50\r\n", 50, 80 },
            { "94 columns", "Spalten=94\r\n", 25, 94 },
            { "43 rows and 94 columns", "Zeilen=43\r\nSpalten=94\r\n", 43, 94 },
            { "60 rows", "Zeilen=60\r\n", 60, 80 },
            { "40 rows is not a mode: 25", "Zeilen=40\r\n", 25, 80 },
            { "132 columns is not a mode: 80", "Spalten=132\r\n", 25, 80 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir home = HomeWithoutSettings();
            home.Write("KARU.INI", std::string("[Screen]\r\n") + c.settings);
            PtyApp app = StartKaru(home, { .Rows = c.rows, .Columns = c.columns });
            ExpectScreen(app, StartScreen(c.rows, c.columns, g_default_screen_color));
        }
    }

    TEST_P(StartUpScreen, LargerTerminalShowsTheModeAtTheTopLeft)
    {
        TempDir home = HomeWithoutSettings();
        PtyApp app = StartKaru(home, { .Rows = 30, .Columns = 100 });
        ScreenExpectation e = StartScreen(25, 80, g_default_screen_color);
        e.Condition("black right of column 80 and below row 25", [](const VtScreen& s) {
            for (int row = 1; row <= 30; ++row) {
                for (int column = row <= 25 ? 81 : 1; column <= 100; ++column) {
                    if (s.Cell(column, row).Background != PcColour(0))
                        return false;
                }
            }
            return true;
        });
        ExpectScreen(app, e);
    }

    TEST(StartUpTest, SmallerTerminalShowsANoticeUntilEnlarged)
    {
        struct Case {
            const char* name;
            const char* settings;
            int rows; // the terminal, too small for the mode
            int columns;
            int mode_rows;
            int mode_columns;
        };
        const Case cases[] = {
            { "25 x 80 in 20 x 70", "", 20, 70, 25, 80 },
            { "50 rows in 25", "Zeilen=50\r\n", 25, 80, 50, 80 },
            { "94 columns in 80", "Spalten=94\r\n", 25, 80, 25, 94 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir home = HomeWithoutSettings();
            home.Write("KARU.INI", std::string("[Screen]\r\n") + c.settings);
            PtyApp app = StartKaru(home, { .Rows = c.rows, .Columns = c.columns });
            auto notice_shown = [](const VtScreen& s) {
                for (int row = 1; row <= s.Rows(); ++row) {
                    if (!s.Line(row).empty())
                        return true;
                }
                return false;
            };
            ASSERT_TRUE(app.WaitUntil(notice_shown, g_timeout)) << app.Describe();
            EXPECT_FALSE(app.Screen().Contains("KARU V1.24")) << app.Describe();
            EXPECT_EQ(app.Status(), std::nullopt) << "the program must wait, not end";
            app.Resize(c.mode_rows, c.mode_columns);
            ExpectScreen(app, StartScreen(c.mode_rows, c.mode_columns, g_default_screen_color));
        }
    }

    TEST(StartUpTest, TerminalWithoutTerminfoEntryStillStarts)
    {
        TempDir home = HomeWithoutSettings();
        PtyApp app = StartKaru(home, { .Env = { { "TERM", "nosuchterm-xyz" } } });
        ExpectScreen(app, StartScreen(25, 80, g_default_screen_color));
    }

    bool ValidUtf8(std::string_view text)
    {
        for (size_t i = 0; i < text.size();) {
            auto lead = static_cast<unsigned char>(text[i]);
            size_t extra = lead < 0x80 ? 0
                : (lead >> 5) == 6     ? 1
                : (lead >> 4) == 14    ? 2
                : (lead >> 3) == 30    ? 3
                                       : 9;
            if (extra == 9 || i + extra >= text.size())
                return false;
            for (size_t k = 1; k <= extra; ++k) {
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                    return false;
            }
            i += extra + 1;
        }
        return true;
    }

    // A program that cannot start says why in one line on standard error, readable text in
    // the terminal's UTF-8, and ends with 2, never 1, so that the starter runs no stale batch.
    void ExpectCannotStart(const ExitStatus& status, const std::string& error)
    {
        EXPECT_EQ(status, ExitStatus::Exited(2));
        ASSERT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), error.size() - 1) << "not one line: " << error;
        EXPECT_GT(error.size(), 5u) << error;
        EXPECT_TRUE(ValidUtf8(error)) << "not UTF-8 (code page 437 left unconverted?): " << error;
        for (unsigned char c : error)
            EXPECT_TRUE(c >= 0x20 || c == '\n') << "control byte in " << error;
    }

    TEST(StartUpTest, CannotStartWithoutAUsableTerminal)
    {
        struct Case {
            const char* name;
            std::vector<EnvEntry> env;
        };
        const Case cases[] = {
            { "TERM=dumb", { { "TERM", "dumb" } } },
            { "KARUHOME names a missing directory",
                { { "KARUHOME", "/tmp/fehlt-nicht-da/karu" } } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir home = KaruHome();
            PtyApp app = StartKaru(home, { .Env = c.env, .SeparateStderr = true });
            auto status = app.WaitForExit(g_timeout);
            ASSERT_TRUE(status) << app.Describe();
            ExpectCannotStart(*status, app.Stderr());
            EXPECT_FALSE(app.Screen().AltScreen());
            EXPECT_FALSE(app.Screen().MouseReporting());
        }
    }

    TEST(StartUpTest, CannotStartWithoutAControllingTerminal)
    {
        TempDir home = KaruHome();
        auto run = RunWithoutTerminal(FileManagerBinary(),
            { .Env = { { "KARUHOME", home.Path() } }, .Cwd = home.Path() }, g_timeout);
        ASSERT_TRUE(run);
        ExpectCannotStart(run->Status, run->Stderr);
        EXPECT_EQ(run->Stdout, "");
    }

    // Every mode the program set is popped, whatever the end.
    void ExpectTerminalRestored(const VtScreen& s)
    {
        EXPECT_FALSE(s.AltScreen());
        EXPECT_FALSE(s.MouseReporting());
        EXPECT_TRUE(s.CursorVisible());
    }

    TEST(EndTest, AltXEndsWithExitCode0AndDeletesTheBatchFile)
    {
        struct Case {
            const char* name;
            std::string program;
        };
        const Case cases[] = {
            { "file manager", FileManagerBinary() },
            { "through the starter", StarterBinary() },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir home = KaruHome();
            // Left over in the program directory, where no instance keeps its batch.
            home.Write("KARUDO.BAT", "@ECHO OFF\r\nECHO alt\r\n");
            PtyApp app = StartKaru(home, {}, c.program);
            ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return TitleShown(s); }, g_timeout))
                << app.Describe();
            EXPECT_TRUE(app.Screen().AltScreen());
            EXPECT_TRUE(home.Exists(HandOffName(app.Pid(), "")));
            home.Write(HandOffName(app.Pid(), "KARUDO.BAT"), "@ECHO OFF\r\nECHO alt\r\n");
            app.SendKeys("\x1bx"); // Alt+X: ESC and x in one read
            EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
            ExpectTerminalRestored(app.Screen());
            EXPECT_FALSE(home.Exists(HandOffName(app.Pid(), "KARUDO.BAT")));
            EXPECT_FALSE(home.Exists(HandOffName(app.Pid(), "")))
                << "the instance's directory goes";
            EXPECT_TRUE(home.Exists("KARUDO.BAT")) << "another's file stays";
            EXPECT_FALSE(app.Screen().Contains("alt")) << "no batch file may run";
        }
    }

    TEST(EndTest, AltXWithoutABatchFile)
    {
        TempDir home = KaruHome();
        PtyApp app = StartKaru(home);
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return TitleShown(s); }, g_timeout))
            << app.Describe();
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0));
        ExpectTerminalRestored(app.Screen());
    }

    TEST(EndTest, ScreenAfterTheEndFollowsSaveBackGround)
    {
        // A shell writes a line on the screen, then becomes the file manager: exactly 1 brings
        // that screen and the cursor back at the end, any other value leaves a cleared screen.
        struct Case {
            const char* name;
            const char* value;
            bool restored;
        };
        const Case cases[] = {
            { "1 restores", "1", true },
            { "0 clears", "0", false },
            { "2 is not exactly 1: clears", "2", false },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir home = HomeWithoutSettings();
            home.Write("KARU.INI", std::string("[Screen]\r\nSaveBackGround=") + c.value + "\r\n");
            PtyApp app = StartKaru(home,
                { .Args = { "-c", "printf 'vorher\\r\\nda'; exec '" + FileManagerBinary() + "'" } },
                "/bin/sh");
            ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return TitleShown(s); }, g_timeout))
                << app.Describe();
            app.SendKeys("\x1bx");
            ASSERT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
            ExpectTerminalRestored(app.Screen());
            if (c.restored) {
                EXPECT_EQ(app.Screen().Line(1), "vorher") << app.Describe();
                EXPECT_EQ(app.Screen().Line(2), "da");
                EXPECT_EQ(app.Screen().CursorPos(), (VtPos { .Column = 3, .Row = 2 }));
            } else {
                EXPECT_FALSE(app.Screen().Contains("vorher")) << app.Describe();
                EXPECT_FALSE(app.Screen().Contains("KARU V1.24"));
            }
        }
    }

    // In a terminal with the kitty keyboard protocol a quick Alt+X ends the program while Alt
    // is still held; the release that follows must not reach the shell after the end.
    TEST(EndTest, TheReleaseOfAHeldAltDoesNotReachTheShell)
    {
        TempDir home = KaruHome();
        // The shell after the program reads one line and says how long it was: whatever the
        // program left unread comes before the Enter the test sends.
        PtyApp app = PtyApp::Start("/bin/sh",
            { .Env = { EnvEntry { "KARUHOME", home.Path() } },
                .Args = { "-c",
                    FileManagerBinary()
                        + "; printf '[ENDE]'; IFS= read -r line; printf '[%d]' \"${#line}\"" },
                .Cwd = home.Path() });
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("markiert:"); }, g_timeout))
            << app.Describe();
        const uint64_t start = app.BytesReceived();
        app.SendKeys("\x1b[?0u"); // the answer to the program's question: kitty's protocol
        ASSERT_TRUE(app.WaitUntil(
            [&](const VtScreen&) {
                return app.OutputSince(start).find("\x1b[>27u") != std::string::npos;
            },
            g_timeout))
            << "the program asks for modifier and release events";
        const uint64_t pushed = app.BytesReceived();
        app.SendKeys("\x1b[57443;3u\x1b[120;3u"); // Alt pressed, then X with Alt
        // The program asks for the device attributes once more as it ends.
        ASSERT_TRUE(app.WaitUntil(
            [&](const VtScreen&) {
                return app.OutputSince(pushed).find("\x1b[c") != std::string::npos;
            },
            g_timeout))
            << app.Describe();
        // The terminal answers at once, as kitty does; Alt is let go only a moment later, as
        // a finger leaves the key after a quick Alt+X. Until then the flags stay pushed.
        app.SendKeys("\x1b[?62;22c");
        const bool popped_before_the_release = app.WaitUntil(
            [&](const VtScreen&) {
                return app.OutputSince(pushed).find("\x1b[<u") != std::string::npos;
            },
            Ms(100));
        EXPECT_FALSE(popped_before_the_release) << "the flags wait for Alt's release";
        app.SendKeys("\x1b[57443;3:3u");
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("[ENDE]"); }, g_timeout))
            << app.Describe();
        EXPECT_NE(app.OutputSince(pushed).find("\x1b[<u"), std::string::npos)
            << "the flags are popped";
        app.SendKeys("\r"); // echoed: the length comes on the next line
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("[0]")) << app.Describe();
    }

    TEST(EndTest, SigtermRestoresTheTerminal)
    {
        TempDir home = KaruHome();
        PtyApp app = StartKaru(home);
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return TitleShown(s); }, g_timeout))
            << app.Describe();
        ASSERT_TRUE(app.Screen().AltScreen());
        app.Signal(SIGTERM);
        auto status = app.WaitForExit(g_timeout);
        ASSERT_TRUE(status) << "SIGTERM must end the program";
        EXPECT_NE(status->Code, 1) << "a signal is no batch hand-off";
        ExpectTerminalRestored(app.Screen());
    }

    // Signals from outside and crashes end the program with the terminal as it was found.
    TEST(EndTest, SignalsAndCrashesRestoreTheTerminal)
    {
        const int signals[] = { SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS };
        for (int sig : signals) {
            SCOPED_TRACE(strsignal(sig));
            TempDir home = KaruHome();
            PtyApp app = StartKaru(home);
            ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return TitleShown(s); }, g_timeout))
                << app.Describe();
            app.Signal(sig);
            auto status = app.WaitForExit(g_timeout);
            ASSERT_TRUE(status);
            // The signal is raised again after the terminal is restored; a crash goes on to
            // the handler that was there before, which under a sanitizer reports and aborts.
            const bool crash = sig == SIGSEGV || sig == SIGBUS;
            if (crash && status->Signal == SIGABRT)
                EXPECT_NE(std::getenv("ASAN_OPTIONS"), nullptr)
                    << "only a sanitizer turns a fault into an abort";
            else
                EXPECT_EQ(status->Signal, sig);
            ExpectTerminalRestored(app.Screen());
        }
    }

    // Suspending gives the terminal back; continuing takes it again and redraws everything.
    TEST(EndTest, SuspendRestoresAndResumeRedraws)
    {
        TempDir home = KaruHome();
        PtyApp app = StartKaru(home);
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return TitleShown(s); }, g_timeout))
            << app.Describe();
        const uint64_t mark = app.BytesReceived();
        app.Signal(SIGTSTP);
        // Continue only once the terminal was given back: a SIGCONT that overtakes the stop
        // would leave the program stopped.
        ASSERT_TRUE(app.WaitUntil(
            [&](const VtScreen&) {
                return app.OutputSince(mark).find("\x1b[?1049l") != std::string::npos;
            },
            g_timeout))
            << app.Describe();
        app.Signal(SIGCONT);
        ASSERT_TRUE(app.WaitUntil(
            [&](const VtScreen& s) {
                const std::string out = app.OutputSince(mark);
                const size_t left = out.find("\x1b[?1049l");
                return left != std::string::npos
                    && out.find("\x1b[?1049h", left) != std::string::npos && s.AltScreen()
                    && TitleShown(s);
            },
            g_timeout))
            << app.Describe();
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

} // namespace
} // namespace e2e
