#pragma once
// Commands chosen from the menu bar, a link or the user menu. An internal command ("*" and
// a name) stands for a key of the panel loop. Any other command is a command line for the
// command interpreter: its "&" variables and "$" macros are expanded (the prompts for
// parameters among them, and the lists of tagged files), it is written into the batch file
// KARUDO.BAT in this instance's hand-off directory (Startup().HandOffDir), both panels'
// state is saved beside it, and the program ends with exit code 1. The starter runs the batch,
// whose last line starts the file manager again, which then restores the panels.
//
// Only what the user wrote in a definition file is searched for variables, macros and the
// line break "^". Text inserted from names and paths (the file, the directories, the list
// names, the answers to prompts) is never scanned again, so a file called "$P.TXT" or
// "A^B.TXT" stays one name on one line and cannot change the command.

#include "platform/short_string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fm {

using pc::PathString;
using pc::ShortString;

// A command name and the scan code of the key it stands for; the panel loop dispatches
// the code as that key pressed as an extended key.
struct InternalCommandName {
    std::string_view Name;
    uint8_t ScanCode;
};

// The last three go beyond the original table: they give the menu file a way to the
// commands of keys that some terminals keep for themselves (F10, Shift+F10, Alt+1).
inline constexpr std::array<InternalCommandName, 22> InternalCommandTable = { {
    { "Copy", 0x3D }, // F3
    { "Erase", 0x41 }, // F7
    { "HexEdit", 0x40 }, // F6
    { "AnsiView", 0x3F }, // F5
    { "TextView", 0x3E }, // F4
    { "MkDir", 0x2F }, // Alt+V
    { "RmDir", 0x41 }, // F7, the same key as "Erase"
    { "QuickCD", 0x21 }, // Alt+F
    { "EquDir", 0x12 }, // Alt+E
    { "Attr", 0x1E }, // Alt+A
    { "Move", 0x32 }, // Alt+M
    { "Exit", 0x2D }, // Alt+X
    { "Rename", 0x13 }, // Alt+R
    { "Search", 0x1F }, // Alt+S
    { "Tree", 0x30 }, // Alt+B
    { "CD-Player", 0x2E }, // Alt+C
    { "ChgDrive", 0x3C }, // F2
    { "CD+", 0x4D }, // Right: into the directory under the cursor
    { "CD-", 0x4B }, // Left: to the parent directory
    { "Mask", 0x44 }, // F10: the file mask dialog
    { "DateTime", 0x5D }, // Shift+F10: date, or time and attributes
    { "DirJump", 0x78 }, // Alt+1: the next letter jumps among the directories
} };

// The longest a command grows while it is expanded; what an insertion pushes beyond is cut.
inline constexpr size_t CommandTextLimit = 255;

// A command while it is expanded: its characters and, for each, whether the user wrote it
// in a definition file. Searches for macros, variable names, the parentheses of "$NEW" and
// the line break "^" see written characters only; upper and lower case are alike.
class CommandText {
public:
    CommandText() = default;
    // Text the user wrote.
    explicit CommandText(std::string_view written);

    const std::string& Text() const { return m_chars; }
    size_t Size() const { return m_chars.size(); }
    bool Empty() const { return m_chars.empty(); }
    bool WrittenAt(size_t i) const { return i < m_written.size() && m_written[i] != 0; }
    char At(size_t i) const { return m_chars[i]; }

    // The first position from `from` on where upper_name (upper case) stands in written
    // characters only; npos when nowhere.
    size_t Find(std::string_view upper_name, size_t from = 0) const;
    // The first written character c from `from` on; npos when none.
    size_t FindWritten(char c, size_t from = 0) const;
    // Whether upper_name stands in written characters exactly at pos.
    bool WrittenMatchAt(size_t pos, std::string_view upper_name) const;

    void Erase(size_t pos, size_t count);
    // Replaces count characters at pos by text, which counts as written when `written`.
    void Replace(size_t pos, size_t count, std::string_view text, bool written = false);
    CommandText Part(size_t pos, size_t count) const;
    // The lines the command gives: split at each written "^".
    std::vector<std::string> Lines() const;

private:
    void Cut();

    std::string m_chars;
    std::vector<uint8_t> m_written;
};

struct MacrosState {
    bool PauseFlag = false; // "$P" in the last expansion
    bool InPlaceFlag = false; // "$ICMD" in the last expansion
    // How the program ends for the hand-off; empty: pc::Exit. Tests record the code here,
    // and the command then returns as if nothing had been handed over.
    void (*EndProgram)(int code) = nullptr;
};

MacrosState& Macros();
void ResetMacros();

// True when text is an internal command; key receives its scan code, or -1 ("*DOSCMD",
// which starts the command interpreter for the user, or an unknown name). An empty text
// leaves key unchanged; a text without "*" gives -1.
bool InternalCommand(std::string_view text, int& key);

// Runs a menu item's command (code: its MenuItemCode). An internal command gives its scan
// code; any other command runs with file = cursor_file and gives -1.
int RunMenuItem(int code, std::string_view cursor_file);

// Expands command and hands it over: the batch file, the panel state and the end of the
// program. Returns only when nothing was handed over (a cancelled prompt, or a batch file
// that cannot be created).
void RunCommand(std::string_view directory, std::string_view command, std::string_view file);

// Steps 1 to 10 of RunCommand, without the end of the program: writes KARUDO.BAT.
enum class BatchOutcome {
    Written,
    Cancelled, // a prompt was cancelled; the batch file no longer exists
    NotCreated, // the user was told that it cannot be created
};
BatchOutcome WriteHandOffBatch(
    std::string_view directory, std::string_view command, std::string_view file);

// Every macro of text, in place; true when the user cancelled a prompt.
bool ExpandMacros(std::string_view directory, CommandText& text, std::string_view file);
// "$START", "$SDIR", "$DDIR" and "$NEW"; true when cancelled.
bool ExpandPromptMacros(CommandText& text);
// Replaces the link variables' names by their values, which count as written. Ends when
// no name is left, or after VariableSubstitutionLimit replacements, so that a value that
// holds its own name cannot substitute for ever.
inline constexpr int VariableSubstitutionLimit = 64;
void SubstituteVariables(CommandText& text);

// The file-name prompt, also used for the copy target: a form with title (at most 80
// characters), an input line labelled label holding default_text (at most 50 characters
// of letters, digits, ! $ & ( ) - _ @ , . : and \), and the buttons "O~K" and "~Abbruch".
// Returns the typed text in upper case without one trailing "\", or an empty text when
// the user cancelled.
PathString AskFileName(
    std::string_view title, std::string_view label, std::string_view default_text);

// The tagged-file list: where it lies for a command's directory, writing it for a panel,
// and walking a panel's tagged entries (start with index -1; name empty and index -1 at
// the end).
PathString TaggedListPath(std::string_view directory);
// False, with a "DOS-Fehler" box, when a tagged file has gone or another file holds its
// name: then nothing is written.
bool WriteTaggedList(std::string_view directory, int panel);
void NextTaggedEntry(int panel, int& index, PathString& name, PathString& directory);

// The panel state files KARU0.DIR and KARU1.DIR in the hand-off directory, which only this
// instance and its own restart use. Save shows a message when a file cannot be created;
// restore reads and deletes them (and the hand-off directory's TAGED.LST) at start.
PathString PanelStateFilePath(int panel);
PathString HandOffBatchPath();
void SavePanelState();
void RestorePanelState();

} // namespace fm
