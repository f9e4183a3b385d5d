/*
 * Compares the exact bytes TerminalWriter::Render returns for frames built in memory, so no
 * terminal is involved. Small helpers paint character and attribute pairs into a Frame. The table
 * tests hand an edit of a blank frame to RunCases, which renders before and after the edit with
 * one writer and checks only the second output. Other tests cover full redraws, the choice of
 * colours in each ColourMode, and byte budgets on a realistic screen. A writer remembers what it
 * last drew, so the order of SetColourMode, Render and Invalidate decides what the next Render
 * sends.
 */
#include "platform/cp437.h"
#include "platform/pc/terminal_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using pc::ColourMode;
using pc::Frame;
using pc::Rgb;
using pc::TerminalWriter;

// The 16 attribute colours of the VGA default DAC, each 6-bit value shown as 8 bits:
// 00h, 15h, 2Ah, 3Fh become 00h, 55h, AAh, FFh.
constexpr std::array<Rgb, 16> g_vga_colours = { {
    { 0x00, 0x00, 0x00 },
    { 0x00, 0x00, 0xAA },
    { 0x00, 0xAA, 0x00 },
    { 0x00, 0xAA, 0xAA },
    { 0xAA, 0x00, 0x00 },
    { 0xAA, 0x00, 0xAA },
    { 0xAA, 0x55, 0x00 },
    { 0xAA, 0xAA, 0xAA },
    { 0x55, 0x55, 0x55 },
    { 0x55, 0x55, 0xFF },
    { 0x55, 0xFF, 0x55 },
    { 0x55, 0xFF, 0xFF },
    { 0xFF, 0x55, 0x55 },
    { 0xFF, 0x55, 0xFF },
    { 0xFF, 0xFF, 0x55 },
    { 0xFF, 0xFF, 0xFF },
} };

// Cells holds two bytes per cell, character then attribute, row after row. Cursor and Blink keep
// the defaults of Frame, and the tables below count on these: cursor hidden at 0,0 and bit 7 as
// bright background.
Frame Blank(uint8_t attribute, int columns = 80, int rows = 25)
{
    Frame f;
    f.Columns = columns;
    f.Rows = rows;
    // The cast makes the whole product size_t; 80 x 25 gives 4000 bytes.
    f.Cells.resize(static_cast<size_t>(columns) * rows * 2);
    for (size_t i = 0; i < f.Cells.size(); i += 2) {
        f.Cells[i] = ' ';
        f.Cells[i + 1] = attribute;
    }
    // Each frame carries its own copy of the palette, so a test can change one entry without
    // touching the next test.
    f.Colours = g_vga_colours;
    return f;
}

// Column and row count from 0 and must lie inside the frame, as nothing is checked here. In an
// 80-column frame, column 5 of row 2 is byte (2 * 80 + 5) * 2 = 330.
void Put(Frame& f, int column, int row, uint8_t character, uint8_t attribute)
{
    const size_t i = (static_cast<size_t>(row) * f.Columns + column) * 2;
    f.Cells[i] = character;
    f.Cells[i + 1] = attribute;
}

// Takes one byte per cell, so text beyond ASCII must already be in code page 437. There is no
// clipping: a text longer than the rest of its row runs on into the next one.
void Text(Frame& f, int column, int row, std::string_view text, uint8_t attribute)
{
    for (size_t k = 0; k < text.size(); ++k)
        Put(f, column + static_cast<int>(k), row, static_cast<uint8_t>(text[k]), attribute);
}

// Writes spaces as well as the attribute, so it wipes any text in the rectangle and has to come
// before the Text calls for that area.
void FillRect(Frame& f, int left, int top, int width, int height, uint8_t attribute)
{
    for (int row = top; row < top + height; ++row) {
        for (int column = left; column < left + width; ++column)
            Put(f, column, row, ' ', attribute);
    }
}

// A double frame in code page 437: C9h BBh C8h BCh corners, CDh and BAh lines.
void DoubleBox(Frame& f, int left, int top, int width, int height, uint8_t attribute)
{
    // The fill comes first because it covers the border cells too; the lines and corners then
    // replace its spaces.
    FillRect(f, left, top, width, height, attribute);
    // Right and bottom are the last cells inside the box, not one past it: left 40 and width 40
    // give column 79.
    const int right = left + width - 1;
    const int bottom = top + height - 1;
    for (int column = left + 1; column < right; ++column) {
        Put(f, column, top, 0xCD, attribute);
        Put(f, column, bottom, 0xCD, attribute);
    }
    for (int row = top + 1; row < bottom; ++row) {
        Put(f, left, row, 0xBA, attribute);
        Put(f, right, row, 0xBA, attribute);
    }
    Put(f, left, top, 0xC9, attribute);
    Put(f, right, top, 0xBB, attribute);
    Put(f, left, bottom, 0xC8, attribute);
    Put(f, right, bottom, 0xBC, attribute);
}

// Escape and non-ASCII bytes made readable, so a failure shows what was written.
std::string Printable(std::string_view bytes)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        // Where char is signed, a byte such as E2h would be negative, and the shift below would
        // give a negative index into the digits.
        auto b = static_cast<unsigned char>(c);
        // Tested before the general control range, which 1Bh also falls in, so that sequences read
        // as \e[3;6H and not \x1B[3;6H.
        if (b == 0x1B) {
            out += "\\e";
        } else if (b < 0x20 || b >= 0x7F) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

using Edit = void (*)(Frame&);

// An edit is a plain function pointer, so the lambdas in the tables can't capture anything; every
// position and colour is written out in its row. Empty Bytes mean that Render must write nothing
// at all.
struct Case {
    const char* Name;
    Edit Before; // applied to the first frame, so also to the second; may be null
    Edit After; // the change from the first frame to the second
    std::string_view Bytes; // what the second Render writes
};

// Each row presents a blank frame of colour 17h with the cursor hidden at the top left,
// takes its bytes, presents the frame again with the change made, and compares what was
// written. A change ends with the cursor put back ("\x1b[H").
void RunCases(ColourMode mode, const Case* cases, size_t count)
{
    for (size_t k = 0; k < count; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.Name);
        Frame first = Blank(0x17);
        if (c.Before)
            c.Before(first);
        // A new writer for each row keeps the pen, cursor and remembered cells of one row from
        // reaching the next.
        TerminalWriter writer;
        // Set before the first Render, since a change of mode between the two would turn the
        // second into a full redraw.
        writer.SetColourMode(mode);
        // The output is dropped on purpose: this call only brings the writer's memory to the first
        // frame, with the pen left in that frame's colours.
        writer.Render(first);
        Frame second = first;
        c.After(second);
        // Both sides pass through Printable, so a mismatch shows escape sequences as text instead
        // of sending them to the terminal that runs the test.
        EXPECT_EQ(Printable(writer.Render(second)), Printable(c.Bytes));
    }
}

// Attribute 17h leaves the pen at foreground 7 on background 1, so only fields that differ from
// these appear. For 4Eh at column 5, row 2 the move is 3;6, counted from 1, then 93 for colour Eh
// and 41 for colour 4, joined in one SGR.
TEST(TerminalWriter, Ansi16SendsOnlyWhatChanged)
{
    static const Case cases[] = {
        { "same glyph, same colours", nullptr, [](Frame& f) { Put(f, 5, 2, ' ', 0x17); }, "" },
        { "new glyph", nullptr, [](Frame& f) { Put(f, 5, 2, 'x', 0x17); }, "\x1b[3;6Hx\x1b[H" },
        { "new glyph and foreground", nullptr, [](Frame& f) { Put(f, 5, 2, 'x', 0x1E); },
            "\x1b[3;6H\x1b[93mx\x1b[H" },
        { "new background", nullptr, [](Frame& f) { Put(f, 5, 2, 'x', 0x47); },
            "\x1b[3;6H\x1b[41mx\x1b[H" },
        { "foreground and background in one SGR", nullptr,
            [](Frame& f) { Put(f, 5, 2, 'x', 0x4E); }, "\x1b[3;6H\x1b[93;41mx\x1b[H" },
        { "bit 7 under the intensity switch: bright background, no blink", nullptr,
            [](Frame& f) { Put(f, 5, 2, 'x', 0xC7); }, "\x1b[3;6H\x1b[101mx\x1b[H" },
        { "bit 7 under the blink switch: blink, background from bits 4-6",
            [](Frame& f) { f.Blink = true; }, [](Frame& f) { Put(f, 5, 2, 'x', 0x97); },
            "\x1b[3;6H\x1b[5mx\x1b[H" },
        { "blink ends with SGR 25",
            [](Frame& f) {
                // The assignment replaces the whole frame, Blink included, so the switch must be
                // set after it. Every cell then blinks, the pen ends with blink on, and 17h
                // differs from it in that field alone.
                f = Blank(0x97);
                f.Blink = true;
            },
            [](Frame& f) { Put(f, 5, 2, 'x', 0x17); }, "\x1b[3;6H\x1b[25mx\x1b[H" },
        { "a second cell sends only the fields that differ from the first", nullptr,
            [](Frame& f) {
                // After this cell the pen is 93 on 44. The next cell wants 37 on 44, so its SGR
                // names the foreground only.
                Put(f, 5, 2, 'a', 0x1E);
                Put(f, 6, 2, 'b', 0x17);
            },
            "\x1b[3;6H\x1b[93ma\x1b[37mb\x1b[H" },
        { "a run of adjacent cells needs no moves between them", nullptr,
            [](Frame& f) { Text(f, 5, 2, "abc", 0x17); }, "\x1b[3;6Habc\x1b[H" },
        { "a control code goes as its glyph (01h, a smiling face)", nullptr,
            [](Frame& f) { Put(f, 5, 2, 0x01, 0x17); }, "\x1b[3;6H\xe2\x98\xba\x1b[H" },
        { "a frame glyph goes as UTF-8 (C9h)", nullptr, [](Frame& f) { Put(f, 5, 2, 0xC9, 0x17); },
            "\x1b[3;6H\xe2\x95\x94\x1b[H" },
        { "a German letter goes as UTF-8 (84h)", nullptr,
            [](Frame& f) { Put(f, 5, 2, 0x84, 0x17); }, "\x1b[3;6H\xc3\xa4\x1b[H" },
        { "code 00h shows as a blank", nullptr, [](Frame& f) { Put(f, 5, 2, 0x00, 0x1E); },
            "\x1b[3;6H\x1b[93m \x1b[H" },
        { "a short gap on the row: cursor forward", nullptr,
            [](Frame& f) {
                // Writing 'a' leaves the terminal's cursor in column 6, so column 9 is three steps
                // on. The step takes four bytes, where the absolute form \x1b[10G would take five.
                Put(f, 5, 2, 'a', 0x17);
                Put(f, 9, 2, 'b', 0x17);
            },
            "\x1b[3;6Ha\x1b[3Cb\x1b[H" },
        { "a long gap on the row: cursor to the column", nullptr,
            [](Frame& f) {
                // From column 6 to column 70 is 64 steps; \x1b[64C is as long as \x1b[71G, and the
                // absolute form is the one expected.
                Put(f, 5, 2, 'a', 0x17);
                Put(f, 70, 2, 'b', 0x17);
            },
            "\x1b[3;6Ha\x1b[71Gb\x1b[H" },
        { "the next row: CUP", nullptr,
            [](Frame& f) {
                Put(f, 5, 2, 'a', 0x17);
                Put(f, 5, 3, 'b', 0x17);
            },
            "\x1b[3;6Ha\x1b[4;6Hb\x1b[H" },
        { "the last column, then the next row: an explicit move, never the wrap", nullptr,
            [](Frame& f) {
                // After a glyph in the last column, terminals hold the wrap back until the next
                // character, so the position can't be relied on. The move to row 3 leaves out the
                // column, which then defaults to 1.
                Put(f, 79, 2, 'a', 0x17);
                Put(f, 0, 3, 'b', 0x17);
            },
            "\x1b[3;80Ha\x1b[4Hb\x1b[H" },
        { "the last column, then the cursor on that row: CUP, as the column is unknown", nullptr,
            [](Frame& f) {
                // Unlike the other moves along a row, this one must name the row as well, because
                // the glyph in column 79 leaves no known position to start from.
                Put(f, 79, 2, 'a', 0x17);
                f.CursorColumn = 6;
                f.CursorRow = 2;
            },
            "\x1b[3;80Ha\x1b[3;7H" },
        { "the cell under the cursor needs no move", nullptr,
            [](Frame& f) { Put(f, 0, 0, 'a', 0x17); }, "a\x1b[G" },
        { "the bottom right cell", nullptr, [](Frame& f) { Put(f, 79, 24, 'a', 0x17); },
            "\x1b[25;80Ha\x1b[H" },
        { "the cursor moves", nullptr,
            [](Frame& f) {
                f.CursorColumn = 10;
                f.CursorRow = 4;
            },
            "\x1b[5;11H" },
        { "the cursor moves one column on", nullptr, [](Frame& f) { f.CursorColumn = 1; },
            "\x1b[C" },
        { "the cursor moves along its row", nullptr, [](Frame& f) { f.CursorColumn = 20; },
            "\x1b[21G" },
        { "the cursor moves back along its row", [](Frame& f) { f.CursorColumn = 10; },
            [](Frame& f) { f.CursorColumn = 0; }, "\x1b[G" },
        { "the cursor is shown", nullptr, [](Frame& f) { f.CursorVisible = true; }, "\x1b[?25h" },
        { "the cursor is hidden", [](Frame& f) { f.CursorVisible = true; },
            [](Frame& f) { f.CursorVisible = false; }, "\x1b[?25l" },
        { "the cursor is moved, then shown", nullptr,
            [](Frame& f) {
                f.CursorVisible = true;
                f.CursorColumn = 10;
                f.CursorRow = 4;
            },
            "\x1b[5;11H\x1b[?25h" },
        { "the cursor is hidden before a change is drawn", [](Frame& f) { f.CursorVisible = true; },
            [](Frame& f) {
                // Hiding goes out ahead of the drawing, so the cursor isn't seen jumping to the
                // changed cell.
                f.CursorVisible = false;
                Put(f, 5, 2, 'x', 0x17);
            },
            "\x1b[?25l\x1b[3;6Hx\x1b[H" },
        { "a change beside a shown cursor leaves it shown and puts it back",
            [](Frame& f) { f.CursorVisible = true; }, [](Frame& f) { Put(f, 5, 2, 'x', 0x17); },
            "\x1b[3;6Hx\x1b[H" },
        { "a cursor outside the mode stays at its edge", nullptr,
            [](Frame& f) {
                // Column 200 and row 90 are held to 79 and 24, which gives 25;80 counted from 1.
                f.CursorColumn = 200;
                f.CursorRow = 90;
            },
            "\x1b[25;80H" },
        { "a new palette shows nothing in 16 colours", nullptr,
            [](Frame& f) {
                // Colour 1 is the background of the whole frame, yet nothing is sent: in this mode
                // the bytes name colour numbers, and the RGB values never enter them.
                f.Colours[1] = { 1, 2, 3 };
            },
            "" },
        { "the blink switch redraws the cells with bit 7",
            [](Frame& f) { Put(f, 5, 2, 'x', 0x97); }, [](Frame& f) { f.Blink = true; },
            "\x1b[3;6H\x1b[5mx\x1b[H" },
        { "the blink switch alone costs nothing without bit 7", nullptr,
            [](Frame& f) { f.Blink = true; }, "" },
    };
    RunCases(ColourMode::Ansi16, cases, std::size(cases));
}

// The pen after the first frame is AAAAAAh on 0000AAh. Colours are compared by RGB value here, so
// a change of palette can make cells dirty whose character and attribute stayed the same, and two
// indices can count as one colour.
TEST(TerminalWriter, TrueColourSendsTheDacColours)
{
    static const Case cases[] = {
        { "same glyph, same colours", nullptr, [](Frame& f) { Put(f, 5, 2, ' ', 0x17); }, "" },
        { "new glyph", nullptr, [](Frame& f) { Put(f, 5, 2, 'x', 0x17); }, "\x1b[3;6Hx\x1b[H" },
        { "new foreground: yellow is FFh FFh 55h", nullptr,
            [](Frame& f) { Put(f, 5, 2, 'x', 0x1E); }, "\x1b[3;6H\x1b[38;2;255;255;85mx\x1b[H" },
        { "new background: red is AAh 00h 00h", nullptr, [](Frame& f) { Put(f, 5, 2, 'x', 0x47); },
            "\x1b[3;6H\x1b[48;2;170;0;0mx\x1b[H" },
        { "foreground and background, each in its own SGR", nullptr,
            [](Frame& f) { Put(f, 5, 2, 'x', 0x4E); },
            "\x1b[3;6H\x1b[38;2;255;255;85m\x1b[48;2;170;0;0mx\x1b[H" },
        { "a run shares its SGR", nullptr, [](Frame& f) { Text(f, 5, 2, "ab", 0x4E); },
            "\x1b[3;6H\x1b[38;2;255;255;85m\x1b[48;2;170;0;0mab\x1b[H" },
        { "a colour the palette file set", nullptr,
            [](Frame& f) {
                // The palette entry and the cell change together, and the new value must be the
                // one sent: 12h 34h 56h is 18;52;86.
                f.Colours[14] = { 0x12, 0x34, 0x56 };
                Put(f, 5, 2, 'x', 0x1E);
            },
            "\x1b[3;6H\x1b[38;2;18;52;86mx\x1b[H" },
        { "a DAC change redraws the cells whose foreground shows it",
            [](Frame& f) { Put(f, 5, 2, 'x', 0x1E); },
            [](Frame& f) {
                // The 1Eh cell was already drawn and is not touched here. It has to be sent again
                // only because its foreground, entry 14, now has another RGB value.
                f.Colours[14] = { 0x12, 0x34, 0x56 };
            },
            "\x1b[3;6H\x1b[38;2;18;52;86mx\x1b[H" },
        { "a DAC change redraws the cells whose background shows it",
            [](Frame& f) { Put(f, 5, 2, 'x', 0x47); },
            [](Frame& f) {
                f.Colours[4] = { 0x80, 0x00, 0x00 };
            },
            "\x1b[3;6H\x1b[48;2;128;0;0mx\x1b[H" },
        { "a DAC change no cell shows costs nothing", nullptr,
            [](Frame& f) {
                // With 17h everywhere, only entries 7 and 1 are on the screen, so a new entry 5
                // must not cause output.
                f.Colours[5] = { 1, 2, 3 };
            },
            "" },
        { "two indices of one colour need no SGR", nullptr,
            [](Frame& f) {
                // Entry 15 becomes AAAAAAh, which the pen already holds from entry 7. Going from
                // 17h to 1Fh therefore needs the glyph alone.
                f.Colours[15] = f.Colours[7];
                Put(f, 5, 2, 'x', 0x1F);
            },
            "\x1b[3;6Hx\x1b[H" },
        { "bit 7 under the intensity switch: the bright background colour", nullptr,
            [](Frame& f) { Put(f, 5, 2, 'x', 0x97); }, "\x1b[3;6H\x1b[48;2;85;85;255mx\x1b[H" },
        { "bit 7 under the blink switch: blink, the dark background",
            [](Frame& f) { f.Blink = true; }, [](Frame& f) { Put(f, 5, 2, 'x', 0x97); },
            "\x1b[3;6H\x1b[5mx\x1b[H" },
    };
    RunCases(ColourMode::TrueColour, cases, std::size(cases));
}

TEST(TerminalWriter, TheVgaColoursInThe256ColourPalette)
{
    // Worked out by hand from the cube levels 0, 95, 135, 175, 215, 255 and the grey ramp
    // 8, 18, ... 238: AAh lies nearest 175 (AFh), 55h nearest 95 (5Fh); light grey AAAAAAh
    // nearest grey A8A8A8h (248), dark grey 555555h nearest 585858h (240).
    constexpr uint8_t expected[16]
        = { 16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231 };
    // Turns a palette number back into RGB, independently of the code under test. The cube is 16 +
    // 36r + 6g + b: for 130, 114 gives r 3, g 1, b 0, that is 175, 95, 0, the nearest to brown
    // AA5500h. From 232 on it is the grey ramp: 248 gives 8 + 10 * 16 = 168.
    auto entry = [](int i) -> Rgb {
        static constexpr uint8_t levels[6] = { 0, 95, 135, 175, 215, 255 };
        if (i >= 232)
            return { uint8_t(8 + 10 * (i - 232)), uint8_t(8 + 10 * (i - 232)),
                uint8_t(8 + 10 * (i - 232)) };
        return { levels[(i - 16) / 36], levels[(i - 16) / 6 % 6], levels[(i - 16) % 6] };
    };
    // The squared distance orders colours just as the distance does, with no need for a root. The
    // subtraction is done in int, so a negative difference doesn't wrap.
    auto distance = [](Rgb a, Rgb b) {
        return (a.R - b.R) * (a.R - b.R) + (a.G - b.G) * (a.G - b.G) + (a.B - b.B) * (a.B - b.B);
    };
    for (int c = 0; c < 16; ++c) {
        SCOPED_TRACE(c);
        // For light grey the squared distance to A8A8A8h is 3 * 4 = 12, against 3 * 25 = 75 to the
        // cube's AFAFAFh, which is why the ramp wins over the cube.
        EXPECT_EQ(pc::NearestCubeColour(g_vga_colours[c]), expected[c]);
    }
    // Any colour a palette file may set: no entry of cube or ramp lies nearer.
    for (int v = 0; v < 64; v += 3) {
        // Scales a 6-bit DAC value to 8 bits, rounded to the nearest: 21 gives 85, 42 gives 170,
        // 63 gives 255. Steps of 3 from 0 reach 63, so both ends are tried.
        const uint8_t eight = static_cast<uint8_t>((v * 255 + 31) / 63);
        for (Rgb colour : { Rgb { eight, 0, 0 }, Rgb { eight, eight, eight },
                 Rgb { 0x20, eight, uint8_t(255 - eight) } }) {
            const int chosen = pc::NearestCubeColour(colour);
            // Entries 0 to 15 are the ones a terminal theme redefines, so they must not be chosen.
            // Stopping here also keeps entry() from a negative index into levels.
            ASSERT_GE(chosen, 16);
            // Compares with every entry of cube and ramp. Equal distance passes, so the test
            // doesn't prescribe how a tie is settled.
            for (int i = 16; i < 256; ++i)
                ASSERT_GE(distance(colour, entry(i)), distance(colour, entry(chosen))) << i;
        }
    }
    // White on light grey, unreadable with a light theme's 97 on 47 (FFFFFFh on E5E5E5h),
    // stays apart.
    EXPECT_NE(pc::NearestCubeColour(g_vga_colours[15]), pc::NearestCubeColour(g_vga_colours[7]));
}

// The numbers sent are those NearestCubeColour gives for the palette of the frame: 4Eh is yellow
// 227 on red 124, and an entry 14 set to black becomes 16.
TEST(TerminalWriter, Cube256SendsThePaletteEntries)
{
    static const Case cases[] = {
        { "new glyph", nullptr, [](Frame& f) { Put(f, 5, 2, 'x', 0x17); }, "\x1b[3;6Hx\x1b[H" },
        { "foreground and background, each in its own SGR", nullptr,
            [](Frame& f) { Put(f, 5, 2, 'x', 0x4E); },
            "\x1b[3;6H\x1b[38;5;227m\x1b[48;5;124mx\x1b[H" },
        { "a DAC change redraws the cells that show it", [](Frame& f) { Put(f, 5, 2, 'x', 0x1E); },
            [](Frame& f) {
                // Black is far enough from yellow to change the palette number from 227 to 16.
                f.Colours[14] = { 0x00, 0x00, 0x00 };
            },
            "\x1b[3;6H\x1b[38;5;16mx\x1b[H" },
        { "bit 7 under the intensity switch: the bright background colour", nullptr,
            [](Frame& f) { Put(f, 5, 2, 'x', 0x97); }, "\x1b[3;6H\x1b[48;5;63mx\x1b[H" },
        { "bit 7 under the blink switch: blink, the dark background",
            [](Frame& f) { f.Blink = true; }, [](Frame& f) { Put(f, 5, 2, 'x', 0x97); },
            "\x1b[3;6H\x1b[5mx\x1b[H" },
    };
    RunCases(ColourMode::Cube256, cases, std::size(cases));
}

// The PC has blue in bit 0 and red in bit 2, ANSI the other way round, so these bits swap: Eh is
// bright 6 (110b), which becomes 3 (011b) and so 93. Bright colours start at 90 and 100 instead of
// 30 and 40.
TEST(TerminalWriter, Ansi16MapsPcColoursToAnsiOrder)
{
    struct Row {
        uint8_t Colour;
        std::string_view Foreground; // SGR for the colour as foreground
        std::string_view Background; // and as background, bit 7 a bright background
    };
    static constexpr Row rows[] = {
        { 0x0, "30", "40" },
        { 0x1, "34", "44" },
        { 0x2, "32", "42" },
        { 0x3, "36", "46" },
        { 0x4, "31", "41" },
        { 0x5, "35", "45" },
        { 0x6, "33", "43" }, // brown is ANSI yellow
        { 0x7, "37", "47" },
        { 0x8, "90", "100" },
        { 0x9, "94", "104" },
        { 0xA, "92", "102" },
        { 0xB, "96", "106" },
        { 0xC, "91", "101" },
        { 0xD, "95", "105" },
        { 0xE, "93", "103" },
        { 0xF, "97", "107" },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(int(r.Colour));
        // The first frame leaves the pen at foreground 7, background 0.
        for (bool background : { false, true }) {
            Frame first = Blank(0x07);
            // No mode is set, so the expected 16-colour codes also hold the writer to Ansi16 as
            // its default.
            TerminalWriter writer;
            writer.Render(first);
            Frame second = first;
            // As a background, colours 8 to Fh set bit 7. Blink is off in this frame, so Ch gives
            // C7h and a bright red background, 101.
            Put(second, 5, 2, 'x', background ? (r.Colour << 4) | 0x07 : r.Colour);
            std::string sgr(background ? r.Background : r.Foreground);
            // Background 0 and foreground 7 are what the pen already has, so these two expect the
            // glyph with no SGR; the table's 40 and 37 are not compared.
            const bool unchanged = background ? r.Colour == 0 : r.Colour == 7;
            std::string expected = "\x1b[3;6H" + (unchanged ? "" : "\x1b[" + sgr + "m") + "x\x1b[H";
            EXPECT_EQ(Printable(writer.Render(second)), Printable(expected));
        }
    }
}

// A 3 x 2 frame in 1Fh with an 'A' in 70h, small enough to compare a whole redraw.
Frame Small()
{
    Frame f = Blank(0x1F, 3, 2);
    // The odd cell sits in the middle of the second row, so a redraw has to change the pen for it
    // and change it back.
    Put(f, 1, 1, 'A', 0x70);
    return f;
}

// A new writer can't know the terminal's state, so it sends the hide sequence even though the
// frame's cursor is hidden anyway. Each row starts with its own move, and the second row needs no
// SGR until the 'A'.
TEST(TerminalWriter, FirstFrameResetsThePenAndDrawsEveryCell)
{
    TerminalWriter writer;
    EXPECT_EQ(Printable(writer.Render(Small())),
        Printable("\x1b[0m\x1b[40m\x1b[2J\x1b[?25l" // erased in black
                  "\x1b[H\x1b[97;44m   "
                  "\x1b[2H \x1b[30;47mA\x1b[97;44m "
                  "\x1b[H"));
    // Small() builds another frame here, so the empty result shows that frames are compared by
    // content.
    EXPECT_EQ(writer.Render(Small()), "");
}

TEST(TerminalWriter, InvalidateRedrawsEverythingAndSetsTheCursorAnew)
{
    Frame f = Small();
    f.CursorVisible = true;
    f.CursorColumn = 1;
    TerminalWriter writer;
    const std::string first = writer.Render(f);
    // Shows that nothing was pending, so that the output after Invalidate can come from that call
    // alone.
    EXPECT_EQ(writer.Render(f), "");
    writer.Invalidate();
    const std::string again = writer.Render(f);
    EXPECT_EQ(Printable(again), Printable(first));
    // The cursor is shown only at the end, after its move to column 1 of row 0, sent as 1;2.
    EXPECT_EQ(Printable(again),
        Printable("\x1b[0m\x1b[40m\x1b[2J"
                  "\x1b[H\x1b[97;44m   "
                  "\x1b[2H \x1b[30;47mA\x1b[97;44m "
                  "\x1b[1;2H\x1b[?25h"));
}

// The new frame is smaller, so the erase is needed to clear column 3 and row 2 of the old one. No
// hide sequence is expected: a new geometry drops the remembered cells, but the cursor is still
// known to be hidden.
TEST(TerminalWriter, NewGeometryRedrawsEverything)
{
    TerminalWriter writer;
    writer.Render(Blank(0x1F, 4, 3));
    Frame f = Blank(0x1F, 3, 2);
    EXPECT_EQ(Printable(writer.Render(f)),
        Printable("\x1b[0m\x1b[40m\x1b[2J"
                  "\x1b[H\x1b[97;44m   "
                  "\x1b[2H   "
                  "\x1b[H"));
}

TEST(TerminalWriter, NewColourModeRedrawsEverything)
{
    TerminalWriter writer;
    writer.Render(Small());
    // The frame stays the same, but its cells were drawn with 16-colour codes, so every one must
    // be sent again. The erase uses entry 0 of the frame's palette.
    writer.SetColourMode(ColourMode::TrueColour);
    EXPECT_EQ(writer.Mode(), ColourMode::TrueColour);
    EXPECT_EQ(Printable(writer.Render(Small())),
        Printable("\x1b[0m\x1b[48;2;0;0;0m\x1b[2J" // erased in the PC's black
                  "\x1b[H\x1b[38;2;255;255;255m\x1b[48;2;0;0;170m   "
                  "\x1b[2H \x1b[38;2;0;0;0m\x1b[48;2;170;170;170mA"
                  "\x1b[38;2;255;255;255m\x1b[48;2;0;0;170m "
                  "\x1b[H"));
}

// The file manager as it stands after start: the menu bar, two panels with double frames
// and file names, the cursor bar, the command line and the function key line.
Frame PanelScreen()
{
    // Painted from back to front: each later call overwrites what lies under it, so the order of
    // the calls matters.
    Frame f = Blank(0x1F);
    FillRect(f, 0, 0, 80, 1, 0x70);
    Text(f, 2, 0, "Links   Dateien   Befehle   Optionen   Rechts", 0x70);
    static constexpr std::string_view names[] = { "..", "AUTOEXEC.BAT", "COMMAND.COM", "CONFIG.SYS",
        "DOS", "KARU", "SPIELE", "TEXTE", "WINDOWS", "IO.SYS", "MSDOS.SYS" };
    for (int left : { 0, 40 }) {
        // The two boxes take columns 0 to 39 and 40 to 79, rows 1 to 21; the eleven names fill
        // rows 3 to 13 of each.
        DoubleBox(f, left, 1, 40, 21, 0x1B);
        Text(f, left + 2, 2, "Name", 0x1E);
        for (int k = 0; k < static_cast<int>(std::size(names)); ++k)
            Text(f, left + 2, 3 + k, names[k], 0x1B);
    }
    // Changes only the attribute bytes of row 3 between the borders of the left panel, so the ".."
    // under the bar stays.
    for (int column = 1; column < 39; ++column)
        f.Cells[(3 * 80 + column) * 2 + 1] = 0x30; // the cursor bar
    FillRect(f, 0, 22, 80, 2, 0x07);
    Text(f, 0, 23, "C:\\>", 0x07);
    // The _cp437 literals give one byte for each umlaut. In UTF-8 "Menü" would have five bytes and
    // take five cells.
    static constexpr std::string_view keys[] = { "Hilfe", "Menü"_cp437, "Zeigen", "Edit", "Kopie",
        "Umben", "MkDir", "Lösch"_cp437, "Menü"_cp437, "Ende" };
    for (int k = 0; k < 10; ++k) {
        Put(f, k * 8, 24, static_cast<uint8_t>('1' + k % 10), 0x07);
        // Clears seven columns for the label, which together with the one before makes eight per
        // key. The last key covers 73 to 79, so the row is filled exactly.
        FillRect(f, k * 8 + 1, 24, 7, 1, 0x30);
        Text(f, k * 8 + 1, 24, keys[k], 0x30);
    }
    f.CursorVisible = true;
    // Right behind the four characters of the prompt on row 23.
    f.CursorColumn = 4;
    f.CursorRow = 23;
    return f;
}

// A message box over the panels: a double frame in 70h with its text and button, and the
// shadow two columns right and one row down, keeping the characters under it in 08h.
Frame WithMessageBox(Frame f)
{
    // The frame is taken by value, so the caller's panels stay as they were for the comparison.
    // The box covers columns 20 to 59 and rows 8 to 14.
    DoubleBox(f, 20, 8, 40, 7, 0x70);
    Text(f, 35, 8, " Fehler ", 0x70);
    Text(f, 24, 10, "Datei nicht gefunden: CONFIG.BAK", 0x70);
    Text(f, 36, 12, "  OK  ", 0x2F);
    for (int row = 9; row <= 15; ++row) {
        for (int column = 22; column <= 61; ++column) {
            // Beside the box only columns 60 and 61 are in shadow; row 15, below it, is in shadow
            // from 22 to 61.
            if (row == 15 || column >= 60)
                f.Cells[(row * 80 + column) * 2 + 1] = 0x08;
        }
    }
    // Opening the box therefore also hides the cursor, and closing it shows the cursor again; both
    // count in the budget.
    f.CursorVisible = false;
    return f;
}

// A cell counts once even if both its bytes differ. Both frames must have the same size; cursor,
// palette and blink switch are left out.
size_t ChangedCells(const Frame& a, const Frame& b)
{
    size_t changed = 0;
    for (size_t i = 0; i < a.Cells.size(); i += 2)
        changed += a.Cells[i] != b.Cells[i] || a.Cells[i + 1] != b.Cells[i + 1];
    return changed;
}

std::string ModeName(ColourMode mode)
{
    return mode == ColourMode::Ansi16 ? "Ansi16"
        : mode == ColourMode::Cube256 ? "Cube256"
                                      : "TrueColour";
}

// Byte budgets guard against a writer that sends too much (a redraw per change, SGR per
// cell); they count bytes, never time.
TEST(TerminalWriter, FirstFrameFitsItsBudget)
{
    // A bar at the top and at the bottom, so this screen needs a few colour changes as well.
    Frame blank = Blank(0x1F);
    FillRect(blank, 0, 0, 80, 1, 0x70);
    FillRect(blank, 0, 24, 80, 1, 0x70);
    for (ColourMode mode : { ColourMode::Ansi16, ColourMode::Cube256, ColourMode::TrueColour }) {
        const std::pair<const char*, Frame> screens[]
            = { { "blank", blank }, { "panels", PanelScreen() } };
        for (const auto& [name, frame] : screens) {
            SCOPED_TRACE(ModeName(mode) + " " + name);
            TerminalWriter writer;
            writer.SetColourMode(mode);
            const size_t bytes = writer.Render(frame).size();
            ::testing::Test::RecordProperty(ModeName(mode) + "_first_" + name, int(bytes));
            // 2000 cells need at least 2000 bytes, and the 236 border glyphs of the panels take
            // two more each in UTF-8, 2472 in all. The limit of 6144 leaves room for moves and
            // SGR, but not for an SGR per cell.
            EXPECT_LE(bytes, 6u * 1024);
        }
    }
}

TEST(TerminalWriter, OneChangedCellFitsItsBudget)
{
    struct Change {
        const char* Name;
        const char* Key; // the name of its figure in the test report
        int Column, Row;
        uint8_t Character, Attribute;
    };
    // Far from the cursor, with a three-byte glyph and as many SGR fields as a cell can need.
    static constexpr Change changes[] = {
        { "a glyph in a panel", "glyph", 62, 17, 'x', 0x1B },
        { "a frame glyph in new colours", "frame_glyph", 78, 20, 0xCE, 0x4E },
        { "the cursor bar moves onto a name", "bar", 12, 9, 'K', 0x30 },
        { "a blinking cell", "blink", 78, 20, 0xDB, 0xFC },
    };
    for (ColourMode mode : { ColourMode::Ansi16, ColourMode::Cube256, ColourMode::TrueColour }) {
        for (const auto& c : changes) {
            SCOPED_TRACE(ModeName(mode) + " " + c.Name);
            Frame f = PanelScreen();
            // Set before the first Render, so that the switch is not part of the measured change.
            // No attribute in PanelScreen has bit 7, so only the new cell blinks.
            f.Blink = c.Attribute >= 0x80;
            TerminalWriter writer;
            writer.SetColourMode(mode);
            writer.Render(f);
            Put(f, c.Column, c.Row, c.Character, c.Attribute);
            // For the frame glyph in 16 colours the parts add up to 26 bytes: 8 for the move to
            // 21;79, 8 for \x1b[93;41m, 3 for the glyph and 7 to put the cursor back at 24;5.
            const size_t bytes = writer.Render(f).size();
            ::testing::Test::RecordProperty(ModeName(mode) + "_one_cell_" + c.Key, int(bytes));
            // Two direct colours alone take 38 bytes of SGR ("\x1b[38;2;255;255;255m" and its
            // background), so the budget of 32 is that of the 16 colours; in 24-bit colour
            // twice it still catches a writer that sends more than the cell.
            EXPECT_LE(bytes, mode == ColourMode::Ansi16 ? 32u : 64u);
        }
    }
}

TEST(TerminalWriter, MessageBoxFitsItsBudget)
{
    const Frame panels = PanelScreen();
    const Frame box = WithMessageBox(panels);
    const size_t changed = ChangedCells(panels, box);
    // The box has 280 cells and its shadow 52, so 332 change. The check keeps the budgets below
    // from resting on a box that was hardly drawn.
    ASSERT_GT(changed, 300u);
    for (ColourMode mode : { ColourMode::Ansi16, ColourMode::Cube256, ColourMode::TrueColour }) {
        SCOPED_TRACE(ModeName(mode));
        TerminalWriter writer;
        writer.SetColourMode(mode);
        // One writer goes through all three frames, so opening is measured against the panels and
        // closing against the box.
        writer.Render(panels);
        const size_t opened = writer.Render(box).size();
        const size_t closed = writer.Render(panels).size();
        ::testing::Test::RecordProperty(ModeName(mode) + "_changed_cells", int(changed));
        ::testing::Test::RecordProperty(ModeName(mode) + "_open", int(opened));
        ::testing::Test::RecordProperty(ModeName(mode) + "_close", int(closed));
        // For 332 cells this allows 2656 bytes. A cell has room for a three-byte glyph and a share
        // of moves and SGR, but not for a colour sequence of its own.
        EXPECT_LE(opened, 8 * changed);
        EXPECT_LE(closed, 8 * changed);
    }
}

} // namespace
