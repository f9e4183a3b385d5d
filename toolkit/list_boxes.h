#pragma once
// The list box of a dialog form: rows of item texts with a cursor bar, a scroll bar with
// arrows and a thumb when it shows four rows or more, and its label on the row above. One
// activation handles one key or click; a cursor move re-arms the list so that the caller's
// next RunDialog goes on with it.

#include "toolkit/dialogs.h"

#include <cstdint>
#include <string_view>

namespace tk {

struct ListBoxState {
    uint8_t ListAttr = 0x90; // items, normal
    uint8_t ListFocusAttr = 0x9F; // items while the list has the focus
    uint8_t ListCursorAttr = 0x0F; // the cursor bar
    uint8_t ListHotAttr = 0x94; // low four bits: the label's hot key letter
    uint8_t ListDisabledAttr = 0x78;
    uint8_t ScrollBarAttr = 0x0F;
};

ListBoxState& ListBoxes();
void ResetListBoxes();

// A list box of `rows` visible rows and width w at (x, y), its label on row y - 1.
void AddListBox(int x, int y, int w, int rows, ListItem* list, std::string_view label,
    uint16_t id_flags, DialogForm* form);
// The cursor index of the list box (0 for an input line), -1 when no control has the id.
int CurrentItemIndex(DialogForm* form, int id);
// Gives the list box another item list, the cursor on its first item, and redraws it. The
// list it had stays the caller's.
void SetListItems(ListItem* list, int id, DialogForm* form);

// The thumb's row below the top arrow (0-based) for a cursor index.
int ThumbOffset(int index, int count, int visible_rows);

} // namespace tk
