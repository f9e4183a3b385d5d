#pragma once
// The lowest drawing layer: the cells of the colour text screen, read and written directly
// in video memory, one cell being a code page 437 character followed by its attribute. The
// BIOS is called only to scroll or clear a rectangle, for the cursor shape and for the
// blink/intensity switch.
//
// Coordinates are 1-based (column x, row y), rectangles (x1, y1, x2, y2) have inclusive
// corners; only ScrollRect and ConsoleWindow are 0-based, as the BIOS and the run-time
// console have them. The primitives never touch the mouse pointer: a caller that draws
// where the pointer may be hides it first. Nothing here allocates; whatever would land
// outside video memory is dropped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tk {

// Which page of video memory the primitives write to. The window manager points them at
// the off-screen page while it re-stacks windows and then shows the result in one copy.
enum class VideoPage : uint8_t {
    Visible = 0,
    OffScreen = 1,
};

// The run-time console's output rectangle: each corner packed as (row - 1) * 256 +
// (column - 1), so both are 0-based and inclusive. The ANSI writer and the DOS output
// window write inside it.
struct ConsoleRect {
    uint16_t TopLeft = 0;
    uint16_t BottomRight = 0;

    int Left() const { return TopLeft & 0xFF; }
    int Top() const { return TopLeft >> 8; }
    int Right() const { return BottomRight & 0xFF; }
    int Bottom() const { return BottomRight >> 8; }
};

struct ScreenState {
    VideoPage VideoSegment = VideoPage::Visible;
    bool Monochrome = false; // the CRTC sits at 3B4h, so the display segment is B000h
    int ScreenCols = 80;
    int ScreenRows = 25;
    int RowBytes = 160;
    // Start line in the high byte, end line in the low byte, as HideCursor found it.
    uint16_t SavedCursorShape = 0;
    // Shared with the run-time console output, so console text and toolkit text have one
    // current colour and one output rectangle.
    ConsoleRect ConsoleWindow { 0, 0x184F };
    uint8_t CurrentAttr = 0x07;
};

ScreenState& Screen();
// The state of a program that has just started: colour 07h, the console window the whole
// screen, then InitScreen. Every unit test starts from it.
void ResetScreen();

// Reads the geometry from the BIOS data area and points the primitives at the visible
// page. Run at start, after the number of rows changed and after a command run in place.
void InitScreen();

// The page the primitives write to, and its size in bytes.
uint8_t* ScreenBuffer();
size_t ScreenBufferSize();

// Writes s with CurrentAttr from (x, y) rightwards. A text longer than the rest of the row
// goes on in the first cells of the next row.
void WriteAt(int x, int y, std::string_view s);
// Sets the attribute of count cells from (x, y); only the low byte of count counts, so 256
// changes nothing and 300 changes 44 cells. Characters stay.
void SetAttrRun(int x, int y, uint8_t attr, int count);
void FillAttrRect(int x1, int y1, int x2, int y2, uint8_t attr);

// BIOS scroll or clear of a 0-based rectangle, filled with CurrentAttr. The high byte of
// function is 06h (up) or 07h (down), the low byte the number of lines, 0 blanking the
// whole rectangle.
enum ScrollFunction : uint16_t {
    ScrollClear = 0x0600,
    ScrollUpOne = 0x0601,
    ScrollDownOne = 0x0701,
};
void ScrollRect(int left, int top, int right, int bottom, uint16_t function);

// The eight frame pieces of a style.
enum FramePiece : uint8_t {
    FrameTopLeft = 0,
    FrameTopRight = 1,
    FrameTop = 2,
    FrameBottom = 3,
    FrameLeft = 4,
    FrameRight = 5,
    FrameBottomLeft = 6,
    FrameBottomRight = 7,
};
enum FrameStyle : int {
    FrameSingle = 0,
    FrameDouble = 1,
    FrameDoubleHorizontal = 2, // double horizontal, single vertical lines
    FrameDoubleVertical = 3, // single horizontal, double vertical lines
    FrameFontCodes = 4, // codes 00h-07h, drawn with whatever the loaded font has there
    FrameBlock = 5,
    FrameBlank = 6, // a box without a visible frame
};
inline constexpr int FrameStyleCount = 7;
inline constexpr std::array<std::array<uint8_t, 8>, FrameStyleCount> FrameStyles = { {
    { 0xDA, 0xBF, 0xC4, 0xC4, 0xB3, 0xB3, 0xC0, 0xD9 },
    { 0xC9, 0xBB, 0xCD, 0xCD, 0xBA, 0xBA, 0xC8, 0xBC },
    { 0xD5, 0xB8, 0xCD, 0xCD, 0xB3, 0xB3, 0xD4, 0xBE },
    { 0xD6, 0xB7, 0xC4, 0xC4, 0xBA, 0xBA, 0xD3, 0xBD },
    { 0x00, 0x01, 0x04, 0x05, 0x06, 0x07, 0x02, 0x03 },
    { 0xDB, 0xDB, 0xDF, 0xDC, 0xDB, 0xDB, 0xDB, 0xDB },
    { 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20 },
} };

// Blanks the rectangle in fill_attr and draws its frame in frame_attr. CurrentAttr is
// left as it was. A style outside 0-6 draws the single-line frame.
void DrawFrame(int x1, int y1, int x2, int y2, int style, uint8_t frame_attr, uint8_t fill_attr);

// Darkens the cells right of (two columns, fewer at the right screen edge) and below the
// rectangle: a cell of shadow_attr stays, one with a bright background loses the bright
// bits, any other gets shadow_attr. Characters stay.
void DrawShadow(int x1, int y1, int x2, int y2, uint8_t shadow_attr);

// The attributes of the shadow cells, in this order: for each row y1 + 1 to y2 the columns
// x2 + 1 and x2 + 2, then row y2 + 1 from column x1 + 1 to x2 + 2. Cells off the screen are
// skipped and their bytes left alone.
size_t ShadowBufferSize(int x1, int y1, int x2, int y2);
void SaveShadow(int x1, int y1, int x2, int y2, std::span<uint8_t> buffer);
void RestoreShadow(int x1, int y1, int x2, int y2, std::span<const uint8_t> buffer);

// A ScreenSave: width x height cells of two bytes (character, attribute), row by row from
// the top, no header. The size is computed in 16 bits. The caller owns the buffer; a
// buffer shorter than the rectangle is used as far as it goes.
uint16_t RectBufferSize(int x1, int y1, int x2, int y2);
void SaveRect(int x1, int y1, int x2, int y2, std::span<uint8_t> buffer);
void RestoreRect(int x1, int y1, int x2, int y2, std::span<const uint8_t> buffer);
// Exchanges the rectangle's cells with the buffer in place: the screen then shows what
// the buffer held and the buffer holds what the screen showed.
void SwapRect(int x1, int y1, int x2, int y2, std::span<uint8_t> buffer);

// Sets ConsoleWindow to the 1-based inclusive rectangle, unchecked.
void SetWindow(int x1, int y1, int x2, int y2);

// Cursor shapes the programs use.
inline constexpr uint8_t CursorUnderlineStart = 0x0C; // the underline of 14-line cells
inline constexpr uint8_t CursorUnderlineEnd = 0x0D;
inline constexpr uint8_t CursorHiddenStart = 0x26; // bit 5 of the start line switches it off

// Remembers the cursor shape in SavedCursorShape and hides the cursor.
void HideCursor();
void SetCursorShape(int start_line, int end_line); // low bytes used
// Sets the shape HideCursor remembered.
void RestoreCursor();

// What attribute bit 7 does: make the character blink, or select one of the eight bright
// background colours.
enum class Bit7 {
    Blink,
    BrightBackground,
};
void SetIntenseBackground(Bit7 meaning);

} // namespace tk
