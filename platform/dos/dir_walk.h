#pragma once
// Walks over directory trees for the directory tree and the global search, by host
// directory handles: each directory is opened from its parent's handle (openat with
// O_NOFOLLOW), so a walk never follows a symbolic link, never lands elsewhere when a name
// changes under it, and reaches any depth, also below what a DOS path can name.
//
// What a walk does not do:
//  - open anything but directories: files, links and FIFOs, sockets and devices are only
//    listed (their kind comes from the directory entry itself);
//  - enter the kernel's pseudo file systems (proc, sysfs, devtmpfs, cgroup and the like)
//    unless it started inside one; other mounted file systems below are walked;
//  - stop on a directory that vanished or cannot be read: it is skipped and counted.
//
// The visitor is called in the order of a depth-first walk: for each directory its entries
// in bytewise order of host names, and a directory it asks to enter is walked at once,
// before the next entry. Once reads wait for the disk, listings of the directories ahead
// are read by helper threads, so a walk over a cold disk waits for many directories at a
// time; the visitor itself always runs on the caller's thread.

#include "platform/dos/dos.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

enum class WalkKind : uint8_t {
    File, // a regular file
    Directory,
    Link, // a symbolic link, whatever it points to
    Special, // FIFOs, sockets and devices
};

// The size and packed DOS date and time of an entry, never following a link.
struct WalkEntryStatus {
    uint64_t Size = 0;
    uint32_t PackedTime = 0; // date in the high word
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Links = 0;
    bool Regular = false;
};

// What was read about an entry together with its directory (see WalkVisitor::WantDetails).
struct WalkEntryDetails {
    WalkEntryStatus Own; // the name itself, a link's own
    bool TargetRegular = false; // a link that points to a regular file
    WalkEntryStatus Target; // for such a link: the file
    uint8_t Attributes = 0; // as WalkEntryAttributes gives them
};

struct WalkEntry {
    std::string HostName;
    std::string DosName; // as the directory shows it; empty when no alias was left
    WalkKind Kind = WalkKind::File;
    uint64_t Inode = 0; // as the directory listed it
    std::unique_ptr<WalkEntryDetails> Details; // when the visitor wanted them
};

// One directory of the walk, open by its handle while the visitor sees its entries.
struct WalkDirectory {
    int Fd = -1;
    std::string HostPath;
    // "C:\" for a root, else without a trailing "\"; it may be longer than a DOS path may
    // be (127 characters) when the walk has gone deeper.
    std::string DosPath;
    uint8_t Drive = 0; // 0 = A:
    int Depth = 0; // 0 for where the walk started
    uint64_t Device = 0;
    uint64_t Inode = 0;
    std::vector<WalkEntry> Entries;
};

enum class WalkStep : uint8_t {
    Next, // on to the next entry
    Enter, // walk this directory now (only for directories)
    Stop, // end the whole walk
};

struct WalkCounts {
    uint64_t Directories = 0; // walked, the start included
    uint64_t Entries = 0; // seen by the visitor
    uint64_t Skipped = 0; // vanished or unreadable directories
    uint64_t PseudoFileSystems = 0; // kernel file systems not entered
};

struct WalkVisitor {
    // Every entry of every directory walked; a missing function walks nothing below.
    std::function<WalkStep(const WalkDirectory& dir, const WalkEntry& entry)> Entry;
    // After the last entry of a directory, before the walk goes back up; optional.
    std::function<void(const WalkDirectory& dir)> Leave;
    // Asked for every entry that is no directory while its directory is read, on whichever
    // thread reads it, so it may only read what does not change during the walk: true has
    // the entry's status and attributes read at once (in parallel when helpers run) into
    // Details. Optional.
    std::function<bool(const WalkEntry& entry)> WantDetails;
};

// Walks the directory a DOS path names (a link to it is followed: the user chose it). 3
// when it is no directory, 5 when it cannot be read; what lies below never fails the walk.
DosError WalkTree(
    std::string_view dos_path, const WalkVisitor& visitor, WalkCounts* counts = nullptr);

// The DOS attribute byte of a directory entry from its directory's handle, never following
// a link: user.DOSATTRIB where there is one, else hidden for a leading dot; read-only from
// the owner's write permission; archive for files without the extended attribute.
uint8_t WalkEntryAttributes(const WalkDirectory& dir, const WalkEntry& entry);

// The status of an entry, never following a link; false when it is gone.
bool StatWalkEntry(const WalkDirectory& dir, const WalkEntry& entry, WalkEntryStatus& status);
// The same for what a link points to, for listing it as the file it stands for.
bool StatWalkTarget(const WalkDirectory& dir, const WalkEntry& entry, WalkEntryStatus& status);

// Deletes a file the walk found, by its directory's handle: only while the name still
// stands for the regular file the directory listed (same inode), never through a link. With
// wipe, its bytes are overwritten with zeros in pieces of 10,000 bytes and forced to the
// disk first, but only when it has no other hard link, whose name would lose its data.
// 2 when the name is gone, 5 when it is no longer that regular file.
DosError DeleteWalkEntry(const WalkDirectory& dir, const WalkEntry& entry, bool wipe);

// Whether a file system type (as /proc/self/mountinfo names it) is one of the kernel's
// pseudo file systems that walks do not enter.
bool IsPseudoFileSystem(std::string_view type);

struct DirWalkState {
    // Helper threads that read listings ahead; 0 reads every listing on the caller's
    // thread. Set at first use from the processor count. They start once reads wait for
    // the disk, or at once with ReadAheadAtOnce (tests, benchmarks).
    int ReadAheadThreads = -1;
    bool ReadAheadAtOnce = false;
    // Test seam: called with a directory's host path before its listing is read.
    std::function<void(const std::string& host_path)> BeforeListing;
};
DirWalkState& DirWalks();
void ResetDirWalks();

} // namespace pc
