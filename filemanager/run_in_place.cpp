/*
 * Runs the command interpreter while the program's memory arena is parked in extended memory or in
 * a swap file. RunInPlace fixes the order: Choose picks the medium, GiveScreenAway fills the
 * screen buffer, Out copies the arena, and after the command the arena is retaken, In refills it
 * and TakeScreenBack draws the old screen. That buffer lies inside the arena, so it must be filled
 * before Out and cannot be used between the release and a successful In. A failure in Choose or
 * Out leads back to the file manager; a failed release, retake or restore ends the program through
 * EndProgram.
 */
#include "filemanager/run_in_place.h"

#include "filemanager/startup.h"
#include "platform/cp437.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/drives.h"
#include "platform/dos/memory_arena.h"
#include "platform/dos/process.h"
#include "platform/dos/xms.h"
#include "platform/pc/backend.h"
#include "platform/pc/video.h"
#include "platform/runtime.h"
#include "toolkit/dialogs.h"
#include "toolkit/dos.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/screen_mode.h"
#include "toolkit/settings.h"
#include "toolkit/string_library.h"
#include "toolkit/strings.h"

#include <array>
#include <cstdio>
#include <vector>

namespace fm {

namespace {
    InPlaceState g_in_place;

    constexpr std::string_view Title = "Befehl intern ausführen"_cp437;
    constexpr size_t CommandLimit = 127;
    constexpr uint8_t HiddenAttribute = 0x02;
    // ReleaseArena and RetakeArena answer with a plain bool, so their failures are reported with
    // this fixed code.
    constexpr pc::DosError NotEnoughMemory = pc::DosInsufficientMemory;

    // The DOS screen while the command has the terminal: what DOS writes to the console.
    void WriteDos(std::string_view cp437)
    {
        const std::string text = pc::HostText(cp437);
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Progress text comes in pieces without a line end, so each piece is flushed; this also
        // puts it out before the command writes to the same terminal.
        std::fflush(stdout);
    }

    void WriteDosLine(std::string_view cp437)
    {
        WriteDos(cp437);
        WriteDos("\n");
    }

    // With the hook set this returns, so each caller has to clean up first and return right after
    // it.
    void EndProgram(int code)
    {
        if (g_in_place.EndProgram)
            g_in_place.EndProgram(code);
        else
            pc::Exit(code);
    }

    void ShowFailure(std::string_view first_line, std::string_view error_text)
    {
        // The two parts are joined by '|', as in "Swapdatei kann nicht erstellt werden
        // !|Diskette/Platte voll".
        std::string text(first_line);
        text += '|';
        text += error_text;
        tk::MessageBox(tk::ButtonsOk, tk::PictureInformation, text, Title);
    }

    std::string ErrorText(pc::DosError error)
    {
        if (error == pc::DosDiskFull)
            return "Diskette/Platte voll";
        return tk::DosErrorText(error).Str();
    }

    // Steps 3 to 6 and the hand-over: the screen and the terminal go to DOS.
    void GiveScreenAway(std::span<uint8_t> screen_buffer)
    {
        const StartupState& start = Startup();
        tk::HideMouse();
        tk::RemoveDosHandlers();
        const auto& screen = tk::Screen();
        // The copy has to be made before SetScreenMode below changes the screen, and with the
        // mouse pointer already hidden.
        tk::SaveRect(1, 1, screen.ScreenCols, screen.ScreenRows, screen_buffer);
        tk::Screen().CurrentAttr = 0x07;
        tk::SetScreenMode(start.StartRows, start.StartColumns, 0);
        // StartScreen fits the start mode's rows and columns, so it is put back after that mode
        // has been set.
        if (start.Setting.SaveBackGround && !start.StartScreen.empty()) {
            tk::RestoreRect(
                1, 1, tk::Screen().ScreenCols, tk::Screen().ScreenRows, start.StartScreen);
            pc::SetCursorPosition(start.StartCursorColumn, start.StartCursorRow);
        }
        tk::SetCursorShape(12, 13);
        // The terminal as it was before the program: its own screen, cooked mode, no mouse
        // or keyboard protocols, the real standard output and error.
        pc::ActiveBackend().Suspend();
    }

    // Steps 13b to 13e: the file manager takes the terminal and its screen again; without
    // a screen buffer (memory that cannot be reached) the screen stays empty.
    void TakeScreenBack(std::span<const uint8_t> screen_buffer, bool new_background)
    {
        StartupState& start = Startup();
        // Asked for after a command has run: what it left on the screen becomes the new start
        // screen, which the next GiveScreenAway shows. Cursor, size and contents are taken here,
        // before Resume and SetScreenMode bring back the file manager's own screen.
        if (new_background && start.Setting.SaveBackGround) {
            const auto cursor = pc::GetCursor();
            start.StartCursorColumn = cursor.Column;
            start.StartCursorRow = cursor.Row;
            tk::InitScreen();
            start.StartColumns = tk::Screen().ScreenCols;
            start.StartRows = tk::Screen().ScreenRows;
            start.StartScreen.assign(
                tk::RectBufferSize(1, 1, start.StartColumns, start.StartRows), 0);
            tk::SaveRect(1, 1, start.StartColumns, start.StartRows, start.StartScreen);
        }
        pc::ActiveBackend().Resume();
        const Settings& s = start.Setting;
        const int32_t small_font = tk::IniNumber(start.SettingsPath.View(), "Screen", "SmallFont");
        tk::SetScreenMode(s.Zeilen, s.Spalten, small_font);
        tk::SetIntenseBackground(tk::Bit7::BrightBackground);
        tk::SetCursorShape(0x26, 0);
        tk::ReinstallMouse();
        const auto& screen = tk::Screen();
        // Mouse rows count in steps of 8 per text row: 25 rows give the range 0 to 192, 50 rows 0
        // to 392.
        tk::SetMouseRowRange(0, static_cast<uint16_t>((screen.ScreenRows - 1) * 8));
        if (!screen_buffer.empty())
            tk::RestoreRect(1, 1, screen.ScreenCols, screen.ScreenRows, screen_buffer);
        tk::InstallDosHandlers();
        tk::ShowMouse();
    }

    // Step 10: the interpreter, in the host directory of the current DOS directory. A
    // missing COMSPEC or one that does not start is not reported.
    void RunInterpreter(std::string_view command_line)
    {
        const std::string comspec = pc::Environment("COMSPEC");
        // Returning here is no failure for RunInPlace: it goes on to bring memory and screen back
        // as after a command that ran.
        if (comspec.empty())
            return;
        // The first argument is the interpreter itself. A non-empty command line follows as one
        // single argument, not split at blanks; an empty one adds nothing.
        std::vector<std::string> arguments = { comspec };
        if (!command_line.empty())
            arguments.push_back(pc::HostText(command_line));
        auto dir = pc::CurrentHostDirectory();
        pc::RunHostProgram(comspec, arguments, dir.Failed() ? std::string() : dir.Value);
    }

    void ShowDamagedData()
    {
        WriteDosLine("DATA-Seg corruptet.");
        WriteDosLine("VAR Startup is <" + Startup().ProgramDir.Str() + ">");
        WriteDosLine("press key...");
        // The backend is still suspended at this point, so the key is awaited on the terminal
        // itself.
        if (g_in_place.WaitKey)
            g_in_place.WaitKey();
        else
            pc::WaitForTerminalKey();
    }
} // namespace

ArenaSwap::ArenaSwap(std::string swap_path)
    : m_path(std::move(swap_path))
{
}

// Covers the ordinary returns. pc::Exit does not come back to RunInPlace, which therefore calls
// Discard itself before EndProgram wherever something may still be held.
ArenaSwap::~ArenaSwap()
{
    Discard();
}

uint16_t ArenaSwap::BlockKb()
{
    // The division drops the remainder and the added kilobyte covers it: 100000 bytes give 97 + 1
    // = 98 KB, which is 100352 bytes.
    return static_cast<uint16_t>(pc::ArenaBytes / 1024 + 1);
}

bool ArenaSwap::Choose()
{
    m_xms_error = 0;
    // Step 2a: whether the driver hands out and describes blocks at all.
    bool usable = false;
    if (pc::XmsInstalled()) {
        uint16_t total = 0, handle = 0;
        const uint16_t largest = pc::XmsQueryFree(total, m_xms_error);
        pc::XmsHandleInfo info;
        // A trial run with the largest free block: it is allocated, described and freed again. It
        // must be gone before the real allocation below, which may need the same memory.
        if (m_xms_error == 0 && pc::XmsAllocate(largest, handle, m_xms_error)) {
            usable = pc::XmsGetHandleInformation(handle, info, m_xms_error);
            uint8_t error = 0;
            // XmsFree stands before && so that the trial block is given back even when its
            // description failed.
            usable = pc::XmsFree(handle, error) && usable;
            if (error != 0)
                m_xms_error = error;
        }
    }
    // Step 2b: a block of the arena's size, locked for its linear address.
    if (usable && pc::XmsAllocate(BlockKb(), m_handle, m_xms_error)) {
        // The lock gives the linear address that Out and In copy with, so the block stays locked
        // until In or Discard unlocks it.
        if (pc::XmsLock(m_handle, m_linear, m_xms_error)) {
            m_xms = true;
            return true;
        }
        // A separate variable keeps the lock's error in m_xms_error; RunInPlace prints its XMS
        // line when that is not 0, though the disk then takes over.
        uint8_t error = 0;
        pc::XmsFree(m_handle, error);
        m_handle = 0;
    }
    // Step 2c: the disk.
    auto file = pc::DosCreate(m_path, HiddenAttribute);
    if (file.Failed()) {
        m_error = file.Error;
        return false;
    }
    m_file = file.Value;
    m_file_open = true;
    // Kept apart from m_file_open, because Out closes the file while it still has to be deleted
    // later.
    m_file_made = true;
    // Should a signal end the program during the command, the swap file goes too. Without a host
    // path the swap still works, just without this cleanup.
    if (auto host = pc::HostPathOf(m_path); !host.Failed())
        pc::RemoveFileOnEndingSignal(host.Value);
    return true;
}

bool ArenaSwap::Out(const std::function<void(std::string_view)>& write)
{
    // Taken before the first piece moves. Nothing may change the arena from here until it is
    // released, or In would find a different checksum and call the memory damaged.
    m_checksum = pc::ArenaChecksum();
    const uint8_t* arena = pc::ArenaBase();
    if (m_xms) {
        write("Lagere Speicher in XMS-Speicher (" + std::to_string(BlockKb())
            + std::string(" Blöcke/1KB) aus...."_cp437));
        // The BIOS block move takes a table of 48 bytes and counts in 16-bit words, hence piece /
        // 2 below: a full piece of 32768 bytes is 16384 words.
        std::array<uint8_t, 48> descriptors {};
        for (uint32_t offset = 0; offset < pc::ArenaBytes; offset += SwapChunk) {
            const uint32_t piece = std::min(SwapChunk, pc::ArenaBytes - offset);
            pc::FillMoveDescriptors(descriptors, pc::ArenaLinear + offset, m_linear + offset);
            if (pc::BiosMoveBlock(descriptors, static_cast<uint16_t>(piece / 2)) != 0) {
                m_error = pc::DosGeneralFailure;
                return false;
            }
        }
    } else {
        write("Lagere Speicher auf Platte aus");
        for (uint32_t offset = 0; offset < pc::ArenaBytes; offset += SwapChunk) {
            const uint32_t piece = std::min(SwapChunk, pc::ArenaBytes - offset);
            auto written = pc::DosWrite(m_file, arena + offset, static_cast<uint16_t>(piece));
            if (written.Failed() || written.Value != piece) {
                // A short write is a full disk: the file could not take the memory.
                m_error = written.Failed() ? written.Error : pc::DosError { pc::DosDiskFull };
                return false;
            }
            // The shorter last piece gets no dot: 100000 bytes make three full pieces, three dots
            // and a rest of 1696 bytes.
            if (piece == SwapChunk)
                write(".");
        }
        // The file is closed while the command runs; In opens it again by its path.
        pc::DosClose(m_file);
        m_file_open = false;
    }
    write("Fertig\n");
    return true;
}

bool ArenaSwap::In(const std::function<void(std::string_view)>& write)
{
    uint8_t* arena = pc::ArenaBase();
    // A piece that fails does not stop the loop. It clears this flag, and the caller learns of it
    // from Intact(), not from the return value.
    bool complete = true;
    write("Restauriere Speicher ");
    if (m_xms) {
        write("aus XMS-Speicher....");
        std::array<uint8_t, 48> descriptors {};
        for (uint32_t offset = 0; offset < pc::ArenaBytes; offset += SwapChunk) {
            const uint32_t piece = std::min(SwapChunk, pc::ArenaBytes - offset);
            // Source and destination are swapped against Out: from the XMS block into the arena.
            pc::FillMoveDescriptors(descriptors, m_linear + offset, pc::ArenaLinear + offset);
            complete
                = pc::BiosMoveBlock(descriptors, static_cast<uint16_t>(piece / 2)) == 0 && complete;
        }
        // With the handle set to 0 after the release, a later Discard does not free the block a
        // second time.
        uint8_t error = 0;
        pc::XmsUnlock(m_handle, error);
        pc::XmsFree(m_handle, error);
        m_handle = 0;
        m_xms = false;
    } else {
        auto file = pc::DosOpen(m_path, pc::DosOpenRead);
        if (file.Failed()) {
            m_error = file.Error;
            m_intact = false;
            return false;
        }
        m_file = file.Value;
        m_file_open = true;
        write("von Platte");
        for (uint32_t offset = 0; offset < pc::ArenaBytes; offset += SwapChunk) {
            const uint32_t piece = std::min(SwapChunk, pc::ArenaBytes - offset);
            auto read = pc::DosRead(m_file, arena + offset, static_cast<uint16_t>(piece));
            // The read comes before && complete, so the remaining pieces are still fetched after a
            // failure.
            complete = !read.Failed() && read.Value == piece && complete;
            if (piece == SwapChunk)
                write(".");
        }
        // Closes and deletes the swap file, even when a read failed; there is no second attempt.
        Discard();
    }
    write("Fertig\n");
    // Both must hold: each piece moved in full, and the whole arena giving the checksum that Out
    // took.
    m_intact = complete && pc::ArenaChecksum() == m_checksum;
    return true;
}

// Each part is guarded by its own mark and clears it, so repeated calls, the destructor's
// included, do nothing more. m_error stays, and RunInPlace still reads it afterwards.
void ArenaSwap::Discard()
{
    if (m_handle != 0) {
        uint8_t error = 0;
        pc::XmsUnlock(m_handle, error);
        pc::XmsFree(m_handle, error);
        m_handle = 0;
    }
    if (m_file_open) {
        pc::DosClose(m_file);
        m_file_open = false;
    }
    if (m_file_made) {
        pc::DosDelete(m_path);
        // The empty path withdraws the request made in Choose, after the file has been deleted.
        pc::RemoveFileOnEndingSignal({});
        m_file_made = false;
    }
}

InPlaceState& InPlace()
{
    return g_in_place;
}

void ResetInPlace()
{
    g_in_place = {};
}

pc::PathString SwapFilePath()
{
    pc::PathString path = HandOffDirectory();
    // No separator is added here, so HandOffDirectory has to end with one.
    path += "KARU$SWP";
    return path;
}

void RunInPlace(std::string_view command_line)
{
    const pc::PathString command = command_line.substr(0, CommandLimit);
    // Step 1: the buffer for the file manager's screen, itself in the memory that goes out.
    const auto& screen = tk::Screen();
    pc::ArenaBuffer screen_buffer(
        tk::RectBufferSize(1, 1, screen.ScreenCols, screen.ScreenRows));
    ArenaSwap swap(SwapFilePath().Str());
    // Step 2.
    if (!swap.Choose()) {
        // The screen has not been given away yet, so the message can appear without
        // TakeScreenBack.
        ShowFailure("Swapdatei kann nicht erstellt werden !", ErrorText(swap.Error()));
        LoadPalette();
        return;
    }
    // Has to come before Out: the screen is saved into the arena and must be there when the arena
    // is copied and its checksum taken.
    GiveScreenAway(screen_buffer);
    // Step 7.
    if (swap.XmsLastError() != 0)
        WriteDosLine("XMS: nicht genügend Speicher frei."_cp437);
    // Step 8. A swap file that cannot take the memory (a full disk) is as one that cannot
    // be created: nothing runs.
    if (!swap.Out(WriteDos)) {
        // Out stopped before its "Fertig" line end, so the progress line is ended here.
        WriteDos("\n");
        swap.Discard();
        // The arena was never released, so the buffer is still valid. No command ran, hence false:
        // the recorded start screen stays as it is.
        TakeScreenBack(screen_buffer, false);
        ShowFailure("Swapdatei kann nicht erstellt werden !", ErrorText(swap.Error()));
        LoadPalette();
        return;
    }
    // Step 9.
    if (!pc::ReleaseArena()) {
        TakeScreenBack(screen_buffer, false);
        ShowFailure(
            "Befehl kann nicht unter KARU ausgeführt werden !"_cp437, ErrorText(NotEnoughMemory));
        swap.Discard();
        EndProgram(0);
        return;
    }
    // Step 10.
    RunInterpreter(command);
    // Step 11.
    if (!pc::RetakeArena()) {
        // The arena could not be had again and the saved screen is lost with it, which is why
        // TakeScreenBack gets an empty buffer.
        pc::AbandonArena();
        TakeScreenBack({}, false);
        ShowFailure("Fehler beim rekonfigurieren des Speichers !", ErrorText(NotEnoughMemory));
        swap.Discard();
        EndProgram(0);
        return;
    }
    // Step 12.
    if (!swap.In(WriteDos)) {
        WriteDos("\x1b[H\x1b[2J"); // the DOS screen cleared
        WriteDosLine(":Swapdatei kann nicht geöffnet werden !"_cp437);
        WriteDosLine("DOS-Error " + std::to_string(swap.Error()));
        WriteDosLine(tk::DosErrorText(swap.Error()).View());
        swap.Discard();
        pc::AbandonArena(); // it holds nothing of what went out
        EndProgram(0); // the lines stay on the terminal's own screen
        return;
    }
    // Step 13a. The program directory is the current one again; memory that did not come
    // back as it went out is damaged, and the program cannot go on with it.
    const std::string_view program_dir = Startup().ProgramDir.View();
    // The drive number counts from 0 for A, so a path beginning with "C:" selects drive 2. If that
    // fails, the directory is not tried.
    const bool entered
        = pc::DosSelectDrive(static_cast<uint8_t>(tk::UpperChar(program_dir[0]) - 'A')) == pc::DosOk
        && pc::DosChangeDirectory(program_dir.substr(0, program_dir.size() - 1)) == pc::DosOk;
    // Two cases share the message. If just the directory could not be entered, the program goes on
    // after the key; if the memory is damaged, it ends below.
    if (!entered || !swap.Intact())
        ShowDamagedData();
    if (!swap.Intact()) {
        // The saved screen lies in the damaged memory as well, so it is not drawn again before the
        // end.
        pc::AbandonArena();
        EndProgram(0);
        return;
    }
    TakeScreenBack(screen_buffer, true);
    // Step 14.
    LoadPalette();
}

} // namespace fm
