#pragma once
// The directory tree window (Alt+B): every directory of a drive as an indented tree drawn
// with box characters, walked with the cursor keys or the mouse; the chosen directory
// becomes the current panel's. The tree is kept in memory between calls and, with SaveTree
// on, in a hidden cache file KARUTREE.<drive letter>[number] in the program directory, one
// per volume label. Alt+N in the window scans the drive again.
//
// A tree read from a cache may be older than the disk: a directory chosen from it that is
// no longer there is never entered; the drive is scanned again and the tree shown anew.
//
// Also the quick change (Alt+F): the directory list of KARU.PTH in a pop-up menu.

#include "platform/short_string.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fm {

using pc::ShortString;

// One directory of the tree; its cache-file form is 97 bytes (see EncodeTreeEntry).
struct TreeEntry {
    ShortString<66> Path; // without a trailing "\"; the root record holds "C:\"
    ShortString<12> Name; // the root record holds the root path
    ShortString<12> Codes; // one branch code per indentation level
    uint16_t Column = 0; // of the name within the tree area, set when drawn
    uint16_t Row = 0;
};

inline constexpr size_t TreeRecordBytes = 97;
inline constexpr size_t TreeHeaderBytes = 14;
inline constexpr int TreeCodeCount = 12;
inline constexpr int DefaultTreeRecords = 501; // the root and 500 directories

struct DirectoryTreeState {
    std::vector<TreeEntry> DirTree; // MaxTree records, reserved at start
    // The whole DOS path of each record: Path keeps only 66 characters.
    std::vector<std::string> FullPaths;
    int TreeLast = -1;
    ShortString<13> TreeLabel;
    int MaxTree = DefaultTreeRecords;
    bool Cancelled = false; // the last scan was given up with Esc
};

DirectoryTreeState& DirectoryTree();
void ResetDirectoryTree();
// Reserves the table for max_tree records (the root included) and marks it empty.
void InitDirectoryTree(int max_tree);
bool TreeIsEmpty();

// The chosen directory's path ("C:" for a root), or empty.
std::string ShowTree(std::string_view root);
// Fills the table by scanning the drive of root ("C:\"); row 2 of the window shows the
// directory being read. False when Esc gave the scan up.
bool ScanTree(std::string_view root, int window);
void BuildBranchCodes();
// DosFailed tells the result.
void LoadTreeCache(char drive_letter);
void SaveTreeCache(char drive_letter, bool removable);
// The cache file's name SaveTreeCache would write, with ProgramDir in front.
std::string TreeCacheName(char drive_letter, bool removable);
ShortString<13> VolumeLabel(char drive_letter);

void DrawTree(int x, int y, int rows, int width, int first, uint8_t attr);
enum class BrowseResult { Chosen, Cancelled, Rescan };
// The chosen record's index in chosen.
BrowseResult BrowseTree(
    int x, int y, int rows, int width, uint8_t normal, uint8_t selected, int& chosen);

// The cache file's record form, for the reader and its fuzz target.
void EncodeTreeEntry(const TreeEntry& entry, uint8_t* bytes);
TreeEntry DecodeTreeEntry(const uint8_t* bytes);
// Reads a whole cache file's bytes into the table as LoadTreeCache does after the header:
// false (the table then empty) when they do not form a tree of this drive.
bool TakeTreeRecords(const std::vector<uint8_t>& records, char drive_letter);

// Alt+F: a directory and mask for the current panel, or false; Left and Right send the
// entry to that panel instead.
bool QuickChange(std::string& dir, std::string& mask);

} // namespace fm
