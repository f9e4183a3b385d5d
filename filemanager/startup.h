#pragma once
// The start of the file manager: everything from program start until the panel loop takes
// the keyboard, every setting of KARU.INI that the file manager knows, and the exit handler
// that runs at every end of the program.

#include "platform/short_string.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fm {

using pc::PathString;
using pc::ShortString;

// The colour settings; a key that is missing leaves the default.
struct Colours {
    uint8_t FileColor = 0x1F; // list area of both panels and every entry line
    uint8_t FileSelect = 0x4F; // cursor bar in the active panel
    uint8_t SleepSelect = 0x97; // cursor bar left in the inactive panel
    uint8_t DirColor = 0x0F; // directory line of each panel
    uint8_t ScreenColor = 0x70; // screen background and the status line
    uint8_t MainText = 0x30; // menu bar: text
    uint8_t MainSelect = 0x0F; // menu bar: selected title
    uint8_t MainHotKey = 0x34; // menu bar: hot-key letters
    uint8_t PopText = 0x70; // pop-up and pull-down menus: frame and text
    uint8_t PopSelect = 0x0F; // pop-up and pull-down menus: selected line
    uint8_t PopHotKey = 0x74; // pop-up and pull-down menus: hot-key letters
};

// Attributes that are not settings.
inline constexpr uint8_t TitleAttr = 0x9F;
inline constexpr uint8_t WaitBoxAttr = 0x4F; // the "einen Moment bitte..." box
inline constexpr uint8_t DialogColourSet[5] = { 0x30, 0x3F, 0x34, 0x37, 0x9A };

// Everything read from the settings file at start. Texts keep their capacities.
struct Settings {
    bool SaveBackGround = false; // exactly 1
    int Zeilen = 25;
    int Spalten = 80;
    int SmallFont = -1;
    Colours Colour;
    bool TagedPath = false; // each of these four: on when > 0
    bool TagWithPath = false;
    bool SaveTree = false;
    bool ProtectErase = false;
    bool DirSort = false; // exactly 1
    bool FileSort = false; // exactly 1
    int DefShow[2] = { 0, 0 }; // 0 date, 1 time and attributes
    uint8_t DefAttr[2] = { 0x20, 0x20 }; // attribute filter; archive always in it
    PathString DefMask[2] = { "*.*", "*.*" };
    int32_t ErrorOnMax = -1;
    // How many entries a panel lists; the original limit by default. Larger values let a
    // panel list big host directories.
    int32_t MaxEntries = 300;
    // How many records the directory tree holds, the drive's root included; the original
    // table by default. Larger values show more of a big host drive.
    int32_t MaxTree = 501;
    PathString SoundDrv;
    int32_t SoundPort = -1;
    int32_t SoundIrq = -1;
    int32_t SoundDma = -1;
    PathString CopyReq, DelReq, CopyAll, DelAll;
    PathString MenuFile, UsrFile, LinkFile, DirFile, CDPath;
};

// The global state of the start-up.
struct StartupState {
    ShortString<255> ProgramDir; // DOS form, ends in "\"
    // Where this instance keeps its hand-off files (batch, panel state, the tagged-file list
    // of TagedPath, swap file): DOS form, ends in "\". Empty (tests) means ProgramDir.
    ShortString<255> HandOffDir;
    PathString StartDir; // the current drive and directory at start
    PathString SettingsPath;
    bool Debug = false;
    Settings Setting;
    bool SoundActive = false;
    // The screen found at start.
    int StartColumns = 80;
    int StartRows = 25;
    int StartCursorColumn = 0;
    int StartCursorRow = 0;
    std::vector<uint8_t> StartScreen;
};

StartupState& Startup();
void ResetStartup();
// HandOffDir, or ProgramDir while it is empty.
std::string_view HandOffDirectory();

// The setting readers, each as the key table says; exposed for tests.
void ReadSettings(); // everything, from Startup().SettingsPath
// "S", "R", "H", "A" anywhere in the value add system, read-only, hidden, archive.
uint8_t AttributeFilterFromText(std::string_view text);

// Steps of the start-up, in the order they run.
bool FindSettingsPath(); // steps 1 and 2
void PrepareScreen(); // steps 4 to 11
void DrawTitleLine(); // step 21
void StartMouse(); // step 18
void LoadPalette(); // step 19
void PreparePanels(); // step 12
[[noreturn]] void RunPanels(); // step 24

// The exit handler and the end by Alt+X.
void ExitHandler();
[[noreturn]] void EndProgram();

// The program: returns only through the exit chain; a start that cannot happen ends with 2.
int RunFileManager(int argc, char** argv);

} // namespace fm
