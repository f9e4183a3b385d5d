/*
 * Passes file calls on to the platform and records each outcome in g_dos.DosFailed, which the next
 * service overwrites, so callers must test it straight after the call. LastDosError and
 * ShowDosError turn that outcome into a number or a dialog. The drive scan asks the platform about
 * one drive number after another and uses the CD-ROM range that InitDosServices stored. The two
 * handlers take over critical errors and console output. What they replace is kept in g_dos until
 * removal, so that state must not be cleared while they are installed.
 */
#include "toolkit/dos.h"

#include "platform/cp437.h"
#include "platform/runtime.h"
#include "toolkit/dialogs.h"
#include "toolkit/input.h"
#include "toolkit/string_library.h"
#include "toolkit/windows.h"

#include <string>
#include <vector>

namespace tk {

namespace {
    DosServicesState g_dos;

    constexpr uint16_t RemoteBit = 0x1000; // 4409h: a redirected drive
    constexpr uint8_t NoSuchDrive = 0x0F; // 4408h's AL for a drive that is not there

    // Indexed directly by the critical-error code, so the order is fixed and the empty entries
    // hold their places: code 4 has to land on the CRC text.
    constexpr std::array<std::string_view, 18> CriticalErrorTexts = {
        "Schreibschutz ist aktive",
        "Laufwerk nicht bekannt",
        "Laufwerk nicht bereit",
        "",
        "CRC-Fehler",
        "",
        "Seek-Fehler",
        "falsches Diskettenformat",
        "Sektor nicht gefunden",
        "",
        "Allgemeiner Schreibfehler",
        "Allgemeiner Lesefehler",
        "Allgemeiner Fehler",
        "Datei ist gesperrt",
        "Bereich ist gesperrt",
        "Unzulässiger Diskettenwechsel"_cp437,
        "kein FCB frei",
        "zu viele Bereiche gesperrt",
    };

    // Sets DosFailed from a service's outcome and gives the number a caller reads: the value,
    // or the error code.
    template <class T> T Note(const pc::DosResult<T>& result)
    {
        // A failed open with error 2 sets the flag and returns 2, which looks just like handle 2.
        // Only the flag tells them apart.
        g_dos.DosFailed = result.Failed() ? 1 : 0;
        return result.Failed() ? static_cast<T>(result.Error) : result.Value;
    }

    void Note(pc::DosError error)
    {
        g_dos.DosFailed = error != pc::DosOk ? 1 : 0;
    }

    // The AL a DOS call leaves: the answer, or with the carry set the error code.
    uint8_t RegisterAl(const pc::DosResult<uint8_t>& result)
    {
        // Leaves DosFailed alone, so a drive scan does not disturb the outcome of the last file
        // service.
        return result.Failed() ? static_cast<uint8_t>(result.Error) : result.Value;
    }

    bool InCdRomRange(int drive)
    {
        // Drives are 0-based here and the end is exclusive: first drive 3 with a count of 2 covers
        // 3 and 4, which are D: and E:.
        return g_dos.CdDriveCount > 0 && drive >= g_dos.FirstCdDrive
            && drive < g_dos.FirstCdDrive + g_dos.CdDriveCount;
    }

    // Each corner packs the row in the high byte and the column in the low byte, giving 050Ah and
    // 0D44h. The area lies one cell inside the frame that ConsoleCatcher opens at 10,5 to 70,15,
    // so both places must change together.
    ConsoleRect DosWindowInterior()
    {
        // Columns 11 to 69 and rows 6 to 14, 0-based as the console window keeps them.
        return { static_cast<uint16_t>((6 - 1) * 256 + (11 - 1)),
            static_cast<uint16_t>((14 - 1) * 256 + (69 - 1)) };
    }
} // namespace

DosServicesState& DosServices()
{
    return g_dos;
}

void ResetDosServices()
{
    // Must come before the state is cleared: the saved handlers and the installed flags live in
    // g_dos, and without them nothing could be put back.
    RemoveDosHandlers();
    g_dos = {};
}

void InitDosServices()
{
    pc::MscdexDrives drives = pc::MscdexInstallCheck();
    g_dos.CdDriveCount = drives.Count;
    g_dos.FirstCdDrive = drives.Count > 0 ? drives.First : -1;
    g_dos.DosFailed = 0;
}

void SetPendingErrorText(std::string_view text)
{
    g_dos.PendingErrorText = text;
}

uint16_t DosCreate(std::string_view name, uint16_t attr)
{
    return Note(pc::DosCreate(name, attr));
}

uint16_t DosOpen(std::string_view name, uint8_t mode)
{
    return Note(pc::DosOpen(name, mode));
}

void DosClose(uint16_t handle)
{
    Note(pc::DosClose(handle));
}

uint16_t DosRead(uint16_t handle, uint16_t count, void* buffer)
{
    // The platform takes the buffer before the count, the reverse of this function's own order.
    // DosWrite and DosSeek swap their last two arguments in the same way.
    return Note(pc::DosRead(handle, buffer, count));
}

uint16_t DosWrite(uint16_t handle, uint16_t count, const void* buffer)
{
    return Note(pc::DosWrite(handle, buffer, count));
}

int64_t DosSeek(uint16_t handle, uint8_t method, int64_t offset)
{
    return Note(pc::DosSeek(handle, offset, method));
}

void DosRename(std::string_view old_name, std::string_view new_name)
{
    Note(pc::DosRename(old_name, new_name));
}

void DosDelete(std::string_view name)
{
    Note(pc::DosDelete(name));
}

void DosSetAttr(std::string_view name, uint16_t attr)
{
    Note(pc::DosSetAttributes(name, attr));
}

uint32_t DosGetFileTime(uint16_t handle)
{
    return Note(pc::DosGetFileTime(handle));
}

void DosSetFileTime(uint16_t handle, uint16_t time, uint16_t date)
{
    Note(pc::DosSetFileTime(handle, time, date));
}

uint16_t DosDup(uint16_t handle)
{
    return Note(pc::DosDuplicateHandle(handle));
}

uint16_t LastDosError()
{
    // The extended error is asked for only while the flag is set, so an older error is not
    // reported after a successful service.
    return g_dos.DosFailed ? pc::DosExtendedError() : 0;
}

void FirstDrive(DriveScan& scan)
{
    scan.Dos4 = pc::DosVersion().Major >= 4;
    // NextDrive increments before it looks, so starting at 0 makes drive 1, A:, the first one
    // examined.
    scan.Number = 0;
    scan.CurrentDrive = pc::DosCurrentDrive();
    scan.Done = false;
    NextDrive(scan);
}

void NextDrive(DriveScan& scan)
{
    while (!scan.Done) {
        // Number 26 is Z:. Once Done is set, further calls return at once and leave the last
        // drive's fields in place.
        if (++scan.Number > 26) {
            scan.Done = true;
            return;
        }
        auto number = static_cast<uint8_t>(scan.Number);
        auto remote = pc::DosIoctlRemote(number);
        if (remote.Failed())
            continue; // no such drive
        scan.Drive = static_cast<uint8_t>(scan.Number - 1);
        // A first guess: a drive that is not remote counts as a floppy until the removable query
        // below says otherwise.
        scan.Kind = (remote.Value & RemoteBit) ? DriveNetwork : DriveFloppy;
        // A failed query takes part in the comparisons below with its error code, so error 1 reads
        // as a fixed disk and 0Fh skips the drive.
        uint8_t removable = RegisterAl(pc::DosIoctlRemovable(number));
        if (scan.Kind == DriveNetwork) {
            if (InCdRomRange(scan.Drive)) {
                // BL is the 0-based drive, which DOS reads as the 1-based number of the
                // drive before it.
                auto map = pc::DosIoctlLogicalDrive(scan.Drive);
                if (!map.Failed()) {
                    // A nonzero answer drops the drive from the scan and zero makes it a CD-ROM.
                    // If the query fails, it stays listed as a network drive.
                    if (map.Value != 0)
                        continue;
                    scan.Kind = DriveCdRom;
                }
            }
            return;
        }
        if (removable == 1) {
            scan.Kind = DriveFixed;
        } else if (removable == 0) {
            // Numbers 1 and 2, A: and B:, keep DriveFloppy.
            if (scan.Number > 2)
                scan.Kind = DriveRemovable;
        } else if (removable == NoSuchDrive) {
            continue;
        }
        return;
    }
}

uint8_t DriveKindOf(char letter)
{
    // The mask folds lower case onto upper case: 'c' is 63h, becomes 43h, and less 40h gives 3,
    // the 1-based number of C:.
    auto number = static_cast<uint8_t>((static_cast<uint8_t>(letter) & 0x5F) - 0x40);
    auto remote = pc::DosIoctlRemote(number);
    if (remote.Failed())
        return static_cast<uint8_t>(remote.Error);
    if (remote.Value & RemoteBit)
        return 2;
    auto removable = pc::DosIoctlRemovable(number);
    if (removable.Failed())
        return static_cast<uint8_t>(removable.Error);
    if (removable.Value == NoSuchDrive)
        return DriveUndetermined;
    // Removable drives give 0 whatever their letter; DriveRemovable comes only from the scan.
    if (removable.Value == 0)
        return 0;
    // Only drives that are not removable get this far. The device type then separates a fixed disk
    // from another block device, a distinction NextDrive does not make.
    auto parameters = pc::DosIoctlDeviceParameters(number);
    if (parameters.Failed())
        return DriveUndetermined;
    constexpr uint8_t OtherDevice = 7;
    return parameters.Value.DeviceType == OtherDevice ? 3 : 1;
}

void ShowDosError(std::string_view context)
{
    DialogForm* form = OpenDialog(15, 10, 50, 5, 0x77, 0x7F, 0x4F, "DOS-Fehler");
    AddButton(
        3, 5, 10, "~OK", static_cast<uint16_t>(static_cast<int>(IdOk) | ControlDefault), form);
    AddText(2, 2, pc::PathString(context), form);
    if (!g_dos.PendingErrorText.Empty())
        AddText(2, 3, g_dos.PendingErrorText, form);
    else
        AddText(2, 3, DosErrorText(-1), form);
    // Cleared once used, so the next call shows the DOS error's own text again.
    g_dos.PendingErrorText = "";
    for (;;) {
        DialogEvent event;
        // Any other result keeps the dialog open and runs it again.
        if (RunDialog(form, event) == ResultCommand && (event.Id == IdOk || event.Id == IdEsc))
            break;
    }
    CloseDialog(form);
}

void CloseDosWindow()
{
    if (g_dos.DosWindow == -1)
        return;
    CloseWindowNumber(g_dos.DosWindow);
    // With -1 stored, the next caught character opens a fresh window.
    g_dos.DosWindow = -1;
    SetWindow(1, 1, Screen().ScreenCols, Screen().ScreenRows);
}

pc::ShortString<40> CriticalErrorText(uint8_t code)
{
    // The size check keeps codes from 18 up from reading past the table.
    return code < CriticalErrorTexts.size() ? CriticalErrorTexts[code] : std::string_view();
}

uint8_t CriticalErrorHandler(uint8_t drive, uint8_t flags, uint8_t code)
{
    std::string buttons = "~Abbrechen|";
    // Buttons and answers grow in step, so a button's position is its index in answers. If the
    // flags allow only fail and ignore, button 1 means fail and button 2 means ignore.
    std::vector<uint8_t> answers = { pc::CriticalTerminate };
    if (flags & pc::CriticalFailAllowed) {
        buttons += "~Übergehen|"_cp437;
        answers.push_back(pc::CriticalFail);
    }
    if (flags & pc::CriticalRetryAllowed) {
        buttons += "~Wiederholen|";
        answers.push_back(pc::CriticalRetry);
    }
    if (flags & pc::CriticalIgnoreAllowed) {
        buttons += "~Ignorieren|";
        answers.push_back(pc::CriticalIgnore);
    }
    SetCustomButtons(13, 45, static_cast<int>(answers.size()) - 1, buttons);
    std::string message = "Fehler beim ";
    message += (flags & pc::CriticalWriting) ? "schreiben" : "lesen";
    if (flags & pc::CriticalDevice) {
        // A printer port: its number stands where a disk error has the drive.
        message += " auf LPT";
        message += static_cast<char>('1' + drive);
    } else {
        message += " auf Laufwerk ";
        // Drive 0 gives 'A', drive 2 gives 'C'.
        message += static_cast<char>(drive + 0x41);
    }
    message += ": !|";
    message += CriticalErrorText(code).View();
    message += ".";
    int chosen = MessageBox(ButtonsCustom, PictureQuestion, message, "DOS-Fehler");
    // The range is checked before the index is used; a result outside the list is answered like
    // Esc.
    uint8_t answer = chosen >= 0 && chosen < static_cast<int>(answers.size()) && chosen != IdEsc
        ? answers[static_cast<size_t>(chosen)]
        : uint8_t(pc::CriticalIgnore); // Esc
    if (answer == pc::CriticalTerminate)
        pc::Exit(0);
    return answer;
}

void ConsoleCatcher(char c)
{
    ScreenState& screen = Screen();
    // A copy, not a reference, because Ansi() is overwritten below and has to be restored at the
    // end.
    const AnsiState interrupted_ansi = Ansi();
    const uint8_t interrupted_attr = screen.CurrentAttr;
    const ConsoleRect interrupted_window = screen.ConsoleWindow;
    HideMouse();
    if (g_dos.DosWindow == -1) {
        SetWindowTitle("DOS-Fenster", 0x9F, TitleLeft);
        g_dos.DosWindow = OpenWindow(10, 5, 70, 15, 0, 0x70, 0x0F);
        g_dos.CatcherAnsi = {};
        g_dos.CatcherAttr = screen.CurrentAttr;
        Ansi() = g_dos.CatcherAnsi;
        screen.ConsoleWindow = DosWindowInterior();
        // Default colours, then the window cleared.
        AnsiWriteZ("\x1b[0m\x1b[2J");
    } else {
        // Output arrives one character per call, so the writer resumes where the last call left
        // it; otherwise an escape sequence spread over several calls would be lost.
        Ansi() = g_dos.CatcherAnsi;
        screen.CurrentAttr = g_dos.CatcherAttr;
        screen.ConsoleWindow = DosWindowInterior();
    }
    AnsiPutChar(c);
    // The catcher's state is saved before the interrupted code's state goes back, since both use
    // the same globals.
    g_dos.CatcherAnsi = Ansi();
    g_dos.CatcherAttr = screen.CurrentAttr;
    Ansi() = interrupted_ansi;
    screen.CurrentAttr = interrupted_attr;
    screen.ConsoleWindow = interrupted_window;
    ShowMouse();
}

void InstallCriticalErrorHandler()
{
    // A second install would save our own handler as the previous one, and removal would then put
    // it back instead of the original.
    if (g_dos.CriticalInstalled)
        return;
    g_dos.SavedCritical = pc::SetCriticalErrorHandler(&CriticalErrorHandler);
    g_dos.CriticalInstalled = true;
}

void RemoveCriticalErrorHandler()
{
    if (!g_dos.CriticalInstalled)
        return;
    pc::SetCriticalErrorHandler(std::move(g_dos.SavedCritical));
    g_dos.SavedCritical = nullptr;
    g_dos.CriticalInstalled = false;
}

void InstallConsoleCatcher()
{
    if (g_dos.CatcherInstalled)
        return;
    g_dos.SavedCatcher = pc::SetConsoleOutputHook(&ConsoleCatcher);
    // Catching starts only once the hook is in place, and RemoveConsoleCatcher stops it before
    // giving the hook back.
    pc::CatchConsoleOutput(true);
    g_dos.CatcherInstalled = true;
}

void RemoveConsoleCatcher()
{
    if (!g_dos.CatcherInstalled)
        return;
    pc::CatchConsoleOutput(false);
    pc::SetConsoleOutputHook(std::move(g_dos.SavedCatcher));
    g_dos.SavedCatcher = nullptr;
    g_dos.CatcherInstalled = false;
}

void InstallDosHandlers()
{
    InstallCriticalErrorHandler();
    InstallConsoleCatcher();
}

void RemoveDosHandlers()
{
    // Undoes InstallDosHandlers in reverse order. Each half checks its own flag, so this also
    // works when only one or neither is installed.
    RemoveConsoleCatcher();
    RemoveCriticalErrorHandler();
}

} // namespace tk
