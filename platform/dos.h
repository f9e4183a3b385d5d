#pragma once
// DOS over the host file system: the INT 21h services the programs call, each a plain
// function with the inputs and results of the DOS call. Paths are DOS paths in code page
// 437 ("C:\SRV\DATEN\REPORT~1.PDF"); the drive map and the name layer turn them into host
// paths. A failure is a DOS extended error code, which function 59h also reports.

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

using DosError = uint16_t; // DOS extended error code; 0 is success

// DOS extended error codes the programs meet.
enum DosErrorCode : DosError {
    DosOk = 0,
    DosInvalidFunction = 1,
    DosFileNotFound = 2,
    DosPathNotFound = 3,
    DosTooManyOpenFiles = 4,
    DosAccessDenied = 5,
    DosInvalidHandle = 6,
    DosInsufficientMemory = 8,
    DosInvalidAccess = 12,
    DosInvalidDrive = 15,
    DosRemoveCurrentDirectory = 16, // attempt to remove the current directory
    DosNotSameDevice = 17,
    DosNoMoreFiles = 18,
    DosWriteProtected = 19,
    DosNotReady = 21,
    DosWriteFault = 29,
    DosReadFault = 30,
    DosGeneralFailure = 31,
    DosSharingViolation = 32,
    DosDiskFull = 39,
    DosFileExists = 80,
    DosCannotMake = 82,
    DosFailOnInt24 = 83,
};

template <class T> struct DosResult {
    T Value {};
    DosError Error = DosOk;
    bool Failed() const { return Error != DosOk; }
};

enum DosOpenMode : uint8_t {
    DosOpenRead = 0,
    DosOpenWrite = 1,
    DosOpenReadWrite = 2,
};

enum DosSeekOrigin : uint8_t {
    DosSeekStart = 0,
    DosSeekCurrent = 1,
    DosSeekEnd = 2,
};

// 3Dh: open an existing file; mode bits 0-2 are the access (0 read, 1 write, 2 both, else
// 12), the sharing and inheritance bits are ignored. Only regular files open: directories,
// FIFOs, sockets and devices are refused (5) without any wait. A read-only file (no write
// permission for its owner) does not open for writing (5), for root neither, as in DOS.
DosResult<uint16_t> DosOpen(std::string_view path, uint8_t mode);
// 3Ch: create a file, or truncate an existing one (5 when it is read-only, a directory or no
// regular file); with bit 15 of attributes set, 5Bh: fail with 80 when the name exists. A new
// file gets the host name as the path gives it ("karudo.bat" stays lower-case); attribute
// 01h makes it read-only once created, the handle still writes. Attributes 08h and 10h are
// refused (5).
DosResult<uint16_t> DosCreate(std::string_view path, uint16_t attributes);
// 3Fh / 40h. Reading at the end returns a short count. A write that hits a full disk
// returns a short count, as DOS does; writing 0 bytes sets the end of the file to the
// current position. 5 when the handle's access does not allow it.
DosResult<uint16_t> DosRead(uint16_t handle, void* buffer, uint16_t count);
DosResult<uint16_t> DosWrite(uint16_t handle, const void* buffer, uint16_t count);
// 3Eh.
DosError DosClose(uint16_t handle);
// 42h, with 64-bit positions; 1 for an origin beyond 2 or a position before the start.
DosResult<int64_t> DosSeek(uint16_t handle, int64_t offset, uint8_t origin);
// 41h: 5 for a directory or a read-only file.
DosError DosDelete(std::string_view path);

// 19h / 0Eh: drive numbers 0 = A:, 2 = C:; 15 for a drive that does not exist.
uint8_t DosCurrentDrive();
DosError DosSelectDrive(uint8_t drive);
// 47h: drive 0 the current one, 1 = A:; the directory without drive and leading ""
// ("SRV\DATEN", empty at the root). Each drive keeps its own.
DosResult<std::string> DosCurrentDirectory(uint8_t drive = 0);
// 3Bh: sets the current directory of the drive the path names, which need not be the
// current drive.
DosError DosChangeDirectory(std::string_view path);

// 59h: the code of the last failed call.
DosError DosExtendedError();

// Handles are numbered as DOS numbers them: 0 to 4 are the standard devices, which these
// services do not serve (6), and files get the lowest free number from 5 up to
// DosHandleLimit - 1. Handles are not inherited by programs started from here.
inline constexpr uint16_t DosHandleLimit = 255;

// For the platform's own wrappers: errno becomes a DOS code here, once. ENOENT is 2 when the
// directory that should hold host_path exists, else 3; without host_path it is 2.
DosError DosErrorFromErrno(int error_number, std::string_view host_path = {});

// Every unit test starts with no open handles and no error; closes what is still open.
void ResetDos();

} // namespace pc
