// The window back end on a virtual X server: what the window shows, cell by cell, against
// what the same program shows in a terminal and against the glyphs of the font of the mode;
// the programs' own character set and a palette file; keys and the mouse through synthetic
// X events; and the start failure without a display.
#include "e2e/colour_modes.h"
#include "e2e/fixtures.h"
#include "e2e/pty_app.h"
#include "e2e/x_display.h"
#include "platform/cp437.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

    constexpr Seconds g_timeout { 20 };
    constexpr const char* g_title = "KARU";

    // The environment of a program in the window on this server, at scale 1 so that a
    // dot is a pixel.
    std::vector<EnvEntry> WindowEnv(const XServer& x)
    {
        return { { "KARU_DISPLAY", "window" }, { "DISPLAY", x.Name() },
            { "KARU_WINDOW_SCALE", "1" } };
    }

    std::string Hex(uint32_t rgb)
    {
        std::ostringstream out;
        out << std::hex << std::uppercase << std::setw(6) << std::setfill('0') << rgb;
        return out.str();
    }

    uint32_t Packed(const VtColour& c)
    {
        return uint32_t { c.Red } << 16 | uint32_t { c.Green } << 8 | c.Blue;
    }

    // A 6-bit DAC value as the window shows it.
    uint32_t Dac(int red, int green, int blue)
    {
        auto scale = [](int v) { return static_cast<uint32_t>((v * 255 + 31) / 63); };
        return scale(red) << 16 | scale(green) << 8 | scale(blue);
    }

    // Where the bytes a terminal got are not UTF-8, for failure messages.
    std::string InvalidUtf8(const std::string& bytes)
    {
        std::string out;
        for (size_t i = 0; i < bytes.size();) {
            size_t at = i;
            char32_t c = 0;
            if (pc::detail::DecodeUtf8(bytes.data(), bytes.size(), i, c))
                continue;
            std::ostringstream hex;
            for (size_t k = at >= 24 ? at - 24 : 0; k < std::min(bytes.size(), at + 24); ++k)
                hex << std::hex << std::setw(2) << std::setfill('0')
                    << (static_cast<unsigned>(bytes[k]) & 0xFF) << (k + 1 == at ? " | " : " ");
            out += "not UTF-8 at byte " + std::to_string(at) + ": " + hex.str() + "\n";
            i = at + 1;
        }
        return out;
    }

    class WindowTest : public InTrueColour {
    protected:
        void SetUp() override
        {
            InTrueColour::SetUp();
            ASSERT_TRUE(m_x.Ok()) << m_x.Why();
        }

        // Starts a program in the window (under a terminal of its own, as from a shell)
        // and waits for its window.
        PtyApp StartInWindow(const std::string& program, PtyOptions options)
        {
            for (auto& e : WindowEnv(m_x))
                options.Env.push_back(e);
            // The window of a program before must be gone: X may give the next the same id.
            if (m_window != 0) {
                EXPECT_TRUE(m_x.WindowGone(m_window, g_timeout));
            }
            PtyApp app = PtyApp::Start(program, std::move(options));
            auto window = m_x.WaitForWindow(g_title, g_timeout);
            EXPECT_TRUE(window.has_value()) << app.Describe();
            m_window = window.value_or(0);
            return app;
        }

        bool WaitForRow(const std::vector<uint8_t>& font, const CellGeometry& g, int row,
            const std::string& cp437, Picture* last = nullptr)
        {
            return m_x.WaitForPicture(
                m_window,
                [&](const Picture& p) {
                    return p.Width >= g.Columns * g.Dots
                        && PictureRowText(p, font, g, row).find(cp437) != std::string::npos;
                },
                g_timeout, last);
        }

        std::string Rows(const Picture& p, const std::vector<uint8_t>& font, const CellGeometry& g)
        {
            std::string text = "the window, " + std::to_string(p.Width) + " x "
                + std::to_string(p.Height) + " pixels " + p.Problem + ":\n";
            for (int row = 0; row < g.Rows && p.Height >= (row + 1) * g.Height; ++row)
                text += pc::Cp437ToUtf8(PictureRowText(p, font, g, row)) + "\n";
            return text;
        }

        XServer m_x;
        unsigned long m_window = 0;
    };

    // A text in code page 437 with German letters and line-drawing characters, the ones
    // from C0h to DFh drawn 9 dots wide.
    std::string SampleText()
    {
        std::string text;
        for (int line = 1; line <= 60; ++line) {
            text += "Zeile " + std::to_string(line) + ": \x8E\x99\x9A \x84\x94\x81\xE1 ";
            text += "\xC4\xC5\xCD\xCE\xDB\xB3\xBA\xB0\xB1\xB2 ";
            text += "\xDA\xC4\xBF\xC0\xD9 <Ende>\r\n";
        }
        return text;
    }

    TEST_F(WindowTest, CellsAreTheTerminalsCellsInTheGlyphsOfTheMode)
    {
        TempDir dir;
        dir.Write("TEXT.TXT", SampleText());
        struct Case {
            int Rows, Height;
        };
        for (const Case c : { Case { 25, 16 }, Case { 43, 8 }, Case { 50, 8 } }) {
            SCOPED_TRACE(std::to_string(c.Rows) + " rows");
            PtyOptions options { .Rows = c.Rows,
                .Args = { "text", dir.File("TEXT.TXT"), std::to_string(c.Rows), "80" } };
            PtyApp terminal = PtyApp::Start(BuildDir() + "/viewer_demo", options);
            ASSERT_TRUE(terminal.WaitUntil(
                [&](const VtScreen& s) {
                    return s.Text(c.Rows - 1).find("Zeile") != std::string::npos;
                },
                g_timeout))
                << terminal.Describe();
            PtyApp window = StartInWindow(BuildDir() + "/viewer_demo", options);
            const std::vector<uint8_t> font = RomFontOf(c.Height);
            const CellGeometry g { 80, c.Rows, c.Height, 9 };
            Picture picture;
            ASSERT_TRUE(WaitForRow(font, g, c.Rows - 2, "Zeile", &picture))
                << Rows(picture, font, g) << window.Describe();
            ASSERT_EQ(picture.Width, 720);
            ASSERT_EQ(picture.Height, c.Rows * c.Height);
            // Both draw at their own pace: compared until they agree or the time is up.
            std::string first;
            auto mismatches = [&](const VtScreen& screen) {
                int count = 0;
                for (int row = 1; row <= c.Rows; ++row) {
                    for (int column = 1; column <= 80; ++column) {
                        const VtCell cell = screen.Cell(column, row);
                        const int code = pc::Cp437FromUnicode(cell.Glyph);
                        const auto expected
                            = CellPixels(font, g, static_cast<uint8_t>(code < 0 ? '?' : code),
                                Packed(cell.Foreground), Packed(cell.Background));
                        if (PictureCellPixels(picture, g, column - 1, row - 1) == expected
                            || count++ > 0)
                            continue;
                        const PictureCell seen = DecodeCell(picture, font, g, column - 1, row - 1);
                        first = "column " + std::to_string(column) + " row " + std::to_string(row)
                            + ": the terminal shows U+" + Hex(cell.Glyph) + " (code "
                            + std::to_string(code) + ") in " + Hex(Packed(cell.Foreground)) + " on "
                            + Hex(Packed(cell.Background)) + ", the window code "
                            + std::to_string(seen.Character) + " in " + Hex(seen.Foreground)
                            + " on " + Hex(seen.Background);
                    }
                }
                return count;
            };
            const auto deadline = std::chrono::steady_clock::now() + g_timeout;
            while (
                !terminal.WaitUntil([&](const VtScreen& s) { return mismatches(s) == 0; }, Ms(100))
                && std::chrono::steady_clock::now() < deadline)
                picture = m_x.Grab(m_window);
            EXPECT_EQ(mismatches(terminal.Screen()), 0)
                << first << "\n"
                << Rows(picture, font, g) << InvalidUtf8(terminal.OutputSince(0));
        }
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

    TEST_F(WindowTest, TheOwnCharacterSetAndAPaletteFile)
    {
        // Colour i gets red 4i, green 63 - 4i, blue 21.
        std::vector<std::array<uint8_t, 3>> palette;
        for (int i = 0; i < 16; ++i)
            palette.push_back(
                { static_cast<uint8_t>(4 * i), static_cast<uint8_t>(63 - 4 * i), 21 });
        const std::vector<uint8_t> own14 = OwnFontOf(BuildDir() + "/tools/FONT8X14.FNT");
        ASSERT_EQ(own14.size(), 256u * 14);
        // In a 16-line cell of 25 rows the 14 lines of the set leave the bottom two empty.
        std::vector<uint8_t> own14in16;
        for (int code = 0; code < 256; ++code) {
            own14in16.insert(
                own14in16.end(), own14.begin() + code * 14, own14.begin() + code * 14 + 14);
            own14in16.insert(own14in16.end(), 2, 0);
        }
        struct Case {
            int Rows, Height;
            const std::vector<uint8_t>* Font;
        };
        for (const Case c : { Case { 34, 14, &own14 }, Case { 25, 16, &own14in16 } }) {
            SCOPED_TRACE(std::to_string(c.Rows) + " rows");
            TempDir home = KaruHome();
            home.Write(
                "KARU.INI", "[Screen]\r\nZeilen=" + std::to_string(c.Rows) + "\r\nSmallFont=1\r\n");
            home.Write("KARU.PAL", PaletteFile(palette));
            PtyApp app
                = StartInWindow(FileManagerBinary(), { .Env = { { "KARUHOME", home.Path() } } });
            const CellGeometry g { 80, c.Rows, c.Height, 9 };
            Picture picture;
            ASSERT_TRUE(WaitForRow(*c.Font, g, 0, "KARU V1.24", &picture))
                << Rows(picture, *c.Font, g) << app.Describe();
            EXPECT_EQ(picture.Height, c.Rows * c.Height);
            // The title in 9Fh: the palette's 15 on its 9.
            const PictureCell k = DecodeCell(picture, *c.Font, g, 34, 0);
            EXPECT_EQ(k.Character, 'K');
            EXPECT_EQ(Hex(k.Foreground), Hex(Dac(60, 3, 21)));
            EXPECT_EQ(Hex(k.Background), Hex(Dac(36, 27, 21)));
            // The ROM set would not match: the row reads otherwise with it.
            EXPECT_EQ(PictureRowText(picture, RomFontOf(c.Height), g, 0).find("KARU V1.24"),
                std::string::npos);
            // The pointer off line 1, where it would show the menu bar of the next window.
            ASSERT_TRUE(m_x.Xdotool(
                "mousemove --window " + std::to_string(m_window) + " 300 200 key alt+x"));
            EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
        }
    }

    TEST_F(WindowTest, KeysFromTheKeyEvents)
    {
        PtyApp app = StartInWindow(BuildDir() + "/toolkit_demo", { .Args = { "keys" } });
        const std::vector<uint8_t> font = RomFontOf(16);
        const CellGeometry g { 80, 25, 16, 9 };
        Picture picture;
        ASSERT_TRUE(WaitForRow(font, g, 2, "Taste ----", &picture))
            << Rows(picture, font, g) << app.Describe();
        const std::string w = std::to_string(m_window);
        // The keyboard goes to the window under the pointer.
        ASSERT_TRUE(m_x.Xdotool("mousemove --window " + w + " 100 100"));
        struct Case {
            const char* Keys; // for xdotool key
            const char* Code;
        };
        const Case cases[] = {
            { "F10", "4400" },
            { "shift+F10", "5D00" },
            { "alt+1", "7800" },
            { "alt+0", "8100" },
            { "alt+F1", "6800" },
            { "alt+F4", "6B00" },
            { "ctrl+F5", "6200" },
            { "alt+k", "2500" },
            { "ctrl+a", "1E01" },
            { "a", "1E61" },
            { "A", "1E41" },
            { "adiaeresis", "2884" },
            { "ssharp", "0CE1" },
            { "Escape", "011B" },
            { "Return", "1C0D" },
            { "shift+Tab", "0F00" },
            { "ctrl+Left", "7300" },
            { "Delete", "5300" },
            { "space", "3920" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Keys);
            ASSERT_TRUE(m_x.Xdotool(std::string("key ") + c.Keys));
            EXPECT_TRUE(WaitForRow(font, g, 2, std::string("Taste ") + c.Code, &picture))
                << PictureRowText(picture, font, g, 2);
        }
        // The release of Space is seen, and a held Alt while it is held.
        EXPECT_TRUE(WaitForRow(font, g, 3, "los 3920", &picture))
            << PictureRowText(picture, font, g, 3);
        ASSERT_TRUE(m_x.Xdotool("keydown alt"));
        EXPECT_TRUE(WaitForRow(font, g, 4, "Alt", &picture)) << PictureRowText(picture, font, g, 4);
        ASSERT_TRUE(m_x.Xdotool("keyup alt"));
        EXPECT_TRUE(m_x.WaitForPicture(
            m_window,
            [&](const Picture& p) {
                return PictureRowText(p, font, g, 4).find("Alt") == std::string::npos;
            },
            g_timeout));
        ASSERT_TRUE(m_x.Xdotool("key alt+x"));
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

    TEST_F(WindowTest, TheFileManagerByKeysAndMouse)
    {
        TempDir home = KaruHome();
        TempDir dir;
        dir.Write("ALPHA.TXT", "a");
        dir.Write("BETA.TXT", "b");
        dir.Write("PLAIN", "p");
        PtyApp app = StartInWindow(
            FileManagerBinary(), { .Env = { { "KARUHOME", home.Path() } }, .Cwd = dir.Path() });
        const std::vector<uint8_t> font = RomFontOf(16);
        const CellGeometry g { 80, 25, 16, 9 };
        Picture picture;
        ASSERT_TRUE(WaitForRow(font, g, 0, "KARU V1.24", &picture))
            << Rows(picture, font, g) << app.Describe();
        ASSERT_TRUE(WaitForRow(font, g, 1, "ALPHA", &picture)) << Rows(picture, font, g);
        const std::string w = std::to_string(m_window);
        ASSERT_TRUE(m_x.Xdotool("mousemove --window " + w + " 700 380"));
        // A held Alt shows the menu bar on line 1; its release the title again.
        ASSERT_TRUE(m_x.Xdotool("keydown alt"));
        EXPECT_TRUE(WaitForRow(font, g, 0, "Datei", &picture)) << Rows(picture, font, g);
        ASSERT_TRUE(m_x.Xdotool("keyup alt"));
        EXPECT_TRUE(WaitForRow(font, g, 0, "KARU V1.24", &picture)) << Rows(picture, font, g);
        // F10 opens the mask dialog, Esc closes it.
        ASSERT_TRUE(m_x.Xdotool("key F10"));
        EXPECT_TRUE(WaitForRow(font, g, 11, "Dateimaske definieren", &picture))
            << Rows(picture, font, g);
        ASSERT_TRUE(m_x.Xdotool("key Escape"));
        EXPECT_TRUE(m_x.WaitForPicture(
            m_window,
            [&](const Picture& p) {
                return PictureRowText(p, font, g, 11).find("Dateimaske") == std::string::npos;
            },
            g_timeout));
        // The driver's text pointer: the cell under the mouse in its attribute XOR 77h, the
        // panel's 1Fh as 68h, dark grey on brown.
        ASSERT_TRUE(m_x.Xdotool("mousemove --window " + w + " " + std::to_string(60 * 9 + 4) + " "
            + std::to_string(12 * 16 + 8)));
        EXPECT_TRUE(m_x.WaitForPicture(
            m_window,
            [&](const Picture& p) {
                const PictureCell cell = DecodeCell(p, font, g, 60, 12);
                return cell.Background == 0xAA5500
                    && DecodeCell(p, font, g, 61, 12).Background == 0x0000AA;
            },
            g_timeout, &picture))
            << Rows(picture, font, g);
        // A click on the third row of the left panel puts the cursor bar there: row 4 shows
        // PLAIN in the bar's 4Fh (white on red).
        const int x = 5 * 9 + 4, y = 3 * 16 + 8;
        ASSERT_TRUE(m_x.Xdotool("mousemove --window " + w + " " + std::to_string(x) + " "
            + std::to_string(y) + " click 1"));
        EXPECT_TRUE(m_x.WaitForPicture(
            m_window,
            [&](const Picture& p) {
                const PictureCell cell = DecodeCell(p, font, g, 2, 3);
                return PictureRowText(p, font, g, 3).find("PLAIN") != std::string::npos
                    && cell.Background == 0xAA0000;
            },
            g_timeout, &picture))
            << Rows(picture, font, g);
        ASSERT_TRUE(m_x.Xdotool("key alt+x"));
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
        EXPECT_TRUE(m_x.WindowGone(m_window, g_timeout));
    }

    TEST_F(WindowTest, ALargerWindowScalesByWholeFactorsAndCentres)
    {
        PtyApp app = StartInWindow(BuildDir() + "/toolkit_demo", { .Args = { "keys" } });
        const std::vector<uint8_t> font = RomFontOf(16);
        const CellGeometry g;
        Picture before;
        ASSERT_TRUE(WaitForRow(font, g, 2, "Taste ----", &before)) << Rows(before, font, g);
        // 1500 x 900 holds twice 720 x 400 but not three times: scale 2, centred on black.
        // (Moved to the corner first: a window is grabbed only while all of it is on screen.)
        const std::string w = std::to_string(m_window);
        ASSERT_TRUE(m_x.Xdotool("windowmove " + w + " 0 0 windowsize " + w + " 1500 900"));
        const int left = (1500 - 1440) / 2, top = (900 - 800) / 2;
        Picture after;
        EXPECT_TRUE(m_x.WaitForPicture(
            m_window,
            [&](const Picture& p) {
                if (p.Width != 1500 || p.Height != 900)
                    return false;
                for (int y = 0; y < 400; ++y) {
                    for (int x = 0; x < 720; ++x) {
                        const uint32_t dot = before.At(x, y);
                        if (p.At(left + 2 * x, top + 2 * y) != dot
                            || p.At(left + 2 * x + 1, top + 2 * y + 1) != dot)
                            return false;
                    }
                }
                return p.At(0, 0) == 0 && p.At(left - 1, top) == 0 && p.At(1499, 899) == 0;
            },
            g_timeout, &after))
            << "the window is " << after.Width << " x " << after.Height << " " << after.Problem;
        ASSERT_TRUE(
            m_x.Xdotool("mousemove --window " + std::to_string(m_window) + " 600 400 key alt+x"));
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

    // A menu command that makes a file in the panel's directory and pauses afterwards.
    constexpr const char* g_menu_file
        = "MENU >Test\r\n"
          ">Neue Datei,sh -c 'echo x > NEU.TXT && echo angelegt' $P;$SDIR\r\n"
          "END\r\n";

    // Alt+T and K in the window: the command runs through the batch hand-off.
    void RunMenuCommand(XServer& x, unsigned long window)
    {
        ASSERT_TRUE(x.Xdotool("mousemove --window " + std::to_string(window) + " 300 200"));
        ASSERT_TRUE(x.Xdotool("key alt+t"));
        const std::vector<uint8_t> font = RomFontOf(16);
        const CellGeometry g;
        ASSERT_TRUE(x.WaitForPicture(
            window,
            [&](const Picture& p) {
                for (int row = 1; row < 6; ++row) {
                    if (PictureRowText(p, font, g, row).find("Neue Datei") != std::string::npos)
                        return true;
                }
                return false;
            },
            g_timeout));
        ASSERT_TRUE(x.Xdotool("key n"));
    }

    TEST_F(WindowTest, AHostCommandRunsInTheStartersTerminalAndTheWindowComesBack)
    {
        TempDir home = KaruHome();
        home.Write("KARU.MNU", g_menu_file);
        TempDir dir;
        dir.Write("ALT.TXT", "a");
        PtyApp app = StartInWindow(
            StarterBinary(), { .Env = { { "KARUHOME", home.Path() } }, .Cwd = dir.Path() });
        const std::vector<uint8_t> font = RomFontOf(16);
        const CellGeometry g;
        Picture picture;
        ASSERT_TRUE(WaitForRow(font, g, 1, "ALT", &picture)) << Rows(picture, font, g);
        RunMenuCommand(m_x, m_window);
        // The command's output and the pause in the terminal the starter runs in.
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) {
                return s.Contains("angelegt") && s.Contains("Eine beliebige Taste drücken");
            },
            g_timeout))
            << app.Describe();
        EXPECT_TRUE(m_x.WindowGone(m_window, g_timeout));
        app.SendKeys(" ");
        // The file manager's window again, with the new file.
        m_window = m_x.WaitForWindow(g_title, g_timeout).value_or(0);
        ASSERT_NE(m_window, 0u) << app.Describe();
        EXPECT_TRUE(m_x.WaitForPicture(
            m_window,
            [&](const Picture& p) {
                return PictureRowText(p, font, g, 1).find("ALT") != std::string::npos
                    && PictureRowText(p, font, g, 2).find("NEU") != std::string::npos;
            },
            g_timeout, &picture))
            << Rows(picture, font, g);
        ASSERT_TRUE(
            m_x.Xdotool("mousemove --window " + std::to_string(m_window) + " 300 200 key alt+x"));
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

    TEST_F(WindowTest, WithoutATerminalTheCommandRunsInATerminalEmulator)
    {
        TempDir home = KaruHome();
        home.Write("KARU.MNU", g_menu_file);
        TempDir dir;
        dir.Write("ALT.TXT", "a");
        // A terminal emulator of the test's own: it notes how it was called and runs the
        // command as "-e" gives it.
        TempDir bin;
        bin.Write("x-terminal-emulator",
            "#!/bin/sh\necho \"$@\" >> " + bin.File("called") + "\nshift\nexec \"$@\"\n");
        ASSERT_EQ(::chmod(bin.File("x-terminal-emulator").c_str(), 0755), 0);
        PtyOptions options { .Env = WindowEnv(m_x), .Cwd = dir.Path() };
        options.Env.push_back({ "KARUHOME", home.Path() });
        const char* path = std::getenv("PATH");
        options.Env.push_back({ "PATH", bin.Path() + ":" + (path ? path : "/usr/bin:/bin") });
        std::optional<DetachedRun> run;
        std::thread starter(
            [&] { run = RunWithoutTerminal(StarterBinary(), options, Seconds(60)); });
        const std::vector<uint8_t> font = RomFontOf(16);
        const CellGeometry g;
        Picture picture;
        m_window = m_x.WaitForWindow(g_title, g_timeout).value_or(0);
        if (m_window != 0 && WaitForRow(font, g, 1, "ALT", &picture)) {
            RunMenuCommand(m_x, m_window);
            EXPECT_TRUE(m_x.WindowGone(m_window, g_timeout));
            m_window = m_x.WaitForWindow(g_title, g_timeout).value_or(0);
            EXPECT_TRUE(m_window != 0 && WaitForRow(font, g, 2, "NEU", &picture))
                << Rows(picture, font, g);
            m_x.Xdotool("mousemove --window " + std::to_string(m_window) + " 300 200 key alt+x");
        } else {
            ADD_FAILURE() << "no window" << Rows(picture, font, g);
        }
        starter.join();
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->Status, ExitStatus::Exited(0)) << run->Stderr;
        const std::string called = bin.Read("called");
        EXPECT_NE(called.find("-e " + BuildDir() + "/karucmd /C "), std::string::npos) << called;
        EXPECT_NE(called.find("KARUDO.BAT"), std::string::npos) << called;
        EXPECT_NE(run->Stdout.find("angelegt"), std::string::npos) << run->Stdout;
    }

    TEST_F(WindowTest, ACommandRunInPlaceGetsTheTerminalAndTheWindowStays)
    {
        TempDir home = KaruHome();
        TempDir dir;
        dir.Write("ALT.TXT", "a");
        PtyApp app = StartInWindow(StarterBinary(),
            { .Env = { { "KARUHOME", home.Path() }, { "COMSPEC", std::nullopt } },
                .Cwd = dir.Path() });
        const std::vector<uint8_t> font = RomFontOf(16);
        const CellGeometry g;
        Picture picture;
        ASSERT_TRUE(WaitForRow(font, g, 1, "ALT", &picture)) << Rows(picture, font, g);
        const std::string w = std::to_string(m_window);
        ASSERT_TRUE(m_x.Xdotool("mousemove --window " + w + " 300 200 key alt+p"));
        ASSERT_TRUE(m_x.WaitForPicture(
            m_window,
            [&](const Picture& p) {
                for (int row = 1; row < 8; ++row) {
                    if (PictureRowText(p, font, g, row).find("Shell") != std::string::npos)
                        return true;
                }
                return false;
            },
            g_timeout, &picture))
            << Rows(picture, font, g);
        ASSERT_TRUE(m_x.Xdotool("key s"));
        // The shell talks to the user in the terminal the starter was started from.
        app.SendKeys("echo hallo-$((40+2))\r");
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("hallo-42"); }, g_timeout))
            << app.Describe();
        EXPECT_FALSE(m_x.WindowGone(m_window, Ms(0))) << "the window stays meanwhile";
        app.SendKeys("exit\r");
        // Back in the window: the keys work again.
        ASSERT_TRUE(m_x.Xdotool("key F10"));
        EXPECT_TRUE(WaitForRow(font, g, 11, "Dateimaske definieren", &picture))
            << Rows(picture, font, g) << app.Describe();
        ASSERT_TRUE(m_x.Xdotool("key Escape key alt+x"));
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

    TEST(WindowStart, TheProgramEndsWhenItsDisplayGoes)
    {
        auto x = std::make_unique<XServer>();
        ASSERT_TRUE(x->Ok()) << x->Why();
        PtyApp app = PtyApp::Start(
            BuildDir() + "/toolkit_demo", { .Env = WindowEnv(*x), .Args = { "keys" } });
        ASSERT_TRUE(x->WaitForWindow(g_title, g_timeout).has_value()) << app.Describe();
        x.reset(); // the X server ends
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::KilledBy(SIGHUP)) << app.Describe();
    }

    TEST(WindowStart, WithoutADisplayTheProgramSaysWhyAndEndsWith2)
    {
        TempDir home = KaruHome();
        PtyApp app = PtyApp::Start(FileManagerBinary(),
            { .Env = { { "KARUHOME", home.Path() }, { "KARU_DISPLAY", "window" },
                  { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", std::nullopt } },
                .SeparateStderr = true });
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(2));
        const std::string why = app.Stderr();
        EXPECT_NE(why.find("Kein Fenster"), std::string::npos) << why;
        EXPECT_EQ(std::count(why.begin(), why.end(), '\n'), 1) << why;
    }

} // namespace
} // namespace e2e
