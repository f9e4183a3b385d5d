// Shows one element of the toolkit in the real terminal, for the end-to-end tests:
//
//     toolkit_demo message|menu|input|list|keys
//
// message: a message box with "~OK" and "~Abbrechen" over a backdrop;
// menu:    a menu bar on row 1 with three pull-downs;
// input:   a dialog with the input line "~Name" (preset "Hallo"), "~OK" (default) and
//          "~Abbruch";
// list:    a dialog with the list box "~Dateien" of 30 items and "~OK".
// What was chosen is written on the last row as "Ergebnis: <value>" (and "Text: <text>"
// for the input line, "Eintrag: <index>" for the list); one more key ends the program.
// keys:    every key read as "Taste XXXX" on row 3 (scan code and character in hex), the
//          last release as "los XXXX n" on row 4 (n releases so far), "Alt" on row 5 while
//          Alt is held; Alt+X ends. No mouse pointer is shown.

#include "platform/pc/backend.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/keyboard.h"
#include "platform/runtime.h"
#include "toolkit/dialogs.h"
#include "toolkit/hex.h"
#include "toolkit/input.h"
#include "toolkit/input_lines.h"
#include "toolkit/list_boxes.h"
#include "toolkit/menus.h"
#include "toolkit/screen.h"
#include "toolkit/screen_mode.h"
#include "toolkit/windows.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

void DrawBackdrop()
{
    auto& screen = tk::Screen();
    screen.CurrentAttr = 0x1F;
    tk::ScrollRect(0, 0, screen.ScreenCols - 1, screen.ScreenRows - 1, tk::ScrollClear);
    tk::HideMouse();
    tk::WriteAt(1, 2, "Hintergrund");
    tk::ShowMouse();
}

void ShowResult(std::string_view line, int row)
{
    tk::HideMouse();
    tk::Screen().CurrentAttr = 0x1E;
    tk::WriteAt(1, row, line);
    tk::ShowMouse();
}

int RunMessage()
{
    return tk::MessageBox(
        tk::ButtonsOkCancel, tk::PictureQuestion, "Datei l\x94schen?|Sie ist dann weg.", "Frage");
}

int RunMenu()
{
    static tk::PopupMenu file, edit, help;
    for (tk::PopupMenu* m : { &file, &edit, &help }) {
        m->FrameAttr = 0x30;
        m->ItemAttr = 0x30;
        m->SelectAttr = 0x0F;
        m->HotAttr = 0x34;
        m->DisabledAttr = 0x38;
    }
    file.Items = { { ">Neu" }, { "~" }, { ">Ende" } };
    edit.Items = { { ">Kopieren" }, { ">Suchen" }, { ">Ersetzen", true } };
    help.Items = { { ">Inhalt" } };
    static tk::MenuBar bar;
    bar.Text = ">Datei|>Bearbeiten|>Hilfe|";
    bar.Row = 1;
    bar.Gap = 2;
    bar.NormalAttr = 0x30;
    bar.SelectAttr = 0x0F;
    bar.HotAttr = 0x34;
    tk::PopupMenu* menus[] = { &file, &edit, &help };
    const std::vector<tk::MenuCommand> commands[] = {
        { { nullptr, 10 }, {}, { nullptr, 12 } },
        { { nullptr, 20 }, { nullptr, 21 }, { nullptr, 22 } },
        { { nullptr, 30 } },
    };
    tk::BuildMenuBar(2, bar, menus, commands);
    for (;;) {
        int result = 0;
        if (tk::MenuBarHotKey(bar, result) == 0)
            return result;
        if (pc::KeysWaiting() > 0)
            pc::ReadKey(); // not a key of the bar
        else
            tk::WaitForInput();
    }
}

int RunInput(std::string& text)
{
    tk::DialogForm* form = tk::OpenDialog(15, 6, 50, 8, 0x70, 0x70, 0x9F, "Eingabe");
    tk::ListItem* list = nullptr;
    tk::AddItem(list, "Hallo");
    tk::AddInputLine(3, 3, 30, 1, 40, tk::CharRange(0x20, 0xFF), list, "~Name", 102, form);
    tk::AddButton(8, 6, 12, "~OK", 100 | tk::ControlDefault, form);
    tk::AddButton(28, 6, 12, "~Abbruch", 101, form);
    tk::FocusControl(102, form);
    int id = -1;
    for (;;) {
        tk::DialogEvent event;
        if (tk::RunDialog(form, event) != tk::ResultCommand)
            continue;
        if (event.Id == tk::IdEsc || event.Id == 100 || event.Id == 101) {
            id = event.Id;
            break;
        }
    }
    pc::ShortString<127> value;
    tk::GetItemText(list, 0, value);
    text = value.Str();
    tk::CloseDialog(form);
    return id;
}

int RunList(int& index)
{
    tk::DialogForm* form = tk::OpenDialog(15, 3, 50, 18, 0x70, 0x70, 0x9F, "Liste");
    tk::ListItem* list = nullptr;
    for (int i = 0; i < 30; ++i)
        tk::AddItem(list, "Datei " + std::to_string(i));
    tk::AddListBox(3, 3, 30, 10, list, "~Dateien", 103, form);
    tk::AddButton(36, 3, 10, "~OK", 100, form);
    tk::FocusControl(103, form);
    int id = -1;
    for (;;) {
        tk::DialogEvent event;
        if (tk::RunDialog(form, event) != tk::ResultCommand)
            continue;
        if (event.Id == tk::IdEsc || event.Id == 100) {
            id = event.Id;
            break;
        }
    }
    index = tk::CurrentItemIndex(form, 103);
    tk::CloseDialog(form);
    return id;
}

// Shows what the keyboard gives until Alt+X.
void EchoKeys()
{
    auto show = [](int row, const std::string& text) {
        tk::Screen().CurrentAttr = 0x1F;
        tk::ScrollRect(0, row - 1, 79, row - 1, tk::ScrollClear);
        tk::WriteAt(1, row, text);
    };
    uint32_t releases = 0;
    bool alt = false;
    show(3, "Taste ----");
    for (;;) {
        if (auto key = pc::CheckKey()) {
            pc::ReadKey();
            show(3, "Taste " + std::string(tk::HexWord(*key).View()));
            if (*key == pc::KeyAltX)
                return;
        }
        const auto& kb = pc::Keyboard();
        if (kb.ReleaseCount != releases) {
            releases = kb.ReleaseCount;
            show(4,
                "los " + std::string(tk::HexWord(kb.LastReleased).View()) + " "
                    + std::to_string(releases));
        }
        if (((pc::ShiftFlags() & pc::KeyAlt) != 0) != alt) {
            alt = !alt;
            show(5, alt ? "Alt" : "");
        }
        if (pc::KeysWaiting() == 0)
            pc::ActiveBackend().WaitInput(-1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    pc::SetProgramArguments(argc, argv);
    if (argc != 2) {
        std::fputs("toolkit_demo message|menu|input|list|keys\n", stderr);
        return 2;
    }
    const std::string_view what = argv[1];
    std::string why;
    if (!pc::StartDisplay(why)) {
        std::fprintf(stderr, "toolkit_demo: %s\n", why.c_str());
        return 2;
    }
    tk::ResetScreen();
    tk::InitMouse();
    tk::InitWindows();
    tk::InitDialogs();
    tk::SetScreenMode(25, 80, -1);
    tk::SetIntenseBackground(tk::Bit7::BrightBackground);
    tk::HideCursor();
    DrawBackdrop();
    if (what == "keys") {
        EchoKeys(); // without the mouse pointer: the screen stays as drawn
        pc::Exit(0);
    }
    tk::ShowMouse();
    const int last_row = tk::Screen().ScreenRows;
    if (what == "message") {
        ShowResult("Ergebnis: " + std::to_string(RunMessage()), last_row);
    } else if (what == "menu") {
        ShowResult("Ergebnis: " + std::to_string(RunMenu()), last_row);
    } else if (what == "input") {
        std::string text;
        const int id = RunInput(text);
        ShowResult("Text: " + text, last_row - 1);
        ShowResult("Ergebnis: " + std::to_string(id), last_row);
    } else {
        int index = -1;
        const int id = RunList(index);
        ShowResult("Eintrag: " + std::to_string(index), last_row - 1);
        ShowResult("Ergebnis: " + std::to_string(id), last_row);
    }
    pc::ReadKey();
    pc::Exit(0);
}
