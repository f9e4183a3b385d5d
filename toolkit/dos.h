#pragma once
// The toolkit's thin layer over the DOS file services. Every service reports through one
// flag, DosFailed, instead of raising errors: callers test it after each call and decide
// what to show, mostly with ShowDosError, which shows the German text of the DOS error.
//
// Beside it stand the programs' two handlers. The critical-error handler asks in a
// "DOS-Fehler" box what to do when a disk is write-protected, not ready or failing, instead
// of DOS's own prompt. The console-output catcher shows whatever reaches standard output and
// standard error while the program owns the screen in a "DOS-Fenster" window instead of
// letting it spoil the screen. The same module counts the CD-ROM drives at start and
// enumerates the drives with their kinds.
//
// Names longer than 127 characters are not cut to another name: the platform refuses them
// with error 3.

#include "platform/pc/console_output.h"
#include "platform/dos/dos.h"
#include "platform/short_string.h"
#include "toolkit/ansi.h"
#include "toolkit/screen.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace tk {

// The kinds the drive scan gives, named in the drive list of the file manager.
enum DriveKind : uint8_t {
    DriveFloppy = 0, // A: or B:, removable
    DriveFixed = 1,
    DriveNetwork = 2,
    DriveRam = 3, // DriveKindOf's "other block device"
    DriveCdRom = 4,
    DriveRemovable = 5, // a removable drive beyond B:
    DriveUndetermined = 6, // DriveKindOf only
};

struct DriveScan {
    uint8_t Drive = 0; // 0 = A:
    uint8_t Kind = DriveFloppy;
    int Number = 0; // the 1-based number of the drive being examined
    uint8_t CurrentDrive = 0; // at the start of the scan
    bool Dos4 = false; // DOS version 4 or later
    bool Done = false;
};

struct DosServicesState {
    uint8_t DosFailed = 0; // 1 when the latest service of this module failed
    int FirstCdDrive = -1; // 0 = A:, -1 when there is none
    int CdDriveCount = 0;
    int DosWindow = -1; // the "DOS-Fenster" window, -1 when none is open
    pc::PathString PendingErrorText; // shown once by the next ShowDosError instead
    bool CriticalInstalled = false;
    bool CatcherInstalled = false;
    pc::CriticalErrorHandler SavedCritical; // what was installed before ours
    pc::ConsoleOutputHook SavedCatcher;
    // The catcher's own writer: it runs whenever the program polls, in the middle of
    // whatever else draws, so the colour, console window and writer state of the code it
    // interrupts stay untouched.
    AnsiState CatcherAnsi;
    uint8_t CatcherAttr = 0x07;
};

DosServicesState& DosServices();
// Forgets the state and removes the handlers: for tests.
void ResetDosServices();
// Module start: the CD-ROM drives from the CD-ROM extension (interrupt 2Fh, 1500h).
void InitDosServices();

inline bool DosFailed()
{
    return DosServices().DosFailed != 0;
}
// Leaves a text for the next ShowDosError ("Diskette/Platte voll").
void SetPendingErrorText(std::string_view text);

// The file services (3Ch/5Bh, 3Dh, 3Eh, 3Fh, 40h, 42h, 56h, 41h, 4301h, 5700h, 5701h, 45h).
// A result that is a number is the error code when DosFailed is set.
uint16_t DosCreate(std::string_view name, uint16_t attr); // bit 15 of attr: must be new
uint16_t DosOpen(std::string_view name, uint8_t mode); // 0 read, 1 write, 2 both
void DosClose(uint16_t handle);
uint16_t DosRead(uint16_t handle, uint16_t count, void* buffer);
uint16_t DosWrite(uint16_t handle, uint16_t count, const void* buffer);
int64_t DosSeek(uint16_t handle, uint8_t method, int64_t offset); // the new position
void DosRename(std::string_view old_name, std::string_view new_name);
void DosDelete(std::string_view name);
void DosSetAttr(std::string_view name, uint16_t attr);
uint32_t DosGetFileTime(uint16_t handle); // date in the high word, time in the low word
void DosSetFileTime(uint16_t handle, uint16_t time, uint16_t date);
uint16_t DosDup(uint16_t handle);
// The help viewer's: 0 when DosFailed is clear, else the extended error (59h).
uint16_t LastDosError();

// The drives one by one with their kinds; FirstDrive finds the first.
void FirstDrive(DriveScan& scan);
// Finds the next drive; sets Done after Z:.
void NextDrive(DriveScan& scan);
// 0 removable, 1 fixed, 2 remote, 3 other block device, 6 not determined, or the DOS error
// code (0Fh for a letter that names no drive).
uint8_t DriveKindOf(char letter);

// The "DOS-Fehler" dialog: the context (cut to 127) and the pending text or the text of
// the last DOS error, until OK or Esc.
void ShowDosError(std::string_view context);
// Closes the "DOS-Fenster" window when it is open; the console window becomes the whole
// screen again.
void CloseDosWindow();

// The handlers. The critical-error handler asks in a MessageBox with the buttons the flags
// allow; "~Abbrechen" ends the program with exit code 0, Esc answers ignore.
uint8_t CriticalErrorHandler(uint8_t drive, uint8_t flags, uint8_t code);
// Opens the "DOS-Fenster" window with the first character and feeds every character to the
// ANSI writer inside it.
void ConsoleCatcher(char c);
// The program's own texts of DOS's critical-error codes; empty beyond 17.
pc::ShortString<40> CriticalErrorText(uint8_t code);

// Installing saves what was there before; removing puts it back. The file manager's
// start-up installs both, its exit handler and a command run in place remove them; the
// help viewer installs them one by one.
void InstallCriticalErrorHandler();
void RemoveCriticalErrorHandler();
void InstallConsoleCatcher();
void RemoveConsoleCatcher();
void InstallDosHandlers();
void RemoveDosHandlers();

} // namespace tk
