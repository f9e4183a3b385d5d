// The text viewer and the ANSI viewer on a scripted PC: what each page shows, paging at the
// start and the end of files, tabs, long lines, line ends, UTF-8 and code page 437 files,
// the ANSI viewer's colours, cursor moves and pauses, and the keys typed meanwhile.

#include "platform/cp437.h"
#include "unit/viewer_script.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace viewer_test {
namespace {

    using TextViewerTest = ViewerTest;
    using AnsiViewerTest = ViewerTest;

    // The last line gets its line end too. A case that wants an unfinished last line appends it:
    // Numbered(24) + "Zeile 25" is 25 lines with 24 line ends.
    std::string Numbered(int count, std::string_view end = "\n")
    {
        std::string s;
        for (int i = 1; i <= count; ++i)
            s += "Zeile " + std::to_string(i) + std::string(end);
        return s;
    }

    // Picture::Text keeps trailing blanks, so expected rows are filled up to the full width.
    // resize also cuts: a text longer than width loses its end silently.
    std::string Padded(std::string text, int width = 80)
    {
        text.resize(static_cast<size_t>(width), ' ');
        return text;
    }

    // ---- Text viewer ----

    TEST_F(TextViewerTest, HeaderAndFirstPage)
    {
        // Row 1 holds the header, so 25 screen rows leave 24 for text and line n stands on row n +
        // 1. With 30 lines the page is full down to row 25.
        const std::string path = Write("LINES.TXT", Numbered(30));
        // The picture is taken at the wait, before the key is typed, so Esc alone gives one
        // picture of the first page. A wait without a key left in the script aborts the program.
        Keys({ pc::KeyEsc });
        fm::TextViewer(path);
        ASSERT_EQ(Pictures().size(), 1u);
        const Picture& p = Pictures()[0];
        EXPECT_EQ(p.Text(1), Padded("<Bild\x18\x19>  <Esc>=Ende [TextViewer] V:\\LINES.TXT"));
        EXPECT_EQ(p.Attrs(1), std::vector<uint8_t>(80, 0x4F));
        for (int row = 2; row <= 25; ++row) {
            EXPECT_EQ(p.Text(row), Padded("Zeile " + std::to_string(row - 1))) << row;
            EXPECT_EQ(p.Attrs(row), std::vector<uint8_t>(80, 0x07)) << row;
        }
    }

    TEST_F(TextViewerTest, EscGivesTheScreenBackExactly)
    {
        const std::string path = Write("LINES.TXT", Numbered(30));
        // A pattern and not blanks, so a viewer that merely cleared the screen on leaving would
        // fail. Likewise 5Ah is neither the header's 4Fh nor the text's 07h.
        FillPattern();
        tk::Screen().CurrentAttr = 0x5A;
        const std::vector<uint8_t> before = VisiblePage();
        Keys({ pc::KeyPgDn, pc::KeyEsc });
        fm::TextViewer(path);
        EXPECT_EQ(VisiblePage(), before);
        EXPECT_EQ(tk::Screen().CurrentAttr, 0x5A);
        EXPECT_FALSE(fm::Viewers().Text.Open);
    }

    // The first line on row 2 after each key, and the last row that shows a line.
    struct PagingCase {
        const char* Name;
        std::string Content;
        std::vector<uint16_t> Keys; // Esc follows
        // One entry more than Keys, because the first picture comes before the first key takes
        // effect.
        std::vector<int> FirstLines; // one per picture: the number on row 2, 0 for none
        // Counted with the header as row 1: 25 is a full page, 2 a single line, 1 no line at all.
        int LastShownRow; // in the last picture
    };

    TEST_F(TextViewerTest, PagingAtTheStartAndTheEnd)
    {
        using pc::KeyPgDn, pc::KeyPgUp;
        const PagingCase cases[] = {
            { "60 lines: down to the end, up to the start, both ends refuse", Numbered(60),
                { KeyPgDn, KeyPgDn, KeyPgDn, KeyPgUp, KeyPgUp, KeyPgUp },
                { 1, 25, 49, 49, 25, 1, 1 }, 25 },
            { "exactly two pages: no empty third page", Numbered(48), { KeyPgDn, KeyPgDn },
                { 1, 25, 25 }, 25 },
            { "one page: PgDn does nothing", Numbered(24), { KeyPgDn }, { 1, 1 }, 25 },
            { "one line more than a page", Numbered(25), { KeyPgDn, KeyPgDn }, { 1, 25, 25 }, 2 },
            { "no line end after the last line", Numbered(24) + "Zeile 25", { KeyPgDn, KeyPgDn },
                { 1, 25, 25 }, 2 },
            { "CR LF line ends", Numbered(30, "\r\n"), { KeyPgDn, KeyPgUp }, { 1, 25, 1 }, 25 },
            { "an empty file shows an empty page", "", { KeyPgDn, KeyPgUp }, { 0, 0, 0 }, 1 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            // Start empties the script, so pictures count from zero in each case. The directory
            // and drive V: stay, and Write replaces the file of the case before.
            Start(80, 25);
            const std::string path = Write("PAGES.TXT", c.Content);
            for (uint16_t k : c.Keys)
                Keys({ k });
            Keys({ pc::KeyEsc });
            fm::TextViewer(path);
            ASSERT_EQ(Pictures().size(), c.FirstLines.size());
            for (size_t i = 0; i < c.FirstLines.size(); ++i) {
                const std::string expected
                    = c.FirstLines[i] ? "Zeile " + std::to_string(c.FirstLines[i]) : "";
                EXPECT_EQ(Pictures()[i].Line(2), expected) << "picture " << i;
            }
            const Picture& last = Pictures().back();
            int last_row = 1;
            for (int row = 2; row <= 25; ++row) {
                if (!last.Line(row).empty())
                    last_row = row;
            }
            EXPECT_EQ(last_row, c.LastShownRow);
        }
    }

    // Lines longer than the read buffer, empty lines and CR LF: every page on the way down
    // and on the way up shows the lines it should, so the remembered page starts are right.
    TEST_F(TextViewerTest, PagingDownAndUpThroughLongLinesMatchesTheFile)
    {
        std::vector<std::string> lines;
        std::string content;
        for (int i = 0; i < 200; ++i) {
            std::string line = "L" + std::to_string(i) + ":";
            const size_t length = i % 37 == 5 ? 70000
                : i % 11 == 3                 ? 0
                                              : static_cast<size_t>(i * 7 % 150);
            while (line.size() < length)
                line += static_cast<char>('a' + line.size() % 26);
            // The label is already in the line, so it has to go. This also overrides the long
            // length: 190 meets both conditions (190 % 37 is 5, 190 % 11 is 3) and ends up empty.
            if (i % 11 == 3)
                line.clear();
            content += line + (i % 3 == 0 ? "\r\n" : "\n");
            // The file gets the whole line, the expectation its first 80 characters, since a long
            // line is cut at the right edge and not continued on the next row. The filler has no
            // blanks that Line() could trim.
            lines.push_back(line.substr(0, 80));
        }
        const std::string path = Write("LONG.TXT", content);
        // Rounded up: (200 + 23) / 24 is 9. Eight PgDn, eight PgUp and Esc are 17 waits, hence 2 *
        // 9 - 1 pictures.
        const int pages = (200 + 23) / 24;
        for (int i = 1; i < pages; ++i)
            Keys({ pc::KeyPgDn });
        for (int i = 1; i < pages; ++i)
            Keys({ pc::KeyPgUp });
        Keys({ pc::KeyEsc });
        fm::TextViewer(path);
        ASSERT_EQ(Pictures().size(), static_cast<size_t>(2 * pages - 1));
        for (size_t k = 0; k < Pictures().size(); ++k) {
            // Pictures 0 to 8 show pages 0 to 8 on the way down. After that it goes back: picture
            // 9 is page 16 - 9 = 7, picture 16 is page 0.
            const int page = k < static_cast<size_t>(pages) ? static_cast<int>(k)
                                                            : 2 * (pages - 1) - static_cast<int>(k);
            for (int row = 2; row <= 25; ++row) {
                const size_t index = static_cast<size_t>(page * 24 + row - 2);
                // The last page starts at index 192, so row 10 would be index 200, past the end.
                // From there the rows must be blank, which catches text left over from the page
                // before.
                const std::string expected = index < lines.size() ? lines[index] : "";
                ASSERT_EQ(Pictures()[k].Line(row), expected)
                    << "picture " << k << " (page " << page << "), row " << row;
            }
        }
    }

    TEST_F(TextViewerTest, TabsLongLinesAndLineEndsOnScreen)
    {
        const std::string long_line(300, 'x');
        // "e\rf\r\n" has a CR of each kind: the one before the line feed belongs to the line end
        // and is not shown, the one between the letters is.
        const std::string path
            = Write("MIXED.TXT", "a\tb\n\tc\n" + long_line + "\nnext\ne\rf\r\n\x01\x1b\x7f\n");
        Keys({ pc::KeyEsc });
        fm::TextViewer(path);
        ASSERT_EQ(Pictures().size(), 1u);
        const Picture& p = Pictures()[0];
        // After "a" the tab stands in column 2 and leads to column 9. The tab in the next line
        // starts in column 1 and leads to 9 as well.
        EXPECT_EQ(p.Line(2), "a       b");
        EXPECT_EQ(p.Line(3), "        c");
        EXPECT_EQ(p.Text(4), std::string(80, 'x'));
        EXPECT_EQ(p.Line(5), "next"); // the rest of the long line is skipped
        EXPECT_EQ(p.Line(6), "e\rf"); // a CR inside a line shows as its glyph
        EXPECT_EQ(p.Line(7), "\x01\x1b\x7f");
    }

    struct LineCase {
        const char* Name;
        std::string Raw;
        // Raw stopped at a length limit and not at a line end, so its last UTF-8 sequence may be
        // incomplete.
        bool Cut;
        // Holds for the file as a whole. A single line may still contain bytes that are not UTF-8,
        // and with false nothing is decoded.
        bool Utf8;
        std::string Shown;
    };

    // Works on plain strings without the scripted PC, so it can check columns beyond 80, which a
    // picture of an 80-column screen does not show.
    TEST(TextViewerLines, TabsLimitsAndDecoding)
    {
        const std::string u_umlaut = "\xC3\xBC"; // ü in UTF-8
        // 253 times two bytes are 506; with "x" before and the lone C3h after them the last case
        // has 508 bytes. Without the lone byte 254 characters remain, of which the limit of 127
        // leaves "x" and 126 umlauts.
        std::string many_u;
        for (int i = 0; i < 253; ++i)
            many_u += u_umlaut;
        // Tab stops are columns 1, 9, 17 and so on. After 126 characters a tab stands in column
        // 127 and would lead to 129, but the limit leaves one blank and no Z. The limit counts
        // characters as shown, after tabs and UTF-8 are worked out, not bytes of the file.
        const LineCase cases[] = {
            { "tab at column 1: eight blanks", "\tx", false, false, "        x" },
            { "a, tab, b: b in column 9", "a\tb", false, false, "a       b" },
            { "tab at column 8: one blank", "abcdefg\tb", false, false, "abcdefg b" },
            { "tab at column 9: to column 17", "abcdefgh\tb", false, false, "abcdefgh        b" },
            { "two tabs", "a\t\tb", false, false, "a" + std::string(15, ' ') + "b" },
            { "127 characters at most", std::string(127, 'y'), true, false, std::string(127, 'y') },
            { "a tab near the end stays within 127", std::string(126, 'x') + "\tZ", false, false,
                std::string(126, 'x') + " " },
            { "UTF-8: umlauts and sharp s as their glyphs",
                "Gr\xC3\xBC\xC3\x9F"
                "e",
                false, true,
                "Gr\x81\xE1"
                "e" },
            { "UTF-8: no glyph gives the marker",
                "\xE2\x82\xAC"
                "uro",
                false, true, "\xA8uro" },
            { "UTF-8: control codes and tabs stay", "\x1b\tx", false, true, "\x1b       x" },
            { "UTF-8 file, a line that is not UTF-8 keeps its bytes", "Gr\x81\xE1", false, true,
                "Gr\x81\xE1" },
            { "code page 437 file: UTF-8 bytes stay bytes", "\xC3\xA4", false, false, "\xC3\xA4" },
            { "UTF-8: a sequence cut at the line limit is dropped", "x" + many_u + "\xC3", true,
                true, "x" + std::string(126, '\x81') },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            EXPECT_EQ(fm::TextLineForDisplay(c.Raw, c.Cut, c.Utf8), c.Shown);
        }
    }

    TEST_F(TextViewerTest, Utf8AndCodePageFilesOnScreen)
    {
        // A UTF-8 character cut by the end of the first read (32768 bytes) does not make the
        // file a code page 437 one.
        std::string straddling;
        // Adds whole lines of 100 bytes and stops at 32700, after 327 lines. The margin of 99
        // keeps the last addition from passing 32767; beyond that the unsigned subtraction below
        // would wrap round.
        while (straddling.size() < 32767 - 99)
            straddling += std::string(99, 'a') + "\n";
        straddling += std::string(32767 - straddling.size(), 'b');
        straddling += "\xC3\xBC\nGr\xC3\xBC\xC3\x9F"
                      "e\n";
        const struct {
            const char* Name;
            std::string Content;
            int Row; // of the line looked at, after PgDn as often as needed
            int PageDowns;
            std::string Shown;
        } cases[] = {
            { "UTF-8",
                "Gr\xC3\xBC\xC3\x9F"
                "e\n",
                2, 0,
                "Gr\x81\xE1"
                "e" },
            { "code page 437",
                "Gr\x81\xE1"
                "e \xC3\xA4\n",
                2, 0,
                "Gr\x81\xE1"
                "e \xC3\xA4" },
            { "UTF-8 cut by the first read", straddling, 2 + (329 - 1 - 24 * 13), 13,
                "Gr\x81\xE1"
                "e" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            Start(80, 25);
            const std::string path = Write("UMLAUT.TXT", c.Content);
            for (int i = 0; i < c.PageDowns; ++i)
                Keys({ pc::KeyPgDn });
            Keys({ pc::KeyEsc });
            fm::TextViewer(path);
            ASSERT_FALSE(Pictures().empty());
            // Row 2 goes into the message because it tells a wrong page from wrong decoding.
            EXPECT_EQ(Pictures().back().Line(c.Row), c.Shown) << Pictures().back().Line(2);
        }
    }

    TEST_F(TextViewerTest, ABinaryFileShowsItsBytes)
    {
        std::string bytes;
        for (int i = 0; i < 256; ++i)
            bytes += static_cast<char>(i);
        const std::string path = Write("BINARY.BIN", bytes);
        Keys({ pc::KeyEsc });
        fm::TextViewer(path);
        ASSERT_EQ(Pictures().size(), 1u);
        // Up to the first line feed (0Ah), the tab at 09h expanded; the CR at 0Dh is no line
        // end on its own.
        EXPECT_EQ(Pictures()[0].Line(2), bytes.substr(0, 9));
        // Starts at byte 0Bh, and 80 bytes on the last one shown is 5Ah; the rest runs past the
        // right edge. The file has a single line feed, so nothing is left for row 4.
        EXPECT_EQ(Pictures()[0].Text(3), bytes.substr(11, 80));
        EXPECT_EQ(Pictures()[0].Line(4), "");
    }

    TEST_F(TextViewerTest, AGeometryOf94By50)
    {
        Start(94, 50);
        const std::string path = Write("LINES.TXT", Numbered(120));
        Keys({ pc::KeyPgDn, pc::KeyEsc });
        fm::TextViewer(path);
        ASSERT_EQ(Pictures().size(), 2u);
        EXPECT_EQ(Pictures()[0].Attrs(1), std::vector<uint8_t>(94, 0x4F));
        EXPECT_EQ(Pictures()[0].Line(50), "Zeile 49");
        EXPECT_EQ(Pictures()[1].Line(2), "Zeile 50");
    }

    // A file that does not open (missing, or a FIFO, which is never opened so nothing can
    // hang): the "DOS-Fehler" box names it, and Esc gives the screen back as it was.
    TEST_F(TextViewerTest, FilesThatDoNotOpenShowTheDosErrorBox)
    {
        ASSERT_EQ(::mkfifo(Host("PIPE").c_str(), 0600), 0);
        FillPattern();
        const std::vector<uint8_t> before = VisiblePage();
        for (const char* path : { "V:\\MISSING.TXT", "V:\\PIPE" }) {
            for (auto viewer : { &fm::TextViewer, &fm::AnsiViewer }) {
                SCOPED_TRACE(path);
                // No Start between the four runs, so the pictures pile up and each run is counted
                // from here. One Esc per run is enough, as the box waits once.
                const size_t pictures = Pictures().size();
                Keys({ pc::KeyEsc });
                viewer(path);
                ASSERT_EQ(Pictures().size(), pictures + 1);
                ExpectOpenErrorBox(Pictures().back(), path);
                EXPECT_EQ(VisiblePage(), before);
                EXPECT_FALSE(fm::Viewers().Text.Open);
            }
        }
    }

    // ---- ANSI viewer ----

    TEST_F(AnsiViewerTest, ColoursAndCursorMovesLandOnTheirCells)
    {
        // 1;33 gives 0Eh and 0 goes back to 07h. 44 sets a blue background, 17h, because ANSI
        // numbers blue 4 and the PC 1. Reverse gives plain 70h although the blue was still set.
        // After "Inv" the move by 3 passes columns 4 to 6, so Z lands in column 7.
        const std::string path = Write("COLOURS.ANS",
            "\x1b[1;33mGelb\x1b[0m \x1b[5;10HX\x1b[44mB\x1b[2;1H\x1b[7mInv\x1b[0m\x1b[3CZ");
        const tk::ConsoleRect window = tk::Screen().ConsoleWindow;
        FillPattern();
        const std::vector<uint8_t> before = VisiblePage();
        // The file fits in the window, so there is no pause and the one wait is for the key at the
        // end.
        Keys({ pc::KeySpace });
        fm::AnsiViewer(path);
        ASSERT_EQ(Pictures().size(), 1u);
        const Picture& p = Pictures()[0];
        EXPECT_EQ(p.Text(1, 1, 5), "Gelb ");
        EXPECT_EQ(p.Attr(1, 1), 0x0E);
        EXPECT_EQ(p.Attr(4, 1), 0x0E);
        EXPECT_EQ(p.Attr(5, 1), 0x07);
        EXPECT_EQ(p.Char(10, 5), 'X');
        EXPECT_EQ(p.Attr(10, 5), 0x07);
        EXPECT_EQ(p.Char(11, 5), 'B');
        EXPECT_EQ(p.Attr(11, 5), 0x17);
        EXPECT_EQ(p.Line(2), "Inv   Z");
        EXPECT_EQ(p.Attr(1, 2), 0x70);
        EXPECT_EQ(p.Attr(7, 2), 0x07);
        // The file writes nothing here or in the middle of the screen, so blank 07h cells show
        // that the pattern was cleared before the output.
        EXPECT_EQ(p.Line(3), "");
        EXPECT_EQ(p.Attr(40, 12), 0x07);
        EXPECT_EQ(p.Text(25),
            Padded("<Taste>=weiter <RET>=Zeile <Esc>=Ende [AnsiViewer] V:\\COLOURS.ANS"));
        EXPECT_EQ(p.Attrs(25), std::vector<uint8_t>(80, 0x4F));
        EXPECT_EQ(VisiblePage(), before);
        // The console window is shared by the toolkit's output, so a viewer that left it changed
        // would affect what is written after it.
        EXPECT_EQ(tk::Screen().ConsoleWindow.TopLeft, window.TopLeft);
        EXPECT_EQ(tk::Screen().ConsoleWindow.BottomRight, window.BottomRight);
    }

    std::string AnsiLines(int count)
    {
        std::string s = "\x1b[31m";
        for (int i = 1; i <= count; ++i)
            s += "L" + std::to_string(i) + "\n";
        return s;
    }

    TEST_F(AnsiViewerTest, EnterAtAPauseShowsOneMoreLineAnyOtherKeyAScreenful)
    {
        const std::string path = Write("PAUSE.ANS", AnsiLines(60));
        // Four waits: the pauses after L24, L25 and L49, then the last key. L50 to L60 are 11
        // lines, too few for another pause.
        Keys({ pc::KeyEnter, pc::KeySpace, pc::KeySpace, pc::KeySpace });
        fm::AnsiViewer(path);
        ASSERT_EQ(Pictures().size(), 4u);
        // The first pause: a full window of 24 lines.
        EXPECT_EQ(Pictures()[0].Line(1), "L1");
        EXPECT_EQ(Pictures()[0].Line(24), "L24");
        EXPECT_EQ(Pictures()[0].Attr(1, 24), 0x04);
        // Enter: exactly one more line, and the colour starts again from 07h.
        EXPECT_EQ(Pictures()[1].Line(1), "L2");
        EXPECT_EQ(Pictures()[1].Line(23), "L24");
        EXPECT_EQ(Pictures()[1].Line(24), "L25");
        // L24 moved up one row and kept its red, 04h, so the restart of the colour does not touch
        // lines already shown.
        EXPECT_EQ(Pictures()[1].Attr(1, 23), 0x04);
        EXPECT_EQ(Pictures()[1].Attr(1, 24), 0x07);
        // Any other key: a new screenful of 24 lines.
        EXPECT_EQ(Pictures()[2].Line(1), "L26");
        EXPECT_EQ(Pictures()[2].Line(24), "L49");
        // The end: the rest scrolls in at the bottom, then one more key.
        EXPECT_EQ(Pictures()[3].Line(23), "L60");
        // The line feed after L60 moves on to row 24 and leaves it empty.
        EXPECT_EQ(Pictures()[3].Line(24), "");
        EXPECT_EQ(Pictures()[3].Line(25).substr(0, 7), "<Taste>");
    }

    TEST_F(AnsiViewerTest, EscAtAPauseEnds)
    {
        const std::string path = Write("PAUSE.ANS", AnsiLines(60));
        FillPattern();
        const std::vector<uint8_t> before = VisiblePage();
        // The script ends here, so a viewer that went on to a second pause would abort the test.
        Keys({ pc::KeyEsc });
        fm::AnsiViewer(path);
        EXPECT_EQ(Pictures().size(), 1u);
        EXPECT_EQ(VisiblePage(), before);
    }

    // Long lines without line feeds keep the viewer writing long enough to look for keys
    // at the terminal meanwhile.
    std::string LongLines(int lines, int length)
    {
        std::string s;
        for (int i = 0; i < lines; ++i)
            s += std::string(static_cast<size_t>(length), static_cast<char>('a' + i % 26)) + "\r\n";
        return s;
    }

    TEST_F(AnsiViewerTest, KeysTypedWhileWritingAreDropped)
    {
        const std::string path = Write("LONG.ANS", LongLines(30, 2000));
        // Set after SetUp, because Start empties the script; a Start from here on would lose these
        // keys.
        TheScript().WhileBusy = { pc::KeyForChar('x'), pc::KeyEnter };
        // 30 lines need two waits, a pause after 24 and the key at the end, so a long line counts
        // once. A busy key left in the buffer could serve a pause without a wait: there would be
        // fewer pictures, and a key would remain in AtWait.
        Keys({ pc::KeySpace, pc::KeySpace });
        fm::AnsiViewer(path);
        // More looks than busy keys, so the viewer went on looking after it had taken both.
        EXPECT_GT(TheScript().Polls, 2);
        EXPECT_TRUE(TheScript().WhileBusy.empty());
        // Both pauses waited for their own key: neither took one typed before.
        EXPECT_EQ(Pictures().size(), 2u);
        EXPECT_TRUE(TheScript().AtWait.empty());
    }

    TEST_F(AnsiViewerTest, EscWhileWritingEndsAtOnce)
    {
        // 20 lines are fewer than the 24 of a window, so no pause is due, and with AtWait empty a
        // wait would abort.
        const std::string path = Write("LONG.ANS", LongLines(20, 10000));
        FillPattern();
        const std::vector<uint8_t> before = VisiblePage();
        // x comes first to show that another key neither ends the viewer nor keeps the next look
        // from finding Esc.
        TheScript().WhileBusy = { pc::KeyForChar('x'), pc::KeyEsc };
        fm::AnsiViewer(path);
        // No pause and no final key: the viewer ended while writing.
        EXPECT_TRUE(Pictures().empty());
        EXPECT_EQ(VisiblePage(), before);
    }

    TEST_F(AnsiViewerTest, AnEmptyFileGoesStraightToTheLastKey)
    {
        const std::string path = Write("EMPTY.ANS", "");
        Keys({ pc::KeyForChar('q') });
        fm::AnsiViewer(path);
        ASSERT_EQ(Pictures().size(), 1u);
        // Stops at 24 because row 25 holds the prompt in its own colour.
        for (int row = 1; row <= 24; ++row)
            EXPECT_EQ(Pictures()[0].Attrs(row), std::vector<uint8_t>(80, 0x07)) << row;
        EXPECT_EQ(Pictures()[0].Line(1), "");
    }

} // namespace
} // namespace viewer_test
