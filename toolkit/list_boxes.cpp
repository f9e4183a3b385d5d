/*
 * Draws list boxes and moves their cursor bar, one step per activation. AddListBox builds the
 * control and installs DrawListBox, which calls Activate in normal mode with the focus; Activate
 * shows the bar and lets Step wait for a key or click. A move changes Current, FirstVisible, Row
 * and Index together, repaints what changed and normally ends in Rearm, which notes the move in
 * the shared CurrentEvent and focuses the list again. Row and Index count from 0, and Index - Row
 * is the index of the first visible item.
 */
#include "toolkit/list_boxes.h"

#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tk {

namespace {
    ListBoxState g_lists;

    constexpr uint16_t ButtonEvents = 0x1E;
    constexpr uint16_t KeyPgUp = 0x4900;
    constexpr uint16_t KeyPgDn = 0x5100;
    constexpr char ScrollTrack = '\xB0';
    constexpr char ScrollThumb = '\xDB';

    enum ListKeyScan : uint8_t {
        ScanUp = 0x48,
        ScanDown = 0x50,
        ScanPgUp = 0x49,
        ScanPgDn = 0x51,
        ScanHome = 0x47,
        ScanEnd = 0x4F,
    };

    uint8_t BodyAttr(const Control& c)
    {
        if (c.Disabled)
            return g_lists.ListDisabledAttr;
        return c.Focused ? g_lists.ListFocusAttr : g_lists.ListAttr;
    }

    bool HasScrollBar(const Control& c)
    {
        // H is the row count less one, so the bar starts at four rows. With three rows the track
        // in ThumbOffset would have length 0, and it divides by that length; DrawThumb therefore
        // asks here first.
        return c.H > 2;
    }

    void WriteIn(int x, int y, std::string_view s, uint8_t attr)
    {
        const uint8_t saved = Screen().CurrentAttr;
        Screen().CurrentAttr = attr;
        WriteAt(x, y, s);
        Screen().CurrentAttr = saved;
    }

    void DrawItems(const Control& c, uint8_t attr)
    {
        HideMouse();
        const std::string blanks(static_cast<size_t>(std::max(0, c.W)), ' ');
        const ListItem* item = c.FirstVisible;
        const size_t room = static_cast<size_t>(std::clamp(c.W, 0, 80));
        for (int i = 0; i <= c.H; ++i) {
            // Each row is blanked before its text, so a shorter text leaves nothing of a longer
            // one. The loop runs on past the last item to clear the rows below it.
            WriteIn(c.FieldX, c.FieldY + i, blanks, attr);
            if (item) {
                WriteIn(c.FieldX, c.FieldY + i, item->Text.View().substr(0, room), attr);
                item = item->Next;
            }
        }
        ShowMouse();
    }

    void DrawThumb(const Control& c, int index, char glyph)
    {
        if (!HasScrollBar(c))
            return;
        const char text[1] = { glyph };
        // The scroll bar stands in the column just right of the W text columns, and the 1 skips
        // the top arrow. With ten rows the offset runs from 0 to 7, which gives rows 1 to 8
        // between the arrows in rows 0 and 9.
        WriteIn(c.FieldX + c.W, c.FieldY + 1 + ThumbOffset(index, c.Count, c.H + 1),
            std::string_view(text, 1), g_lists.ScrollBarAttr);
    }

    void DrawCursorBar(const Control& c)
    {
        // The bar is only a colour laid over the row, so moving it needs no text to be written
        // again.
        SetAttrRun(c.FieldX, c.FieldY + c.Row, g_lists.ListCursorAttr, c.W);
        DrawThumb(c, c.Index, ScrollThumb);
    }

    // The old cursor row and thumb go, the view is redrawn when it scrolled, the new row
    // and thumb show.
    void MoveCursorBar(const Control& c, int old_row, int old_index, const ListItem* old_first)
    {
        HideMouse();
        SetAttrRun(c.FieldX, c.FieldY + old_row, g_lists.ListFocusAttr, c.W);
        DrawThumb(c, old_index, ScrollTrack);
        if (c.FirstVisible != old_first)
            DrawItems(c, g_lists.ListFocusAttr);
        // Comes last because DrawItems paints every row in the focus colour and would wipe out the
        // bar.
        DrawCursorBar(c);
        ShowMouse();
    }

    // Kind carries the new cursor index to the caller.
    void Rearm(Control& c)
    {
        DialogEvent& event = CurrentEvent();
        event.Result = ResultListMoved;
        event.Kind = static_cast<uint16_t>(c.Index);
        FocusControl(c.Id(), c.Form);
    }

    void MoveByKey(Control& c, uint8_t scan)
    {
        // Current and FirstVisible must not be null here; Activate checks that before a key gets
        // this far.
        switch (scan) {
        case ScanUp:
            if (c.Current->Prev) {
                c.Current = c.Current->Prev;
                --c.Index;
                // In the top row the view scrolls and the bar stays; elsewhere the bar moves and
                // the view stays. Down does the same at row H.
                if (c.Row == 0)
                    c.FirstVisible = c.FirstVisible->Prev;
                else
                    --c.Row;
            }
            break;
        case ScanDown:
            if (c.Current->Next) {
                c.Current = c.Current->Next;
                ++c.Index;
                if (c.Row == c.H)
                    c.FirstVisible = c.FirstVisible->Next;
                else
                    ++c.Row;
            }
            break;
        case ScanPgDn:
            // Goes down item by item, at most H + 1 times, until the last item is the first
            // visible one. The bar keeps its row while the cursor can follow; once the cursor is
            // on the last item, that item slides up and Row shrinks. With 12 items, H 4, first
            // item 5 and cursor 7, the view ends at 10 with the cursor on 11 in row 1.
            for (int i = 0; i <= c.H; ++i) {
                if (!c.FirstVisible->Next)
                    continue;
                c.FirstVisible = c.FirstVisible->Next;
                if (c.Current->Next) {
                    c.Current = c.Current->Next;
                    ++c.Index;
                } else {
                    --c.Row;
                }
            }
            break;
        case ScanPgUp:
            // View and cursor go back together until the view reaches the top; a step left over
            // then puts the cursor on the first item. With H 4, first item 3 and cursor 5, three
            // steps give 0 and 2, and the fourth moves the cursor to 0.
            for (int i = 0; i <= c.H; ++i) {
                if (c.FirstVisible->Prev) {
                    c.FirstVisible = c.FirstVisible->Prev;
                    --c.Index;
                    if (c.Current->Prev) {
                        c.Current = c.Current->Prev;
                    } else {
                        c.Row = 0;
                        c.Index = 0;
                    }
                } else {
                    c.Row = 0;
                    c.Index = 0;
                    c.Current = c.FirstVisible;
                }
            }
            break;
        default:
            break; // Home and End change nothing
        }
    }

    // The cursor bar to a visible row, or to the last item when the row lies below it.
    void MoveToRow(Control& c, int row)
    {
        // The view does not scroll here, so the index of its first item is the fixed base. Index 7
        // in row 2 gives 5, and a click on row 4 gives 9, or less if the items end before that
        // row.
        const int first_index = c.Index - c.Row;
        ListItem* item = c.FirstVisible;
        int r = 0;
        while (r < row && item->Next) {
            item = item->Next;
            ++r;
        }
        c.Current = item;
        c.Row = r;
        c.Index = first_index + r;
    }

    bool InList(const Control& c, const RecordedMouse& m)
    {
        // The right edge is included because the scroll bar's column, FieldX + W, belongs to the
        // list.
        return m.Column >= c.FieldX && m.Column <= c.FieldX + c.W && m.Row >= c.FieldY
            && m.Row <= c.FieldY + c.H;
    }

    bool IsListKey(uint8_t scan)
    {
        // Home and End belong here although MoveByKey ignores them: they are read and the list is
        // re-armed, instead of the keys passing to RunDialog.
        return scan == ScanUp || scan == ScanDown || scan == ScanPgUp || scan == ScanPgDn
            || scan == ScanHome || scan == ScanEnd;
    }

    // After a press on an item: the list goes on when the button comes up inside it.
    void FinishItemClick(Control& c)
    {
        for (;;) {
            RecordedMouse m;
            while (PeekMouseEvent(m)) {
                DropMouseEvent();
                // Events before the release are dropped and keys are left waiting. A release
                // outside keeps the cursor where the press put it but skips Rearm, so Kind is not
                // updated and the focus is not requested again.
                if (m.Event & pc::MouseLeftReleased) {
                    if (InList(c, m))
                        Rearm(c);
                    return;
                }
            }
            WaitForInput();
        }
    }

    // One step of the active list: a key or a click. Returns when the step is done or the
    // list has to give up the event.
    void Step(Control& c)
    {
        DialogEvent& event = CurrentEvent();
        for (;;) {
            if (pc::KeysWaiting() > 0) {
                const uint16_t key = *pc::CheckKey();
                const auto ch = static_cast<uint8_t>(key & 0xFF);
                const auto scan = static_cast<uint8_t>(key >> 8);
                // The space is reported but not read, so it is still waiting when the caller gets
                // the result.
                if (ch == ' ') {
                    event.Result = ResultListSpace;
                    event.Id = c.Id();
                    return;
                }
                if (ch != 0 || !IsListKey(scan))
                    return; // the key is RunDialog's
                pc::ReadKey();
                // The old position has to be noted before the move, since MoveCursorBar needs it
                // to remove the old bar and thumb.
                const int old_row = c.Row;
                const int old_index = c.Index;
                const ListItem* old_first = c.FirstVisible;
                MoveByKey(c, scan);
                MoveCursorBar(c, old_row, old_index, old_first);
                Rearm(c);
                return;
            }
            RecordedMouse m;
            if (!PeekMouseEvent(m)) {
                WaitForInput();
                continue;
            }
            if (!InList(c, m)) {
                // Leaves without dropping the event, so the click is still queued for the next
                // reader. Mere movement outside is dropped, or it would block the queue.
                if (m.Event & ButtonEvents)
                    return; // the click is for whatever lies there
                DropMouseEvent();
                continue;
            }
            DropMouseEvent();
            if (!(m.Event & pc::MouseLeftPressed))
                continue;
            // The arrows act by putting a page key into the keyboard queue; the next turn of the
            // loop handles it like a typed one. Clicks elsewhere in this column are used up
            // without effect.
            if (m.Column == c.FieldX + c.W) {
                if (HasScrollBar(c) && m.Row == c.FieldY)
                    StuffKey(KeyPgUp);
                else if (HasScrollBar(c) && m.Row == c.FieldY + c.H)
                    StuffKey(KeyPgDn);
                continue;
            }
            const int old_row = c.Row;
            const int old_index = c.Index;
            const ListItem* old_first = c.FirstVisible;
            MoveToRow(c, m.Row - c.FieldY);
            MoveCursorBar(c, old_row, old_index, old_first);
            FinishItemClick(c);
            return;
        }
    }

    void Activate(Control& c)
    {
        DialogEvent& event = CurrentEvent();
        event.Result = ResultListMoved;
        event.Extra = 0;
        // An empty list returns at once with the result set above. The moving code follows both
        // pointers unchecked and relies on this test.
        if (!c.Current || !c.FirstVisible)
            return;
        // DrawListBox returns at once in state 1, so a redraw asked for during the step neither
        // paints over the bar nor starts a second step.
        c.State = 1;
        HideMouse();
        DrawCursorBar(c);
        ShowMouse();
        Step(c);
        HideMouse();
        // Takes the bar off the row where the step left it; the thumb stays.
        SetAttrRun(c.FieldX, c.FieldY + c.Row, g_lists.ListFocusAttr, c.W);
        ShowMouse();
        c.State = 0;
    }

    void DrawListBox(Control& c, ControlMode mode)
    {
        if (c.State == 1)
            return;
        // In state 2 only the items are drawn again; label, scroll bar and activation are skipped.
        if (mode != ModePressed && c.State == 2) {
            DrawItems(c, BodyAttr(c));
            return;
        }
        const FormFrame f = FrameOf(*c.Form);
        const int column = f.X1 + AlignedColumn(c.X, c.W, *c.Form);
        const int row = f.Y1 + c.Y;
        HideMouse();
        FillAttrRect(column, row, column + c.W, row + c.H, BodyAttr(c));
        if (HasScrollBar(c)) {
            // The track is laid over the full height and the arrows then replace its ends. The
            // thumb is not drawn here but together with the cursor bar.
            for (int r = 0; r <= c.H; ++r)
                WriteIn(c.FieldX + c.W, c.FieldY + r, "\xB0", g_lists.ScrollBarAttr);
            WriteIn(c.FieldX + c.W, c.FieldY, "\x18", g_lists.ScrollBarAttr);
            WriteIn(c.FieldX + c.W, c.FieldY + c.H, "\x19", g_lists.ScrollBarAttr);
        }
        DrawLabel(column, row - 1, c.Label, f.FillAttr, g_lists.ListHotAttr);
        ShowMouse();
        if (c.Focused && mode == ModeNormal) {
            DialogEvent& event = CurrentEvent();
            event.Result = ResultListMoved;
            event.Id = c.Id();
            Activate(c);
        }
    }

    int CountItems(const ListItem* first)
    {
        int n = 0;
        for (; first; first = first->Next)
            ++n;
        return n;
    }
} // namespace

ListBoxState& ListBoxes()
{
    return g_lists;
}

void ResetListBoxes()
{
    g_lists = {};
}

int ThumbOffset(int index, int count, int visible_rows)
{
    const int track = visible_rows - 3;
    // The number of items per track row. With 21 items and 13 visible rows the track is 10 and the
    // ratio 2, so index 7 gives 3.5, rounded to row 4.
    double ratio = static_cast<double>(count - 1) / track;
    // A single item makes the ratio 0, and index 0 would then be divided by 0.
    if (ratio == 0)
        ratio = 0.1;
    int t = static_cast<int>(std::lround(index / ratio));
    t = std::min(t, track);
    if (index == count)
        t = track;
    return std::max(t, 0);
}

void AddListBox(int x, int y, int w, int rows, ListItem* list, std::string_view label,
    uint16_t id_flags, DialogForm* form)
{
    Control* c = AddControl(form, KindListBox, x, y, w, rows - 1, label, id_flags);
    if (!c)
        return;
    c->Handler = &DrawListBox;
    if (id_flags & ControlDefault)
        form->DefaultButton = c;
    c->FirstVisible = c->Current = FirstItem(list);
    const FormFrame f = FrameOf(*form);
    c->FieldX = f.X1 + AlignedColumn(x, w, *form);
    c->FieldY = f.Y1 + y;
    c->Row = 0;
    c->Index = 0;
    c->Count = CountItems(c->FirstVisible);
    // DrawListBox writes item texts only in state 2, so they are drawn here first.
    DrawItems(*c, g_lists.ListAttr);
    DrawListBox(*c, ModeDrawOnly);
}

int CurrentItemIndex(DialogForm* form, int id)
{
    const Control* c = FindControl(id, form);
    if (!c)
        return -1;
    int n = 0;
    // Counts the links from the head of the list to Current. Index cannot be used, because an
    // input line keeps its maximum length there.
    for (const ListItem* item = FirstItem(c->Current ? c->Current : c->FirstVisible);
         item && item != c->Current; item = item->Next)
        ++n;
    return n;
}

void SetListItems(ListItem* list, int id, DialogForm* form)
{
    Control* c = FindControl(id, form);
    if (!c || c->Kind != KindListBox)
        return;
    c->FirstVisible = c->Current = FirstItem(list);
    // Row, Index and Count still describe the old list and have to start afresh together with the
    // two pointers.
    c->Row = 0;
    c->Index = 0;
    c->Count = CountItems(c->FirstVisible);
    DrawItems(*c, BodyAttr(*c));
    DrawListBox(*c, ModeDrawOnly);
}

} // namespace tk
