#pragma once
// The resource container: data files carried inside the program's own executable, asked for
// by file name and type. When the executable's directory holds a resource of that name and
// type it is read from there; otherwise the named file is opened from disk, so a loose file
// stands in for a resource the executable lacks and callers treat both alike.
//
// An ELF executable cannot hold the directory in its header, so it sits at the end of the
// file: the data of the resources one after the other behind the program image, then the
// 48-byte entries, then a 16-byte trailer ("RES V1.1", the 32-bit file offset of the first
// entry, the number of entries, little-endian). A file without that trailer, or with one
// that does not fit the file, has no directory, and every open falls through to a plain
// file.
//
// Entry: "RES V1.1", the type, the data's file offset and size (32-bit), the name's length
// and the upper-case 8.3 name, zero bytes to the end of the 48.
//
// Every failure is told by the result (-1 for an open, 0 bytes for a read) and by Failed in
// the module state, with the DOS code in LastError.

#include "platform/dos/dos.h"
#include "platform/short_string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tk {

enum ResourceType : uint8_t {
    ResourceData = 4, // text or data: the CD player's template, string libraries
    ResourceFont = 6, // character sets
    ResourceSoundDriver = 7,
    ResourceSample = 9,
    ResourcePlainFile = 0xFF, // marks a slot that holds a file from disk
};

inline constexpr int ResourceSlotCount = 20;
inline constexpr size_t ResourceEntrySize = 48;
inline constexpr size_t ResourceTrailerSize = 16;
inline constexpr std::string_view ResourceSignature = "RES V1.1";
inline constexpr size_t ResourceNameLimit = 13; // the 8.3 name a caller can ask for

// One entry of the executable's directory.
struct ResourceEntry {
    uint8_t Type = 0;
    uint32_t Offset = 0; // of the data, from the start of the executable file
    uint32_t Size = 0;
    pc::ShortString<30> Name;
};

struct ResourceSlot {
    bool InUse = false;
    uint8_t Type = 0; // ResourcePlainFile for a file from disk
    uint32_t Start = 0; // file offset of the data; 0 for a plain file
    uint32_t Size = 0;
    pc::ShortString<30> Name; // empty for a plain file
    // A plain file's own handle. Resources read through the executable's handle, each from
    // its own position, so several can be read at the same time.
    int Handle = -1;
    int64_t Position = 0; // relative to Start
};

struct ResourcesState {
    pc::PathString OwnPath; // the executable in DOS form
    int OwnHandle = -1; // -1 when it could not be opened
    std::vector<ResourceEntry> Directory; // empty without a valid trailer
    std::array<ResourceSlot, ResourceSlotCount> Slots {};
    int HighestSlot = -1; // the highest slot number in use, -1 when none
    int LastSlot = -1; // the slot of the last directory hit or plain-file open
    bool Failed = false; // the last operation failed
    pc::DosError LastError = pc::DosOk;
};

ResourcesState& Resources();
// Closes every slot and the executable and forgets the directory.
void ResetResources();

// At program start: opens the executable (its DOS path, argument 0 of the command line)
// read-only and reads its directory. A path over 127 characters, an executable that does
// not open or a damaged trailer leave the directory empty.
void InitResources(std::string_view dos_exe_path);

// Opens the resource whose name is the part of path after its last "\", "/" or ":",
// upper-cased and cut to 13 characters, and whose type is type; a slot already holding it
// is rewound and returned again. Otherwise path itself is opened as a plain file. Returns
// the slot (0 to 19), or -1 when the file does not open or all twenty slots are in use.
int OpenResource(std::string_view path, uint8_t type);
// Reads up to count bytes from the slot's position; a resource is never read past its end.
// Returns the bytes read, 0 at or past the end and for a slot that is not in use.
uint16_t ReadResource(int slot, void* buffer, uint16_t count);
// Moves the slot's position (method 0 from the start, 1 from the position, 2 from the end)
// and returns the new position relative to the start. A position before the start fails
// and leaves the position as it was.
int64_t SeekResource(int slot, uint8_t method, int64_t offset);
// Frees the slot.
void CloseResource(int slot);

} // namespace tk
