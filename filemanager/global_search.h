#pragma once
// The global file search (Alt+S): every file whose DOS name matches one wildcard mask in
// one or more directory trees, listed in the current panel as a search result whose
// entries each carry the directory they were found in. Its delete mode, "~Lösche
// Datei(en)", deletes every matching file instead (wiping it first when asked), but only
// regular files, never through a link, and never wipes a file with several hard links.
//
// The trees are walked by directory handles (platform/dos/dir_walk.h): links are never
// followed, the kernel's pseudo file systems are not entered, unreadable directories are
// passed by. A file deeper than a DOS path can name (127 characters) cannot stand in a
// search result: it is left out, and the search says at its end how many were.

#include "platform/short_string.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace fm {

struct Panel;

using pc::PathString;
using pc::ShortString;

struct GlobalSearchState {
    // The mask in its 11-character form: base name and extension padded with blanks, "*"
    // filling the rest of its part with "?".
    std::array<char, 11> SearchPattern {};
    int LeftOut = 0; // matches whose DOS path would be too long, in the last search
    uint64_t Unreadable = 0; // directories passed by in the last search
    int Deleted = 0; // files removed by the last global delete
};

GlobalSearchState& GlobalSearchData();
void ResetGlobalSearch();

// The search dialog: places is preset by the caller. Returns the delete flag; mask is
// empty when the user cancelled.
bool AskGlobalSearch(PathString& places, ShortString<13>& mask);
// "Globales löschen von Dateien": true for "~Ja".
bool AskGlobalDelete();
// Searches (0, the panel then holds the result) or deletes (1) inside ProgressWindow.
int GlobalSearch(Panel& panel, std::string_view places, std::string_view mask, bool erase);
void MakeSearchPattern(std::string_view mask);
bool MatchSearchPattern(std::string_view name);
// Alt+S: true when the panel is to be read anew (after a global delete).
bool SearchCommand();

} // namespace fm
