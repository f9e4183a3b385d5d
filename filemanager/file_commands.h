#pragma once
// Delete (wiping first when ProtectErase is set), rename, attributes and new directories:
// the actions RunFileOperation carries out for delete and rename, the tree delete with its
// warning, the attribute dialog and the dialog for a new directory.
//
// Deleting never follows a symbolic link: the link goes, what it points to stays. Wiping
// writes zeros over a file's bytes and forces them to the disk before the delete, but
// never through a link and never into a file with other hard links, whose data those names
// still need: such a file is only unlinked.

#include "platform/dos/dos.h"
#include "platform/short_string.h"

#include <string_view>

namespace pc {
class HostDirectory;
struct HostEntry;
} // namespace pc

namespace fm {

using pc::PathString;

// Deletes one file (or link, or special file), wiping it first when ProtectErase is set;
// DosFailed tells the result of the delete. Read-only, hidden and system files go too: the
// host needs no attribute change for that, and making the file writable first would
// change what its other names and a link's target show.
// With a known host, the file is the host file a panel entry stood for: when it has gone or
// another file holds its name now, the delete fails with 2 and nothing is touched.
void DeleteFile(std::string_view path, const pc::HostIdentity& host = {});
// The same for an entry of a directory already open.
void DeleteEntry(const pc::HostDirectory& dir, const pc::HostEntry& entry);
// Deletes a directory with everything in it inside the ProgressWindow; DosFailed tells the
// result, CancelRequested a cancel.
void DeleteTree(std::string_view directory);
// "Kompletten Verzeichnisbaum löschen": true for "~Ja".
bool AskDeleteTree(std::string_view full_path);
// The attribute dialog over the entries (selector: an entry index or TaggedSelector).
void ChangeAttributes(int panel, int selector);
// The name of a new directory in the current panel's directory, upper-cased, or empty.
PathString AskNewDirectory();

// The actions of RunFileOperation, each on the host file the entry stood for when host is
// known (see DeleteFile).
void DeleteAction(
    std::string_view source_dir, std::string_view name, const pc::HostIdentity& host = {});
void DeleteDirectoryAction(
    std::string_view panel_dir, std::string_view name, const pc::HostIdentity& host = {});
// The new name is made as typed, with one exception: a name that keeps an alias's eight
// characters and changes only the extension keeps the long host stem, so RE~B445T.BAK for
// "Report 2024.pdf" gives "Report 2024.BAK". 5 when the new name exists as DOS sees it.
void RenameAction(std::string_view source_dir, std::string_view name, std::string_view new_name,
    const pc::HostIdentity& host = {});

// The commands of the panel loop: F7/Del, Alt+R, Alt+A, Alt+V. True when the current panel
// is to be read anew.
bool DeleteCommand();
bool RenameCommand();
void AttributesCommand();
bool NewDirectoryCommand();

} // namespace fm
