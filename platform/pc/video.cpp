/*
 * Models a VGA in text mode: registers, DAC, font and pages of character and attribute bytes, all
 * in one shared state. Port writes and mode sets change the registers, and ApplyRegisters derives
 * columns, rows and character height from them. Changes of geometry, colours, font or blinking
 * raise Generation; ScrollWindow and writes through VideoMemory do not. Cursor shape and position
 * live in the BIOS data area instead. SetVideoMode sizes the pages, so it comes before any use of
 * their memory.
 */
#include "platform/pc/video.h"

#include "platform/pc/bios_data.h"

#include <algorithm>
#include <cstring>

namespace pc {

// The ROM character sets, generated from console fonts by build-font.
extern const uint8_t RomFont8x16[];
extern const uint8_t RomFont8x14[];
extern const uint8_t RomFont8x8[];

namespace {
    VideoState g_video;

    // The VGA's power-on DAC: the 64 EGA colours, each channel from two bits (2Ah and 15h).
    DacEntry EgaColour(int i)
    {
        // Bits 0 to 2 add 2Ah to blue, green and red, bits 3 to 5 add 15h. Brown, 14h, has bits 2
        // and 4 set: red 2Ah, green 15h, blue 0.
        auto channel = [i](int low_bit, int high_bit) {
            return static_cast<uint8_t>(((i >> low_bit) & 1) * 0x2A + ((i >> high_bit) & 1) * 0x15);
        };
        return { channel(2, 5), channel(1, 4), channel(0, 3) };
    }

    constexpr std::array<uint8_t, 17> DefaultPaletteRegisters = {
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, // brown takes the EGA colour 14h
        0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
        0x00, // border
    };

    void ClearPage(std::vector<uint8_t>& page)
    {
        for (size_t i = 0; i < page.size(); i += 2) {
            page[i] = ' ';
            page[i + 1] = 0x07;
        }
    }

    // Rounds to the nearest step: 2Ah gives (42 * 255 + 31) / 63 = 170, and 3Fh gives 255.
    uint8_t Scale6To8(uint8_t v)
    {
        return static_cast<uint8_t>(((v & 0x3F) * 255 + 31) / 63);
    }

    // Mode 3 as the VGA BIOS programs it: 720 x 400 with 9 x 16 characters, or 720 x 350
    // with 9 x 14 characters.
    constexpr std::array<uint8_t, 25> Crtc400Lines = {
        0x5F,
        0x4F,
        0x50,
        0x82,
        0x55,
        0x81,
        0xBF,
        0x1F,
        0x00,
        0x4F,
        0x0D,
        0x0E,
        0x00,
        0x00,
        0x00,
        0x00,
        0x9C,
        0x8E,
        0x8F,
        0x28,
        0x1F,
        0x96,
        0xB9,
        0xA3,
        0xFF,
    };
    constexpr std::array<uint8_t, 25> Crtc350Lines = {
        0x5F,
        0x4F,
        0x50,
        0x82,
        0x55,
        0x81,
        0xBF,
        0x1F,
        0x00,
        0x4D,
        0x0B,
        0x0C,
        0x00,
        0x00,
        0x00,
        0x00,
        0x83,
        0x85,
        0x5D,
        0x28,
        0x1F,
        0x63,
        0xBA,
        0xA3,
        0xFF,
    };
    constexpr uint8_t Misc400Lines = 0x67, Misc350Lines = 0xA7;
    constexpr std::array<uint8_t, 5> SequencerMode3 = { 0x03, 0x00, 0x03, 0x00, 0x02 };
    // Attribute controller 10h-14h: blinking and line graphics on, all planes, panning 8
    // (the ninth dot).
    constexpr std::array<uint8_t, 5> AttributeMode3 = { 0x0C, 0x00, 0x0F, 0x08, 0x00 };
    constexpr uint8_t AttributeBlink = 0x08;
    constexpr uint8_t CrtcProtect = 0x80; // register 11h: registers 0-7 are read-only

    // The display follows the registers while the sequencer runs; during a synchronous
    // reset (register 0 not 03h) the new values wait.
    void ApplyRegisters()
    {
        const VgaRegisters& r = g_video.Vga;
        if ((r.Sequencer[0] & 0x03) != 0x03)
            return;
        // With the 400-line table, register 1 is 4Fh, so 80 columns. Register 12h is 8Fh and bit 1
        // of register 7 adds 100h, so 18Fh + 1 = 400 lines. The low five bits of register 9 give
        // 15 + 1 = 16 lines per character, hence 25 rows.
        const int columns = r.Crtc[0x01] + 1;
        const int lines
            = (r.Crtc[0x12] | (r.Crtc[0x07] & 0x02) << 7 | (r.Crtc[0x07] & 0x40) << 3) + 1;
        const int height = (r.Crtc[0x09] & 0x1F) + 1;
        // A partial row at the bottom is dropped, and the upper bound keeps the screen within the
        // MaxPageCells that each page holds.
        const int rows = std::clamp(lines / height, 1, MaxPageCells / columns);
        const int dots = (r.Sequencer[1] & 0x01) ? 8 : 9;
        if (columns == g_video.Columns && rows == g_video.Rows && height == g_video.CharHeight
            && dots == g_video.DotsPerCharacter && lines == g_video.ScanLines)
            return;
        g_video.Columns = columns;
        g_video.Rows = rows;
        g_video.CharHeight = height;
        g_video.DotsPerCharacter = dots;
        g_video.ScanLines = lines;
        ++g_video.Generation;
    }

    void WriteCrtc(uint8_t index, uint8_t value)
    {
        auto& crtc = g_video.Vga.Crtc;
        if (index >= crtc.size())
            return;
        // Register 11h lies outside the protected range, so writing it with bit 7 clear unlocks
        // registers 0 to 7.
        if ((crtc[0x11] & CrtcProtect) && index <= 0x07) {
            // Only the line-compare bit of the overflow register stays writable.
            if (index == 0x07)
                crtc[0x07] = static_cast<uint8_t>((crtc[0x07] & ~0x10) | (value & 0x10));
            return;
        }
        crtc[index] = value;
        ApplyRegisters();
    }

    // One port takes index and data in turn, and AttributeDataNext tells which is due. Reading
    // port 3DAh makes the next write an index. The data byte ends the pair even if its register is
    // locked or does not exist.
    void WriteAttribute(uint8_t value)
    {
        auto& vga = g_video.Vga;
        if (!vga.AttributeDataNext) {
            vga.AttributeIndex = value & 0x3F;
            vga.AttributeDataNext = true;
            return;
        }
        vga.AttributeDataNext = false;
        const uint8_t index = vga.AttributeIndex & 0x1F;
        if (index < 16) {
            // While the display uses the palette (bit 5 of the index), it cannot be written.
            if (!(vga.AttributeIndex & 0x20)) {
                g_video.PaletteRegisters[index] = value & 0x3F;
                ++g_video.Generation;
            }
        } else if (index <= 0x14) {
            vga.AttributeMode[index - 0x10] = value;
            if (index == 0x11)
                g_video.PaletteRegisters[16] = value;
            ++g_video.Generation;
        }
    }

    // Collects red, green and blue in the latch and stores the entry only on the third write, so a
    // half-written colour never shows. The index then moves on, ready for the next entry.
    void WriteDac(uint8_t value)
    {
        auto& vga = g_video.Vga;
        vga.DacLatch[vga.DacComponent++] = value & 0x3F;
        if (vga.DacComponent < 3)
            return;
        vga.DacComponent = 0;
        SetDacRegister(vga.DacWriteIndex++, { vga.DacLatch[0], vga.DacLatch[1], vga.DacLatch[2] });
    }

    // DacComponent is shared with WriteDac; writing either DAC index in OutPort sets it to 0, so a
    // new run starts at red.
    uint8_t ReadDac()
    {
        auto& vga = g_video.Vga;
        const DacEntry& d = g_video.Dac[vga.DacReadIndex];
        const uint8_t value = vga.DacComponent == 0 ? d.Red
            : vga.DacComponent == 1                 ? d.Green
                                                    : d.Blue;
        if (++vga.DacComponent == 3) {
            vga.DacComponent = 0;
            ++vga.DacReadIndex;
        }
        return value;
    }

    void ResetDacAndPalette()
    {
        for (int i = 0; i < 64; ++i)
            g_video.Dac[i] = EgaColour(i);
        for (int i = 64; i < 256; ++i)
            g_video.Dac[i] = {};
        g_video.PaletteRegisters = DefaultPaletteRegisters;
    }
} // namespace

VideoState& Video()
{
    return g_video;
}

// The state is replaced first because SetVideoMode reads NextScanLines from it. The page vectors
// are replaced too, so pointers from VideoMemory must be fetched again.
void ResetVideo()
{
    g_video = {};
    SetVideoMode(0x03);
}

uint8_t* VideoMemory(int page)
{
    return g_video.Pages[page & 1].data();
}

// Counts only the bytes on show, 80 * 25 * 2 = 4000 after a mode set; the page keeps room for
// MaxPageCells.
size_t VideoMemorySize()
{
    return static_cast<size_t>(g_video.Columns) * g_video.Rows * 2;
}

// The mode number is ignored: each call sets up 80 x 25 text, clears the pages and restores
// palette, DAC and font. NextScanLines of 1 gives 350 lines with 14-line characters, other values
// 400 lines with 16.
void SetVideoMode(uint8_t /*mode*/)
{
    auto& vga = g_video.Vga;
    const bool lines350 = vga.NextScanLines == 1;
    vga.Misc = lines350 ? Misc350Lines : Misc400Lines;
    vga.Sequencer = SequencerMode3;
    vga.Crtc = lines350 ? Crtc350Lines : Crtc400Lines;
    vga.AttributeMode = AttributeMode3;
    vga.AttributeIndex = 0x20;
    vga.AttributeDataNext = false;
    ResetDacAndPalette();
    for (auto& page : g_video.Pages) {
        page.resize(static_cast<size_t>(MaxPageCells) * 2);
        ClearPage(page);
    }
    // Needs the CRTC and sequencer tables in place, and must precede the BIOS character height,
    // which is taken from its result.
    ApplyRegisters();
    LoadRomFont(lines350 ? 0x01 : 0x04, 0);
    SetBiosWord(BiosScreenColumns, 80);
    SetBiosByte(BiosScreenRows, 24);
    SetBiosWord(BiosCharHeight, static_cast<uint16_t>(g_video.CharHeight));
    SetBiosByte(BiosModeControl, 0x29); // mode 3 with blinking on
    SetBiosWord(BiosCursorShape, lines350 ? 0x0B0C : 0x0D0E);
    SetBiosWord(BiosCursorPos, 0);
    ++g_video.Generation;
}

// Only notes the choice for the next SetVideoMode. A value above 2 returns 0 and leaves the
// earlier choice.
uint8_t SelectScanLines(uint8_t al)
{
    if (al > 2)
        return 0;
    g_video.Vga.NextScanLines = al;
    return 0x12;
}

DisplayCombination ReadDisplayCombination()
{
    return { 0x1A, 0x08 };
}

const std::array<PortWrite, 7> Crtc94ColumnTiming = { {
    { 0x00, 0x6C },
    { 0x01, 0x5D },
    { 0x02, 0x5E },
    { 0x03, 0x8F },
    { 0x04, 0x62 },
    { 0x05, 0x8E },
    { 0x13, 0x2F },
} };

const std::array<PortWrite, 8> Crtc480LineTiming = { {
    { 0x06, 0x0B },
    { 0x07, 0x3E },
    { 0x09, 0x4F },
    { 0x10, 0xEA },
    { 0x11, 0x8C },
    { 0x12, 0xDF },
    { 0x15, 0xE7 },
    { 0x16, 0x04 },
} };

// Data ports write the register last selected through their index port. Data for a sequencer or
// CRTC index past the end is dropped.
void OutPort(uint16_t port, uint8_t value)
{
    auto& vga = g_video.Vga;
    switch (port) {
    case 0x3C0:
        WriteAttribute(value);
        break;
    case 0x3C2:
        vga.Misc = value;
        break;
    case 0x3C4:
        vga.SequencerIndex = value;
        break;
    case 0x3C5:
        if (vga.SequencerIndex < vga.Sequencer.size()) {
            vga.Sequencer[vga.SequencerIndex] = value;
            ApplyRegisters();
        }
        break;
    case 0x3C7:
        vga.DacReadIndex = value;
        vga.DacComponent = 0;
        break;
    case 0x3C8:
        vga.DacWriteIndex = value;
        vga.DacComponent = 0;
        break;
    case 0x3C9:
        WriteDac(value);
        break;
    case 0x3D4:
        vga.CrtcIndex = value;
        break;
    case 0x3D5:
        WriteCrtc(vga.CrtcIndex, value);
        break;
    default:
        break;
    }
}

// Some reads have effects: 3C9h steps through the DAC and 3DAh resets the attribute flip-flop. An
// index without a register reads as 0, a port without a case as FFh.
uint8_t InPort(uint16_t port)
{
    auto& vga = g_video.Vga;
    switch (port) {
    case 0x3C1:
        return (vga.AttributeIndex & 0x1F) < 16
            ? g_video.PaletteRegisters[vga.AttributeIndex & 0x0F]
            : (vga.AttributeIndex & 0x1F) <= 0x14
            ? vga.AttributeMode[(vga.AttributeIndex & 0x1F) - 0x10]
            : 0;
    case 0x3C4:
        return vga.SequencerIndex;
    case 0x3C5:
        return vga.SequencerIndex < vga.Sequencer.size() ? vga.Sequencer[vga.SequencerIndex] : 0;
    case 0x3C9:
        return ReadDac();
    case 0x3CC:
        return vga.Misc;
    case 0x3D4:
        return vga.CrtcIndex;
    case 0x3D5:
        return vga.CrtcIndex < vga.Crtc.size() ? vga.Crtc[vga.CrtcIndex] : 0;
    case 0x3DA: {
        // Display-enable and vertical retrace change with every read, so a wait for the
        // start of a retrace ends at once; the read also resets the attribute flip-flop.
        vga.AttributeDataNext = false;
        const uint8_t retrace = (++vga.StatusReads & 1) ? 0x09 : 0x00;
        return retrace;
    }
    default:
        return 0xFF;
    }
}

// Starts from mode 3, which clears the pages, then patches the register arrays directly, so the
// geometry changes in one step at ApplyRegisters. Any column count but 94 leaves 80.
void SetTextMode(int columns, int rows)
{
    // 43 rows need 350 lines: 350 / 8 = 43, where 400 lines would give 50.
    const bool lines350 = rows == 43;
    SelectScanLines(lines350 ? 1 : 2);
    SetVideoMode(0x03);
    auto& vga = g_video.Vga;
    vga.Sequencer[0] = 0x01; // the synchronous reset holds the display while it changes
    vga.Crtc[0x11] &= ~CrtcProtect;
    if (columns == 94) {
        vga.Misc = (vga.Misc & 0xF3) | 0x04;
        // At 8 dots per character, 94 columns take 752 dots; 80 columns of 9 take 720.
        vga.Sequencer[1] |= 0x01;
        for (const PortWrite& w : Crtc94ColumnTiming)
            vga.Crtc[w.Register] = w.Value;
    }
    if (rows == 30 || rows == 34 || rows == 60) {
        vga.Misc |= 0xC0;
        for (const PortWrite& w : Crtc480LineTiming)
            vga.Crtc[w.Register] = w.Value;
    }
    // 480 lines give 30 rows of 16, 34 of 14 (4 lines left over) or 60 of 8; 400 lines give 25 of
    // 16 or 50 of 8.
    const int height = rows == 25 || rows == 30 ? 16 : rows == 34 ? 14 : 8;
    // Must follow the 480-line table, which sets register 9 for 16-line characters. The top three
    // bits are kept.
    vga.Crtc[0x09] = static_cast<uint8_t>((vga.Crtc[0x09] & 0xE0) | (height - 1));
    vga.Crtc[0x11] |= CrtcProtect;
    vga.Sequencer[0] = 0x03;
    ApplyRegisters();
    if (height != g_video.FontHeight)
        LoadRomFont(height == 16 ? 0x04 : height == 14 ? 0x01 : 0x02, 0);
    SetBiosWord(BiosScreenColumns, static_cast<uint16_t>(g_video.Columns));
    SetBiosByte(BiosScreenRows, static_cast<uint8_t>(g_video.Rows - 1));
    SetBiosWord(BiosCharHeight, static_cast<uint16_t>(g_video.CharHeight));
    // A later plain mode set then gets 400 lines, not the 350 of a 43-row screen.
    SelectScanLines(2);
}

void SetCursorShape(uint8_t start, uint8_t end)
{
    SetBiosWord(BiosCursorShape, static_cast<uint16_t>(start << 8 | end));
}

// Row goes in the high byte, column in the low one: column 5 of row 3 is stored as 0305h.
void SetCursorPosition(int column, int row)
{
    SetBiosWord(BiosCursorPos, static_cast<uint16_t>((row & 0xFF) << 8 | (column & 0xFF)));
}

CursorInfo GetCursor()
{
    uint16_t pos = BiosWord(BiosCursorPos);
    return { BiosWord(BiosCursorShape), pos & 0xFF, pos >> 8 };
}

bool CursorVisible()
{
    // Bit 5 of the start line switches the cursor off (the programs hide it with 2600h).
    return (BiosWord(BiosCursorShape) & 0x2000) == 0;
}

// Scrolls a window of page 0, bounds inclusive, and fills the freed rows with blanks in attr.
// Scrolling rows 5 to 9 up by 2 moves rows 7 to 9 to 5 to 7 and blanks 8 and 9. A count of 0, or
// of the window height or more, blanks it all.
void ScrollWindow(ScrollDirection direction, uint8_t lines, uint8_t attr, int left, int top,
    int right, int bottom)
{
    const int cols = g_video.Columns;
    right = std::min(right, cols - 1);
    bottom = std::min(bottom, g_video.Rows - 1);
    if (left > right || top > bottom)
        return;
    const int height = bottom - top + 1;
    const int n = (lines == 0 || lines >= height) ? height : lines;
    uint8_t* mem = VideoMemory(0);
    auto row_ptr = [&](int row) { return mem + (static_cast<size_t>(row) * cols + left) * 2; };
    const size_t row_bytes = static_cast<size_t>(right - left + 1) * 2;
    // Rows are copied starting at the edge they move towards, so each source row is read before it
    // is overwritten.
    if (direction == ScrollDirection::Up) {
        for (int row = top; row + n <= bottom; ++row)
            std::memmove(row_ptr(row), row_ptr(row + n), row_bytes);
    } else {
        for (int row = bottom; row - n >= top; --row)
            std::memmove(row_ptr(row), row_ptr(row - n), row_bytes);
    }
    const int blank_first = direction == ScrollDirection::Up ? bottom - n + 1 : top;
    for (int row = blank_first; row < blank_first + n; ++row) {
        uint8_t* p = row_ptr(row);
        for (size_t i = 0; i < row_bytes; i += 2) {
            p[i] = ' ';
            p[i + 1] = attr;
        }
    }
}

// Keeps two records in step: bit 5 of the BIOS mode byte and bit 3 of the attribute mode control,
// the one BlinkEnabled reads.
void SetBlink(bool blink)
{
    uint8_t mode = BiosByte(BiosModeControl);
    SetBiosByte(BiosModeControl, blink ? (mode | 0x20) : (mode & ~0x20));
    auto& control = g_video.Vga.AttributeMode[0];
    control = blink ? (control | AttributeBlink) : (control & ~AttributeBlink);
    ++g_video.Generation;
}

bool BlinkEnabled()
{
    // What the display does is the attribute controller's mode control register.
    return (g_video.Vga.AttributeMode[0] & AttributeBlink) != 0;
}

// Replaces all 17 registers whatever the palette lock that WriteAttribute obeys.
void SetPaletteRegisters(const std::array<uint8_t, 17>& registers)
{
    g_video.PaletteRegisters = registers;
    ++g_video.Generation;
}

void SetDacRegister(int index, DacEntry entry)
{
    g_video.Dac[index & 0xFF] = { static_cast<uint8_t>(entry.Red & 0x3F),
        static_cast<uint8_t>(entry.Green & 0x3F), static_cast<uint8_t>(entry.Blue & 0x3F) };
    ++g_video.Generation;
}

DacEntry GetDacRegister(int index)
{
    return g_video.Dac[index & 0xFF];
}

// Goes from attribute colour to palette register to DAC entry. With the default palette, 6 selects
// 14h, whose 2Ah, 15h, 0 becomes 170, 85, 0.
Rgb AttributeColour(int index)
{
    const DacEntry& d = g_video.Dac[g_video.PaletteRegisters[index & 0x0F] & 0x3F];
    return { Scale6To8(d.Red), Scale6To8(d.Green), Scale6To8(d.Blue) };
}

// The source is packed at height bytes per glyph, while the font keeps 32 bytes per character with
// the rest zeroed. A 14-line glyph for character 65 goes to offset 2080, followed by 18 zero
// bytes. Glyphs past character 255 are dropped, and blocks other than 0 are ignored.
void LoadGlyphs(const uint8_t* glyphs, int count, int first, int height, uint8_t block)
{
    if (block != 0)
        return;
    height = std::clamp(height, 1, 32);
    for (int i = 0; i < count && first + i < 256; ++i) {
        uint8_t* cell = &g_video.Font[(first + i) * 32];
        std::memcpy(cell, glyphs + i * height, height);
        std::memset(cell + height, 0, 32 - height);
    }
    g_video.FontHeight = height;
    ++g_video.Generation;
}

const uint8_t* RomFont(int height)
{
    switch (height) {
    case 16:
        return RomFont8x16;
    case 14:
        return RomFont8x14;
    case 8:
        return RomFont8x8;
    default:
        return nullptr;
    }
}

// A code other than 1, 2 or 4 gives height 0, for which RomFont returns null, and the font stays
// as it was.
void LoadRomFont(uint8_t al, uint8_t block)
{
    const int height = al == 0x01 ? 14 : al == 0x02 ? 8 : al == 0x04 ? 16 : 0;
    if (const uint8_t* glyphs = RomFont(height))
        LoadGlyphs(glyphs, 256, 0, height, block);
}

} // namespace pc
