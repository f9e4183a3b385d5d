/*
 * Checks the toolkit's text screen primitives by reading back the cells of a headless display, and
 * the hex formatting helpers by their text. A screen test starts with FreshScreen, since the
 * toolkit's screen state is shared by the whole program, then draws and compares rows, attributes
 * or whole page copies. The primitives take their page and, where no colour is passed, their
 * attribute from tk::Screen(), so a test sets those fields before it draws. Coordinates count from
 * 1, except for ScrollRect, whose corners count from 0.
 */
#include "platform/pc/bios_data.h"
#include "platform/pc/headless.h"
#include "platform/pc/video.h"
#include "toolkit/hex.h"
#include "toolkit/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pc::headless::AttributeAt;
using pc::headless::CharAt;
using pc::headless::RowAttributes;
using pc::headless::RowText;

// The machine has to start first, because the toolkit takes its rows and columns from the
// machine's BIOS data.
void FreshScreen(int columns = 80, int rows = 25)
{
    pc::headless::Start(columns, rows);
    tk::ResetScreen();
}

std::string Blanks(int n)
{
    return std::string(n, ' ');
}

// Every cell different, so a copy that lands one cell or one row off shows.
void FillPattern()
{
    // Characters repeat after 90 cells and attributes after 256, so a pair comes back only after
    // 11520 cells, far more than the 94 * 30 = 2820 of the largest screen used here.
    auto& video = pc::Video();
    uint8_t* mem = pc::VideoMemory(0);
    for (int i = 0; i < video.Columns * video.Rows; ++i) {
        mem[i * 2] = static_cast<uint8_t>('!' + i % 90);
        mem[i * 2 + 1] = static_cast<uint8_t>(i * 7);
    }
}

// Returns a copy, so it stays as a snapshot while later calls change the page.
std::vector<uint8_t> Page(int page)
{
    const uint8_t* mem = pc::VideoMemory(page);
    return { mem, mem + pc::VideoMemorySize() };
}

// Attributes of `length` cells of a row from a column.
std::vector<uint8_t> Attrs(int row, int column, int length)
{
    // Columns count from 1. The run has to end within the row, as nothing here checks the
    // iterators.
    auto all = RowAttributes(row);
    return { all.begin() + (column - 1), all.begin() + (column - 1 + length) };
}

TEST(Screen, InitReadsTheGeometryFromTheBiosDataArea)
{
    FreshScreen(94, 34);
    const auto& s = tk::Screen();
    EXPECT_EQ(s.ScreenCols, 94);
    EXPECT_EQ(s.ScreenRows, 34);
    // Two bytes a cell, character and attribute: 94 * 2 = 188.
    EXPECT_EQ(s.RowBytes, 188);
    EXPECT_FALSE(s.Monochrome);
    EXPECT_EQ(s.ConsoleWindow.TopLeft, 0);
    // A corner is packed as row * 256 + column, both from 0, so the last cell of 34 rows by 94
    // columns is row 33, column 93.
    EXPECT_EQ(s.ConsoleWindow.BottomRight, 33 * 256 + 93);

    // 3B4h is the CRTC port of a monochrome adapter, 3D4h that of a colour one. The flag follows
    // the BIOS word when InitScreen reads it again.
    pc::SetBiosWord(pc::BiosCrtcPort, 0x3B4);
    tk::InitScreen();
    EXPECT_TRUE(tk::Screen().Monochrome);
}

TEST(Screen, WriteAtUsesTheCurrentAttributeAndRunsOnIntoTheNextRow)
{
    FreshScreen();
    tk::Screen().CurrentAttr = 0x1E;
    tk::WriteAt(3, 2, "");
    EXPECT_EQ(RowText(2), Blanks(80)); // an empty text writes nothing
    EXPECT_EQ(AttributeAt(3, 2), 0x07);

    // 85 characters from column 1: rows follow each other in video memory, so the last five land
    // at the start of row 5.
    tk::WriteAt(1, 4, std::string(80, 'a') + "bbbbb");
    EXPECT_EQ(RowText(4), std::string(80, 'a'));
    EXPECT_EQ(RowText(5), "bbbbb" + Blanks(75));
    EXPECT_EQ(RowAttributes(4), std::vector<uint8_t>(80, 0x1E));
    EXPECT_EQ(Attrs(5, 1, 6), (std::vector<uint8_t> { 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x07 }));
}

TEST(Screen, WriteAtDropsWhatFallsOutsideVideoMemory)
{
    FreshScreen();
    tk::WriteAt(78, 25, "WXYZ"); // the last row: only three cells remain
    EXPECT_EQ(RowText(25, 78, 3), "WXY");
    // Column 1 is the screen's first cell, so a text at column -1 begins two cells before it: A
    // and B are dropped and C lands in column 1.
    tk::WriteAt(-1, 1, "ABCD"); // two cells before the screen's first cell
    EXPECT_EQ(RowText(1, 1, 3), "CD ");
    tk::WriteAt(1, 200, "lost");
    // Ten cells are asked for from column 79 of the last row, but just two are left before the end
    // of the page.
    tk::SetAttrRun(79, 25, 0x4F, 10);
    EXPECT_EQ(Attrs(25, 79, 2), (std::vector<uint8_t> { 0x4F, 0x4F }));
}

TEST(Screen, SetAttrRunUsesOnlyTheLowByteOfTheCount)
{
    struct Case {
        int Count;
        int Changed;
    };
    static constexpr Case cases[] = {
        { 0, 0 }, { 1, 1 }, { 256, 0 }, // low byte 0
        { 300, 44 }, // low byte 2Ch
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Count);
        FreshScreen();
        tk::WriteAt(1, 3, "keep");
        tk::SetAttrRun(1, 3, 0x4E, c.Count);
        int changed = 0;
        // Counts over the whole screen, so a run that went on into later rows would be noticed
        // too. The fresh screen's 07h can't be mistaken for 4Eh.
        for (int row = 1; row <= 25; ++row)
            for (uint8_t a : RowAttributes(row))
                changed += a == 0x4E;
        EXPECT_EQ(changed, c.Changed);
        EXPECT_EQ(RowText(3, 1, 4), "keep"); // characters stay
    }
}

TEST(Screen, FillAttrRectSetsEveryCellOfTheRectangleOnly)
{
    FreshScreen();
    // Both corners belong to the rectangle: columns 3 to 5, rows 2 to 4. The loop looks one cell
    // further on each side to catch a spill.
    tk::FillAttrRect(3, 2, 5, 4, 0x5A);
    for (int row = 1; row <= 5; ++row) {
        std::vector<uint8_t> expected(6, 0x07);
        if (row >= 2 && row <= 4)
            expected[2] = expected[3] = expected[4] = 0x5A;
        EXPECT_EQ(Attrs(row, 1, 6), expected) << "row " << row;
    }
}

TEST(Screen, ScrollRectClearsAndScrollsInTheCurrentAttribute)
{
    FreshScreen();
    tk::WriteAt(2, 1, "one");
    tk::WriteAt(2, 2, "two");
    tk::WriteAt(2, 3, "three");
    tk::Screen().CurrentAttr = 0x30;
    // With corners from 0 this covers columns 2 to 6 of rows 1 to 3, which the word "three" fills
    // exactly.
    tk::ScrollRect(1, 0, 5, 2, tk::ScrollUpOne);
    EXPECT_EQ(RowText(1, 1, 8), " two    ");
    EXPECT_EQ(RowText(2, 1, 8), " three  ");
    EXPECT_EQ(RowText(3, 1, 8), "        ");
    // The row set free at the bottom takes the current attribute 30h, while columns 1 and 7
    // outside the rectangle keep 07h.
    EXPECT_EQ(Attrs(3, 1, 7), (std::vector<uint8_t> { 0x07, 0x30, 0x30, 0x30, 0x30, 0x30, 0x07 }));

    // Going down, the freed row is the top one. The words lost at the edges don't come back, so
    // "two" is now the first.
    tk::ScrollRect(1, 0, 5, 2, tk::ScrollDownOne);
    EXPECT_EQ(RowText(1, 1, 8), "        ");
    EXPECT_EQ(RowText(2, 1, 8), " two    ");

    tk::ScrollRect(0, 0, 79, 24, tk::ScrollClear);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(RowText(row), Blanks(80));
        EXPECT_EQ(RowAttributes(row), std::vector<uint8_t>(80, 0x30));
    }
}

TEST(Screen, DrawFrameBlanksTheRectangleAndDrawsTheStyle)
{
    FreshScreen();
    tk::WriteAt(1, 2, "xxxxxxxxxx");
    tk::WriteAt(1, 3, "xxxxxxxxxx");
    tk::Screen().CurrentAttr = 0x4F;
    tk::DrawFrame(2, 2, 6, 4, tk::FrameDouble, 0x1F, 0x17);
    // Columns 1 and 7 lie just outside the frame; the x in them shows that the blanking stops at
    // the border.
    EXPECT_EQ(RowText(2, 1, 7), "x\xC9\xCD\xCD\xCD\xBBx");
    EXPECT_EQ(RowText(3, 1, 7), "x\xBA   \xBAx");
    EXPECT_EQ(RowText(4, 1, 7), " \xC8\xCD\xCD\xCD\xBC ");
    // The first colour passed goes to the border, the second to the inside.
    EXPECT_EQ(Attrs(3, 1, 7), (std::vector<uint8_t> { 0x07, 0x1F, 0x17, 0x17, 0x17, 0x1F, 0x07 }));
    EXPECT_EQ(tk::Screen().CurrentAttr, 0x4F); // the caller's colour is kept
}

// With two columns and two rows there are no cells between the corners, so the inside colour 1Eh
// must not show up and no edge may be drawn over a corner.
TEST(Screen, DrawFrameOfTwoByTwoDrawsTheFourCornersOnly)
{
    FreshScreen();
    tk::WriteAt(1, 5, "xxxx");
    tk::WriteAt(1, 6, "xxxx");
    tk::DrawFrame(2, 5, 3, 6, tk::FrameSingle, 0x70, 0x1E);
    EXPECT_EQ(RowText(5, 1, 4), "x\xDA\xBFx");
    EXPECT_EQ(RowText(6, 1, 4), "x\xC0\xD9x");
    EXPECT_EQ(Attrs(5, 1, 4), (std::vector<uint8_t> { 0x07, 0x70, 0x70, 0x07 }));
}

TEST(Screen, DrawFrameTakesEveryStyleOfTheTable)
{
    using namespace std::string_literals;
    struct Case {
        int Style;
        std::string Top, Middle, Bottom;
    };
    // A frame of 3 by 3 shows each corner and each edge exactly once, around one blank cell. The s
    // suffix is needed because the font code style starts with a zero byte, which would end a
    // plain literal.
    const Case cases[] = {
        { tk::FrameSingle, "\xDA\xC4\xBF", "\xB3 \xB3", "\xC0\xC4\xD9" },
        { tk::FrameDoubleHorizontal, "\xD5\xCD\xB8", "\xB3 \xB3", "\xD4\xCD\xBE" },
        { tk::FrameDoubleVertical, "\xD6\xC4\xB7", "\xBA \xBA", "\xD3\xC4\xBD" },
        { tk::FrameFontCodes, "\x00\x04\x01"s, "\x06 \x07", "\x02\x05\x03" },
        { tk::FrameBlock, "\xDB\xDF\xDB", "\xDB \xDB", "\xDB\xDC\xDB" },
        { tk::FrameBlank, "   ", "   ", "   " },
        { 9, "\xDA\xC4\xBF", "\xB3 \xB3", "\xC0\xC4\xD9" }, // not in the table: single line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Style);
        FreshScreen();
        tk::DrawFrame(1, 1, 3, 3, c.Style, 0x70, 0x07);
        EXPECT_EQ(RowText(1, 1, 3), c.Top);
        EXPECT_EQ(RowText(2, 1, 3), c.Middle);
        EXPECT_EQ(RowText(3, 1, 3), c.Bottom);
    }
}

// A row's attributes from a column to the end as one character per cell: 'S' for the
// shadow attribute 08h, '.' for the 1Fh the screen was filled with.
std::string ShadowRow(int row, int from)
{
    // A cell with any other attribute becomes '?', so an unexpected colour fails the comparison
    // instead of passing for background.
    std::string s;
    for (int x = from; x <= 80; ++x)
        s += AttributeAt(x, row) == 0x08 ? 'S' : AttributeAt(x, row) == 0x1F ? '.' : '?';
    return s;
}

TEST(Screen, DrawShadowNarrowsAtTheRightEdgeAndStopsAtTheLastRow)
{
    struct Case {
        const char* Name;
        int X1, Y1, X2, Y2;
        int From; // the first column of the rows below
        std::vector<std::pair<int, std::string>> Rows;
    };
    // The shadow lies two columns to the right and one row below. For 10,5 to 20,8 that is columns
    // 21 and 22 in rows 6 to 8, then row 9 from column 11 to 22. With the right edge at 79 only
    // column 80 is left for it, and at 80 none.
    const Case cases[] = {
        { "in the middle", 10, 5, 20, 8, 10,
            { { 5, "..............." }, { 6, "...........SS.." }, { 8, "...........SS.." },
                { 9, ".SSSSSSSSSSSS.." }, { 10, "..............." } } },
        { "right edge in the last column", 70, 5, 80, 8, 70,
            { { 5, "..........." }, { 6, "..........." }, { 8, "..........." },
                { 9, ".SSSSSSSSSS" } } },
        { "right edge one before the last", 69, 5, 79, 8, 69,
            { { 6, "...........S" }, { 8, "...........S" }, { 9, ".SSSSSSSSSSS" } } },
        { "bottom edge in the last row", 10, 22, 20, 25, 10,
            { { 22, "..............." }, { 23, "...........SS.." }, { 25, "...........SS.." } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshScreen();
        // The screen needs 1Fh first, as ShadowRow would show the default 07h as '?'.
        tk::FillAttrRect(1, 1, 80, 25, 0x1F);
        tk::DrawShadow(c.X1, c.Y1, c.X2, c.Y2, 0x08);
        // Cutting to the length of the expected text leaves the columns further right unchecked.
        for (const auto& [row, text] : c.Rows)
            EXPECT_EQ(ShadowRow(row, c.From).substr(0, text.size()), text) << "row " << row;
    }
}

TEST(Screen, DrawShadowDarkensByTheOldAttribute)
{
    struct Case {
        uint8_t Old;
        uint8_t New;
    };
    // Bit 7 of the old attribute decides. If it is set, both bright bits are cleared: 9Fh & 77h =
    // 17h and F0h & 77h = 70h. Otherwise the shadow attribute replaces the old one.
    static constexpr Case cases[] = {
        { 0x9F, 0x17 }, // bright background: the bright bits go, the colours stay
        { 0x1F, 0x08 }, // any other colour becomes the shadow
        { 0x08, 0x08 }, // already the shadow
        { 0xF0, 0x70 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Old));
        FreshScreen();
        tk::WriteAt(12, 3, "ab");
        tk::SetAttrRun(12, 3, c.Old, 1);
        // The frame ends at column 10, so its shadow covers columns 11 and 12, starting in row 3,
        // one below the top edge.
        tk::DrawShadow(5, 2, 10, 6, 0x08); // column 12 is the shadow's second column
        EXPECT_EQ(AttributeAt(12, 3), c.New);
        EXPECT_EQ(RowText(3, 12, 2), "ab"); // characters stay
    }
}

TEST(Screen, SaveShadowKeepsTheBufferOrderAndRestoresExactly)
{
    FreshScreen();
    FillPattern();
    const auto before = Page(0);
    const int x1 = 10, y1 = 5, x2 = 13, y2 = 7;
    std::vector<uint8_t> buffer(tk::ShadowBufferSize(x1, y1, x2, y2));
    // One attribute byte a cell: two columns for rows 6 and 7, then five cells in row 8, from
    // column 11 to 15.
    ASSERT_EQ(buffer.size(), 2u * 2 + 5);
    tk::SaveShadow(x1, y1, x2, y2, buffer);
    const std::vector<uint8_t> expected = {
        AttributeAt(14, 6),
        AttributeAt(15, 6), // right part, row by row
        AttributeAt(14, 7),
        AttributeAt(15, 7),
        AttributeAt(11, 8),
        AttributeAt(12, 8),
        AttributeAt(13, 8), // bottom part
        AttributeAt(14, 8),
        AttributeAt(15, 8),
    };
    EXPECT_EQ(buffer, expected);
    tk::DrawShadow(x1, y1, x2, y2, 0x08);
    // Makes the final comparison mean something: it would also hold if neither DrawShadow nor
    // RestoreShadow did anything.
    EXPECT_NE(Page(0), before);
    tk::RestoreShadow(x1, y1, x2, y2, buffer);
    EXPECT_EQ(Page(0), before);
}

TEST(Screen, SaveShadowSkipsCellsOffTheScreen)
{
    FreshScreen();
    FillPattern();
    const auto before = Page(0);
    // The right part would be in columns 81 and 82 and the bottom part in row 26. The size still
    // counts those cells, so the buffer has room for 9 bytes.
    std::vector<uint8_t> buffer(tk::ShadowBufferSize(77, 23, 80, 25), 0xEE);
    tk::SaveShadow(77, 23, 80, 25, buffer);
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0xEE)); // right of and below the screen
    // The buffer is still full of EEh, so any cell written from it would differ from the snapshot.
    tk::RestoreShadow(77, 23, 80, 25, buffer);
    EXPECT_EQ(Page(0), before);
}

TEST(Screen, SaveAndRestoreRectAndSwapTwiceGiveBackTheScreen)
{
    // The second width would expose a row distance fixed at 160 bytes, because its rows are 188
    // bytes apart.
    for (int columns : { 80, 94 }) {
        SCOPED_TRACE(columns);
        FreshScreen(columns, 30);
        FillPattern();
        const auto before = Page(0);
        const int x1 = columns - 20, y1 = 4, x2 = columns, y2 = 9;
        std::vector<uint8_t> save(tk::RectBufferSize(x1, y1, x2, y2));
        // The columns from x1 to x2 inclusive are 21, the rows from 4 to 9 are 6, and each cell
        // has a character and an attribute byte: 252 bytes.
        ASSERT_EQ(save.size(), 21u * 6 * 2);
        tk::SaveRect(x1, y1, x2, y2, save);
        // The buffer holds the rectangle row by row; rows lie RowBytes apart on the screen.
        EXPECT_EQ(save[0], static_cast<uint8_t>(CharAt(x1, y1)));
        EXPECT_EQ(save[21 * 2], static_cast<uint8_t>(CharAt(x1, y1 + 1)));
        EXPECT_EQ(save[21 * 2 + 1], AttributeAt(x1, y1 + 1));

        // The clear wipes the saved cells, so the checks below can pass only if RestoreRect brings
        // them back.
        tk::ScrollRect(0, 0, columns - 1, 29, tk::ScrollClear);
        tk::RestoreRect(x1, y1, x2, y2, save);
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) {
                const size_t offset = ((y - 1) * columns + (x - 1)) * 2;
                ASSERT_EQ(static_cast<uint8_t>(CharAt(x, y)), before[offset]) << x << "," << y;
                ASSERT_EQ(AttributeAt(x, y), before[offset + 1]) << x << "," << y;
            }

        // The page was cleared above, so the pattern is needed again before it can be compared
        // with the first snapshot.
        FillPattern();
        std::vector<uint8_t> other(save.size());
        for (size_t i = 0; i < other.size(); ++i)
            other[i] = static_cast<uint8_t>(0xA0 + i % 16);
        const auto other_before = other;
        // The swap exchanges screen and buffer. Even bytes of the buffer are characters and odd
        // ones attributes, hence A0h, A2h, A4h as text and A1h as the first colour.
        tk::SwapRect(x1, y1, x2, y2, other);
        EXPECT_EQ(RowText(y1, x1, 3), "\xA0\xA2\xA4");
        EXPECT_EQ(AttributeAt(x1, y1), 0xA1);
        tk::SwapRect(x1, y1, x2, y2, other);
        EXPECT_EQ(Page(0), before);
        EXPECT_EQ(other, other_before);
    }
}

TEST(Screen, OffScreenPageTakesEveryPrimitiveAndLeavesTheVisibleOneAlone)
{
    FreshScreen();
    FillPattern();
    const auto visible = Page(0);
    // From here on the primitives draw to page 1, until InitScreen sets the field back.
    tk::Screen().VideoSegment = tk::VideoPage::OffScreen;
    tk::WriteAt(1, 1, "off");
    tk::DrawFrame(5, 5, 10, 8, tk::FrameSingle, 0x70, 0x1E);
    tk::Screen().CurrentAttr = 0x2A;
    tk::ScrollRect(0, 20, 79, 24, tk::ScrollClear);
    EXPECT_EQ(Page(0), visible);
    const uint8_t* off = pc::VideoMemory(1);
    // Characters and attributes alternate in memory, so three cells are six bytes. The literal is
    // split because the f after \x07 would be read as a hex digit.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(off), 6),
        "o\x07"
        "f\x07"
        "f\x07");
    // Row 5, column 5 is cell 4 * 80 + 4 = 324, so the frame's top left corner is at byte 648.
    EXPECT_EQ(off[((4) * 80 + 4) * 2], 0xDA);
    // The + 1 picks the attribute byte of the first cell in row 21, the top row that ScrollRect
    // cleared.
    EXPECT_EQ(off[((20) * 80 + 0) * 2 + 1], 0x2A);
    tk::InitScreen(); // back to the visible page
    tk::WriteAt(1, 1, "on");
    EXPECT_EQ(RowText(1, 1, 2), "on");
}

TEST(Screen, SetWindowPacksTheConsoleRectangle)
{
    FreshScreen();
    tk::SetWindow(2, 3, 79, 24);
    // Arguments from 1 become bytes from 0, row first: column 2, row 3 gives 0201h, and column 79,
    // row 24 gives 17h and 4Eh.
    EXPECT_EQ(tk::Screen().ConsoleWindow.TopLeft, 0x0201);
    EXPECT_EQ(tk::Screen().ConsoleWindow.BottomRight, 0x174E);
    EXPECT_EQ(tk::Screen().ConsoleWindow.Left(), 1);
    EXPECT_EQ(tk::Screen().ConsoleWindow.Bottom(), 23);
}

TEST(Screen, HideCursorRemembersTheShapeForRestore)
{
    FreshScreen();
    // The start line goes to the high byte of the shape and the end line to the low one: 0Ch and
    // 0Dh are left of 10Ch and 20Dh.
    tk::SetCursorShape(0x10C, 0x20D); // only the low bytes count
    EXPECT_EQ(pc::GetCursor().Shape, 0x0C0D);
    tk::HideCursor();
    EXPECT_FALSE(pc::CursorVisible());
    // RestoreCursor takes no argument, so the shape has to be kept in the screen state while the
    // cursor is hidden.
    EXPECT_EQ(tk::Screen().SavedCursorShape, 0x0C0D);
    tk::RestoreCursor();
    EXPECT_EQ(pc::GetCursor().Shape, 0x0C0D);
    EXPECT_TRUE(pc::CursorVisible());
}

// Bit 7 of an attribute can mean either blinking or a bright background, for the whole display at
// once. A fresh screen starts with blinking, and the switch has to work both ways.
TEST(Screen, IntenseBackgroundSwitchesBlinkingOff)
{
    FreshScreen();
    EXPECT_TRUE(pc::BlinkEnabled());
    tk::SetIntenseBackground(tk::Bit7::BrightBackground);
    EXPECT_FALSE(pc::BlinkEnabled());
    tk::SetIntenseBackground(tk::Bit7::Blink);
    EXPECT_TRUE(pc::BlinkEnabled());
}

TEST(Screen, HexTextHasTheMostSignificantDigitFirst)
{
    // The text has a fixed width of 2, 4 or 8 digits with leading zeros, and its letters are
    // capitals. No screen is needed here.
    EXPECT_EQ(tk::HexWord(0x0A3F), "0A3F");
    EXPECT_EQ(tk::HexByte(7), "07");
    EXPECT_EQ(tk::HexByte(0xFE), "FE");
    EXPECT_EQ(tk::HexLong(0xB8000010), "B8000010");
}

} // namespace
