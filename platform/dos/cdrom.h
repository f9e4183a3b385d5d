#pragma once
// The CD-ROM extension (interrupt 2Fh, AH = 15h): which drives are CD-ROM drives, and the
// device requests sent to them (AX = 1510h), answered by the host drivers: a real drive
// through the Linux CD-ROM ioctls, or the disc image drive.
//
// The drives: every drive letter whose mount is a CD-ROM file system on a CD device is a
// real drive. Besides, the environment variable KARUCD names one drive of its own:
//
//     KARUCD="D=/home/anna/cd/album.cue;/home/anna/cd/live.cue"   disc images
//     KARUCD="E=/dev/sr0"                                         a real drive
//
// an optional drive letter and "=", then a CD device, or one or more CUE sheets separated
// by ";" (the drive's discs: closing the tray inserts the next). Without KARUCD the CUE
// sheets in the "cd" directory of the program directory (else of the installed defaults)
// form the image drive, when there are any. The drive takes the first free letter from D:
// on unless one is given; its directory is that of its CUE sheets (or the mount of the
// device, else an empty directory of the user's own).

#include "platform/dos/cd_device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// A device request header as the extension reads it. IOCTL requests carry their control
// block in Transfer (the control code in its first byte); PLAY AUDIO its addressing mode
// (1: minute/second/frame, 0: sector numbers), start and number of frames.
struct CdRequest {
    uint8_t Length = 0;
    uint8_t Subunit = 0;
    uint8_t Command = 0;
    uint16_t Status = 0;
    uint8_t* Transfer = nullptr;
    uint16_t TransferCount = 0;
    uint8_t AddressingMode = 0;
    uint32_t Start = 0;
    uint32_t Frames = 0;
};

inline constexpr uint8_t CdIoctlInput = 0x03;
inline constexpr uint8_t CdIoctlOutput = 0x0C;
inline constexpr uint8_t CdPlayAudio = 0x84;
inline constexpr uint8_t CdStopAudio = 0x85;
inline constexpr uint8_t CdResumeAudio = 0x88;

// The status word: done, busy while audio plays, error with its code in the low byte.
inline constexpr uint16_t CdStatusDone = 0x0100;
inline constexpr uint16_t CdStatusBusy = 0x0200;
inline constexpr uint16_t CdStatusError = 0x8000;
inline constexpr uint8_t CdErrorNotReady = 0x02;
inline constexpr uint8_t CdErrorUnknownCommand = 0x03;
inline constexpr uint8_t CdErrorSectorNotFound = 0x08;
inline constexpr uint8_t CdErrorGeneral = 0x0C;

// AX = 150Dh: the numbers (0 = A:) of the CD-ROM drives, one byte each, at most 26.
std::vector<uint8_t> MscdexDriveLetters();
// AX = 1510h: sends a request to a drive (0 = A:) and sets its status word.
void MscdexSendRequest(uint16_t drive, CdRequest& request);

// The driver behind a drive letter; nullptr when the letter is no CD-ROM drive of ours.
std::shared_ptr<CdDevice> CdDeviceOf(uint8_t drive);
// Makes drive a CD-ROM drive served by device (tests, and the configuration); nullptr
// takes it away.
void SetCdDevice(uint8_t drive, std::shared_ptr<CdDevice> device);

// Reads KARUCD (or the default image directory) once and maps the drive; later calls do
// nothing until ResetCdDrives. Returns why an entry was left out, or empty.
std::string EnsureCdDrives();
// Sets up the drive of a configuration text in the form of KARUCD.
std::string ConfigureCdDrive(std::string_view config);
void ResetCdDrives();

} // namespace pc
