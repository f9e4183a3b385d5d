#include "toolkit/screen_mode.h"

#include "platform/pc/bios_data.h"
#include "platform/dos/dos.h"
#include "platform/pc/video.h"
#include "toolkit/resources.h"
#include "toolkit/screen.h"

#include <algorithm>
#include <array>

namespace tk {

namespace {
    // Scan lines per character of each mode, as the VGA sets them.
    int CharacterHeight(int rows)
    {
        switch (rows) {
        case 25:
        case 30:
            return 16;
        case 34:
            return 14;
        default:
            return 8; // 43, 50 and 60 rows use the 8x8 set
        }
    }

    // The program's own set for a mode: the 14-line set up to 34 rows, where it leaves the
    // bottom lines of a 16-line cell empty and so looks smaller.
    std::string_view OwnFontOf(int rows)
    {
        return rows <= 34 ? "FONT8X14.FNT" : "FONT8X8.FNT";
    }

    constexpr uint8_t FontMark = 0xAA;
    constexpr size_t FontHeaderVersion0 = 28, FontHeaderVersion1 = 30;
    constexpr int MaxGlyphHeight = 32; // what the character generator holds

    bool ReadExactly(int slot, uint8_t* buffer, size_t size)
    {
        return ReadResource(slot, buffer, static_cast<uint16_t>(size)) == size;
    }

    // The header after the mark and version, laid out from file offset 2 on.
    int ParseFontHeader(const uint8_t* h, uint8_t version, FontRecord& font)
    {
        font.Name
            = std::string_view(reinterpret_cast<const char*>(h + 1), std::min<uint8_t>(h[0], 20));
        font.GlyphCount = h[21] + 1;
        font.First = h[22];
        font.Last = static_cast<uint8_t>(font.First + h[21]);
        font.Width = h[23];
        font.Height = h[25];
        // Version 0 files have no stored values of their own; the first stands at height - 2.
        font.Stored1 = version == 0 ? static_cast<uint8_t>(font.Height - 2) : h[27];
        font.Stored2 = version == 0 ? 0 : h[28];
        if (font.Width == 0 || font.Height == 0 || font.Height > MaxGlyphHeight)
            return FontNotAFontFile;
        font.BytesPerRow = static_cast<uint16_t>((font.Width - 1) / 8 + 1);
        return FontRead;
    }

    int ReadFont(int slot, FontRecord& font)
    {
        uint8_t start[2];
        if (!ReadExactly(slot, start, 2) || start[0] != FontMark)
            return FontNotAFontFile;
        std::array<uint8_t, FontHeaderVersion1> header {};
        const size_t header_size = start[1] == 0 ? FontHeaderVersion0 : FontHeaderVersion1;
        if (!ReadExactly(slot, header.data(), header_size))
            return FontNotAFontFile;
        if (int result = ParseFontHeader(header.data(), start[1], font); result != FontRead)
            return result;

        const size_t glyph_size = static_cast<size_t>(font.Height) * font.BytesPerRow;
        const size_t total = glyph_size * font.GlyphCount;
        uint8_t* glyphs = nullptr;
        if (font.Glyphs.empty()) {
            font.OwnGlyphs.assign(total, 0);
            font.AllocatedSize = total;
            glyphs = font.OwnGlyphs.data();
        } else {
            if (font.Glyphs.size() < total)
                return FontNoMemory;
            font.AllocatedSize = 0;
            glyphs = font.Glyphs.data();
        }
        for (int i = 0; i < font.GlyphCount; ++i) {
            if (!ReadExactly(slot, glyphs + i * glyph_size, glyph_size))
                return FontNotAFontFile;
        }
        return FontRead;
    }
} // namespace

bool IsAcceptedRowCount(int rows)
{
    return rows == 25 || rows == 30 || rows == 34 || rows == 43 || rows == 50 || rows == 60;
}

bool IsAcceptedColumnCount(int columns)
{
    return columns == 80 || columns == 94;
}

void SetScreenMode(int rows, int columns, int own_font)
{
    if (!IsAcceptedColumnCount(columns))
        columns = 80;
    if (!IsAcceptedRowCount(rows))
        rows = 25;
    pc::SetTextMode(columns, rows);
    if (own_font == 1)
        LoadFont(OwnFontOf(rows), 0); // a failure leaves the ROM set
    const int height = CharacterHeight(rows);
    pc::SetBiosWord(pc::BiosCharHeight, static_cast<uint16_t>(height));
    // The underline cursor sits in the last two scan lines of the cell.
    if (height <= 12)
        pc::SetCursorShape(0x11, 0x12);
    else
        pc::SetCursorShape(0x0C, 0x0D);
    Screen().ConsoleWindow.BottomRight = static_cast<uint16_t>((rows - 1) << 8 | (columns - 1));
    InitScreen();
}

int ReadFontFile(std::string_view name, FontRecord& font)
{
    const int slot = OpenResource(name, ResourceFont);
    if (slot < 0)
        return FontCannotOpen;
    const int result = ReadFont(slot, font);
    CloseResource(slot);
    return result;
}

int LoadFont(std::string_view name, uint8_t block)
{
    FontRecord font;
    const int result = ReadFontFile(name, font);
    if (result != FontRead || block != 0)
        return result;
    // Glyphs past code 255 do not exist; the character generator takes one byte per row,
    // the leftmost eight pixels.
    const int count = std::min(font.GlyphCount, 256 - font.First);
    std::vector<uint8_t> rows(static_cast<size_t>(count) * font.Height);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = font.OwnGlyphs[i * font.BytesPerRow];
    pc::LoadGlyphs(rows.data(), count, font.First, font.Height);
    return FontRead;
}

bool ReadPalette(std::string_view name, uint16_t& count, std::span<uint8_t> buffer)
{
    const auto open = pc::DosOpen(name, pc::DosOpenRead);
    if (open.Failed())
        return false;
    const uint16_t handle = open.Value;
    uint8_t header[14] {};
    const auto read = pc::DosRead(handle, header, sizeof header);
    const bool magic = header[0] == 0xBB && header[1] == 0x08;
    const bool signature
        = std::string_view(reinterpret_cast<const char*>(header + 2), 8) == "RGB-TAB ";
    if (read.Failed() || read.Value != sizeof header || !(magic || signature)) {
        pc::DosClose(handle);
        return false;
    }
    // The buffer is the caller's: a file with more entries gives as many as fit, one cut
    // short gives the whole entries it holds.
    const size_t wanted = std::min<size_t>(header[12] | header[13] << 8, buffer.size() / 4);
    size_t got = 0;
    while (got < wanted * 4) {
        const auto chunk = static_cast<uint16_t>(std::min<size_t>(wanted * 4 - got, 0xFFFC));
        const auto part = pc::DosRead(handle, buffer.data() + got, chunk);
        if (part.Failed() || part.Value == 0)
            break;
        got += part.Value;
    }
    pc::DosClose(handle);
    count = static_cast<uint16_t>(got / 4);
    return true;
}

void SetDacRange(int first, int last, std::span<const uint8_t> entries)
{
    for (int k = first, at = 0; k == first || k <= last; ++k, at += 4) {
        if (static_cast<size_t>(at) + 3 > entries.size())
            break;
        pc::SetDacRegister(k, { entries[at], entries[at + 1], entries[at + 2] });
    }
}

void IdentityPalette()
{
    std::array<uint8_t, 17> registers {};
    for (uint8_t i = 0; i < 16; ++i)
        registers[i] = i;
    pc::SetPaletteRegisters(registers); // the border, register 16, stays 0
}

} // namespace tk
