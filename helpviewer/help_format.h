#pragma once
// The layout of a help file (.HLP), shared by the viewer, the help compiler and the
// decompiler. All numbers are little-endian; strings are a length byte and the characters,
// a field of capacity n taking n + 1 bytes whatever the length.
//
//   0   12  signature "HELPFILE" 0Ah 0Dh 1Ah 00h
//   12  51  help title (50), scrambled
//   63  2   number of topic records, above 0
//   65  51  index title (50), plain; empty means "Hilfeindex"
//   116 2   number of index entries (0: no index)
//   118 4   file offset of the index table
//   122 41  help text name (40), scrambled
//   163     the topic directory: 51 bytes per topic
//
// A topic record: number (2), width of its pop-up window (2), number of lines (2), title
// (40, plain), file offset of its lines (4). The first record is the start topic. A topic's
// lines follow each other at that offset, each a length byte and that many scrambled
// characters. An index entry: the topic number (1), an unused byte, the length n of the
// text (1), n scrambled characters.
//
// The scrambling is a fixed exclusive-or of our own format. It hides nothing and protects
// nothing: anyone can undo it, and the decompiler does.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hv {

inline constexpr std::array<uint8_t, 12> HelpSignature
    = { 'H', 'E', 'L', 'P', 'F', 'I', 'L', 'E', 0x0A, 0x0D, 0x1A, 0x00 };

inline constexpr size_t HeaderSize = 163;
inline constexpr size_t TopicRecordSize = 51;
inline constexpr size_t OffsetHelpTitle = 12;
inline constexpr size_t OffsetTopicCount = 63;
inline constexpr size_t OffsetIndexTitle = 65;
inline constexpr size_t OffsetIndexCount = 116;
inline constexpr size_t OffsetIndexTable = 118;
inline constexpr size_t OffsetTextName = 122;
inline constexpr size_t HelpTitleCapacity = 50;
inline constexpr size_t IndexTitleCapacity = 50;
inline constexpr size_t TextNameCapacity = 40;
inline constexpr size_t TopicTitleCapacity = 40;
// Within a topic record.
inline constexpr size_t RecordNumber = 0;
inline constexpr size_t RecordWidth = 2;
inline constexpr size_t RecordLines = 4;
inline constexpr size_t RecordTitle = 6;
inline constexpr size_t RecordOffset = 47;

// The scramble key of our format and its multiplier (M x 255 stays below 32,768).
inline constexpr std::array<uint8_t, 4> ScrambleKey = { 0x4E, 0xA7, 0x19, 0xD3 };
inline constexpr uint16_t ScrambleMultiplier = 0x5D;

// Character i (1-based) of a stored string is combined with key byte (i - 1) mod 4, the low
// byte of M x i and the high byte of M x (i - 1); applied twice it gives the text back.
constexpr uint8_t ScrambleByte(size_t i)
{
    const auto product = static_cast<uint16_t>(ScrambleMultiplier * i);
    const auto previous = static_cast<uint16_t>(ScrambleMultiplier * (i - 1));
    return static_cast<uint8_t>(
        ScrambleKey[(i - 1) % 4] ^ (product & 0xFF) ^ ((previous >> 8) & 0xFF));
}

// Scrambles or unscrambles the characters in place (the length byte is not part of them).
inline void Unscramble(char* chars, size_t length)
{
    for (size_t i = 1; i <= length; ++i)
        chars[i - 1] = static_cast<char>(static_cast<uint8_t>(chars[i - 1]) ^ ScrambleByte(i));
}

inline uint16_t Word(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t Long(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A string field: its length byte, cut to the field's capacity, so a damaged length never
// reaches into the next field.
inline std::string_view Field(const uint8_t* p, size_t capacity)
{
    const size_t length = p[0] < capacity ? p[0] : capacity;
    return { reinterpret_cast<const char*>(p + 1), length };
}

} // namespace hv
