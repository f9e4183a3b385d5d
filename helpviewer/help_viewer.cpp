#include "helpviewer/help_viewer.h"

#include "helpviewer/help_file.h"
#include "helpviewer/help_pages.h"
#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/dos/printer.h"
#include "platform/dos/program_dir.h"
#include "platform/pc/backend.h"
#include "platform/pc/console_output.h"
#include "platform/pc/keyboard.h"
#include "platform/runtime.h"
#include "toolkit/ansi.h"
#include "toolkit/dialogs.h"
#include "toolkit/dos.h"
#include "toolkit/input.h"
#include "toolkit/input_lines.h"
#include "toolkit/list_boxes.h"
#include "toolkit/resources.h"
#include "toolkit/screen.h"
#include "toolkit/screen_mode.h"
#include "toolkit/settings.h"
#include "toolkit/string_library.h"
#include "toolkit/strings.h"
#include "toolkit/windows.h"

#include <array>
#include <cstdio>
#include <vector>

namespace hv {

namespace {
    HelpViewerState g_viewer;

    pc::PathString IniPath()
    {
        pc::PathString path(g_viewer.ProgramDir.View());
        path += "HELP.INI";
        return path;
    }

    // ---- the file selector ----

    enum SelectorControl : int {
        SelectorOk = 100,
        SelectorCancel = 101,
        SelectorName = 102,
        SelectorFiles = 103,
        SelectorDirs = 104,
    };

    struct Selector {
        pc::PathString Dir; // without a trailing "\": "C:" at the root
        pc::PathString Masks;
        tk::ListItem* Files = nullptr;
        tk::ListItem* Dirs = nullptr;
        tk::ListItem* Name = nullptr;
        tk::DialogForm* Form = nullptr;
    };

    std::string_view DriveKindName(int kind)
    {
        static constexpr std::string_view names[] = {
            "Diskette",
            "Festplatte",
            "Netzwerk",
            "RAM-Drive",
            "CD-ROM",
            "Wechsel-HD",
        };
        return kind >= 0 && kind < 6 ? names[kind] : "unbekannt";
    }

    pc::PathString Joined(std::string_view dir, std::string_view name)
    {
        pc::PathString path(dir);
        path += '\\';
        path += name;
        return path;
    }

    pc::PathString CurrentDirOf(uint8_t drive)
    {
        pc::PathString dir;
        dir += static_cast<char>('A' + drive);
        dir += ':';
        auto current = pc::DosCurrentDirectory(static_cast<uint8_t>(drive + 1));
        if (!current.Failed() && !current.Value.empty()) {
            dir += '\\';
            dir += current.Value;
        }
        return dir;
    }

    void BuildLists(Selector& s)
    {
        tk::FreeItems(s.Files);
        tk::FreeItems(s.Dirs);
        pc::DosFindData found;
        for (pc::DosError e = pc::DosFindFirst(Joined(s.Dir, "*.*"), pc::DosAttrDirectory, found);
             e == pc::DosOk; e = pc::DosFindNext(found)) {
            if ((found.Attribute & pc::DosAttrDirectory) && found.Name.View() != ".")
                tk::AddItem(s.Dirs, found.Name.View());
        }
        tk::DriveScan scan;
        for (tk::FirstDrive(scan); !scan.Done; tk::NextDrive(scan)) {
            pc::ShortString<40> line;
            line += static_cast<char>('A' + scan.Drive);
            line += ": ";
            line += DriveKindName(scan.Kind);
            tk::AddItem(s.Dirs, line.View());
        }
        std::string_view masks = s.Masks.View();
        while (!masks.empty()) {
            const size_t blank = masks.find(' ');
            const std::string_view mask = masks.substr(0, blank);
            masks = blank == std::string_view::npos ? std::string_view() : masks.substr(blank + 1);
            if (mask.empty())
                continue;
            for (pc::DosError e = pc::DosFindFirst(Joined(s.Dir, mask), 0x3F, found);
                 e == pc::DosOk; e = pc::DosFindNext(found)) {
                if (!(found.Attribute & (pc::DosAttrDirectory | pc::DosAttrVolume)))
                    tk::AddItem(s.Files, found.Name.View());
            }
        }
    }

    void ShowLists(Selector& s)
    {
        tk::SetListItems(s.Files, SelectorFiles, s.Form);
        tk::SetListItems(s.Dirs, SelectorDirs, s.Form);
        tk::DisableControl(SelectorOk, s.Form);
        if (s.Files) {
            tk::EnableControl(SelectorFiles, s.Form);
            tk::FocusControl(SelectorFiles, s.Form);
        } else {
            tk::DisableControl(SelectorFiles, s.Form);
        }
    }

    bool IsDriveLine(std::string_view line)
    {
        return line.size() >= 3 && line[1] == ':' && line[2] == ' ';
    }

    void ChangeDirectory(Selector& s, std::string_view entry)
    {
        if (IsDriveLine(entry)) {
            // The drive's own current directory, as DOS keeps one per drive.
            s.Dir = CurrentDirOf(static_cast<uint8_t>(tk::UpperChar(entry[0]) - 'A'));
        } else if (entry == "..") {
            const size_t slash = s.Dir.View().rfind('\\');
            if (slash != std::string_view::npos)
                s.Dir = s.Dir.View().substr(0, slash);
        } else {
            s.Dir = Joined(s.Dir, entry);
        }
        BuildLists(s);
        ShowLists(s);
    }

    pc::PathString CurrentEntry(tk::ListItem* list, int id, tk::DialogForm* form)
    {
        pc::PathString text;
        tk::GetItemText(list, tk::CurrentItemIndex(form, id), text);
        return text;
    }

    bool FocusIn(const Selector& s, int id)
    {
        return s.Form->Focus && s.Form->Focus->Id() == id;
    }

    void ShowCurrentDir(const Selector& s)
    {
        const uint8_t saved = tk::Screen().CurrentAttr;
        tk::Screen().CurrentAttr = 0x30;
        tk::WriteInWindow(1, 1, std::string(51, ' '), s.Form->Window);
        tk::WriteInWindow(1, 1, s.Dir.View(), s.Form->Window);
        tk::Screen().CurrentAttr = saved;
    }

    pc::PathString ChosenName(
        const Selector& s, std::string_view name, std::string_view default_extension)
    {
        pc::PathString path = Joined(s.Dir, name);
        if (!default_extension.empty()) {
            const std::string_view v = path.View();
            const size_t dot = v.rfind('.');
            const size_t slash = v.find_last_of("\\:");
            if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
                path = v.substr(0, dot);
            path += '.';
            path += default_extension;
        }
        return path;
    }

    // ---- printing ----

    // A printer port or a DOS text file, line by line.
    class PrintTarget {
    public:
        explicit PrintTarget(std::string_view name)
            : m_port(pc::PrinterPortOf(name))
        {
            if (m_port) {
                pc::OpenPrinter(m_port);
                m_ok = true;
                return;
            }
            m_handle = tk::DosCreate(name, 0x20);
            m_ok = !tk::DosFailed();
        }

        bool Ok() const { return m_ok; }

        void Write(std::string_view text)
        {
            if (!m_ok)
                return;
            if (m_port) {
                pc::WritePrinter(m_port, text);
                return;
            }
            const uint16_t n
                = tk::DosWrite(m_handle, static_cast<uint16_t>(text.size()), text.data());
            if (tk::DosFailed() || n != text.size()) {
                if (!tk::DosFailed())
                    tk::SetPendingErrorText("Diskette/Platte voll");
                m_ok = false;
            }
        }

        bool Close()
        {
            if (m_port) {
                m_ok = pc::ClosePrinter(m_port) == pc::DosOk && m_ok;
                return m_ok;
            }
            if (m_ok || !tk::DosFailed())
                tk::DosClose(m_handle);
            return m_ok;
        }

    private:
        int m_port = 0;
        uint16_t m_handle = 0;
        bool m_ok = false;
    };

    enum PrintControl : int {
        PrintGo = 100,
        PrintCancel = 101,
        PrintToPrinter = 102,
        PrintToFile = 103,
        PrintFileName = 104,
        PrintLpt1 = 105,
        PrintLpt2 = 106,
    };

    void ChoosePrinter(tk::DialogForm* form)
    {
        tk::ToggleCheck(PrintToPrinter, form);
        tk::DisableControl(PrintFileName, form);
        tk::EnableControl(PrintLpt1, form);
        tk::EnableControl(PrintLpt2, form);
    }

    void ChooseFileTarget(tk::DialogForm* form)
    {
        tk::ToggleCheck(PrintToFile, form);
        tk::EnableControl(PrintFileName, form);
        tk::DisableControl(PrintLpt1, form);
        tk::DisableControl(PrintLpt2, form);
        tk::FocusControl(PrintFileName, form);
    }

    // ---- start and end ----

    void Fail(const std::string& why)
    {
        std::fprintf(stderr, "notavis: %s\n", why.c_str());
    }

    // Line ends stay line ends; the rest is shown as the terminal shows code page 437.
    void WriteConsole(std::string_view cp437_text)
    {
        std::string text;
        for (;;) {
            const size_t end = cp437_text.find('\n');
            text += pc::Cp437ToUtf8(cp437_text.substr(0, end));
            if (end == std::string_view::npos)
                break;
            text += '\n';
            cp437_text.remove_prefix(end + 1);
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

    // The help engine's end: the file closes and the console-output catcher goes.
    void HelpEngineExit()
    {
        CloseHelpFile();
        tk::RemoveConsoleCatcher();
    }

    // The program's end: the screen it found, the terminal given back, then the closing
    // lines on the console, where they stay.
    void ViewerExit()
    {
        tk::RemoveCriticalErrorHandler();
        tk::Screen().CurrentAttr = 0x07;
        tk::SetScreenMode(g_viewer.StartRows, g_viewer.StartColumns, 0);
        pc::SetHostScreenOnExit(pc::HostScreenOnExit::Restore);
        pc::ActiveBackend().Present();
        pc::ActiveBackend().Shutdown();
        WriteConsole(ClosingLines());
    }

    void LoadPalette()
    {
        pc::PathString path(g_viewer.ProgramDir.View());
        path += "NOTAVIS.PAL";
        std::array<uint8_t, 16 * 4> entries {};
        uint16_t count = 0;
        if (tk::ReadPalette(path.View(), count, entries) && count > 0) {
            tk::IdentityPalette();
            tk::SetDacRange(
                0, 15, std::span<const uint8_t>(entries.data(), std::min<size_t>(count, 16) * 4));
        }
    }
} // namespace

HelpViewerState& HelpViewer()
{
    return g_viewer;
}

void ResetHelpViewer()
{
    g_viewer = {};
}

void ReadHelpSettings()
{
    const pc::PathString ini = IniPath();
    const pc::String255 help = tk::IniString(ini.View(), "Init", "Help");
    g_viewer.HelpName = help.Empty() ? pc::PathString("NOTAVIS") : pc::PathString(help.View());
    const int32_t rows = tk::IniNumber(ini.View(), "Init", "Lines");
    g_viewer.Lines = rows == -1 ? 30 : rows;
    auto colour = [&ini](const char* key, uint8_t& value) {
        const pc::String255 text = tk::IniString(ini.View(), "Init", key);
        int32_t number = 0;
        if (!text.Empty() && ConvertNumber(text.View(), number))
            value = static_cast<uint8_t>(number);
    };
    colour("BkColor", g_viewer.BkColor);
    colour("IndexColor", g_viewer.IndexColor);
    g_viewer.Beep = tk::IniNumber(ini.View(), "Init", "Beep") > 0;
}

bool OpenConfiguredHelpFile()
{
    if (OpenHelpFile(g_viewer.HelpName.View()) != OpenOk) {
        pc::PathString in_program_dir(g_viewer.ProgramDir.View());
        in_program_dir += g_viewer.HelpName.View();
        if (OpenHelpFile(in_program_dir.View()) != OpenOk)
            return false;
    }
    g_viewer.TextName = CurrentHelpFile().TextName;
    return true;
}

void ShowKeyHelp()
{
    const HelpFile& file = CurrentHelpFile();
    const bool named = !file.TextName.Empty();
    const int height = named ? 13 : 12;
    tk::DialogForm* form = tk::OpenDialog(15, 10, 50, height, 0xFF, 0xF0, 0x9F, ViewerName);
    tk::AddButton(3, height, 10, "~OK", static_cast<int>(tk::IdOk) | tk::ControlDefault, form);
    tk::AddText(2, 2, "<Bild-\x18> <Bild-\x19> = Im Text bl\x84ttern", form);
    tk::AddText(2, 3, "<\x1B> <\x1A>           = Text links/rechts bl\x84ttern", form);
    tk::AddText(2, 5, "<\x18> <\x19> <TAB>     = Querverweise anw\x84hlen,", form);
    tk::AddText(2, 6, "                    w\x84hlen mit <RETURN>", form);
    tk::AddText(2, 7, "<F2>              = Neue Hilfedatei laden", form);
    tk::AddText(2, 8, "<F3>              = Thema ausdrucken", form);
    tk::AddText(2, 9, "<Esc>             = Programm beenden", form);
    if (named) {
        pc::String255 line = "Hilfetext ";
        line += file.TextName.View();
        tk::AddText(2, 11, line.View(), form);
    }
    for (;;) {
        tk::DialogEvent event;
        const int result = tk::RunDialog(form, event);
        if (result == tk::ResultNothing || result == tk::ResultFocusMoved)
            continue;
        if (event.Id == tk::IdOk || event.Id == tk::IdEsc)
            break;
    }
    tk::CloseDialog(form);
}

pc::PathString ChooseFile(
    std::string_view masks, std::string_view default_extension, std::string_view title)
{
    Selector s;
    if (masks.find('\\') != std::string_view::npos) {
        pc::PathString dir, rest;
        tk::SplitPath(masks, dir, rest);
        s.Dir = dir;
        s.Masks = rest;
    } else {
        s.Dir = CurrentDirOf(pc::DosCurrentDrive());
        s.Masks = masks;
    }
    BuildLists(s);
    s.Form = tk::OpenDialog(18, 6, 51, 12, 0x33, 0x30, 0x9F, title);
    tk::AddButton(40, 5, 10, "OK",
        static_cast<int>(SelectorOk) | tk::ControlDefault | tk::ControlDisabled, s.Form);
    tk::AddButton(40, 10, 10, "Abbruch", SelectorCancel, s.Form);
    tk::AddItem(s.Name, s.Masks.View());
    tk::AddInputLine(
        20, 12, 15, 1, 15, tk::CharRange(0x20, 0xFF), s.Name, "~Datei", SelectorName, s.Form);
    tk::AddListBox(2, 3, 15, 10, s.Files, "D~ateien", SelectorFiles, s.Form);
    tk::AddListBox(20, 3, 15, 7, s.Dirs, "D~irectoy", SelectorDirs, s.Form);
    if (s.Files)
        tk::FocusControl(SelectorFiles, s.Form);
    else
        tk::DisableControl(SelectorFiles, s.Form);
    pc::PathString chosen;
    for (;;) {
        ShowCurrentDir(s);
        tk::DialogEvent event;
        const int result = tk::RunDialog(s.Form, event);
        if (result == tk::ResultNothing || result == tk::ResultFocusMoved)
            continue;
        if (result == tk::ResultListMoved && event.Id == SelectorFiles) {
            tk::SetItemText(s.Name, 0, CurrentEntry(s.Files, SelectorFiles, s.Form).View());
            tk::RedrawControl(SelectorName, s.Form);
            tk::EnableControl(SelectorOk, s.Form);
            continue;
        }
        if (result == tk::ResultListMoved)
            continue;
        if (result == tk::ResultListSpace) {
            pc::ReadKey(); // the Space the list left waiting
            if (event.Id == SelectorDirs && s.Dirs)
                ChangeDirectory(s, CurrentEntry(s.Dirs, SelectorDirs, s.Form).View());
            continue;
        }
        const bool closing
            = event.Id == SelectorOk || event.Id == SelectorCancel || event.Id == tk::IdEsc;
        if (closing && FocusIn(s, SelectorDirs) && s.Dirs) {
            const pc::PathString entry = CurrentEntry(s.Dirs, SelectorDirs, s.Form);
            if (IsDriveLine(entry.View())) {
                ChangeDirectory(s, entry.View());
                continue;
            }
        }
        if (event.Id == SelectorName && result == tk::ResultCommand) {
            pc::PathString typed;
            tk::GetItemText(s.Name, 0, typed);
            if (typed.View().find('*') != std::string_view::npos) {
                s.Masks = typed;
                BuildLists(s);
                ShowLists(s);
                continue;
            }
            chosen = ChosenName(s, typed.View(), default_extension);
            break;
        }
        if (event.Id == SelectorOk) {
            pc::PathString name;
            tk::GetItemText(s.Name, 0, name);
            chosen = ChosenName(s, name.View(), default_extension);
            break;
        }
        if (event.Id == SelectorCancel || event.Id == tk::IdEsc)
            break;
    }
    tk::CloseDialog(s.Form); // frees the three lists with the controls
    return chosen;
}

bool LoadOtherHelpFile()
{
    pc::PathString name = ChooseFile("*.HLP", "", "Neue Hilfedatei laden");
    if (name.Empty())
        return false;
    const std::string_view v = name.View();
    const size_t dot = v.rfind('.');
    const size_t slash = v.find_last_of("\\:");
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        name = v.substr(0, dot);
    if (OpenHelpFile(name.View()) != OpenOk) {
        // The file shown so far stays open.
        pc::String255 text = "Die Datei ist keine Hilfedatei:|";
        text += name.View();
        text += ".HLP";
        tk::MessageBox(tk::ButtonsOk, tk::PictureExclamation, text.View(), "Neue Hilfedatei laden");
        return false;
    }
    g_viewer.TextName = CurrentHelpFile().TextName;
    return true;
}

bool PrintTopicTo(std::string_view target)
{
    HelpPagesState& pages = HelpPages();
    PrintTarget out(target);
    if (!out.Ok())
        return false;
    g_viewer.Printing = true;
    g_viewer.PrintedLines = 0;
    const auto saved_stack = pages.ColourStack;
    const uint8_t saved_colour = pages.Colour;
    pages.ColourStack.clear();
    pages.Colour = pages.TextAttr;
    for (const auto& line : pages.Lines) {
        std::string text = RenderLine(0, line.View(), pages.Window, RenderMode::Print);
        text += "\r\n";
        out.Write(text);
        if (++g_viewer.PrintedLines > PrintPageLength) {
            out.Write("\x0C\r\n");
            g_viewer.PrintedLines = 0;
        }
    }
    pages.ColourStack = saved_stack;
    pages.Colour = saved_colour;
    const bool ok = out.Close();
    g_viewer.Printing = false;
    return ok;
}

bool PrintTopic()
{
    const uint8_t saved_attr = tk::Screen().CurrentAttr;
    tk::DialogForm* form = tk::OpenDialog(15, 7, 50, 10, 0x33, 0x30, 0x9F, "Thema ausdrucken");
    tk::AddButton(10, 9, 10, "~Drucken", static_cast<int>(PrintGo) | tk::ControlDefault, form);
    tk::AddButton(32, 9, 10, "~Abbruch", PrintCancel, form);
    tk::AddText(6, 2, "Ausdruck", form);
    tk::AddOptionButton(
        6, 3, 14, 1, static_cast<int>(PrintToPrinter) | tk::OptionGroupFirst, "auf D~rucker", form);
    tk::AddOptionButton(
        6, 4, 14, 0, static_cast<int>(PrintToFile) | tk::OptionGroupLast, "in Da~tei", form);
    tk::ListItem* name = nullptr;
    tk::AddItem(name, "THEMA.TXT");
    tk::AddInputLine(2, 7, 48, 1, 80, tk::CharRange(0x20, 0xFF), name, "Datei~name",
        static_cast<int>(PrintFileName) | tk::ControlDisabled, form);
    tk::AddText(34, 2, "Druckerausgang:", form);
    tk::AddOptionButton(
        34, 3, 10, 1, static_cast<int>(PrintLpt1) | tk::OptionGroupFirst, "~LPT1", form);
    tk::AddOptionButton(
        34, 4, 10, 0, static_cast<int>(PrintLpt2) | tk::OptionGroupLast, "L~PT2", form);
    bool printed = false;
    for (;;) {
        tk::DialogEvent event;
        const int result = tk::RunDialog(form, event);
        if (result == tk::ResultNothing || result == tk::ResultFocusMoved)
            continue;
        if (event.Id == tk::IdEsc || event.Id == PrintCancel)
            break;
        if (event.Id == PrintToPrinter) {
            ChoosePrinter(form);
        } else if (event.Id == PrintToFile) {
            ChooseFileTarget(form);
        } else if (event.Id == PrintLpt1 || event.Id == PrintLpt2) {
            tk::ToggleCheck(event.Id, form);
        } else if (event.Id == PrintGo
            || (event.Id == PrintFileName && result == tk::ResultCommand)) {
            // Enter in the file name prints as "~Drucken" does.
            tk::ClearWindow(form->Window, 0x70);
            tk::Screen().CurrentAttr = 0x70;
            tk::WriteInWindow(5, 5, "Drucke Thema aus ...", form->Window);
            pc::PathString target;
            if (tk::IsChecked(PrintToFile, form)) {
                tk::GetItemText(name, 0, target);
            } else {
                target = tk::IsChecked(PrintLpt2, form) ? "LPT2" : "LPT1";
            }
            pc::ActiveBackend().Present();
            const int dos_window = tk::DosServices().DosWindow;
            printed = PrintTopicTo(target.View());
            if (!printed && tk::DosFailed()) {
                pc::String255 context = "Thema ausdrucken: ";
                context += target.View();
                tk::ShowDosError(context.View());
            }
            pc::PumpConsoleOutput();
            if (dos_window == -1 && tk::DosServices().DosWindow != -1)
                tk::CloseDosWindow();
            break;
        }
    }
    tk::CloseDialog(form);
    tk::Screen().CurrentAttr = saved_attr;
    return printed;
}

std::string ClosingLines()
{
    std::string text(ViewerName);
    text += "\n";
    if (!g_viewer.TextName.Empty()) {
        text += "Helptext: ";
        text += g_viewer.TextName.View();
        text += "\n";
    }
    return text;
}

int RunHelpViewer(int argc, char** argv)
{
    pc::SetProgramArguments(argc, argv);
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
    g_viewer.ProgramDir = program_dir;
    auto exe = pc::DosPathOf(pc::ExecutablePath());
    tk::InitDosServices();
    tk::InitResources(exe.Failed() ? std::string_view() : std::string_view(exe.Value));
    tk::InitStringLibraries();
    ReadHelpSettings();
    // Without a help file the terminal is never touched.
    if (!OpenConfiguredHelpFile()) {
        WriteConsole("Hilfedatei nicht gefunden.\n");
        WriteConsole(ClosingLines());
        CloseHelpFile();
        return 1;
    }
    if (!pc::StartDisplay(why)) {
        Fail(why);
        return 2;
    }
    tk::ResetScreen();
    tk::InitMouse();
    tk::InitWindows();
    tk::InitAnsi();
    tk::InitDialogs();
    g_viewer.StartRows = tk::Screen().ScreenRows;
    g_viewer.StartColumns = tk::Screen().ScreenCols;
    pc::AddExitProcedure(ViewerExit);
    tk::InstallCriticalErrorHandler();
    tk::InstallConsoleCatcher();
    pc::AddExitProcedure(HelpEngineExit);
    tk::SetScreenMode(g_viewer.Lines, 80, 0);
    tk::SetIntenseBackground(tk::Bit7::BrightBackground);
    SetHelpColours(g_viewer.BkColor, g_viewer.IndexColor);
    LoadPalette();
    tk::HideMouse();
    HelpPagesState& pages = HelpPages();
    pages.KeyHelp = &ShowKeyHelp;
    pages.LoadOther = &LoadOtherHelpFile;
    pages.Print = &PrintTopic;
    ShowHelp(-1, g_viewer.Beep);
    tk::SetIntenseBackground(tk::Bit7::Blink);
    pc::Exit(0);
}

} // namespace hv
