// Pull-down menus and the menu bar on the headless screen: what they draw, what they return
// for keys and clicks, sub-menus, and the bar moving from one pull-down to the next.

#include "platform/pc/backend.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "toolkit/menus.h"
#include "unit/toolkit_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace toolkit_test;
using pc::headless::AttributeAt;
using pc::headless::PushKey;
using pc::headless::RowText;

// The part colours differ except for frame and items, which share 70h, so a test can tell from one
// attribute byte whether a cell was drawn as hot letter, selection or disabled item. The position
// 10, 5 is that of the first item, not of the frame around it.
tk::PopupMenu Menu(std::vector<tk::MenuItem> items, int x = 10, int y = 5)
{
    tk::PopupMenu m;
    m.Style = 0;
    m.FrameAttr = 0x70;
    m.ItemAttr = 0x70;
    m.SelectAttr = 0x1F;
    m.HotAttr = 0x74;
    m.DisabledAttr = 0x78;
    m.X = x;
    m.Y = y;
    m.Items = std::move(items);
    return m;
}

// Items 0 to 4: two choices, a separator, a choice, a disabled item.
tk::PopupMenu FileMenu()
{
    // The ">" marks the letter after it as the hot key and is not drawn itself, so "Dr>ucken"
    // shows as "Drucken" with "u" as its letter. The second member, true, disables the item.
    tk::PopupMenu m
        = Menu({ { ">Neu" }, { ">Laden" }, { "~" }, { ">Speichern" }, { "Dr>ucken", true } });
    m.Title = "Datei";
    return m;
}

TEST(PopupMenu, DrawsFrameItemsSeparatorTitleAndShadow)
{
    StartToolkit();
    FillPattern();
    // The page is taken after FillPattern and before the menu opens; over a blank screen a badly
    // restored cell could pass unnoticed. PopupMenuSelect returns only once the menu is left, so
    // the picture and the Esc that ends it are queued before the call.
    const auto before = VisiblePage();
    tk::PopupMenu m = FileMenu();
    EnablePictures();
    PushPicture();
    PushKey(pc::KeyEsc);
    EXPECT_EQ(tk::PopupMenuSelect(m), -1);
    EXPECT_EQ(VisiblePage(), before) << "closing gives back frame, items and shadow";

    const Picture& p = Pictures().at(0);
    // The frame lies one cell outside the items: (9, 4) to (20, 10), the width being the
    // longest item as given (">Speichern", 10).
    EXPECT_EQ(p.Text(9, 4, 12), "\xDA\xC4\xC4[Datei]\xC4\xBF");
    // The seven cells of "[Datei]" in the ten between the corners leave three over, two on the
    // left and one on the right. The last item is the disabled "Drucken", which is where 78h comes
    // from.
    EXPECT_EQ(p.Attr(12, 4), 0x78) << "the title takes the colour of the last item drawn";
    EXPECT_EQ(p.Text(9, 5, 12), "\xB3Neu       \xB3");
    // Item i stands on row 5 + i, so the separator, item 2, is on row 7. It runs into the frame on
    // both sides, which is why the text is read from column 9 and not from column 10.
    EXPECT_EQ(p.Text(9, 7, 12), "\xC3" + std::string(10, '\xC4') + "\xB4");
    EXPECT_EQ(p.Text(10, 8, 9), "Speichern");
    EXPECT_EQ(p.Text(10, 9, 7), "Drucken");
    EXPECT_EQ(p.Attr(10, 9), 0x78);
    EXPECT_EQ(p.Attr(12, 9), 0x78) << "a disabled item shows no hot key";
    EXPECT_EQ(p.Attr(10, 6), 0x74) << "the hot key letter";
    EXPECT_EQ(p.Attr(11, 6), 0x70);
    // The current item is highlighted over the whole width, its letter in 74h AND 0Fh.
    EXPECT_EQ(p.Attr(10, 5), 0x04);
    EXPECT_EQ(p.Attr(11, 5), 0x1F);
    EXPECT_EQ(p.Attr(19, 5), 0x1F);
    EXPECT_EQ(p.Attr(20, 5), 0x70);
    // The left side comes from the picture with the menu open, the right side from the live screen
    // after closing, where row 11 holds the pattern again. Row 11 is the one below the frame's
    // bottom edge.
    EXPECT_EQ(p.Text(9, 11, 14), RowText(11, 9, 14)) << "the shadow keeps the characters";
}

TEST(PopupMenu, OddStylesUseDoubleSeparatorEnds)
{
    StartToolkit();
    tk::PopupMenu m = FileMenu();
    m.Style = 1;
    EnablePictures();
    PushPicture();
    PushKey(pc::KeyEsc);
    tk::PopupMenuSelect(m);
    // C7h and B6h join the single line to a double side, where style 0 uses C3h and B4h for a
    // single one. The line between them stays C4h in both styles.
    EXPECT_EQ(Pictures().at(0).Text(9, 7, 12), "\xC7" + std::string(10, '\xC4') + "\xB6");
}

TEST(PopupMenu, AMenuNearTheRightEdgeMovesLeft)
{
    StartToolkit();
    // Ten columns of items from 75 would end at 84. Moved to 68 they end at 77 and the frame at
    // 78, which leaves two columns of an 80-column screen. OpenPopup writes the new place back
    // into the record, so m.X itself changes.
    tk::PopupMenu m = Menu({ { "Zehn Zeich" }, { "en lang..." } }, 75, 5);
    tk::OpenPopup(m);
    EXPECT_EQ(m.X, 68);
    EXPECT_EQ(RowText(5, 68, 10), "Zehn Zeich");
    tk::ClosePopup(m);

    // The title has 16 characters and the item 4, so the title decides: 16 + 2 = 18, room for the
    // brackets around it.
    tk::PopupMenu titled = Menu({ { "kurz" } }, 10, 5);
    titled.Title = "Ein langer Titel";
    tk::OpenPopup(titled);
    EXPECT_EQ(titled.Width, 18) << "a longer title makes the menu two wider than it";
    tk::ClosePopup(titled);
}

TEST(PopupMenu, KeysChooseMoveAndSkip)
{
    struct Case {
        const char* Name;
        std::vector<uint16_t> Keys;
        int Expected;
    };
    // Keys carry the scan code in the high byte and the character in the low one: 266Ch is "l",
    // 264Ch is "L". Two Downs go 0, 1, 3, past separator 2; a third passes disabled item 4 and
    // wraps to 0. Up from 0 meets item 4 first and goes on to 3. The "u" of the disabled item
    // leaves the menu open, so the Enter after it still takes item 0.
    const Case cases[] = {
        { "Enter on the first", { pc::KeyEnter }, 0 },
        { "a hot key, lower case", { 0x266C }, 1 },
        { "a hot key, upper case", { 0x264C }, 1 },
        { "Down skips the separator", { pc::KeyDown, pc::KeyDown, pc::KeyEnter }, 3 },
        { "Down skips the disabled item and wraps",
            { pc::KeyDown, pc::KeyDown, pc::KeyDown, pc::KeyEnter }, 0 },
        { "Up wraps to the last selectable", { pc::KeyUp, pc::KeyEnter }, 3 },
        { "the hot key of a disabled item is none", { 0x1675, pc::KeyEnter }, 0 },
        { "other keys change nothing", { pc::KeyF1, 0x0231, pc::KeyEnter }, 0 },
        { "Esc", { pc::KeyDown, pc::KeyEsc }, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartToolkit();
        // Built anew for each case, because the record remembers its current item and a shared one
        // would start the next case where the last one stopped.
        tk::PopupMenu m = FileMenu();
        for (uint16_t k : c.Keys)
            PushKey(k);
        EXPECT_EQ(tk::PopupMenuSelect(m), c.Expected);
    }
}

TEST(PopupMenu, TheCurrentItemIsKeptBetweenOpenings)
{
    StartToolkit();
    tk::PopupMenu m = FileMenu();
    // One script feeds two calls: Down and Esc end the first, Enter the second. The first answers
    // -1 although item 1 was highlighted; the second opens on that item, so Enter alone gives 1.
    PushKeysApart({ pc::KeyDown, pc::KeyEsc, pc::KeyEnter });
    EXPECT_EQ(tk::PopupMenuSelect(m), -1);
    EXPECT_EQ(tk::PopupMenuSelect(m), 1);
    EXPECT_EQ(tk::Menus().LastMenu, &m);
}

TEST(PopupMenu, MenusWithLittleOrNothingToChoose)
{
    StartToolkit();
    tk::PopupMenu one = Menu({ { "~" }, { ">Nur" }, { "~" } });
    // Item 0 is a separator, so the start is put on item 1 by hand. The moves search past both
    // separators and come back to the same item.
    one.Current = 1;
    PushKeysApart({ pc::KeyDown, pc::KeyDown, pc::KeyUp, pc::KeyEnter });
    EXPECT_EQ(tk::PopupMenuSelect(one), 1);

    // With a separator and a disabled item there is nothing to stop on, so the search for Down and
    // Up has to end without a find. Enter takes neither item, and the menu is left with -1.
    tk::PopupMenu none = Menu({ { "~" }, { "Aus", true } });
    PushKeysApart({ pc::KeyDown, pc::KeyUp, pc::KeyEnter, pc::KeyEsc });
    EXPECT_EQ(tk::PopupMenuSelect(none), -1);
}

TEST(PopupMenu, ExitKeysAndCommands)
{
    StartToolkit();
    tk::PopupMenu m = FileMenu();
    // Exit keys are listed by scan code, 3Bh being F1. The result is -1 as for Esc, so the caller
    // has to look at MenuExitKey to tell them apart: F000h + 3Bh = F03Bh.
    m.ExitKeys = { 0x3B };
    PushKey(pc::KeyF1);
    EXPECT_EQ(tk::PopupMenuSelect(m), -1);
    EXPECT_EQ(tk::Menus().MenuExitKey, 0xF03B);

    // With commands set, the answer is the number at the chosen index instead of the index itself:
    // "l" picks item 1 and gives 501. The list runs parallel to Items, so the separator and the
    // disabled item need their empty entries. An ordinary choice also sets MenuExitKey back to 0.
    m.Commands = { { nullptr, 500 }, { nullptr, 501 }, {}, { nullptr, 503 }, {} };
    PushKey(0x266C); // "l"
    EXPECT_EQ(tk::PopupMenuSelect(m), 501);
    EXPECT_EQ(tk::Menus().MenuExitKey, 0);
}

TEST(PopupMenu, SubMenusAnswerThroughTheirParent)
{
    StartToolkit();
    FillPattern();
    const auto before = VisiblePage();
    tk::PopupMenu sub = Menu({ { ">Eins" }, { ">Zwei" } });
    tk::PopupMenu m = FileMenu();
    // A pointer in the first member makes item 0 open a sub-menu. The sub-menu has no commands and
    // answers with its index, 1 for "Zwei", which the parent hands on unchanged; the parent's own
    // item 1 would have given 501.
    m.Commands = { { &sub, 0 }, { nullptr, 501 }, {}, { nullptr, 503 }, {} };
    EnablePictures();
    // Into the sub-menu, out again with Esc (the parent stays open), in again, choose.
    PushKeysApart({ pc::KeyEnter });
    PushPicture();
    PushKeysApart({ pc::KeyEsc });
    PushPicture();
    PushKeysApart({ pc::KeyEnter, 0x115A });
    EXPECT_EQ(tk::PopupMenuSelect(m), 1);
    // Parent column 10 plus its width 10 plus 1, and parent row 5 plus the current item 0 plus 1.
    // The sub-menu's frame therefore starts at (20, 5), on the right edge of the parent's frame.
    EXPECT_EQ(sub.X, 10 + 10 + 1);
    EXPECT_EQ(sub.Y, 5 + 0 + 1);
    ASSERT_EQ(Pictures().size(), 2u);
    EXPECT_EQ(Pictures()[0].Text(21, 6, 4), "Eins");
    EXPECT_EQ(Pictures()[1].Text(10, 5, 3), "Neu") << "the parent is still open";
    EXPECT_NE(Pictures()[1].Text(21, 6, 4), "Eins");
    EXPECT_EQ(VisiblePage(), before);
}

TEST(PopupMenu, TheMouseChoosesAndAClickOutsideLeaves)
{
    struct Case {
        const char* Name;
        std::vector<pc::MouseReport> Reports;
        int Expected;
    };
    using Kind = pc::MouseReport::Kind;
    // Takes cells counted from 1, as the drawing checks do, while a mouse report counts from 0.
    // Button 0 is the left one.
    auto at = [](Kind kind, int column, int row, uint8_t button = 0) {
        return pc::MouseReport {
            .Action = kind, .Button = button, .Column = column - 1, .Row = row - 1
        };
    };
    // The item is the row less 5, so row 8 gives 3 and row 6 gives 1. A release on separator row 7
    // leaves the menu open for the second click. A press outside ends it without a release, while
    // a drag that started inside ends it at the release.
    const Case cases[] = {
        { "a click on an item", { at(Kind::Press, 12, 8), at(Kind::Release, 12, 8) }, 3 },
        { "a drag from item to item",
            { at(Kind::Press, 12, 5), at(Kind::Motion, 12, 6), at(Kind::Release, 12, 6) }, 1 },
        { "a release on the separator chooses nothing",
            { at(Kind::Press, 12, 7), at(Kind::Release, 12, 7), at(Kind::Press, 12, 6),
                at(Kind::Release, 12, 6) },
            1 },
        { "a press outside", { at(Kind::Press, 40, 20) }, -1 },
        { "a press inside released outside",
            { at(Kind::Press, 12, 5), at(Kind::Motion, 40, 20), at(Kind::Release, 40, 20) }, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartToolkit();
        tk::PopupMenu m = FileMenu();
        for (const auto& r : c.Reports) {
            pc::headless::PushMouse(r);
            pc::headless::PushPause(1);
        }
        EXPECT_EQ(tk::PopupMenuSelect(m), c.Expected);
    }
}

// A terminal may hand over a press and its release in one read.
TEST(PopupMenu, AClickWhosePressAndReleaseArriveTogetherChooses)
{
    StartToolkit();
    tk::PopupMenu m = FileMenu();
    // The pause comes first so that the press arrives with the menu already open; a button that is
    // down beforehand is the case of the next test.
    pc::headless::PushPause(1);
    pc::headless::PushMouse(Press(12, 6));
    pc::headless::PushMouse(Release(12, 6));
    EXPECT_EQ(tk::PopupMenuSelect(m), 1);
}

TEST(PopupMenu, TheButtonThatOpenedTheMenuIsNoChoice)
{
    StartToolkit();
    tk::PopupMenu m = FileMenu();
    pc::headless::PushMouse(Press(12, 6));
    pc::headless::PushPause(1);
    // Opening, running and closing are separate calls here so that the press can be read in
    // between. The release then falls on item 1 and must not answer 1; the menu has to stay open
    // until Esc gives -1. After RunPopup the caller closes the menu itself.
    tk::OpenPopup(m);
    pc::ActiveBackend().WaitInput(0); // the button is down as the menu opens
    pc::headless::PushMouse(Release(12, 6));
    pc::headless::PushPause(1);
    PushKey(pc::KeyEsc);
    EXPECT_EQ(tk::RunPopup(m), -1);
    tk::ClosePopup(m);
}

// --- the menu bar ---

struct Bar {
    // The bar is built with pointers to these menus, so a Bar must stay where it is while its
    // MenuBar is in use. The position they get from Menu is not where they open; the bar places
    // them.
    tk::PopupMenu File = Menu({ { ">Neu" }, { ">Ende" } });
    tk::PopupMenu Edit = Menu({ { ">Kopieren" }, { ">Suchen" } });
    tk::PopupMenu Help = Menu({ { ">Inhalt" } });
    tk::MenuBar MenuBar;
};

void BuildBar(Bar& b)
{
    b.MenuBar.Text = ">Datei|>Bearbeiten|>Hilfe|";
    b.MenuBar.Row = 1;
    b.MenuBar.Gap = 2;
    b.MenuBar.NormalAttr = 0x30;
    b.MenuBar.SelectAttr = 0x0F;
    b.MenuBar.HotAttr = 0x34;
    tk::PopupMenu* menus[] = { &b.File, &b.Edit, &b.Help };
    // One list for each pull-down, in the order of the names. The empty list for Help makes its
    // choices answer with their index, so "Inhalt" gives 0.
    const std::vector<tk::MenuCommand> commands[] = {
        { { nullptr, 10 }, { nullptr, 11 } },
        { { nullptr, 20 }, { nullptr, 21 } },
        {},
    };
    tk::BuildMenuBar(2, b.MenuBar, menus, commands);
}

TEST(MenuBar, BuildsNamesHotKeysAndZones)
{
    StartToolkit();
    Bar b;
    BuildBar(b);
    EXPECT_EQ(RowText(1, 2, 26), "Datei   Bearbeiten   Hilfe");
    EXPECT_EQ(AttributeAt(2, 1), 0x34);
    EXPECT_EQ(AttributeAt(3, 1), 0x30);
    // A name's start is the one before plus its length, the gap and one more: 2 + 5 + 2 + 1 = 10,
    // then 10 + 10 + 2 + 1 = 23.
    EXPECT_EQ(b.MenuBar.Xs, (std::vector<int> { 2, 10, 23 }));
    EXPECT_EQ(b.MenuBar.Last, 2);
    // Scan codes of D, B and H, then of Left and Right, with a closing 0. The pull-downs get the
    // same keys without the 0; as exit keys they hand control back to the bar.
    EXPECT_EQ(b.MenuBar.ExitKeys, (std::vector<uint8_t> { 0x20, 0x30, 0x23, 0x4B, 0x4D, 0 }));
    EXPECT_EQ(b.MenuBar.Zones[1].X1, 10);
    EXPECT_EQ(b.MenuBar.Zones[1].X2, 20);
    EXPECT_EQ(b.MenuBar.Zones[1].Key, 0x3000);
    EXPECT_EQ(b.File.ExitKeys, (std::vector<uint8_t> { 0x20, 0x30, 0x23, 0x4B, 0x4D }));
}

TEST(MenuBar, NamesThatDoNotFitGoOnTheNextRow)
{
    StartToolkit();
    tk::MenuBar bar;
    bar.Text
        = ">Aaaaaaaaaaaaaaaaaaa|>Bbbbbbbbbbbbbbbbbbb|>Ccccccccccccccccccc|>Ddddddddddddddddddd|";
    bar.Row = 1;
    bar.Gap = 1;
    // Each name moves the next 21 columns on, 3, 24, 45, so the fourth would start at 66 and run
    // past column 80. It goes back to the start column 3, one row lower.
    std::vector<tk::PopupMenu> menus(4, Menu({ { "x" } }));
    tk::PopupMenu* pointers[] = { &menus[0], &menus[1], &menus[2], &menus[3] };
    tk::BuildMenuBar(3, bar, pointers);
    EXPECT_EQ(bar.Xs, (std::vector<int> { 3, 24, 45, 3 }));
    EXPECT_EQ(bar.Ys, (std::vector<int> { 1, 1, 1, 2 }));
    EXPECT_EQ(RowText(2, 3, 5), "Ddddd");
}

TEST(MenuBar, HotKeysRunTheBarAndArrowsMoveAlongIt)
{
    struct Case {
        const char* Name;
        std::vector<uint16_t> Keys; // after the Alt key that opens the bar
        int Expected;
    };
    // Alt+D has opened the first pull-down. "e" takes "Ende", 11. Right and "s" take "Suchen" in
    // the second, 21. Left wraps to Help, which has no commands, so Enter gives index 0. 3000h is
    // Alt+B, pressed inside the open pull-down.
    const Case cases[] = {
        { "a choice", { 0x1265 }, 11 },
        { "Esc closes pull-down and bar", { pc::KeyEsc }, -1 },
        { "Right opens the next", { pc::KeyRight, 0x1F73 }, 21 },
        { "Left from the first goes to the last", { pc::KeyLeft, pc::KeyEnter }, 0 },
        { "another bar key goes to its item", { 0x3000, pc::KeyDown, pc::KeyEnter }, 21 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartToolkit();
        FillPattern();
        Bar b;
        BuildBar(b);
        const auto before = VisiblePage();
        PushKey(0x2000); // Alt+D
        pc::headless::PushPause(1);
        PushKeysApart(c.Keys);
        // 99 is no possible answer here, so it shows that the call wrote the result. The return
        // value 0 says that the bar took the key; the choice, or -1 for Esc, comes back through
        // the reference.
        int result = 99;
        EXPECT_EQ(tk::MenuBarHotKey(b.MenuBar, result), 0);
        EXPECT_EQ(result, c.Expected);
        EXPECT_EQ(VisiblePage(), before) << "pull-down closed, highlight gone";
    }
}

TEST(MenuBar, TheRightPullDownOpensBelowItsName)
{
    StartToolkit();
    Bar b;
    BuildBar(b);
    EnablePictures();
    PushKey(0x2000);
    pc::headless::PushPause(1);
    PushKeysApart({ pc::KeyRight });
    PushPicture();
    PushKey(pc::KeyEsc);
    int result = 0;
    tk::MenuBarHotKey(b.MenuBar, result);
    const Picture& p = Pictures().at(0);
    EXPECT_EQ(p.Attr(11, 1), 0x0F) << "Bearbeiten highlighted";
    EXPECT_EQ(p.Attr(10, 1), 0x04);
    EXPECT_EQ(p.Attr(2, 1), 0x34) << "Datei no longer";
    // "Bearbeiten" starts at column 10 on row 1, so its items start at (11, 3). The check after it
    // finds blanks where the first pull-down had stood at (3, 3).
    EXPECT_EQ(p.Text(11, 3, 8), "Kopieren") << "at (column + 1, row + 2)";
    EXPECT_EQ(p.Text(3, 3, 3), "   ");
}

TEST(MenuBar, OtherKeysAreLeftWaiting)
{
    StartToolkit();
    Bar b;
    BuildBar(b);
    int result = 99;
    // The scan code 20h is the same as for Alt+D; what differs is the character in the low byte,
    // so the scan code alone must not open the bar. A refused key stays in the queue for the
    // caller, and the result is not touched.
    PushKey(0x2064); // "d" without Alt
    EXPECT_EQ(tk::MenuBarHotKey(b.MenuBar, result), -1);
    EXPECT_EQ(pc::ReadKey(), 0x2064);
    PushKey(pc::KeyF1);
    EXPECT_EQ(tk::MenuBarHotKey(b.MenuBar, result), -1);
    EXPECT_EQ(pc::ReadKey(), pc::KeyF1);
    EXPECT_EQ(result, 99);
}

TEST(MenuBar, AClickOnANameOpensItsPullDown)
{
    StartToolkit();
    Bar b;
    BuildBar(b);
    PushClick(15, 1); // on "Bearbeiten"
    PushKeysApart({ pc::KeyDown, pc::KeyEnter });
    int result = 99;
    int status = -1;
    // The click need not have reached the bar by the first call, so the call is repeated until it
    // reports 0. The limit of 100 lets the test fail instead of running on if the click is never
    // taken.
    for (int guard = 0; guard < 100 && status != 0; ++guard)
        status = tk::MenuBarHotKey(b.MenuBar, result);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(result, 21);
}

} // namespace
