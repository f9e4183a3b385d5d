#pragma once
// The help viewer program around the page display: its settings from HELP.INI, the start
// and the end with its closing lines, and the three services of the page loop: the key
// help box (F1), another help file through the drive and file selector (F2) and printing
// the topic to a printer port or a text file (F3).

#include "platform/short_string.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace hv {

inline constexpr std::string_view ViewerName = "NOTAVIS V1.1";
inline constexpr int PrintPageLength = 66;

struct HelpViewerState {
    pc::ShortString<255> ProgramDir; // DOS form, ends in "\"
    // HELP.INI, section "Init".
    pc::PathString HelpName = "NOTAVIS";
    int Lines = 30;
    uint8_t BkColor = 0x70;
    uint8_t IndexColor = 0x1E;
    bool Beep = false;
    // The screen found at start.
    int StartRows = 25;
    int StartColumns = 80;
    bool Printing = false; // while a topic is printed
    int PrintedLines = 0; // on the printed page
    pc::PathString TextName; // the open file's help text name, for the closing lines
};

HelpViewerState& HelpViewer();
void ResetHelpViewer();

// Reads HELP.INI from the program directory over the defaults.
void ReadHelpSettings();
// Opens the configured help file from the current directory, else from the program
// directory.
bool OpenConfiguredHelpFile();

void ShowKeyHelp();
// Closes the current file only once the chosen one opened as a help file.
bool LoadOtherHelpFile();
// The file selector: the full name of the chosen file, or empty.
pc::PathString ChooseFile(
    std::string_view masks, std::string_view default_extension, std::string_view title);
bool PrintTopic();
// Prints the lines of the topic shown to the target ("LPT1", "LPT2" or a file name); false
// when the target could not be written.
bool PrintTopicTo(std::string_view target);

// The closing lines the program writes to the console at its end.
std::string ClosingLines();

// The program: no arguments; exit code 1 when no help file opens, 2 when it cannot start.
int RunHelpViewer(int argc, char** argv);

} // namespace hv
