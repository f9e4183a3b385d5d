#pragma once
// The BIOS keyboard: a buffer of 15 keys (scan code x 256 + character) with the INT 16h
// functions to read, test and store, and the keyboard status byte at 40h:17h. The back end
// fills the buffer from the terminal when the program looks for input.

#include <array>
#include <cstdint>
#include <optional>

namespace pc {

// The BIOS keyboard buffer: a ring of 16 words of which one always stays free,
// so it holds 15 keys.
struct KeyboardState {
    std::array<uint16_t, 16> Buffer {};
    uint8_t Head = 0;
    uint8_t Tail = 0;
    // Keys that were released, as far as the terminal reports releases at all.
    bool ReleasesKnown = false;
    uint16_t LastReleased = 0;
    uint32_t ReleaseCount = 0;
};

KeyboardState& Keyboard();
void ResetKeyboard(); // Every unit test starts from a fresh PC.

// INT 16h AH = 05h: false when the buffer is full.
bool StoreKey(uint16_t key);
// INT 16h AH = 01h: the next key without taking it; nothing when the buffer is empty.
// Looks for new input first, without waiting.
std::optional<uint16_t> CheckKey();
// INT 16h AH = 00h: waits (sleeping) for the next key and takes it.
uint16_t ReadKey();
// The keys waiting, without looking for new input.
int KeysWaiting();
void FlushKeys();

// The status byte at 40h:17h.
uint8_t ShiftFlags();
void SetShiftFlags(uint8_t flags);

// Common PC key codes.
enum PcKey : uint16_t {
    KeyEsc = 0x011B,
    KeyEnter = 0x1C0D,
    KeyTab = 0x0F09,
    KeyShiftTab = 0x0F00,
    KeyBackspace = 0x0E08,
    KeySpace = 0x3920,
    KeyUp = 0x4800,
    KeyDown = 0x5000,
    KeyLeft = 0x4B00,
    KeyRight = 0x4D00,
    KeyHome = 0x4700,
    KeyEnd = 0x4F00,
    KeyPgUp = 0x4900,
    KeyPgDn = 0x5100,
    KeyInsert = 0x5200,
    KeyDelete = 0x5300,
    KeyCtrlLeft = 0x7300,
    KeyCtrlRight = 0x7400,
    KeyF1 = 0x3B00, // F1-F10 3Bh-44h; Shift 54h-5Dh, Ctrl 5Eh-67h, Alt 68h-71h
    KeyF10 = 0x4400,
    KeyShiftF1 = 0x5400,
    KeyShiftF10 = 0x5D00,
    KeyF11 = 0x8500,
    KeyF12 = 0x8600,
    KeyAlt1 = 0x7800, // Alt+1 to Alt+0: 78h-81h
    KeyAltX = 0x2D00,
};

} // namespace pc
