// The hex viewer on a scripted PC: the line layout with its separators and "--" fields,
// paging, both kinds of search with matches on a block boundary, overlapping and past 4 GiB,
// Esc during a search, and the pattern input.

#include "unit/viewer_script.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace viewer_test {
namespace {

    using HexViewerTest = ViewerTest;

    // The separator byte kept unsigned. The checks cast it to char before comparing, because a
    // plain char may be signed and 0xB3 would then differ from it.
    constexpr uint8_t Bar = 0xB3;
    // Row 2 holds this text whenever the viewer waits in its key loop, so tests use it to prove
    // that a search has ended. The \x84 escape stops before the t because t is no hexadecimal
    // digit; a letter from a to f there would be swallowed by the escape.
    const std::string KeysLine = "<Esc>=Ende <S>=Suchen <PgDn>,<PgUp>,<Home>,<End>=bl\x84ttern";

    std::string Padded(std::string text, int width = 80)
    {
        // resize also cuts: a text longer than the width loses its end here instead of failing the
        // comparison.
        text.resize(static_cast<size_t>(width), ' ');
        return text;
    }

    // A line of nothing but bytes beyond the end of the file.
    std::string EmptyLine(const std::string& offset)
    {
        // The columns add up to 78: eight digits and ":  " make 11, sixteen bytes of three columns
        // make 48, then two blanks, eight characters, the separator and eight more. The separator
        // after byte 7 replaces that byte's blank, so it stands in column 35. Padded adds the last
        // two blanks.
        std::string line = offset + ":  ";
        for (int i = 0; i < 16; ++i)
            line += i == 7 ? "--\xB3" : "-- ";
        return line + "  " + std::string(8, ' ') + "\xB3" + std::string(8, ' ');
    }

    // The offset column of the page's first line.
    std::string PageOffset(const Picture& p, int digits = 8)
    {
        // Pages begin on row 3, below the title and the key line. Text takes the row first and
        // then the column, while Char and Attr take the column first.
        return p.Text(3, 1, digits);
    }

    // Types a whole search: S opens it, kind is A for text or H for hexadecimal, and Enter ends
    // the pattern. The viewer waits for each of these keys, so a search adds three pictures plus
    // one for each pattern character, and the picture indexes in the tests count on that.
    void SearchKeys(char kind, std::string_view pattern)
    {
        TypeAtWaits(std::string("S") + kind);
        TypeAtWaits(pattern);
        Keys({ pc::KeyEnter });
    }

    // A single Esc is queued, so there is exactly one picture, taken while the viewer waits for
    // it. The file's 20 bytes fill one line and a quarter of the next; all the other lines lie
    // beyond its end.
    TEST_F(HexViewerTest, LayoutOfAShortFile)
    {
        // The length 20 is needed because of the embedded NUL; without it the string would end
        // after "Hallo Welt".
        const std::string path
            = Write("SHORT.BIN", std::string("Hallo Welt\0\x01\x1b\xff\r\nabcd", 20));
        // The screen gets known contents before the viewer runs, so that the comparison at the end
        // can tell a restored screen from one left blank or half drawn.
        FillPattern();
        const std::vector<uint8_t> before = VisiblePage();
        Keys({ pc::KeyEsc });
        // The first argument is one more than the number of lines on a page: 24 gives 23 lines on
        // rows 3 to 25, which is 23 * 16 = 368 bytes or 170h.
        fm::HexViewer(24, path);
        ASSERT_EQ(Pictures().size(), 1u);
        const Picture& p = Pictures()[0];
        EXPECT_EQ(p.Text(1), Padded("[HEXDISP]: V:\\SHORT.BIN  00000014h, 20 Bytes"));
        EXPECT_EQ(p.Attrs(1), std::vector<uint8_t>(80, 0x9F));
        EXPECT_EQ(p.Text(2), Padded(KeysLine));
        EXPECT_EQ(p.Attrs(2), std::vector<uint8_t>(80, 0x4F));
        // The literal is split after \xB3 because the escape would otherwise take the following
        // "6C" as more of its digits. The count of 78 carries the text past the NUL. Control bytes
        // appear unchanged in the character part, not as dots.
        EXPECT_EQ(p.Text(3),
            Padded(std::string("00000000:  48 61 6C 6C 6F 20 57 65\xB3"
                               "6C 74 00 01 1B FF 0D 0A   Hallo We\xB3lt\0\x01\x1b\xff\r\n",
                78)));
        EXPECT_EQ(p.Text(4),
            Padded("00000010:  61 62 63 64 -- -- -- --\xB3-- -- -- -- -- -- -- --   abcd    \xB3"
                   "        "));
        // Row 25 is the 23rd line, so its offset is 22 * 16 = 352 = 160h.
        EXPECT_EQ(p.Text(25), Padded(EmptyLine("00000160")));
        for (int row = 3; row <= 25; ++row) {
            std::vector<uint8_t> attrs(80, 0x70);
            attrs[34] = attrs[69] = 0x7C; // the two separators, columns 35 and 70
            EXPECT_EQ(p.Attrs(row), attrs) << row;
        }
        EXPECT_EQ(p.Char(35, 3), static_cast<char>(Bar));
        EXPECT_EQ(VisiblePage(), before);
    }

    // PgDn moves by 368 bytes only if the new page would still start inside the file, and End
    // shows the last 368 bytes. With 1000 bytes, PgDn reaches 2E0h (736) and stays, since 1104 is
    // past the end. End goes to 1000 - 368 = 632 = 278h, which is no multiple of 16, so lines need
    // not start at one. PgUp from there gives 264 = 108h and then stops at 0 instead of going
    // negative.
    TEST_F(HexViewerTest, Paging)
    {
        using pc::KeyPgDn, pc::KeyPgUp, pc::KeyHome, pc::KeyEnd;
        const struct {
            const char* Name;
            size_t Size;
            std::vector<uint16_t> Keys; // Esc follows
            // Holds one entry more than Keys, because the first picture shows the page before any
            // key is taken.
            std::vector<std::string> Offsets; // of the page, one per picture
        } cases[] = {
            { "a short file: PgDn and End stay at 0", 20, { KeyPgDn, KeyEnd, KeyPgUp },
                { "00000000", "00000000", "00000000", "00000000" } },
            { "exactly one block: PgDn does nothing", 368, { KeyPgDn },
                { "00000000", "00000000" } },
            { "1000 bytes", 1000,
                { KeyPgDn, KeyPgDn, KeyPgDn, KeyEnd, KeyPgUp, KeyPgUp, KeyPgUp, KeyEnd, KeyHome },
                { "00000000", "00000170", "000002E0", "000002E0", "00000278", "00000108",
                    "00000000", "00000000", "00000278", "00000000" } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            // Each case counts its pictures from zero, so the script and screen must be started
            // afresh inside the loop.
            Start(80, 25);
            const std::string path = Write("PAGES.BIN", std::string(c.Size, 'x'));
            for (uint16_t k : c.Keys)
                Keys({ k });
            Keys({ pc::KeyEsc });
            fm::HexViewer(24, path);
            ASSERT_EQ(Pictures().size(), c.Offsets.size());
            for (size_t i = 0; i < c.Offsets.size(); ++i)
                EXPECT_EQ(PageOffset(Pictures()[i]), c.Offsets[i]) << "picture " << i;
        }
    }

    // The page size follows from the lines, not from a fixed block: 48 * 16 = 768 = 300h is the
    // PgDn step, and the last line on row 50 starts at 47 * 16 = 2F0h. The title's colour has to
    // reach across all 94 columns.
    TEST_F(HexViewerTest, AGeometryOf94By50PagesBy48Lines)
    {
        Start(94, 50);
        const std::string path = Write("PAGES.BIN", std::string(2000, 'x'));
        Keys({ pc::KeyPgDn, pc::KeyEsc });
        fm::HexViewer(49, path);
        ASSERT_EQ(Pictures().size(), 2u);
        EXPECT_EQ(Pictures()[0].Text(50, 1, 8), "000002F0");
        EXPECT_EQ(PageOffset(Pictures()[1]), "00000300");
        EXPECT_EQ(Pictures()[0].Attrs(1), std::vector<uint8_t>(94, 0x9F));
    }

    // With no bytes at all a full page of lines is still drawn. The search must return to the key
    // loop by itself, which is why one Esc is enough to leave.
    TEST_F(HexViewerTest, AnEmptyFileShowsOnePageOfDashesAndFindsNothing)
    {
        const std::string path = Write("EMPTY.BIN", "");
        SearchKeys('A', "x");
        Keys({ pc::KeyEsc });
        fm::HexViewer(24, path);
        ASSERT_FALSE(Pictures().empty());
        const Picture& first = Pictures()[0];
        EXPECT_EQ(first.Text(1), Padded("[HEXDISP]: V:\\EMPTY.BIN  00000000h, 0 Bytes"));
        EXPECT_EQ(first.Text(3), Padded(EmptyLine("00000000")));
        EXPECT_EQ(first.Text(25), Padded(EmptyLine("00000160")));
        EXPECT_EQ(Pictures().back().Text(2), Padded(KeysLine));
        EXPECT_EQ(Pictures().size(), 5u); // S, A, x, Enter, then the key loop again
    }

    // 1024 dots with "needle" across the first block boundary (368 = 170h) and at 200h.
    std::string Haystack()
    {
        std::string s(1024, '.');
        // Both replacements have the needle's own length, so the size stays 1024. 16Dh + 3 = 170h
        // puts three letters on each side of the boundary. 200h is 90h into the second page, nine
        // lines down, which is row 12.
        s.replace(0x16D, 6, "needle");
        s.replace(0x200, 6, "needle");
        return s;
    }

    // Twelve keys give twelve pictures: 0 is the first page, 1 the choice of kind, 2 the empty
    // prompt, 3 to 8 the growing pattern, 9 and 10 the two matches, and 11 the key loop after the
    // search.
    TEST_F(HexViewerTest, TextSearchFindsAMatchAcrossABlockBoundaryAndGoesOn)
    {
        const std::string path = Write("HAY.BIN", Haystack());
        SearchKeys('A', "needle");
        TypeAtWaits("N");
        // The first Esc ends the search, the second leaves the viewer.
        Keys({ pc::KeyEsc, pc::KeyEsc });
        fm::HexViewer(24, path);
        ASSERT_EQ(Pictures().size(), 12u);
        EXPECT_EQ(Pictures()[1].Text(2), Padded("<A>=ASCII <H>=HEX: "));
        EXPECT_EQ(Pictures()[1].Attrs(2), std::vector<uint8_t>(80, 0x1F));
        // Line drops the blanks at the end of the row, so the blank behind the prompt does not
        // show here; Text keeps them.
        EXPECT_EQ(Pictures()[2].Line(2), "ASCII-Code:");
        EXPECT_EQ(Pictures()[8].Line(2), "ASCII-Code: needle");

        // The first match starts in the last line of the first page and goes on into the
        // next: its first three bytes are marked, behind the separator in the character part.
        const Picture& first = Pictures()[9];
        EXPECT_EQ(PageOffset(first), "00000000");
        EXPECT_EQ(first.Text(2), Padded("Ofs: 0000016D, <Esc>=Abbruch <N>=weitersuchen"));
        EXPECT_EQ(first.Attrs(2), std::vector<uint8_t>(80, 0x4F));
        std::vector<uint8_t> row25(80, 0x70);
        row25[34] = row25[69] = 0x7C;
        // Row 25 starts at 160h, so the match at 16Dh begins with byte 13. Its digits stand at 12
        // + 3 * 13 = 51 and 52, and the blanks between bytes stay unmarked. Its character is at 62
        // + 13 + 1 = 76, the 1 being the separator.
        for (int column : { 51, 52, 54, 55, 57, 58, 76, 77, 78 })
            row25[static_cast<size_t>(column - 1)] = 0x4F;
        EXPECT_EQ(first.Attrs(25), row25);
        EXPECT_EQ(first.Text(25, 76, 3), "nee");

        // N: the next match, on the second page.
        const Picture& second = Pictures()[10];
        EXPECT_EQ(PageOffset(second), "00000170");
        EXPECT_EQ(second.Line(2), "Ofs: 00000200, <Esc>=Abbruch <N>=weitersuchen");
        EXPECT_EQ(second.Text(12, 1, 8), "00000200");
        // The match fills bytes 0 to 5 of the line: digits from column 12 to 28, characters from
        // 62 to 67. The columns just behind, 29 and 68, must keep the normal colour.
        for (int column : { 12, 13, 15, 16, 27, 28, 62, 67 })
            EXPECT_EQ(second.Attr(column, 12), 0x4F) << column;
        EXPECT_EQ(second.Attr(29, 12), 0x70);
        EXPECT_EQ(second.Attr(68, 12), 0x70);
        EXPECT_EQ(first.Attrs(24)[50], 0x70); // nothing marked elsewhere

        // Esc: the search ends with this page on the screen and the keys on row 2.
        EXPECT_EQ(PageOffset(Pictures()[11]), "00000170");
        EXPECT_EQ(Pictures()[11].Text(2), Padded(KeysLine));
    }

    // Both needles lie before the page at 2E0h, so a search that started from the shown page would
    // find neither. After Esc the page of the match stays, not the one shown before the search.
    TEST_F(HexViewerTest, TheSearchStartsAtTheFileStartWhateverPageIsShown)
    {
        const std::string path = Write("HAY.BIN", Haystack());
        Keys({ pc::KeyPgDn, pc::KeyPgDn });
        SearchKeys('A', "needle");
        Keys({ pc::KeyEsc, pc::KeyEsc });
        fm::HexViewer(24, path);
        ASSERT_EQ(Pictures().size(), 13u);
        EXPECT_EQ(PageOffset(Pictures()[2]), "000002E0");
        EXPECT_EQ(Pictures()[11].Line(2), "Ofs: 0000016D, <Esc>=Abbruch <N>=weitersuchen");
        EXPECT_EQ(PageOffset(Pictures()[11]), "00000000");
        EXPECT_EQ(PageOffset(Pictures()[12]), "00000000");
    }

    TEST_F(HexViewerTest, HexSearchTakesPairsAndBackspaceTakesTheBlankWithTheDigit)
    {
        const std::string path = Write("HAY.BIN", Haystack());
        TypeAtWaits("SH");
        // The x and the G are refused but still use up a key and a picture, so the echo shows the
        // same text twice in a row.
        TypeAtWaits("6xe6G5");
        Keys({ pc::KeyBackspace, pc::KeyEnter, pc::KeyEsc, pc::KeyEsc });
        fm::HexViewer(24, path);
        ASSERT_EQ(Pictures().size(), 12u);
        const std::vector<std::string> echoes
            = { "Hex-Code:", "Hex-Code: 6", "Hex-Code: 6", "Hex-Code: 6e", "Hex-Code: 6e 6",
                  "Hex-Code: 6e 6", "Hex-Code: 6e 65", "Hex-Code: 6e 6" };
        for (size_t i = 0; i < echoes.size(); ++i)
            EXPECT_EQ(Pictures()[2 + i].Line(2), echoes[i]) << "picture " << 2 + i;
        // Line cannot show whether a blank follows, so these two use Text: a completed pair is
        // followed at once by its blank, and a single digit is not. Backspace after "6e 65 "
        // therefore has to remove the blank and the 5 together.
        EXPECT_EQ(Pictures()[6].Text(2, 1, 14), "Hex-Code: 6e 6");
        EXPECT_EQ(Pictures()[8].Text(2, 1, 16), "Hex-Code: 6e 65 ");
        // "6e 6": the odd digit is dropped, so the search is for "n".
        EXPECT_EQ(Pictures()[10].Line(2), "Ofs: 0000016D, <Esc>=Abbruch <N>=weitersuchen");
    }

    TEST_F(HexViewerTest, SearchesThatFindNothingGiveThePageBack)
    {
        const struct {
            const char* Name;
            char Kind;
            std::string Pattern;
        } cases[] = {
            { "one hexadecimal digit searches nothing", 'H', "6" },
            { "an empty text searches nothing", 'A', "" },
            { "a text that is not there", 'A', "zzz" },
        };
        // PgDn first moves off page 0, so that coming back to 170h is distinguishable from a jump
        // to the start. One Esc is queued after the search; it would be used up by a match,
        // leaving none to close the viewer.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            Start(80, 25);
            const std::string path = Write("HAY.BIN", Haystack());
            Keys({ pc::KeyPgDn });
            SearchKeys(c.Kind, c.Pattern);
            Keys({ pc::KeyEsc });
            fm::HexViewer(24, path);
            ASSERT_FALSE(Pictures().empty());
            const Picture& last = Pictures().back();
            EXPECT_EQ(PageOffset(last), "00000170");
            EXPECT_EQ(last.Text(2), Padded(KeysLine));
            EXPECT_EQ(last.Attrs(14), Pictures()[1].Attrs(14)); // nothing marked
        }
    }

    TEST_F(HexViewerTest, OverlappingMatchesAreEachFoundAndTheLastPageStays)
    {
        std::string content(2000, '-');
        // 1500 is 5DCh. The next search starts one byte after the last match, not behind it, so
        // four letters hold "aa" three times. The third N runs into the end of the file and falls
        // back to the key loop. Match pages are whole blocks from the file's start: 1500 / 368 is
        // 4, and 4 * 368 = 5C0h.
        content.replace(1500, 4, "aaaa");
        const std::string path = Write("OVER.BIN", content);
        SearchKeys('A', "aa");
        TypeAtWaits("NNN");
        Keys({ pc::KeyEsc });
        fm::HexViewer(24, path);
        std::vector<std::string> found;
        for (const Picture& p : Pictures()) {
            if (p.Text(2, 1, 5) == "Ofs: ")
                found.push_back(p.Text(2, 6, 8));
        }
        EXPECT_EQ(found, (std::vector<std::string> { "000005DC", "000005DD", "000005DE" }));
        // The end of the file after the last N: the page of the last match stays.
        EXPECT_EQ(PageOffset(Pictures().back()), "000005C0");
        EXPECT_EQ(Pictures().back().Text(2), Padded(KeysLine));
    }

    TEST_F(HexViewerTest, TypingStopsAtEightyCharactersAndTheEchoShowsItsEnd)
    {
        const std::string path = Write("HAY.BIN", Haystack());
        TypeAtWaits("SA");
        // The five dots too many are ignored but still take a key and a picture each, which is how
        // the total comes to 90.
        TypeAtWaits(std::string(85, '.'));
        Keys({ pc::KeyEnter, pc::KeyEsc, pc::KeyEsc });
        fm::HexViewer(24, path);
        ASSERT_EQ(Pictures().size(), 90u);
        // 80 dots: the prompt and the last 68 of them fill the row.
        EXPECT_EQ(Pictures()[87].Text(2), "ASCII-Code: " + std::string(68, '.'));
        // The file begins with 365 dots, so the 80 typed ones match at offset 0. The pattern can
        // still be read after the viewer has returned.
        EXPECT_EQ(Pictures()[88].Line(2), "Ofs: 00000000, <Esc>=Abbruch <N>=weitersuchen");
        EXPECT_EQ(fm::HexView().Pattern, std::string(80, '.'));
    }

    TEST_F(HexViewerTest, EscDuringTheScanStopsIt)
    {
        std::string content(8 << 20, '\0');
        // The needle sits near the end of 8 MiB, so the scan has to go through nearly the whole
        // file before it could report a match.
        content.replace(content.size() - 10, 6, "needle");
        const std::string path = Write("LARGE.BIN", content);
        // These keys are for the running scan, not for a wait. The q comes first to show that
        // another key is taken without stopping the scan; both must be gone afterwards.
        TheScript().WhileBusy = { pc::KeyForChar('q'), pc::KeyEsc };
        Keys({ pc::KeyPgDn });
        SearchKeys('A', "needle");
        Keys({ pc::KeyEsc });
        fm::HexViewer(24, path);
        EXPECT_GT(TheScript().Polls, 0);
        EXPECT_TRUE(TheScript().WhileBusy.empty());
        for (const Picture& p : Pictures())
            EXPECT_NE(p.Text(2, 1, 5), "Ofs: ");
        EXPECT_EQ(PageOffset(Pictures().back()), "00000170");
        EXPECT_EQ(Pictures().back().Text(2), Padded(KeysLine));
    }

    // Sparse files: 4 GiB exactly keeps eight-digit offsets; beyond it the offset column
    // widens and the search finds a match past 4 GiB and across a block boundary there.
    void MakeSparse(const std::string& host, uintmax_t size,
        const std::vector<std::pair<uint64_t, std::string>>& pieces)
    {
        {
            // The inner block closes the stream, so that an empty file exists before it is
            // resized. The second stream opens it for reading and writing because opening for
            // output alone would truncate it again.
            std::ofstream create(host, std::ios::binary);
        }
        std::filesystem::resize_file(host, size);
        std::fstream out(host, std::ios::binary | std::ios::in | std::ios::out);
        for (const auto& [offset, bytes] : pieces) {
            out.seekp(static_cast<std::streamoff>(offset));
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(out.good());
    }

    // The width depends on the last offset, not on the size: FFFFFFFFh still fits eight digits
    // although the size in the title needs nine. End shows 100000000h - 170h = FFFFFE90h.
    TEST_F(HexViewerTest, FourGibibytesExactlyKeepEightDigits)
    {
        MakeSparse(Host("FOUR.BIN"), uintmax_t { 1 } << 32, {});
        Keys({ pc::KeyEnd, pc::KeyEsc });
        fm::HexViewer(24, "V:\\FOUR.BIN");
        ASSERT_EQ(Pictures().size(), 2u);
        EXPECT_EQ(Pictures()[0].Line(1), "[HEXDISP]: V:\\FOUR.BIN  100000000h, 4294967296 Bytes");
        EXPECT_EQ(Pictures()[1].Text(3, 1, 12), "FFFFFE90:  0");
        EXPECT_EQ(Pictures()[1].Text(25, 1, 12), "FFFFFFF0:  0");
        EXPECT_EQ(Pictures()[1].Attr(35, 25), 0x7C);
    }

    TEST_F(HexViewerTest, BeyondFourGibibytesTheOffsetsWiden)
    {
        const uint64_t size = (uint64_t { 1 } << 32) + 0x400;
        MakeSparse(Host("BIG.BIN"), size, { { size - 6, "NEEDLE" } });
        Keys({ pc::KeyEnd, pc::KeyEsc });
        fm::HexViewer(24, "V:\\BIG.BIN");
        ASSERT_EQ(Pictures().size(), 2u);
        const Picture& first = Pictures()[0];
        EXPECT_EQ(first.Line(1), "[HEXDISP]: V:\\BIG.BIN  100000400h, 4294968320 Bytes");
        EXPECT_EQ(first.Text(3, 1, 15), "000000000:  00 ");
        // Everything right of the offset moves by the extra digit.
        for (int column : { 36, 71 }) {
            EXPECT_EQ(first.Char(column, 3), static_cast<char>(Bar)) << column;
            EXPECT_EQ(first.Attr(column, 3), 0x7C) << column;
        }
        EXPECT_EQ(first.Attr(35, 3), 0x70);
        const Picture& end = Pictures()[1]; // End: size - 368
        EXPECT_EQ(end.Text(3, 1, 9), "100000290");
        EXPECT_EQ(end.Text(25, 1, 12), "1000003F0:  ");
        // The last line starts at 3F0h past 4 GiB and the needle at 3FAh, so eight NULs, the
        // separator and two more NULs come first. The count of 17 is needed to keep those NULs.
        EXPECT_EQ(end.Text(25, 63, 17), std::string("\0\0\0\0\0\0\0\0\xB3\0\0NEEDLE", 17));
    }

    // The scan itself past 4 GiB: 64-bit offsets, and a match across a block boundary
    // there. (The viewer's search starts at 0; reading 4 GiB is left to the end-to-end
    // tests.)
    TEST_F(HexViewerTest, TheScanFindsMatchesPastFourGibibytes)
    {
        const uint64_t size = (uint64_t { 1 } << 32) + 0x400;
        // This comes to 80 bytes past 4 GiB, so the needle written two bytes earlier has two
        // letters before the block start and four behind it.
        const int64_t boundary = ((int64_t { 1 } << 32) / 368 + 1) * 368; // a block start
        MakeSparse(Host("BIG.BIN"), size, { { boundary - 2, "needle" }, { size - 6, "needle" } });
        // 23 lines make the 368-byte blocks that the boundary above is computed with.
        ASSERT_TRUE(fm::OpenHexFile("V:\\BIG.BIN", 23));
        fm::HexView().Pattern = "needle";
        const int64_t start = (int64_t { 1 } << 32) - 100;
        const fm::HexScanResult first = fm::ScanForPattern(start);
        EXPECT_EQ(first.End, fm::HexScanEnd::Found);
        EXPECT_EQ(first.Offset, boundary - 2);
        const fm::HexScanResult second = fm::ScanForPattern(first.Offset + 1);
        EXPECT_EQ(second.End, fm::HexScanEnd::Found);
        EXPECT_EQ(second.Offset, static_cast<int64_t>(size) - 6);
        // One byte after the second match five bytes are left, fewer than the pattern has, and the
        // scan must report the end of the file.
        EXPECT_EQ(fm::ScanForPattern(second.Offset + 1).End, fm::HexScanEnd::EndOfFile);
        EXPECT_EQ(fm::HexOffsetText(static_cast<uint64_t>(first.Offset), 9).size(), 9u);
    }

    // The scan reads HexSearchReadSize bytes at a time: a match is found wherever it lies
    // against those reads, and nothing is found twice.
    TEST_F(HexViewerTest, TheScanFindsMatchesAcrossItsReads)
    {
        constexpr int64_t R = static_cast<int64_t>(fm::HexSearchReadSize);
        const std::string long_pattern = std::string(79, 'q') + "Q";
        const struct {
            const char* Name;
            std::string Pattern;
            // The offsets must be ascending, because they are compared with the matches in the
            // order the scan finds them. R - 3 puts three letters on each side of a read's end; 3
            // * R - 79 leaves just the closing Q behind it.
            std::vector<int64_t> At;
        } cases[] = {
            { "ends at the first read's end", "needle", { R - 6 } },
            { "across the first read's end", "needle", { R - 3 } },
            { "starts the second read", "needle", { R } },
            { "across the second read's end", "needle", { 2 * R - 1 } },
            { "80 bytes across a read's end", long_pattern, { R - 40, 3 * R - 79 } },
            { "one byte at both ends of the file", "#", { 0, 4 * R - 1 } },
            { "two in one read and one across", "needle", { 10, 100, R - 2 } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            Start(80, 25);
            std::string content(static_cast<size_t>(4 * R), '.');
            for (int64_t at : c.At)
                content.replace(static_cast<size_t>(at), c.Pattern.size(), c.Pattern);
            Write("READS.BIN", content);
            ASSERT_TRUE(fm::OpenHexFile("V:\\READS.BIN", 23));
            fm::HexView().Pattern = c.Pattern;
            std::vector<int64_t> found;
            // Going on from Offset + 1 is what ends the loop; from Offset itself the same match
            // would come back forever. After the match at 4 * R - 1 the scan starts exactly at the
            // file's size and has to report the end there.
            for (fm::HexScanResult r = fm::ScanForPattern(0); r.End == fm::HexScanEnd::Found;
                 r = fm::ScanForPattern(r.Offset + 1))
                found.push_back(r.Offset);
            EXPECT_EQ(found, c.At);
            fm::CloseHexFile();
        }
    }

    TEST_F(HexViewerTest, FilesThatDoNotOpenShowTheDosErrorBox)
    {
        // Nothing opens the writing end of this pipe, so an ordinary blocking open for reading
        // would hang the test.
        ASSERT_EQ(::mkfifo(Host("PIPE").c_str(), 0600), 0);
        FillPattern();
        const std::vector<uint8_t> before = VisiblePage();
        for (const char* path : { "V:\\MISSING.BIN", "V:\\PIPE" }) {
            SCOPED_TRACE(path);
            // The screen is not started again between the two paths, so the pictures add up and
            // the count is taken relative to this one. Just one more may appear, the error box,
            // with no viewer page before or after it.
            const size_t pictures = Pictures().size();
            Keys({ pc::KeyEsc });
            fm::HexViewer(24, path);
            ASSERT_EQ(Pictures().size(), pictures + 1);
            ExpectOpenErrorBox(Pictures().back(), path);
            EXPECT_EQ(VisiblePage(), before);
            EXPECT_FALSE(fm::HexView().Open);
        }
    }

    TEST(HexViewerText, OffsetsAndHexPatterns)
    {
        // The width is a minimum, eight if none is given: shorter offsets get leading zeros and
        // longer ones grow instead of losing digits.
        EXPECT_EQ(fm::HexOffsetText(0x16D), "0000016D");
        EXPECT_EQ(fm::HexOffsetText(0xFFFFFFFFu), "FFFFFFFF");
        EXPECT_EQ(fm::HexOffsetText(uint64_t { 1 } << 32), "100000000");
        EXPECT_EQ(fm::HexOffsetText(0x10, 10), "0000000010");
        // A digit without its partner is dropped, and the trailing blank that the input leaves
        // after a pair adds no byte.
        EXPECT_EQ(fm::BytesFromHexText("4e 45 4"), "NE");
        EXPECT_EQ(fm::BytesFromHexText("ff 00 "), std::string("\xFF\0", 2));
        EXPECT_EQ(fm::BytesFromHexText("6"), "");
    }

} // namespace
} // namespace viewer_test
