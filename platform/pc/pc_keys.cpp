/*
 * Turns characters into PC key codes through a 128-entry scan table built at compile time from the
 * rows of a US keyboard. KeyForChar and AltKeyForChar both go through ScanCodeOf, which adds a few
 * code page 437 letters above 7Fh, and put the scan code in the high byte.
 */
#include "platform/pc/pc_keys.h"

#include <array>

namespace pc {

namespace {
    constexpr std::array<uint8_t, 128> MakeScanTable()
    {
        std::array<uint8_t, 128> t {};
        const char* rows[] = {
            "1234567890-=", // 02h-0Dh
            "qwertyuiop[]", // 10h-1Bh
            "asdfghjkl;'`", // 1Eh-29h
            "\\zxcvbnm,./", // 2Bh-35h
        };
        const uint8_t first[] = { 0x02, 0x10, 0x1E, 0x2B };
        const char* shifted[] = { "!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?" };
        // The unshifted string sets the length of the walk, so both strings of a row must stay
        // equally long. Example: 'd' and 'D' sit at index 2 of the third row, giving 1Eh + 2 =
        // 20h.
        for (int r = 0; r < 4; ++r) {
            for (int i = 0; rows[r][i]; ++i) {
                t[static_cast<uint8_t>(rows[r][i])] = static_cast<uint8_t>(first[r] + i);
                t[static_cast<uint8_t>(shifted[r][i])] = static_cast<uint8_t>(first[r] + i);
            }
        }
        t[' '] = 0x39;
        t[0x1B] = 0x01; // Esc
        t[0x08] = 0x0E; // Backspace
        t[0x09] = 0x0F; // Tab
        t[0x0D] = 0x1C; // Enter
        t[0x0A] = 0x1C; // Ctrl+Enter
        for (int c = 1; c <= 26; ++c) {
            // These four codes keep the keys set above; 08h would otherwise take the scan code of
            // h.
            if (c != 0x08 && c != 0x09 && c != 0x0A && c != 0x0D)
                t[c] = t['a' + c - 1]; // Ctrl+letter keeps the letter's scan code
        }
        return t;
    }

    constexpr std::array<uint8_t, 128> g_scan = MakeScanTable();
} // namespace

uint8_t ScanCodeOf(uint8_t c)
{
    if (c < 0x80)
        return g_scan[c];
    switch (c) {
    case 0x84: // ä
    case 0x8E: // Ä
        return 0x28;
    case 0x94: // ö
    case 0x99: // Ö
        return 0x27;
    case 0x81: // ü
    case 0x9A: // Ü
        return 0x1A;
    case 0xE1: // ß
        return 0x0C;
    default:
        return 0;
    }
}

uint16_t KeyForChar(uint8_t c)
{
    // An 'a' gives 1E61h; a character without a key leaves the high byte 0.
    return static_cast<uint16_t>(ScanCodeOf(c) << 8 | c);
}

uint16_t AltKeyForChar(uint8_t c)
{
    if (c >= '1' && c <= '9')
        return static_cast<uint16_t>((0x78 + c - '1') << 8);
    if (c == '0')
        return 0x8100;
    if (c == '-')
        return 0x8200;
    if (c == '=')
        return 0x8300;
    if (c == ' ')
        return 0x3920; // Alt+Space keeps its character
    uint8_t scan = ScanCodeOf(c);
    if (c < 0x20 && c != 0x1B && c != 0x08 && c != 0x09 && c != 0x0D)
        return 0; // Alt+Ctrl combinations have no code of their own
    return static_cast<uint16_t>(scan << 8);
}

} // namespace pc
