#pragma once
// The BIOS data area at segment 40h: the 256 bytes through which the BIOS and the programs
// share the screen geometry, the cursor, the timer ticks and the keyboard status.

#include <array>
#include <cstdint>

namespace pc {

// Offsets of the fields the programs use.
enum BiosOffset : uint16_t {
    BiosKeyboardFlags = 0x17, // byte: shift, ctrl, alt, lock states
    BiosScreenColumns = 0x4A, // word
    BiosCursorPos = 0x50, // word per page: column (low), row (high), 0-based
    BiosCursorShape = 0x60, // word: end scan line (low), start scan line (high)
    BiosCrtcPort = 0x63, // word: 3D4h colour, 3B4h monochrome
    BiosModeControl = 0x65, // byte: copy of the CRT mode-control register; bit 5 blink
    BiosTimerTicks = 0x6C, // dword: ticks since midnight, 18.2 per second
    BiosScreenRows = 0x84, // byte: rows - 1
    BiosCharHeight = 0x85, // word: scan lines per character
};

// Bits of the keyboard status byte.
enum KeyboardFlag : uint8_t {
    KeyRightShift = 0x01,
    KeyLeftShift = 0x02,
    KeyCtrl = 0x04,
    KeyAlt = 0x08,
};

struct BiosDataState {
    std::array<uint8_t, 256> Bytes {};
};

BiosDataState& BiosData();
void ResetBiosData(); // A freshly booted colour PC in mode 3, 80 x 25.

uint8_t BiosByte(uint16_t offset);
uint16_t BiosWord(uint16_t offset);
uint32_t BiosDword(uint16_t offset);
void SetBiosByte(uint16_t offset, uint8_t value);
void SetBiosWord(uint16_t offset, uint16_t value);
void SetBiosDword(uint16_t offset, uint32_t value);

} // namespace pc
