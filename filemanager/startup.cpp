#include "filemanager/startup.h"

#include "filemanager/cd_audio.h"
#include "filemanager/cd_player.h"
#include "filemanager/commands.h"
#include "filemanager/directory_tree.h"
#include "filemanager/drive_select.h"
#include "filemanager/file_commands.h"
#include "filemanager/file_operations.h"
#include "filemanager/global_search.h"
#include "filemanager/hex_viewer.h"
#include "filemanager/panel_loop.h"
#include "filemanager/panels.h"
#include "filemanager/sound_driver.h"
#include "filemanager/viewers.h"
#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/dos/instance.h"
#include "platform/dos/program_dir.h"
#include "platform/pc/backend.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/pc/video.h"
#include "platform/runtime.h"
#include "toolkit/ansi.h"
#include "toolkit/dialogs.h"
#include "toolkit/dos.h"
#include "toolkit/input.h"
#include "toolkit/input_lines.h"
#include "toolkit/resources.h"
#include "toolkit/screen.h"
#include "toolkit/screen_mode.h"
#include "toolkit/settings.h"
#include "toolkit/string_library.h"
#include "toolkit/strings.h"

#include <array>
#include <cstdio>
#include <span>

namespace fm {

namespace {
    StartupState g_startup;

    int32_t Number(const char* section, const char* key)
    {
        return tk::IniNumber(g_startup.SettingsPath.View(), section, key);
    }

    std::string_view Text(const char* section, const char* key, ShortString<255>& holder)
    {
        holder = tk::IniString(g_startup.SettingsPath.View(), section, key);
        return holder.View();
    }

    // A colour key that is missing (or not a number) leaves the default.
    void ReadColour(const char* key, uint8_t& colour)
    {
        int32_t value = Number("Screen", key);
        if (value != -1)
            colour = static_cast<uint8_t>(value);
    }

    // A file setting that is empty defaults to its name in the program directory.
    PathString FileSetting(const char* key, std::string_view default_name)
    {
        ShortString<255> holder;
        std::string_view value = Text("Files", key, holder);
        if (!value.empty())
            return PathString(value);
        PathString path(g_startup.ProgramDir.View());
        path += default_name;
        return path;
    }

    PathString UpperMask(std::string_view mask)
    {
        PathString upper;
        tk::UpperCopy(upper, mask);
        return upper;
    }

    void ReadScreenSettings(Settings& s)
    {
        s.Zeilen = Number("Screen", "Zeilen");
        s.Spalten = Number("Screen", "Spalten");
        if (!tk::IsAcceptedColumnCount(s.Spalten))
            s.Spalten = 80;
        if (!tk::IsAcceptedRowCount(s.Zeilen))
            s.Zeilen = 25;
        s.SmallFont = Number("Screen", "SmallFont");
        Colours& c = s.Colour;
        ReadColour("FileColor", c.FileColor);
        ReadColour("FileSelect", c.FileSelect);
        ReadColour("SleepSelect", c.SleepSelect);
        ReadColour("DirColor", c.DirColor);
        ReadColour("ScreenColor", c.ScreenColor);
        ReadColour("MainText", c.MainText);
        ReadColour("MainSelect", c.MainSelect);
        ReadColour("MainHotKey", c.MainHotKey);
        ReadColour("PopText", c.PopText);
        ReadColour("PopSelect", c.PopSelect);
        ReadColour("PopHotKey", c.PopHotKey);
    }

    void ReadDirSettings(Settings& s)
    {
        s.TagedPath = Number("Dir", "TagedPath") > 0;
        s.TagWithPath = Number("Dir", "TagWithPath") > 0;
        s.SaveTree = Number("Dir", "SaveTree") > 0;
        s.ProtectErase = Number("Dir", "ProtectErase") > 0;
        s.DirSort = Number("Dir", "DirSort") == 1;
        s.FileSort = Number("Dir", "FileSort") == 1;
        const char* show_keys[] = { "DefShow1", "DefShow2" };
        const char* attr_keys[] = { "DefAttr1", "DefAttr2" };
        const char* mask_keys[] = { "DefMask1", "DefMask2" };
        const char* switches[] = { "/M1:", "/M2:" };
        for (int p = 0; p < 2; ++p) {
            int32_t show = Number("Dir", show_keys[p]);
            s.DefShow[p] = show == 1 ? 1 : 0;
            ShortString<255> holder;
            s.DefAttr[p] = AttributeFilterFromText(Text("Dir", attr_keys[p], holder));
            // The "/M" switch takes precedence over the settings file.
            auto from_switch = tk::SwitchValue(switches[p], tk::Case::Ignore);
            std::string_view mask = Text("Dir", mask_keys[p], holder);
            if (!from_switch.Empty() && from_switch != tk::NoValue)
                s.DefMask[p] = UpperMask(from_switch.View());
            else if (!mask.empty())
                s.DefMask[p] = UpperMask(mask);
            else
                s.DefMask[p] = "*.*";
        }
        s.ErrorOnMax = Number("Dir", "ErrorOnMax");
        int32_t max_entries = Number("Dir", "MaxEntries");
        s.MaxEntries = max_entries >= 1 && max_entries <= 1000000 ? max_entries : 300;
        int32_t max_tree = Number("Dir", "MaxTree");
        s.MaxTree = max_tree >= 1 && max_tree <= 1000000 ? max_tree : 501;
    }

    void ReadSoundSettings(Settings& s)
    {
        ShortString<255> holder;
        s.SoundDrv = Text("Sound", "Sound.Drv", holder);
        s.SoundPort = Number("Sound", "Sound.PORT");
        s.SoundIrq = Number("Sound", "Sound.IRQ");
        s.SoundDma = Number("Sound", "Sound.DMA");
        // The sample names matter only once a driver answered; they are read then.
    }

    void ReadFileSettings(Settings& s)
    {
        s.MenuFile = FileSetting("MenuFile", "KARU.MNU");
        s.UsrFile = FileSetting("UsrFile", "KARU.USR");
        s.LinkFile = FileSetting("LinkFile", "KARU.LNK");
        s.DirFile = FileSetting("DirFile", "KARU.PTH");
        ShortString<255> holder;
        std::string_view cd_path = Text("Files", "CDPath", holder);
        s.CDPath = cd_path.empty() ? PathString(g_startup.ProgramDir.View()) : PathString(cd_path);
        if (s.CDPath.Empty() || s.CDPath[s.CDPath.Length() - 1] != '\\')
            s.CDPath += '\\';
    }

    void ClearWholeScreen(uint8_t attr)
    {
        const auto& screen = tk::Screen();
        uint8_t saved = screen.CurrentAttr;
        tk::Screen().CurrentAttr = attr;
        tk::ScrollRect(0, 0, screen.ScreenCols - 1, screen.ScreenRows - 1, tk::ScrollClear);
        tk::Screen().CurrentAttr = saved;
    }

    void InstallOperations()
    {
        PanelOperations& ops = PanelLoopData().Operations;
        ops.TextViewer = [](std::string_view path) { TextViewer(path); };
        ops.AnsiViewer = [](std::string_view path) { AnsiViewer(path); };
        ops.HexViewer = [](std::string_view path, int last_row) { HexViewer(last_row, path); };
        ops.Copy = &CopyCommand;
        ops.Move = &MoveCommand;
        ops.Delete = &DeleteCommand;
        ops.Rename = &RenameCommand;
        ops.Attributes = &AttributesCommand;
        ops.NewDirectory = &NewDirectoryCommand;
        ops.RunLinks = [](std::string_view path) { RunLinks(path); };
        ops.CdPlayer = &RunCdPlayer;
        ops.MenuBarInspect
            = [](uint16_t key, std::string_view file) { return MenuBarInspect(key, file); };
        if (UserMenuPresent())
            ops.UserMenu = [] { return RunUserMenu(); };
        ops.Tree = [](std::string_view root) { return ShowTree(root); };
        ops.DirectoryList
            = [](std::string& dir, std::string& mask) { return QuickChange(dir, mask); };
        ops.Search = &SearchCommand;
    }

    void Fail(const std::string& why)
    {
        std::fprintf(stderr, "karuexe: %s\n", why.c_str());
    }
} // namespace

StartupState& Startup()
{
    return g_startup;
}

void ResetStartup()
{
    g_startup = {};
}

std::string_view HandOffDirectory()
{
    return g_startup.HandOffDir.Empty() ? g_startup.ProgramDir.View() : g_startup.HandOffDir.View();
}

uint8_t AttributeFilterFromText(std::string_view text)
{
    uint8_t filter = 0x20; // archive is always in the filter
    for (char c : text) {
        switch (tk::UpperChar(c)) {
        case 'S':
            filter |= 0x04;
            break;
        case 'R':
            filter |= 0x01;
            break;
        case 'H':
            filter |= 0x02;
            break;
        case 'A':
            filter |= 0x20;
            break;
        default:
            break;
        }
    }
    return filter;
}

void ReadSettings()
{
    Settings& s = g_startup.Setting;
    s.SaveBackGround = Number("Screen", "SaveBackGround") == 1;
    ReadScreenSettings(s);
    ReadDirSettings(s);
    ReadSoundSettings(s);
    ReadFileSettings(s);
}

bool FindSettingsPath()
{
    // Step 1: the start directory and the program's own directory.
    auto current = pc::DosCurrentDirectory(0);
    PathString start;
    start += static_cast<char>('A' + pc::DosCurrentDrive());
    start += ":\\";
    start += current.Value;
    g_startup.StartDir = start;
    // Step 2: "/I:" names the settings file, else KARU.INI beside the program.
    auto from_switch = tk::SwitchValue("/I:", tk::Case::Ignore);
    if (!from_switch.Empty()) {
        g_startup.SettingsPath = from_switch;
    } else {
        PathString path(g_startup.ProgramDir.View());
        path += "KARU.INI";
        g_startup.SettingsPath = path;
    }
    g_startup.Debug = tk::SwitchGiven("/DEBUG", tk::Case::Ignore);
    return true;
}

void PrepareScreen()
{
    // Step 4: the screen found at start, saved when SaveBackGround asks for it.
    const auto& screen = tk::Screen();
    g_startup.StartColumns = screen.ScreenCols;
    g_startup.StartRows = screen.ScreenRows;
    ReadSettings();
    const Settings& s = g_startup.Setting;
    if (s.SaveBackGround) {
        auto cursor = pc::GetCursor();
        g_startup.StartCursorColumn = cursor.Column;
        g_startup.StartCursorRow = cursor.Row;
        g_startup.StartScreen.resize(
            tk::RectBufferSize(1, 1, screen.ScreenCols, screen.ScreenRows));
        tk::SaveRect(1, 1, screen.ScreenCols, screen.ScreenRows, g_startup.StartScreen);
    }
    // Step 6: the mode; from here on all geometry comes from the BIOS data area.
    tk::SetScreenMode(s.Zeilen, s.Spalten, s.SmallFont);
    // Step 9: the exit handler runs at every end.
    pc::AddExitProcedure(ExitHandler);
    // Step 10: all sixteen background colours.
    tk::SetIntenseBackground(tk::Bit7::BrightBackground);
    // Step 8: the panels' geometry.
    ComputePanelGeometry();
    // Step 11: the dialog colours.
    auto& dialogs = tk::Dialogs();
    dialogs.CheckAttr = DialogColourSet[0];
    dialogs.CheckFocusAttr = DialogColourSet[1];
    dialogs.CheckHotAttr = DialogColourSet[2];
    dialogs.CheckDisabledAttr = DialogColourSet[3];
    tk::InputLines().InputTextAttr = DialogColourSet[4];
}

void PreparePanels()
{
    // Step 12: both panels in the current directory, with their settings.
    const Settings& s = g_startup.Setting;
    Panels().MaxEntries = s.MaxEntries;
    InitDirectoryTree(s.MaxTree);
    auto current = pc::DosCurrentDirectory(0);
    PathString dir;
    dir += static_cast<char>('A' + pc::DosCurrentDrive());
    dir += ':';
    if (!current.Value.empty()) {
        dir += '\\';
        dir += current.Value;
    }
    for (int p = 0; p < 2; ++p)
        InitPanel(p, dir, s.DefMask[p], s.DefAttr[p], s.DefShow[p]);
    tk::HideCursor();
    Panels().ActivePanel = 0;
}

void DrawTitleLine()
{
    // Step 17: the console window becomes the whole screen.
    const auto& screen = tk::Screen();
    tk::SetWindow(1, 1, screen.ScreenCols, screen.ScreenRows);
    // Step 21.
    tk::HideMouse();
    ClearWholeScreen(g_startup.Setting.Colour.ScreenColor);
    uint8_t saved = screen.CurrentAttr;
    tk::Screen().CurrentAttr = TitleAttr;
    std::string blanks(static_cast<size_t>(screen.ScreenCols), ' ');
    tk::WriteAt(1, 1, blanks);
    constexpr std::string_view title = "KARU V1.24 ";
    tk::WriteAt(screen.ScreenCols / 2 - static_cast<int>(title.size()) / 2, 1, title);
    tk::Screen().CurrentAttr = saved;
    tk::AnsiWriteAt(2, 1, "\x1b[37;1m<\x1b[32;1mF1\x1b[37;1m>\x1b[0m=Hilfe");
    tk::ShowMouse();
}

void StartMouse()
{
    // Step 18: the pointer over the whole screen, placed where the driver clamps it to
    // the bottom right corner.
    const auto& screen = tk::Screen();
    PanelLoopData().DoubleClickTicks = 4;
    // The panels hear only what no menu or dialog takes; right presses too, so that a
    // quick right click opens the user menu even when its release came in the same read.
    tk::AddMouseHandler(
        pc::MouseMoved | pc::MouseLeftPressed | pc::MouseLeftReleased | pc::MouseRightPressed,
        PanelMouseHandler, tk::MouseScope::Background);
    tk::SetMouseRowRange(0, static_cast<uint16_t>((screen.ScreenRows - 1) * 8));
    tk::ShowMouse();
    tk::SetMousePos(
        static_cast<uint16_t>(screen.ScreenCols * 8), static_cast<uint16_t>(screen.ScreenRows * 8));
}

void LoadPalette()
{
    // Step 19: a palette file beside the program recolours the sixteen attribute colours;
    // a file with fewer entries recolours only those it has.
    PathString name(g_startup.ProgramDir.View());
    name += "KARU.PAL";
    std::array<uint8_t, 1024> entries {};
    uint16_t count = 0;
    if (!tk::ReadPalette(name, count, entries) || count == 0)
        return;
    // The colours a short file leaves out keep what they show: DAC registers 0 to 15 take
    // them before the palette registers point there (each reads itself or a register above 15).
    for (int i = 0; i < 16; ++i)
        pc::SetDacRegister(i, pc::GetDacRegister(pc::Video().PaletteRegisters[i]));
    tk::IdentityPalette();
    tk::SetDacRange(0, 15, std::span<const uint8_t>(entries).first(count * 4u));
}

void ExitHandler()
{
    tk::RemoveDosHandlers();
    tk::Screen().CurrentAttr = 0x07;
    StopSound();
    tk::SetScreenMode(g_startup.StartRows, g_startup.StartColumns, 0);
    const auto& screen = tk::Screen();
    if (g_startup.Setting.SaveBackGround) {
        if (!g_startup.StartScreen.empty())
            tk::RestoreRect(1, 1, screen.ScreenCols, screen.ScreenRows, g_startup.StartScreen);
        pc::SetCursorPosition(g_startup.StartCursorColumn, g_startup.StartCursorRow);
        // Leaving the alternate screen gives back what the terminal showed before.
        pc::SetHostScreenOnExit(pc::HostScreenOnExit::Restore);
    } else {
        ClearWholeScreen(0x07);
        pc::SetHostScreenOnExit(pc::HostScreenOnExit::Clear);
    }
    tk::SetCursorShape(12, 13);
    pc::DosChangeDirectory(g_startup.StartDir);
}

void EndProgram()
{
    tk::Screen().CurrentAttr = 0x07;
    const auto& screen = tk::Screen();
    tk::ScrollRect(0, 0, screen.ScreenCols - 1, screen.ScreenRows - 1, tk::ScrollClear);
    tk::SetCursorShape(tk::CursorUnderlineStart, tk::CursorUnderlineEnd);
    PathString batch(HandOffDirectory());
    batch += "KARUDO.BAT";
    pc::DosDelete(batch); // a missing file is no error
    pc::Exit(0);
}

void RunPanels()
{
    // Step 24: the panel without the keyboard is drawn once with its own entries; then the
    // active one runs for ever.
    PanelsState& panels = Panels();
    panels.ActivePanel = 1 - panels.ActivePanel;
    panels.Panels[panels.ActivePanel].ContentCurrent = false;
    PanelLoop(true);
    panels.ActivePanel = 1 - panels.ActivePanel;
    panels.Panels[panels.ActivePanel].ContentCurrent = false;
    for (;;)
        PanelLoop(false);
}

int RunFileManager(int argc, char** argv)
{
    pc::SetProgramArguments(argc, argv);
    // Nothing may change on disk when the program cannot start at all.
    std::string host_dir, why;
    if (!pc::DisplayAvailable(why)) {
        Fail(why);
        return 2;
    }
    std::string program_dir;
    if (!pc::FindProgramDir(host_dir, program_dir, why)) {
        Fail(why);
        return 2;
    }
    g_startup.ProgramDir = program_dir;
    // The hand-off files of this instance: its starter's directory, or one of its own that
    // goes when the program ends.
    std::string instance;
    bool own_instance = false;
    if (!pc::FileManagerInstanceDir(host_dir, instance, own_instance, why)) {
        Fail(why);
        return 2;
    }
    const auto forget_instance = [&] {
        if (own_instance)
            pc::RemoveInstanceDir(instance);
    };
    auto instance_dir = pc::DosDirectoryOf(instance);
    if (instance_dir.Failed()) {
        forget_instance();
        Fail("Das Verzeichnis " + instance + " liegt zu tief (mehr als 127 Zeichen).");
        return 2;
    }
    g_startup.HandOffDir = instance_dir.Value;
    if (g_startup.HandOffDir[g_startup.HandOffDir.Length() - 1] != '\\')
        g_startup.HandOffDir += '\\';
    if (!pc::StartDisplay(why)) {
        forget_instance();
        Fail(why);
        return 2;
    }
    if (own_instance)
        pc::AddExitProcedure([instance] { pc::RemoveInstanceDir(instance); });
    // The toolkit's modules start in their order: resources, strings, screen, mouse, ANSI
    // writer, switches.
    auto exe = pc::DosPathOf(pc::ExecutablePath());
    tk::InitDosServices();
    tk::InitResources(exe.Failed() ? std::string_view() : std::string_view(exe.Value));
    tk::InitStringLibraries();
    tk::ResetScreen();
    tk::InitMouse();
    tk::InitAnsi();
    InitSoundDriver();
    tk::InitDialogs();
    ResetCdAudio(); // the CD-ROM interface starts with an empty table of tracks
    tk::InitCommandLine();
    FindSettingsPath();
    // Step 3: the critical-error handler and the console-output catcher.
    tk::InstallDosHandlers();
    PrepareScreen();
    PreparePanels();
    // Step 15: the sound driver.
    StartSound();
    // Step 16: the link file, the directory list, the user menu and the panel state left
    // by a batch hand-off.
    ReadDefinitionFiles();
    InstallOperations();
    StartMouse();
    LoadPalette();
    // Step 20: "/CD" plays at once; the program ends when the player is left.
    if (tk::SwitchGiven("/CD", tk::Case::Ignore)) {
        RunCdPlayer();
        pc::Exit(0);
    }
    DrawTitleLine();
    // Step 22: the menu bar, shown on line 1 only on demand.
    if (ReadMenuFile())
        PrepareMenuBarImages(MenuBarTextLength(), [] { DrawMenuBar(); });
    RunPanels();
    return 0;
}

} // namespace fm
