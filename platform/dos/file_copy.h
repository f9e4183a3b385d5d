#pragma once
// The host side of copying, moving and deleting files and directory trees.
//
// The file operations name files by DOS paths, but copy, move and delete on the host
// through directory descriptors and host names: a walk never follows a symbolic link,
// never lands in another directory when a name changes under it, never computes a
// directory's aliases again after each file, and a copy keeps the host name of what it
// copies ("Report 2024.pdf", shown as RE~B445T.PDF, arrives as "Report 2024.pdf").
//
// What a copy does to the name it writes:
//  - a new name is created at once; when the copy fails or is given up, it is removed;
//  - an existing regular file is replaced only once the copy is complete: the data go into
//    a temporary file in the target directory, which then is renamed over the target, so
//    a failure leaves the old file as it was;
//  - an existing symbolic link to a file, or a file with more than one hard link, is
//    written in place (as cp does), so the other names see the new contents; a failure
//    leaves it empty rather than half-written;
//  - a read-only target, a directory, a special file, a dangling link and the source itself
//    are refused with 5 before anything is written;
//  - with ReplaceExisting off (moves), any existing name is refused with 5.
// The copy has the source's modification and access times and its permission bits, with
// the owner's write bit set: read-only is cleared, as the DOS copy gives "archive only";
// hidden, system and archive are not carried over.
//
// Errors are DOS codes. Write protection, a medium that is gone and device failures reach
// the critical-error handler from inside the call, as the DOS services do, with retry and
// fail as the answers (ignore would leave a copy that is silently wrong). A full disk is
// 39 (DosDiskFull).

#include "platform/dos/dos.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

enum class EntryKind : uint8_t {
    File,
    Directory,
    Link, // a symbolic link, whatever it points to
    Special, // FIFOs, sockets and devices: never opened
};

struct HostEntry {
    std::string HostName;
    std::string DosName; // as the directory shows it; empty when no alias was left
    EntryKind Kind = EntryKind::File;
};

// An open host directory with its host path and DOS path.
class HostDirectory {
public:
    HostDirectory() = default;
    ~HostDirectory();
    HostDirectory(HostDirectory&& other) noexcept;
    HostDirectory& operator=(HostDirectory&& other) noexcept;
    HostDirectory(const HostDirectory&) = delete;
    HostDirectory& operator=(const HostDirectory&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    const std::string& HostPath() const { return m_host_path; }
    const std::string& DosPath() const { return m_dos_path; } // "C:\" at a root, else no "\"
    uint8_t Drive() const { return m_drive; }
    uint64_t Device() const { return m_device; }
    uint64_t Inode() const { return m_inode; }
    uint32_t Mode() const { return m_mode; } // the permission bits

private:
    friend DosResult<HostDirectory> OpenDirectory(std::string_view dos_path);
    friend DosResult<HostDirectory> OpenSubdirectory(
        const HostDirectory& parent, std::string_view host_name, std::string_view dos_name);
    int m_fd = -1;
    std::string m_host_path;
    std::string m_dos_path;
    uint8_t m_drive = 0;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    uint32_t m_mode = 0;
};

// The directory a DOS path names; a symbolic link to a directory is followed, because the
// user chose it. 3 when it is no directory.
DosResult<HostDirectory> OpenDirectory(std::string_view dos_path);
// A subdirectory for a walk, never through a link (3). A walk goes by handles and reaches
// any depth: dos_name extends the DOS path the walk shows, which may grow beyond the 127
// characters a DOS path can name.
DosResult<HostDirectory> OpenSubdirectory(
    const HostDirectory& parent, std::string_view host_name, std::string_view dos_name);

// The entries of a directory without "." and "..", in bytewise order of host names, with
// their DOS names; links are links, whatever they point to.
DosResult<std::vector<HostEntry>> ListEntries(const HostDirectory& dir);
// The entry a DOS name finds (case-insensitive, alias-aware): 2 when none.
DosResult<HostEntry> FindEntry(const HostDirectory& dir, std::string_view dos_name);
// The entry a program showed as dos_name, bound to the host file it stood for: 2 when that
// file has gone or another one holds its host name now. Without a known identity, the
// entry dos_name finds.
DosResult<HostEntry> FindBoundEntry(
    const HostDirectory& dir, std::string_view dos_name, const HostIdentity& identity);

// What stands under a host name, links followed: for the overwrite question.
struct EntryStatus {
    bool Exists = false;
    bool Directory = false;
    uint64_t Size = 0;
    uint32_t PackedTime = 0; // DOS date (high word) and time (low word)
};
EntryStatus StatusOf(const HostDirectory& dir, std::string_view host_name);

// True when dir is ancestor itself or lies anywhere below it, by the identity of the
// directories on the way up, so other spellings and links of the same place count.
bool IsSameOrBelow(const HostDirectory& dir, const HostDirectory& ancestor);

struct CopyRules {
    bool FollowSourceLink = true; // a link chosen by itself is copied as what it points to
    bool ReplaceExisting = true; // false: an existing target name fails with 5
};

// One file's copy, block by block, so the caller can draw progress and give up between
// blocks. Open, then Step until it gives true, then Finish; a copy not finished is given up
// (Abandon) when it goes. The target's HostDirectory must outlive the copy.
//
// The data go as cp moves them: a reflink where the file system offers one (the whole file
// at once, sharing the blocks), else the kernel copies (copy_file_range), else read and
// write. Only the source's data ranges are copied (SEEK_DATA, SEEK_HOLE), so a sparse file
// stays sparse. A block is at most FileCopyState::BlockBytes and shrinks while one takes
// longer than BlockBudgetMs, so the caller's look for a cancel between blocks comes soon
// on a slow medium too.
class FileCopy {
public:
    FileCopy() = default;
    ~FileCopy();
    FileCopy(const FileCopy&) = delete;
    FileCopy& operator=(const FileCopy&) = delete;

    DosError Open(const HostDirectory& from, std::string_view from_name, const HostDirectory& to,
        std::string_view to_name, CopyRules rules = {});
    uint64_t Total() const { return m_total; }
    uint64_t Done() const { return m_done; }
    // Copies the next block; true when the whole file is copied.
    DosResult<bool> Step();
    // Times and permissions, then the target takes its name.
    DosError Finish();
    // Removes what was written: a new target or the temporary file; an in-place target is
    // left empty. The old target of a replacement stays as it was.
    void Abandon();

private:
    enum class Target : uint8_t { None, New, Temporary, InPlace };
    DosError OpenSource(const HostDirectory& from, std::string_view name, bool follow);
    DosError OpenTarget(std::string_view to_name, bool replace);
    DosError CreateTemporary();
    DosResult<uint64_t> Transfer(uint64_t count);
    bool Clone();
    bool NextDataRange();
    void AdaptBlock(int64_t elapsed_ns);
    void CloseAll();

    int m_source = -1;
    int m_target = -1;
    int m_target_dir = -1; // borrowed from the caller's HostDirectory
    std::string m_target_dir_path;
    uint8_t m_drive = 0;
    Target m_kind = Target::None;
    std::string m_name; // the target's host name
    std::string m_temporary; // the temporary file's host name
    uint64_t m_total = 0;
    uint64_t m_done = 0;
    uint64_t m_data_end = 0; // the end of the data range being copied
    uint64_t m_block = 0; // the next block's size
    bool m_clone_tried = false;
    bool m_holes_skipped = false; // the target's size is set at the end
    bool m_dense = false; // the source has blocks for all its bytes: no holes to look for
    uint32_t m_mode = 0;
    int64_t m_atime_s = 0, m_atime_ns = 0, m_mtime_s = 0, m_mtime_ns = 0;
    bool m_plain_io = false; // copy_file_range is not taken here: read and write
    bool m_kernel_copied = false; // copy_file_range has moved data of this file
};

// Recreates a symbolic link with the same contents (its target text), never following it.
// With ReplaceExisting an existing file or link of that name is replaced once the new link
// is there; a directory is refused (5).
DosError CopyLink(const HostDirectory& from, std::string_view from_name, const HostDirectory& to,
    std::string_view to_name, bool replace_existing);
// A new directory with the given permission bits (the owner's always included, so the copy
// can be filled): 5 when the name exists.
DosError MakeSubdirectory(
    const HostDirectory& parent, std::string_view host_name, uint32_t mode = 0777);
// Renames without ever replacing: 5 when the new name exists, 17 when the two lie on
// different host file systems (the caller then copies and deletes).
DosError MoveEntry(const HostDirectory& from, std::string_view from_name, const HostDirectory& to,
    std::string_view to_name);
// Removes a name: a file, link or special file is unlinked (a link never takes what it
// points to along), a directory removed when empty (5 when not).
DosError RemoveEntry(const HostDirectory& dir, std::string_view host_name, EntryKind kind);

// Wiping before a delete: the file's bytes are overwritten with zeros in pieces of 10,000
// bytes and forced to the disk. Never through a link, and never a file with more than one
// hard link, whose other names would lose their data; neither is ever opened.
enum class WipeResult : uint8_t {
    Wiped,
    NotWiped, // a link, several hard links, no regular file
    NotOpened, // it did not open for writing (read-only, gone): nothing was overwritten
};
inline constexpr size_t WipePieceBytes = 10000;
WipeResult WipeEntry(const HostDirectory& dir, std::string_view host_name);

// The host calls the seam can make fail.
enum class HostStep : uint8_t {
    OpenSource,
    OpenTarget, // creating, opening or truncating what is written
    Clone, // the reflink of a whole file
    Transfer, // one block of data
    Close,
    Rename, // the temporary file onto its name, and MoveEntry
    Remove,
    MakeDirectory,
    WipeWrite,
};

inline constexpr uint64_t MaxBlockBytes = 1u << 20;
inline constexpr uint64_t MinBlockBytes = 64u << 10;
inline constexpr int64_t BlockBudgetMs = 10;

struct FileCopyState {
    uint64_t BlockBytes = MaxBlockBytes; // one Step at most
    uint64_t Listings = 0; // directories listed by ListEntries, for tests
    // Test seam: asked before each host call; a non-zero errno makes the call fail with it,
    // before anything is done.
    std::function<int(HostStep)> Fault;
    // Test seam: called after a wipe has reached the disk and before anything else
    // happens to the file, with its host path.
    std::function<void(const std::string& host_path)> AfterWipe;
    std::vector<size_t> WipeWrites; // the sizes of the last wipe's writes
    std::vector<char> Buffer; // for read and write where copy_file_range is not taken
};

FileCopyState& FileCopies();
void ResetFileCopies();

} // namespace pc
