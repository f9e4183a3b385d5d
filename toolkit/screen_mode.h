#pragma once
// Screen modes: colour text mode 3 with 25, 30, 34, 43, 50 or 60 rows and 80 or 94
// columns. The BIOS data area and the console window follow the new size, so every other
// module sees it. The module also reads the programs' own character sets (.FNT, normally
// resources of the executable) and palette files, and programs the palette registers and
// the DAC.
//
// A font file: AAh, a version byte (0: a 28-byte header follows, else 30 bytes), the name
// (a length byte and 20 characters), glyph count - 1, the first code, width and height as
// words (low bytes used), a stored byte and, from version 1 on, a stored word; then the
// glyphs, each height rows of (width - 1) div 8 + 1 bytes, top row first, bit 7 leftmost.
//
// A palette file: the word 08BBh, "RGB-TAB ", two unused bytes, the entry count n, then n
// entries of red, green, blue (0 to 63 each) and an unused byte.

#include "platform/short_string.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tk {

// Columns other than 80 and 94 become 80; rows other than the six modes become 25. With
// own_font 1 the program's own character set of the mode is loaded ("FONT8X14.FNT" for up
// to 34 rows, else "FONT8X8.FNT"); when it cannot be read the ROM set stays.
void SetScreenMode(int rows, int columns, int own_font);

bool IsAcceptedRowCount(int rows);
bool IsAcceptedColumnCount(int columns);

enum FontResult : int {
    FontRead = 0,
    FontNotAFontFile = -2, // no AAh mark, or the file ends inside the header or the glyphs
    FontCannotOpen = -3,
    FontNoMemory = -4, // the caller's glyph buffer is too small
};

struct FontRecord {
    pc::ShortString<20> Name;
    // The caller's buffer for the glyphs; when empty, ReadFontFile fills OwnGlyphs instead.
    std::span<uint8_t> Glyphs;
    std::vector<uint8_t> OwnGlyphs;
    uint16_t Width = 0;
    uint16_t Height = 0; // rows per glyph
    uint8_t Stored1 = 0; // kept from the header without further use
    uint8_t Stored2 = 0;
    uint8_t First = 0; // the first and last character code
    uint8_t Last = 0;
    uint16_t BytesPerRow = 0;
    size_t AllocatedSize = 0; // of OwnGlyphs; 0 when the caller supplied the buffer
    int GlyphCount = 0;

    const uint8_t* GlyphData() const { return Glyphs.empty() ? OwnGlyphs.data() : Glyphs.data(); }
};

// Reads a font through the resource container (type 6): the resource of that name, else
// the file.
int ReadFontFile(std::string_view name, FontRecord& font);
// Reads a font and loads it into the character generator. The platform has one character
// generator, the one block 0 shows; a font for another block is read but not shown.
int LoadFont(std::string_view name, uint8_t block);

// Reads the entries of a palette file into buffer, as many as it has room for, and sets
// count. The file is accepted when it has the signature or the magic word. DosFailed says
// whether it was read (the result says the same): a file that does not open or is refused
// sets it, and count then stays as it was.
bool ReadPalette(std::string_view name, uint16_t& count, std::span<uint8_t> buffer);
// Programs DAC registers first to last (at least first) from consecutive 4-byte entries:
// red, green, blue, unused, through the DAC's ports. Entries beyond the span are not there
// and end the range.
void SetDacRange(int first, int last, std::span<const uint8_t> entries);
// Maps the 16 attribute colours to DAC registers 0 to 15 and the border to 0.
void IdentityPalette();

} // namespace tk
