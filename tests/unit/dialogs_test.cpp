// Dialog forms and message boxes on the headless screen: what they show (cells and
// attributes), what RunDialog and MessageBox return for keys and clicks, and the screen
// after they close.

#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "toolkit/dialogs.h"
#include "unit/toolkit_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace toolkit_test;
using pc::headless::AttributeAt;
using pc::headless::PushKey;
using pc::headless::RowText;

// One report of RunDialog: the returned code with the id and kind it filled in. In these tests
// Result 0 is a command, 1 a control that was reached by Tab or pressed, and 4 a key the form has
// no use for. Kind is 0x1000 for the first two when they come from the keyboard, 0x2000 from the
// mouse, and 0x4000 for an unused key. The defaulted comparison lets whole sequences of events be
// checked at once.
struct Ev {
    int Result;
    int Id;
    uint16_t Kind;
    friend bool operator==(const Ev&, const Ev&) = default;
};
// Lets a failed comparison print readable events. std::hex stays set on a stream, so std::dec
// follows to keep later numbers decimal.
std::ostream& operator<<(std::ostream& out, const Ev& e)
{
    return out << "{result " << e.Result << ", id " << e.Id << ", kind " << std::hex << e.Kind
               << std::dec << "}";
}

// Calls RunDialog until the script is used up and nothing is left to handle; every result
// but "nothing" is kept.
std::vector<Ev> RunAll(tk::DialogForm* form)
{
    std::vector<Ev> events;
    // The bound turns a form that never stops reporting into a failed comparison instead of a test
    // that hangs.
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

// --- message boxes ---

// Set 2 without a picture: "Datei nicht gefunden" makes an interior 20 + 8 = 28 wide and
// 4 high, centred: the window spans (26, 8) to (55, 13).
TEST(MessageBox, ShowsTitleTextAndButtonWhereTheyBelong)
{
    // MessageBox returns only once it is answered, so its look has to be captured from inside the
    // script. The picture is queued ahead of the Esc and is taken while the box is still open.
    StartToolkit();
    EnablePictures();
    PushPicture();
    PushKey(pc::KeyEsc);
    // Buttons answer with their index from 0; Esc answers 3.
    EXPECT_EQ(tk::MessageBox(tk::ButtonsOk, tk::PictureNone, "Datei nicht gefunden", ""), 3);
    ASSERT_EQ(Pictures().size(), 1u);
    const Picture& p = Pictures()[0];
    // An empty title becomes "Nachricht !". Its 11 characters leave 19 of the 30 cells, 10 on the
    // left and 9 on the right.
    EXPECT_EQ(p.Text(26, 8, 30), std::string(10, ' ') + "Nachricht !" + std::string(9, ' '));
    for (int column = 26; column <= 55; ++column)
        ASSERT_EQ(p.Attr(column, 8), 0x9F) << column;
    EXPECT_EQ(p.Text(26, 9, 30), "\xB3" + std::string(28, ' ') + "\xB3");
    EXPECT_EQ(p.Attr(26, 9), 0xFF);
    EXPECT_EQ(p.Attr(27, 9), 0xF0);
    // The text starts at relative column 2: 26 + 2 = 28.
    EXPECT_EQ(p.Text(28, 10, 20), "Datei nicht gefunden");
    EXPECT_EQ(p.Attr(28, 10), 0xF0);
    // The OK button from relative column 9 on row 4: 13 cells, the label centred, the hot
    // key letter in the hot colour, no focused look; its shadow lies on the frame below.
    EXPECT_EQ(p.Text(35, 12, 13), "     OK      ");
    EXPECT_EQ(p.Attr(35, 12), 0x70);
    EXPECT_EQ(p.Attr(40, 12), 0x74);
    EXPECT_EQ(p.Attr(41, 12), 0x70);
    // The button covers columns 35 to 47, so the half block of its shadow stands in column 48. The
    // shadow below is shifted one column to the right and runs from 36 to 48.
    EXPECT_EQ(p.Text(48, 12, 1), "\xDC");
    EXPECT_EQ(p.Text(36, 13, 13), std::string(13, '\xDF'));
    EXPECT_EQ(p.Attr(36, 13), 0xF0);
    // Column 35 lies left of the shifted shadow, so the frame's line still shows there.
    EXPECT_EQ(p.Text(35, 13, 1), "\xC4");
}

TEST(MessageBox, AnswersByEveryWayOfChoosingTheButton)
{
    struct Case {
        const char* Name;
        // High byte the scan code, low byte the character: "o" is 0x186F and "O" 0x184F. With Alt
        // the low byte is 0, so the letter must be recognised by its scan code.
        std::vector<uint16_t> Keys;
        bool Click;
        int Expected;
    };
    // A key that means nothing to the box is followed by one that answers it. The expected value
    // is the second key's, which shows that the first did not close the box.
    const Case cases[] = {
        { "Enter", { pc::KeyEnter }, false, 0 },
        { "Space", { pc::KeySpace }, false, 0 },
        { "o", { 0x186F }, false, 0 },
        { "O", { 0x184F }, false, 0 },
        { "Alt+O", { 0x1800 }, false, 0 },
        { "a click", {}, true, 0 },
        { "Esc", { pc::KeyEsc }, false, 3 },
        { "a digit, then Esc", { 0x0231, pc::KeyEsc }, false, 3 },
        { "Ctrl+A, then Esc", { 0x1E01, pc::KeyEsc }, false, 3 },
        { "F1, then Enter", { pc::KeyF1, pc::KeyEnter }, false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartToolkit();
        // On a patterned screen a cell that is not restored, or is restored in the wrong place,
        // shows up; on a blank one it could go unnoticed.
        FillPattern();
        const auto before = VisiblePage();
        for (uint16_t k : c.Keys) {
            PushKey(k);
            pc::headless::PushPause(200);
        }
        // Column 40 on row 12 is the "O" of the label, inside the button's columns 35 to 47.
        if (c.Click)
            PushClick(40, 12);
        EXPECT_EQ(
            tk::MessageBox(tk::ButtonsOk, tk::PictureNone, "Datei nicht gefunden", ""), c.Expected);
        EXPECT_EQ(VisiblePage(), before) << "the box leaves the screen as it found it";
    }
}

TEST(MessageBox, YesNoWithAPicture)
{
    struct Case {
        std::vector<uint16_t> Keys;
        int Expected;
    };
    // Ctrl+A carries character code 1, which is also the answer for "Nein", and Ctrl+C carries 3,
    // which is also the answer for Esc. A box that passed the form's reported code on as its
    // answer would fail these two cases.
    const Case cases[] = {
        { { 0x246A }, 0 }, // "j"
        { { 0x314E }, 1 }, // "N"
        { { 0x3100 }, 1 }, // Alt+N
        { { pc::KeyEsc }, 3 }, { { 0x0837, 0x1F73, pc::KeyEsc }, 3 }, // "7" and "s" are no hot keys
        { { pc::KeyTab, pc::KeyEnter }, 1 }, // Tab moves the focus to "Nein"
        // Control characters answer nothing, though the form reports them with their code.
        { { 0x1E01, pc::KeyEsc }, 3 }, // Ctrl+A is no "Nein"
        { { 0x2E03, pc::KeyEnter }, 0 }, // Ctrl+C is no Esc
    };
    for (const auto& c : cases) {
        StartToolkit();
        for (uint16_t k : c.Keys)
            PushKey(k);
        EXPECT_EQ(tk::MessageBox(tk::ButtonsYesNo, tk::PictureQuestion, "Wirklich?", "Frage"),
            c.Expected);
    }
}

// With a picture the text moves to column 6 and the box is 4 columns wider: set 0 has a
// minimum of 32, so the interior is 32 + 8 + 4 = 44 wide from column 18; the buttons sit
// in two slots of 22, from relative column 11 - 6 + 1 = 6.
TEST(MessageBox, PictureTextAndTwoButtons)
{
    StartToolkit();
    EnablePictures();
    PushPicture();
    PushKey(pc::KeyEsc);
    tk::MessageBox(tk::ButtonsYesNo, tk::PictureStop, "Wirklich?", "Frage");
    const Picture& p = Pictures().at(0);
    // x = 40 - 22 = 18, y = 12 - (4 div 2 + 2) = 8.
    const char* stop[] = { " S  ", "  T ", " O  ", "  P " };
    // The picture is 4 by 4 cells, two columns inside the window's left edge: 18 + 2 = 20. Its
    // first row is the one just below the title.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(p.Text(20, 9 + row, 4), stop[row]);
    EXPECT_EQ(p.Text(24, 10, 9), "Wirklich?");
    // The first button stands at 18 + 6 = 24 and the second one slot of 22 further, at 46. In 13
    // cells "Ja" gets 5 blanks before it and "Nein" 4, which puts the hot key letters at 29 and
    // 50.
    EXPECT_EQ(p.Text(24, 12, 13), "     Ja      ");
    EXPECT_EQ(p.Text(46, 12, 13), "    Nein     ");
    EXPECT_EQ(p.Attr(29, 12), 0x74) << "J";
    EXPECT_EQ(p.Attr(50, 12), 0x74) << "N";
}

TEST(MessageBox, TheFinalBarIsOptional)
{
    std::vector<std::vector<uint8_t>> shown;
    for (const char* text : { "Zeile eins|Zeile zwei|", "Zeile eins|Zeile zwei" }) {
        StartToolkit();
        EnablePictures();
        PushPicture();
        PushKey(pc::KeyEsc);
        tk::MessageBox(tk::ButtonsOk, tk::PictureNone, text, "");
        // The cells are copied out so that both rounds can be compared after the loop. Equal pages
        // mean that a closing "|" adds no empty third line, which would make the box taller.
        shown.push_back(Pictures().at(0).Cells);
        const Picture& p = Pictures().at(0);
        // Two lines on rows 2 and 3, the button on row 5: h = 5, y = 12 - 4 = 8.
        EXPECT_EQ(p.Text(28, 10, 10), "Zeile eins");
        EXPECT_EQ(p.Text(28, 11, 10), "Zeile zwei");
        EXPECT_EQ(p.Text(40, 13, 2), "OK");
    }
    EXPECT_EQ(shown[0], shown[1]);
}

TEST(MessageBox, CustomButtonsReplaceSetFour)
{
    StartToolkit();
    // Each label ends at a "|" and marks its hot key with "~". "Drei" is the third, so "d" answers
    // 2.
    tk::SetCustomButtons(10, 20, 2, "~Eins|~Zwei|~Drei|");
    PushKey(0x2064); // "d"
    EXPECT_EQ(tk::MessageBox(tk::ButtonsCustom, tk::PictureNone, "x", ""), 2);
}

// --- dialog forms ---

// A form from (10, 5) to (51, 16): interior 40 x 10, fill 17h.
tk::DialogForm* OpenTestForm()
{
    // Positions of controls are relative to the frame's corner: a button at (2, 2) appears at
    // screen column 12, row 7. The expected cells in the tests below are worked out this way.
    return tk::OpenDialog(10, 5, 40, 10, 0x1F, 0x17, 0x9F, "Test");
}

TEST(DialogForm, TabAndShiftTabSkipDisabledAndUnfocusableControls)
{
    StartToolkit();
    tk::DialogForm* f = OpenTestForm();
    // The first control that can take the focus has it from the start, which is why the first Tab
    // below leaves this button.
    tk::AddButton(2, 2, 8, "~Eins", 100, f);
    // Flags are combined with the id in one argument, but events and lookups use the bare number:
    // 104 | ControlDefault is reported as 104.
    tk::AddButton(12, 2, 8, "~Zwei", 101 | tk::ControlDisabled, f);
    tk::AddButton(22, 2, 8, "~Drei", 102 | tk::ControlNoFocus, f);
    tk::AddButton(32, 2, 8, "~Vier", 103, f);
    PushKey(pc::KeyTab); // from the oldest over both to the newest
    PushKey(pc::KeyTab); // from the newest round to the oldest
    PushKey(pc::KeyShiftTab); // from the oldest back to the newest
    PushKey(pc::KeyShiftTab);
    const std::vector<Ev> expected = {
        { 1, 103, 0x1000 },
        { 1, 100, 0x1000 },
        { 1, 103, 0x1000 },
        { 1, 100, 0x1000 },
    };
    EXPECT_EQ(RunAll(f), expected);
    // After four moves the focus is back on "Eins" at column 12. "Vier" at column 42 has returned
    // to the normal look.
    EXPECT_EQ(AttributeAt(12, 7), 0x2F) << "the focused look";
    EXPECT_EQ(AttributeAt(42, 7), 0x20);
    tk::CloseDialog(f);
}

TEST(DialogForm, KeysAndWhatTheyReport)
{
    struct Case {
        const char* Name;
        uint16_t Key;
        Ev Expected;
    };
    // An unused key comes back as result 4 with a value in place of a control's id: the character,
    // with letters in upper case (0x2C7A, "z", gives 'Z'), or the whole code when the character
    // byte is 0, as for F1. Esc is reported like a command with id 3, though no control has that
    // id.
    const Case cases[] = {
        { "Esc", pc::KeyEsc, { 0, 3, 0x1000 } },
        { "Enter goes to the default button", pc::KeyEnter, { 0, 104, 0x1000 } },
        { "a hot key, lower case", 0x1265, { 0, 100, 0x1000 } },
        { "a hot key by Alt", 0x1200, { 0, 100, 0x1000 } },
        { "the hot key of a disabled button", 0x2C7A, { 4, 'Z', 0x4000 } },
        { "an extended key the form does not use", pc::KeyF1, { 4, 0x3B00, 0x4000 } },
        { "a character the form does not use", 0x0231, { 4, '1', 0x4000 } },
        { "Space on the focused button", pc::KeySpace, { 0, 100, 0x1000 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartToolkit();
        tk::DialogForm* f = OpenTestForm();
        tk::AddButton(2, 2, 8, "~Eins", 100, f);
        tk::AddButton(12, 2, 8, "~Zwei", 101 | tk::ControlDisabled, f);
        // Enter reaches this button while the focus is on "Eins"; the Space case, which reports
        // 100, shows where the focus is.
        tk::AddButton(22, 2, 8, "~OK", 104 | tk::ControlDefault, f);
        PushKey(c.Key);
        // A list of exactly one event also proves that a hot key gives the command straight away,
        // with no report of a focus change before it.
        EXPECT_EQ(RunAll(f), std::vector<Ev> { c.Expected });
    }
}

TEST(DialogForm, ButtonsInTheirColoursWithTheirShadow)
{
    StartToolkit();
    tk::DialogForm* f = OpenTestForm();
    tk::AddButton(2, 2, 8, "~Eins", 100, f);
    tk::AddButton(12, 2, 8, "~Zwei", 101 | tk::ControlDisabled, f);
    tk::AddButton(22, 2, 8, "~Okay", 104 | tk::ControlDefault, f);
    // ControlTakesFocus draws the focus away from "Eins", so one form shows the normal and the
    // focused look side by side.
    tk::AddButton(2, 5, 8, "~Lauf", 105 | tk::ControlTakesFocus, f);
    struct Case {
        int Column, Row;
        uint8_t Face;
    };
    // Positions here are screen cells: relative (2, 2) is (12, 7) and (2, 5) is (12, 10). The high
    // half of each value is the button's background, the low half tells the states apart.
    const Case cases[] = {
        { 12, 7, 0x20 }, // normal
        { 22, 7, 0x27 }, // disabled
        { 32, 7, 0x2B }, // default, not focused
        { 12, 10, 0x2F }, // focused
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AttributeAt(c.Column, c.Row), c.Face) << c.Column << "," << c.Row;
        // The label sits centred: column + 4 - 2, its hot key letter first.
        EXPECT_EQ(AttributeAt(c.Column + 2, c.Row), (c.Face & 0xF0) | 0x04);
        EXPECT_EQ(AttributeAt(c.Column + 3, c.Row), c.Face);
        // The lower shadow is as wide as the button but starts one column further right, so the
        // cell under the button's first column stays empty, as the last check of the loop
        // confirms.
        EXPECT_EQ(RowText(c.Row + 1, c.Column + 1, 8), std::string(8, '\xDF'));
        EXPECT_EQ(AttributeAt(c.Column + 1, c.Row + 1), 0x10);
        EXPECT_EQ(RowText(c.Row, c.Column + 8, 1), "\xDC");
        EXPECT_EQ(RowText(c.Row + 1, c.Column, 1), " ");
    }
    EXPECT_EQ(RowText(7, 12, 8), "  Eins  ");
    EXPECT_EQ(RowText(7, 32, 8), "  Okay  ");
}

TEST(DialogForm, AButtonPressedWithSpaceShiftsRightWithoutItsShadow)
{
    StartToolkit();
    tk::DialogForm* f = OpenTestForm();
    tk::AddButton(2, 2, 8, "~Eins", 100, f);
    EnablePictures();
    // The script contains no release of the key. The picture falls between the press and the
    // release, and the button comes back during the pause that follows.
    PushKey(pc::KeySpace);
    PushPicture();
    pc::headless::PushPause(500);
    EXPECT_EQ(RunAll(f), (std::vector<Ev> { { 0, 100, 0x1000 } }));
    ASSERT_EQ(Pictures().size(), 1u);
    const Picture& p = Pictures()[0];
    // The face moves from columns 12 to 19 to columns 13 to 20: one cell of window, the 8 cells of
    // the button, and a blank where the side shadow would continue.
    EXPECT_EQ(p.Text(12, 7, 10), "   Eins   ");
    EXPECT_EQ(p.Attr(12, 7), 0x17) << "the cell left of the button is the window's";
    EXPECT_EQ(p.Attr(13, 7), 0x20);
    // Both parts of the shadow must go while the button is down; a piece left on this row would
    // show as half blocks.
    EXPECT_EQ(p.Text(12, 8, 10), std::string(10, ' '));
    EXPECT_EQ(p.Attr(20, 8), 0x17);
    // Released, it is back in its place.
    EXPECT_EQ(RowText(7, 12, 9), "  Eins  \xDC");
    EXPECT_EQ(RowText(8, 13, 8), std::string(8, '\xDF'));
}

TEST(DialogForm, AlignmentBitsPlaceControlsAndTexts)
{
    StartToolkit();
    // Frame columns 10 and 50.
    tk::DialogForm* f = tk::OpenDialog(10, 5, 39, 10, 0x1F, 0x17, 0x9F, "");
    // The column argument holds an alignment bit plus a distance. With AlignRight the 2 counts
    // from the right frame column, so the button ends at column 47, two cells short of the last
    // interior column 49.
    tk::AddButton(tk::AlignRight + 2, 2, 10, "Rechts", 100, f);
    tk::AddButton(tk::AlignCentre, 5, 10, "Mitte", 101, f);
    // Centring subtracts half the length, rounded down: 9 div 2 = 4.
    tk::AddText(tk::AlignCentre, 8, "zentriert", f);
    EXPECT_EQ(AttributeAt(37, 7), 0x17);
    EXPECT_EQ(AttributeAt(38, 7), 0x20) << "relative column 40 - 10 - 2 = 28";
    EXPECT_EQ(AttributeAt(47, 7), 0x20);
    EXPECT_EQ(AttributeAt(25, 10), 0x20) << "relative column 41 div 2 - 5 = 15";
    EXPECT_EQ(RowText(13, 26, 9), "zentriert") << "relative column 20 - 4 = 16";
    EXPECT_EQ(AttributeAt(26, 13), 0x17);
}

TEST(DialogForm, CheckBoxesTickAndShowTheirMark)
{
    StartToolkit();
    tk::DialogForm* f = OpenTestForm();
    // Added first, so this button holds the focus and the Tab below has to move it to the check
    // box.
    tk::AddButton(20, 8, 8, "~OK", 100, f);
    // The fourth argument is the starting state, here ticked. Width 10 gives 14 cells, columns 12
    // to 25, as "[X] " comes before the label.
    tk::AddCheckBox(2, 3, 10, 1, 103, "~Vier", f);
    EXPECT_EQ(RowText(8, 12, 14), "[X] Vier      ");
    EXPECT_EQ(AttributeAt(12, 8), 0x30);
    EXPECT_EQ(AttributeAt(16, 8), 0x34) << "the hot key letter";
    EXPECT_EQ(AttributeAt(25, 8), 0x30) << "the control is w + 4 wide";
    EXPECT_EQ(AttributeAt(26, 8), 0x17);
    EXPECT_TRUE(tk::IsChecked(103, f));

    PushKey(pc::KeyTab);
    PushKey(pc::KeySpace);
    pc::headless::PushPause(500);
    const std::vector<Ev> expected = { { 1, 103, 0x1000 }, { 0, 103, 0x1000 } };
    EXPECT_EQ(RunAll(f), expected);
    EXPECT_EQ(AttributeAt(12, 8), 0x3F) << "focused";
    // One toggle clears the mark, so it was still set after the Space above: the form only reports
    // the command, and changing the mark is up to the caller.
    tk::ToggleCheck(103, f);
    EXPECT_EQ(RowText(8, 12, 3), "[ ]");
    EXPECT_FALSE(tk::IsChecked(103, f));
    tk::SetCheck(103, f);
    EXPECT_EQ(RowText(8, 12, 3), "[X]");
    tk::ClearCheck(103, f);
    EXPECT_FALSE(tk::IsChecked(103, f));
    // Disabling also takes away the focused look: 0x3F becomes 0x37.
    tk::DisableControl(103, f);
    EXPECT_EQ(AttributeAt(12, 8), 0x37);
}

TEST(DialogForm, OptionButtonsOfAGroupExcludeEachOther)
{
    StartToolkit();
    tk::DialogForm* f = OpenTestForm();
    // The two flags mark where the group begins and ends; choosing an option clears the others
    // between those bounds.
    tk::AddOptionButton(2, 2, 14, 1, 102 | tk::OptionGroupFirst, "auf D~rucker", f);
    tk::AddOptionButton(2, 3, 14, 0, 103 | tk::OptionGroupLast, "in Da~tei", f);
    EXPECT_EQ(RowText(7, 12, 16), "(*) auf Drucker ");
    EXPECT_EQ(RowText(8, 12, 12), "( ) in Datei");
    // For an option button a toggle means "choose": 102 is cleared in the same call, and a second
    // toggle of 103 must not leave the group with no choice.
    tk::ToggleCheck(103, f);
    EXPECT_FALSE(tk::IsChecked(102, f));
    EXPECT_TRUE(tk::IsChecked(103, f));
    tk::ToggleCheck(103, f);
    EXPECT_TRUE(tk::IsChecked(103, f)) << "choosing the chosen one keeps it";
    EXPECT_EQ(RowText(7, 12, 3), "( )");
    EXPECT_EQ(RowText(8, 12, 3), "(*)");
}

TEST(DialogForm, AClickIsAPressThenACommandOnRelease)
{
    StartToolkit();
    tk::DialogForm* f = OpenTestForm();
    tk::AddButton(2, 2, 8, "~Eins", 100, f);
    tk::AddButton(12, 2, 8, "~Zwei", 101, f);
    tk::AddButton(22, 2, 8, "~Drei", 102 | tk::ControlDisabled, f);
    // "Zwei" covers columns 22 to 29 and "Drei" 32 to 39, so both clicks land inside a button.
    PushClick(23, 7); // on Zwei
    PushClick(33, 7); // on the disabled Drei: nothing
    // The press moves the focus and reports 1, the release reports 0. The click on the disabled
    // button adds no event and, as checked below, leaves the focus on "Zwei".
    const std::vector<Ev> expected = { { 1, 101, 0x2000 }, { 0, 101, 0x2000 } };
    EXPECT_EQ(RunAll(f), expected);
    EXPECT_EQ(f->Focus->Id(), 101);
    EXPECT_EQ(AttributeAt(22, 7), 0x2F);
}

TEST(DialogForm, APressDraggedOffTheButtonIsNoCommand)
{
    StartToolkit();
    tk::DialogForm* f = OpenTestForm();
    tk::AddButton(2, 2, 8, "~Eins", 100, f);
    pc::headless::PushMouse(Press(13, 7));
    pc::headless::PushPause(1);
    pc::headless::PushMouse(
        { .Action = pc::MouseReport::Kind::Motion, .Button = 0, .Column = 40, .Row = 20 });
    pc::headless::PushPause(1);
    pc::headless::PushMouse(Release(41, 21));
    pc::headless::PushPause(1);
    // The press is reported although the only button already has the focus. The release away from
    // the button adds nothing, so a caller must not act on result 1 alone.
    EXPECT_EQ(RunAll(f), (std::vector<Ev> { { 1, 100, 0x2000 } }));
    EXPECT_EQ(RowText(7, 12, 9), "  Eins  \xDC") << "drawn released again";
}

TEST(DialogForm, ClosingGivesBackTheScreenAndNestedFormsStack)
{
    StartToolkit();
    FillPattern();
    const auto before = VisiblePage();
    tk::DialogForm* outer = OpenTestForm();
    tk::AddButton(2, 2, 8, "~Eins", 100, outer);
    tk::ListItem* list = nullptr;
    tk::AddItem(list, "Text");
    // An input line with its list is included so that closing is also tried on a form that holds
    // more than buttons.
    tk::AddInputLine(2, 5, 20, 1, -1, tk::CharRange(0x20, 0xFF), list, "~Name", 101, outer);
    const auto with_outer = VisiblePage();
    // The inner form covers (20, 8) to (51, 15), wholly inside the outer one, so what it gives
    // back must be the outer form's cells and not the pattern beneath.
    tk::DialogForm* inner = tk::OpenDialog(20, 8, 30, 6, 0x4F, 0x47, 0x9F, "Innen");
    tk::AddCheckBox(2, 2, 8, 0, 100, "~Auch", inner);
    // Open forms make a stack: CurrentForm is the top and Down leads to the one below. The inner
    // form is closed first, because each form puts back the cells it covered when it opened.
    EXPECT_EQ(tk::Dialogs().CurrentForm, inner);
    EXPECT_EQ(inner->Down, outer);
    tk::CloseDialog(inner);
    EXPECT_EQ(tk::Dialogs().CurrentForm, outer);
    EXPECT_EQ(VisiblePage(), with_outer);
    tk::CloseDialog(outer);
    EXPECT_EQ(tk::Dialogs().CurrentForm, nullptr);
    EXPECT_EQ(VisiblePage(), before);
}

TEST(DialogForm, FormsWithoutControlsReportNothing)
{
    StartToolkit();
    tk::DialogEvent e;
    // A null form gives the same -1 as a form without controls, and a caller can tell neither from
    // the other by the result.
    EXPECT_EQ(tk::RunDialog(nullptr, e), -1);
    tk::DialogForm* f = OpenTestForm();
    PushKey(pc::KeyEsc);
    EXPECT_EQ(tk::RunDialog(f, e), -1);
    EXPECT_FALSE(pc::headless::ScriptDone()) << "returns at once, without looking for input";
    // An id that no control carries is ignored by these calls, and IsChecked answers false for it.
    tk::FocusControl(555, f);
    tk::ToggleCheck(555, f);
    EXPECT_FALSE(tk::IsChecked(555, f));
    tk::CloseDialog(f);
}

TEST(DialogForm, StaticTextsTakeTheFillColourOrTheCurrentOne)
{
    StartToolkit();
    tk::DialogForm* f = OpenTestForm();
    tk::Screen().CurrentAttr = 0x4E;
    tk::AddText(0, 2, "links", f);
    EXPECT_EQ(RowText(7, 11, 5), "links") << "column 0 becomes 1";
    EXPECT_EQ(AttributeAt(11, 7), 0x17);
    // With mode 0 the text above took the form's fill 0x17 although CurrentAttr was 0x4E; with
    // mode 1 the text below takes CurrentAttr. Neither call may change CurrentAttr, as the last
    // check shows.
    tk::Dialogs().DialogTextMode = 1;
    tk::AddText(3, 3, "bunt", f);
    EXPECT_EQ(AttributeAt(13, 8), 0x4E);
    EXPECT_EQ(tk::Screen().CurrentAttr, 0x4E);
}

} // namespace
