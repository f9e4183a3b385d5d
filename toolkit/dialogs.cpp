/*
 * Runs dialog forms made of push buttons, check boxes, option buttons and other controls in
 * windows, and builds a message box on top of them. A form is opened, controls are added,
 * RunDialog is called again and again until it reports a result, and the form is closed, which
 * frees its controls. The mouse handler only queues events; RunDialog takes them out, along with
 * keys, and calls the controls' handlers to draw and act. Handlers reach the running call's event
 * through CurrentEvent. All of this shares g_dialogs, while drawing colours pass through
 * Screen().CurrentAttr.
 */
#include "toolkit/dialogs.h"

#include "platform/pc/backend.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/pc/timer.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/windows.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tk {

namespace {
    DialogsState FreshDialogs();
    DialogsState g_dialogs = FreshDialogs();

    constexpr uint16_t DialogMouseEvents = 0x1F; // movement, left and right buttons
    constexpr uint16_t ButtonEvents = 0x1E;
    // An idle RunDialog sleeps this long on the input before it reports nothing.
    constexpr int64_t IdlePollMs = 10;
    // Where the terminal reports no key releases, a press of Space lasts this long.
    constexpr uint32_t SpaceHoldMs = 120;
    // Where it does, a release that never comes ends the wait after this.
    constexpr int64_t SpaceReleaseLimitMs = 1000;
    constexpr uint8_t ScanSpace = 0x39;

    // The letters of the scan codes 10h to 32h, blanks between the rows.
    constexpr std::string_view ScanLetters = "QWERTYUIOP    ASDFGHJKL     ZXCVBNM";

    constexpr std::array<std::array<std::string_view, 4>, 4> Pictures = { {
        { " S  ", "  T ", " O  ", "  P " },
        { " \xDC\xDC ", " \xDB\xDB ", " \xDF\xDF ", " \xDF\xDF " },
        { " \xDC\xDC ", "\xDF  \xDB", " \xDB\xDF ", " \xDC  " },
        { " \xDC\xDC ", " \xDC\xDC ", " \xDB\xDB ", "\xDF\xDF\xDF\xDF" },
    } };

    DialogsState FreshDialogs()
    {
        DialogsState d;
        // Each set holds button width, least text width, highest button id and labels. Every label
        // ends with a bar, because SplitBars drops text after the last one. Set 4 is the one
        // SetCustomButtons replaces.
        d.ButtonSets = { {
            { 13, 32, 1, "~Ja|~Nein|" },
            { 13, 40, 2, " ~Wiederholen|~Fertig|~Abbrechen|" },
            { 13, 20, 0, "~OK|" },
            { 13, 32, 1, "~OK|~Abbrechen|" },
            { 13, 32, 0, "~OK|" },
        } };
        return d;
    }

    // At interrupt time: records the event and the mouse cell, nothing else.
    void DialogMouseHandler(uint16_t event, uint16_t x, uint16_t y)
    {
        auto& d = g_dialogs;
        // Pixels become 1-based cells of 8 x 8: x 120 is column 16.
        RecordedMouse m { event, Input().MouseButtons, x / 8 + 1, y / 8 + 1 };
        const bool movement = (event & ButtonEvents) == 0;
        // Only a move directly behind another move is merged, so moves and button events keep
        // their order.
        if (movement && d.MouseQueued > 0
            && (d.MouseQueue[static_cast<size_t>(d.MouseQueued - 1)].Event & ButtonEvents) == 0) {
            d.MouseQueue[static_cast<size_t>(d.MouseQueued - 1)] = m; // moves merge
            return;
        }
        if (d.MouseQueued == static_cast<int>(d.MouseQueue.size())) {
            // Full: the oldest goes, the newest says most about where the user is.
            std::move(d.MouseQueue.begin() + 1, d.MouseQueue.end(), d.MouseQueue.begin());
            --d.MouseQueued;
        }
        d.MouseQueue[static_cast<size_t>(d.MouseQueued++)] = m;
    }

    void CallHandler(Control& c, ControlMode mode)
    {
        // AddControl leaves Handler unset, so a control can be asked to draw before it has one.
        if (c.Handler)
            c.Handler(c, mode);
    }

    // The focused look goes; nothing is activated.
    void LoseFocusLook(Control* c)
    {
        if (!c)
            return;
        c->Focused = 0;
        CallHandler(*c, ModeDrawOnly);
    }

    // form.Controls is the newest control, so searches for ids, hot keys and mouse hits, which go
    // from the first added on, start at the far end of the chain. An empty form gives null.
    Control* Oldest(const DialogForm& form)
    {
        Control* c = form.Controls;
        while (c && c->Older)
            c = c->Older;
        return c;
    }

    // Drawing sets the shared CurrentAttr; this puts the earlier value back on every way out of
    // the block.
    class CurrentAttrGuard {
    public:
        CurrentAttrGuard()
            : m_saved(Screen().CurrentAttr)
        {
        }
        ~CurrentAttrGuard() { Screen().CurrentAttr = m_saved; }
        CurrentAttrGuard(const CurrentAttrGuard&) = delete;
        CurrentAttrGuard& operator=(const CurrentAttrGuard&) = delete;

    private:
        uint8_t m_saved;
    };

    void WriteIn(int x, int y, std::string_view s, uint8_t attr)
    {
        Screen().CurrentAttr = attr;
        WriteAt(x, y, s);
    }

    // --- push buttons ---

    uint8_t ButtonFaceAttr(const Control& c)
    {
        const ButtonColours& b = g_dialogs.Buttons;
        if (c.Disabled)
            return b.Disabled;
        if (c.Focused)
            return b.Focus;
        if (c.State == 1)
            return b.Default;
        return b.Normal;
    }

    void DrawButton(Control& c, ControlMode mode)
    {
        const FormFrame f = FrameOf(*c.Form);
        const int shift = mode == ModePressed ? 1 : 0;
        const int column = f.X1 + AlignedColumn(c.X, c.W, *c.Form) + shift;
        const int row = f.Y1 + c.Y;
        const uint8_t attr = ButtonFaceAttr(c);
        const BareLabel label = StripLabel(c.Label);
        const int length = static_cast<int>(label.Text.Length());
        CurrentAttrGuard keep_attr;
        HideMouse();
        WriteIn(column, row, std::string(static_cast<size_t>(std::max(0, c.W)), ' '), attr);
        // With W 13 and "Ja" the text starts 13 / 2 - 2 / 2 = 5 columns into the face. The tilde
        // is already gone, so it does not count.
        const int text_column = column + c.W / 2 - length / 2;
        WriteIn(text_column, row, label.Text, attr);
        if (label.HotIndex >= 0)
            WriteIn(text_column + label.HotIndex, row,
                label.Text.View().substr(static_cast<size_t>(label.HotIndex), 1),
                Over(g_dialogs.Buttons.Hot, attr));
        // A pressed button moves one column right. With W 13 at column 10 the face normally covers
        // 10 to 22, with shadow at 23 and, one row lower, at 11 to 23. Pressed, it covers 11 to
        // 23; column 10 and the lower row from 11 to 24 are cleared to the form's fill.
        if (mode == ModePressed) {
            // Pressed, the button covers its own shadow.
            WriteIn(column, row + 1, std::string(static_cast<size_t>(c.W + 1), ' '), f.FillAttr);
            WriteIn(column - 1, row, " ", f.FillAttr);
        } else {
            const uint8_t shadow = Over(g_dialogs.ButtonShadowAttr, f.FillAttr);
            WriteIn(column + 1, row + 1, std::string(static_cast<size_t>(std::max(0, c.W)), '\xDF'),
                shadow);
            WriteIn(column + c.W, row, "\xDC", shadow);
        }
        ShowMouse();
    }

    // --- check boxes and option buttons ---

    void DrawMarkedBox(Control& c, char open, char mark, char close)
    {
        const FormFrame f = FrameOf(*c.Form);
        const int column = f.X1 + AlignedColumn(c.X, c.W, *c.Form);
        const int row = f.Y1 + c.Y;
        const auto& d = g_dialogs;
        const uint8_t attr = c.Focused ? d.CheckFocusAttr
            : c.Disabled               ? d.CheckDisabledAttr
                                       : d.CheckAttr;
        const BareLabel label = StripLabel(c.Label);
        CurrentAttrGuard keep_attr;
        HideMouse();
        WriteIn(column, row, std::string(static_cast<size_t>(std::max(0, c.W)), ' '), attr);
        std::string text { open, c.State == 1 ? mark : ' ', close, ' ' };
        text += label.Text.View();
        WriteIn(column, row, text, attr);
        if (c.Pressed)
            SetAttrRun(column, row, d.CheckHotAttr, 3);
        // The box and its blank take four columns, so a label "S~top" has its hot letter at column
        // + 5.
        if (label.HotIndex >= 0)
            SetAttrRun(column + 4 + label.HotIndex, row, Over(d.CheckHotAttr, attr), 1);
        ShowMouse();
    }

    void DrawCheckBox(Control& c, ControlMode)
    {
        DrawMarkedBox(c, '[', 'X', ']');
    }

    void DrawOptionButton(Control& c, ControlMode)
    {
        DrawMarkedBox(c, '(', '*', ')');
    }

    bool IsMarkable(const Control& c)
    {
        return c.Kind == KindCheckBox || c.Kind == KindOptionButton;
    }

    // Clears every chosen member of the option group c belongs to.
    void ClearOptionGroup(Control& c)
    {
        Control* first = &c;
        // The group begins at the member flagged OptionGroupFirst or, without that flag, behind
        // the nearest older control of another kind. Clearing then runs towards newer controls up
        // to the one flagged OptionGroupLast; without that flag it runs to the newest control of
        // the form.
        while (!(first->IdFlags & OptionGroupFirst) && first->Older
            && first->Older->Kind == KindOptionButton)
            first = first->Older;
        for (Control* m = first; m; m = m->Newer) {
            if (m->Kind == KindOptionButton && m->State == 1) {
                m->State = 0;
                CallHandler(*m, ModeDrawOnly);
            }
            if (m->IdFlags & OptionGroupLast)
                break;
        }
    }

    void SetMark(int id, DialogForm* form, int how) // how: -1 toggle, 0 clear, 1 set
    {
        Control* c = FindControl(id, form);
        if (!c || !IsMarkable(*c))
            return;
        if (c->Kind == KindOptionButton) {
            if (how == 0) {
                c->State = 0;
            } else {
                // The group is cleared before c is set, so c ends as its only chosen member.
                // Toggling an option button also sets it, since -1 is not 0.
                ClearOptionGroup(*c);
                c->State = 1;
            }
        } else {
            c->State = static_cast<uint8_t>(how < 0 ? !c->State : how);
        }
        CallHandler(*c, ModeDrawOnly);
    }

    // --- the run loop ---

    // Space on a push button or check box: the form waits until the key is up again,
    // throwing away the keys typed meanwhile.
    void WaitForSpaceRelease()
    {
        auto& kb = pc::Keyboard();
        if (!kb.ReleasesKnown) {
            pc::Delay(SpaceHoldMs);
            pc::FlushKeys();
            return;
        }
        // The release may have come with the press already.
        uint32_t seen = kb.ReleaseCount;
        if ((kb.LastReleased >> 8) == ScanSpace)
            return;
        const int64_t deadline = pc::MonotonicMs() + SpaceReleaseLimitMs;
        for (;;) {
            pc::FlushKeys();
            // A release of some other key only moves seen on; the wait lasts until Space itself is
            // the last key released or the deadline passes.
            if (kb.ReleaseCount != seen) {
                if ((kb.LastReleased >> 8) == ScanSpace)
                    break;
                seen = kb.ReleaseCount;
            }
            const int64_t now = pc::MonotonicMs();
            if (now >= deadline)
                break;
            pc::ActiveBackend().WaitInput(deadline - now);
        }
        pc::FlushKeys();
    }

    // Ends a press: Pressed is cleared first so that the handler draws the raised look, and Result
    // is read after the handler, which may have set it through CurrentEvent.
    int ActivationEnd(Control& c, DialogEvent& event)
    {
        c.Pressed = 0;
        CallHandler(c, ModeNormal);
        event.Id = c.Id();
        return event.Result;
    }

    bool CanTakeFocus(const Control& c)
    {
        return !(c.IdFlags & ControlNoFocus) && !c.Disabled;
    }

    int MoveFocus(DialogForm& form, DialogEvent& event, bool towards_newer)
    {
        Control* old = form.Focus ? form.Focus : Oldest(form);
        Control* next = old;
        // Goes round the controls as a ring, past those that cannot take the focus. Coming back to
        // old ends the loop, so a form with no other candidate does not loop forever. RunDialog
        // has made sure that the form has at least one control.
        for (;;) {
            if (towards_newer) {
                next = next->Newer ? next->Newer : Oldest(form);
            } else if (next->Older) {
                next = next->Older;
            } else {
                next = form.Controls;
            }
            if (next == old || CanTakeFocus(*next))
                break;
        }
        LoseFocusLook(form.Focus);
        form.Focus = next;
        next->Focused = 1;
        // Filled in before the handler runs, so that the handler can replace the result with its
        // own.
        event.Result = ResultFocusMoved;
        event.Kind = EventKeyboard;
        event.Id = next->Id();
        // An input line or list box that receives the focus is activated at once; what
        // its editing ends with is the result.
        CallHandler(*next, ModeNormal);
        return event.Result;
    }

    bool HotKeyMatches(const Control& c, uint8_t character, uint8_t scan)
    {
        if (c.Disabled || c.HotKey == 0)
            return false;
        // character arrives in upper case, as HotKey is stored. A character of 0 means that only
        // the scan code tells the key: 1Eh gives index 14 in ScanLetters, which is A.
        if (character != 0)
            return c.HotKey == character;
        if (scan < 0x10 || scan > 0x32)
            return false;
        const char letter = ScanLetters[scan - 0x10];
        return letter != ' ' && c.HotKey == static_cast<uint8_t>(letter);
    }

    int HotKeySearch(DialogForm& form, DialogEvent& event, uint8_t character, uint8_t scan)
    {
        for (Control* c = Oldest(form); c; c = c->Newer) {
            if (!HotKeyMatches(*c, character, scan))
                continue;
            LoseFocusLook(form.Focus);
            form.Focus = c;
            c->Focused = 1;
            event.Kind = EventKeyboard;
            event.Result = ResultCommand;
            event.Id = c->Id();
            CallHandler(*c, ModeNormal);
            event.Id = c->Id();
            return event.Result;
        }
        event.Kind = EventUnusedKey;
        // A key with no character is passed on with its scan code in the high byte: scan 3Bh gives
        // 3B00h.
        event.Id = character != 0 ? character : scan * 256;
        event.Result = ResultUnusedKey;
        return ResultUnusedKey;
    }

    Control* ControlAt(const DialogForm& form, int column, int row)
    {
        for (Control* c = Oldest(form); c; c = c->Newer) {
            if (ControlContains(*c, column, row))
                return c;
        }
        return nullptr;
    }

    void HandleMouse(DialogForm& form, const RecordedMouse& m, DialogEvent& event)
    {
        auto& d = g_dialogs;
        // Movement events leave LeftDown alone, so it still tells later moves whether they are a
        // drag.
        if (m.Event & ButtonEvents)
            d.LeftDown = (m.Event & pc::MouseLeftPressed) != 0;
        Control* focus = form.Focus;
        // Dragging off the control raises it again but leaves the focus on it; dragging back
        // presses it once more through drag_over_focus, and a release outside reports nothing.
        if (focus && focus->Pressed && !ControlContains(*focus, m.Column, m.Row)) {
            focus->Pressed = 0;
            CallHandler(*focus, ModeDrawOnly);
        }
        Control* under = ControlAt(form, m.Column, m.Row);
        if (!under)
            return;
        event.Kind = EventMouse;
        event.Id = under->Id();
        const bool drag_over_focus = (m.Event & pc::MouseMoved) && d.LeftDown && under == focus;
        if ((m.Event & pc::MouseLeftPressed) || drag_over_focus) {
            // A control that is already down reports nothing new, so moving about on it does not
            // flood the caller with results.
            if (under->Disabled || under->Pressed)
                return;
            LoseFocusLook(focus);
            if (under->IdFlags & ControlNoFocus)
                return;
            form.Focus = under;
            under->Focused = 1;
            under->Pressed = 1;
            event.Result = ResultFocusMoved;
            CallHandler(*under, ModePressed);
            return;
        }
        // A click counts on release, and only over the control that has the focus, normally the
        // one the press chose.
        if ((m.Event & pc::MouseLeftReleased) && under == focus) {
            under->Pressed = 0;
            event.Result = ResultCommand;
            CallHandler(*under, ModeNormal);
            if (under->Disabled || (under->IdFlags & ControlNoFocus))
                event.Result = ResultNothing;
        }
    }

    int HandleKey(DialogForm& form, DialogEvent& event)
    {
        const uint16_t key = pc::ReadKey();
        const auto character = static_cast<uint8_t>(UpperChar(static_cast<char>(key & 0xFF)));
        const auto scan = static_cast<uint8_t>(key >> 8);
        if (character == 0x1B) {
            event.Kind = EventKeyboard;
            event.Id = IdEsc;
            event.Result = ResultCommand;
            return ResultCommand;
        }
        if (character == 0x0D) {
            event.Kind = EventKeyboard;
            // Enter answers with the default button, or else the focused control, without calling
            // its handler or moving the focus.
            Control* target = form.DefaultButton ? form.DefaultButton : form.Focus;
            event.Id = target ? target->Id() : -1;
            event.Result = ResultCommand;
            return ResultCommand;
        }
        if (character == ' ' && form.Focus) {
            Control& c = *form.Focus;
            if (c.Disabled)
                return ResultNothing;
            // Drawn pressed, held while the key is down, then raised by ActivationEnd. Kinds other
            // than push buttons and markable boxes do not wait for the key.
            c.Pressed = 1;
            CallHandler(c, ModePressed);
            if (c.Kind == KindButton || IsMarkable(c))
                WaitForSpaceRelease();
            event.Result = ResultCommand;
            event.Kind = EventKeyboard;
            return ActivationEnd(c, event);
        }
        if (character == 0x09)
            return MoveFocus(form, event, true);
        // Shift+Tab arrives as character 0 with Tab's scan code.
        if (character == 0 && scan == 0x0F)
            return MoveFocus(form, event, false);
        return HotKeySearch(form, event, character, scan);
    }

    // Frees the controls and the item lists of the input lines and list boxes.
    void FreeControls(DialogForm& form)
    {
        // The form owns the item lists of its input lines and list boxes: callers must not free
        // them after handing them over, nor use them once the form is closed.
        std::vector<ListItem*> lists;
        for (Control* c = form.Controls; c;) {
            Control* older = c->Older;
            if (c->Kind == KindInputLine || c->Kind == KindListBox) {
                // Two controls may share a list; it is freed once.
                ListItem* first = FirstItem(c->Current ? c->Current : c->FirstVisible);
                // Compared by first item, as two controls may stand at different places of one
                // list.
                if (first && std::find(lists.begin(), lists.end(), first) == lists.end())
                    lists.push_back(first);
            }
            delete c;
            c = older;
        }
        form.Controls = form.Focus = form.DefaultButton = nullptr;
        for (ListItem* list : lists)
            FreeItems(list);
    }

    // --- message box ---

    std::vector<std::string_view> SplitBars(std::string_view text)
    {
        // Only pieces closed by a bar count: "a|b|" gives a and b, "a|b" only a. The pieces point
        // into text, which has to outlive them.
        std::vector<std::string_view> pieces;
        size_t start = 0;
        for (size_t bar = text.find('|'); bar != std::string_view::npos;
             bar = text.find('|', start)) {
            pieces.push_back(text.substr(start, bar - start));
            start = bar + 1;
        }
        return pieces;
    }
} // namespace

// --- item lists ---

void AddItem(ListItem*& list, std::string_view text)
{
    // list may point at any item; the new one goes to the end and list comes back as the first
    // item. An empty list starts as null.
    ListItem* last = list;
    while (last && last->Next)
        last = last->Next;
    auto* item = new ListItem;
    item->Prev = last;
    item->Text = text;
    if (last)
        last->Next = item;
    list = FirstItem(item);
}

ListItem* FirstItem(ListItem* list)
{
    while (list && list->Prev)
        list = list->Prev;
    return list;
}

ListItem* ItemAt(ListItem* list, int index)
{
    if (index < 0)
        return nullptr;
    // Index 0 is the first item, wherever in the list the caller's pointer stands; an index past
    // the end gives null.
    ListItem* item = FirstItem(list);
    for (int i = 0; item && i < index; ++i)
        item = item->Next;
    return item;
}

void SetItemText(ListItem* list, int index, std::string_view text)
{
    if (ListItem* item = ItemAt(list, index))
        item->Text = text;
}

// Frees the whole list, also when the pointer stands in its middle, and clears the caller's
// pointer.
void FreeItems(ListItem*& list)
{
    ListItem* item = FirstItem(list);
    while (item) {
        ListItem* next = item->Next;
        delete item;
        item = next;
    }
    list = nullptr;
}

CharSet CharRange(uint8_t first, uint8_t last)
{
    CharSet set;
    // An int counter, because a uint8_t would wrap from 255 to 0 and never pass a last of 255.
    // With first above last the set is empty.
    for (int c = first; c <= last; ++c)
        set.set(static_cast<size_t>(c));
    return set;
}

// --- forms ---

DialogsState& Dialogs()
{
    return g_dialogs;
}

void ResetDialogs()
{
    // Climbs to the top form, then frees all of them downwards, reading Down before each delete.
    // The windows of the forms are not closed here.
    DialogForm* form = g_dialogs.CurrentForm;
    while (form && form->Up)
        form = form->Up;
    while (form) {
        DialogForm* down = form->Down;
        FreeControls(*form);
        delete form;
        form = down;
    }
    g_dialogs = FreshDialogs();
}

void InitDialogs()
{
    ResetDialogs();
    AddMouseHandler(DialogMouseEvents, &DialogMouseHandler);
}

DialogForm* OpenDialog(int x, int y, int w, int h, uint8_t frame_attr, uint8_t fill_attr,
    uint8_t title_attr, std::string_view title)
{
    auto& d = g_dialogs;
    CaptureMouse(); // until CloseDialog, what the mouse does is the form's
    HideMouse();
    auto* form = new DialogForm;
    form->Down = d.CurrentForm;
    if (d.CurrentForm)
        d.CurrentForm->Up = form;
    d.CurrentForm = form;
    // The title has to be set first, because the next OpenWindow takes it.
    if (!title.empty())
        SetWindowTitle(title.substr(0, 127), title_attr, d.DialogTitleMode);
    // w and h count the inside; the frame adds one cell on each side, so x 10 and w 39 give
    // columns 10 to 50.
    form->Window
        = OpenWindow(x, y, x + w + 1, y + h + 1, d.DialogFrameStyle, frame_attr, fill_attr);
    // Clicks made before the form was there are not meant for it.
    ClearMouseEvents();
    ShowMouse();
    return form;
}

void CloseDialog(DialogForm* form)
{
    if (!form)
        return;
    auto& d = g_dialogs;
    HideMouse();
    CloseWindowNumber(form->Window);
    // The form may lie under others, so it is taken out of the middle of the chain. Only when it
    // was the current one does the form below become current.
    if (form->Up)
        form->Up->Down = form->Down;
    if (form->Down)
        form->Down->Up = form->Up;
    if (d.CurrentForm == form)
        d.CurrentForm = form->Down;
    if (d.WorkingForm == form)
        d.WorkingForm = nullptr;
    FreeControls(*form);
    delete form;
    ShowMouse();
    ReleaseMouse();
}

BareLabel StripLabel(std::string_view label)
{
    BareLabel bare;
    for (char c : label) {
        // Only the first tilde marks the hot letter; later ones stay text. "S~top" gives "Stop"
        // with HotIndex 1.
        if (c == '~' && bare.HotIndex < 0) {
            bare.HotIndex = static_cast<int>(bare.Text.Length());
            continue;
        }
        bare.Text += c;
    }
    if (bare.HotIndex >= static_cast<int>(bare.Text.Length()))
        bare.HotIndex = -1;
    return bare;
}

void DrawLabel(int x, int y, std::string_view label, uint8_t attr, uint8_t hot_foreground)
{
    const BareLabel bare = StripLabel(label);
    CurrentAttrGuard keep_attr;
    WriteIn(x, y, bare.Text, attr);
    if (bare.HotIndex >= 0)
        SetAttrRun(x + bare.HotIndex, y, Over(hot_foreground, attr), 1);
}

int AlignedColumn(int x, int w, const DialogForm& form)
{
    const WindowRectangle r = WindowRect(form.Window);
    // Columns count from the window's left edge. In a window of columns 10 to 50, w 10 with a
    // right margin of 2 gives 40 - 10 - 2 = 28, so columns 38 to 47; centred it gives 20 - 5 = 15.
    if (x & AlignRight)
        return (r.X2 - r.X1) - w - (x & 0x3FF);
    if (x & AlignCentre)
        return (r.X2 - r.X1 + 1) / 2 - w / 2;
    return x;
}

FormFrame FrameOf(const DialogForm& form)
{
    if (const Window* w = FindWindow(form.Window))
        return { w->X1, w->Y1, w->X2, w->Y2, w->FillAttr };
    return {};
}

DialogEvent& CurrentEvent()
{
    // Outside RunDialog handlers write into Scratch, so they need no check for a running form.
    return g_dialogs.Event ? *g_dialogs.Event : g_dialogs.Scratch;
}

bool ControlContains(const Control& c, int column, int row)
{
    const FormFrame f = FrameOf(*c.Form);
    const int left = f.X1 + AlignedColumn(c.X, c.W, *c.Form);
    const int top = f.Y1 + c.Y;
    // Both ends count. An H of 0 is one row, and W 13 takes in 14 columns, the last being where a
    // button has its side shadow.
    return column >= left && column <= left + c.W && row >= top && row <= top + c.H;
}

bool PeekMouseEvent(RecordedMouse& event)
{
    if (g_dialogs.MouseQueued == 0)
        return false;
    event = g_dialogs.MouseQueue[0];
    return true;
}

void ClearMouseEvents()
{
    g_dialogs.MouseQueued = 0;
}

void DropMouseEvent()
{
    auto& d = g_dialogs;
    if (d.MouseQueued == 0)
        return;
    std::move(d.MouseQueue.begin() + 1, d.MouseQueue.end(), d.MouseQueue.begin());
    --d.MouseQueued;
}

Control* AddControl(DialogForm* form, uint8_t kind, int x, int y, int w, int h,
    std::string_view label, uint16_t id_flags)
{
    if (!form)
        return nullptr;
    auto* c = new Control;
    c->Form = form;
    c->Label = label.substr(0, 80);
    const size_t tilde = c->Label.View().find('~');
    // A hot key needs a character behind the tilde; it is kept in upper case because HandleKey
    // raises typed characters too.
    if (tilde != std::string_view::npos && tilde + 1 < c->Label.Length())
        c->HotKey = static_cast<uint8_t>(UpperChar(c->Label[tilde + 1]));
    c->Older = form->Controls;
    if (form->Controls)
        form->Controls->Newer = c;
    form->Controls = c;
    c->Kind = kind;
    c->X = x;
    c->Y = y;
    c->W = w;
    c->H = h;
    c->IdFlags = id_flags;
    const bool marks = kind == KindCheckBox || kind == KindOptionButton;
    // Check boxes and option buttons do not take the focus look when added, even with
    // ControlTakesFocus.
    c->Focused = !marks && (id_flags & ControlTakesFocus) ? 1 : 0;
    c->Disabled = (id_flags & ControlDisabled) ? 1 : 0;
    // The first control becomes form->Focus even without the flag, so Space and Enter have a
    // target. It does not look focused then.
    if (!form->Focus || (!marks && (id_flags & ControlTakesFocus))) {
        // Only one control looks focused.
        if (form->Focus && form->Focus->Focused) {
            form->Focus->Focused = 0;
            CallHandler(*form->Focus, ModeDrawOnly);
        }
        form->Focus = c;
    }
    return c;
}

Control* FindControl(int id, DialogForm* form)
{
    if (!form)
        return nullptr;
    for (Control* c = Oldest(*form); c; c = c->Newer) {
        if (c->Id() == id)
            return c;
    }
    return nullptr;
}

void AddText(int x, int y, std::string_view text, DialogForm* form)
{
    if (!form)
        return;
    text = text.substr(0, 80);
    CurrentAttrGuard keep_attr;
    if (g_dialogs.DialogTextMode == 0)
        Screen().CurrentAttr = FrameOf(*form).FillAttr;
    int column = AlignedColumn(x, static_cast<int>(text.size()), *form);
    if (column == 0)
        column = 1;
    WriteInWindow(column, y, text, form->Window);
}

void AddButton(int x, int y, int w, std::string_view label, uint16_t id_flags, DialogForm* form)
{
    Control* c = AddControl(form, KindButton, x, y, w, 0, label, id_flags);
    if (!c)
        return;
    c->Handler = &DrawButton;
    if (id_flags & ControlDefault) {
        c->State = 1;
        form->DefaultButton = c;
    }
    CallHandler(*c, ModeDrawOnly);
}

void AddCheckBox(
    int x, int y, int w, int ticked, uint16_t id_flags, std::string_view label, DialogForm* form)
{
    Control* c = AddControl(form, KindCheckBox, x, y, w + 4, 0, label, id_flags);
    if (!c)
        return;
    c->Handler = &DrawCheckBox;
    c->State = ticked == 1 ? 1 : 0;
    CallHandler(*c, ModeDrawOnly);
}

void AddOptionButton(
    int x, int y, int w, int chosen, uint16_t id_flags, std::string_view label, DialogForm* form)
{
    Control* c = AddControl(form, KindOptionButton, x, y, w + 4, 0, label, id_flags);
    if (!c)
        return;
    c->Handler = &DrawOptionButton;
    c->State = chosen == 1 ? 1 : 0;
    CallHandler(*c, ModeDrawOnly);
}

// Does one step: a pending activation, one mouse event or one key, in that order. ResultNothing
// means that the caller should call again. A mouse event without a result lets the keyboard have
// its turn in the same call.
int RunDialog(DialogForm* form, DialogEvent& event)
{
    auto& d = g_dialogs;
    d.WorkingForm = form;
    d.Event = &event;
    event.Id = -1;
    event.Result = ResultNothing;
    event.Extra = 0;
    // event belongs to the caller, so the shared pointer to it is cleared on every return.
    struct EventRelease {
        ~EventRelease() { g_dialogs.Event = nullptr; }
    } release;
    if (!form || !form->Controls)
        return ResultNothing;
    if (d.Armed) {
        d.Armed = false;
        if (form->Focus)
            return ActivationEnd(*form->Focus, event);
    }
    RecordedMouse m;
    if (PeekMouseEvent(m)) {
        DropMouseEvent();
        HandleMouse(*form, m, event);
        if (event.Result != ResultNothing)
            return event.Result;
    }
    if (pc::KeysWaiting() == 0) {
        pc::ActiveBackend().WaitInput(IdlePollMs);
        if (pc::KeysWaiting() == 0)
            return ResultNothing;
    }
    return HandleKey(*form, event);
}

void ToggleCheck(int id, DialogForm* form)
{
    SetMark(id, form, -1);
}

void SetCheck(int id, DialogForm* form)
{
    SetMark(id, form, 1);
}

void ClearCheck(int id, DialogForm* form)
{
    SetMark(id, form, 0);
}

bool IsChecked(int id, DialogForm* form)
{
    const Control* c = FindControl(id, form);
    return c && c->State == 1;
}

void FocusControl(int id, DialogForm* form)
{
    Control* c = FindControl(id, form);
    if (!c)
        return;
    LoseFocusLook(form->Focus);
    form->Focus = c;
    // Nothing is drawn here. The next RunDialog on the form finds Armed set, clears Pressed and
    // calls the handler, without waiting for input.
    c->Pressed = 1;
    c->Focused = 1;
    g_dialogs.Armed = true;
}

void DisableControl(int id, DialogForm* form)
{
    if (Control* c = FindControl(id, form)) {
        // Only the look goes; form->Focus may still point here, and HandleKey then ignores Space.
        c->Focused = 0;
        c->Disabled = 1;
        CallHandler(*c, ModeDrawOnly);
    }
}

void EnableControl(int id, DialogForm* form)
{
    if (Control* c = FindControl(id, form)) {
        c->Focused = 0;
        c->Disabled = 0;
        CallHandler(*c, ModeDrawOnly);
    }
}

void RedrawControl(int id, DialogForm* form)
{
    Control* c = FindControl(id, form);
    if (!c)
        return;
    const uint8_t state = c->State;
    // These kinds get State 2 for this one call; the real state is put back afterwards.
    if (c->Kind == KindInputLine || c->Kind == KindListBox)
        c->State = 2;
    CallHandler(*c, ModeDrawOnly);
    c->State = state;
}

int MessageBox(int set, int picture, std::string_view text, std::string_view title)
{
    auto& d = g_dialogs;
    const ButtonSet buttons = d.ButtonSets[static_cast<size_t>(std::clamp(set, 0, 4))];
    const bool has_picture = picture >= 0 && picture <= 3;
    std::string message(text);
    if (message.empty() || message.back() != '|')
        message += '|';
    const std::vector<std::string_view> lines = SplitBars(message);
    const int t = static_cast<int>(lines.size());
    int width = 0;
    for (std::string_view line : lines)
        width = std::max(width, static_cast<int>(line.size()));
    // Text starts in row 2 and the buttons stand in row h: two lines give h 5, text in rows 2 and
    // 3, buttons in row 5.
    const int h = t + 3;
    const int text_column = has_picture ? 6 : 2;
    width = std::max(width, buttons.Minimum) + 8 + (has_picture ? 4 : 0);
    const int x = Screen().ScreenCols / 2 - width / 2;
    const int y = Screen().ScreenRows / 2 - (h / 2 + 2);
    DialogForm* form = OpenDialog(x, y, width, h, d.MsgFrameAttr, d.MsgTextAttr, d.MsgTitleAttr,
        title.empty() ? std::string_view("Nachricht !") : title);
    if (has_picture) {
        for (int row = 0; row < 4; ++row)
            AddText(
                2, row + 1, Pictures[static_cast<size_t>(picture)][static_cast<size_t>(row)], form);
    }
    for (int i = 0; i < t; ++i)
        AddText(text_column, 2 + i, lines[static_cast<size_t>(i)], form);
    const ButtonColours saved_colours = d.Buttons;
    // Buttons take their colours from the shared d.Buttons at every redraw, so the message colours
    // stay in place until the loop is over.
    d.Buttons = d.MsgButtonAttrs;
    const int n = buttons.Highest + 1;
    // Each button is centred in an equal slot. For set 0 with short text and no picture, width is
    // 32 + 8 = 40 and the slot 20, so the buttons start at columns 20 / 2 - 13 / 2 + 1 = 5 and 25.
    const int slot = width / n;
    int column = slot / 2 - buttons.Width / 2 + 1;
    const std::vector<std::string_view> labels = SplitBars(buttons.Labels);
    // The index is the id, so the value returned is the button's place from 0, or IdEsc. Nothing
    // here is flagged default, so Enter answers with the focused button, at first the leftmost.
    for (size_t i = 0; i < labels.size(); ++i, column += slot)
        AddButton(column, h, buttons.Width, labels[i], static_cast<uint16_t>(i), form);
    int value = -1;
    for (;;) {
        DialogEvent event;
        const int result = RunDialog(form, event);
        if (result == ResultNothing)
            continue;
        // Only a command answers: a key the form does not use carries the key as its id,
        // and a control character such as Ctrl+A (1) must not pass for a button.
        value = result == ResultCommand ? event.Id : -1;
        if ((value >= 0 && value <= buttons.Highest) || value == IdEsc)
            break;
    }
    d.Buttons = saved_colours;
    CloseDialog(form);
    return value;
}

void SetCustomButtons(int width, int minimum, int highest, std::string_view labels)
{
    // Kept until replaced or reset. highest must be the number of labels less one, and the labels,
    // cut to 45 characters in all, each need a closing bar.
    g_dialogs.ButtonSets[4] = { width, minimum, highest, labels.substr(0, 45) };
}

} // namespace tk
