#pragma once
// DOS over the host file system: the INT 21h services the programs call, each a plain
// function with the inputs and results of the DOS call. Paths are DOS paths in code page
// 437 ("C:\SRV\DATEN\RE~B445T.PDF"); the drive map and the name layer turn them into host
// paths. A failure is a DOS extended error code, which function 59h also reports.

#include "platform/short_string.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

struct DirListing; // dos_names.h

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

// The attribute bits of directory entries.
enum DosAttribute : uint8_t {
    DosAttrReadOnly = 0x01,
    DosAttrHidden = 0x02,
    DosAttrSystem = 0x04,
    DosAttrVolume = 0x08,
    DosAttrDirectory = 0x10,
    DosAttrArchive = 0x20,
};

// The host file a directory entry stood for when it was read: its host name in that
// directory and the device and inode of the name itself (a link's own, never what it points
// to). An operation on what a program showed acts on this file and no other: when the name
// has gone or now holds another file, it fails with 2 for that file.
struct HostIdentity {
    std::string HostName;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    // The file's birth time in nanoseconds where the host keeps one, else -1: an inode number
    // freed and given again to a new file under the same name is told apart by it.
    int64_t BirthNs = -1;
    bool Known() const { return !HostName.empty(); }
};

// For the platform's own services: whether what name (relative to the directory descriptor
// dir_fd, or a whole path with AT_FDCWD) holds now, never following a link, still is the
// file identity stood for: 0, 2 when the name has gone or holds another file, else the DOS
// code of the host's error. mode receives the file's type bits.
DosError CheckHostIdentity(
    int dir_fd, const std::string& name, const HostIdentity& identity, uint32_t* mode = nullptr);

// 4Eh / 4Fh: find first and find next. The record holds what the DTA holds, and the
// search itself: the directory's listing as it was at find first, so creating or deleting
// names during a walk neither repeats nor skips the others.
//
// The pattern is the last name of the path, with "*" and "?" as DOS reads them over the
// 11 characters of the 8.3 name: "*" fills the rest of the name or extension with "?", "?"
// matches any character and the blanks of a shorter name, and what stands beyond 8 or 3
// characters is ignored ("*.*" finds every name, "*" the names without extension). Names are
// the DOS names the name layer gives (aliases included).
//
// The attribute mask as DOS applies it: files without hidden, system and directory bits are
// always found, hidden, system and directory entries only when the mask has their bit;
// read-only and archive never matter. A mask of only the volume bit (with read-only and
// archive ignored) finds the volume label alone: at the root of a drive the file system's
// label, anywhere else nothing. Any other mask with the volume bit finds the label too, at
// the root and as the first entry, when the pattern matches it. A directory other than the
// root also shows "." and "..", first, when the mask asks for directories.
//
// Errors: 3 for a directory that is not there or an invalid pattern, 15 for a drive that
// does not exist, 18 when nothing (more) matches.
struct DosFindSearch {
    std::shared_ptr<const DirListing> Listing;
    std::string HostDir;
    std::array<char, 11> Pattern {};
    uint8_t Mask = 0;
    uint8_t Drive = 0;
    bool AtRoot = false;
    bool Active = false;
    size_t Next = 0; // the label, ".", "..", then the listing's entries
};

struct DosFindData {
    uint8_t Attribute = 0;
    uint16_t Time = 0; // packed as DOS keeps it, see dos_attributes.h
    uint16_t Date = 0;
    uint64_t Size = 0; // 64-bit: a file over 4 GiB shows its size
    ShortString<12> Name; // "NAME.EXT" as the directory shows it
    bool SymbolicLink = false; // a host link: recursive walks do not go into it
    HostIdentity Host; // empty for the label, "." and ".."
    DosFindSearch Search;

    // The DTA's 32-bit size, which stops at FFFFFFFFh.
    uint32_t Size32() const
    {
        return Size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(Size);
    }
    // Date in the high word, time in the low word.
    uint32_t PackedTime() const { return static_cast<uint32_t>(Date) << 16 | Time; }
};

DosError DosFindFirst(std::string_view path_pattern, uint8_t attributes, DosFindData& found);
DosError DosFindNext(DosFindData& found);

// The DOS path that names the file identity stood for in the directory dos_dir, with the
// name the directory shows it under now: 2 when that file has gone or another one holds its
// host name, 3 when the directory cannot be reached.
DosResult<std::string> DosPathOfEntry(std::string_view dos_dir, const HostIdentity& identity);

// 39h: 5 when the name exists. 3Ah: 16 for the current directory of its drive, 5 when it is
// not empty or is a root, 3 when it is no directory. A host link is never followed to
// remove what it points to.
DosError DosMakeDirectory(std::string_view path);
DosError DosRemoveDirectory(std::string_view path);
// 56h: renames or moves a file or directory on one drive; the new name is made as DOS
// passes it. 5 when the new name exists (nothing is changed, also not when the old name
// is the same file), 17 when the names lie on different drives or host file systems.
DosError DosRename(std::string_view old_path, std::string_view new_path);
// 4300h / 4301h, see dos_attributes.h. Set takes 01h, 02h, 04h and 20h (10h on a
// directory); 08h, 10h on a file or any higher bit is 5. A root shows 10h.
DosResult<uint16_t> DosGetAttributes(std::string_view path);
DosError DosSetAttributes(std::string_view path, uint16_t attributes);
// 5700h / 5701h: the modification time of a handle's file, packed; date in the high word.
DosResult<uint32_t> DosGetFileTime(uint16_t handle);
DosError DosSetFileTime(uint16_t handle, uint16_t time, uint16_t date);
// 45h: a second handle for the same open file, sharing its position.
DosResult<uint16_t> DosDuplicateHandle(uint16_t handle);

// 30h.
struct DosVersionNumber {
    uint8_t Major = 0;
    uint8_t Minor = 0;
};
DosVersionNumber DosVersion();

// 36h: free space in DOS's 16-bit form, for drive 0 the current one, 1 = A:. Like DOS 7,
// it reports at most 2 GiB (65535 clusters of 64 sectors of 512 bytes); 15 for a drive
// that does not exist.
struct DosFreeSpaceInfo {
    uint16_t SectorsPerCluster = 0; // AX
    uint16_t AvailableClusters = 0; // BX
    uint16_t BytesPerSector = 0; // CX
    uint16_t TotalClusters = 0; // DX
};
DosResult<DosFreeSpaceInfo> DosGetFreeSpace(uint8_t drive);
// The same in bytes, 64-bit, from statvfs: what the programs show.
struct DosDiskSpace {
    uint64_t FreeBytes = 0;
    uint64_t TotalBytes = 0;
};
DosResult<DosDiskSpace> DosDiskSpaceOf(uint8_t drive);

// IOCTL, drive 0 the current one, 1 = A:; 15 for a drive that does not exist. Remote and
// CD-ROM drives are redirected drives, as MSCDEX's are: 4409h sets bit 12 of DX for them,
// and the block-device functions answer 1 (invalid function).
// 4408h: 0 removable, 1 fixed.
DosResult<uint8_t> DosIoctlRemovable(uint8_t drive);
// 4409h: DX, the device attribute word.
DosResult<uint16_t> DosIoctlRemote(uint8_t drive);
// 440Dh with CX = 0860h: the start of the device parameter block. Device type 5 is a
// fixed disk, 7 anything else (RAM drives, removable media).
struct DosDeviceParameters {
    uint8_t SpecialFunctions = 0;
    uint8_t DeviceType = 0;
    uint16_t DeviceAttributes = 0; // bit 0: not removable
    uint16_t Cylinders = 0;
    uint8_t MediaType = 0;
};
DosResult<DosDeviceParameters> DosIoctlDeviceParameters(uint8_t drive);
// 440Eh: AL, 0 when the drive has only one letter (always, here).
DosResult<uint8_t> DosIoctlLogicalDrive(uint8_t drive);

// 29h: parses a file name at the start of text into an FCB's drive, name and extension.
// Flags (AL): bit 0 skips leading separators, bit 1 keeps the drive byte when the text
// names none, bits 2 and 3 keep the name and the extension when the text has none (else
// they become blanks). Status (AL): 0, 1 when the name holds wildcards ("*" fills with
// "?"), FFh for a drive letter that names no drive. Consumed is where parsing stopped (SI).
struct DosFcbName {
    uint8_t Drive = 0; // 0 the current drive, 1 = A:
    std::array<char, 8> Name { ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ' };
    std::array<char, 3> Extension { ' ', ' ', ' ' };
};
struct DosParseResult {
    uint8_t Status = 0;
    size_t Consumed = 0;
};
DosParseResult DosParseFileName(std::string_view text, uint8_t flags, DosFcbName& fcb);

// Interrupt 2Fh, AX = 1500h: how many CD-ROM drives there are (BX) and the first one's
// number (CX, 0 = A:; 0 when there is none).
struct MscdexDrives {
    uint16_t Count = 0;
    uint16_t First = 0;
};
MscdexDrives MscdexInstallCheck();

// The critical-error handler (interrupt 24h). Write protection (EROFS, 19), a medium that is
// not there (ENOMEDIUM and ENXIO, 21) and device failures (EIO, 31) reach it from inside
// the service, with the drive (0 = A:), the flags and DOS's critical-error code. Its answer:
// retry repeats the host call, fail gives error 83, ignore gives success with no effect,
// and terminate ends the program through the exit chain with code 0. An answer the flags
// do not allow counts as fail, as in DOS. Without a handler the service fails with the
// code itself (19, 21, 31); inside the handler no second one is asked.
//
// Ignore is allowed where success without effect makes sense: writes (the count as if
// written), deletes, renames, directories, attributes and times. Opening, creating,
// reading, searching and asking for values allow retry and fail only.
enum CriticalAnswer : uint8_t {
    CriticalIgnore = 0,
    CriticalRetry = 1,
    CriticalTerminate = 2,
    CriticalFail = 3,
};
enum CriticalFlag : uint8_t {
    CriticalWriting = 0x01, // bit 0: 0 reading, 1 writing
    CriticalDataArea = 0x06, // bits 1-2: the disk area, here always the data
    CriticalFailAllowed = 0x08,
    CriticalRetryAllowed = 0x10,
    CriticalIgnoreAllowed = 0x20,
    CriticalDevice = 0x80, // bit 7: a character device (a printer port), not a disk
};
enum CriticalCode : uint8_t {
    CriticalWriteProtect = 0x00,
    CriticalDriveNotReady = 0x02,
    CriticalWriteFault = 0x0A,
    CriticalGeneralFailure = 0x0C,
};
using CriticalErrorHandler = std::function<uint8_t(uint8_t drive, uint8_t flags, uint8_t code)>;
// Installs the handler (empty: none) and returns the one installed before.
CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler);

// For tests: the next count services that reach the host fail as if the host had answered
// error_number, before anything is done.
void InjectHostError(int error_number, int count = 1);

// Handles are numbered as DOS numbers them: 0 to 4 are the standard devices, which these
// services do not serve (6), and files get the lowest free number from 5 up to
// DosHandleLimit - 1. Handles are not inherited by programs started from here.
inline constexpr uint16_t DosHandleLimit = 255;

// For the platform's own wrappers: errno becomes a DOS code here, once. ENOENT is 2 when the
// directory that should hold host_path exists, else 3; without host_path it is 2.
DosError DosErrorFromErrno(int error_number, std::string_view host_path = {});
// For the platform's other host services: whether an error goes to the critical-error
// handler, and the handler's answer as DOS takes it (one the flags do not allow is fail).
// Nothing when no handler is installed or one is being asked already.
bool IsCriticalError(DosError error);
std::optional<uint8_t> AskCriticalErrorHandler(uint8_t drive, uint8_t flags, DosError error);

// Every unit test starts with no open handles, no error, no critical-error handler.
void ResetDos();

} // namespace pc
