#pragma once
// The ANSI terminal writer: a small interpreter of escape sequences that writes into the
// console window (Screen().ConsoleWindow) through WriteAt, in CurrentAttr, which its colour
// sequences change. It keeps its own cursor, independent of the hardware cursor. It feeds
// ANSI files, the key help screen, start-up lines with colour sequences and the CD player's
// template to the screen.
//
// Moves and positioning are not limited: the cursor may leave the window and the screen.
// A character whose cell lies off the screen is dropped.

#include "platform/short_string.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace tk {

inline constexpr char AnsiEsc = 0x1B;

struct AnsiState {
    int Col = 1; // the writer's cursor: absolute, 1-based screen column and row
    int Row = 1;
    int SavedCol = 1; // saved by ESC[s
    int SavedRow = 1;
    bool InEscape = false;
    int ParamIndex = -1; // -1 right after ESC, then the index of the parameter being read
    // Completed numeric parameters of the current sequence; a sequence with more keeps the
    // first ones.
    std::array<uint16_t, 16> Params {};
    pc::ShortString<90> Digits; // of the parameter being read
    // A character beyond the right edge overwrites the last column; off, it wraps.
    bool NoWrap = true;
    bool NoClear = false; // ESC[2J is ignored (the CD player's template)
    uint16_t BaseAttr = 0x07; // the colours AnsiWriteAt announces
    // ANSI colour 0-7 to screen colour; yellow is the bright one (0Eh), not brown.
    std::array<uint8_t, 8> Colours = { 0x00, 0x04, 0x02, 0x0E, 0x01, 0x05, 0x03, 0x07 };
};

AnsiState& Ansi();
void ResetAnsi(); // the state alone, for tests
// Module start: the state, and CurrentAttr 07h.
void InitAnsi();

void AnsiPutChar(char c);
// Feeds the characters before the first zero byte (or all of text when it has none).
void AnsiWriteZ(std::string_view text);
// Announces BaseAttr as ESC[3a;4bm, positions with ESC[row;colH, then feeds s.
void AnsiWriteAt(int col, int row, std::string_view s);
void AnsiGotoXY(int col, int row); // feeds ESC[row;colH
int AnsiCol();
int AnsiRow();

} // namespace tk
