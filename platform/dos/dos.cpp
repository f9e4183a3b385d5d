/*
 * Answers DOS file, directory, search and drive calls with Linux system calls. Many public
 * functions run an inner one through WithCriticalErrors, which hands a critical failure to the
 * installed handler and may run the call again. Open handles, the last error, the handler and
 * injected errors live in the one g_dos; drives and current directories live in DriveMap(). DOS
 * paths go through ResolveDosPath first, and a service that adds, removes or renames a name calls
 * InvalidateDirectory afterwards. A search keeps its place in the caller's DosFindData, so
 * DosFindFirst has to come before DosFindNext.
 */
#include "platform/dos/dos.h"

#include "platform/dos/cdrom.h"
#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drive_kinds.h"
#include "platform/dos/drives.h"
#include "platform/runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace pc {

namespace {
    // The birth time where the file system keeps one; -1 where it does not.
    int64_t BirthTimeNs(int dir_fd, const std::string& name)
    {
        struct statx stx { };
        // A call that succeeds may still lack the birth time, so the returned mask is tested too.
        // A link is asked about itself, not its target, which agrees with the fstatat call in
        // CheckHostIdentity.
        if (::statx(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx) != 0
            || !(stx.stx_mask & STATX_BTIME))
            return -1;
        return static_cast<int64_t>(stx.stx_btime.tv_sec) * 1'000'000'000 + stx.stx_btime.tv_nsec;
    }
} // namespace

// Confirms that a name still stands for the file seen earlier. Device and inode must match, and so
// must the birth time where both sides know it. FindEntry builds such an identity from lstat, so a
// link is compared as a link here as well. Another file under the name gives the same
// DosFileNotFound as no file.
DosError CheckHostIdentity(
    int dir_fd, const std::string& name, const HostIdentity& identity, uint32_t* mode)
{
    struct stat st { };
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? DosError(DosFileNotFound) : DosErrorFromErrno(errno);
    // Filled before the identity is compared, so a caller can get a mode together with
    // DosFileNotFound.
    if (mode)
        *mode = st.st_mode;
    if (static_cast<uint64_t>(st.st_dev) != identity.Device
        || static_cast<uint64_t>(st.st_ino) != identity.Inode)
        return DosFileNotFound; // another file holds the name now
    // A birth time unknown on either side (-1) does not count against the file; device and inode
    // then decide alone.
    if (identity.BirthNs >= 0) {
        const int64_t birth = BirthTimeNs(dir_fd, name);
        if (birth >= 0 && birth != identity.BirthNs)
            return DosFileNotFound; // a new file that was given the old one's inode
    }
    return DosOk;
}

namespace {
    // One open file: the host descriptor behind a DOS handle and what DOS let it do.
    struct OpenFile {
        // A negative value marks the slot as free; FileOf, HandleFree and AddHandle test for it.
        int Fd = -1;
        // ReadNow and WriteNow test this before the host call. Left to the host, the wrong
        // direction would fail with EBADF and reach DOS as DosInvalidHandle instead of
        // DosAccessDenied.
        uint8_t Access = DosOpenRead;
        uint8_t Drive = 0;
        std::string HostPath;
    };

    // Kept in one object so that ResetDos can clear it with a single assignment once the
    // descriptors are closed.
    struct DosState {
        std::array<OpenFile, DosHandleLimit> Files {};
        DosError LastError = DosOk;
        CriticalErrorHandler Handler;
        // True while the handler runs, so a service called from inside it gets its error back
        // directly instead of entering the handler again.
        bool InHandler = false;
        int InjectedErrno = 0;
        // How many more attempts fail with InjectedErrno; zero or less means none.
        int InjectedCount = 0;
    };

    DosState g_dos;

    // Lower handles are not given out and FileOf refuses them, so slots 0 to 4 of Files stay
    // unused.
    constexpr uint16_t FirstFileHandle = 5;
    constexpr uint16_t CreateNew = 0x8000; // function 5Bh: fail when the file exists
    constexpr uint16_t AttrReadOnly = 0x01;
    constexpr uint16_t AttrVolumeOrDirectory = 0x18;

    // Every service reports through here, so function 59h knows the last failure.
    DosError Fail(DosError error)
    {
        // A success leaves the previous error in place, so DosExtendedError can still report it
        // after later calls that worked.
        if (error != DosOk)
            g_dos.LastError = error;
        return error;
    }

    template <class T> DosResult<T> Failure(DosError error)
    {
        return { .Error = Fail(error) };
    }

    // The gate for handle numbers: one that is out of range or whose slot is free gives nullptr.
    // The pointer leads into g_dos.Files, so closing the handle empties what it points to.
    OpenFile* FileOf(uint16_t handle)
    {
        if (handle < FirstFileHandle || handle >= DosHandleLimit || g_dos.Files[handle].Fd < 0)
            return nullptr;
        return &g_dos.Files[handle];
    }

    // The read-only attribute is the owner's write permission. DOS refuses to write to,
    // truncate or delete a read-only file whoever asks, so it is checked here rather than
    // left to the host, which lets root through.
    bool IsReadOnly(const struct stat& st)
    {
        return (st.st_mode & S_IWUSR) == 0;
    }

    // Lets a service report a full table before it opens or creates anything; AddHandle looks
    // again when it takes the slot.
    bool HandleFree()
    {
        for (uint16_t h = FirstFileHandle; h < DosHandleLimit; ++h) {
            if (g_dos.Files[h].Fd < 0)
                return true;
        }
        return false;
    }

    // Takes ownership of fd. It goes into the lowest free slot, or is closed when there is none,
    // so the caller must not close it after this call. With handles 5 and 7 in use the new one is
    // 6.
    DosResult<uint16_t> AddHandle(int fd, uint8_t access, uint8_t drive, std::string host_path)
    {
        for (uint16_t h = FirstFileHandle; h < DosHandleLimit; ++h) {
            if (g_dos.Files[h].Fd < 0) {
                g_dos.Files[h] = { fd, access, drive, std::move(host_path) };
                return { .Value = h };
            }
        }
        ::close(fd);
        return Failure<uint16_t>(DosTooManyOpenFiles);
    }

    // Opens an existing regular file without ever waiting on it: a FIFO or device put in
    // its place after the check is caught by O_NONBLOCK and the second check, and refused.
    DosResult<int> OpenRegularFile(
        const std::string& host_path, int flags, const struct stat& checked)
    {
        int fd = ::open(host_path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return { .Error = DosErrorFromErrno(errno, host_path) };
        struct stat st { };
        // Device and inode must equal what CheckOpenable saw, so another regular file that took
        // the name in between also ends in DosAccessDenied.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != checked.st_dev
            || st.st_ino != checked.st_ino) {
            ::close(fd);
            return { .Error = DosAccessDenied };
        }
        // O_NONBLOCK served the open alone; reads and writes through the handle are to wait as
        // usual.
        int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
            // Saved first, because close may change errno.
            int error = errno;
            ::close(fd);
            return { .Error = DosErrorFromErrno(error) };
        }
        return { .Value = fd };
    }

    // What may be opened or truncated: a regular file, and for writing one that is not
    // read-only. Directories, FIFOs, sockets and devices are refused.
    DosError CheckOpenable(const std::string& host_path, bool for_writing, struct stat& st)
    {
        // stat follows links, so a link is judged by its target. The caller passes the filled st
        // on to OpenRegularFile, which compares it with the file it opened.
        if (::stat(host_path.c_str(), &st) != 0)
            return DosErrorFromErrno(errno, host_path);
        if (!S_ISREG(st.st_mode) || (for_writing && IsReadOnly(st)))
            return DosAccessDenied;
        return DosOk;
    }

    int HostAccess(uint8_t access)
    {
        switch (access) {
        case DosOpenWrite:
            return O_WRONLY;
        case DosOpenReadWrite:
            return O_RDWR;
        // OpenFileNow has refused values above DosOpenReadWrite by now, so what remains here is
        // reading.
        default:
            return O_RDONLY;
        }
    }

    // A file created hidden or system carries those attributes from the start (and the
    // archive bit of a file just written); the others need nothing stored.
    void GiveCreatedAttributes(const std::string& host_path, uint16_t attributes)
    {
        // Attributes 0x03 are stored as 0x03 | 0x20 = 0x23. With 0x01 alone nothing is stored,
        // since the file's mode already carries read-only.
        constexpr uint16_t HiddenOrSystem = 0x06;
        if (attributes & HiddenOrSystem)
            SetHostDosAttributes(host_path, static_cast<uint8_t>((attributes & 0x07) | 0x20));
    }

    // O_EXCL makes an existing name fail with EEXIST. That error comes back without passing Fail,
    // because CreateFileNow may still recover from it by truncating the file.
    DosResult<uint16_t> CreateNewFile(const ResolvedPath& path, uint16_t attributes)
    {
        // The mode limits later opens, not this descriptor, so a program can still fill a file it
        // has just created as read-only.
        mode_t mode = (attributes & AttrReadOnly) ? 0444 : 0666;
        int fd
            = ::open(path.HostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        // Saved before InvalidateDirectory, which may change errno. The listing is dropped after a
        // failure too: EEXIST can mean that the directory holds a name the listing does not know.
        int error = errno;
        InvalidateDirectory(path.HostDir);
        if (fd < 0)
            return { .Error = DosErrorFromErrno(error, path.HostPath) };
        GiveCreatedAttributes(path.HostPath, attributes);
        return AddHandle(fd, DosOpenReadWrite, path.Drive, path.HostPath);
    }

    // Create on a name that exists: the file is emptied and opened for reading and writing.
    // CheckOpenable is asked as for writing, so a read-only file is refused. The old permissions
    // stay unless the caller asks for read-only.
    DosResult<uint16_t> TruncateExisting(const ResolvedPath& path, uint16_t attributes)
    {
        struct stat st { };
        if (DosError error = CheckOpenable(path.HostPath, true, st)) {
            struct stat link { };
            // A dangling link is not followed to create something elsewhere.
            if (error == DosFileNotFound && ::lstat(path.HostPath.c_str(), &link) == 0)
                error = DosAccessDenied;
            return Failure<uint16_t>(error);
        }
        auto fd = OpenRegularFile(path.HostPath, O_RDWR | O_TRUNC, st);
        if (fd.Failed())
            return Failure<uint16_t>(fd.Error);
        // Clearing 0222 takes the write bits of owner, group and others, and 07777 drops the file
        // type: 0100644 becomes 0444. The descriptor is already open and can still write.
        if ((attributes & AttrReadOnly) && ::fchmod(fd.Value, st.st_mode & ~0222 & 07777) != 0) {
            int error = errno;
            ::close(fd.Value);
            return Failure<uint16_t>(DosErrorFromErrno(error));
        }
        GiveCreatedAttributes(path.HostPath, attributes);
        return AddHandle(fd.Value, DosOpenReadWrite, path.Drive, path.HostPath);
    }

    // The same values that DosErrorFromErrno turns into DosDiskFull. WriteNow ends with a short
    // count on them, so the two lists have to agree.
    bool IsDiskFull(int error)
    {
        return error == ENOSPC || error == EDQUOT || error == EFBIG;
    }
} // namespace

// Turns errno into a DOS error. Without a path, ENOENT is a missing file; with one, the parent
// directory is looked up to tell a missing file from a missing path. That lookup can change errno,
// so pass the value in and do not read errno again afterwards. Values not listed become
// DosGeneralFailure, which is critical and can reach the handler.
DosError DosErrorFromErrno(int error_number, std::string_view host_path)
{
    switch (error_number) {
    case 0:
        return DosOk;
    case ENOENT: {
        if (host_path.empty())
            return DosFileNotFound;
        // For "/data/a/x.txt" the directory looked up is "/data/a"; if it exists, just the file is
        // missing. "/x.txt" leaves an empty string, which stands for the root, and a name without
        // a slash is looked up in ".".
        size_t slash = host_path.rfind('/');
        std::string dir(
            slash == std::string_view::npos ? std::string_view(".") : host_path.substr(0, slash));
        if (dir.empty())
            dir.assign(1, '/'); // not = "/": g++ 12 warns wrongly (-Wrestrict)
        struct stat st { };
        return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? DosFileNotFound
                                                                    : DosPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DosPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
        return DosAccessDenied;
    case EMFILE:
    case ENFILE:
        return DosTooManyOpenFiles;
    case EBADF:
        return DosInvalidHandle;
    case ENOMEM:
        return DosInsufficientMemory;
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
        return DosInvalidFunction;
    case EXDEV:
        return DosNotSameDevice;
    case EEXIST:
        return DosFileExists;
    case EROFS:
        return DosWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return DosDiskFull;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return DosNotReady;
    case EIO:
    default:
        return DosGeneralFailure;
    }
}

namespace {
    // The critical-error path: which codes reach the handler, and how its answer becomes the
    // service's result.
    uint8_t CriticalCodeOf(DosError error)
    {
        switch (error) {
        case DosWriteProtected:
            return CriticalWriteProtect;
        case DosNotReady:
            return CriticalDriveNotReady;
        case DosWriteFault:
            return CriticalWriteFault;
        default:
            return CriticalGeneralFailure;
        }
    }

    // Lets WithCriticalErrors treat a bare DosError and a DosResult with a value alike. Make
    // builds a failed result whose value stays at its default.
    template <class R> struct ResultOf;
    template <> struct ResultOf<DosError> {
        static DosError Error(DosError result) { return result; }
        static DosError Make(DosError error) { return error; }
    };
    template <class T> struct ResultOf<DosResult<T>> {
        static DosError Error(const DosResult<T>& result) { return result.Error; }
        static DosResult<T> Make(DosError error) { return { .Error = error }; }
    };

    // The answers a service tells the handler it accepts. Open and read use RetryOrFail, as they
    // would have no handle or data to return for an ignored error; AnyAnswer is for calls that can
    // be skipped, such as a write.
    constexpr uint8_t RetryOrFail = CriticalFailAllowed | CriticalRetryAllowed;
    constexpr uint8_t AnyAnswer = RetryOrFail | CriticalIgnoreAllowed;

    // Uses up one injected failure per attempt, retries included. After InjectHostError(EIO, 2), a
    // service whose handler answers retry twice fails two times and runs its real call on the
    // third pass.
    bool TakeInjectedError(int& error_number)
    {
        if (g_dos.InjectedCount <= 0)
            return false;
        --g_dos.InjectedCount;
        error_number = g_dos.InjectedErrno;
        return true;
    }

    // Runs a service; a critical error in it goes to the handler from inside the call.
    // ignored is what the service returns when the user ignores the error.
    template <class R, class Call>
    R WithCriticalErrors(uint8_t drive, uint8_t flags, Call&& call, R ignored = R {})
    {
        for (;;) {
            int injected = 0;
            // An injected error takes the place of the call, so the host is not touched in that
            // pass.
            R result = TakeInjectedError(injected)
                ? ResultOf<R>::Make(Fail(DosErrorFromErrno(injected)))
                : call();
            DosError error = ResultOf<R>::Error(result);
            // An empty answer means that the error is not critical, that no handler is set or that
            // one is already running. In these cases the result goes back unchanged.
            const auto answer = IsCriticalError(error)
                ? AskCriticalErrorHandler(drive, flags, error)
                : std::nullopt;
            if (!answer)
                return result;
            switch (*answer) {
            case CriticalRetry:
                continue;
            case CriticalIgnore:
                return ignored;
            case CriticalTerminate:
                g_dos.InHandler = true; // the exit procedures get plain errors
                Exit(0);
            default:
                // Fail records the new code over the first cause, so DosExtendedError reports
                // DosFailOnInt24 from here on.
                return ResultOf<R>::Make(Fail(DosFailOnInt24));
            }
        }
    }

    // Finds the drive to name to the handler; the path itself is not checked. "C:X" gives 2, and a
    // path without a letter and colon in front takes the current drive.
    uint8_t DriveOfPath(std::string_view path)
    {
        if (path.size() >= 2 && path[1] == ':') {
            char letter = DosUpperChar(path[0]);
            if (letter >= 'A' && letter <= 'Z')
                return static_cast<uint8_t>(letter - 'A');
        }
        return DosCurrentDrive();
    }

    // A bad handle falls back to the current drive. The service then fails with DosInvalidHandle,
    // which is not critical, so the handler does not see that drive.
    uint8_t DriveOfHandle(uint16_t handle)
    {
        OpenFile* file = FileOf(handle);
        return file ? file->Drive : DosCurrentDrive();
    }

    // "/a/b" gives "/a" and "/a" gives "/"; the root is its own parent.
    std::string ParentHostPath(const std::string& path)
    {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return "/";
        return path.substr(0, slash);
    }

    // Relies on a resolved path that starts with drive, colon and backslash, so a length of 3
    // means that nothing follows them.
    bool IsRootPath(const ResolvedPath& path)
    {
        return path.DosPath.size() == 3; // "X:\"
    }

    // The order of the tests decides which error is reported when several apply: first the access
    // mode, then the full table, then the path, then the file.
    DosResult<uint16_t> OpenFileNow(std::string_view path, uint8_t mode)
    {
        uint8_t access = mode & 0x07; // the sharing and inheritance bits have no host meaning
        if (access > DosOpenReadWrite)
            return Failure<uint16_t>(DosInvalidAccess);
        if (!HandleFree())
            return Failure<uint16_t>(DosTooManyOpenFiles);
        auto resolved = ResolveDosPath(path, PathUse::Existing);
        if (resolved.Failed())
            return Failure<uint16_t>(resolved.Error);
        const ResolvedPath& file = resolved.Value;
        struct stat st { };
        // Both writing and read/write count as writing here, so a read-only file opens for reading
        // alone.
        if (DosError error = CheckOpenable(file.HostPath, access != DosOpenRead, st))
            return Failure<uint16_t>(error);
        auto fd = OpenRegularFile(file.HostPath, HostAccess(access), st);
        if (fd.Failed())
            return Failure<uint16_t>(fd.Error);
        return AddHandle(fd.Value, access, file.Drive, file.HostPath);
    }

    // Creates a new file or truncates an existing one. With CreateNew set, an existing name gives
    // DosFileExists and its contents stay untouched.
    DosResult<uint16_t> CreateFileNow(std::string_view path, uint16_t attributes)
    {
        if (attributes & AttrVolumeOrDirectory)
            return Failure<uint16_t>(DosAccessDenied);
        if (!HandleFree())
            return Failure<uint16_t>(DosTooManyOpenFiles); // before anything is made on disk
        auto resolved = ResolveDosPath(path, PathUse::MayCreate);
        if (resolved.Failed())
            return Failure<uint16_t>(resolved.Error);
        const ResolvedPath& file = resolved.Value;
        if (file.Exists) {
            if (attributes & CreateNew)
                return Failure<uint16_t>(DosFileExists);
            return TruncateExisting(file, attributes);
        }
        // file.Exists may be out of date by now, so the exclusive open decides whether the name is
        // really new.
        auto created = CreateNewFile(file, attributes);
        // Someone else made the name in the meantime: then it is an existing file after all.
        if (created.Error == DosFileExists && !(attributes & CreateNew))
            return TruncateExisting(file, attributes);
        if (created.Failed())
            return Failure<uint16_t>(created.Error);
        return created;
    }

    // Reads on until count is reached or the file ends, so a short read from the host is not taken
    // for the end of the file. An error after some bytes returns the error and no count. The sum
    // cannot exceed count, so it fits 16 bits.
    DosResult<uint16_t> ReadNow(uint16_t handle, void* buffer, uint16_t count)
    {
        OpenFile* file = FileOf(handle);
        if (!file)
            return Failure<uint16_t>(DosInvalidHandle);
        if (file->Access == DosOpenWrite)
            return Failure<uint16_t>(DosAccessDenied);
        auto* bytes = static_cast<char*>(buffer);
        size_t done = 0;
        while (done < count) {
            ssize_t n = ::read(file->Fd, bytes + done, count - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Failure<uint16_t>(DosErrorFromErrno(errno));
            if (n == 0)
                break; // the end of the file: DOS returns the shorter count
            done += static_cast<size_t>(n);
        }
        return { .Value = static_cast<uint16_t>(done) };
    }

    // Goes on after short writes until the whole count is written. If the disk fills after 300 of
    // 512 bytes, the result is 300 and no error, and the program has to compare the counts.
    DosResult<uint16_t> WriteNow(uint16_t handle, const void* buffer, uint16_t count)
    {
        OpenFile* file = FileOf(handle);
        if (!file)
            return Failure<uint16_t>(DosInvalidHandle);
        if (file->Access == DosOpenRead)
            return Failure<uint16_t>(DosAccessDenied);
        if (count == 0) {
            // Writing nothing sets the end of the file to the current position, as in DOS.
            off_t position = ::lseek(file->Fd, 0, SEEK_CUR);
            if (position < 0 || ::ftruncate(file->Fd, position) != 0)
                return Failure<uint16_t>(DosErrorFromErrno(errno));
            return { .Value = 0 };
        }
        const auto* bytes = static_cast<const char*>(buffer);
        size_t done = 0;
        while (done < count) {
            ssize_t n = ::write(file->Fd, bytes + done, count - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && IsDiskFull(errno))
                break; // a full disk: DOS returns the shorter count and no error
            if (n < 0)
                return Failure<uint16_t>(DosErrorFromErrno(errno));
            done += static_cast<size_t>(n);
        }
        return { .Value = static_cast<uint16_t>(done) };
    }

    DosError DeleteNow(std::string_view path)
    {
        auto resolved = ResolveDosPath(path, PathUse::Existing);
        if (resolved.Failed())
            return Fail(resolved.Error);
        const ResolvedPath& file = resolved.Value;
        struct stat link { };
        struct stat st { };
        // lstat sees the link and stat below sees its target. Both are needed to tell a real
        // directory from a link to one, and a missing file from a dangling link.
        bool is_link = ::lstat(file.HostPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        if (::stat(file.HostPath.c_str(), &st) == 0) {
            // A link goes whatever it points to, unless it shows as a read-only file.
            if ((!is_link && S_ISDIR(st.st_mode)) || (!S_ISDIR(st.st_mode) && IsReadOnly(st)))
                return Fail(DosAccessDenied);
        } else if (errno != ENOENT || !is_link) {
            // errno still belongs to the stat above. ENOENT for something that is not a link means
            // that the file has vanished since the path was resolved.
            return Fail(DosErrorFromErrno(errno, file.HostPath));
        } // else a dangling link, which goes like a file
        int result = ::unlink(file.HostPath.c_str());
        // Kept before InvalidateDirectory runs, since that call may change errno and the error is
        // mapped after it.
        int error = errno;
        InvalidateDirectory(file.HostDir);
        if (result != 0)
            return Fail(DosErrorFromErrno(error, file.HostPath));
        return DosOk;
    }

    DosError ChangeDirectoryNow(std::string_view path)
    {
        auto resolved = ResolveDosPath(path, PathUse::Directory);
        if (resolved.Failed())
            return Fail(resolved.Error);
        const ResolvedPath& dir = resolved.Value;
        // Drops the "X:\" in front: "C:\SUB\DIR" is kept as "SUB\DIR" and the root as an empty
        // string. This sets the directory of the drive named in the path and leaves the current
        // drive alone.
        DriveMap().CurrentDirs[dir.Drive] = dir.DosPath.substr(3);
        return DosOk;
    }
} // namespace

DosResult<uint16_t> DosOpen(std::string_view path, uint8_t mode)
{
    // The handler is told that a write was under way unless the access bits ask for reading; the
    // other mode bits do not matter here.
    uint8_t flags = RetryOrFail | ((mode & 0x07) != DosOpenRead ? CriticalWriting : 0);
    return WithCriticalErrors<DosResult<uint16_t>>(
        DriveOfPath(path), flags, [&] { return OpenFileNow(path, mode); });
}

DosResult<uint16_t> DosCreate(std::string_view path, uint16_t attributes)
{
    return WithCriticalErrors<DosResult<uint16_t>>(DriveOfPath(path), RetryOrFail | CriticalWriting,
        [&] { return CreateFileNow(path, attributes); });
}

DosResult<uint16_t> DosRead(uint16_t handle, void* buffer, uint16_t count)
{
    return WithCriticalErrors<DosResult<uint16_t>>(
        DriveOfHandle(handle), RetryOrFail, [&] { return ReadNow(handle, buffer, count); });
}

DosResult<uint16_t> DosWrite(uint16_t handle, const void* buffer, uint16_t count)
{
    DosResult<uint16_t> ignored { .Value = count }; // as if written
    return WithCriticalErrors<DosResult<uint16_t>>(
        DriveOfHandle(handle), AnyAnswer | CriticalWriting,
        [&] { return WriteNow(handle, buffer, count); }, ignored);
}

// Empties the slot before closing the descriptor, so the handle is free again even when close
// reports an error. The descriptor has to be copied out first, as clearing the slot sets Fd to -1.
DosError DosClose(uint16_t handle)
{
    OpenFile* file = FileOf(handle);
    if (!file)
        return Fail(DosInvalidHandle);
    int fd = file->Fd;
    *file = {};
    // The descriptor is gone whatever close says; a late write error still reaches DOS.
    if (::close(fd) != 0 && errno != EINTR)
        return Fail(DosErrorFromErrno(errno));
    return DosOk;
}

// Returns the new position counted from the start of the file, so an offset of 0 from the current
// position just asks where it stands. It calls the host without WithCriticalErrors, so a failure
// goes straight back to the program.
DosResult<int64_t> DosSeek(uint16_t handle, int64_t offset, uint8_t origin)
{
    OpenFile* file = FileOf(handle);
    if (!file)
        return Failure<int64_t>(DosInvalidHandle);
    if (origin > DosSeekEnd)
        return Failure<int64_t>(DosInvalidFunction);
    int whence = origin == DosSeekStart ? SEEK_SET : origin == DosSeekCurrent ? SEEK_CUR : SEEK_END;
    // A position before the start of the file is refused (EINVAL, 1); DOS would keep it.
    off_t position = ::lseek(file->Fd, static_cast<off_t>(offset), whence);
    if (position < 0)
        return Failure<int64_t>(DosErrorFromErrno(errno));
    return { .Value = static_cast<int64_t>(position) };
}

// When the user ignores the error, the default DosError comes back, which is DosOk: the program
// sees a success although the file may still be there. The other DosError services that use
// AnyAnswer behave the same way.
DosError DosDelete(std::string_view path)
{
    return WithCriticalErrors<DosError>(
        DriveOfPath(path), AnyAnswer | CriticalWriting, [&] { return DeleteNow(path); });
}

uint8_t DosCurrentDrive()
{
    return DriveMap().CurrentDrive;
}

// Counts from zero, so 0 is A:. DosCurrentDirectory and the drive queries below count from one and
// keep 0 for the current drive.
DosError DosSelectDrive(uint8_t drive)
{
    if (!DriveExists(drive))
        return Fail(DosInvalidDrive);
    DriveMap().CurrentDrive = drive;
    return DosOk;
}

// Returns the directory without drive or leading backslash, and an empty string for the root.
DosResult<std::string> DosCurrentDirectory(uint8_t drive)
{
    DriveMapState& map = DriveMap();
    // Zero is tested first, so the subtraction cannot wrap around.
    uint8_t index = drive == 0 ? map.CurrentDrive : static_cast<uint8_t>(drive - 1);
    if (!DriveExists(index))
        return Failure<std::string>(DosInvalidDrive);
    return { .Value = map.CurrentDirs[index] };
}

DosError DosChangeDirectory(std::string_view path)
{
    return WithCriticalErrors<DosError>(
        DriveOfPath(path), RetryOrFail, [&] { return ChangeDirectoryNow(path); });
}

// Asking does not clear the error; it stays until another failure replaces it or ResetDos runs.
DosError DosExtendedError()
{
    return g_dos.LastError;
}

namespace {
    // Find first and next.

    using FcbForm = std::array<char, 11>;

    // A DOS name in the 11 characters of an FCB: the name padded to 8, the extension to 3.
    FcbForm FcbFormOf(std::string_view name)
    {
        FcbForm form;
        form.fill(' ');
        // Splitting these at the first dot would leave an empty base, so they are copied whole.
        if (name == "." || name == "..") {
            std::copy(name.begin(), name.end(), form.begin());
            return form;
        }
        size_t dot = name.find('.');
        // Without a dot, find returns the largest size_t, and the minimum then takes the whole
        // name.
        std::string_view base = name.substr(0, std::min<size_t>(dot, name.size()));
        std::string_view ext
            = dot == std::string_view::npos ? std::string_view {} : name.substr(dot + 1);
        std::copy_n(base.begin(), std::min<size_t>(base.size(), 8), form.begin());
        std::copy_n(ext.begin(), std::min<size_t>(ext.size(), 3), form.begin() + 8);
        return form;
    }

    // One part of a pattern into its field: "*" fills the rest with "?", characters beyond
    // the field are ignored. False for a character no DOS name has.
    bool PatternField(std::string_view text, char* field, size_t size)
    {
        std::fill_n(field, size, ' ');
        size_t n = 0;
        for (char c : text) {
            if (c == '*') {
                // Characters after the star are not looked at, so "A*B" gives the same field as
                // "A*".
                std::fill(field + n, field + size, '?');
                return true;
            }
            if (c != '?' && !IsDosNameChar(c))
                return false;
            if (n < size)
                field[n++] = DosUpperChar(c);
        }
        return true;
    }

    bool ParsePattern(std::string_view text, FcbForm& pattern)
    {
        if (text == "." || text == "..") {
            pattern = FcbFormOf(text); // the directory's own entries
            return true;
        }
        size_t dot = text.find('.');
        std::string_view base = text.substr(0, std::min<size_t>(dot, text.size()));
        std::string_view ext
            = dot == std::string_view::npos ? std::string_view {} : text.substr(dot + 1);
        if (base.empty() || ext.find('.') != std::string_view::npos)
            return false;
        return PatternField(base, pattern.data(), 8) && PatternField(ext, pattern.data() + 8, 3);
    }

    // A "?" also matches the blank padding, so "AB?" finds "AB" as well as "ABC".
    bool Matches(const FcbForm& pattern, const FcbForm& name)
    {
        for (size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] != '?' && pattern[i] != name[i])
                return false;
        }
        return true;
    }

    // What the DTA shows of a volume label: "DATENPLATTE" as DATENPLA.TTE.
    std::string LabelName(const std::string& label)
    {
        std::string base = label.substr(0, std::min<size_t>(label.size(), 8));
        std::string ext = label.size() > 8 ? label.substr(8) : std::string {};
        // Blanks are trimmed from both parts, and the dot appears when something is left of the
        // second one.
        while (!base.empty() && base.back() == ' ')
            base.pop_back();
        while (!ext.empty() && ext.back() == ' ')
            ext.pop_back();
        return ext.empty() ? base : base + "." + ext;
    }

    // DosDateTimeOf returns the date in the upper 16 bits and the time in the lower 16.
    void SetTimes(DosFindData& found, int64_t unix_seconds)
    {
        uint32_t packed = DosDateTimeOf(unix_seconds);
        found.Date = static_cast<uint16_t>(packed >> 16);
        found.Time = static_cast<uint16_t>(packed);
    }

    // Read-only and archive bits are left out of the comparison, so volume plus archive is still a
    // search for the label alone. Adding the directory bit makes it an ordinary search that may
    // also show the label.
    bool OnlyVolumeLabel(uint8_t mask)
    {
        return (mask & ~(DosAttrReadOnly | DosAttrArchive)) == DosAttrVolume;
    }

    // The mask lets hidden, system and directory entries in beside the ordinary ones; it does not
    // shut ordinary files out. An entry that is both hidden and system needs both bits. Read-only
    // and archive do not keep an entry from being found.
    bool MaskTakes(uint8_t mask, uint8_t attribute)
    {
        return (attribute & ~mask & (DosAttrHidden | DosAttrSystem | DosAttrDirectory)) == 0;
    }

    // The volume label as the search's first entry, when it is one.
    bool FindLabel(DosFindData& found, bool pattern_matters)
    {
        const DosFindSearch& search = found.Search;
        if (!search.AtRoot)
            return false;
        std::string label = DescribeDrive(search.Drive).Label;
        if (label.empty())
            return false;
        // The label is compared as one run of 11 characters without a dot, so "DATEN*.*" finds
        // "DATENPLATTE".
        FcbForm form;
        form.fill(' ');
        std::copy_n(label.begin(), std::min<size_t>(label.size(), 11), form.begin());
        if (pattern_matters && !Matches(search.Pattern, form))
            return false;
        struct stat st { };
        ::stat(search.HostDir.c_str(), &st);
        found.Attribute = DosAttrVolume;
        found.Size = 0;
        found.Name = LabelName(label);
        found.SymbolicLink = false;
        // A label has no host file behind it. The structure is reused from hit to hit, so the
        // identity of an earlier one has to be cleared.
        found.Host = {};
        SetTimes(found, st.st_mtim.tv_sec);
        return true;
    }

    // The root has neither entry. Elsewhere they appear when the mask asks for directories and the
    // pattern fits.
    bool FindDots(DosFindData& found, bool parent)
    {
        const DosFindSearch& search = found.Search;
        if (search.AtRoot || !(search.Mask & DosAttrDirectory))
            return false;
        std::string_view name = parent ? ".." : ".";
        if (!Matches(search.Pattern, FcbFormOf(name)))
            return false;
        std::string dir = parent ? ParentHostPath(search.HostDir) : search.HostDir;
        struct stat st { };
        ::stat(dir.c_str(), &st);
        found.Attribute = DosAttrDirectory;
        found.Size = 0;
        found.Name = name;
        found.SymbolicLink = false;
        found.Host = {};
        SetTimes(found, st.st_mtim.tv_sec);
        return true;
    }

    // Tests one entry of the listing and describes it in found. The listing can be older than the
    // disk, so the entry is looked up again. The hit's fields are written after the last test,
    // since FindNextNow goes on with the same structure when an entry is skipped.
    bool FindEntry(DosFindData& found, const DosNameEntry& entry)
    {
        const DosFindSearch& search = found.Search;
        if (entry.DosName.empty() || !Matches(search.Pattern, FcbFormOf(entry.DosName)))
            return false;
        std::string host = JoinHostPath(search.HostDir, entry.HostName);
        struct stat link { };
        if (::lstat(host.c_str(), &link) != 0)
            return false; // gone since find first
        // Kind, size and time come from the target of a link, so a link to a directory shows as a
        // directory.
        struct stat st = link;
        bool is_link = S_ISLNK(link.st_mode);
        if (is_link && ::stat(host.c_str(), &st) != 0)
            st = link; // a dangling link shows as a file
        bool directory = S_ISDIR(st.st_mode);
        uint8_t attribute
            = DosAttributesFrom(host, entry.HostName, directory, (st.st_mode & S_IWUSR) != 0);
        if (!MaskTakes(search.Mask, attribute))
            return false;
        found.Attribute = attribute;
        found.Size = directory ? 0 : static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
        found.Name = entry.DosName;
        found.SymbolicLink = is_link;
        // Taken from link and not from st: CheckHostIdentity does not follow links, so it needs
        // the numbers of the link itself.
        found.Host = { entry.HostName, static_cast<uint64_t>(link.st_dev),
            static_cast<uint64_t>(link.st_ino), BirthTimeNs(AT_FDCWD, host) };
        SetTimes(found, st.st_mtim.tv_sec);
        return true;
    }

    constexpr size_t FirstListingPosition = 3; // after the label, "." and ".."

    // Walks one numbered sequence: 0 is the label, 1 and 2 are "." and "..", and the listing
    // starts at 3, so position 5 is Entries[2]. Next is raised before the test, so the following
    // call goes on behind this hit.
    DosError FindNextNow(DosFindData& found)
    {
        DosFindSearch& search = found.Search;
        if (!search.Active)
            return Fail(DosNoMoreFiles);
        if (OnlyVolumeLabel(search.Mask)) {
            // The label is the single possible hit, whatever the pattern says, so the search is
            // closed before it is even looked up.
            search.Active = false;
            if (search.Next++ == 0 && FindLabel(found, false))
                return DosOk;
            return Fail(DosNoMoreFiles);
        }
        while (true) {
            size_t position = search.Next++;
            bool hit = false;
            if (position == 0)
                hit = (search.Mask & DosAttrVolume) && FindLabel(found, true);
            else if (position < FirstListingPosition)
                hit = FindDots(found, position == 2);
            else if (position - FirstListingPosition < search.Listing->Entries.size())
                hit = FindEntry(found, search.Listing->Entries[position - FirstListingPosition]);
            else
                break;
            if (hit)
                return DosOk;
        }
        // Active has to be cleared together with the listing: a later call then stops at the top
        // and does not reach through the empty pointer.
        search.Active = false;
        search.Listing.reset();
        return Fail(DosNoMoreFiles);
    }

    DosError FindFirstNow(std::string_view path, uint8_t attributes, DosFindData& found)
    {
        // Drops a search that was still held in the caller's structure.
        found.Search = {};
        if (path.empty() || path.size() > DosPathLimit)
            return Fail(DosPathNotFound);
        size_t cut = path.find_last_of("\\/");
        std::string_view dir_part;
        std::string_view pattern_text;
        if (cut != std::string_view::npos) {
            // The separator stays with the directory: "C:\*.*" leaves "C:\", the root. A bare
            // "C:", as in "C:*.TXT", means that drive's current directory instead.
            dir_part = path.substr(0, cut + 1);
            pattern_text = path.substr(cut + 1);
        } else if (path.size() >= 2 && path[1] == ':') {
            dir_part = path.substr(0, 2);
            pattern_text = path.substr(2);
        } else {
            dir_part = ".";
            pattern_text = path;
        }
        DosFindSearch& search = found.Search;
        if (!ParsePattern(pattern_text, search.Pattern)) {
            // The drive is checked first, as DOS does.
            auto parts = ParseDosPath(dir_part);
            return Fail(parts.Failed() ? parts.Error : DosError(DosPathNotFound));
        }
        auto dir = ResolveDosPath(dir_part, PathUse::Directory);
        if (dir.Failed())
            return Fail(dir.Error);
        // The length of the whole path with its pattern: "C:\SUB" and "*.TXT" need 6 + 1 + 5 = 12
        // characters. The root already ends in its backslash, so none is added there.
        size_t full
            = dir.Value.DosPath.size() + (IsRootPath(dir.Value) ? 0 : 1) + pattern_text.size();
        if (full > DosPathLimit)
            return Fail(DosPathNotFound);
        auto listing = ListDirectory(dir.Value.HostPath);
        if (listing.Failed())
            return Fail(listing.Error);
        search.Listing = listing.Value;
        search.HostDir = dir.Value.HostPath;
        search.Mask = attributes;
        search.Drive = dir.Value.Drive;
        search.AtRoot = IsRootPath(dir.Value);
        // Set after the last check that can refuse the path, and before FindNextNow, which fails
        // at once on a search that is not active.
        search.Active = true;
        search.Next = 0;
        return FindNextNow(found);
    }
} // namespace

DosError DosFindFirst(std::string_view path_pattern, uint8_t attributes, DosFindData& found)
{
    return WithCriticalErrors<DosError>(DriveOfPath(path_pattern), RetryOrFail,
        [&] { return FindFirstNow(path_pattern, attributes, found); });
}

// Runs without WithCriticalErrors, since the one error FindNextNow returns is DosNoMoreFiles,
// which is not critical. An entry that can no longer be looked up is skipped.
DosError DosFindNext(DosFindData& found)
{
    return FindNextNow(found);
}

namespace {
    // Directories, renames, attributes and times.

    DosError MakeDirectoryNow(std::string_view path)
    {
        auto resolved = ResolveDosPath(path, PathUse::MayCreate);
        if (resolved.Failed())
            return Fail(resolved.Error);
        const ResolvedPath& dir = resolved.Value;
        if (dir.Exists)
            return Fail(DosAccessDenied);
        int result = ::mkdir(dir.HostPath.c_str(), 0777);
        int error = errno;
        InvalidateDirectory(dir.HostDir);
        // EEXIST means that someone made the name after it was resolved. It gets the same
        // DosAccessDenied as a name found there at first; the general mapping would say
        // DosFileExists.
        if (result != 0)
            return Fail(error == EEXIST ? DosError(DosAccessDenied)
                                        : DosErrorFromErrno(error, dir.HostPath));
        return DosOk;
    }

    // Puts back the "X:\" that ChangeDirectoryNow cut off, so at the root the result is just
    // "C:\". The drive of the directory counts, even when it is not the current drive.
    bool IsCurrentDirectory(const ResolvedPath& dir)
    {
        const DriveMapState& map = DriveMap();
        std::string current = std::string(1, static_cast<char>('A' + dir.Drive)) + ":\\"
            + map.CurrentDirs[dir.Drive];
        return current == dir.DosPath;
    }

    // Refuses the root, the drive's current directory and what is not a real directory before it
    // asks the host. A missing directory is reported as a missing path, not as a missing file.
    DosError RemoveDirectoryNow(std::string_view path)
    {
        auto resolved = ResolveDosPath(path, PathUse::Existing);
        if (resolved.Failed())
            return Fail(
                resolved.Error == DosFileNotFound ? DosError(DosPathNotFound) : resolved.Error);
        const ResolvedPath& dir = resolved.Value;
        if (IsRootPath(dir))
            return Fail(DosAccessDenied);
        if (IsCurrentDirectory(dir))
            return Fail(DosRemoveCurrentDirectory);
        struct stat st { };
        if (::lstat(dir.HostPath.c_str(), &st) != 0)
            return Fail(DosErrorFromErrno(errno, dir.HostPath));
        if (!S_ISDIR(st.st_mode))
            return Fail(DosPathNotFound); // a file, or a link that is never followed here
        int result = ::rmdir(dir.HostPath.c_str());
        int error = errno;
        // Two listings are dropped: the parent's, which still names the directory, and the
        // directory's own.
        InvalidateDirectory(dir.HostDir);
        InvalidateDirectory(dir.HostPath);
        if (result != 0) {
            // The host may report a directory with contents by either value, and DOS gets one
            // answer for both.
            bool not_empty = error == ENOTEMPTY || error == EEXIST;
            return Fail(
                not_empty ? DosError(DosAccessDenied) : DosErrorFromErrno(error, dir.HostPath));
        }
        return DosOk;
    }

    // Values taken to mean that the host cannot rename with RENAME_NOREPLACE. EINVAL also stands
    // for a directory moved into itself; the plain rename at the end of RenameNoReplace then
    // refuses that again, and RenameNow reports DosAccessDenied.
    bool RenameUnsupported(int error)
    {
        return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
    }

    // Renames without ever replacing what the new name holds; errno or 0. Where the file
    // system lacks the flag, a file is linked to the new name and unlinked from the old.
    int RenameNoReplace(const std::string& from, const std::string& to)
    {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        int error = errno;
        if (!RenameUnsupported(error))
            return error;
        struct stat st { };
        if (::lstat(to.c_str(), &st) == 0)
            return EEXIST;
        if (::lstat(from.c_str(), &st) != 0)
            return errno;
        if (!S_ISDIR(st.st_mode)) {
            // link fails when the new name exists, so a file does not replace one that appeared
            // after the lstat above.
            if (::link(from.c_str(), to.c_str()) == 0) {
                if (::unlink(from.c_str()) == 0)
                    return 0;
                // The old name could not be removed, so the new one is taken back; otherwise the
                // file would keep both names.
                error = errno;
                ::unlink(to.c_str());
                return error;
            }
            if (errno == EEXIST)
                return EEXIST;
        }
        // Reached by directories, which cannot be hard-linked, and by files the host would not
        // link.
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }

    DosError RenameNow(std::string_view old_path, std::string_view new_path)
    {
        auto from = ResolveDosPath(old_path, PathUse::Existing);
        if (from.Failed())
            return Fail(from.Error);
        auto to = ResolveDosPath(new_path, PathUse::MayCreate);
        if (to.Failed())
            return Fail(to.Error);
        if (from.Value.Drive != to.Value.Drive)
            return Fail(DosNotSameDevice);
        if (IsRootPath(from.Value) || to.Value.Exists)
            return Fail(DosAccessDenied);
        int error = RenameNoReplace(from.Value.HostPath, to.Value.HostPath);
        // A move changes both directories, so both listings go, after a failure too.
        InvalidateDirectory(from.Value.HostDir);
        InvalidateDirectory(to.Value.HostDir);
        if (error == 0)
            return DosOk;
        // An existing name, or a directory moved into itself.
        if (error == EEXIST || error == ENOTEMPTY || error == EINVAL)
            return Fail(DosAccessDenied);
        // The new path is passed on so that ENOENT can be told apart: a missing target directory
        // becomes DosPathNotFound.
        return Fail(DosErrorFromErrno(error, to.Value.HostPath));
    }

    DosResult<uint16_t> GetAttributesNow(std::string_view path)
    {
        auto resolved = ResolveDosPath(path, PathUse::Existing);
        if (resolved.Failed())
            return Failure<uint16_t>(resolved.Error);
        // The root of a drive is answered here, without asking the host for attributes.
        if (IsRootPath(resolved.Value))
            return { .Value = DosAttrDirectory };
        auto attributes = HostDosAttributes(resolved.Value.HostPath);
        if (attributes.Failed())
            return Failure<uint16_t>(attributes.Error);
        return { .Value = attributes.Value };
    }

    DosError SetAttributesNow(std::string_view path, uint16_t attributes)
    {
        auto resolved = ResolveDosPath(path, PathUse::Existing);
        if (resolved.Failed())
            return Fail(resolved.Error);
        const ResolvedPath& file = resolved.Value;
        // 0x37 admits read-only 0x01, hidden 0x02, system 0x04, directory 0x10 and archive 0x20.
        // The volume bit 0x08 and the bits above 0x20 are refused.
        if (IsRootPath(file) || (attributes & ~uint16_t(0x37)))
            return Fail(DosAccessDenied);
        struct stat st { };
        if (::stat(file.HostPath.c_str(), &st) != 0)
            return Fail(DosErrorFromErrno(errno, file.HostPath));
        // The directory bit may confirm what the name already is, but it cannot turn a file into a
        // directory.
        if ((attributes & DosAttrDirectory) && !S_ISDIR(st.st_mode))
            return Fail(DosAccessDenied);
        // Names stay as they are: no listing is dropped for a change of attributes.
        if (DosError error = SetHostDosAttributes(file.HostPath, static_cast<uint8_t>(attributes)))
            return Fail(error);
        return DosOk;
    }

    DosError SetFileTimeNow(uint16_t handle, uint16_t time, uint16_t date)
    {
        OpenFile* file = FileOf(handle);
        if (!file)
            return Fail(DosInvalidHandle);
        // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
        // modification time, the one DosGetFileTime reads.
        timespec times[2]
            = { { 0, UTIME_OMIT }, { static_cast<time_t>(UnixTimeOf(date, time)), 0 } };
        if (::futimens(file->Fd, times) != 0)
            return Fail(DosErrorFromErrno(errno));
        return DosOk;
    }
} // namespace

// Turns an identity from a search back into a full DOS path. dos_dir must be the directory the
// entry was found in, as the host name is joined to it. The identity is checked before the DOS
// name is looked up, so a name taken over by another file gives DosFileNotFound and not that
// file's path.
DosResult<std::string> DosPathOfEntry(std::string_view dos_dir, const HostIdentity& identity)
{
    auto dir = ResolveDosPath(dos_dir, PathUse::Directory);
    if (dir.Failed())
        return Failure<std::string>(dir.Error);
    const std::string host = JoinHostPath(dir.Value.HostPath, identity.HostName);
    if (DosError error = CheckHostIdentity(AT_FDCWD, host, identity))
        return Failure<std::string>(error);
    auto name = DosNameOf(dir.Value.HostPath, identity.HostName);
    if (name.Failed())
        return Failure<std::string>(name.Error);
    std::string path = dir.Value.DosPath;
    if (!IsRootPath(dir.Value))
        path += '\\';
    path += name.Value;
    if (path.size() > DosPathLimit)
        return Failure<std::string>(DosPathNotFound);
    return { .Value = std::move(path) };
}

DosError DosMakeDirectory(std::string_view path)
{
    return WithCriticalErrors<DosError>(
        DriveOfPath(path), AnyAnswer | CriticalWriting, [&] { return MakeDirectoryNow(path); });
}

DosError DosRemoveDirectory(std::string_view path)
{
    return WithCriticalErrors<DosError>(
        DriveOfPath(path), AnyAnswer | CriticalWriting, [&] { return RemoveDirectoryNow(path); });
}

// The handler is told the drive of the old path. That is enough, since RenameNow refuses a new
// path on another drive.
DosError DosRename(std::string_view old_path, std::string_view new_path)
{
    return WithCriticalErrors<DosError>(DriveOfPath(old_path), AnyAnswer | CriticalWriting,
        [&] { return RenameNow(old_path, new_path); });
}

DosResult<uint16_t> DosGetAttributes(std::string_view path)
{
    return WithCriticalErrors<DosResult<uint16_t>>(
        DriveOfPath(path), RetryOrFail, [&] { return GetAttributesNow(path); });
}

DosError DosSetAttributes(std::string_view path, uint16_t attributes)
{
    return WithCriticalErrors<DosError>(DriveOfPath(path), AnyAnswer | CriticalWriting,
        [&] { return SetAttributesNow(path, attributes); });
}

// Returns the date in the upper 16 bits and the time in the lower. It asks the open descriptor, so
// it still works after the file was renamed or deleted.
DosResult<uint32_t> DosGetFileTime(uint16_t handle)
{
    OpenFile* file = FileOf(handle);
    if (!file)
        return Failure<uint32_t>(DosInvalidHandle);
    struct stat st { };
    if (::fstat(file->Fd, &st) != 0)
        return Failure<uint32_t>(DosErrorFromErrno(errno));
    return { .Value = DosDateTimeOf(st.st_mtim.tv_sec) };
}

DosError DosSetFileTime(uint16_t handle, uint16_t time, uint16_t date)
{
    return WithCriticalErrors<DosError>(DriveOfHandle(handle), AnyAnswer | CriticalWriting,
        [&] { return SetFileTimeNow(handle, time, date); });
}

// Both handles share one file position, as duplicated descriptors do, so a seek on one moves the
// other. Each has its own slot and descriptor, and closing one leaves the other open.
DosResult<uint16_t> DosDuplicateHandle(uint16_t handle)
{
    OpenFile* file = FileOf(handle);
    if (!file)
        return Failure<uint16_t>(DosInvalidHandle);
    if (!HandleFree())
        return Failure<uint16_t>(DosTooManyOpenFiles);
    int fd = ::fcntl(file->Fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return Failure<uint16_t>(DosErrorFromErrno(errno));
    return AddHandle(fd, file->Access, file->Drive, file->HostPath);
}

DosVersionNumber DosVersion()
{
    return { 6, 22 };
}

namespace {
    // Drives: free space and the IOCTL answers.

    // Drive 0 the current one, 1 = A:.
    DosResult<uint8_t> DriveIndex(uint8_t drive)
    {
        uint8_t index = drive == 0 ? DosCurrentDrive() : static_cast<uint8_t>(drive - 1);
        if (!DriveExists(index))
            return Failure<uint8_t>(DosInvalidDrive);
        return { .Value = index };
    }

    // Drives without a local block device as DOS sees it. DosIoctlRemote reports them as remote,
    // and the other IOCTL queries here refuse them with DosInvalidFunction.
    bool IsRedirected(HostDriveKind kind)
    {
        return kind == HostDriveKind::Remote || kind == HostDriveKind::CdRom;
    }

    DosResult<DosDiskSpace> DiskSpaceNow(uint8_t index)
    {
        struct statvfs fs { };
        if (::statvfs(DriveRoot(index).c_str(), &fs) != 0)
            return Failure<DosDiskSpace>(DosErrorFromErrno(errno));
        // The block counts are in units of f_frsize; f_bsize steps in where the host leaves that
        // at zero. The free figure uses f_bavail, the blocks open to ordinary users, so it leaves
        // out what is reserved for root.
        uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
        return { .Value = { .FreeBytes = uint64_t(fs.f_bavail) * unit,
                     .TotalBytes = uint64_t(fs.f_blocks) * unit } };
    }

    constexpr uint16_t SectorBytes = 512;
    constexpr uint16_t MaxSectorsPerCluster = 64;
    constexpr uint64_t MaxClusters = 0xFFFF;
} // namespace

DosResult<DosDiskSpace> DosDiskSpaceOf(uint8_t drive)
{
    auto index = DriveIndex(drive);
    if (index.Failed())
        return Failure<DosDiskSpace>(index.Error);
    return WithCriticalErrors<DosResult<DosDiskSpace>>(
        index.Value, RetryOrFail, [&] { return DiskSpaceNow(index.Value); });
}

// Fits byte counts into 16-bit cluster counts by doubling the sectors in a cluster. A drive of 100
// MiB would have 204800 clusters of one sector and 102400 of two; four sectors give 51200, which
// fits.
DosResult<DosFreeSpaceInfo> DosGetFreeSpace(uint8_t drive)
{
    auto space = DosDiskSpaceOf(drive);
    if (space.Failed())
        return Failure<DosFreeSpaceInfo>(space.Error);
    // The smallest cluster that counts the whole drive in 16 bits, at most 32 KiB.
    uint16_t sectors = 1;
    while (sectors < MaxSectorsPerCluster
        && space.Value.TotalBytes / (uint64_t(SectorBytes) * sectors) > MaxClusters)
        sectors = static_cast<uint16_t>(sectors * 2);
    uint64_t cluster = uint64_t(SectorBytes) * sectors;
    DosFreeSpaceInfo info;
    info.SectorsPerCluster = sectors;
    info.BytesPerSector = SectorBytes;
    // From about 2 GiB on, even 32 KiB clusters are too many, and the counts stop at 65535.
    // Without the limit the cast would wrap and a large drive could look almost empty.
    info.AvailableClusters
        = static_cast<uint16_t>(std::min(space.Value.FreeBytes / cluster, MaxClusters));
    info.TotalClusters
        = static_cast<uint16_t>(std::min(space.Value.TotalBytes / cluster, MaxClusters));
    return { .Value = info };
}

// 0 means removable and 1 means not; DosIoctlDeviceParameters reports the same in
// DeviceAttributes.
DosResult<uint8_t> DosIoctlRemovable(uint8_t drive)
{
    auto index = DriveIndex(drive);
    if (index.Failed())
        return index;
    HostDriveKind kind = DescribeDrive(index.Value).Kind;
    if (IsRedirected(kind))
        return Failure<uint8_t>(DosInvalidFunction);
    return { .Value = static_cast<uint8_t>(kind == HostDriveKind::Removable ? 0 : 1) };
}

// A redirected drive is a normal answer here, not an error as in the other IOCTL queries.
DosResult<uint16_t> DosIoctlRemote(uint8_t drive)
{
    auto index = DriveIndex(drive);
    if (index.Failed())
        return Failure<uint16_t>(index.Error);
    // A redirected drive sets bit 12; a local one answers with its block driver's
    // attributes: generic IOCTL (bit 6), the removable-media query (bit 11) and 32-bit
    // sector numbers (bit 1).
    constexpr uint16_t Remote = 0x1000;
    constexpr uint16_t LocalBlockDevice = 0x0842;
    return { .Value = IsRedirected(DescribeDrive(index.Value).Kind) ? Remote : LocalBlockDevice };
}

DosResult<DosDeviceParameters> DosIoctlDeviceParameters(uint8_t drive)
{
    auto index = DriveIndex(drive);
    if (index.Failed())
        return Failure<DosDeviceParameters>(index.Error);
    HostDriveKind kind = DescribeDrive(index.Value).Kind;
    if (IsRedirected(kind))
        return Failure<DosDeviceParameters>(DosInvalidFunction);
    constexpr uint8_t FixedDisk = 5;
    constexpr uint8_t OtherDevice = 7;
    DosDeviceParameters parameters;
    // Type and attributes are tested apart: a kind that is neither Fixed nor Removable gets
    // OtherDevice but counts as not removable.
    parameters.DeviceType = kind == HostDriveKind::Fixed ? FixedDisk : OtherDevice;
    parameters.DeviceAttributes = kind == HostDriveKind::Removable ? 0 : 1;
    parameters.MediaType = 0;
    return { .Value = parameters };
}

DosResult<uint8_t> DosIoctlLogicalDrive(uint8_t drive)
{
    auto index = DriveIndex(drive);
    if (index.Failed())
        return index;
    if (IsRedirected(DescribeDrive(index.Value).Kind))
        return Failure<uint8_t>(DosInvalidFunction);
    return { .Value = 0 };
}

// Counts the CD drives and keeps the index of the first, with 0 for A:. EnsureCdDrives has to come
// before the loop, which looks at the drives that exist by then. First has a meaning when Count is
// above zero.
MscdexDrives MscdexInstallCheck()
{
    EnsureCdDrives();
    MscdexDrives drives;
    for (uint8_t d = 0; d < 26; ++d) {
        if (!DriveExists(d) || DescribeDrive(d).Kind != HostDriveKind::CdRom)
            continue;
        if (drives.Count++ == 0)
            drives.First = d;
    }
    return drives;
}

namespace {
    // File-name parsing (29h).

    bool IsCommonSeparator(char c)
    {
        return c != '\0' && std::string_view(":;.,=+ \t").find(c) != std::string_view::npos;
    }

    bool IsFieldSeparator(char c)
    {
        // Blanks, control characters and the zero that the callers return past the end of the text
        // stop a field here, so their loops need no length test. The cast keeps characters above
        // 0x7F from counting as control characters.
        return static_cast<uint8_t>(c) <= ' '
            || std::string_view("./\"\\[]<>|:;,=+").find(c) != std::string_view::npos;
    }

    // Reads one field at text[i]; false when the text has none there.
    template <size_t N>
    bool ParseField(std::string_view text, size_t& i, std::array<char, N>& field, bool& wild)
    {
        auto at = [&](size_t k) { return k < text.size() ? text[k] : '\0'; };
        // The field is left as it was, so DosParseFileName can keep its old contents when a flag
        // asks for that.
        if (IsFieldSeparator(at(i)))
            return false;
        field.fill(' ');
        size_t n = 0;
        while (!IsFieldSeparator(at(i))) {
            char c = at(i++);
            if (c == '*') {
                wild = true;
                std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), '?');
                n = N;
                continue;
            }
            if (c == '?')
                wild = true;
            if (n < N)
                field[n++] = DosUpperChar(c); // what lies beyond the field is passed over
        }
        return true;
    }
} // namespace

DosParseResult DosParseFileName(std::string_view text, uint8_t flags, DosFcbName& fcb)
{
    constexpr uint8_t SkipSeparators = 0x01;
    constexpr uint8_t KeepDrive = 0x02;
    constexpr uint8_t KeepName = 0x04;
    constexpr uint8_t KeepExtension = 0x08;
    auto at = [&](size_t k) { return k < text.size() ? text[k] : '\0'; };
    size_t i = 0;
    if (flags & SkipSeparators) {
        while (IsCommonSeparator(at(i)))
            ++i;
    }
    while (at(i) == ' ' || at(i) == '\t')
        ++i;
    if (at(i + 1) == ':') {
        char letter = DosUpperChar(at(i));
        int drive = letter - 'A';
        // The position still points at the drive letter, and fcb has not been changed.
        if (drive < 0 || drive >= 26 || !DriveExists(static_cast<uint8_t>(drive)))
            return { 0xFF, i };
        // The drive in fcb counts from 1, which leaves 0 for the current drive.
        fcb.Drive = static_cast<uint8_t>(drive + 1);
        i += 2;
    } else if (!(flags & KeepDrive)) {
        fcb.Drive = 0;
    }
    if (at(i) == '.') {
        // "." and "..", the directories' own entries.
        fcb.Name.fill(' ');
        fcb.Name[0] = '.';
        ++i;
        if (at(i) == '.') {
            fcb.Name[1] = '.';
            ++i;
        }
        if (!(flags & KeepExtension))
            fcb.Extension.fill(' ');
        return { 0, i };
    }
    bool wild = false;
    if (!ParseField(text, i, fcb.Name, wild) && !(flags & KeepName))
        fcb.Name.fill(' ');
    bool has_extension = false;
    if (at(i) == '.') {
        ++i;
        has_extension = ParseField(text, i, fcb.Extension, wild);
    }
    if (!has_extension && !(flags & KeepExtension))
        fcb.Extension.fill(' ');
    return { static_cast<uint8_t>(wild ? 1 : 0), i };
}

// These three errors go to the handler; the rest return to the program directly. DosGeneralFailure
// includes EIO and the errno values that DosErrorFromErrno does not list.
bool IsCriticalError(DosError error)
{
    return error == DosWriteProtected || error == DosNotReady || error == DosGeneralFailure;
}

std::optional<uint8_t> AskCriticalErrorHandler(uint8_t drive, uint8_t flags, DosError error)
{
    if (!g_dos.Handler || g_dos.InHandler)
        return std::nullopt;
    g_dos.InHandler = true;
    uint8_t answer = g_dos.Handler(drive, flags | CriticalDataArea, CriticalCodeOf(error));
    g_dos.InHandler = false;
    // An answer the service did not offer becomes fail, and so does a number above CriticalFail.
    // An Ignore given to DosOpen, for example, ends as DosFailOnInt24. Terminate needs no
    // permission flag.
    if ((answer == CriticalRetry && !(flags & CriticalRetryAllowed))
        || (answer == CriticalIgnore && !(flags & CriticalIgnoreAllowed)) || answer > CriticalFail)
        answer = CriticalFail;
    return answer;
}

// Hands the old handler back so that the caller can restore it later. Setting an empty one
// switches critical-error handling off, and services then return their plain errors.
CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler)
{
    CriticalErrorHandler previous = std::move(g_dos.Handler);
    g_dos.Handler = std::move(handler);
    return previous;
}

// Makes the next count attempts fail with this errno in services that run through
// WithCriticalErrors. Calls outside it, such as DosSeek and DosClose, do not fail from this and
// use none of the count up.
void InjectHostError(int error_number, int count)
{
    g_dos.InjectedErrno = error_number;
    g_dos.InjectedCount = count;
}

// Descriptors are closed first, because the assignment would just forget their numbers. The
// handler, the last error and pending injected errors go as well; DriveMap(), with the current
// drive and directories, is not touched.
void ResetDos()
{
    for (auto& file : g_dos.Files) {
        if (file.Fd >= 0)
            ::close(file.Fd);
    }
    g_dos = {};
}

} // namespace pc
