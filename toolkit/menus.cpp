/*
 * Runs pop-up menus, and a menu bar whose pull-downs are such menus. PopupMenuSelect opens, runs
 * and closes a menu in that order: opening saves the screen beneath and works out the hot keys,
 * running follows mouse and keys until something is chosen or the menu is left, closing puts the
 * screen back. BuildMenuBar lays out the names, gives the pull-downs their exit keys and sets
 * click zones; MenuBarHotKey then starts RunBar when a bar key waits. HandleMenuKey passes an exit
 * key to RunBar through g_menus.MenuExitKey.
 */
#include "toolkit/menus.h"

#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "toolkit/dialogs.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/windows.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace tk {

namespace {
    MenusState g_menus;

    constexpr uint8_t ScanLeft = 0x4B;
    constexpr uint8_t ScanRight = 0x4D;
    constexpr uint8_t ScanUp = 0x48;
    constexpr uint8_t ScanDown = 0x50;
    // Marks an item or name without a hot key. Zero would not do, since a hot letter may stand at
    // position 0.
    constexpr uint16_t NoHotKey = 0xFF;
    // Added to the scan code of an exit key so that RunBar can tell it from the 0 of an ordinary
    // end; Right becomes 0xF04D.
    constexpr uint16_t ExitKeyFlag = 0xF000;
    constexpr size_t BarNameLimit = 30;

    // The Alt scan codes of the letters A to Z.
    constexpr uint8_t LetterScanCodes[26] = {
        0x1E,
        0x30,
        0x2E,
        0x20,
        0x12,
        0x21,
        0x22,
        0x23,
        0x17,
        0x24,
        0x25,
        0x26,
        0x32,
        0x31,
        0x18,
        0x19,
        0x10,
        0x13,
        0x1F,
        0x14,
        0x16,
        0x2F,
        0x11,
        0x2D,
        0x15,
        0x2C,
    };

    void WriteIn(int x, int y, std::string_view s, uint8_t attr)
    {
        const uint8_t saved = Screen().CurrentAttr;
        Screen().CurrentAttr = attr;
        WriteAt(x, y, s);
        Screen().CurrentAttr = saved;
    }

    // A name or item without its ">", and where the hot key letter stands (-1: none).
    struct Marked {
        std::string Text;
        int HotIndex = -1;
    };
    Marked StripMarker(std::string_view s)
    {
        Marked m;
        for (size_t i = 0; i < s.size(); ++i) {
            // Only the first ">" with a character after it is a marker; later ones and one at the
            // very end stay in the text. "Save >As" gives "Save As" with hot index 5.
            if (s[i] == '>' && m.HotIndex < 0 && i + 1 < s.size()) {
                m.HotIndex = static_cast<int>(m.Text.size());
                continue;
            }
            m.Text += s[i];
        }
        return m;
    }

    bool IsSeparator(const MenuItem& item)
    {
        return !item.Text.Empty() && item.Text[0] == '~';
    }

    bool Selectable(const PopupMenu& menu, int i)
    {
        if (i < 0 || i > menu.Last())
            return false;
        const MenuItem& item = menu.Items[static_cast<size_t>(i)];
        // ItemLength keeps only the low seven bits of a length: a text of 0x85 characters shows
        // its first 5 and cannot be chosen.
        return !IsSeparator(item) && !item.Disabled && item.Text.Length() < 0x7F;
    }

    int HotIndexOf(const PopupMenu& menu, int i)
    {
        // HotKeys is filled by OpenPopup and emptied by ClosePopup, so for a closed menu each
        // index is out of range.
        if (i < 0 || i >= static_cast<int>(menu.HotKeys.size()))
            return -1;
        const uint16_t hot = menu.HotKeys[static_cast<size_t>(i)];
        // The high byte is the letter's position and the low byte the letter, so 0x0341 is an A at
        // position 3.
        return hot == NoHotKey ? -1 : hot >> 8;
    }

    void Highlight(const PopupMenu& menu, int i)
    {
        if (!Selectable(menu, i))
            return;
        HideMouse();
        SetAttrRun(menu.X, menu.Y + i, menu.SelectAttr, menu.Width);
        // Coloured after the row, which would otherwise cover it. Only the foreground bits of
        // HotAttr are kept, so the letter stands on black.
        if (const int hot = HotIndexOf(menu, i); hot >= 0)
            SetAttrRun(menu.X + hot, menu.Y + i, menu.HotAttr & 0x0F, 1);
        ShowMouse();
    }

    void RemoveHighlight(const PopupMenu& menu, int i)
    {
        if (!Selectable(menu, i))
            return;
        HideMouse();
        SetAttrRun(menu.X, menu.Y + i, menu.ItemAttr, menu.Width);
        if (const int hot = HotIndexOf(menu, i); hot >= 0)
            SetAttrRun(menu.X + hot, menu.Y + i, menu.HotAttr, 1);
        ShowMouse();
    }

    int ItemLength(const MenuItem& item)
    {
        return static_cast<int>(item.Text.Length() & 0x7F);
    }

    enum class Choice { None, Enter, Esc };

    struct MouseCell {
        uint16_t Buttons = 0;
        int Column = 0;
        int Row = 0;
        friend bool operator==(const MouseCell&, const MouseCell&) = default;
    };
    MouseCell CurrentMouse()
    {
        uint16_t buttons = 0, x = 0, y = 0;
        GetMouseState(buttons, x, y);
        // The mouse state counts eight units per text cell, while cells count from 1: x 16 and y 8
        // are column 3, row 2.
        return { buttons, x / 8 + 1, y / 8 + 1 };
    }

    // What one state of the mouse decides while the menu follows it.
    Choice FollowState(PopupMenu& menu, const MouseCell& m, bool& press_inside)
    {
        // press_inside lives in FollowMouse and carries a left press on the menu from one state to
        // the next, so that a release can be judged by where its press began.
        const bool inside = m.Column >= menu.X && m.Column <= menu.X + menu.Width && m.Row >= menu.Y
            && m.Row <= menu.Y + menu.Last();
        if (inside && m.Buttons == pc::MouseLeftButton) {
            press_inside = true;
            const int i = m.Row - menu.Y;
            if (i != menu.Current) {
                RemoveHighlight(menu, menu.Current);
                // The bar may come to rest on a separator or disabled item. Highlight shows
                // nothing there, and a release on it chooses nothing.
                menu.Current = i;
                Highlight(menu, i);
            }
        } else if (inside && m.Buttons == 0 && press_inside) {
            press_inside = false;
            if (Selectable(menu, menu.Current))
                return Choice::Enter;
        } else if (!inside) {
            // A new press outside closes the menu, and so does letting go outside after a press
            // inside. Dragging out with the button held decides nothing yet, so the user can come
            // back.
            if ((m.Buttons & pc::MouseLeftButton) && !press_inside)
                return Choice::Esc;
            if (m.Buttons == 0 && press_inside)
                return Choice::Esc;
        }
        return Choice::None;
    }

    // Follows the mouse until a key waits (None) or the mouse decides. The states come from the
    // events the dialog handler recorded, in order, so that a click whose press and release
    // arrive together is seen whole; without such events, from the driver.
    Choice FollowMouse(PopupMenu& menu)
    {
        bool press_inside = false;
        // No real state equals this one, since cells start at 1; the first state asked from the
        // driver therefore counts as new.
        MouseCell seen { 0xFFFF, 0, 0 };
        for (;;) {
            if (pc::KeysWaiting() > 0)
                return Choice::None;
            std::optional<MouseCell> next;
            RecordedMouse recorded;
            if (PeekMouseEvent(recorded)) {
                DropMouseEvent();
                next = MouseCell { recorded.Buttons, recorded.Column, recorded.Row };
            } else if (Input().MousePresent && CurrentMouse() != seen) {
                next = CurrentMouse();
            }
            if (!next) {
                WaitForInput();
                continue;
            }
            // Recorded events are noted too, so the driver reporting the same state afterwards is
            // not acted on twice.
            seen = *next;
            if (const Choice c = FollowState(menu, *next, press_inside); c != Choice::None)
                return c;
        }
    }

    void StepCursor(PopupMenu& menu, int direction)
    {
        const int last = menu.Last();
        int steps = 0;
        do {
            menu.Current += direction;
            if (menu.Current > last)
                menu.Current = 0;
            if (menu.Current < 0)
                menu.Current = last;
            // Counted so that a menu with nothing selectable cannot loop forever. With last 4 the
            // search gives up after nine steps, wherever the cursor then is.
            ++steps;
        } while (!Selectable(menu, menu.Current) && steps <= 2 * last);
    }

    Choice HandleMenuKey(PopupMenu& menu)
    {
        // RunPopup calls this only after FollowMouse has seen a waiting key. Letters are made
        // upper case because OpenPopup stores the hot letters that way.
        const uint16_t key = pc::ReadKey();
        const auto ch = static_cast<uint8_t>(UpperChar(static_cast<char>(key & 0xFF)));
        const auto scan = static_cast<uint8_t>(key >> 8);
        if (ch == 0x1B)
            return Choice::Esc;
        if (ch == 0x0D)
            return Selectable(menu, menu.Current) ? Choice::Enter : Choice::None;
        if (ch != 0) {
            for (int i = 0; i <= menu.Last(); ++i) {
                const uint16_t hot = menu.HotKeys[static_cast<size_t>(i)];
                if (hot == NoHotKey || (hot & 0xFF) != ch)
                    continue;
                // The first item with the letter wins. Disabled items never match, since OpenPopup
                // gives them no hot key.
                RemoveHighlight(menu, menu.Current);
                menu.Current = i;
                Highlight(menu, i);
                return Selectable(menu, i) ? Choice::Enter : Choice::None;
            }
            return Choice::None;
        }
        // Taken off before the cursor moves, while Current still names the lit row; RunPopup
        // lights the current row again on its next turn.
        RemoveHighlight(menu, menu.Current);
        // Exit keys are tested before Up and Down, so a menu that lists those would close on them.
        // Zero is ruled out because bar names without a letter key leave zeros in the list.
        if (std::find(menu.ExitKeys.begin(), menu.ExitKeys.end(), scan) != menu.ExitKeys.end()
            && scan != 0) {
            g_menus.MenuExitKey = static_cast<uint16_t>(ExitKeyFlag + scan);
            return Choice::Esc;
        }
        if (scan == ScanDown)
            StepCursor(menu, 1);
        else if (scan == ScanUp)
            StepCursor(menu, -1);
        return Choice::None;
    }

    // --- the bar ---

    int NameLength(const MenuBar& bar, int i)
    {
        // HotPos packs the name's length into the high byte and the hot letter's position into the
        // low one: 0x0400 is four characters with the first one hot, 0x04FF four with none.
        return bar.HotPos[static_cast<size_t>(i)] >> 8;
    }

    int NameHotIndex(const MenuBar& bar, int i)
    {
        const int pos = bar.HotPos[static_cast<size_t>(i)] & 0xFF;
        return pos == NoHotKey ? -1 : pos;
    }

    void HighlightBarItem(const MenuBar& bar, int i, bool on)
    {
        const int x = bar.Xs[static_cast<size_t>(i)];
        const int y = bar.Ys[static_cast<size_t>(i)];
        HideMouse();
        SetAttrRun(x, y, on ? bar.SelectAttr : bar.NormalAttr, NameLength(bar, i));
        if (const int hot = NameHotIndex(bar, i); hot >= 0)
            SetAttrRun(x + hot, y, on ? bar.HotAttr & 0x0F : bar.HotAttr, 1);
        ShowMouse();
    }

    uint8_t AltScanCode(char letter)
    {
        const auto c = static_cast<uint8_t>(letter);
        if (c >= 'A' && c <= 'Z')
            return LetterScanCodes[c - 'A'];
        // Expects upper case. Anything but a letter gives 0, which BarItemOf never matches.
        return 0;
    }

    void RunBar(MenuBar& bar, int i)
    {
        const int n = bar.Last + 1;
        for (;;) {
            HighlightBarItem(bar, i, true);
            // One column right and two rows down puts the frame's corner directly below the start
            // of the name, as the frame lies one cell outside the menu's own position.
            g_menus.NextX = bar.Xs[static_cast<size_t>(i)] + 1;
            g_menus.NextY = bar.Ys[static_cast<size_t>(i)] + 2;
            PopupMenu& menu = *bar.Menus[static_cast<size_t>(i)];
            menu.X = g_menus.NextX;
            menu.Y = g_menus.NextY;
            const int result = PopupMenuSelect(menu);
            // RunPopup clears the exit key when it starts, so a value below the flag means that
            // the menu ended by a choice or Esc.
            if (g_menus.MenuExitKey < ExitKeyFlag) {
                bar.Result = result;
                HighlightBarItem(bar, i, false);
                return;
            }
            const auto scan = static_cast<uint8_t>(g_menus.MenuExitKey & 0xFF);
            HighlightBarItem(bar, i, false);
            if (scan == ScanRight) {
                // Both directions wrap around: with five names Right goes from 4 to 0 and Left
                // from 0 to 4.
                i = (i + 1) % n;
            } else if (scan == ScanLeft) {
                i = (i + n - 1) % n;
            } else {
                // Another name's key opens that pull-down next; if no name has the key, the same
                // one opens again.
                for (int j = 0; j < n; ++j) {
                    if (bar.ExitKeys[static_cast<size_t>(j)] == scan)
                        i = j;
                }
            }
        }
    }
} // namespace

MenusState& Menus()
{
    return g_menus;
}

void ResetMenus()
{
    g_menus = {};
}

void OpenPopup(PopupMenu& menu)
{
    CaptureMouse(); // until ClosePopup, what the mouse does is the menu's
    HideMouse();
    const int last = menu.Last();
    int width = 0;
    // The marker counts towards the width although it is not shown, so "S>ave" takes five columns.
    for (const MenuItem& item : menu.Items)
        width = std::max(width, ItemLength(item));
    const int title_length = static_cast<int>(menu.Title.Length());
    // The 2 makes room for the brackets: a title of 10 over items of 8 gives a width of 12.
    if (title_length > width)
        width = title_length + 2;
    menu.Width = width;
    // Leaves room for the frame and shadow at the right. With 80 columns and width 20, X 70
    // becomes 58. The new X stays in the menu, where ClosePopup needs it.
    if (menu.X + width + 2 > Screen().ScreenCols)
        menu.X = Screen().ScreenCols - width - 2;
    const int x = menu.X;
    const int y = menu.Y;
    // Reaches two columns right of the frame and one row below it, to hold the shadow as well. It
    // has to be saved before anything is drawn, and X, Y and Width must not change until
    // ClosePopup.
    menu.Background.assign(RectBufferSize(x - 1, y - 1, x + width + 2, y + last + 2), 0);
    // One entry for each item, separators included, since HandleMenuKey indexes it without a
    // check.
    menu.HotKeys.assign(static_cast<size_t>(std::max(0, last + 1)), NoHotKey);
    SaveRect(x - 1, y - 1, x + width + 2, y + last + 2, menu.Background);
    DrawFrame(x - 1, y - 1, x + width, y + last + 1, menu.Style, menu.FrameAttr, menu.ItemAttr);
    uint8_t last_attr = menu.ItemAttr;
    for (int i = 0; i <= last; ++i) {
        const MenuItem& item = menu.Items[static_cast<size_t>(i)];
        if (IsSeparator(item)) {
            // The line runs over both sides of the frame, so its end pieces have to suit the
            // frame's style.
            const bool odd = menu.Style & 1;
            std::string line(1, odd ? '\xC7' : '\xC3');
            line.append(static_cast<size_t>(width), '\xC4');
            line += odd ? '\xB6' : '\xB4';
            WriteIn(x - 1, y + i, line, menu.FrameAttr);
            last_attr = menu.FrameAttr;
            continue;
        }
        const Marked marked
            = StripMarker(item.Text.View().substr(0, static_cast<size_t>(ItemLength(item))));
        const uint8_t attr = item.Disabled ? menu.DisabledAttr : menu.ItemAttr;
        WriteIn(x, y + i, marked.Text, attr);
        last_attr = attr;
        // A disabled item gets neither the coloured letter nor an entry in HotKeys.
        if (marked.HotIndex >= 0 && !item.Disabled) {
            const char letter = UpperChar(marked.Text[static_cast<size_t>(marked.HotIndex)]);
            menu.HotKeys[static_cast<size_t>(i)]
                = static_cast<uint16_t>((marked.HotIndex << 8) + static_cast<uint8_t>(letter));
            SetAttrRun(x + marked.HotIndex, y + i, menu.HotAttr, 1);
        }
    }
    if (title_length > 0) {
        std::string title = "[" + menu.Title.Str() + "]";
        // Centres the title with its brackets: width 20 and a title of 6 start at x + 6 and leave
        // six columns on either side. It takes the colour of the last row drawn.
        WriteIn(width / 2 + x - 1 - title_length / 2, y - 1, title, last_attr);
    }
    DrawShadow(x - 1, y - 1, x + width, y + last + 1, Windows().ShadowAttr);
    ShowMouse();
}

int RunPopup(PopupMenu& menu)
{
    if (menu.Last() < 0)
        return -1;
    if (Input().MousePresent) {
        // The click that opened the menu is not a choice.
        while (CurrentMouse().Buttons != 0)
            WaitForInput();
    }
    // What the mouse did before the menu was there is not meant for it.
    ClearMouseEvents();
    // Cleared for each run, so that an exit key left from an earlier menu is not taken for this
    // one's.
    g_menus.MenuExitKey = 0;
    for (;;) {
        Highlight(menu, menu.Current);
        Choice choice = FollowMouse(menu);
        if (choice == Choice::None)
            choice = HandleMenuKey(menu);
        // Esc and an exit key both give -1; only MenuExitKey tells them apart.
        if (choice == Choice::Esc)
            return -1;
        if (choice != Choice::Enter)
            continue;
        // Set before a submenu runs, so a choice made in there leaves the submenu as the last one.
        g_menus.LastMenu = &menu;
        if (menu.Commands.empty())
            return menu.Current;
        const size_t current = static_cast<size_t>(menu.Current);
        // Commands may be shorter than the item list; an item beyond its end gets a default
        // command.
        const MenuCommand command
            = current < menu.Commands.size() ? menu.Commands[current] : MenuCommand {};
        if (!command.SubMenu)
            return command.Value;
        // The submenu's frame then shares the column of this menu's right side, its top edge level
        // with the chosen item.
        command.SubMenu->X = menu.X + menu.Width + 1;
        command.SubMenu->Y = menu.Y + menu.Current + 1;
        const int result = PopupMenuSelect(*command.SubMenu);
        // Leaving the submenu without a choice returns to this menu, which is still open. A
        // command with the value -1 looks the same from here.
        if (result != -1)
            return result;
    }
}

void ClosePopup(PopupMenu& menu)
{
    HideMouse();
    // Must be the same rectangle that OpenPopup saved.
    RestoreRect(
        menu.X - 1, menu.Y - 1, menu.X + menu.Width + 2, menu.Y + menu.Last() + 2, menu.Background);
    menu.HotKeys.clear();
    menu.Background.clear();
    menu.Background.shrink_to_fit();
    ShowMouse();
    // Pairs with CaptureMouse in OpenPopup, so each opened menu has to be closed once.
    ReleaseMouse();
}

int PopupMenuSelect(PopupMenu& menu)
{
    OpenPopup(menu);
    const int result = RunPopup(menu);
    ClosePopup(menu);
    return result;
}

void BuildMenuBar(int x, MenuBar& bar, std::span<PopupMenu* const> menus,
    std::span<const std::vector<MenuCommand>> commands)
{
    bar.Menus.assign(menus.begin(), menus.end());
    // Every name has to end with "|": "File|Edit|" gives two, while "File|Edit" gives only File.
    const int n = static_cast<int>(std::count(bar.Text.begin(), bar.Text.end(), '|'));
    bar.Last = n - 1;
    bar.Count = bar.Last;
    bar.Xs.assign(static_cast<size_t>(n), 0);
    bar.Ys.assign(static_cast<size_t>(n), 0);
    bar.HotPos.assign(static_cast<size_t>(n), 0);
    bar.ExitKeys.assign(static_cast<size_t>(n), 0);
    bar.Zones.assign(static_cast<size_t>(n), {});
    const int start = x;
    int row = bar.Row;
    size_t from = 0;
    HideMouse();
    for (int i = 0; i < n; ++i) {
        const size_t to = bar.Text.find('|', from);
        // Only the name is cut at the limit, its marker counted in; the search goes on behind the
        // next "|" in any case.
        const std::string_view raw
            = std::string_view(bar.Text).substr(from, std::min(to - from, BarNameLimit));
        from = to + 1;
        const Marked name = StripMarker(raw);
        const int length = static_cast<int>(name.Text.size());
        const auto ui = static_cast<size_t>(i);
        if (name.HotIndex >= 0) {
            bar.HotPos[ui] = static_cast<uint16_t>((length << 8) + name.HotIndex);
            bar.ExitKeys[ui]
                = AltScanCode(UpperChar(name.Text[static_cast<size_t>(name.HotIndex)]));
        } else {
            bar.HotPos[ui] = static_cast<uint16_t>((length << 8) + NoHotKey);
        }
        // A name that would pass the right edge starts a new row at the first column. With 80
        // columns, five characters at column 76 make 81 and wrap.
        if (x + length > Screen().ScreenCols) {
            x = start;
            ++row;
        }
        bar.Xs[ui] = x;
        bar.Ys[ui] = row;
        WriteIn(x, row, name.Text, bar.NormalAttr);
        // The last value is the key in the form that BarItemOf takes, scan code high and character
        // 0: F gives 0x2100.
        bar.Zones[ui] = { static_cast<uint16_t>(x), static_cast<uint16_t>(row),
            static_cast<uint16_t>(x + length), static_cast<uint16_t>(row),
            static_cast<uint16_t>(bar.ExitKeys[ui] * 256) };
        if (name.HotIndex >= 0)
            SetAttrRun(x + name.HotIndex, row, bar.HotAttr, 1);
        x += length + bar.Gap + 1;
    }
    ShowMouse();
    // The bar leaves its colour as the current one.
    Screen().CurrentAttr = bar.NormalAttr;
    // Appended behind the n name keys, so an index below n still names a bar item.
    bar.ExitKeys.push_back(ScanLeft);
    bar.ExitKeys.push_back(ScanRight);
    bar.ExitKeys.push_back(0);
    // The pull-downs get all these keys but the final 0. A bar item may have no menu, and one
    // without an entry in commands keeps the commands it has.
    for (size_t j = 0; j < bar.Menus.size(); ++j) {
        if (!bar.Menus[j])
            continue;
        // The pull-downs close on every bar key, so the bar can move on to another one.
        bar.Menus[j]->ExitKeys.assign(bar.ExitKeys.begin(), bar.ExitKeys.end() - 1);
        if (j < commands.size())
            bar.Menus[j]->Commands = commands[j];
    }
    AddMouseHandler(pc::MouseLeftPressed, &ClickZoneHandler);
    SetClickZones(bar.Zones);
    // The address is kept, so the bar has to outlive its use through LiveBar.
    g_menus.LiveBar = &bar;
}

namespace {
    // The bar's item whose Alt+hot key key is, -1 for none (or one without a menu).
    int BarItemOf(const MenuBar& bar, uint16_t key)
    {
        const auto scan = static_cast<uint8_t>(key >> 8);
        // Alt with a letter arrives with character 0; a plain letter has its character in the low
        // byte and is not a bar key.
        if ((key & 0xFF) != 0 || scan == 0)
            return -1;
        for (int i = 0; i <= bar.Last; ++i) {
            if (bar.ExitKeys[static_cast<size_t>(i)] == scan)
                return bar.Menus[static_cast<size_t>(i)] ? i : -1;
        }
        return -1;
    }
} // namespace

bool IsMenuBarKey(const MenuBar& bar, uint16_t key)
{
    return BarItemOf(bar, key) >= 0;
}

int MenuBarHotKey(MenuBar& bar, int& result)
{
    // Only looks, so a key that is not the bar's stays queued, and result is then left untouched.
    const std::optional<uint16_t> key = pc::CheckKey();
    if (!key)
        return -1;
    const int i = BarItemOf(bar, *key);
    if (i < 0)
        return -1;
    // The bar key has to go before the pull-down opens, or the menu would read it as its own. Keys
    // typed after it are dropped too.
    pc::FlushKeys();
    RunBar(bar, i);
    // The return value 0 only says that the bar ran; leaving it without a choice shows as -1 in
    // result.
    result = bar.Result;
    return 0;
}

} // namespace tk
