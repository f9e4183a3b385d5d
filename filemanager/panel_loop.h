#pragma once
// The panel loop, the heart of the file manager: it runs one panel at a time, draws it,
// waits for a key, a mouse action or a choice from the menu bar, and dispatches every
// command. Also the panels' mouse handler, the menu bar toggle, the quick-search jumps and
// the key help screen.

#include "platform/dos/memory_arena.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace fm {

struct Panel;

// The operations the loop dispatches to, each carried out by its own module and installed
// at start-up. One that is not installed makes its key do nothing.
struct PanelOperations {
    // These five answer whether the panel is to be read and drawn anew: a copy keeps the
    // listing and its tags, a move within one directory does nothing, a search result is
    // never read again.
    std::function<bool()> Copy; // F3
    std::function<bool()> Move; // Alt+M
    std::function<bool()> Delete; // F7, Del
    std::function<bool()> Rename; // Alt+R
    std::function<bool()> NewDirectory; // Alt+V
    std::function<void()> Attributes; // Alt+A
    std::function<bool()> Search; // Alt+S: true after a global delete
    std::function<void()> CdPlayer; // Alt+C
    // Alt+B: the tree of the drive; the directory chosen, or empty.
    std::function<std::string(std::string_view root)> Tree;
    // Alt+F: the directory list; false when nothing was chosen.
    std::function<bool(std::string& dir, std::string& mask)> DirectoryList;
    std::function<void(std::string_view dos_path)> TextViewer; // F4
    std::function<void(std::string_view dos_path)> AnsiViewer; // F5
    std::function<void(std::string_view dos_path, int last_row)> HexViewer; // F6
    std::function<void(std::string_view dos_path)> RunLinks; // Enter on a file
    // The right mouse button: the key code of an internal command chosen from the user
    // menu, 0 when nothing (or an external command) was chosen. Not installed: no user menu.
    std::function<uint16_t()> UserMenu;
    // A waiting key that is a menu's hot key runs that menu: an internal command's key code,
    // -1 when a command was carried out or nothing chosen, 0 when the key is not the bar's.
    std::function<int(uint16_t key, std::string_view cursor_file)> MenuBarInspect;
};

// What makes a call of PanelLoop return.
enum class LoopExit {
    DrawnOnly,
    SwitchPanels, // TAB: the other panel has the keyboard now
    Reread, // Ctrl+A: the same panel again, read anew
};

struct PanelLoopState {
    PanelOperations Operations;
    // Per panel: a click on a list row waiting for the loop (the row counted from 0 at the
    // top of the screen), and a click on the panel while it was inactive.
    bool Clicked[2] = { false, false };
    int ClickedRow[2] = { 0, 0 };
    bool SwitchRequest[2] = { false, false };
    bool DoubleClick = false;
    // A right press the loop has not looked at yet: a terminal may send a quick click's
    // press and release in one read, and the button is then up before the loop looks.
    bool RightPressed = false;
    uint8_t ClickCount = 0;
    uint32_t LastClickTicks = 0;
    uint32_t DoubleClickTicks = 4;
    // The images of screen line 1 for the menu bar toggle: the title and the menu bar, in
    // the program's memory block.
    bool MenuBarExists = false;
    bool MenuBarShown = false;
    int MenuBarWidth = 0;
    pc::ArenaBuffer TitleImage;
    pc::ArenaBuffer MenuBarImage;
    bool AltOneWaiting = false;
};

PanelLoopState& PanelLoopData();
void ResetPanelLoop();

// Runs the active panel; draw_only reads (if needed) and draws it and returns.
LoopExit PanelLoop(bool draw_only);
// Reads and draws the other panel without giving it the keyboard.
void RedrawOtherPanel();
bool SameDirectory(); // the two panels' Dir texts are equal

// Step 22 of the start-up: the two images of line 1 when a menu bar exists; draw_bar draws
// the menu bar onto line 1 in its colours.
void PrepareMenuBarImages(int bar_text_length, const std::function<void()>& draw_bar);
void MenuBarToggle(uint8_t keyboard_flags);

// The mouse strips between the panels, 1-based inclusive.
struct Strip {
    int X1, Y1, X2, Y2;
};
Strip PageUpStrip();
Strip PageDownStrip();
void PanelMouseHandler(uint16_t event, uint16_t x, uint16_t y);

void JumpToFile(char c);
void JumpToDirectory(char c);
void KeyHelpScreen();

} // namespace fm
