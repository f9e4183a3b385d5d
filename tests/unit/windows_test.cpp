// The window stack on the headless screen: what a window shows, what its closing gives
// back, re-stacking, and text written into covered windows.

#include "platform/pc/bios_data.h"
#include "platform/pc/headless.h"
#include "platform/pc/mouse.h"
#include "platform/pc/video.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pc::headless::AttributeAt;
using pc::headless::RowText;

// Each test starts here. The re-stacking test calls it twice, so that two runs begin from equal
// screens and can be compared byte by byte.
void FreshScreen(int columns = 80, int rows = 25)
{
    pc::headless::Start(columns, rows);
    tk::ResetScreen();
    tk::ResetInput();
    tk::InitWindows();
}

// Every cell different, so a restore that lands one cell off shows.
void FillPattern()
{
    uint8_t* mem = pc::VideoMemory(0);
    const int cells = pc::Video().Columns * pc::Video().Rows;
    // Characters repeat after 90 cells and attributes after 256, so the pair repeats only after
    // 11520 cells, far more than the 2000 of an 80 x 25 screen. Cell 90 has '!' like cell 0, but
    // attribute 630 % 256 = 118 instead of 0.
    for (int i = 0; i < cells; ++i) {
        mem[i * 2] = static_cast<uint8_t>('!' + i % 90);
        mem[i * 2 + 1] = static_cast<uint8_t>(i * 7 % 256);
    }
}

std::vector<uint8_t> Visible()
{
    const uint8_t* mem = pc::VideoMemory(0);
    return { mem, mem + pc::VideoMemorySize() };
}

// WriteInWindow takes its colour from CurrentAttr, so it is set first; it keeps that value after
// the call.
void Write(int number, int x, int y, std::string_view text, uint8_t attr)
{
    tk::Screen().CurrentAttr = attr;
    tk::WriteInWindow(x, y, text, number);
}

TEST(Windows, NumbersAreTheSmallestFreeOnes)
{
    FreshScreen();
    EXPECT_EQ(tk::OpenWindow(1, 1, 10, 5, 0, 0x1F, 0x17), 0);
    EXPECT_EQ(tk::OpenWindow(2, 2, 11, 6, 0, 0x1F, 0x17), 1);
    EXPECT_EQ(tk::OpenWindow(3, 3, 12, 7, 0, 0x1F, 0x17), 2);
    // With 0, 1 and 2 open, closing 1 leaves a gap that the next window fills instead of becoming
    // 3. Its X1 of 4 shows that number 1 now means the new window.
    tk::CloseWindowNumber(1);
    EXPECT_EQ(tk::OpenWindow(4, 4, 13, 8, 0, 0x1F, 0x17), 1);
    EXPECT_EQ(tk::FindWindow(1)->X1, 4);
}

TEST(Windows, AWindowShowsItsFrameInteriorAndShadow)
{
    FreshScreen();
    tk::OpenWindow(10, 5, 30, 10, tk::FrameDouble, 0x1F, 0x17);
    EXPECT_EQ(RowText(5, 10, 21), "\xC9" + std::string(19, '\xCD') + "\xBB");
    EXPECT_EQ(RowText(7, 10, 21), "\xBA" + std::string(19, ' ') + "\xBA");
    EXPECT_EQ(AttributeAt(10, 5), 0x1F);
    EXPECT_EQ(AttributeAt(11, 6), 0x17);
    // The shadow: two columns right of the window from its second row, and the row
    // below it from its second column.
    EXPECT_EQ(AttributeAt(31, 6), 0x08);
    EXPECT_EQ(AttributeAt(32, 10), 0x08);
    // Column 31 of the first row and column 10 below the window lie outside the offset shadow and
    // keep the 07h of the fresh screen.
    EXPECT_EQ(AttributeAt(31, 5), 0x07);
    EXPECT_EQ(AttributeAt(11, 11), 0x08);
    EXPECT_EQ(AttributeAt(10, 11), 0x07);
}

TEST(Windows, ClosingInAnyOrderGivesBackTheScreen)
{
    struct Case {
        const char* Name;
        std::vector<int> CloseOrder;
    };
    const Case cases[] = {
        { "newest first", { 2, 1, 0 } },
        { "oldest first", { 0, 1, 2 } },
        { "middle first", { 1, 2, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshScreen();
        FillPattern();
        const auto before = Visible();
        // All three overlap one another, so closing them out of order meets covered cells. The
        // last one reaches column 78 and row 24, which puts its shadow on the screen's last two
        // columns and last row.
        tk::OpenWindow(5, 3, 40, 12, 0, 0x1F, 0x17);
        tk::OpenWindow(20, 8, 60, 18, 1, 0x2F, 0x27);
        tk::OpenWindow(30, 2, 78, 24, 2, 0x4F, 0x47);
        for (int n : c.CloseOrder)
            tk::CloseWindowNumber(n);
        EXPECT_EQ(Visible(), before);
        EXPECT_EQ(tk::Windows().Top, nullptr);
    }
}

// Three overlapping windows, each with a text, opened in the given order.
void OpenThree(const std::vector<int>& order)
{
    struct Spec {
        int X1, Y1, X2, Y2;
        uint8_t Fill;
        const char* Text;
    };
    const Spec specs[] = {
        { 5, 3, 40, 12, 0x17, "window A reaches under B and C" },
        { 20, 8, 60, 18, 0xA7, "window B on a bright green" },
        { 30, 2, 78, 15, 0x47, "window C" },
    };
    for (int i : order) {
        const Spec& s = specs[i];
        // The number follows the order of opening, not the index: with { 1, 2, 0 } window A gets
        // number 2. A's text starts in column 6 and is 30 characters long, so on row 8 it runs
        // into B's columns from 20 on and C's from 30 on.
        const int n = tk::OpenWindow(s.X1, s.Y1, s.X2, s.Y2, 0, 0x1F, s.Fill);
        Write(n, 1, 1, s.Text, 0x1E);
        Write(n, 1, 5, s.Text, 0x1E);
    }
}

// The expected picture comes from really opening A last. Raising A after opening it first must
// give the same bytes, text and shadows included.
TEST(Windows, BringingTheBottomWindowToTheFrontRestacksItAsIfOpenedLast)
{
    FreshScreen();
    FillPattern();
    OpenThree({ 1, 2, 0 });
    const auto expected = Visible();

    FreshScreen();
    FillPattern();
    const auto before = Visible();
    OpenThree({ 0, 1, 2 });
    tk::BringToFront(0);
    EXPECT_EQ(Visible(), expected);
    EXPECT_EQ(tk::Windows().Top->Number, 0);
    EXPECT_EQ(tk::Windows().Top->Down->Number, 2);
    EXPECT_EQ(tk::Windows().Top->Down->Down->Number, 1);
    EXPECT_EQ(tk::Screen().VideoSegment, tk::VideoPage::Visible);
    EXPECT_EQ(pc::BiosByte(0x62), 0);
    EXPECT_EQ(pc::BiosWord(0x4E), 0);

    // The stack is now 0, 2, 1 from the top, so this closes the bottom window first.
    for (int n : { 1, 0, 2 })
        tk::CloseWindowNumber(n);
    EXPECT_EQ(Visible(), before);
}

TEST(Windows, TextInACoveredWindowShowsWhenTheCoverCloses)
{
    FreshScreen();
    FillPattern();
    const int a = tk::OpenWindow(5, 3, 40, 12, 0, 0x1F, 0x17);
    const int b = tk::OpenWindow(20, 2, 60, 18, 0, 0x2F, 0x27);
    // Columns 6 to 14 of row 4 are open, the rest lies under B.
    Write(a, 1, 1, "ABCDEFGHIJKLMNOPQRSTU", 0x1E);
    EXPECT_EQ(RowText(4, 6, 9), "ABCDEFGHI");
    EXPECT_EQ(AttributeAt(6, 4), 0x1E);
    EXPECT_EQ(RowText(4, 21, 6), std::string(6, ' ')) << "B's interior is untouched";
    EXPECT_EQ(RowText(4, 20, 1), "\xB3");
    // 20 cells from column 6 end at column 25. Column 14 shows the new colour at once, column 21
    // belongs to B and keeps 27h; after B closes, column 25 has 5Ah while column 26, the 21st
    // letter, still has 1Eh.
    tk::SetAttrInWindow(1, 1, 0x5A, 20, a);
    EXPECT_EQ(AttributeAt(14, 4), 0x5A);
    EXPECT_EQ(AttributeAt(21, 4), 0x27);

    tk::CloseWindowNumber(b);
    EXPECT_EQ(RowText(4, 6, 21), "ABCDEFGHIJKLMNOPQRSTU");
    EXPECT_EQ(AttributeAt(25, 4), 0x5A);
    EXPECT_EQ(AttributeAt(26, 4), 0x1E);
}

TEST(Windows, ClosingACoveredWindowKeepsTheImagesAbove)
{
    FreshScreen();
    FillPattern();
    const auto before = Visible();
    const int a = tk::OpenWindow(5, 3, 40, 12, 0, 0x1F, 0x17);
    Write(a, 1, 1, "under", 0x1E);
    const int b = tk::OpenWindow(20, 2, 60, 18, 0, 0x2F, 0x27);
    Write(b, 2, 3, "on top", 0x2E);
    const auto with_b = Visible();
    tk::CloseWindowNumber(a);
    // B's rectangle and shadow look as before; A's visible part is the pattern again.
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            // B's columns 20 to 60 plus two of shadow, rows 2 to 18 plus one. The box also holds
            // the few cells that the offset shadow leaves free; A does not reach them, so both
            // snapshots agree there.
            const bool in_b = column >= 20 && column <= 62 && row >= 2 && row <= 19;
            const size_t i = static_cast<size_t>(((row - 1) * 80 + column - 1) * 2);
            const auto& want = in_b ? with_b : before;
            ASSERT_EQ(Visible()[i], want[i]) << column << "," << row;
            ASSERT_EQ(Visible()[i + 1], want[i + 1]) << column << "," << row;
        }
    }
    tk::CloseWindowNumber(b);
    EXPECT_EQ(Visible(), before);
}

TEST(Windows, WriteInWindowStaysInsideTheFrame)
{
    FreshScreen();
    const int n = tk::OpenWindow(10, 5, 30, 10, 0, 0x1F, 0x17);
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    struct Case {
        int X, Y;
        int Row;
        std::string Expected; // from column 10 to 31
    };
    // The interior is columns 11 to 29. X 15 starts at column 25 and leaves room for five letters,
    // X 20 falls on the right frame, and Y 5 is row 10, the bottom frame. Each case has a row of
    // its own, so nothing is cleared in between.
    const Case cases[] = {
        { 1, 1, 6, "\xB3" + letters.substr(0, 19) + "\xB3" }, // cut to 19 characters
        { 15, 2, 7, "\xB3" + std::string(14, ' ') + "ABCDE\xB3" },
        { 20, 3, 8, "\xB3" + std::string(19, ' ') + "\xB3" }, // no room left
        { 1, 5, 10, "\xC0" + std::string(19, '\xC4') + "\xD9" }, // the bottom frame row
    };
    tk::Screen().CurrentAttr = 0x1E;
    for (const auto& c : cases) {
        tk::WriteInWindow(c.X, c.Y, letters, n);
        EXPECT_EQ(RowText(c.Row, 10, 21), c.Expected) << c.X << "," << c.Y;
    }
}

TEST(Windows, TitleBarReplacesTheTopFrameLine)
{
    struct Case {
        int Mode;
        int FirstColumn;
    };
    for (const Case c : { Case { tk::TitleCentred, 25 }, Case { tk::TitleLeft, 11 } }) {
        FreshScreen();
        // The title must be set before the window opens and serves that one opening. Centred, 11
        // characters in 41 columns leave 15 on the left, so the text starts at column 25; on the
        // left it starts one column in, at 11.
        tk::SetWindowTitle("Nachricht !", 0x9F, c.Mode);
        tk::OpenWindow(10, 5, 50, 12, 0, 0xFF, 0xF0);
        EXPECT_EQ(RowText(5, c.FirstColumn, 11), "Nachricht !");
        EXPECT_EQ(RowText(5, 10, 1), " ");
        EXPECT_EQ(RowText(5, 50, 1), " ");
        for (int column = 10; column <= 50; ++column)
            ASSERT_EQ(AttributeAt(column, 5), 0x9F) << column;
        EXPECT_EQ(AttributeAt(51, 5), 0x07);
        // The title is used up.
        tk::OpenWindow(1, 14, 20, 20, 0, 0x1F, 0x17);
        EXPECT_EQ(RowText(14, 1, 1), "\xDA");
    }
}

TEST(Windows, RectangleOfAnUnknownWindowIsTheWholeScreen)
{
    FreshScreen(94, 34);
    tk::OpenWindow(10, 5, 30, 10, 0, 0x1F, 0x17);
    EXPECT_EQ(tk::WindowRect(0), (tk::WindowRectangle { 10, 5, 30, 10 }));
    EXPECT_EQ(tk::WindowRect(7), (tk::WindowRectangle { 1, 1, 94, 34 }));
    // Calls with an unknown number must leave the stack as it is; window 0 stays on top.
    tk::CloseWindowNumber(7);
    tk::BringToFront(7);
    tk::WriteInWindow(1, 1, "x", 7);
    EXPECT_EQ(tk::Windows().Top->Number, 0);
}

TEST(Windows, ClearWindowBlanksTheInteriorOnly)
{
    FreshScreen();
    const int n = tk::OpenWindow(10, 5, 30, 10, 0, 0x1F, 0x17);
    Write(n, 1, 2, "text", 0x1E);
    tk::ClearWindow(n, 0x4E);
    EXPECT_EQ(RowText(7, 10, 21), "\xB3" + std::string(19, ' ') + "\xB3");
    EXPECT_EQ(AttributeAt(11, 6), 0x4E);
    EXPECT_EQ(AttributeAt(29, 9), 0x4E);
    EXPECT_EQ(AttributeAt(10, 6), 0x1F);
    tk::ClearWindow(n);
    EXPECT_EQ(AttributeAt(11, 6), 0x17);
}

// The pointer shown over the place of a window: opening and closing hide it around the
// drawing, so no XORed cell is saved or left behind.
TEST(Windows, ThePointerNeverEndsUpInASavedBackground)
{
    FreshScreen();
    pc::SetMouseHardware(pc::MouseHardware::Present);
    tk::InitMouse();
    FillPattern();
    const auto before = Visible();
    tk::SetMousePos(15 * 8, 6 * 8); // column 16, row 7
    tk::ShowMouse();
    const int n = tk::OpenWindow(10, 5, 30, 10, 0, 0x1F, 0x17);
    EXPECT_EQ(AttributeAt(16, 7), 0x17 ^ 0x77) << "the pointer shows over the window";
    // This window covers the pointer's cell too, so raising and closing have to redraw it while
    // the pointer is shown.
    const int m = tk::OpenWindow(12, 6, 40, 12, 0, 0x2F, 0x27);
    tk::BringToFront(n);
    tk::CloseWindowNumber(n);
    tk::CloseWindowNumber(m);
    // A shown pointer has its cell XORed, so it is hidden before the bytes are compared.
    tk::HideMouse();
    EXPECT_EQ(Visible(), before);
}

} // namespace
