#pragma once
// Dialog forms: titled windows of the window stack holding static texts and controls (push
// buttons, check boxes, option buttons, input lines, list boxes). The caller builds a form
// control by control and calls RunDialog in a loop; each call handles at most one key or
// mouse event and says what happened in a DialogEvent. The caller decides when the dialog
// is finished, reads the values out and closes the form. MessageBox is a ready-made form.
//
// Input lines and list boxes live in input_lines.h and list_boxes.h; their item lists and
// the records every control kind shares are here.

#include "platform/short_string.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <string_view>

namespace tk {

// An item list: a doubly linked list of texts of up to 127 characters. Any item stands for
// the whole list; every operation first walks back to the first item.
struct ListItem {
    ListItem* Next = nullptr;
    ListItem* Prev = nullptr;
    pc::ShortString<127> Text;
};

// Appends an item; afterwards list points at the first item.
void AddItem(ListItem*& list, std::string_view text);
ListItem* FirstItem(ListItem* list);
// The item at the 0-based index, or nullptr.
ListItem* ItemAt(ListItem* list, int index);
void SetItemText(ListItem* list, int index, std::string_view text);
// Copies the item's text; the text stays as it was when there is no such item.
template <size_t N> void GetItemText(ListItem* list, int index, pc::ShortString<N>& text)
{
    if (const ListItem* item = ItemAt(list, index))
        text = item->Text.View();
}
// Frees every item; list becomes nullptr.
void FreeItems(ListItem*& list);

enum ControlKind : uint8_t {
    KindButton = 0,
    KindInputLine = 1,
    KindListBox = 2,
    KindOptionButton = 3,
    KindCheckBox = 4,
};

// idFlags: the id in bits 0-9, and these.
enum ControlFlag : uint16_t {
    ControlIdMask = 0x03FF,
    ControlDisabled = 0x0400,
    ControlTakesFocus = 0x0800, // takes the focus when added
    OptionGroupLast = 0x1000, // the last option button of a group
    OptionGroupFirst = 0x2000, // the first option button of a group
    ControlNoFocus = 0x4000, // never receives the focus
    ControlDefault = 0x8000, // the button Enter activates
};

// Alignment bits of a control's or a text's x.
enum AlignFlag : int {
    AlignRight = 0x1000, // the column is (x2 - x1) - w - (x AND 3FFh)
    AlignCentre = 0x4000, // the column is ((x2 - x1 + 1) div 2) - (w div 2)
};

// The ids of the message box and the usual ones of the programs' own forms.
enum DialogId : int {
    IdEsc = 3,
    IdOk = 100,
    IdCancel = 101,
};

// RunDialog's results.
enum DialogResult : int {
    ResultNothing = -1,
    ResultCommand = 0,
    ResultFocusMoved = 1,
    ResultUnusedKey = 4,
    ResultListMoved = 5, // a list box cursor move, or the list activated
    ResultListSpace = 7, // Space on a list box; the key is still waiting
};

// DialogEvent kinds.
enum DialogEventKind : uint16_t {
    EventKeyboard = 0x1000,
    EventMouse = 0x2000,
    EventUnusedKey = 0x4000,
};

struct DialogEvent {
    uint16_t Kind = 0; // for list box moves: the new cursor index
    int Id = -1; // the control's id, 3 for Esc, the key for an unused key
    int Result = -1; // what RunDialog returns
    int Extra = 0;
};

// How a control's handler is called: mode 0 draws it (and activates a focused input line
// or list box), mode 1 draws it pressed. Redraws that must never start editing (a control
// added, losing the focus, disabled, redrawn on request) use DrawOnly.
enum ControlMode : int {
    ModeNormal = 0,
    ModePressed = 1,
    ModeDrawOnly = 2,
};

struct DialogForm;
struct Control;
using ControlHandler = void (*)(Control& control, ControlMode mode);

using CharSet = std::bitset<256>;
CharSet CharRange(uint8_t first, uint8_t last);

struct Control {
    Control* Newer = nullptr;
    Control* Older = nullptr;
    DialogForm* Form = nullptr;
    uint8_t Kind = KindButton;
    int X = 0; // relative to the window's left frame column, with alignment bits
    int Y = 0; // relative to the window's top frame row
    int W = 0;
    int H = 0; // rows - 1
    uint16_t IdFlags = 0;
    uint8_t HotKey = 0; // the upper-cased character after "~", 0 for none
    uint8_t Pressed = 0;
    uint8_t Focused = 0;
    ControlHandler Handler = nullptr;
    pc::ShortString<80> Label;
    uint8_t Disabled = 0;
    // Push button: 1 default button; check and option button: 1 ticked; input line and
    // list box: 1 while active, 2 while a redraw is requested.
    uint8_t State = 0;
    ListItem* FirstVisible = nullptr;
    ListItem* Current = nullptr;
    int Index = 0; // list box: cursor index; input line: maximum text length
    int Count = 0;
    int FieldX = 0, FieldY = 0; // absolute screen position of the field
    int Row = 0;
    CharSet Allowed;

    int Id() const { return IdFlags & ControlIdMask; }
};

struct DialogForm {
    DialogForm* Up = nullptr; // the form opened after this one
    DialogForm* Down = nullptr; // the form that was current when this one opened
    int Window = 0;
    Control* Focus = nullptr;
    Control* DefaultButton = nullptr;
    Control* Controls = nullptr; // the newest; the others follow through Older
};

// The five button colours a message box replaces for its lifetime.
struct ButtonColours {
    uint8_t Normal = 0x20;
    uint8_t Focus = 0x2F;
    uint8_t Hot = 0x24;
    uint8_t Disabled = 0x27;
    uint8_t Default = 0x2B;
};

struct ButtonSet {
    int Width = 13;
    int Minimum = 32;
    int Highest = 0;
    pc::ShortString<45> Labels; // each label ended by "|"
};

// A mouse event as the dialog's handler recorded it at interrupt time.
struct RecordedMouse {
    uint16_t Event = 0;
    uint16_t Buttons = 0;
    int Column = 0; // 1-based cell
    int Row = 0;
};

struct DialogsState {
    DialogForm* CurrentForm = nullptr;
    DialogForm* WorkingForm = nullptr; // the form RunDialog works on
    DialogEvent* Event = nullptr; // the event RunDialog fills; Scratch outside it
    DialogEvent Scratch;
    bool Armed = false; // FocusControl: the next RunDialog activates the focus
    bool LeftDown = false;
    // Events the handler recorded and RunDialog has not taken yet. The input pump may
    // deliver several reports at once, so they queue instead of overwriting each other.
    std::array<RecordedMouse, 8> MouseQueue {};
    int MouseQueued = 0;

    uint8_t MsgFrameAttr = 0xFF;
    uint8_t MsgTextAttr = 0xF0;
    uint8_t MsgTitleAttr = 0x9F;
    ButtonColours MsgButtonAttrs { 0x70, 0x7F, 0x74, 0x78, 0x7B };
    int DialogTextMode = 0; // 0: static texts in the window's fill attribute
    int DialogFrameStyle = 0;
    int DialogTitleMode = 0;
    ButtonColours Buttons;
    uint8_t ButtonShadowAttr = 0x00; // foreground of the button shadow
    uint8_t CheckAttr = 0x30;
    uint8_t CheckFocusAttr = 0x3F;
    uint8_t CheckHotAttr = 0x34;
    uint8_t CheckDisabledAttr = 0x37;
    std::array<ButtonSet, 5> ButtonSets {};
};

DialogsState& Dialogs();
// Frees every open form (without touching the screen) and starts over: for tests.
void ResetDialogs();
// Program start: adds the dialog's mouse handler (movement and the left and right
// buttons).
void InitDialogs();

// Opens the form's window from (x, y) to (x + w + 1, y + h + 1): w x h interior cells.
DialogForm* OpenDialog(int x, int y, int w, int h, uint8_t frame_attr, uint8_t fill_attr,
    uint8_t title_attr, std::string_view title);
// Closes the window and frees the controls, the item lists of its input lines and list
// boxes, and the form.
void CloseDialog(DialogForm* form);

// A static text, written once.
void AddText(int x, int y, std::string_view text, DialogForm* form);
void AddButton(int x, int y, int w, std::string_view label, uint16_t id_flags, DialogForm* form);
// A bracketed mark followed by the label; w is the label width, the control w + 4 wide.
void AddCheckBox(
    int x, int y, int w, int ticked, uint16_t id_flags, std::string_view label, DialogForm* form);
// "(*) label": the help viewer's option buttons, in groups marked by OptionGroupFirst and
// OptionGroupLast.
void AddOptionButton(
    int x, int y, int w, int chosen, uint16_t id_flags, std::string_view label, DialogForm* form);

// Handles one event; returns its result (DialogResult).
int RunDialog(DialogForm* form, DialogEvent& event);

void ToggleCheck(int id, DialogForm* form);
void SetCheck(int id, DialogForm* form);
void ClearCheck(int id, DialogForm* form);
bool IsChecked(int id, DialogForm* form);
// Gives the control the focus and arms it: the next RunDialog activates it at once.
void FocusControl(int id, DialogForm* form);
void DisableControl(int id, DialogForm* form);
void EnableControl(int id, DialogForm* form);
// Redraws a control including the contents of an input line or list box.
void RedrawControl(int id, DialogForm* form);

// Button sets 0 "~Ja|~Nein|", 1 " ~Wiederholen|~Fertig|~Abbrechen|", 2 "~OK|",
// 3 "~OK|~Abbrechen|", 4 replaceable. Pictures 0 stop, 1 exclamation mark, 2 question
// mark, 3 information, 4 none.
enum MessageButtons : int {
    ButtonsYesNo = 0,
    ButtonsRetry = 1,
    ButtonsOk = 2,
    ButtonsOkCancel = 3,
    ButtonsCustom = 4,
};
enum MessagePicture : int {
    PictureStop = 0,
    PictureExclamation = 1,
    PictureQuestion = 2,
    PictureInformation = 3,
    PictureNone = 4,
};
// Shows the message (lines separated by "|"), waits for a button and returns its index,
// or 3 for Esc. An empty title becomes "Nachricht !".
int MessageBox(int set, int picture, std::string_view text, std::string_view title);
void SetCustomButtons(int width, int minimum, int highest, std::string_view labels);

// For the control kinds of input_lines and list_boxes.
// Adds a control of any kind without drawing it.
Control* AddControl(DialogForm* form, uint8_t kind, int x, int y, int w, int h,
    std::string_view label, uint16_t id_flags);
Control* FindControl(int id, DialogForm* form);
// The control's column relative to the window's left frame column, by the alignment bits.
int AlignedColumn(int x, int w, const DialogForm& form);
struct FormFrame {
    int X1 = 1, Y1 = 1, X2 = 80, Y2 = 25;
    uint8_t FillAttr = 0x07;
};
FormFrame FrameOf(const DialogForm& form);
// The event the running dialog fills.
DialogEvent& CurrentEvent();
// The label without "~" and the index of its hot key letter in it (-1 for none).
struct BareLabel {
    pc::ShortString<80> Text;
    int HotIndex = -1;
};
BareLabel StripLabel(std::string_view label);
// Foreground of one attribute over the background of another.
constexpr uint8_t Over(uint8_t foreground, uint8_t background)
{
    return static_cast<uint8_t>((background & 0xF0) | (foreground & 0x0F));
}
// Writes a label: the text in attr, its hot key letter with hot_foreground.
void DrawLabel(int x, int y, std::string_view label, uint8_t attr, uint8_t hot_foreground);
// The recorded mouse events: the oldest, taken or looked at.
bool PeekMouseEvent(RecordedMouse& event);
void DropMouseEvent();
void ClearMouseEvents();
// True when the cell lies in the control's rectangle (column to column + w, row y to
// y + h, relative to the window's frame corner).
bool ControlContains(const Control& control, int column, int row);

} // namespace tk
