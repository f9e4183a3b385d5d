#include "platform/dos.h"

#include "platform/dos_names.h"
#include "platform/drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace pc {

namespace {
    // One open file: the host descriptor behind a DOS handle and what DOS let it do.
    struct OpenFile {
        int Fd = -1;
        uint8_t Access = DosOpenRead;
        uint8_t Drive = 0;
        std::string HostPath;
    };

    struct DosState {
        std::array<OpenFile, DosHandleLimit> Files {};
        DosError LastError = DosOk;
    };

    DosState g_dos;

    constexpr uint16_t FirstFileHandle = 5;
    constexpr uint16_t CreateNew = 0x8000; // function 5Bh: fail when the file exists
    constexpr uint16_t AttrReadOnly = 0x01;
    constexpr uint16_t AttrVolumeOrDirectory = 0x18;

    // Every service reports through here, so function 59h knows the last failure.
    DosError Fail(DosError error)
    {
        if (error != DosOk)
            g_dos.LastError = error;
        return error;
    }

    template <class T> DosResult<T> Failure(DosError error)
    {
        return { .Error = Fail(error) };
    }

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

    bool HandleFree()
    {
        for (uint16_t h = FirstFileHandle; h < DosHandleLimit; ++h) {
            if (g_dos.Files[h].Fd < 0)
                return true;
        }
        return false;
    }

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
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != checked.st_dev
            || st.st_ino != checked.st_ino) {
            ::close(fd);
            return { .Error = DosAccessDenied };
        }
        int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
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
        default:
            return O_RDONLY;
        }
    }

    DosResult<uint16_t> CreateNewFile(const ResolvedPath& path, uint16_t attributes)
    {
        mode_t mode = (attributes & AttrReadOnly) ? 0444 : 0666;
        int fd
            = ::open(path.HostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        int error = errno;
        InvalidateDirectory(path.HostDir);
        if (fd < 0)
            return { .Error = DosErrorFromErrno(error, path.HostPath) };
        return AddHandle(fd, DosOpenReadWrite, path.Drive, path.HostPath);
    }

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
        if ((attributes & AttrReadOnly) && ::fchmod(fd.Value, st.st_mode & ~0222 & 07777) != 0) {
            int error = errno;
            ::close(fd.Value);
            return Failure<uint16_t>(DosErrorFromErrno(error));
        }
        return AddHandle(fd.Value, DosOpenReadWrite, path.Drive, path.HostPath);
    }

    bool IsDiskFull(int error)
    {
        return error == ENOSPC || error == EDQUOT || error == EFBIG;
    }
} // namespace

DosError DosErrorFromErrno(int error_number, std::string_view host_path)
{
    switch (error_number) {
    case 0:
        return DosOk;
    case ENOENT: {
        if (host_path.empty())
            return DosFileNotFound;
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

DosResult<uint16_t> DosOpen(std::string_view path, uint8_t mode)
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
    if (DosError error = CheckOpenable(file.HostPath, access != DosOpenRead, st))
        return Failure<uint16_t>(error);
    auto fd = OpenRegularFile(file.HostPath, HostAccess(access), st);
    if (fd.Failed())
        return Failure<uint16_t>(fd.Error);
    return AddHandle(fd.Value, access, file.Drive, file.HostPath);
}

DosResult<uint16_t> DosCreate(std::string_view path, uint16_t attributes)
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
    auto created = CreateNewFile(file, attributes);
    // Someone else made the name in the meantime: then it is an existing file after all.
    if (created.Error == DosFileExists && !(attributes & CreateNew))
        return TruncateExisting(file, attributes);
    if (created.Failed())
        return Failure<uint16_t>(created.Error);
    return created;
}

DosResult<uint16_t> DosRead(uint16_t handle, void* buffer, uint16_t count)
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

DosResult<uint16_t> DosWrite(uint16_t handle, const void* buffer, uint16_t count)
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

DosError DosDelete(std::string_view path)
{
    auto resolved = ResolveDosPath(path, PathUse::Existing);
    if (resolved.Failed())
        return Fail(resolved.Error);
    const ResolvedPath& file = resolved.Value;
    struct stat st { };
    if (::stat(file.HostPath.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || IsReadOnly(st))
            return Fail(DosAccessDenied);
    } else if (errno != ENOENT) {
        return Fail(DosErrorFromErrno(errno, file.HostPath));
    } // else a dangling link, which goes like a file
    int result = ::unlink(file.HostPath.c_str());
    int error = errno;
    InvalidateDirectory(file.HostDir);
    if (result != 0)
        return Fail(DosErrorFromErrno(error, file.HostPath));
    return DosOk;
}

uint8_t DosCurrentDrive()
{
    return DriveMap().CurrentDrive;
}

DosError DosSelectDrive(uint8_t drive)
{
    if (!DriveExists(drive))
        return Fail(DosInvalidDrive);
    DriveMap().CurrentDrive = drive;
    return DosOk;
}

DosResult<std::string> DosCurrentDirectory(uint8_t drive)
{
    DriveMapState& map = DriveMap();
    uint8_t index = drive == 0 ? map.CurrentDrive : static_cast<uint8_t>(drive - 1);
    if (!DriveExists(index))
        return Failure<std::string>(DosInvalidDrive);
    return { .Value = map.CurrentDirs[index] };
}

DosError DosChangeDirectory(std::string_view path)
{
    auto resolved = ResolveDosPath(path, PathUse::Directory);
    if (resolved.Failed())
        return Fail(resolved.Error);
    const ResolvedPath& dir = resolved.Value;
    DriveMap().CurrentDirs[dir.Drive] = dir.DosPath.substr(3);
    return DosOk;
}

DosError DosExtendedError()
{
    return g_dos.LastError;
}

void ResetDos()
{
    for (auto& file : g_dos.Files) {
        if (file.Fd >= 0)
            ::close(file.Fd);
    }
    g_dos = {};
}

} // namespace pc
