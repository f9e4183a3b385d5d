/*
 * Draws input lines and runs their one-line editor. AddInputLine creates the control, fixes its
 * field on the screen and installs DrawInputLine as the handler; called in normal mode for a
 * focused control, that handler runs RunEditor, which blocks until Enter, a click outside or a
 * leaving key. The editor works on its own copy of the text and writes it back to the current list
 * item when it ends. How it ended goes into the shared CurrentEvent, and the colours come from
 * g_lines, which all input lines share.
 */
#include "toolkit/input_lines.h"

#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/pc/video.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

#include <algorithm>
#include <string>

namespace tk {

namespace {
    InputLineState g_lines;

    constexpr uint8_t EditStartAttr = 0x0F; // the text as editing begins
    constexpr uint16_t ButtonEvents = 0x1E;

    enum EditKeyScan : uint8_t {
        ScanUp = 0x48,
        ScanDown = 0x50,
        ScanLeft = 0x4B,
        ScanRight = 0x4D,
        ScanHome = 0x47,
        ScanEnd = 0x4F,
        ScanDel = 0x53,
        ScanShiftTab = 0x0F,
    };

    struct Editor {
        pc::ShortString<InputLineCapacity> Text;
        // Runs from 1 to length + 1, the last being the blank after the text, where typing
        // appends.
        int P = 1; // 1-based position of the character under the cursor
        int Offset = 0; // characters scrolled off at the left
        // While set, an accepted character replaces the whole text. Any key the editor handles
        // clears it, so pressing an arrow first keeps the text for editing.
        bool FirstKey = true;
    };

    int MaxLength(const Control& c)
    {
        // An input line keeps its maximum length in Index, the member in which a list box keeps
        // its cursor.
        return std::clamp(c.Index, 0, InputLineCapacity);
    }

    // The characters from offset + 1 on and one blank, cut to the field's width. The rest
    // of the field is blanked in the window's colour, so a shorter text leaves nothing of
    // a longer one behind.
    void ShowField(const Control& c, std::string_view text, int offset, uint8_t attr)
    {
        // substr throws when the start lies beyond the end, so such an offset has to give an empty
        // text instead.
        std::string shown(
            offset < static_cast<int>(text.size()) ? text.substr(static_cast<size_t>(offset)) : "");
        // The blank gives the cursor a cell in the text's colour when it stands behind the last
        // character. A 3-character text in a field of 10 fills 4 cells in attr and 6 in the
        // window's colour.
        shown += ' ';
        const size_t width = static_cast<size_t>(std::max(0, c.W));
        if (shown.size() > width)
            shown.resize(width);
        const uint8_t saved_attr = Screen().CurrentAttr;
        HideMouse();
        Screen().CurrentAttr = attr;
        WriteAt(c.FieldX, c.FieldY, shown);
        if (shown.size() < width) {
            Screen().CurrentAttr = FrameOf(*c.Form).FillAttr;
            WriteAt(c.FieldX + static_cast<int>(shown.size()), c.FieldY,
                std::string(width - shown.size(), ' '));
        }
        Screen().CurrentAttr = saved_attr;
        ShowMouse();
    }

    void PlaceCursor(const Control& c, const Editor& e)
    {
        // One 1 turns the 1-based P into a distance from FieldX, the other turns a 1-based screen
        // column into a 0-based one. FieldX 10, P 5 and Offset 2 give 11, the third cell of the
        // field.
        pc::SetCursorPosition(c.FieldX + e.P - e.Offset - 1 - 1, c.FieldY - 1);
    }

    bool InField(const Control& c, const RecordedMouse& m)
    {
        return m.Row == c.FieldY && m.Column >= c.FieldX && m.Column < c.FieldX + c.W;
    }

    // Waits for a key; false when a mouse button was pressed or released outside the
    // field first (that click is used up). Other mouse events are passed over.
    bool WaitForKey(const Control& c)
    {
        for (;;) {
            // Keys are looked at first, so a waiting key wins over a recorded click, which then
            // stays queued.
            if (pc::KeysWaiting() > 0)
                return true;
            RecordedMouse m;
            while (PeekMouseEvent(m)) {
                DropMouseEvent();
                if ((m.Event & ButtonEvents) && !InField(c, m))
                    return false;
            }
            WaitForInput();
        }
    }

    void MoveRight(Editor& e, int w)
    {
        // Scrolling by one is enough because the cursor was inside the field before. With w 10 and
        // offset 0, going from P 10 to 11 sets the offset to 1 and the cursor stays in the last
        // cell.
        ++e.P;
        if (e.P - e.Offset > w)
            ++e.Offset;
    }

    void MoveLeft(Editor& e)
    {
        // The callers make sure that P is above 1. While text is hidden at the left it scrolls
        // back with each step, so the cursor keeps its cell until the offset is 0.
        --e.P;
        if (e.Offset > 0)
            --e.Offset;
    }

    void Insert(const Control& c, Editor& e, char ch)
    {
        if (e.FirstKey) {
            // The first key typed replaces the whole text.
            ShowField(c, "", 0, g_lines.InputEditAttr);
            e.Text = "";
            e.P = 1;
            e.Offset = 0;
        }
        // Tested after the clearing above, so that a first key can still replace a text of full
        // length.
        if (static_cast<int>(e.Text.Length()) >= MaxLength(c))
            return;
        std::string text(e.Text.View());
        text.insert(static_cast<size_t>(e.P - 1), 1, ch);
        e.Text = text;
        MoveRight(e, c.W);
    }

    void Erase(Editor& e, int position) // 1-based
    {
        std::string text(e.Text.View());
        text.erase(static_cast<size_t>(position - 1), 1);
        e.Text = text;
    }

    enum class Step {
        Continue,
        EndCommand, // result 0: Enter, or a click outside the field
        EndLeaveKey, // result 1: the key stays for RunDialog
    };

    // The caller has only looked at the key. Handled keys are read at the end; the default case
    // returns before that and so leaves its key queued.
    Step EditExtendedKey(const Control& c, Editor& e, uint8_t scan)
    {
        const int length = static_cast<int>(e.Text.Length());
        switch (scan) {
        case ScanHome:
            e.P = 1;
            e.Offset = 0;
            break;
        case ScanEnd:
            e.P = length + 1;
            // With 25 characters and a width of 10, P becomes 26 and the offset 16: the last nine
            // characters show and the cursor takes the tenth cell.
            e.Offset = std::max(0, e.P - c.W);
            break;
        case ScanLeft:
            if (e.P > 1)
                MoveLeft(e);
            break;
        case ScanRight:
            if (e.P <= length)
                MoveRight(e, c.W);
            break;
        case ScanDel:
            if (e.P <= length)
                Erase(e, e.P);
            break;
        case ScanUp:
        case ScanDown:
            break; // a one-line field has no rows to move to
        default:
            return Step::EndLeaveKey;
        }
        pc::ReadKey();
        return Step::Continue;
    }

    Step EditKey(const Control& c, Editor& e, uint16_t key)
    {
        // The low byte is the character and the high byte the scan code; character 0 marks a key
        // without one, such as 0x4B00 for Left.
        const auto ch = static_cast<uint8_t>(key & 0xFF);
        const auto scan = static_cast<uint8_t>(key >> 8);
        if (ch == 0x0D) {
            pc::ReadKey();
            return Step::EndCommand;
        }
        if (ch == 0x1B || ch == 0x09 || (ch == 0 && scan == ScanShiftTab))
            return Step::EndLeaveKey;
        if (ch == 0)
            return EditExtendedKey(c, e, scan);
        // From here on the key is used up even if it changes nothing, as with a character that the
        // control does not allow.
        pc::ReadKey();
        if (ch == 0x08) {
            if (e.P > 1) {
                // Erased before the cursor moves, since the position is taken from the old P. In
                // "abc" with P 3 the b goes, then P becomes 2.
                Erase(e, e.P - 1);
                MoveLeft(e);
            }
        } else if (ch >= 0x20 && c.Allowed.test(ch)) {
            Insert(c, e, static_cast<char>(ch));
        }
        return Step::Continue;
    }

    void RunEditor(Control& c)
    {
        DialogEvent& event = CurrentEvent();
        SetCursorShape(CursorUnderlineStart, CursorUnderlineEnd);
        // DrawInputLine starts no second editor while the state is 1.
        c.State = 1;
        Editor e;
        if (c.Current)
            e.Text = c.Current->Text.View();
        ShowField(c, e.Text, e.Offset, EditStartAttr);
        PlaceCursor(c, e);
        // This first wait is kept apart so that the start colour stays until a key comes. The key
        // is not read here; the loop finds it again at once.
        Step step = WaitForKey(c) ? Step::Continue : Step::EndCommand;
        if (step == Step::Continue) {
            ShowField(c, e.Text, e.Offset, g_lines.InputEditAttr);
            for (;;) {
                if (!WaitForKey(c)) {
                    step = Step::EndCommand;
                    break;
                }
                // WaitForKey has just seen a waiting key, so the result can be dereferenced.
                step = EditKey(c, e, *pc::CheckKey());
                if (step != Step::Continue)
                    break;
                e.FirstKey = false;
                ShowField(c, e.Text, e.Offset, g_lines.InputEditAttr);
                PlaceCursor(c, e);
            }
        }
        event.Result = step == Step::EndCommand ? ResultCommand : ResultFocusMoved;
        event.Id = c.Id();
        HideCursor();
        // Written back on every way out, Esc included. Without a list item the edited text is
        // dropped.
        if (c.Current)
            c.Current->Text = e.Text.View();
        ShowField(c, e.Text, 0, g_lines.InputTextAttr);
        c.Pressed = 0;
        c.State = 0;
    }

    void DrawInputLine(Control& c, ControlMode mode)
    {
        const FormFrame f = FrameOf(*c.Form);
        const uint8_t label_attr = c.Disabled ? g_lines.InputLabelDisabledAttr
            : c.Focused                       ? g_lines.InputLabelFocusAttr
                                              : f.FillAttr;
        HideMouse();
        DrawLabel(f.X1 + AlignedColumn(c.X, c.W, *c.Form), f.Y1 + c.Y - 1, c.Label,
            Over(label_attr, f.FillAttr), g_lines.InputHotAttr);
        ShowMouse();
        if (mode != ModePressed && c.State == 2)
            ShowField(c, c.Current ? c.Current->Text.View() : "", 0, g_lines.InputTextAttr);
        // Building a form draws with ModeDrawOnly and therefore never blocks in the editor.
        if (mode == ModeNormal && c.Focused && c.State != 1)
            RunEditor(c);
        if (mode != ModePressed && c.State != 1)
            HideCursor();
    }
} // namespace

InputLineState& InputLines()
{
    return g_lines;
}

void ResetInputLines()
{
    g_lines = {};
}

void AddInputLine(int x, int y, int w, int h, int max_length, const CharSet& allowed,
    ListItem* list, std::string_view label, uint16_t id_flags, DialogForm* form)
{
    // H holds the distance to the last row, not the row count, so h = 1 is stored as 0.
    Control* c = AddControl(form, KindInputLine, x, y, w, h - 1, label, id_flags);
    if (!c)
        return;
    c->Handler = &DrawInputLine;
    if (id_flags & ControlDefault)
        form->DefaultButton = c;
    c->Current = FirstItem(list);
    const FormFrame f = FrameOf(*form);
    c->FieldX = f.X1 + AlignedColumn(x, w, *form);
    c->FieldY = f.Y1 + y;
    c->Row = 0;
    // Both -1 and 200 become 80; 0 is kept and gives a field that takes no characters.
    c->Index = max_length < 0 || max_length > InputLineCapacity ? InputLineCapacity : max_length;
    c->Allowed = allowed;
    // DrawInputLine writes the text only in state 2, so the field gets its first contents here.
    ShowField(*c, c->Current ? c->Current->Text.View() : "", 0, g_lines.InputTextAttr);
    DrawInputLine(*c, ModeDrawOnly);
}

} // namespace tk
