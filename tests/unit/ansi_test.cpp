#include "platform/pc/headless.h"
#include "toolkit/ansi.h"
#include "toolkit/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pc::headless::AttributeAt;
using pc::headless::CharAt;
using pc::headless::RowAttributes;
using pc::headless::RowText;

void FreshWriter(int columns = 80, int rows = 25)
{
    pc::headless::Start(columns, rows);
    tk::ResetScreen();
    tk::InitAnsi();
}

// ANSI text with "\e" written as "^"; none of the tests needs a real caret.
void Feed(std::string_view text)
{
    for (char c : text)
        tk::AnsiPutChar(c == '^' ? tk::AnsiEsc : c);
}

std::string Blanks(int n)
{
    return std::string(n, ' ');
}

TEST(Ansi, ColourSequencesChangeTheCurrentAttribute)
{
    struct Case {
        uint8_t Before;
        const char* Sequence;
        uint8_t After;
    };
    static constexpr Case cases[] = {
        { 0x07, "^[1;33m", 0x0E }, // bright, then yellow, which the map makes bright anyway
        { 0x17, "^[1;33m", 0x1E }, // the background stays
        { 0x1E, "^[0m", 0x07 }, { 0x1E, "^[m", 0x07 }, // no number counts as 0
        { 0x1E, "^[7m", 0x70 }, { 0x07, "^[5m", 0x87 }, { 0x07, "^[44m", 0x17 },
        { 0x07, "^[43m", 0xE7 }, // the map's 0Eh shifted into the background sets bit 7
        { 0x07, "^[31m", 0x04 }, // ANSI red is screen colour 4
        { 0x07, "^[34;42m", 0x21 }, { 0x9F, "^[36m", 0x9B }, // blink/bright background bit kept
        { 0x07, "^[22;38;48m", 0x07 }, // unknown numbers are ignored
        { 0x07, "^[1;0;32m", 0x02 }, // in order: 0 resets what 1 set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sequence);
        FreshWriter();
        tk::Screen().CurrentAttr = c.Before;
        Feed(c.Sequence);
        Feed("x");
        EXPECT_EQ(tk::Screen().CurrentAttr, c.After);
        EXPECT_EQ(RowText(1, 1, 2), "x "); // the sequence itself writes nothing
        EXPECT_EQ(AttributeAt(1, 1), c.After);
    }
}

TEST(Ansi, OnlyExactlyEsc2JClearsTheWindow)
{
    struct Case {
        const char* Sequence;
        bool NoClear;
        bool Clears;
    };
    static constexpr Case cases[] = {
        { "^[2J", false, true }, { "^[J", false, false }, { "^[1J", false, false },
        { "^[1;2J", false, false }, { "^[2J", true, false }, // the CD player's template
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Sequence) + (c.NoClear ? " with NoClear" : ""));
        FreshWriter();
        tk::WriteAt(1, 3, "outside");
        tk::WriteAt(1, 5, "inside");
        tk::SetWindow(1, 4, 80, 10);
        tk::Ansi().NoClear = c.NoClear;
        tk::AnsiGotoXY(5, 3); // row 6 of the screen
        tk::Screen().CurrentAttr = 0x1F;
        Feed(c.Sequence);
        EXPECT_EQ(RowText(3, 1, 7), "outside");
        EXPECT_EQ(RowText(5, 1, 6), c.Clears ? Blanks(6) : "inside");
        EXPECT_EQ(AttributeAt(1, 10), c.Clears ? 0x1F : 0x07);
        EXPECT_EQ(AttributeAt(1, 11), 0x07);
        EXPECT_EQ(tk::AnsiCol(), c.Clears ? 1 : 5);
        EXPECT_EQ(tk::AnsiRow(), c.Clears ? 4 : 6);
    }
}

TEST(Ansi, ALongLineOverwritesTheLastColumnUnlessWrapIsSwitchedOn)
{
    const std::string line = std::string(79, 'a') + "bcdefg"; // 85 characters
    struct Case {
        const char* Prefix;
        std::string Row1;
        std::string Row2;
    };
    const Case cases[] = {
        { "", std::string(79, 'a') + "g", Blanks(80) },
        { "^[7h", std::string(79, 'a') + "b", "cdefg" + Blanks(75) },
        { "^[7h^[7h", std::string(79, 'a') + "g", Blanks(80) }, // "h" toggles
        // "?" ends the sequence and is text, and so are the "7" and the "h".
        { "^[?7h", "?7h" + std::string(76, 'a') + "g", Blanks(80) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Prefix);
        FreshWriter();
        Feed(c.Prefix);
        Feed(line);
        EXPECT_EQ(RowText(1), c.Row1);
        EXPECT_EQ(RowText(2), c.Row2);
    }
}

TEST(Ansi, QuestionMarkEndsTheSequenceAndIsWritten)
{
    FreshWriter();
    Feed("^[?7hab");
    EXPECT_EQ(RowText(1, 1, 6), "?7hab ");
    EXPECT_TRUE(tk::Ansi().NoWrap);
}

TEST(Ansi, EscapeBeforeAnythingButABracketIsDroppedWithIt)
{
    FreshWriter();
    Feed("a^xb^^[1mc");
    EXPECT_EQ(RowText(1, 1, 4), "abc ");
    EXPECT_EQ(AttributeAt(3, 1), 0x0F); // an ESC inside a sequence starts a new one
}

TEST(Ansi, LineFeedOnTheBottomRowScrollsTheWindowOnly)
{
    FreshWriter();
    tk::WriteAt(1, 5, "above");
    tk::WriteAt(1, 7, "first");
    tk::WriteAt(1, 10, "last");
    tk::WriteAt(25, 10, "right of the window");
    tk::SetWindow(1, 6, 20, 10);
    tk::AnsiGotoXY(3, 5);
    tk::Screen().CurrentAttr = 0x2E;
    Feed("\n");
    EXPECT_EQ(RowText(5, 1, 5), "above");
    EXPECT_EQ(RowText(6, 1, 5), "first");
    EXPECT_EQ(RowText(9, 1, 5), "last ");
    EXPECT_EQ(RowText(10, 1, 20), Blanks(20));
    EXPECT_EQ(AttributeAt(20, 10), 0x2E);
    EXPECT_EQ(RowText(10, 25, 5), "right"); // outside the window: not scrolled
    EXPECT_EQ(tk::AnsiCol(), 1);
    EXPECT_EQ(tk::AnsiRow(), 10);
}

TEST(Ansi, ControlCharactersMoveTheCursor)
{
    struct Case {
        const char* Name;
        int Col; // start column in a window from column 3 to 38
        const char* Text;
        int ExpectCol;
    };
    static constexpr Case cases[] = {
        { "tab from column 1", 1, "\t", 8 },
        { "tab from column 8", 8, "\t", 16 },
        { "tab from column 15", 15, "\t", 16 },
        { "tab near the right edge", 33, "\t", 38 },
        { "carriage return", 20, "\r", 3 },
        { "backspace", 10, "\b", 9 },
        { "backspace at the left edge", 3, "\b", 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshWriter();
        tk::SetWindow(3, 1, 38, 25);
        tk::Ansi().Col = c.Col;
        Feed(c.Text);
        EXPECT_EQ(tk::AnsiCol(), c.ExpectCol);
    }
}

TEST(Ansi, BackspaceBlanksTheCellItMovesTo)
{
    FreshWriter();
    Feed("abc\bX\b\b");
    EXPECT_EQ(RowText(1, 1, 4), "a   ");
    EXPECT_EQ(tk::AnsiCol(), 2);
}

TEST(Ansi, PositioningIsRelativeToTheWindow)
{
    FreshWriter();
    tk::SetWindow(11, 6, 50, 15);
    Feed("^[3;5HA^[2;4fB");
    EXPECT_EQ(CharAt(15, 8), 'A');
    EXPECT_EQ(CharAt(14, 7), 'B');
    tk::AnsiWriteAt(1, 1, "C");
    EXPECT_EQ(CharAt(11, 6), 'C');
}

TEST(Ansi, CursorMoves)
{
    struct Case {
        const char* Sequence;
        int Col, Row; // from (20, 10)
    };
    static constexpr Case cases[] = {
        { "^[3A", 20, 7 },
        { "^[A", 20, 10 }, // no number moves by 0
        { "^[1;3A", 20, 10 }, // up only without ";"
        { "^[4B", 20, 14 },
        { "^[5C", 25, 10 },
        { "^[6D", 14, 10 },
        { "^[30D", -10, 10 }, // not limited
        { "^[s^[5;5H^[u", 20, 10 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sequence);
        FreshWriter();
        tk::AnsiGotoXY(20, 10);
        Feed(c.Sequence);
        EXPECT_EQ(tk::AnsiCol(), c.Col);
        EXPECT_EQ(tk::AnsiRow(), c.Row);
    }
}

TEST(Ansi, EraseToEndOfLineStopsAtTheWindowEdge)
{
    FreshWriter();
    tk::WriteAt(1, 2, std::string(80, 'x'));
    tk::SetWindow(1, 1, 30, 25);
    tk::AnsiGotoXY(10, 2);
    tk::Screen().CurrentAttr = 0x4F;
    Feed("^[K");
    EXPECT_EQ(RowText(2), std::string(9, 'x') + Blanks(21) + std::string(50, 'x'));
    EXPECT_EQ(AttributeAt(30, 2), 0x4F);
    EXPECT_EQ(AttributeAt(31, 2), 0x07);
    EXPECT_EQ(tk::AnsiCol(), 30);

    tk::AnsiGotoXY(1, 2);
    Feed("^[1;2K"); // with ";" nothing happens
    EXPECT_EQ(CharAt(1, 2), 'x');
}

TEST(Ansi, CellsOffTheScreenAreDropped)
{
    FreshWriter();
    tk::WriteAt(80, 1, "z");
    tk::AnsiGotoXY(2, 2);
    Feed("^[5Dabcde"); // from column -3: four cells before the screen's left edge
    EXPECT_EQ(CharAt(80, 1), 'z'); // not the last cell of the row above
    EXPECT_EQ(RowText(2, 1, 2), "e ");

    tk::AnsiGotoXY(1, 40); // below the screen
    Feed("hidden^[K");
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(RowText(row).find("hidden"), std::string::npos);
    Feed("\nshown");
    EXPECT_EQ(RowText(25, 1, 5), "shown"); // the line feed scrolled and came back to the window
}

TEST(Ansi, WriteAtAnnouncesTheBaseColours)
{
    FreshWriter();
    tk::Screen().CurrentAttr = 0x4E;
    tk::AnsiWriteAt(10, 3, "hi");
    EXPECT_EQ(RowText(3, 10, 2), "hi");
    EXPECT_EQ(AttributeAt(10, 3), 0x0F); // ESC[37;40m leaves the bright bit
    EXPECT_EQ(tk::AnsiCol(), 12);

    // The screen colours go through the ANSI colour map: 1Eh announces ESC[36;41m.
    tk::Ansi().BaseAttr = 0x1E;
    tk::AnsiWriteAt(1, 4, "x");
    EXPECT_EQ(AttributeAt(1, 4), 0x4B);
}

TEST(Ansi, WriteZStopsAtTheZeroByte)
{
    FreshWriter();
    tk::AnsiWriteZ(std::string_view("ab\0cd", 5));
    EXPECT_EQ(RowText(1, 1, 4), "ab  ");
}

TEST(Ansi, OverlongNumbersAndParameterListsStayInBounds)
{
    FreshWriter();
    std::string many = "^[";
    for (int i = 0; i < 40; ++i)
        many += "44;";
    many += "31mx";
    Feed(many); // the parameters beyond the list's capacity are dropped
    EXPECT_EQ(AttributeAt(1, 1), 0x17);
    Feed("^[" + std::string(90, '9') + "Cy"); // the column stays a 16-bit quantity
    EXPECT_EQ(RowText(1, 1, 3), "x  ");
    EXPECT_EQ(CharAt(80, 1), 'y');
}

} // namespace
