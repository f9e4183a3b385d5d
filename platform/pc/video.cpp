#include "platform/pc/video.h"

#include "platform/pc/bios_data.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {
    VideoState g_video;

    // The VGA's power-on DAC: the 64 EGA colours, each channel from two bits (2Ah and 15h).
    DacEntry EgaColour(int i)
    {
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

    uint8_t Scale6To8(uint8_t v)
    {
        return static_cast<uint8_t>(((v & 0x3F) * 255 + 31) / 63);
    }
} // namespace

VideoState& Video()
{
    return g_video;
}

void ResetVideo()
{
    g_video = {};
    for (int i = 0; i < 64; ++i)
        g_video.Dac[i] = EgaColour(i);
    g_video.PaletteRegisters = DefaultPaletteRegisters;
    SetTextMode(80, 25);
}

uint8_t* VideoMemory(int page)
{
    return g_video.Pages[page & 1].data();
}

size_t VideoMemorySize()
{
    return g_video.Pages[0].size();
}

void SetTextMode(int columns, int rows)
{
    g_video.Columns = columns;
    g_video.Rows = rows;
    for (auto& page : g_video.Pages) {
        page.assign(static_cast<size_t>(columns) * rows * 2, 0);
        ClearPage(page);
    }
    SetBiosWord(BiosScreenColumns, static_cast<uint16_t>(columns));
    SetBiosByte(BiosScreenRows, static_cast<uint8_t>(rows - 1));
    SetBiosWord(BiosCursorPos, 0);
    ++g_video.Generation;
}

void SetCursorShape(uint8_t start, uint8_t end)
{
    SetBiosWord(BiosCursorShape, static_cast<uint16_t>(start << 8 | end));
}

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

void SetBlink(bool blink)
{
    uint8_t mode = BiosByte(BiosModeControl);
    SetBiosByte(BiosModeControl, blink ? (mode | 0x20) : (mode & ~0x20));
    ++g_video.Generation;
}

bool BlinkEnabled()
{
    return (BiosByte(BiosModeControl) & 0x20) != 0;
}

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

Rgb AttributeColour(int index)
{
    const DacEntry& d = g_video.Dac[g_video.PaletteRegisters[index & 0x0F] & 0x3F];
    return { Scale6To8(d.Red), Scale6To8(d.Green), Scale6To8(d.Blue) };
}

void LoadGlyphs(const uint8_t* glyphs, int count, int first, int height)
{
    height = std::clamp(height, 1, 32);
    for (int i = 0; i < count && first + i < 256; ++i)
        std::memcpy(&g_video.Font[(first + i) * 32], glyphs + i * height, height);
    g_video.FontHeight = height;
    ++g_video.Generation;
}

} // namespace pc
