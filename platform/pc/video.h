#pragma once
// The colour text screen: video memory with a visible and an off-screen page of the
// current geometry, the cursor, the blink/intensity switch, the palette registers and the
// DAC, and the INT 10h functions the programs call. Drawing writes cells only; the back
// end shows the visible page when the program waits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

struct DacEntry {
    uint8_t Red = 0, Green = 0, Blue = 0; // 6 bits each, as the DAC takes them
};

struct VideoState {
    int Columns = 80;
    int Rows = 25;
    // Page 0 is the visible screen (B800h); page 1 the off-screen page. Each cell is two
    // bytes: character, then attribute.
    std::array<std::vector<uint8_t>, 2> Pages;
    std::array<uint8_t, 17> PaletteRegisters {}; // 16 attribute colours and the border
    std::array<DacEntry, 256> Dac {};
    // The character generator: 256 glyphs of up to 32 scan lines (a window back end
    // draws with them; a terminal shows Unicode glyphs instead).
    std::array<uint8_t, 256 * 32> Font {};
    int FontHeight = 16;
    // Raised on every change of geometry, palette or DAC, so a back end knows to redraw.
    uint32_t Generation = 0;
};

VideoState& Video();
void ResetVideo(); // mode 3, 80 x 25, blank in 07h, VGA default palette

// Video memory of a page (0 visible, 1 off-screen): Columns x Rows cells of two bytes.
uint8_t* VideoMemory(int page = 0);
size_t VideoMemorySize();

// Mode 3 with the given geometry: both pages cleared to blanks in 07h, the BIOS data area
// updated (columns at 4Ah, rows - 1 at 84h, the cursor at the top left).
void SetTextMode(int columns, int rows);

// INT 10h AH = 01h: cursor shape; a start line with bit 5 set hides the cursor.
void SetCursorShape(uint8_t start, uint8_t end);
// INT 10h AH = 02h / 03h for page 0, 0-based column and row.
void SetCursorPosition(int column, int row);
struct CursorInfo {
    uint16_t Shape; // start line high, end line low
    int Column;
    int Row;
};
CursorInfo GetCursor();
bool CursorVisible();

// INT 10h AH = 06h (up) / 07h (down): scroll a 0-based inclusive rectangle of page 0 by
// lines (0 blanks it), filling with blanks in attr.
enum class ScrollDirection { Up, Down };
void ScrollWindow(ScrollDirection direction, uint8_t lines, uint8_t attr, int left, int top,
    int right, int bottom);

// INT 10h AX = 1003h: BL = 0 intensity (bit 7 a bright background), 1 blink.
void SetBlink(bool blink);
bool BlinkEnabled();

// INT 10h AX = 1002h: palette registers 0-15 and the border.
void SetPaletteRegisters(const std::array<uint8_t, 17>& registers);
// Ports 3C8h/3C9h.
void SetDacRegister(int index, DacEntry entry);
DacEntry GetDacRegister(int index);

// The colour an attribute colour index (0-15) shows as, 8 bits per channel: through the
// palette register to the DAC, each 6-bit value v shown as v * 255 / 63 rounded.
struct Rgb {
    uint8_t R = 0, G = 0, B = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
Rgb AttributeColour(int index);

// INT 10h AX = 1100h: load glyphs into the character generator.
void LoadGlyphs(const uint8_t* glyphs, int count, int first, int height);

} // namespace pc
