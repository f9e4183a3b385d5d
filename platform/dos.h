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
    DosInvalidDrive = 15,
    DosCurrentDirectory = 16,
    DosNotSameDevice = 17,
    DosNoMoreFiles = 18,
    DosWriteProtected = 19,
    DosNotReady = 21,
    DosWriteFault = 29,
    DosReadFault = 30,
    DosGeneralFailure = 31,
    DosSharingViolation = 32,
    DosFileExists = 80,
    DosCannotMake = 82,
    DosFailOnInt24 = 83,
};

template <class T>
struct DosResult {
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

// 3Dh: open an existing file. FIFOs, sockets and devices are never opened (access denied).
DosResult<uint16_t> DosOpen(std::string_view path, uint8_t mode);
// 3Ch: create or truncate a file.
DosResult<uint16_t> DosCreate(std::string_view path, uint16_t attributes);
// 3Fh / 40h. A write that hits a full disk returns a short count, as DOS does.
DosResult<uint16_t> DosRead(uint16_t handle, void* buffer, uint16_t count);
DosResult<uint16_t> DosWrite(uint16_t handle, const void* buffer, uint16_t count);
// 3Eh.
DosError DosClose(uint16_t handle);
// 42h, with 64-bit positions.
DosResult<int64_t> DosSeek(uint16_t handle, int64_t offset, uint8_t origin);
// 41h.
DosError DosDelete(std::string_view path);

// 19h / 0Eh: drive numbers 0 = A:, 2 = C:.
uint8_t DosCurrentDrive();
DosError DosSelectDrive(uint8_t drive);
// 47h: drive 0 the current one, 1 = A:; the directory without drive and leading "\".
DosResult<std::string> DosCurrentDirectory(uint8_t drive = 0);
// 3Bh.
DosError DosChangeDirectory(std::string_view path);

// 59h: the code of the last failed call.
DosError DosExtendedError();

} // namespace pc
