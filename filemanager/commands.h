#pragma once
// The user extends the file manager through four plain-text definition files, named by the
// settings: the menu bar (KARU.MNU, up to five pull-down menus of up to five items, each a
// command or one submenu), the links (KARU.LNK, commands per file extension run by Enter on
// a file, and the "&" variables substituted into every command), the user menu (KARU.USR,
// internal commands offered on a right click) and the directory list (KARU.PTH, named
// directories with masks for the quick change of Alt+F). All four are read once at start
// and kept. A file that is missing leaves its feature empty; lines that fit no form are
// ignored and fields that are too long are cut, all without a message.
//
// Expanding and running a chosen command belongs to the macros module.

#include "platform/short_string.h"
#include "toolkit/menus.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fm {

using pc::PathString;
using pc::ShortString;

// A "&" line of the link file: a name (upper case, the "&" included) and its value.
struct LinkVariable {
    ShortString<30> Name;
    PathString Value;
};

// One extension of a link line.
struct LinkEntry {
    ShortString<3> Extension; // upper case; empty matches files without an extension
    PathString Directory; // after the ";"
    PathString Command; // between "=" and ";"
    PathString Title;
};

struct DirListEntry {
    PathString Mask;
    PathString Directory;
    PathString Title;
};

struct UserMenuEntry {
    ShortString<20> Command;
    ShortString<40> Title;
};

inline constexpr int MenuLimit = 5;
inline constexpr int MenuItemLimit = 5;
inline constexpr int DirListLineLimit = 23; // logical lines considered, empty ones included
inline constexpr int UserMenuLineLimit = 23; // physical lines considered, empty ones included
inline constexpr int LinkChoiceLimit = 23; // links offered for one file
// How deep submenus may nest. Each opens beside its parent, so deeper ones would not fit the
// screen, and an unbounded depth would let a file of nested "SUBMENU" items exhaust the
// stack while it is read.
inline constexpr int SubMenuDepthLimit = 8;

// One pull-down menu of the menu bar or one submenu: the toolkit's record with the item
// titles and, per item, its MenuItemCode or its submenu; and the command table.
struct MenuDef {
    tk::PopupMenu Menu;
    std::array<std::string, MenuItemLimit> Commands; // per item, as written after the ","
    std::unique_ptr<MenuDef> SubMenu;
    bool IsSubMenu = false;
};

struct CommandsState {
    std::vector<LinkVariable> Variables; // file order
    std::vector<LinkEntry> Links;
    std::vector<DirListEntry> DirList;
    std::vector<UserMenuEntry> UserMenu;
    bool UserMenuPresent = false;

    std::array<std::unique_ptr<MenuDef>, MenuLimit> Menus;
    int LastMenuNumber = -1; // -1 when no menu was defined
    bool MenusLoaded = false;
    tk::MenuBar Bar; // Text holds the menu titles, each followed by "|"

    // The pop-ups of the user menu and of the link choice; each keeps its highlighted item
    // between openings.
    tk::PopupMenu UserMenuPopup;
    tk::PopupMenu LinkChoicePopup;
};

CommandsState& Commands();
void ResetCommands();

// Start-up step 22: reads MenuFile into the menus, their command tables and the menu bar
// record (colours from the settings). True when at least one menu was defined.
bool ReadMenuFile();
// The length of the menu bar text, for the images of line 1.
int MenuBarTextLength();
// Draws the menu bar on line 1 (two lines when its names do not fit on one), over blanks
// in MainText, and makes its click zones live.
void DrawMenuBar();

// Start-up step 16: the link file, the directory list and the user menu, then the panel
// state the batch hand-off left (RestorePanelState).
void ReadDefinitionFiles();
// The three readers one by one; each replaces what it read before.
void ReadLinkFile(std::string_view dos_path);
void ReadDirListFile(std::string_view dos_path);
void ReadUserMenuFile(std::string_view dos_path);

// The "Benutzermenü" pop-up: the chosen entry's command, empty when the list is empty or
// the user cancels.
ShortString<20> ShowUserMenu();
// The right mouse button: the user menu; when the chosen entry is an internal command, its
// key code as an extended key (scan code × 256); 0 when nothing was chosen or the entry is
// no internal command.
uint16_t RunUserMenu();
bool UserMenuPresent();

// Enter on a file: dos_path is the panel directory, "\" and the entry name. Runs the link
// of the file's extension, letting the user choose when several match.
void RunLinks(std::string_view dos_path);

// A waiting key that is the Alt+hot key of a menu runs the menu bar. Returns the chosen
// internal command's key code (scan code × 256); -1 when the bar took the key and nothing
// is left to dispatch (nothing chosen, or a command that was cancelled); 0 when the key is
// not the bar's (or there is no bar), which is then left waiting. cursor_file is the
// active panel's directory, "\" and the name under the cursor, for the command's $FILE.
int MenuBarInspect(uint16_t key, std::string_view cursor_file);

// The command text of a menu item: the table of the submenu in which the last choice was
// made, else that of top-level menu code div 256; empty when there is none.
std::string_view MenuItemCommand(int code);

// The title part of a link, directory-list or user-menu line: a leading "#title#" group is
// the title and is removed; a line without "#" is its own title; a line holding a "#" but
// no leading group has an empty title and keeps its text.
struct TitleSplit {
    pc::String255 Title;
    pc::String255 Rest;
};
TitleSplit SplitTitle(std::string_view line);

} // namespace fm
