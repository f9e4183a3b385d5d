/*
 * Copies, moves, lists, removes and zeroes directory entries for the DOS services, working on open
 * directory descriptors plus a host name instead of on full paths. A directory is opened by DOS
 * path or from its parent, entries are listed or looked up in it, and the pair of directory and
 * host name is then handed to the copy, move, remove or wipe calls. A file copy needs Open, then
 * Step until it gives true or an error, then Finish; Abandon or the destructor takes an unfinished
 * target back. The block size, the plain read buffer, the counters and the test hooks are shared
 * through one process-wide state. Host calls that can raise a critical error run in a loop that
 * can ask the DOS handler and repeat them, so each such call has to be repeatable from its start.
 */
#include "platform/dos/file_copy.h"

#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"
#include "platform/runtime.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <type_traits>
#include <utility>

namespace pc {

namespace {
    // One state for the whole process, without a lock: two copies that fall back to plain reads
    // use the same Buffer.
    FileCopyState g_copies;

    constexpr size_t PlainBufferLimit = 1u << 20; // read and write in pieces of 1 MiB
    // Used for temporary files and for links that replace a name; after this many taken names the
    // call gives up with DosCannotMake.
    constexpr int MaxTemporaryTries = 100;
    constexpr int MaxDepthUp = 4096; // the walk up in IsSameOrBelow
    // Includes set-user-ID, set-group-ID and sticky, unlike the 0777 used where files and
    // directories are created.
    constexpr mode_t PermissionBits = 07777;

    // The seam: a failure the test asks for, before the host is touched.
    template <class F> auto Host(HostStep step, F&& call) -> decltype(call())
    {
        // A nonzero answer becomes errno, and the result becomes -1 in the call's own type, so
        // callers handle it exactly like a failure of the host. Zero lets the real call run.
        if (g_copies.Fault) {
            if (int error = g_copies.Fault(step)) {
                errno = error;
                return static_cast<decltype(call())>(-1);
            }
        }
        return call();
    }

    // This overload and the next let WithCriticalErrors read the error of a bare DosError and of a
    // DosResult in the same way.
    DosError ErrorOf(DosError error)
    {
        return error;
    }
    template <class T> DosError ErrorOf(const DosResult<T>& result)
    {
        return result.Error;
    }
    template <class R> R MakeError(DosError error)
    {
        // The branch that does not apply is discarded at compile time; a plain DosError has no
        // Error member to initialise.
        if constexpr (std::is_same_v<R, DosError>)
            return error;
        else
            return R { .Error = error };
    }

    // Decides whether the handler is told that the failed operation was a write.
    enum class Access : uint8_t { Reading, Writing };

    // The critical-error path of the DOS services for these calls: a service called from
    // inside the handler gets the plain error, as in DOS. Retry repeats the call, terminate
    // ends the program, anything else fails with 83. Ignore is not offered: a copy that went on
    // after an ignored error would be wrong without anyone knowing.
    template <class R, class Call> R WithCriticalErrors(uint8_t drive, Access access, Call&& call)
    {
        // Each pass runs the call afresh, so a call must not leave progress behind that a second
        // run would count twice.
        for (;;) {
            R result = call();
            const DosError error = ErrorOf(result);
            const uint8_t flags = CriticalFailAllowed | CriticalRetryAllowed
                | (access == Access::Writing ? CriticalWriting : 0);
            // An empty answer, for an error that is not critical or a handler that was not asked,
            // leaves the call's own result standing.
            const auto asked = IsCriticalError(error) ? AskCriticalErrorHandler(drive, flags, error)
                                                      : std::nullopt;
            if (!asked)
                return result;
            const uint8_t answer = *asked;
            if (answer == CriticalRetry)
                continue;
            if (answer == CriticalTerminate)
                Exit(0);
            return MakeError<R>(DosFailOnInt24);
        }
    }

    // The form without a path, for calls relative to a descriptor; OpenDirectory and OpenSource
    // hand over the path as well.
    DosError ErrnoError(int error_number)
    {
        return DosErrorFromErrno(error_number);
    }

    // Matches exactly "." and "..": for "..a" the third character is not the terminator, so it
    // counts as an ordinary entry, as does ".x".
    bool IsDirEntryDot(const char* name)
    {
        return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
    }

    // Link can only come out of a mode that was read without following links; a following stat
    // yields the kind of the link's target.
    EntryKind KindOfMode(mode_t mode)
    {
        if (S_ISREG(mode))
            return EntryKind::File;
        if (S_ISDIR(mode))
            return EntryKind::Directory;
        if (S_ISLNK(mode))
            return EntryKind::Link;
        return EntryKind::Special;
    }

    // A name for a temporary file that nobody else uses: hidden, and marked as ours.
    std::string TemporaryName(int attempt)
    {
        // The counter makes two calls within the same clock tick differ. The name is only likely
        // to be free: the exclusive create or symlinkat of the caller decides, and a taken name
        // leads to another attempt.
        static uint32_t counter = 0;
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        uint32_t mix = static_cast<uint32_t>(now.tv_nsec)
            ^ (static_cast<uint32_t>(::getpid()) << 12) ^ (++counter * 2654435761u)
            ^ static_cast<uint32_t>(attempt);
        static constexpr char digits[] = "0123456789abcdef";
        std::string name = ".karu-";
        // Eight digits use up the 32 bits, lowest four first: a mix of 0x1234abcd gives
        // ".karu-dcba4321.tmp".
        for (int i = 0; i < 8; ++i) {
            name += digits[mix & 15];
            mix >>= 4;
        }
        return name + ".tmp";
    }

    // Reads where a link points, without following it.
    DosError ReadLinkText(int dir_fd, std::string_view name, std::string& text)
    {
        const std::string host(name);
        std::vector<char> buffer(256);
        for (;;) {
            ssize_t n = ::readlinkat(dir_fd, host.c_str(), buffer.data(), buffer.size());
            if (n < 0)
                return ErrnoError(errno);
            // readlinkat cuts a long text silently and adds no terminator, so a full buffer may
            // mean a cut text. With 256 bytes a text of 255 is accepted, while one of 256 is read
            // again into 512.
            if (static_cast<size_t>(n) < buffer.size()) {
                text.assign(buffer.data(), static_cast<size_t>(n));
                return DosOk;
            }
            buffer.resize(buffer.size() * 2);
        }
    }

    // EINVAL is ambiguous: it also means a directory moved into itself. The fallback's plain
    // renameat then reports EINVAL once more, so that case still ends as an error.
    bool RenameUnsupported(int error)
    {
        return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
    }

    // renameat2 without replacing; where the file system lacks the flag, a file is linked
    // to the new name and unlinked from the old, a directory renamed after a check.
    int RenameNoReplaceAt(int from_fd, const std::string& from, int to_fd, const std::string& to)
    {
        // Returns 0 or an errno value, not -1; MoveEntry turns it back into the errno convention.
        if (::renameat2(from_fd, from.c_str(), to_fd, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        int error = errno;
        if (!RenameUnsupported(error))
            return error;
        // Looks at the name itself, so a dangling link at the destination also counts as existing.
        struct stat st { };
        if (::fstatat(to_fd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return EEXIST;
        if (::fstatat(from_fd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        if (!S_ISDIR(st.st_mode)) {
            // linkat refuses an existing name by itself, so a file that appeared after the check
            // above is not replaced by this step.
            if (::linkat(from_fd, from.c_str(), to_fd, to.c_str(), 0) == 0) {
                if (::unlinkat(from_fd, from.c_str(), 0) == 0)
                    return 0;
                // Saved before the cleanup, which may change errno. Taking the new link away again
                // keeps the entry from staying under both names.
                error = errno;
                ::unlinkat(to_fd, to.c_str(), 0);
                return error;
            }
            // These two are final answers. Other link failures, such as a file system without hard
            // links, go on to the plain rename below.
            if (errno == EEXIST || errno == EXDEV)
                return errno;
        }
        return ::renameat(from_fd, from.c_str(), to_fd, to.c_str()) == 0 ? 0 : errno;
    }

    const std::array<char, WipePieceBytes>& Zeros()
    {
        // Built once at first use and kept outside the shared state, so ResetFileCopies does not
        // touch it.
        static const std::array<char, WipePieceBytes> zeros {};
        return zeros;
    }
} // namespace

// Hands out the live state: changes to Fault or BlockBytes take effect in copies already running,
// except that a copy's current block size was set at its Open.
FileCopyState& FileCopies()
{
    return g_copies;
}

// Drops the hooks, counters and buffer together.
void ResetFileCopies()
{
    g_copies = {};
}

// --- directories ---

HostDirectory::~HostDirectory()
{
    // A negative descriptor marks an object that holds nothing, such as one that was moved from.
    if (m_fd >= 0)
        ::close(m_fd);
}

// The members take their defaults before the assignment runs, so m_fd has to default to a negative
// value; otherwise the assignment would close a descriptor this object does not own.
HostDirectory::HostDirectory(HostDirectory&& other) noexcept
{
    *this = std::move(other);
}

HostDirectory& HostDirectory::operator=(HostDirectory&& other) noexcept
{
    // Without this test a self-move would close the descriptor that the object goes on using.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        // The other object gives up the descriptor, so exactly one destructor closes it.
        m_fd = std::exchange(other.m_fd, -1);
        m_host_path = std::move(other.m_host_path);
        m_dos_path = std::move(other.m_dos_path);
        m_drive = other.m_drive;
        m_device = other.m_device;
        m_inode = other.m_inode;
        m_mode = other.m_mode;
    }
    return *this;
}

// Resolves and opens inside the critical-error loop, so a retry looks the path up again and does
// not reuse an older result.
DosResult<HostDirectory> OpenDirectory(std::string_view dos_path)
{
    auto parts = ParseDosPath(dos_path);
    // The handler needs a drive before anything is resolved. Parsing does not touch the host; when
    // it fails the current drive stands in, and ResolveDosPath reports the error.
    const uint8_t drive = parts.Failed() ? DosCurrentDrive() : parts.Value.Drive;
    return WithCriticalErrors<DosResult<HostDirectory>>(
        drive, Access::Reading, [&]() -> DosResult<HostDirectory> {
            auto resolved = ResolveDosPath(dos_path, PathUse::Directory);
            if (resolved.Failed())
                return { .Error = resolved.Error };
            int fd = ::open(resolved.Value.HostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return { .Error = DosErrorFromErrno(errno, resolved.Value.HostPath) };
            // Device and inode identify the directory however its path is spelt; IsSameOrBelow
            // compares them.
            struct stat st { };
            ::fstat(fd, &st);
            DosResult<HostDirectory> dir;
            // From here the result owns the descriptor.
            dir.Value.m_fd = fd;
            dir.Value.m_host_path = std::move(resolved.Value.HostPath);
            dir.Value.m_dos_path = std::move(resolved.Value.DosPath);
            dir.Value.m_drive = resolved.Value.Drive;
            dir.Value.m_device = st.st_dev;
            dir.Value.m_inode = st.st_ino;
            dir.Value.m_mode = st.st_mode & PermissionBits;
            return dir;
        });
}

// Goes one level down from an open directory without resolving the whole path again, carrying the
// host path and the DOS path along.
DosResult<HostDirectory> OpenSubdirectory(
    const HostDirectory& parent, std::string_view host_name, std::string_view dos_name)
{
    std::string dos_path = JoinDosPath(parent.DosPath(), dos_name);
    // Without a DOS name the subdirectory would have no DOS path to carry, so it counts as not
    // found.
    if (dos_name.empty())
        return { .Error = DosPathNotFound };
    const std::string name(host_name);
    return WithCriticalErrors<DosResult<HostDirectory>>(
        parent.Drive(), Access::Reading, [&]() -> DosResult<HostDirectory> {
            // Opened relative to the parent's descriptor, so a rename higher up does not lead
            // elsewhere. O_NOFOLLOW keeps a walk down a tree from leaving it through a link.
            int fd = ::openat(
                parent.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A missing directory is reported as a missing path, not as a missing file.
            if (fd < 0) {
                // A link (ELOOP) or no directory (ENOTDIR) is no way down.
                return { .Error = errno == ENOENT ? DosError(DosPathNotFound) : ErrnoError(errno) };
            }
            struct stat st { };
            ::fstat(fd, &st);
            DosResult<HostDirectory> dir;
            dir.Value.m_fd = fd;
            dir.Value.m_host_path = JoinHostPath(parent.HostPath(), host_name);
            dir.Value.m_dos_path = dos_path;
            dir.Value.m_drive = parent.Drive();
            dir.Value.m_device = st.st_dev;
            dir.Value.m_inode = st.st_ino;
            dir.Value.m_mode = st.st_mode & PermissionBits;
            return dir;
        });
}

// Reads the whole directory in one pass and returns it sorted by host name, each entry with its
// DOS name and its kind. Links are reported as links.
DosResult<std::vector<HostEntry>> ListEntries(const HostDirectory& dir)
{
    using Result = DosResult<std::vector<HostEntry>>;
    return WithCriticalErrors<Result>(dir.Drive(), Access::Reading, [&]() -> Result {
        // The stream takes over its descriptor and moves its position, so it gets a fresh one; the
        // descriptor in dir stays open and can be listed again.
        int fd = ::openat(dir.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return { .Error = ErrnoError(errno) };
        DIR* stream = ::fdopendir(fd);
        // The stream did not take the descriptor, so it has to be closed here, after errno is
        // saved.
        if (!stream) {
            int error = errno;
            ::close(fd);
            return { .Error = ErrnoError(error) };
        }
        // Counts each stream that was opened, repeats after a retry included.
        ++g_copies.Listings;
        std::vector<std::pair<std::string, EntryKind>> found;
        errno = 0;
        while (const dirent* d = ::readdir(stream)) {
            if (IsDirEntryDot(d->d_name))
                continue;
            EntryKind kind = EntryKind::Special;
            // The type in the directory record saves a stat for each entry. DT_UNKNOWN means the
            // file system does not supply it, and only then is the entry looked at.
            switch (d->d_type) {
            case DT_REG:
                kind = EntryKind::File;
                break;
            case DT_DIR:
                kind = EntryKind::Directory;
                break;
            case DT_LNK:
                kind = EntryKind::Link;
                break;
            case DT_UNKNOWN: {
                struct stat st { };
                if (::fstatat(dir.Fd(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue; // gone meanwhile
                kind = KindOfMode(st.st_mode);
                break;
            }
            default:
                break;
            }
            found.emplace_back(d->d_name, kind);
        }
        int error = errno;
        ::closedir(stream);
        if (error != 0)
            return { .Error = ErrnoError(error) };
        // This order is what pairs the two lists below by index. Sorting differently here or in
        // AssignDosNames would give entries the kind of another name. Names are unique, so the
        // kind does not influence the order.
        std::sort(found.begin(), found.end());
        // The names are copied, since found still supplies the kinds after AssignDosNames has
        // taken the list.
        std::vector<std::string> names;
        names.reserve(found.size());
        for (const auto& f : found)
            names.push_back(f.first);
        std::vector<DosNameEntry> dos = AssignDosNames(std::move(names));
        Result result;
        result.Value.reserve(found.size());
        // Both lists are in bytewise order of the same unique names.
        for (size_t i = 0; i < found.size() && i < dos.size(); ++i)
            result.Value.push_back(
                { std::move(dos[i].HostName), std::move(dos[i].DosName), found[i].second });
        return result;
    });
}

// The name layer finds the host name by path, then the entry is examined through the descriptor.
// An entry that vanished between the two gives DosFileNotFound.
DosResult<HostEntry> FindEntry(const HostDirectory& dir, std::string_view dos_name)
{
    auto found = FindDosName(dir.HostPath(), dos_name);
    if (found.Failed())
        return { .Error = found.Error };
    struct stat st { };
    if (::fstatat(dir.Fd(), found.Value.HostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return { .Error = errno == ENOENT ? DosError(DosFileNotFound) : ErrnoError(errno) };
    return { .Value = { std::move(found.Value.HostName), std::move(found.Value.DosName),
                 KindOfMode(st.st_mode) } };
}

// With a known identity the DOS name is not looked up: the recorded host name is checked against
// the identity, and the DOS name is returned as given. Otherwise this is FindEntry.
DosResult<HostEntry> FindBoundEntry(
    const HostDirectory& dir, std::string_view dos_name, const HostIdentity& identity)
{
    if (!identity.Known())
        return FindEntry(dir, dos_name);
    uint32_t mode = 0;
    if (DosError error = CheckHostIdentity(dir.Fd(), identity.HostName, identity, &mode))
        return { .Error = error };
    return { .Value = { identity.HostName, std::string(dos_name), KindOfMode(mode) } };
}

// Follows links, so size and time are those of the target. Any failure, a dangling link included,
// returns the default status and no error.
EntryStatus StatusOf(const HostDirectory& dir, std::string_view host_name)
{
    EntryStatus status;
    struct stat st { };
    const std::string name(host_name);
    if (::fstatat(dir.Fd(), name.c_str(), &st, 0) != 0)
        return status;
    status.Exists = true;
    status.Directory = S_ISDIR(st.st_mode);
    // Directories report 0, and a negative size from the host is raised to 0 before the unsigned
    // cast.
    status.Size = status.Directory ? 0 : static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
    status.PackedTime = DosDateTimeOf(st.st_mtim.tv_sec);
    return status;
}

// Climbs through ".." and compares device and inode at each level, so links and spelling do not
// matter. For /a/b/c against /a it looks at c, b and a, then answers true. A directory that cannot
// be opened gives false.
bool IsSameOrBelow(const HostDirectory& dir, const HostDirectory& ancestor)
{
    int fd = ::openat(dir.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st { };
    bool below = false;
    for (int i = 0; i < MaxDepthUp && ::fstat(fd, &st) == 0; ++i) {
        if (st.st_dev == ancestor.Device() && st.st_ino == ancestor.Inode()) {
            below = true;
            break;
        }
        int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat parent { };
        // At the root ".." leads back to the same directory; equal identities therefore end the
        // climb.
        if (up < 0 || ::fstat(up, &parent) != 0
            || (parent.st_dev == st.st_dev && parent.st_ino == st.st_ino)) {
            if (up >= 0)
                ::close(up);
            break; // the root
        }
        ::close(fd);
        // The level above becomes the one to examine; the lower descriptor is already closed, so
        // only one is held from pass to pass.
        fd = up;
    }
    ::close(fd);
    return below;
}

// --- one file's copy ---

FileCopy::~FileCopy()
{
    // After a successful Finish there is nothing left to undo, so this has an effect only on a
    // copy that was not completed.
    Abandon();
}

// Can be called repeatedly, as closed descriptors are set to -1. It leaves m_kind alone: whether a
// target must be removed is decided by Abandon.
void FileCopy::CloseAll()
{
    if (m_source >= 0)
        ::close(m_source);
    if (m_target >= 0)
        ::close(m_target);
    m_source = m_target = -1;
}

// The object can be reused: a copy still in progress is taken back first. The source is opened
// before the target, so an unusable source leaves the target directory untouched.
DosError FileCopy::Open(const HostDirectory& from, std::string_view from_name,
    const HostDirectory& to, std::string_view to_name, CopyRules rules)
{
    Abandon();
    // Borrowed, not duplicated: the target directory must stay open until Finish or Abandon is
    // done.
    m_target_dir = to.Fd();
    m_target_dir_path = to.HostPath();
    m_drive = to.Drive();
    m_name = to_name;
    // With m_data_end at 0 the first Step that moves data has to ask NextDataRange for a range.
    m_done = m_total = m_data_end = 0;
    // At least 1, because a transfer of 0 bytes is taken for the end of the source.
    m_block = std::max<uint64_t>(g_copies.BlockBytes, 1);
    m_plain_io = m_clone_tried = m_holes_skipped = m_kernel_copied = false;
    if (DosError error = OpenSource(from, from_name, rules.FollowSourceLink))
        return error;
    if (DosError error = OpenTarget(to_name, rules.ReplaceExisting)) {
        CloseAll();
        m_kind = Target::None;
        return error;
    }
    return DosOk;
}

// Examines the name, opens it, then checks that the opened file is the one examined. Looking first
// matters because merely opening a FIFO or device can block or have effects.
DosError FileCopy::OpenSource(const HostDirectory& from, std::string_view name, bool follow)
{
    const std::string host(name);
    struct stat st { };
    if (::fstatat(from.Fd(), host.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return DosErrorFromErrno(errno, JoinHostPath(from.HostPath(), name));
    if (!S_ISREG(st.st_mode))
        return DosAccessDenied; // a directory, FIFO, socket or device is never opened
    // O_NONBLOCK keeps the open from hanging if a FIFO takes the name after the look; it makes no
    // difference to reading a regular file.
    const int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
    DosError error = WithCriticalErrors<DosError>(from.Drive(), Access::Reading, [&]() -> DosError {
        m_source
            = Host(HostStep::OpenSource, [&] { return ::openat(from.Fd(), host.c_str(), flags); });
        return m_source < 0 ? ErrnoError(errno) : DosError(DosOk);
    });
    if (error)
        return error;
    struct stat opened { };
    if (::fstat(m_source, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev
        || opened.st_ino != st.st_ino) {
        CloseAll();
        return DosAccessDenied; // swapped for something else since the look
    }
    // Bounds the copy by blocks: data appended later are not copied, and a shrinking source lowers
    // m_total later. Blocks count 512 bytes each: 10,000 bytes in 24 blocks (12,288) are dense, in
    // 8 blocks (4,096) they are not, and holes are searched for.
    m_total = static_cast<uint64_t>(std::max<off_t>(opened.st_size, 0));
    // As many blocks as bytes: no holes worth looking for.
    m_dense = static_cast<uint64_t>(std::max<blkcnt_t>(opened.st_blocks, 0)) * 512 >= m_total;
    // Set-user-ID, set-group-ID and sticky are not carried over to the copy.
    m_mode = opened.st_mode & 0777;
    // Taken before the first read, which could change the access time.
    m_atime_s = opened.st_atim.tv_sec;
    m_atime_ns = opened.st_atim.tv_nsec;
    m_mtime_s = opened.st_mtim.tv_sec;
    m_mtime_ns = opened.st_mtim.tv_nsec;
    return DosOk;
}

// Makes the file that Finish renames over the existing one. It lies in the target directory, so
// the rename stays within one directory, and the old file keeps its contents until then.
DosError FileCopy::CreateTemporary()
{
    for (int attempt = 0; attempt < MaxTemporaryTries; ++attempt) {
        std::string name = TemporaryName(attempt);
        DosError error = WithCriticalErrors<DosError>(m_drive, Access::Writing, [&]() -> DosError {
            // O_EXCL refuses a name already in use. Mode 0600 keeps the data to the owner until
            // Finish sets the final permissions.
            m_target = Host(HostStep::OpenTarget, [&] {
                return ::openat(m_target_dir, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
            });
            return m_target < 0 ? (errno == EEXIST ? DosError(DosFileExists) : ErrnoError(errno))
                                : DosError(DosOk);
        });
        if (error == DosFileExists)
            continue;
        if (error)
            return error;
        // Recorded only once the file exists, so Abandon cannot remove a file that this copy did
        // not create.
        m_temporary = std::move(name);
        m_kind = Target::Temporary;
        return DosOk;
    }
    return DosCannotMake;
}

// Picks one of three ways. A missing name is created (New), a regular file with a single name is
// replaced through a temporary, and a link or a file with several names is written in place.
// Everything else is refused before anything is changed.
DosError FileCopy::OpenTarget(std::string_view to_name, bool replace)
{
    const std::string name(to_name);
    struct stat source { };
    ::fstat(m_source, &source);
    // The second pass is needed only when the name appears between the look and the exclusive
    // create; it is then treated as an existing name.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat link { };
        if (::fstatat(m_target_dir, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return ErrnoError(errno);
            DosError error
                = WithCriticalErrors<DosError>(m_drive, Access::Writing, [&]() -> DosError {
                      m_target = Host(HostStep::OpenTarget, [&] {
                          return ::openat(m_target_dir, name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
                      });
                      return m_target < 0
                          ? (errno == EEXIST ? DosError(DosFileExists) : ErrnoError(errno))
                          : DosError(DosOk);
                  });
            if (error == DosFileExists)
                continue; // made by someone else meanwhile: an existing name after all
            // A create that finds no file means the directory itself is gone, hence the path
            // error.
            if (error)
                return error == DosFileNotFound ? DosError(DosPathNotFound) : error;
            m_kind = Target::New;
            InvalidateDirectory(m_target_dir_path);
            return DosOk;
        }
        // Directories are refused even when replacing is allowed.
        if (!replace || S_ISDIR(link.st_mode))
            return DosAccessDenied;
        // For a link this is overwritten with the target's status, so the checks below judge the
        // file that would really be written.
        struct stat st = link;
        const bool is_link = S_ISLNK(link.st_mode);
        // A dangling link is not followed to create something elsewhere.
        if (is_link && ::fstatat(m_target_dir, name.c_str(), &st, 0) != 0)
            return DosAccessDenied;
        if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)
            return DosAccessDenied; // read-only: not replaced, nothing written
        // Catches the source reached by another name. If B is a hard link to A, copying A to B
        // would otherwise empty A before it is read.
        if (st.st_dev == source.st_dev && st.st_ino == source.st_ino)
            return DosAccessDenied; // the source itself
        if (!is_link && st.st_nlink <= 1)
            return CreateTemporary();
        // Written in place, so the link's target or the other hard links see the copy.
        DosError error = WithCriticalErrors<DosError>(m_drive, Access::Writing, [&]() -> DosError {
            // Opened without O_TRUNC on purpose: the file is emptied only after the check below
            // shows it is the one examined.
            m_target = Host(HostStep::OpenTarget, [&] {
                return ::openat(
                    m_target_dir, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
            });
            return m_target < 0 ? ErrnoError(errno) : DosError(DosOk);
        });
        if (error)
            return error;
        struct stat opened { };
        if (::fstat(m_target, &opened) != 0 || opened.st_dev != st.st_dev
            || opened.st_ino != st.st_ino || ::ftruncate(m_target, 0) != 0) {
            ::close(m_target);
            m_target = -1;
            return DosAccessDenied;
        }
        // The old contents are gone at this point; Abandon can only leave the file empty.
        m_kind = Target::InPlace;
        return DosOk;
    }
    return DosAccessDenied;
}

// Moves up to count bytes from m_done and returns how many, with 0 for the end of the source. It
// does not advance m_done, so a repeat after a critical error covers the same range at the same
// offsets.
DosResult<uint64_t> FileCopy::Transfer(uint64_t count)
{
    const auto offset = static_cast<off_t>(m_done);
    if (!m_plain_io) {
        for (;;) {
            // Set again on each try, since the kernel updates them. With explicit offsets the file
            // positions of both descriptors play no part.
            loff_t in = offset, out = offset;
            ssize_t n = Host(HostStep::Transfer,
                [&] { return ::copy_file_range(m_source, &in, m_target, &out, count, 0); });
            if (n > 0) {
                m_kernel_copied = true;
                return { .Value = static_cast<uint64_t>(n) };
            }
            if (n < 0 && errno == EINTR)
                continue;
            const bool unsupported = n < 0
                && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                    || errno == EBADF || errno == ETXTBSY || errno == EPERM);
            // Some file systems answer 0 at once for files that have data: then read them.
            const bool nothing_from_data = n == 0 && !m_kernel_copied;
            // Once the kernel has copied something from this file, 0 is a true end.
            if (n == 0 && !nothing_from_data)
                return { .Value = 0 };
            if (!unsupported && !nothing_from_data)
                return { .Error = ErrnoError(errno) };
            // Stays set until the next Open, so the remaining blocks do not try the kernel copy
            // again.
            m_plain_io = true;
            break;
        }
    }
    // Shared by successive copies and only enlarged here, so plain copies do not allocate for each
    // block.
    std::vector<char>& buffer = g_copies.Buffer;
    // A count of 8 MiB moves 1 MiB in this call; Step comes back for the rest.
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, PlainBufferLimit));
    if (buffer.size() < piece)
        buffer.resize(piece);
    ssize_t got = 0;
    do {
        got = Host(
            HostStep::Transfer, [&] { return ::pread(m_source, buffer.data(), piece, offset); });
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return got == 0 ? DosResult<uint64_t> { .Value = 0 }
                        : DosResult<uint64_t> { .Error = ErrnoError(errno) };
    size_t written = 0;
    // pwrite may take fewer bytes than offered, so it goes on behind what was written until the
    // whole piece is out.
    while (written < static_cast<size_t>(got)) {
        ssize_t n = ::pwrite(m_target, buffer.data() + written, static_cast<size_t>(got) - written,
            offset + static_cast<off_t>(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return { .Error = ErrnoError(errno) };
        written += static_cast<size_t>(n);
    }
    return { .Value = static_cast<uint64_t>(got) };
}

// A reflink shares the source's blocks: the whole copy at once, where the file system
// offers it (btrfs, XFS and others); elsewhere it fails at once and the data are copied.
bool FileCopy::Clone()
{
    // Set before the attempt: a file gets one try, whatever comes of it.
    m_clone_tried = true;
    if (m_total == 0)
        return false;
    if (Host(HostStep::Clone, [&] { return ::ioctl(m_target, FICLONE, m_source); }) != 0)
        return false;
    // Marks everything as copied, so no range is searched for and no hole is recorded for Finish.
    m_done = m_data_end = m_total;
    return true;
}

// The next range of the source that holds data, from m_done on; the hole before it is
// skipped. False when only holes are left. Where the file system cannot tell, all of the
// rest counts as data.
bool FileCopy::NextDataRange()
{
    // Avoids the seeks for files without holes, the whole file being one range.
    if (m_dense) {
        m_data_end = m_total;
        return m_done < m_total;
    }
    const auto from = static_cast<off_t>(m_done);
    // This moves the source's file position, which the copy does not depend on.
    const off_t data = ::lseek(m_source, from, SEEK_DATA);
    if (data < 0) {
        // ENXIO means no data from here to the end. Other errors mean the file system cannot tell,
        // and copying everything is then correct, only slower.
        if (errno != ENXIO) {
            m_data_end = m_total;
            return true;
        }
        // Nothing but a hole up to the end, or the source got shorter since it was opened.
        struct stat st { };
        if (::fstat(m_source, &st) == 0)
            m_total = std::min<uint64_t>(
                m_total, static_cast<uint64_t>(std::max<off_t>(st.st_size, 0)));
        // A hole up to the end writes nothing, so Finish has to set the size. A source of 1 MiB
        // that is one hole goes from 0 straight to the end with this flag set.
        m_holes_skipped = m_done < m_total;
        m_done = m_data_end = m_total;
        return false;
    }
    const off_t hole = ::lseek(m_source, data, SEEK_HOLE);
    if (static_cast<uint64_t>(data) > m_done)
        m_holes_skipped = true;
    // The target starts empty, so skipped bytes read as zeros there. With data from 65,536 to
    // 131,072, m_done jumps from 0 to 65,536 and m_data_end becomes 131,072. Both are held to
    // m_total in case the source grew.
    m_done = std::min<uint64_t>(static_cast<uint64_t>(data), m_total);
    m_data_end = hole < 0 ? m_total : std::min<uint64_t>(static_cast<uint64_t>(hole), m_total);
    if (m_data_end <= m_done)
        m_data_end = m_total; // changed under us: take the rest as data
    return m_done < m_total;
}

// Halves the block while one takes longer than the budget, and lets it grow back to
// BlockBytes while they are quick.
void FileCopy::AdaptBlock(int64_t elapsed_ns)
{
    const uint64_t most = std::max<uint64_t>(g_copies.BlockBytes, 1);
    // A BlockBytes below MinBlockBytes is respected: the lower limit then equals the upper one.
    const uint64_t least = std::min(most, MinBlockBytes);
    constexpr int64_t budget_ns = BlockBudgetMs * 1000000;
    // Between a quarter of the budget and the whole of it the size stays. A block just over the
    // budget takes about half of it once halved, which is still above a quarter, so the size does
    // not swing back at once.
    if (elapsed_ns > budget_ns)
        m_block = std::max(least, m_block / 2);
    else if (elapsed_ns < budget_ns / 4)
        m_block = std::min(most, m_block * 2);
}

// Does one piece of work, a clone or one block, so the caller regains control between pieces. True
// means the data are complete and Finish is due. After an error the target is still open, and
// Abandon takes it back.
DosResult<bool> FileCopy::Step()
{
    if (m_kind == Target::None)
        return { .Error = DosInvalidHandle };
    if (!m_clone_tried && Clone())
        return { .Value = true };
    // An empty source ends here without a transfer; Open has already made the target.
    if (m_done >= m_total)
        return { .Value = true };
    if (m_done >= m_data_end && !NextDataRange())
        return { .Value = true };
    // Stays inside the data range: with a block of 65,536 and 100,000 bytes left in the range,
    // full transfers move 65,536 and then 34,464.
    const uint64_t count = std::min(m_block, m_data_end - m_done);
    timespec start {}, end {};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    auto moved = WithCriticalErrors<DosResult<uint64_t>>(
        m_drive, Access::Writing, [&] { return Transfer(count); });
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    if (moved.Failed())
        return { .Error = moved.Error };
    if (moved.Value == 0) {
        // Finish then uses the shorter size if it has to set one.
        m_total = m_done; // the source got shorter since it was opened
        return { .Value = true };
    }
    m_done += moved.Value;
    AdaptBlock((end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec));
    return { .Value = m_done >= m_total };
}

// Completes the target under its final name. A new or replacing file gets the source's permissions
// plus write for the owner, so a read-only source gives a writable copy; a file written in place
// keeps its own.
DosError FileCopy::Finish()
{
    if (m_kind == Target::None)
        return DosInvalidHandle;
    // Holes at the end are no data: the size says where the file ends.
    if (m_holes_skipped) {
        // Sets the size that skipped holes did not: data up to 131,072 in a source of 1 MiB leave
        // the target short until this extends it.
        int truncated = Host(
            HostStep::Transfer, [&] { return ::ftruncate(m_target, static_cast<off_t>(m_total)); });
        if (truncated != 0) {
            // Saved first, as the cleanup makes host calls that can change errno.
            const int error = errno;
            Abandon();
            return ErrnoError(error);
        }
    }
    // Permissions and times are kept where the host lets us; failing to keep them does not
    // fail the copy, as DOS does not count a failure to set the date.
    if (m_kind != Target::InPlace)
        ::fchmod(m_target, static_cast<mode_t>(m_mode | S_IWUSR));
    // Set after the last write and the truncation, which would stamp the file with the current
    // time, and while the descriptor is still open.
    const timespec times[2] = { { static_cast<time_t>(m_atime_s), m_atime_ns },
        { static_cast<time_t>(m_mtime_s), m_mtime_ns } };
    ::futimens(m_target, times);
    // A network file system reports a failed write at the latest here, so the close counts.
    int result = Host(HostStep::Close, [&] { return ::close(m_target); });
    int close_error = errno;
    // Linux gives the descriptor up even when close reports an error. Closing the number again
    // could hit a file opened since, so Abandon must not see it; EINTR is not counted as a failure
    // for the same reason.
    m_target = -1;
    if (result != 0 && close_error != EINTR) {
        Abandon();
        return ErrnoError(close_error);
    }
    // The rename replaces the old file in one step, so the name leads to either the old contents
    // or the complete copy.
    if (m_kind == Target::Temporary) {
        DosError error = WithCriticalErrors<DosError>(m_drive, Access::Writing, [&]() -> DosError {
            int renamed = Host(HostStep::Rename, [&] {
                return ::renameat(m_target_dir, m_temporary.c_str(), m_target_dir, m_name.c_str());
            });
            return renamed != 0 ? ErrnoError(errno) : DosError(DosOk);
        });
        if (error) {
            // Removes the temporary; the file that was to be replaced remains as it was.
            Abandon();
            return error == DosInvalidFunction ? DosError(DosAccessDenied) : error;
        }
    }
    InvalidateDirectory(m_target_dir_path);
    CloseAll();
    // Tells the destructor and a later Abandon that the target is to be kept.
    m_kind = Target::None;
    return DosOk;
}

// Takes the target back according to how it was opened: a created or temporary file is removed,
// while a file written in place keeps its name and is emptied. Errors are ignored, and a second
// call does nothing.
void FileCopy::Abandon()
{
    // Has to come before CloseAll, since it needs the descriptor.
    if (m_kind == Target::InPlace && m_target >= 0)
        ::ftruncate(m_target, 0); // no half-written copy under any of its names
    CloseAll();
    if (m_kind == Target::New)
        ::unlinkat(m_target_dir, m_name.c_str(), 0);
    else if (m_kind == Target::Temporary)
        ::unlinkat(m_target_dir, m_temporary.c_str(), 0);
    if (m_kind != Target::None)
        InvalidateDirectory(m_target_dir_path);
    m_kind = Target::None;
}

// --- links, directories, renames and removal ---

DosError CopyLink(const HostDirectory& from, std::string_view from_name, const HostDirectory& to,
    std::string_view to_name, bool replace_existing)
{
    // Copies the link itself: its text is taken over unchanged, so a relative link is read from
    // its new directory afterwards.
    std::string text;
    if (DosError error = ReadLinkText(from.Fd(), from_name, text))
        return error;
    struct stat source { };
    const std::string source_name(from_name);
    ::fstatat(from.Fd(), source_name.c_str(), &source, AT_SYMLINK_NOFOLLOW);
    const std::string name(to_name);
    struct stat existing { };
    // Looks at the name itself, so a dangling link counts as existing and needs replace_existing.
    const bool exists = ::fstatat(to.Fd(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && (!replace_existing || S_ISDIR(existing.st_mode)))
        return DosAccessDenied;
    // symlinkat cannot replace a name. Over an existing one the link is made under a temporary
    // name and renamed; otherwise it gets the final name directly.
    std::string made = name;
    DosError error = WithCriticalErrors<DosError>(to.Drive(), Access::Writing, [&]() -> DosError {
        for (int attempt = 0; attempt < MaxTemporaryTries; ++attempt) {
            if (exists)
                made = TemporaryName(attempt);
            int result = Host(HostStep::OpenTarget,
                [&] { return ::symlinkat(text.c_str(), to.Fd(), made.c_str()); });
            if (result == 0)
                return DosOk;
            if (errno != EEXIST)
                return ErrnoError(errno);
            // The name was free at the look and has been taken since, so it is refused and not
            // replaced.
            if (!exists)
                return DosError(DosAccessDenied);
        }
        return DosError(DosCannotMake);
    });
    if (error)
        return error;
    // Sets the times of the link, not of its target; a failure here does not fail the copy.
    const timespec times[2] = { source.st_atim, source.st_mtim };
    ::utimensat(to.Fd(), made.c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (exists) {
        int result = Host(HostStep::Rename,
            [&] { return ::renameat(to.Fd(), made.c_str(), to.Fd(), name.c_str()); });
        if (result != 0) {
            // The error is taken before the cleanup can change errno. The name keeps what it had.
            error = ErrnoError(errno);
            ::unlinkat(to.Fd(), made.c_str(), 0);
        }
    }
    InvalidateDirectory(to.HostPath());
    return error;
}

DosError MakeSubdirectory(const HostDirectory& parent, std::string_view host_name, uint32_t mode)
{
    const std::string name(host_name);
    // The owner gets full access whatever the source had, as files could not be put into a
    // read-only directory: 0555 becomes 0755.
    const auto bits = static_cast<mode_t>((mode & 0777) | S_IRWXU);
    DosError error
        = WithCriticalErrors<DosError>(parent.Drive(), Access::Writing, [&]() -> DosError {
              int result = Host(HostStep::MakeDirectory,
                  [&] { return ::mkdirat(parent.Fd(), name.c_str(), bits); });
              // An existing name is access denied, whether it is a directory or a file.
              return result != 0 ? (errno == EEXIST ? DosError(DosAccessDenied) : ErrnoError(errno))
                                 : DosError(DosOk);
          });
    // mkdirat takes the umask away from the mode: 0775 under umask 022 arrives as 0755 and is set
    // back to 0775. A full 0777 is left as the umask made it.
    if (!error && bits != 0777)
        ::fchmodat(parent.Fd(), name.c_str(), bits, 0); // exactly, whatever the umask says
    InvalidateDirectory(parent.HostPath());
    return error;
}

// Renames without replacing an existing name. A move between file systems comes back as an error;
// nothing is copied here.
DosError MoveEntry(const HostDirectory& from, std::string_view from_name, const HostDirectory& to,
    std::string_view to_name)
{
    const std::string old_name(from_name), new_name(to_name);
    DosError error = WithCriticalErrors<DosError>(from.Drive(), Access::Writing, [&]() -> DosError {
        int result = Host(HostStep::Rename, [&] {
            // Gives the helper's errno value the form that Host and the code below expect: -1 with
            // errno set.
            int e = RenameNoReplaceAt(from.Fd(), old_name, to.Fd(), new_name);
            errno = e;
            return e == 0 ? 0 : -1;
        });
        if (result == 0)
            return DosOk;
        // An existing name, or a directory moved into itself.
        if (errno == EEXIST || errno == ENOTEMPTY || errno == EINVAL)
            return DosError(DosAccessDenied);
        return ErrnoError(errno);
    });
    // Both directories are invalidated, also after a failure.
    InvalidateDirectory(from.HostPath());
    InvalidateDirectory(to.HostPath());
    return error;
}

// Removes a single entry: a link goes without its target, and a directory only when it is empty.
DosError RemoveEntry(const HostDirectory& dir, std::string_view host_name, EntryKind kind)
{
    const std::string name(host_name);
    const int flags = kind == EntryKind::Directory ? AT_REMOVEDIR : 0;
    DosError error = WithCriticalErrors<DosError>(dir.Drive(), Access::Writing, [&]() -> DosError {
        int result
            = Host(HostStep::Remove, [&] { return ::unlinkat(dir.Fd(), name.c_str(), flags); });
        if (result == 0)
            return DosOk;
        // Covers a directory that still has entries, and a kind that no longer matches what the
        // name stands for.
        if (errno == ENOTEMPTY || errno == EEXIST || errno == EISDIR || errno == ENOTDIR)
            return DosError(DosAccessDenied);
        return ErrnoError(errno);
    });
    InvalidateDirectory(dir.HostPath());
    return error;
}

// Overwrites a file's data with zeros ahead of its removal; the removal itself is not done here.
// NotOpened means the file could not be reached, NotWiped that it was left alone on purpose.
WipeResult WipeEntry(const HostDirectory& dir, std::string_view host_name)
{
    // Holds the piece sizes of the latest call only, and is empty when that call wrote nothing.
    g_copies.WipeWrites.clear();
    const std::string name(host_name);
    struct stat st { };
    if (::fstatat(dir.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return WipeResult::NotOpened;
    // A link is never written through, and a file with other names keeps its data for them.
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1)
        return WipeResult::NotWiped;
    // The delete clears read-only before it wipes, so a read-only file is wiped too.
    if ((st.st_mode & S_IWUSR) == 0)
        ::fchmodat(dir.Fd(), name.c_str(), (st.st_mode & 0777) | S_IWUSR, 0);
    // No O_TRUNC: truncating would release the old blocks instead of overwriting them.
    int fd = ::openat(
        dir.Fd(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return WipeResult::NotOpened;
    struct stat opened { };
    // The name may have changed hands, or the file gained another name, between the look and the
    // open; the checks are therefore repeated on the descriptor.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino
        || opened.st_dev != st.st_dev || opened.st_nlink > 1) {
        ::close(fd);
        return WipeResult::NotWiped;
    }
    const auto& zeros = Zeros();
    int64_t remaining = opened.st_size;
    off_t offset = 0;
    // Pieces of 10,000 bytes; a file of size 0 gets one write of 0 bytes. Failures of the
    // writes do not stop the delete.
    do {
        // A size of 25,000 gives pieces of 10,000, 10,000 and 5,000, with remaining going to
        // 15,000, 5,000 and -5,000. A size of 20,000 ends after two, when remaining is exactly 0.
        const size_t piece = static_cast<size_t>(
            std::min<int64_t>(WipePieceBytes, std::max<int64_t>(remaining, 0)));
        Host(HostStep::WipeWrite, [&] { return ::pwrite(fd, zeros.data(), piece, offset); });
        // Recorded whether or not the write succeeded, and the offset moves on in both cases.
        g_copies.WipeWrites.push_back(piece);
        offset += static_cast<off_t>(piece);
        remaining -= static_cast<int64_t>(WipePieceBytes);
    } while (remaining > 0);
    // Without this the zeros may never reach the disk: the delete would drop them unwritten.
    ::fsync(fd);
    ::close(fd);
    // Runs after the descriptor is closed, while the file still has its name.
    if (g_copies.AfterWipe)
        g_copies.AfterWipe(JoinHostPath(dir.HostPath(), host_name));
    return WipeResult::Wiped;
}

} // namespace pc
