#pragma once
// Copy and move of files and directory trees, and the per-file question loop that copy,
// move, delete and rename share.
//
// Copies keep the host name of what they copy, never leave a half-written file under the
// target's name, and replace an existing file only once the new one is complete (see
// platform/file_copy.h). Moves rename within one host file system and otherwise copy and
// then delete; a move never replaces an existing name. Trees are walked by host name and
// never through a symbolic link: a link inside a tree is recreated as a link. A directory
// is never copied or moved into itself. FIFOs, sockets and devices are never opened: a
// tree copy passes them by and says so when it ends.
//
// Cancel (the "~Abbruch" button or Esc) is looked for between blocks of a file as well as
// between files, so even a large file's copy stops at once, and what it had written goes.

#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/short_string.h"
#include "toolkit/dialogs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace fm {

struct Panel;

using pc::PathString;

// The operations RunFileOperation carries out, in this order.
enum OperationKind : uint8_t {
    OpCopy,
    OpDelete, // files
    OpDeleteDir, // the directory under the cursor
    OpMove,
    OpRename,
};

enum TreeMode : uint8_t {
    TreeIntoTarget, // the source's contents go straight into the existing target
    TreeCreateTarget, // the target directory itself is created first
    TreeCreateNamed, // a directory named like the source is created inside the target
};

enum TreeOperation : int {
    TreeCopy = 0,
    TreeMove = 1,
};

// The item selectors of RunFileOperation and ChangeAttributes besides an entry index.
inline constexpr int TaggedSelector = -1; // every tagged entry, in panel order
inline constexpr int DirectorySelector = -2; // the directory under the cursor

// The id of the "~Abbruch" button of every dialog here, the progress windows included.
inline constexpr int CancelButtonId = 101;

struct FileOperationsState {
    tk::DialogForm* ProgressWindow = nullptr; // of the tree operation running
    bool CancelRequested = false;
    // The first FIFO, socket or device a tree copy or move passed by, as a DOS path (which
    // may be longer than a DOS path can be), and how many it passed by.
    std::string SkippedSpecial;
    int SkippedSpecials = 0;
    // Plays a sound sample named in the settings (CopyReq, CopyAll, DelReq, DelAll) and
    // returns when it has ended; the sound driver installs it. Never called with an empty
    // name.
    std::function<void(std::string_view sample)> PlaySound;
};

FileOperationsState& FileOperations();
void ResetFileOperations();

// Percentage and bar of done out of total at (column, row) of the dialog; width 20 gives a
// bar of 16 cells in 32 steps.
void ShowProgress(
    tk::DialogForm* dialog, int column, int row, int width, int64_t total, int64_t done);
// True when the user cancelled the progress window (Esc or its "~Abbruch"). Shows the
// screen when a frame is due and takes what the terminal sent, without waiting.
bool PollCancel();
// The same for any dialog whose "~Abbruch" has CancelButtonId.
bool CancelAsked(tk::DialogForm* dialog);

// Copies one file, its progress drawn in dialog at column 2, row 3; DosFailed tells the
// result, CancelRequested a cancel. A target name equal to the source's DOS name stands
// for the source's host name, or for the host name of the file the target directory shows
// under that DOS name (a case twin: FILE1.TXT onto file1.txt replaces file1.txt and keeps
// its name); any other name is used as typed. With a known source_host, the source is the
// host file a panel entry stood for: when it has gone or another file holds its name now,
// the copy fails with 2 and touches nothing.
void CopyFile(std::string_view source, std::string_view target, tk::DialogForm* dialog,
    const pc::HostIdentity& source_host = {});
// Moves one file: a rename where the host can, else a copy and, once it succeeded, the
// delete of the source. An existing target name, as DOS sees it, is never replaced (5). The
// host decides what "the same drive" is; same_drive is kept for the callers' sake.
// source_host as for CopyFile.
void MoveFile(std::string_view source, std::string_view target, tk::DialogForm* dialog,
    bool same_drive, const pc::HostIdentity& source_host = {});
// The "Datei überschreiben" question when target_dir holds what the copy would replace;
// true when the copy may go ahead. always becomes true with "~Immer überschreiben".
bool AskOverwrite(std::string_view source_dir, std::string_view target_dir, std::string_view name,
    bool& always, const pc::HostIdentity& source_host = {});
// Copies or moves a directory tree inside ProgressWindow; DosFailed tells the result,
// CancelRequested a cancel. Refused with a message when the target lies in the source.
// With a known source_host the source is the directory a panel entry stood for: gone or
// replaced meanwhile, it fails with 3 and nothing is copied or moved.
void CopyTree(std::string_view source, std::string_view target, TreeMode mode, int operation,
    const pc::HostIdentity& source_host = {});

// The per-file question loop over the panel's entries (selector: an entry index,
// TaggedSelector or DirectorySelector).
void RunFileOperation(int panel, int selector, std::string_view title, std::string_view verb,
    std::string_view target, OperationKind kind);

// The directory dialog of the copy and move of a directory: the target, or empty. For a
// copy, mode is set from "erstelle ~Verzeichnis".
PathString AskTreeTarget(std::string_view directory, int operation, TreeMode& mode);
// The progress window of tree operations, made the ProgressWindow; closed by the second.
tk::DialogForm* OpenProgressWindow(std::string_view title);
void CloseProgressWindow();

// The commands of the panel loop, F3 and Alt+M; true when the current panel is to be read
// anew.
bool CopyCommand();
bool MoveCommand();

// Shared with the file commands.
// DosFailed, and the error's text for the next "DOS-Fehler" box: the host copy services
// keep no DOS error for function 59h; a full disk reads "Diskette/Platte voll".
void FailWith(pc::DosError error);
// A directory as the DOS services take it: "C:" (the drive's current directory) becomes
// the root "C:\".
std::string DosDirectoryPath(std::string_view dir);
using pc::JoinDosPath; // from the drive map
// At the last "\": the directory (a root as "C:\") and the name.
void SplitDosPath(std::string_view path, std::string& dir, std::string& name);
// One trailing "\" removed; a root keeps it.
std::string WithoutTrailingSlash(std::string_view path);
// Text in the dialog's own colour at (column, row) of its window.
void WriteDialogRow(tk::DialogForm* form, int column, int row, std::string_view text);
// A key or click waits for a dialog (see PollCancel for how the terminal is asked).
bool InputForDialog();
// After an input line ended with its own command: true when Enter ended it, false for a
// click outside its field.
bool EnterEndedTheLine();
// What a path may hold when typed (letters, digits, ! $ & ( ) - _ @ , . : \), and a name
// (the same without , . : \, so no dot can be typed).
tk::CharSet PathCharacters();
tk::CharSet NameCharacters();

// The selector of the file commands: the tagged entries when there are any, else the
// cursor entry; and a title such as "3 Datei(en) kopieren" (1 when nothing is tagged).
int FileSelector(const Panel& p);
std::string CountTitle(const Panel& p, std::string_view what);

} // namespace fm
