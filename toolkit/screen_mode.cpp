#include "toolkit/screen_mode.h"

#include "platform/pc/bios_data.h"
#include "platform/pc/video.h"
#include "toolkit/dos.h"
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

    // The ROM set of a mode (INT 10h AH = 11h): 8x16, 8x14 or 8x8.
    uint8_t RomFontOf(int rows)
    {
        switch (CharacterHeight(rows)) {
        case 16:
            return 0x04;
        case 14:
            return 0x01;
        default:
            return 0x02;
        }
    }

    void WriteCrtc(uint8_t index, uint8_t value)
    {
        pc::OutPort(0x3D4, index);
        pc::OutPort(0x3D5, value);
    }

    uint8_t ReadCrtc(uint8_t index)
    {
        pc::OutPort(0x3D4, index);
        return pc::InPort(0x3D5);
    }

    void WriteSequencer(uint8_t index, uint8_t value)
    {
        pc::OutPort(0x3C4, index);
        pc::OutPort(0x3C5, value);
    }

    uint8_t ReadSequencer(uint8_t index)
    {
        pc::OutPort(0x3C4, index);
        return pc::InPort(0x3C5);
    }

    // The CRT controller's timing of the mode, with the sequencer held in reset and the
    // controller's write protection off meanwhile; the height goes into the BIOS data area.
    void ProgramTiming(int rows, int columns)
    {
        WriteSequencer(0x00, 0x01);
        WriteCrtc(0x17, ReadCrtc(0x17) & 0x7F);
        WriteCrtc(0x11, ReadCrtc(0x11) & 0x7F);
        if (columns == 94) {
            pc::OutPort(0x3C2, static_cast<uint8_t>((pc::InPort(0x3CC) & 0xF3) | 0x04));
            WriteSequencer(0x01, ReadSequencer(0x01) | 0x01); // 8-dot characters
            for (const pc::PortWrite& w : pc::Crtc94ColumnTiming)
                WriteCrtc(w.Register, w.Value);
            pc::InPort(0x3DA); // the attribute controller expects an index next
            for (uint8_t b : { 0x13, 0x00, 0x20, 0x20 }) // horizontal panning 0, display on
                pc::OutPort(0x3C0, b);
        }
        if (rows == 30 || rows == 34 || rows == 60) {
            pc::OutPort(0x3C2, static_cast<uint8_t>(pc::InPort(0x3CC) | 0xC0));
            for (const pc::PortWrite& w : pc::Crtc480LineTiming)
                WriteCrtc(w.Register, w.Value);
        }
        const int height = CharacterHeight(rows);
        pc::SetBiosWord(pc::BiosCharHeight, static_cast<uint16_t>(height));
        WriteCrtc(0x09, static_cast<uint8_t>((ReadCrtc(0x09) & 0xE0) | (height - 1)));
        WriteCrtc(0x11, ReadCrtc(0x11) | 0x80);
        WriteCrtc(0x17, ReadCrtc(0x17) | 0x80);
        WriteSequencer(0x00, 0x03);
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
    pc::SelectScanLines(rows == 43 ? 1 : 2);
    pc::SetVideoMode(0x03);
    const auto display = pc::ReadDisplayCombination();
    if (display.Al != 0x1A || (display.Bl != 0x07 && display.Bl != 0x08)) {
        // Not a VGA: the plain 80 x 25 mode, nothing else programmed.
        pc::SetVideoMode(0x03);
        InitScreen();
        return;
    }
    pc::LoadRomFont(RomFontOf(rows), 0);
    if (own_font == 1)
        LoadFont(OwnFontOf(rows), 0); // a failure leaves the ROM set
    ProgramTiming(rows, columns);
    const int height = CharacterHeight(rows);
    // The underline cursor sits in the last two scan lines of the cell.
    if (height <= 12)
        pc::SetCursorShape(0x11, 0x12);
    else
        pc::SetCursorShape(0x0C, 0x0D);
    pc::SetBiosWord(pc::BiosScreenColumns, static_cast<uint16_t>(columns));
    pc::SetBiosByte(pc::BiosScreenRows, static_cast<uint8_t>(rows - 1));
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
    const uint16_t handle = DosOpen(name, 0);
    if (DosFailed())
        return false;
    uint8_t header[14] {};
    const uint16_t read = DosRead(handle, sizeof header, header);
    const bool magic = header[0] == 0xBB && header[1] == 0x08;
    const bool signature
        = std::string_view(reinterpret_cast<const char*>(header + 2), 8) == "RGB-TAB ";
    if (DosFailed() || read != sizeof header || !(magic || signature)) {
        DosClose(handle);
        DosServices().DosFailed = 1;
        return false;
    }
    // The buffer is the caller's: a file with more entries gives as many as fit, one cut
    // short gives the whole entries it holds.
    const size_t wanted = std::min<size_t>(header[12] | header[13] << 8, buffer.size() / 4);
    size_t got = 0;
    while (got < wanted * 4) {
        const auto chunk = static_cast<uint16_t>(std::min<size_t>(wanted * 4 - got, 0xFFFC));
        const uint16_t part = DosRead(handle, chunk, buffer.data() + got);
        if (DosFailed() || part == 0)
            break;
        got += part;
    }
    DosClose(handle);
    count = static_cast<uint16_t>(got / 4);
    DosServices().DosFailed = 0;
    return true;
}

void SetDacRange(int first, int last, std::span<const uint8_t> entries)
{
    for (int k = first, at = 0; k == first || k <= last; ++k, at += 4) {
        if (static_cast<size_t>(at) + 3 > entries.size())
            break;
        pc::OutPort(0x3C8, static_cast<uint8_t>(k));
        pc::OutPort(0x3C9, entries[at]);
        pc::OutPort(0x3C9, entries[at + 1]);
        // Blue waits for the start of a retrace, so the change shows without snow.
        while (pc::InPort(0x3DA) & 0x01) { }
        while (!(pc::InPort(0x3DA) & 0x01)) { }
        pc::OutPort(0x3C9, entries[at + 2]);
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
