// List boxes and item lists on the headless screen: cursor moves by key and mouse, paging,
// the scroll bar and its thumb, and what RunDialog reports.

#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "toolkit/list_boxes.h"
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

constexpr int ListId = 103;
// In the form from (10, 5), the list at relative (2, 3) lies at (12, 8), 20 wide; its scroll
// bar stands in column 32.
constexpr int FieldColumn = 12;
constexpr int FieldRow = 8;
constexpr int ScrollColumn = 32;

// The form and the items of its list. A test keeps both, because changing an item's text goes
// through the list and drawing it goes through the form.
struct Fixture {
    tk::DialogForm* Form = nullptr;
    tk::ListItem* List = nullptr;
};

// Starts the toolkit anew, so a test can call this once for each case of a loop. The items are
// added before the box, which is handed the finished list. The OK button comes first in the form
// and the list does not have the focus yet; a test that sends keys to it calls FocusControl
// before.
Fixture ListForm(int items, int rows)
{
    StartToolkit();
    Fixture f;
    f.Form = tk::OpenDialog(10, 5, 40, 16, 0x1F, 0x17, 0x9F, "Liste");
    tk::AddButton(26, 1, 8, "~OK", 100, f.Form);
    for (int i = 0; i < items; ++i)
        tk::AddItem(f.List, "Eintrag " + std::to_string(i));
    tk::AddListBox(2, 3, 20, rows, f.List, "~Liste", ListId, f.Form);
    return f;
}

// One report of RunDialog as a value, so that whole events can be compared in one check.
struct Ev {
    int Result;
    int Id;
    int Kind;
    friend bool operator==(const Ev&, const Ev&) = default;
};
// Lets the test library print an event in readable form when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Ev& e)
{
    return out << "{" << e.Result << ", " << e.Id << ", " << e.Kind << "}";
}

// Calls RunDialog again and again and collects what it reports. A call without a result is not yet
// the end: input already read from the script may still wait in the mouse queue or the key buffer,
// so all three have to be empty. The guard ends the loop if a form goes on reporting without new
// input.
std::vector<Ev> RunForm(tk::DialogForm* form)
{
    std::vector<Ev> events;
    for (int guard = 0; guard < 10000; ++guard) {
        tk::DialogEvent e;
        const int r = tk::RunDialog(form, e);
        if (r != tk::ResultNothing)
            events.push_back({ r, e.Id, e.Kind });
        else if (pc::headless::ScriptDone() && tk::Dialogs().MouseQueued == 0
            && pc::KeysWaiting() == 0)
            break;
    }
    return events;
}

// The cursor indexes the list reported after each move (result 5 with the index as kind).
// The list also reports 5 when a key it does not take ends its activation; the scripts end
// with Esc, so that report comes right before Esc's and is left out.
std::vector<int> Moves(const std::vector<Ev>& events)
{
    std::vector<int> indexes;
    for (size_t i = 0; i < events.size(); ++i) {
        const Ev& e = events[i];
        // Esc is reported as result 0, id 3, kind 1000h. For Down and Esc the list reports index 1
        // twice, and the second report, directly before that of Esc, is dropped. The size check
        // keeps the last event from looking past the end.
        const bool before_esc = i + 1 < events.size() && events[i + 1] == Ev { 0, 3, 0x1000 };
        if (e.Result == tk::ResultListMoved && e.Id == ListId && !before_esc)
            indexes.push_back(e.Kind);
    }
    return indexes;
}

TEST(ItemList, BuildReadAndFree)
{
    tk::ListItem* list = nullptr;
    tk::AddItem(list, "eins");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Next, nullptr);
    tk::AddItem(list, "zwei");
    tk::ListItem* second = list->Next; // any item stands for the list
    // AddItem appends at the end of the list whichever item it is given, and sets the pointer
    // passed to it to the first one. Callers must expect their variable to change.
    tk::AddItem(second, "drei");
    EXPECT_EQ(second, list) << "afterwards it points at the first";
    EXPECT_EQ(list->Text, "eins");
    // Given the third item, index 0 still means the first: indexes count from the start of the
    // list, not from the item passed in.
    EXPECT_EQ(tk::ItemAt(list->Next->Next, 0), list);
    EXPECT_EQ(tk::ItemAt(list, 2)->Text, "drei");
    EXPECT_EQ(tk::ItemAt(list, 3), nullptr);
    // An index past the end leaves the caller's text as it was, so a preset value serves as the
    // default.
    pc::ShortString<127> text = "bleibt";
    tk::GetItemText(list, 5, text);
    EXPECT_EQ(text, "bleibt");
    tk::SetItemText(list, 1, std::string(200, 'x'));
    tk::GetItemText(list, 1, text);
    EXPECT_EQ(text.Length(), 127u) << "item texts hold 127 characters";
    pc::ShortString<10> short_text;
    tk::GetItemText(list, 0, short_text);
    EXPECT_EQ(short_text, "eins");
    // Freeing also sets the pointer to null, so the same variable can start a new list.
    tk::FreeItems(list);
    EXPECT_EQ(list, nullptr);
}

TEST(ListBox, ThreeItemsInTenRows)
{
    Fixture f = ListForm(3, 10);
    EXPECT_EQ(RowText(FieldRow, FieldColumn, 20), "Eintrag 0" + std::string(11, ' '));
    EXPECT_EQ(RowText(FieldRow + 3, FieldColumn, 20), std::string(20, ' '));
    // The attribute tells the state of the list: 90h without the focus, 9Fh with it, 78h when
    // disabled.
    EXPECT_EQ(AttributeAt(FieldColumn, FieldRow), 0x90);
    EXPECT_EQ(AttributeAt(ScrollColumn, FieldRow), 0x0F) << "the scroll bar";
    // Characters of code page 437: 18h and 19h are the arrows, B0h is the shaded track, and DBh
    // the solid thumb. The bar is drawn although three items fit into ten rows, and without a
    // thumb while the list is inactive.
    EXPECT_EQ(RowText(FieldRow, ScrollColumn, 1), "\x18");
    EXPECT_EQ(RowText(FieldRow + 1, ScrollColumn, 1), "\xB0");
    EXPECT_EQ(RowText(FieldRow + 9, ScrollColumn, 1), "\x19");
    EXPECT_EQ(RowText(FieldRow - 1, FieldColumn, 5), "Liste");
    EXPECT_EQ(AttributeAt(FieldColumn, FieldRow - 1), 0x14) << "hot key: the low bits of 94h";

    tk::FocusControl(ListId, f.Form);
    // The third Down finds the cursor on the last item. It stays at 2 and the list reports all the
    // same.
    PushKeysApart({ pc::KeyDown, pc::KeyDown, pc::KeyDown, pc::KeyEsc });
    EXPECT_EQ(Moves(RunForm(f.Form)), (std::vector<int> { 1, 2, 2 }));
    EXPECT_EQ(tk::CurrentItemIndex(f.Form, ListId), 2);
    EXPECT_EQ(tk::CurrentItemIndex(f.Form, 555), -1);
}

// Three rows get no scroll bar; a list of four rows, further down, has one. Moving the cursor to
// index 3 leaves the visible rows 0 to 2, so the list scrolls by one and shows items 1 to 3.
TEST(ListBox, NoScrollBarForThreeRows)
{
    Fixture f = ListForm(10, 3);
    EXPECT_EQ(RowText(FieldRow, ScrollColumn, 1), " ");
    EXPECT_EQ(RowText(FieldRow + 2, ScrollColumn, 1), " ");
    tk::FocusControl(ListId, f.Form);
    PushKeysApart({ pc::KeyDown, pc::KeyDown, pc::KeyDown, pc::KeyEsc });
    EXPECT_EQ(Moves(RunForm(f.Form)), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(RowText(FieldRow, FieldColumn, 9), "Eintrag 1") << "scrolled by one";
    EXPECT_EQ(RowText(FieldRow + 2, FieldColumn, 9), "Eintrag 3");
}

TEST(ListBox, TheCursorBarAndTheThumbShowWhileActive)
{
    Fixture f = ListForm(100, 10);
    // The cursor bar and the thumb vanish when the list is left, so the screen must be recorded
    // while RunForm is still at work. The pictures are part of the script and are taken between
    // the keys.
    EnablePictures();
    tk::FocusControl(ListId, f.Form);
    PushPicture();
    PushKey(pc::KeyPgDn);
    PushPicture();
    PushKey(pc::KeyEsc);
    RunForm(f.Form);
    ASSERT_EQ(Pictures().size(), 2u);
    const Picture& top = Pictures()[0];
    EXPECT_EQ(top.Attr(FieldColumn, FieldRow), 0x0F) << "the cursor bar";
    EXPECT_EQ(top.Attr(FieldColumn + 19, FieldRow), 0x0F);
    EXPECT_EQ(top.Attr(FieldColumn, FieldRow + 1), 0x9F) << "a focused list";
    EXPECT_EQ(top.Text(ScrollColumn, FieldRow + 1, 1), "\xDB") << "below the top arrow";
    const Picture& paged = Pictures()[1];
    EXPECT_EQ(paged.Text(FieldColumn, FieldRow, 10), "Eintrag 10");
    EXPECT_EQ(paged.Text(ScrollColumn, FieldRow + 1, 1), "\xB0");
    EXPECT_EQ(paged.Text(ScrollColumn, FieldRow + 2, 1), "\xDB") << "10 / (99 / 7) is 0.7";
    // Inactive again, the bar is gone.
    EXPECT_EQ(AttributeAt(FieldColumn, FieldRow), 0x9F);
}

TEST(ListBox, ThumbPosition)
{
    struct Case {
        int Index, Count, Rows;
        int Offset;
    };
    // Two rows go to the arrows, so the offset runs from 0 to Rows - 3. The index is divided by
    // (Count - 1) / (Rows - 3), for 100 items in 10 rows 99 / 7 = 14.14, and rounded. In the last
    // case 3 / 2 = 1.5 would round to 2, but the offset is held at 4 - 3 = 1.
    const Case cases[] = {
        { 0, 100, 10, 0 }, // the row below the top arrow
        { 99, 100, 10, 7 }, // the row above the bottom arrow
        { 50, 100, 10, 4 }, // 50 / 14.14 = 3.5, to the nearest: 4
        { 0, 1, 10, 0 }, // a ratio of 0 counts as 0.1
        { 3, 3, 4, 1 }, // index = count puts it at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(tk::ThumbOffset(c.Index, c.Count, c.Rows), c.Offset) << c.Index << "/" << c.Count;
}

TEST(ListBox, Paging)
{
    struct Case {
        const char* Name;
        int Items;
        std::vector<uint16_t> Keys;
        std::vector<int> Indexes;
        int FirstVisible; // the item on the top row at the end
    };
    // A page is ten items, and the item reached goes to the top row. With 25 items the third PgDn
    // would lead to 30 and stops at 24, which then stands alone; PgUp goes back 24, 14, 4 and ends
    // at 0. Up and Down scroll no further than needed: ten times Down puts item 1 on top, and two
    // Ups stay within the visible rows.
    const Case cases[] = {
        { "PgDn pages down, the last page may show one item", 25,
            { pc::KeyPgDn, pc::KeyPgDn, pc::KeyPgDn }, { 10, 20, 24 }, 24 },
        { "PgUp pages back and then jumps to the first item", 25,
            { pc::KeyPgDn, pc::KeyPgDn, pc::KeyPgDn, pc::KeyPgUp, pc::KeyPgUp, pc::KeyPgUp },
            { 10, 20, 24, 14, 4, 0 }, 0 },
        { "PgDn in a short list shows its last item alone", 5, { pc::KeyPgDn }, { 4 }, 4 },
        { "Home and End change nothing", 25, { pc::KeyDown, pc::KeyEnd, pc::KeyHome }, { 1, 1, 1 },
            0 },
        { "Up and Down scroll at the edges", 12,
            { pc::KeyDown, pc::KeyDown, pc::KeyDown, pc::KeyDown, pc::KeyDown, pc::KeyDown,
                pc::KeyDown, pc::KeyDown, pc::KeyDown, pc::KeyDown, pc::KeyUp, pc::KeyUp },
            { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 8 }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fixture f = ListForm(c.Items, 10);
        tk::FocusControl(ListId, f.Form);
        for (uint16_t k : c.Keys) {
            PushKey(k);
            // A pause in the script parts each key from the next.
            pc::headless::PushPause(1);
        }
        PushKey(pc::KeyEsc);
        EXPECT_EQ(Moves(RunForm(f.Form)), c.Indexes);
        // The number may have one digit or two, so the expected row is filled with blanks and cut
        // to the list's width.
        EXPECT_EQ(RowText(FieldRow, FieldColumn, 20),
            ("Eintrag " + std::to_string(c.FirstVisible) + std::string(20, ' ')).substr(0, 20));
        EXPECT_EQ(tk::CurrentItemIndex(f.Form, ListId), c.Indexes.back());
    }
}

// Space is reported to the caller but left in the key buffer, unlike Down, which the list uses up.
// Whoever handles ResultListSpace has to read the key. The cursor stays on item 1.
TEST(ListBox, SpaceIsReportedAndStaysWaiting)
{
    Fixture f = ListForm(5, 10);
    tk::FocusControl(ListId, f.Form);
    PushKey(pc::KeyDown);
    pc::headless::PushPause(1);
    PushKey(pc::KeySpace);
    tk::DialogEvent e;
    EXPECT_EQ(tk::RunDialog(f.Form, e), tk::ResultListMoved);
    EXPECT_EQ(tk::RunDialog(f.Form, e), tk::ResultListSpace);
    EXPECT_EQ(e.Id, ListId);
    ASSERT_EQ(pc::KeysWaiting(), 1);
    EXPECT_EQ(pc::ReadKey(), pc::KeySpace);
    EXPECT_EQ(tk::CurrentItemIndex(f.Form, ListId), 1);
}

TEST(ListBox, ClicksMoveTheCursorAndTheArrowsPage)
{
    struct Case {
        const char* Name;
        int Items;
        int Column, Row;
        int Index;
    };
    // The list is at its top, so the fourth row is index 3. A click below the last of three items
    // picks that item, index 2. The bottom arrow leads from 0 to 10. The top arrow cannot go above
    // 0, but a move is still reported.
    const Case cases[] = {
        { "a click on the fourth row", 20, FieldColumn + 5, FieldRow + 3, 3 },
        { "a click below the last item", 3, FieldColumn, FieldRow + 6, 2 },
        { "a click on the bottom arrow pages down", 30, ScrollColumn, FieldRow + 9, 10 },
        { "a click on the top arrow pages up", 30, ScrollColumn, FieldRow, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fixture f = ListForm(c.Items, 10);
        // The list needs the focus beforehand: a first click on a list without it gives the focus
        // and does not move the cursor.
        tk::FocusControl(ListId, f.Form);
        PushClick(c.Column, c.Row);
        PushKey(pc::KeyEsc);
        const std::vector<int> moves = Moves(RunForm(f.Form));
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(moves.front(), c.Index);
        EXPECT_EQ(tk::CurrentItemIndex(f.Form, ListId), c.Index);
    }
}

TEST(ListBox, AClickOutsideLeavesTheListAndReachesTheButton)
{
    Fixture f = ListForm(5, 10);
    tk::FocusControl(ListId, f.Form);
    // The button begins at column 10 + 26 = 36 and is 8 wide, so column 37 lies within it.
    PushClick(37, 6); // the OK button at relative (26, 1)
    const std::vector<Ev> events = RunForm(f.Form);
    // Without two events the index size() - 2 would wrap around. The list may report the end of
    // its activation first, so the check looks at the last two events: result 1 as the button gets
    // the focus, then result 0 for the same click.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], (Ev { 1, 100, 0x2000 }));
    EXPECT_EQ(events.back(), (Ev { 0, 100, 0x2000 }));
    EXPECT_EQ(AttributeAt(FieldColumn, FieldRow), 0x90) << "the list lost the focus";
}

TEST(ListBox, AFirstClickFocusesTheListAndTheNextMovesTheCursor)
{
    Fixture f = ListForm(8, 10);
    PushClick(FieldColumn + 2, FieldRow + 4); // focuses and activates
    PushClick(FieldColumn + 2, FieldRow + 4);
    PushKey(pc::KeyEsc);
    const std::vector<Ev> events = RunForm(f.Form);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (Ev { 1, ListId, 0x2000 }));
    // The second click lands on the fifth row, index 4.
    EXPECT_EQ(tk::CurrentItemIndex(f.Form, ListId), 4);
}

TEST(ListBox, DisabledAndRedrawnLists)
{
    Fixture f = ListForm(5, 10);
    tk::DisableControl(ListId, f.Form);
    EXPECT_EQ(AttributeAt(FieldColumn, FieldRow), 0x78);
    tk::SetItemText(f.List, 0, "neu");
    // SetItemText is given the list and knows no form, so the box has to be redrawn for the new
    // text to show. Redrawing must keep the disabled colour.
    tk::RedrawControl(ListId, f.Form);
    EXPECT_EQ(RowText(FieldRow, FieldColumn, 20), "neu" + std::string(17, ' '));
    EXPECT_EQ(AttributeAt(FieldColumn, FieldRow), 0x78);

    tk::ListItem* other = nullptr;
    tk::AddItem(other, "anders");
    // The new list has a single item. The second row must be blank, with nothing left of the old
    // items, and the cursor begins at 0 again.
    tk::SetListItems(other, ListId, f.Form);
    EXPECT_EQ(RowText(FieldRow, FieldColumn, 6), "anders");
    EXPECT_EQ(RowText(FieldRow + 1, FieldColumn, 20), std::string(20, ' '));
    EXPECT_EQ(tk::CurrentItemIndex(f.Form, ListId), 0);
    tk::FreeItems(f.List); // the list it had stays the caller's
}

TEST(ListBox, TextsAreCutToTheWidth)
{
    StartToolkit();
    tk::DialogForm* form = tk::OpenDialog(10, 5, 40, 16, 0x1F, 0x17, 0x9F, "");
    tk::ListItem* list = nullptr;
    tk::AddItem(list, "ein sehr langer Eintrag");
    tk::AddListBox(2, 3, 8, 4, list, "~Kurz", ListId, form);
    // Reads nine cells for a width of eight: the text is cut after "ein sehr", and the next column
    // already holds the top arrow of the scroll bar. A longer text may not run into it.
    EXPECT_EQ(RowText(FieldRow, FieldColumn, 9), "ein sehr\x18");
}

} // namespace
