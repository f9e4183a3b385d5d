#pragma once
// Pull-down (pop-up) menus and the menu bar. A pull-down is a framed, shadowed column of
// items with hot keys (">" marks the letter), separator lines ("~" as the first
// character), disabled items and optional sub-menus; it saves the screen under itself and
// restores it when it closes, outside the window stack. The menu bar is a row of names on
// one screen row whose Alt+hot keys, or a click (through its click zones), open the
// pull-downs; Left and Right go from one pull-down to the next.

#include "platform/short_string.h"
#include "toolkit/input.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tk {

struct PopupMenu;

// What choosing an item gives: a sub-menu, or a command value.
struct MenuCommand {
    PopupMenu* SubMenu = nullptr;
    uint16_t Value = 0;
};

struct MenuItem {
    pc::ShortString<80> Text; // "~" first: a separator; ">" marks the hot key letter
    bool Disabled = false;
};

struct PopupMenu {
    pc::ShortString<40> Title; // shown in the top frame row as "[" title "]"
    int Style = 0; // frame style; bit 0 also chooses the separator pieces
    uint8_t FrameAttr = 0;
    uint8_t ItemAttr = 0;
    uint8_t SelectAttr = 0;
    uint8_t HotAttr = 0; // only its low four bits inside the highlighted item
    uint8_t DisabledAttr = 0;
    int Current = 0; // the highlighted item, kept between openings
    int X = 0, Y = 0; // the first item's first character; the frame lies one cell outside
    int Width = 0; // computed when the menu opens
    std::vector<MenuItem> Items;
    // Filled when the menu opens: per item (position of the hot key letter << 8) + the
    // upper-cased letter, or FFh for none.
    std::vector<uint16_t> HotKeys;
    std::vector<uint8_t> ExitKeys; // scan codes that close the menu; empty: none
    std::vector<MenuCommand> Commands; // one per item; empty: the item index is the choice
    std::vector<uint8_t> Background; // ScreenSave of the area under the open menu

    int Last() const { return static_cast<int>(Items.size()) - 1; }
};

struct MenuBar {
    std::vector<PopupMenu*> Menus; // one per item
    std::vector<int> Xs, Ys; // per item: where its name stands
    int Row = 1;
    int Gap = 1; // blank columns between two names (one more is always added)
    int Count = -1; // the index of the last item after building
    uint8_t NormalAttr = 0;
    uint8_t SelectAttr = 0;
    uint8_t HotAttr = 0;
    std::string Text; // the names, each ended by "|", a ">" marking the hot key
    std::vector<uint16_t> HotPos; // per item: (name length << 8) + hot key position
    // Per item the scan code of its Alt+hot key, then 4Bh (Left), 4Dh (Right) and 0.
    std::vector<uint8_t> ExitKeys;
    std::vector<ClickZone> Zones;
    int Last = -1;
    int Result = -1; // what the last use of the bar chose
};

struct MenusState {
    // 0, or F000h plus the scan code of the exit key that closed the last pull-down.
    uint16_t MenuExitKey = 0;
    PopupMenu* LastMenu = nullptr; // the pull-down in which the last choice was made
    int NextX = 0, NextY = 0; // where the bar opens its next pull-down
    MenuBar* LiveBar = nullptr; // the bar whose click zones are live
};

MenusState& Menus();
void ResetMenus();

// Computes the width, saves the background, draws frame, items, title and shadow.
void OpenPopup(PopupMenu& menu);
// Lets the user choose: -1 for none (Esc, a click outside, an exit key); otherwise the
// item index, or its command value, or the sub-menu's result.
int RunPopup(PopupMenu& menu);
void ClosePopup(PopupMenu& menu);
int PopupMenuSelect(PopupMenu& menu);

// Draws the bar from column x on bar.Row and prepares its menus (each gets the bar's exit
// keys and its entry of commands, if any) and its click zones.
void BuildMenuBar(int x, MenuBar& bar, std::span<PopupMenu* const> menus,
    std::span<const std::vector<MenuCommand>> commands = {});
// When the waiting key is one of the bar's Alt+hot keys: runs the bar and returns 0 with
// the result; otherwise returns -1 and leaves the key.
// Whether key is the Alt+hot key of one of the bar's menus.
bool IsMenuBarKey(const MenuBar& bar, uint16_t key);
int MenuBarHotKey(MenuBar& bar, int& result);

} // namespace tk
