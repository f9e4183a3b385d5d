#pragma once
// The two directory panels: what a panel holds (its entries, read through a mask and an
// attribute filter), how it is drawn (entry lines, directory line, cursor bar, status
// line), tags, and the history that brings the cursor back to where it was when the user
// returns to a parent directory.

#include "platform/dos/dos.h"
#include "platform/dos/memory_arena.h"
#include "platform/short_string.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace fm {

using pc::PathString;
using pc::ShortString;

// DOS attribute bits.
enum DosAttribute : uint8_t {
    AttrReadOnly = 0x01,
    AttrHidden = 0x02,
    AttrSystem = 0x04,
    AttrVolume = 0x08,
    AttrDirectory = 0x10,
    AttrArchive = 0x20,
};

// One line of a panel. Sizes are 64-bit, so a file over 4 GiB shows its size.
struct FileEntry {
    ShortString<13> Name;
    uint32_t Time = 0; // packed DOS date (high word) and time (low word)
    int64_t Size = 0; // -1 marks a directory
    uint8_t Attr = 0;
    uint8_t Tagged = 0;
    std::unique_ptr<PathString> FoundDir; // only in a search result
    // The host file the entry was read from; operations act on it and on no other.
    pc::HostIdentity Host;

    bool IsDirectory() const { return Size == -1; }
};

// The panel's entries: directories first (0 to DirCount - 1), then files. They live in the
// program's memory block, which a command run in place swaps out.
using EntryTable = std::vector<FileEntry, pc::ArenaAllocator<FileEntry>>;

// A stack of (Top, Cursor) pairs, the newest last, in the program's memory block too.
struct PositionHistory {
    std::vector<std::pair<int, int>, pc::ArenaAllocator<std::pair<int, int>>> Nodes;
};

// FreeBytes of a panel that holds a search result.
inline constexpr int64_t SearchResultMarker = -1;

struct ClickRectangle {
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

struct Panel {
    PathString Dir; // without a trailing "\"; a root is "C:"
    PathString Mask; // upper case, patterns separated by ","
    uint8_t AttrFilter = AttrArchive;
    int ShowTime = 0; // 0 date, 1 time and attributes
    EntryTable Entries;
    int Last = -1;
    int DirCount = 0;
    int Top = 0;
    int Cursor = 0;
    int TaggedCount = 0;
    int64_t TotalBytes = 0;
    int64_t FreeBytes = -1;
    bool ContentCurrent = false;
    PositionHistory History;
    ClickRectangle ClickRect;
};

struct PanelsState {
    Panel Panels[2];
    int ActivePanel = 0;
    int MaxEntries = 300;
};

PanelsState& Panels();
void ResetPanels();
Panel& ActivePanelRecord();
Panel& OtherPanelRecord();

// Screen geometry from the BIOS data area.
int PanelX(int panel); // (C / 2 + 1) x panel
int EntryWidth(); // C / 2 - 3
int ListRows(); // V = R - 3
void ComputePanelGeometry(); // the click rectangles

// Step 12 of the start-up for one panel.
void InitPanel(
    int panel, std::string_view dir, std::string_view mask, uint8_t attr_filter, int show_time);

void PushPosition(Panel& panel, int top, int cursor);
void PopPosition(Panel& panel);
void ClearHistory(Panel& panel);

// Reading.
void ReadDirectory(Panel& panel);
void SortEntries(EntryTable& table, int first, int last);
// The "Dateiliste" message: the panel's directory, and that only MaxEntries are listed.
void ShowTooManyEntries(const Panel& panel);
// Whether a DOS name matches a DOS wildcard pattern (8.3 rules: "*" ends a part, "?" any
// character or none at the end).
bool MatchesPattern(std::string_view name, std::string_view pattern);

// Drawing, on the active panel.
void DrawEntry(int row, const FileEntry& entry);
void DrawEntries(Panel& panel);
void DrawPathLine(std::string_view text);
void DrawStatusLine();
void DrawTaggedCount();
void SetCursorBar(uint8_t attr);
bool IsFileEntry();
// The entry under a panel's cursor, and whether there is one and it is a directory.
bool CursorOnEntry(const Panel& panel);
bool CursorOnDirectory(const Panel& panel);
FileEntry& CursorEntry(Panel& panel);
const FileEntry& CursorEntry(const Panel& panel);
// The DOS path of an entry of a panel's directory, checked against the host file it was read
// from: a file gone or replaced meanwhile is shown in a "DOS-Fehler" box with the entry's
// name, and the result is empty.
PathString CheckedEntryPath(const Panel& panel, const FileEntry& entry);
// The "DOS-Fehler" box for one entry: its name and the text of the error.
void ShowEntryError(std::string_view name, pc::DosError error);

// Texts of the status line, exposed for tests.
std::string SizeText(int64_t bytes); // "1024 K", "1.50 M"
std::string DateText(uint32_t packed); // "05/03/1995"
std::string TimeAttrText(uint32_t packed, uint8_t attr); // "12:34 .R.A"

} // namespace fm
