#pragma once
// The codes a PC keyboard gives (scan code x 256 + character), for typed characters and
// for Alt and Ctrl combinations. The terminal parser and the test scripts both use them.

#include <cstdint>

namespace pc {

// The scan code of the key that types c on a PC keyboard (US layout; the German letters
// ä ö ü ß on the keys where a German keyboard has them); 0 when none.
uint8_t ScanCodeOf(uint8_t c);
// A typed character (code page 437), control characters 01h-1Ah included: its full key.
uint16_t KeyForChar(uint8_t c);
// Alt + a letter, a digit or another key given by its character: scan code, character 0.
// Alt+1 to Alt+0 give 78h to 81h. 0 when the key has no Alt code.
uint16_t AltKeyForChar(uint8_t c);

} // namespace pc
