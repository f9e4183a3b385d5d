/*
 * Turns numbers into fixed-width hexadecimal text by splitting them into halves down to single
 * digits, high half first, so leading zeros stay: the word 1Fh gives 001F.
 */
#include "toolkit/hex.h"

namespace tk {

namespace {
    constexpr char g_digits[] = "0123456789ABCDEF";
}

pc::ShortString<2> HexByte(uint8_t value)
{
    const char text[2] = { g_digits[value >> 4], g_digits[value & 0x0F] };
    return std::string_view(text, 2);
}

pc::ShortString<4> HexWord(uint16_t value)
{
    pc::ShortString<4> text = HexByte(value >> 8);
    text += HexByte(value & 0xFF);
    return text;
}

pc::ShortString<8> HexLong(uint32_t value)
{
    pc::ShortString<8> text = HexWord(value >> 16);
    text += HexWord(value & 0xFFFF);
    return text;
}

} // namespace tk
