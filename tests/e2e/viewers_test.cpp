// The text, ANSI and hex viewers in a real terminal, started on real files by viewer_demo
// as the panels' F4, F5 and F6 start them: what a user sees (texts and colours), paging at
// both ends, the ANSI viewer's pauses and Esc while it writes, and the hex search on block
// boundaries and past 4 GiB in sparse files.

#include "e2e/colour_modes.h"
#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {
namespace {

    const Seconds g_timeout { 10 };
    // Reading 4 GiB of a sparse file the first time fills the page cache.
    const Seconds g_long_timeout { 120 };

    constexpr const char* PgDn = "\x1b[6~";
    constexpr const char* PgUp = "\x1b[5~";
    constexpr const char* Home = "\x1b[H";
    constexpr const char* End = "\x1b[F";
    // This single byte also begins the four sequences above, so the program has to tell a lone Esc
    // from the start of a longer key.
    constexpr const char* Esc = "\x1b";

    std::string ViewerDemo()
    {
        return BuildDir() + "/viewer_demo";
    }

    // The kind is text, ansi or hex and goes first on the command line. The file may be a host
    // path or, as in the test of the error box, a DOS path.
    PtyApp StartViewer(const std::string& kind, const std::string& file)
    {
        PtyOptions options;
        options.Args = { kind, file };
        return PtyApp::Start(ViewerDemo(), std::move(options));
    }

    // The DOS form of a file in a temporary directory: C: is the host root.
    std::string DosPath(const TempDir& dir, const std::string& name)
    {
        // A directory /tmp/ab and the name lines.txt give C:\TMP\AB\LINES.TXT, the form in which
        // the viewers' title and status lines show a path.
        std::string path = "C:" + dir.Path() + "/" + name;
        std::replace(path.begin(), path.end(), '/', '\\');
        // The parameter is unsigned char because toupper is undefined for negative values other
        // than EOF, which a plain char above 7Fh can be.
        std::transform(path.begin(), path.end(), path.begin(),
            [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return path;
    }

    // Fills the text up with blanks to the given width, so that an expectation also covers the
    // cells to its right. A longer text would be cut.
    std::string Padded(std::string utf8, size_t cells)
    {
        // Only for texts whose characters are all one byte long.
        utf8.resize(cells, ' ');
        return utf8;
    }

    void Expect(PtyApp& app, const ScreenExpectation& expected, Ms timeout = g_timeout)
    {
        // The result is dropped on purpose: after a timeout the next line fails and lists what
        // differs, which says more than a bare false.
        app.WaitUntil([&](const VtScreen& s) { return expected.Holds(s); }, timeout);
        EXPECT_EQ(expected.Mismatches(app.Screen()), std::vector<std::string> {}) << app.Describe();
    }

    // Compares the whole row, trailing blanks dropped, and not a part of it. A timeout gives
    // false, so callers wrap the call in ASSERT_TRUE.
    bool WaitForText(PtyApp& app, int row, const std::string& utf8, Ms timeout = g_timeout)
    {
        return app.WaitUntil([&](const VtScreen& s) { return s.Line(row) == utf8; }, timeout);
    }

    // Esc has ended the viewer: the backdrop is back; one more key ends the program.
    void ExpectBackdropAndEnd(PtyApp& app, Ms timeout = g_timeout)
    {
        // Rows 1 and 25 are both checked over all 80 columns because the viewers put their title
        // or status line there in 4Fh or 9Fh; a row left behind would show.
        ScreenExpectation backdrop;
        backdrop.Text(1, 1, "Hintergrund").Attr(1, 1, 0x1F, 80).Attr(1, 25, 0x1F, 80);
        Expect(app, backdrop, timeout);
        app.SendKeys("q");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

    // Makes a file of the given size that reads as zeros except for the pieces, each written at
    // its offset. The return type is void because ASSERT_TRUE needs that.
    void MakeSparse(const std::string& host, uint64_t size,
        const std::vector<std::pair<uint64_t, std::string>>& pieces)
    {
        {
            // The file has to exist first, since an fstream opened with in and out does not create
            // one. The inner scope closes it before it is resized.
            std::ofstream create(host, std::ios::binary);
        }
        std::filesystem::resize_file(host, size);
        // Opening with in as well as out keeps the contents; with out alone the file would be cut
        // to length zero and the size just set would be lost.
        std::fstream out(host, std::ios::binary | std::ios::in | std::ios::out);
        for (const auto& [offset, bytes] : pieces) {
            out.seekp(static_cast<std::streamoff>(offset));
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        ASSERT_TRUE(out.good());
    }

    // ---- Text viewer ----

    // The viewers in both colour modes.
    class TextViewerScreen : public BothColourModes { };
    // Runs the TEST_P cases of this class once for every colour mode, with ColourModeName
    // supplying the suffix of the test's name.
    INSTANTIATE_TEST_SUITE_P(ColourModes, TextViewerScreen, EveryColourMode, ColourModeName);

    TEST_P(TextViewerScreen, PagesThroughAFileAndRefusesToPassItsEnds)
    {
        TempDir dir;
        std::string content = "a\tb\n" + std::string(200, 'x') + "\n";
        for (int i = 3; i <= 60; ++i)
            content += "Zeile " + std::to_string(i) + "\r\n";
        dir.Write("lines.txt", content);
        PtyApp app = StartViewer("text", dir.File("lines.txt"));

        ScreenExpectation first;
        first.Text(1, 1, "<Bild↑↓>  <Esc>=Ende [TextViewer] " + DosPath(dir, "LINES.TXT"))
            .Attr(1, 1, 0x4F, 80)
            .Text(1, 2, Padded("a       b", 80))
            .Text(1, 3, std::string(80, 'x'))
            .Text(1, 4, Padded("Zeile 3", 80))
            .Text(1, 25, Padded("Zeile 24", 80))
            .Attr(1, 2, 0x07, 80)
            .Attr(1, 25, 0x07, 80);
        Expect(app, first);

        app.SendKeys(PgDn);
        ASSERT_TRUE(WaitForText(app, 2, "Zeile 25")) << app.Describe();
        app.SendKeys(PgDn);
        ASSERT_TRUE(WaitForText(app, 2, "Zeile 49")) << app.Describe();
        EXPECT_EQ(app.Screen().Line(13), "Zeile 60");
        EXPECT_EQ(app.Screen().Line(14), "");
        // PgDn on the last page does nothing, so PgUp then shows the page before it.
        app.SendKeys(std::string(PgDn) + PgUp);
        ASSERT_TRUE(WaitForText(app, 2, "Zeile 25")) << app.Describe();
        app.SendKeys(PgUp);
        ASSERT_TRUE(WaitForText(app, 2, "a       b")) << app.Describe();
        // PgUp on the first page does nothing either.
        app.SendKeys(std::string(PgUp) + PgDn);
        ASSERT_TRUE(WaitForText(app, 2, "Zeile 25")) << app.Describe();
        app.SendKeys(Esc);
        ExpectBackdropAndEnd(app);
    }

    TEST(TextViewerTest, BinaryEmptyUtf8AndCodePageFiles)
    {
        // The binary case passes its length, 7, because a string built from the bare literal would
        // end at the zero byte. In the code page 437 case the literal is split before the e, which
        // would otherwise be read as one more digit of the escape E1.
        const struct {
            const char* Name;
            std::string Content;
            std::string Row2; // UTF-8, trailing blanks dropped
        } cases[] = {
            { "a binary file shows its bytes as glyphs", std::string("\x01\x02\x1b\x7f\0z\n", 7),
                "☺☻←⌂ z" },
            { "an empty file shows an empty page", "", "" },
            { "UTF-8: glyphs, and the marker for what has none", "Grüße € \n", "Grüße ¿" },
            { "code page 437",
                "Gr\x81\xE1"
                "e \xC4\xC4\n",
                "Grüße ──" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            TempDir dir;
            dir.Write("file.txt", c.Content);
            PtyApp app = StartViewer("text", dir.File("file.txt"));
            // The title must be there first: the empty page expected of an empty file could
            // otherwise be matched by a screen the viewer has not drawn yet.
            ASSERT_TRUE(app.WaitUntil(
                [](const VtScreen& s) { return s.Contains("[TextViewer]"); }, g_timeout))
                << app.Describe();
            // Row 2 is compared whole through a condition, so that the empty string of the second
            // case demands an empty row.
            ScreenExpectation page;
            page.Condition(
                    "row 2 is " + c.Row2, [&](const VtScreen& s) { return s.Line(2) == c.Row2; })
                .Condition("row 3 is empty", [](const VtScreen& s) { return s.Line(3).empty(); })
                .Attr(1, 3, 0x07, 80);
            Expect(app, page);
            app.SendKeys(Esc);
            ExpectBackdropAndEnd(app);
        }
    }

    // A file that does not open: the "DOS-Fehler" box with the path and the reason; a FIFO
    // is refused at once instead of waiting for a writer.
    TEST(TextViewerTest, FilesThatDoNotOpenShowTheDosErrorBox)
    {
        TempDir dir;
        // The pipe is created in lower case and asked for as PIPE below, so the refusal also
        // depends on the name being found without regard to case.
        ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
        const struct {
            const char* Kind;
            std::string Name;
            std::string Reason;
        } cases[] = {
            { "text", "NIX.TXT", "Datei nicht gefunden" },
            { "ansi", "PIPE", "Zugriff verweigert" },
            { "hex", "PIPE", "Zugriff verweigert" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Kind) + " " + c.Name);
            PtyApp app = StartViewer(c.Kind, DosPath(dir, c.Name));
            // The title may be anywhere in the 52 columns searched, while the path and the reason
            // have fixed places. Row 1 still showing the backdrop means that no viewer has drawn
            // its page under the box.
            ScreenExpectation box;
            box.Condition("the title",
                   [](const VtScreen& s) {
                       return s.Text(15, 10, 52).find("DOS-Fehler") != std::string::npos;
                   })
                .Text(17, 12, "Datei " + DosPath(dir, c.Name) + " öffnen")
                .Text(17, 13, c.Reason)
                .Attr(17, 12, 0x7F)
                .Text(1, 1, "Hintergrund");
            Expect(app, box);
            app.SendKeys("\r"); // OK
            ExpectBackdropAndEnd(app);
        }
    }

    // ---- ANSI viewer ----

    class AnsiViewerScreen : public BothColourModes { };
    INSTANTIATE_TEST_SUITE_P(ColourModes, AnsiViewerScreen, EveryColourMode, ColourModeName);

    TEST_P(AnsiViewerScreen, ColoursAndCursorMovesLandOnTheirCells)
    {
        TempDir dir;
        // The cursor sequences give the row first, the expectations below the column first: 5;10H
        // is Text(10, 5). Colours change their number too: ANSI yellow 33 with bold is 0Eh, blue
        // background 44 is 1xh, and bold red on white, 1;31;47, is 7Ch.
        dir.Write("bild.ans",
            "\x1b[2J\x1b[1;33mGelb\x1b[0m\x1b[5;10HX\x1b[44mB\x1b[0m\x1b[7;3H\x1b[1;31;47mRot\x1b["
            "0m\r\n");
        PtyApp app = StartViewer("ansi", dir.File("bild.ans"));
        ScreenExpectation e;
        e.Text(1, 1, "Gelb")
            .Attr(1, 1, 0x0E, 4)
            .Attr(5, 1, 0x07, 76)
            .Text(10, 5, "XB")
            .Attr(10, 5, 0x07)
            .Attr(11, 5, 0x17)
            .Text(3, 7, "Rot")
            .Attr(3, 7, 0x7C, 3)
            .Text(1, 25,
                "<Taste>=weiter <RET>=Zeile <Esc>=Ende [AnsiViewer] " + DosPath(dir, "BILD.ANS"))
            .Attr(1, 25, 0x4F, 80)
            .Attr(1, 24, 0x07, 80);
        Expect(app, e);
        app.SendKeys(" "); // after the last byte: any key
        ExpectBackdropAndEnd(app);
    }

    TEST(AnsiViewerTest, PausesAfterEachScreenful)
    {
        TempDir dir;
        std::string content;
        for (int i = 1; i <= 60; ++i)
            content += "L" + std::to_string(i) + "\r\n";
        dir.Write("lines.ans", content);
        PtyApp app = StartViewer("ansi", dir.File("lines.ans"));
        // Waits until the top and bottom rows both fit. Row 25 holds the status line, so a full
        // page ends on row 24; the last page passes its own bottom row.
        auto rows = [&](const std::string& top, const std::string& bottom, int bottom_row = 24) {
            return app.WaitUntil(
                [&](const VtScreen& s) { return s.Line(1) == top && s.Line(bottom_row) == bottom; },
                g_timeout);
        };
        ASSERT_TRUE(rows("L1", "L24")) << app.Describe();
        app.SendKeys("\r"); // Enter: one line more
        ASSERT_TRUE(rows("L2", "L25")) << app.Describe();
        app.SendKeys("x"); // any other key: a screenful
        // A screenful is 24 lines: after L25 at the bottom come L26 to L49.
        ASSERT_TRUE(rows("L26", "L49")) << app.Describe();
        app.SendKeys(" ");
        // Eleven lines remain, and the line feed after L60 scrolls once more. Twelve steps move
        // the top from L26 to L38 and leave L60 on row 23, above an empty row.
        ASSERT_TRUE(rows("L38", "L60", 23)) << app.Describe();
        app.SendKeys("\r"); // the key after the last byte
        ExpectBackdropAndEnd(app);
    }

    TEST(AnsiViewerTest, EscWhileWritingEndsAtOnce)
    {
        // 64 GiB of zero bytes and no line feed: written without a pause, for far longer
        // than the test waits.
        TempDir dir;
        MakeSparse(dir.File("huge.ans"), uint64_t { 64 } << 30, {});
        PtyApp app = StartViewer("ansi", dir.File("huge.ans"));
        // The status line shows that the viewer has started on the file, so the Esc below meets it
        // at work and not during the start.
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.Line(25).starts_with("<Taste>=weiter"); }, g_timeout))
            << app.Describe();
        app.SendKeys(Esc);
        // The usual ten seconds for the backdrop are the measure here; writing the file to its end
        // would take far longer.
        ExpectBackdropAndEnd(app);
    }

    // ---- Hex viewer ----

    class HexViewerScreen : public BothColourModes { };
    INSTANTIATE_TEST_SUITE_P(ColourModes, HexViewerScreen, EveryColourMode, ColourModeName);

    TEST_P(HexViewerScreen, LayoutOfAShortFileAndPagingThere)
    {
        TempDir dir;
        // The length 20 is given because the text contains a zero byte. It is the 14h of the
        // title, and puts four bytes on the second row.
        dir.Write("short.bin", std::string("Hallo Welt\0\x01\x1b\xff\r\nabcd", 20));
        PtyApp app = StartViewer("hex", dir.File("short.bin"));
        // With eight digits of offset the bytes start in column 12, three columns apiece, and the
        // characters in column 62; the bars are in 35 and 70. A page is 23 rows of 16 bytes, 368
        // in all, so row 25 starts at 22 * 16 = 160h even past the end of the file.
        ScreenExpectation e;
        e.Text(1, 1, "[HEXDISP]: " + DosPath(dir, "SHORT.BIN") + "  00000014h, 20 Bytes")
            .Attr(1, 1, 0x9F, 80)
            .Text(1, 2, "<Esc>=Ende <S>=Suchen <PgDn>,<PgUp>,<Home>,<End>=blättern")
            .Attr(1, 2, 0x4F, 80)
            .Text(1, 3,
                "00000000:  48 61 6C 6C 6F 20 57 65│6C 74 00 01 1B FF 0D 0A   Hallo We│lt "
                "☺←\u00A0♪◙")
            .Text(1, 4,
                "00000010:  61 62 63 64 -- -- -- --│-- -- -- -- -- -- -- --   abcd    │        ")
            .Text(1, 25,
                "00000160:  -- -- -- -- -- -- -- --│-- -- -- -- -- -- -- --           │        ")
            .Attr(1, 3, 0x70, 34)
            .Attr(35, 3, 0x7C)
            .Attr(36, 3, 0x70, 34)
            .Attr(70, 3, 0x7C)
            .Attr(71, 3, 0x70, 10)
            .Attr(35, 25, 0x7C)
            .Attr(70, 25, 0x7C);
        Expect(app, e);
        // PgDn and End do nothing on a file shorter than a page; S then shows that the keys
        // were taken.
        app.SendKeys(std::string(PgDn) + End + "s");
        ASSERT_TRUE(WaitForText(app, 2, "<A>=ASCII <H>=HEX:")) << app.Describe();
        // The offset is still zero, so neither key moved the page.
        EXPECT_EQ(app.Screen().Text(1, 3, 9), "00000000:");
        app.SendKeys("a\r"); // an empty pattern searches nothing
        ASSERT_TRUE(
            WaitForText(app, 2, "<Esc>=Ende <S>=Suchen <PgDn>,<PgUp>,<Home>,<End>=blättern"))
            << app.Describe();
        app.SendKeys(Esc);
        ExpectBackdropAndEnd(app);
    }

    // 1024 dots with "needle" across the first block boundary (368 = 170h) and at 200h.
    std::string Haystack()
    {
        std::string s(1024, '.');
        // The first page ends at 16Fh, so "nee" is its last three bytes and "dle" starts the next
        // block. A search that looked at one block at a time would miss this match.
        s.replace(0x16D, 6, "needle");
        s.replace(0x200, 6, "needle");
        return s;
    }

    TEST(HexViewerTest, BothSearchKindsFindAMatchOnABlockBoundary)
    {
        TempDir dir;
        dir.Write("hay.bin", Haystack());
        PtyApp app = StartViewer("hex", dir.File("hay.bin"));
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("[HEXDISP]"); }, g_timeout))
            << app.Describe();
        const std::string keys_line = "<Esc>=Ende <S>=Suchen <PgDn>,<PgUp>,<Home>,<End>=blättern";
        // The first letter opens the search, in either case, and the second picks ASCII or hex.
        // Both passes run in the same viewer and must find the same two matches.
        for (const char* typed : { "Sa", "sh" }) {
            SCOPED_TRACE(typed);
            app.SendKeys(typed);
            const bool hex = typed[1] == 'h';
            const std::string prompt = hex ? "Hex-Code:" : "ASCII-Code:";
            ASSERT_TRUE(WaitForText(app, 2, prompt)) << app.Describe();
            // The hex digits are typed without blanks; the prompt sets them in pairs and keeps the
            // case in which they were typed.
            app.SendKeys(hex ? "6e6565646C65" : "needle");
            ASSERT_TRUE(
                WaitForText(app, 2, hex ? "Hex-Code: 6e 65 65 64 6C 65" : "ASCII-Code: needle"))
                << app.Describe();
            app.SendKeys("\r");
            // 16Dh is byte 13 of row 160h: the sixth right of the bar, column 36 + 5 * 3 = 51, and
            // column 71 + 5 = 76 among the characters. The three bytes on this page are marked,
            // the blanks between them are not.
            ScreenExpectation match;
            match.Text(1, 2, "Ofs: 0000016D, <Esc>=Abbruch <N>=weitersuchen")
                .Attr(1, 2, 0x4F, 80)
                .Text(1, 25, "00000160:")
                .Attr(51, 25, 0x4F, 2)
                .Attr(53, 25, 0x70)
                .Attr(54, 25, 0x4F, 2)
                .Attr(57, 25, 0x4F, 2)
                .Text(76, 25, "nee")
                .Attr(76, 25, 0x4F, 3)
                .Attr(75, 25, 0x70);
            Expect(app, match);
            app.SendKeys("n");
            // The page has moved on by one block to 170h. The match is (200h - 170h) / 10h = 9
            // rows below row 3, on row 12, and fits there whole.
            ScreenExpectation next;
            next.Text(1, 2, "Ofs: 00000200, <Esc>=Abbruch <N>=weitersuchen")
                .Text(1, 3, "00000170:")
                .Text(1, 12, "00000200:  6E 65 65 64 6C 65 2E")
                .Attr(12, 12, 0x4F, 2)
                .Attr(27, 12, 0x4F, 2)
                .Attr(29, 12, 0x70)
                .Attr(62, 12, 0x4F, 6)
                .Attr(68, 12, 0x70);
            Expect(app, next);
            app.SendKeys(Esc);
            ASSERT_TRUE(WaitForText(app, 2, keys_line)) << app.Describe();
            // Esc ends the search but leaves the page of the last match on the screen.
            EXPECT_EQ(app.Screen().Text(1, 3, 9), "00000170:");
            // Back to the start of the file, so that the second pass finds the first match on the
            // same page as the first pass did.
            app.SendKeys(Home);
            ASSERT_TRUE(app.WaitUntil(
                [](const VtScreen& s) { return s.Text(1, 3, 9) == "00000000:"; }, g_timeout))
                << app.Describe();
        }
        app.SendKeys(Esc);
        ExpectBackdropAndEnd(app);
    }

    TEST(HexViewerTest, BothSearchKindsPastFourGibibytes)
    {
        TempDir dir;
        const uint64_t size = (uint64_t { 1 } << 32) + 0x1000;
        const uint64_t block = 368;
        // This is 1000001BDh, three bytes before a block boundary. Adding two blocks to the
        // rounded-down quotient makes the page with the match begin at 100000050h, wholly past 4
        // GiB, so an offset cut to 32 bits would show.
        const uint64_t at
            = ((uint64_t { 1 } << 32) / block + 2) * block - 3; // across a block boundary
        MakeSparse(dir.File("big.bin"), size, { { at, "needle" } });
        PtyApp app = StartViewer("hex", dir.File("big.bin"));
        // Offsets take nine digits in a file of this size, which shifts everything behind them by
        // one column: the bars are in 36 and 71, not 35 and 70.
        ScreenExpectation title;
        title.Text(1, 1, "[HEXDISP]: " + DosPath(dir, "BIG.BIN") + "  100001000h, 4294971392 Bytes")
            .Text(1, 3, "000000000:  00 ")
            .Attr(36, 3, 0x7C)
            .Attr(71, 3, 0x7C);
        Expect(app, title);
        char ofs[64];
        std::snprintf(ofs, sizeof ofs, "Ofs: %09llX, <Esc>=Abbruch <N>=weitersuchen",
            static_cast<unsigned long long>(at));
        char page[16];
        // Dividing by the block and multiplying again gives the start of the page, and 22 * 16
        // leads to its last row: 1000001B0h.
        std::snprintf(page, sizeof page,
            "%09llX:", static_cast<unsigned long long>(at / block * block + 22 * 16));
        // There is no Home between the passes, so the second one begins with the page of the first
        // match still showing.
        for (const std::string typed : { "sa", "sh" }) {
            SCOPED_TRACE(typed);
            app.SendKeys(typed);
            app.SendKeys(typed == "sh" ? "6e6565646c65\r" : "needle\r");
            // The search has to read through 4 GiB of zeros before the match, hence the long
            // timeout.
            ASSERT_TRUE(
                app.WaitUntil([&](const VtScreen& s) { return s.Line(2) == ofs; }, g_long_timeout))
                << app.Describe();
            // The last line of the page shows the match's first three bytes.
            EXPECT_EQ(app.Screen().Text(1, 25, 10), page);
            EXPECT_EQ(app.Screen().Text(77, 25, 3), "nee");
            app.SendKeys(Esc);
            ASSERT_TRUE(app.WaitUntil(
                [](const VtScreen& s) { return s.Line(2).starts_with("<Esc>=Ende"); }, g_timeout))
                << app.Describe();
        }
        app.SendKeys(Esc);
        ExpectBackdropAndEnd(app);
    }

    TEST(HexViewerTest, EscDuringASearchStopsIt)
    {
        TempDir dir;
        MakeSparse(dir.File("huge.bin"), uint64_t { 64 } << 30, {});
        PtyApp app = StartViewer("hex", dir.File("huge.bin"));
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("[HEXDISP]"); }, g_timeout))
            << app.Describe();
        // The search is started from the second page so that coming back to it can be told from a
        // jump to the start of the file.
        app.SendKeys(PgDn);
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.Text(1, 3, 10) == "000000170:"; }, g_timeout))
            << app.Describe();
        // s opens the search, a picks ASCII, and zzz is a pattern that a file of zero bytes cannot
        // contain, so the search would run through all 64 GiB.
        app.SendKeys("sazzz\r");
        // Esc must reach the running search and not the prompt, so the test waits for the progress
        // line first.
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.Line(2).starts_with("Suche ... "); }, g_timeout))
            << app.Describe();
        app.SendKeys(Esc);
        // Nothing found: the page the search started from comes back.
        ScreenExpectation back;
        back.Text(1, 2, "<Esc>=Ende <S>=Suchen <PgDn>,<PgUp>,<Home>,<End>=blättern")
            .Text(1, 3, "000000170:");
        Expect(app, back);
        app.SendKeys(Esc);
        ExpectBackdropAndEnd(app);
    }

} // namespace
} // namespace e2e
