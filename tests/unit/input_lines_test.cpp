// The input line's editor on the headless screen: scrolling inside the field, the first key
// replacing the text, capacity, allowed characters, and how editing ends.

#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/video.h"
#include "toolkit/input_lines.h"
#include "unit/toolkit_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace toolkit_test;
using pc::headless::AttributeAt;
using pc::headless::PushKey;
using pc::headless::RowText;

constexpr int LineId = 102;
// In the form from (10, 5), the field at relative (2, 3) lies at (12, 8), its label above.
constexpr int FieldColumn = 12;
constexpr int FieldRow = 8;

// List starts as null and gets its first item from AddItem in LineForm. The input line edits that
// item, so the tests read the result from the list and not from the control.
struct Fixture {
    tk::DialogForm* Form = nullptr;
    tk::ListItem* List = nullptr;
};

// The form has just two controls, the OK button with id 100 and the input line, and the results
// expected after Tab depend on that. The toolkit is started anew on each call, so a loop can build
// a fresh form for every case. A max_length of -1 sets no limit of its own.
Fixture LineForm(std::string_view text, int width = 10, int max_length = -1,
    const tk::CharSet& allowed = tk::CharRange(0x20, 0xFF))
{
    StartToolkit();
    Fixture f;
    f.Form = tk::OpenDialog(10, 5, 40, 10, 0x1F, 0x17, 0x9F, "Eingabe");
    tk::AddButton(2, 8, 8, "~OK", 100, f.Form);
    tk::AddItem(f.List, text);
    tk::AddInputLine(2, 3, width, 1, max_length, allowed, f.List, "~Name", LineId, f.Form);
    return f;
}

std::string TextOf(tk::ListItem* list)
{
    // The starting text shows up in a failed comparison if GetItemText leaves the string
    // untouched.
    pc::ShortString<127> text = "unchanged";
    tk::GetItemText(list, 0, text);
    return text.Str();
}

// (result, id) of every RunDialog call that reported something.
std::vector<std::pair<int, int>> RunForm(tk::DialogForm* form)
{
    std::vector<std::pair<int, int>> events;
    // The bound makes a dialog that never comes to rest end with a wrong list of events instead of
    // hanging the test.
    for (int guard = 0; guard < 10000; ++guard) {
        tk::DialogEvent e;
        const int r = tk::RunDialog(form, e);
        if (r != tk::ResultNothing)
            events.emplace_back(r, e.Id);
        else if (pc::headless::ScriptDone() && tk::Dialogs().MouseQueued == 0
            && pc::KeysWaiting() == 0)
            break;
    }
    return events;
}

using Events = std::vector<std::pair<int, int>>;

// The field shows 10 of the 15 characters. After End the cursor stands behind the O at position
// 16, and with six characters scrolled off it is at column 12 + 16 - 6 - 1 = 21. Backspace
// shortens the text and scrolls back by one, so the cursor keeps its column.
TEST(InputLine, TheTextScrollsInsideTheField)
{
    Fixture f = LineForm("ABCDEFGHIJKLMNO");
    EnablePictures();
    tk::FocusControl(LineId, f.Form);
    PushKey(pc::KeyEnd);
    PushPicture();
    PushKey(pc::KeyBackspace);
    PushPicture();
    PushKey(pc::KeyHome);
    PushPicture();
    PushKey(pc::KeyEnter);
    EXPECT_EQ(RunForm(f.Form), (Events { { 0, LineId } }));
    ASSERT_EQ(Pictures().size(), 3u);
    struct Shown {
        std::string Text;
        int CursorColumn; // 1-based
    };
    const Shown expected[] = {
        { "GHIJKLMNO ", 21 }, // End: p = 16, offset = 6
        { "FGHIJKLMN ", 21 }, // Backspace took the O
        { "ABCDEFGHIJ", 12 }, // Home
    };
    for (size_t i = 0; i < 3; ++i) {
        const Picture& p = Pictures()[i];
        EXPECT_EQ(p.Text(FieldColumn, FieldRow, 10), expected[i].Text) << i;
        EXPECT_EQ(p.Attr(FieldColumn, FieldRow), 0x9E) << i;
        // The picture's cursor counts from 0, the screen columns and rows used here from 1.
        EXPECT_EQ(p.Cursor.Column + 1, expected[i].CursorColumn) << i;
        EXPECT_EQ(p.Cursor.Row + 1, FieldRow) << i;
        EXPECT_TRUE(p.CursorVisible);
    }
    EXPECT_EQ(TextOf(f.List), "ABCDEFGHIJKLMN");
    EXPECT_EQ(RowText(FieldRow, FieldColumn, 10), "ABCDEFGHIJ");
    EXPECT_EQ(AttributeAt(FieldColumn, FieldRow), 0x90) << "not being edited";
    EXPECT_FALSE(pc::CursorVisible());
}

// A key holds its scan code in the high byte and its character in the low one, so 0x2D58 types an
// X. Replacing the old text is offered to the very first key only: Up, Down or an ignored control
// character already ends it, and the X after them is inserted, giving "Xab" and not "X".
TEST(InputLine, EditingKeys)
{
    struct Case {
        const char* Name;
        const char* Start;
        std::vector<uint16_t> Keys; // Enter follows
        int MaxLength;
        const char* Expected;
    };
    const Case cases[] = {
        { "the first key replaces the text", "Hallo", { 0x2D58 }, -1, "X" },
        { "after Right a key inserts", "Hallo", { pc::KeyRight, 0x2D58 }, -1, "HXallo" },
        { "Backspace first keeps the rest", "Hallo", { pc::KeyEnd, pc::KeyBackspace }, -1, "Hall" },
        { "Del takes the character under the cursor", "Hallo", { pc::KeyHome, pc::KeyDelete }, -1,
            "allo" },
        { "Left then a key inserts before", "ab", { pc::KeyEnd, pc::KeyLeft, 0x2D58 }, -1, "aXb" },
        { "Up and Down do nothing", "ab", { pc::KeyUp, pc::KeyDown, 0x2D58 }, -1, "Xab" },
        { "a control character is taken and ignored", "ab", { 0x1E01, 0x2D58 }, -1, "Xab" },
        { "the fourteenth character is ignored", "",
            { 0x1E41, 0x1E41, 0x1E41, 0x1E41, 0x1E41, 0x1E41, 0x1E41, 0x1E41, 0x1E41, 0x1E41,
                0x1E41, 0x1E41, 0x1E41, 0x3042 },
            13, "AAAAAAAAAAAAA" },
        { "a full text ignores an insertion", "abc", { pc::KeyRight, 0x2D58 }, 3, "abc" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fixture f = LineForm(c.Start, 10, c.MaxLength);
        tk::FocusControl(LineId, f.Form);
        for (uint16_t k : c.Keys)
            PushKey(k);
        PushKey(pc::KeyEnter);
        EXPECT_EQ(RunForm(f.Form), (Events { { 0, LineId } }));
        EXPECT_EQ(TextOf(f.List), c.Expected);
    }
}

TEST(InputLine, NoLineHoldsMoreThan80Characters)
{
    for (int max_length : { -1, 200 }) {
        Fixture f = LineForm("", 10, max_length);
        tk::FocusControl(LineId, f.Form);
        // The letters run A, B, C in turn. Without a limit of its own, or with a limit of 200, the
        // line stops at 80 and ignores the last five keys.
        for (int i = 0; i < 85; ++i)
            PushKey(static_cast<uint16_t>(0x1E41 + i % 3));
        PushKey(pc::KeyEnter);
        RunForm(f.Form);
        EXPECT_EQ(TextOf(f.List).size(), 80u) << max_length;
    }
}

TEST(InputLine, OnlyAllowedCharactersAreTaken)
{
    Fixture f = LineForm("", 10, -1, tk::CharRange('0', '9'));
    tk::FocusControl(LineId, f.Form);
    // The blank is refused like the letter, and a refused key does not end editing.
    pc::headless::PushText("1a2 3");
    PushKey(pc::KeyEnter);
    RunForm(f.Form);
    EXPECT_EQ(TextOf(f.List), "123");
}

// Result 1 with the line's id says that editing ended and the focus is to move; the following call
// then handles the key itself. Shift-Tab arrives at the same button as Tab because there is no
// third control.
TEST(InputLine, HowEditingEnds)
{
    struct Case {
        const char* Name;
        std::vector<uint16_t> Keys;
        bool ClickOk;
        Events Expected;
    };
    const Case cases[] = {
        // Tab ends editing, stores the text, and the next call moves the focus.
        { "Tab", { 0x2D58, pc::KeyTab }, false, { { 1, LineId }, { 1, 100 } } },
        { "Shift-Tab", { 0x2D58, pc::KeyShiftTab }, false, { { 1, LineId }, { 1, 100 } } },
        { "Esc", { 0x2D58, pc::KeyEsc }, false, { { 1, LineId }, { 0, 3 } } },
        // An Alt hot key ends editing and then goes to its control.
        { "Alt+O", { 0x2D58, 0x1800 }, false, { { 1, LineId }, { 0, 100 } } },
        // A click outside the field ends editing as a command; the click is used up.
        { "a click outside", { 0x2D58 }, true, { { 0, LineId } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fixture f = LineForm("Hallo");
        tk::FocusControl(LineId, f.Form);
        for (uint16_t k : c.Keys)
            PushKey(k);
        if (c.ClickOk)
            PushClick(14, 13);
        EXPECT_EQ(RunForm(f.Form), c.Expected);
        // The X replaced "Hallo" as the first key, and it is stored however editing ends, even
        // after Esc.
        EXPECT_EQ(TextOf(f.List), "X");
        // This colour is shared by the input lines. A field opens in 0Fh and changes to 9Eh with
        // the first key, so 9Eh has to be in place again for the next one.
        EXPECT_EQ(tk::InputLines().InputEditAttr, 0x9E);
    }
}

TEST(InputLine, LabelAndFieldColours)
{
    Fixture f = LineForm("Hallo");
    EXPECT_EQ(RowText(FieldRow - 1, FieldColumn, 4), "Name");
    EXPECT_EQ(AttributeAt(FieldColumn, FieldRow - 1), 0x14) << "hot key letter: foreground 4";
    EXPECT_EQ(AttributeAt(FieldColumn + 1, FieldRow - 1), 0x17);
    EXPECT_EQ(RowText(FieldRow, FieldColumn, 10), "Hallo     ");
    // The text covers columns 12 to 16, and column 17 still has the field's colour. From column 18
    // on the unused part looks like the dialog's background.
    EXPECT_EQ(AttributeAt(FieldColumn + 5, FieldRow), 0x90) << "the text and one blank";
    EXPECT_EQ(AttributeAt(FieldColumn + 6, FieldRow), 0x17);

    EnablePictures();
    tk::FocusControl(LineId, f.Form);
    // The picture is queued before any key, so it catches the field as editing opens; after a key
    // the colour would already be 9Eh.
    PushPicture();
    PushKey(pc::KeyEsc);
    RunForm(f.Form);
    const Picture& p = Pictures().at(0);
    EXPECT_EQ(p.Attr(FieldColumn, FieldRow), 0x0F) << "editing begins in 0Fh";
    EXPECT_EQ(p.Attr(FieldColumn + 1, FieldRow - 1), 0x1F) << "the focused label";
    EXPECT_EQ(p.Attr(FieldColumn, FieldRow - 1), 0x14);
    EXPECT_EQ(p.Cursor.Shape, 0x0C0D);

    // The screen is read without another RunDialog in between, so disabling has to redraw the
    // label at once.
    tk::DisableControl(LineId, f.Form);
    EXPECT_EQ(AttributeAt(FieldColumn + 1, FieldRow - 1), 0x18);
}

// The old text fills all ten columns, so the redraw must overwrite six of them with blanks after
// "kurz".
TEST(InputLine, ARedrawShowsANewShorterTextCleanly)
{
    Fixture f = LineForm("ein langer");
    tk::SetItemText(f.List, 0, "kurz");
    tk::RedrawControl(LineId, f.Form);
    EXPECT_EQ(RowText(FieldRow, FieldColumn, 10), "kurz      ");
    EXPECT_EQ(tk::FindControl(LineId, f.Form)->State, 0) << "the redraw request is undone";
    EXPECT_EQ(tk::CurrentItemIndex(f.Form, LineId), 0);
}

} // namespace
