#pragma once
// The colour text screen: video memory with a visible and an off-screen page of the
// current geometry, the cursor, the blink/intensity switch, the palette registers and the
// DAC, the character generator, the VGA's registers as its ports reach them, and the INT 10h
// functions the programs call. Drawing writes cells only; the back end shows the visible
// page when the program waits.
//
// The geometry a back end shows comes from the registers, as on a VGA: columns from the
// CRT controller's horizontal display end, scan lines from its vertical display end, the
// character height from its maximum scan line, 8 or 9 dots per character from the
// sequencer's clocking mode. Video memory keeps its contents when they change.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

struct DacEntry {
    uint8_t Red = 0, Green = 0, Blue = 0; // 6 bits each, as the DAC takes them
};

// The registers behind the VGA's ports (3C0h-3CFh, 3D4h/3D5h, 3DAh).
struct VgaRegisters {
    uint8_t Misc = 0; // miscellaneous output: bits 7-6 the sync polarity that selects 350, 400
                      // or 480 lines, bits 3-2 the dot clock
    uint8_t SequencerIndex = 0;
    std::array<uint8_t, 5> Sequencer {};
    uint8_t CrtcIndex = 0;
    std::array<uint8_t, 25> Crtc {};
    // The attribute controller: one port for index and data, a flip-flop between them that a
    // read of 3DAh resets. Registers 0-15 are VideoState::PaletteRegisters, 11h its border.
    uint8_t AttributeIndex = 0; // bit 5: the palette is in use by the display
    bool AttributeDataNext = false;
    std::array<uint8_t, 5> AttributeMode {}; // registers 10h-14h (11h mirrored)
    uint8_t DacWriteIndex = 0;
    uint8_t DacReadIndex = 0;
    uint8_t DacComponent = 0; // red, green, blue of the entry in progress
    std::array<uint8_t, 3> DacLatch {};
    uint32_t StatusReads = 0; // 3DAh: the retrace bits change with every read
    uint8_t NextScanLines = 2; // INT 10h 12h/30h for the next mode set: 0 200, 1 350, 2 400
};

// The most cells a page holds: 94 columns of 60 rows, with room to spare.
constexpr int MaxPageCells = 8192;

struct VideoState {
    int Columns = 80;
    int Rows = 25;
    int CharHeight = 16; // scan lines per character row
    int DotsPerCharacter = 9; // 9 in the 80-column modes, 8 with the 94-column timing
    int ScanLines = 400; // 350, 400 or 480
    // Page 0 is the visible screen (B800h); page 1 the off-screen page. Each cell is two
    // bytes: character, then attribute. A page holds MaxPageCells; the geometry uses the
    // first Columns x Rows of them.
    std::array<std::vector<uint8_t>, 2> Pages;
    std::array<uint8_t, 17> PaletteRegisters {}; // 16 attribute colours and the border
    std::array<DacEntry, 256> Dac {};
    VgaRegisters Vga;
    // The character generator, block 0 (the one the display shows): 256 glyphs of 32 scan
    // lines, bit 7 the leftmost pixel. A window back end draws with them; a terminal shows
    // Unicode glyphs instead. FontHeight is the height of the set loaded last.
    std::array<uint8_t, 256 * 32> Font {};
    int FontHeight = 16;
    // Raised on every change of geometry, palette, DAC or font, so a back end knows to redraw.
    uint32_t Generation = 0;
};

VideoState& Video();
void ResetVideo(); // mode 3, 80 x 25, blank in 07h, VGA default palette

// Video memory of a page (0 visible, 1 off-screen): Columns x Rows cells of two bytes.
uint8_t* VideoMemory(int page = 0);
size_t VideoMemorySize();

// INT 10h AH = 00h: sets a video mode; only text mode 3 exists. The registers take the
// mode-3 values for the scan lines chosen with SelectScanLines (400 unless 350 was asked
// for), the ROM set of that height is loaded, the DAC and the palette registers return to
// their defaults, blinking is on, both pages are cleared to blanks in 07h and the BIOS data
// area holds 80 x 25 with the cursor at the top left.
void SetVideoMode(uint8_t mode);
// INT 10h AH = 12h, BL = 30h: the scan lines of the next mode set (AL = 0 200, 1 350,
// 2 400); AL = 12h is the answer for a valid choice.
uint8_t SelectScanLines(uint8_t al);
// INT 10h AX = 1A00h: the display combination code: BL = 08h, a VGA with a colour display;
// AL = 1Ah says the function exists.
struct DisplayCombination {
    uint8_t Al;
    uint8_t Bl;
};
DisplayCombination ReadDisplayCombination();

// The VGA's ports. Writes to the index and data ports of the sequencer, the CRT controller
// and the attribute controller, the miscellaneous output, the DAC; reads of 3CCh, 3C1h,
// 3C5h, 3D5h, 3C9h and the input status at 3DAh. Other ports read FFh.
void OutPort(uint16_t port, uint8_t value);
uint8_t InPort(uint16_t port);

// Register values a mode change writes. The toolkit writes them through the ports; the
// headless start takes the same values.
struct PortWrite {
    uint8_t Register;
    uint8_t Value;
};
// The 94-column timing (CRT controller registers; 8-dot characters come with it).
extern const std::array<PortWrite, 7> Crtc94ColumnTiming;
// The 480-line timing (CRT controller registers).
extern const std::array<PortWrite, 8> Crtc480LineTiming;

// Text mode 3 with the given geometry, as the toolkit's mode set leaves it (without a font
// of its own): for the headless start and the tests. Both pages cleared, the BIOS data area
// updated (columns at 4Ah, rows - 1 at 84h, character height at 85h).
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

// INT 10h AX = 1100h: load count glyphs of height bytes each from code first into a block
// of the character generator. Only block 0 is shown; glyphs for other blocks are dropped.
void LoadGlyphs(const uint8_t* glyphs, int count, int first, int height, uint8_t block = 0);
// INT 10h AH = 11h with AL = 01h (8x14), 02h (8x8) or 04h (8x16): a ROM set into a block.
void LoadRomFont(uint8_t al, uint8_t block);
// The ROM sets: 256 glyphs of the given height (8, 14 or 16); nullptr for another height.
const uint8_t* RomFont(int height);

} // namespace pc
