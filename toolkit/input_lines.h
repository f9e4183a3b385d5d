#pragma once
// The input line of a dialog form: a one-line field with its label on the row above and a
// small editor (insert at the cursor, Backspace and Del, Home, End, Left and Right, the
// text scrolling inside the field, cut to the line's capacity). The text lives in the first
// item of an item list that the caller builds before and reads after the dialog.

#include "toolkit/dialogs.h"

#include <cstdint>
#include <string_view>

namespace tk {

struct InputLineState {
    uint8_t InputTextAttr = 0x90; // the text while not being edited
    uint8_t InputLabelFocusAttr = 0x0F; // label foreground while focused
    uint8_t InputHotAttr = 0x04; // hot key letter foreground
    uint8_t InputEditAttr = 0x9E; // the text while being edited
    uint8_t InputLabelDisabledAttr = 0x08; // label foreground while disabled
};

InputLineState& InputLines();
void ResetInputLines();

// The longest text an input line holds, whatever maximum is asked for.
inline constexpr int InputLineCapacity = 80;

// An input line of width w on row y, its label on row y - 1. max_length -1 means 80. The
// callers pass h = 1.
void AddInputLine(int x, int y, int w, int h, int max_length, const CharSet& allowed,
    ListItem* list, std::string_view label, uint16_t id_flags, DialogForm* form);

} // namespace tk
