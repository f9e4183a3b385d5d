// Runs one viewer on a file in the real terminal, as F4, F5 and F6 do from the panels:
//
//     viewer_demo text|ansi|hex FILE [ROWS COLUMNS]
//
// FILE is a host path, or a DOS path when it starts with a drive letter and ":". Behind the
// viewer lies a backdrop ("Hintergrund" on row 1, 1Fh), which must come back when it ends;
// one more key then ends the program.

#include "filemanager/hex_viewer.h"
#include "filemanager/viewers.h"
#include "platform/pc/backend.h"
#include "platform/dos/drives.h"
#include "platform/pc/keyboard.h"
#include "platform/dos/program_dir.h"
#include "platform/runtime.h"
#include "toolkit/ansi.h"
#include "toolkit/dialogs.h"
#include "toolkit/input.h"
#include "toolkit/resources.h"
#include "toolkit/screen.h"
#include "toolkit/screen_mode.h"
#include "toolkit/string_library.h"
#include "toolkit/windows.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string DosPathArgument(const std::string& given)
{
    if (given.size() >= 2 && given[1] == ':')
        return given;
    auto dos = pc::DosPathOf(given);
    return dos.Failed() ? given : dos.Value;
}

void DrawBackdrop()
{
    auto& screen = tk::Screen();
    screen.CurrentAttr = 0x1F;
    tk::ScrollRect(0, 0, screen.ScreenCols - 1, screen.ScreenRows - 1, tk::ScrollClear);
    tk::WriteAt(1, 1, "Hintergrund");
}

} // namespace

int main(int argc, char** argv)
{
    pc::SetProgramArguments(argc, argv);
    if (argc != 3 && argc != 5) {
        std::fputs("viewer_demo text|ansi|hex FILE [ROWS COLUMNS]\n", stderr);
        return 2;
    }
    const std::string_view kind = argv[1];
    const std::string path = DosPathArgument(argv[2]);
    const int rows = argc == 5 ? std::atoi(argv[3]) : 25;
    const int columns = argc == 5 ? std::atoi(argv[4]) : 80;
    std::string why;
    if (!pc::StartDisplay(why)) {
        std::fprintf(stderr, "viewer_demo: %s\n", why.c_str());
        return 2;
    }
    // The texts of the DOS errors come from the resources of karuexe beside this program.
    auto karuexe = pc::DosPathOf(pc::ExecutableDir() + "karuexe");
    tk::InitResources(karuexe.Failed() ? std::string_view() : std::string_view(karuexe.Value));
    tk::InitStringLibraries();
    tk::ResetScreen();
    tk::InitMouse();
    tk::InitWindows();
    tk::InitDialogs();
    tk::InitAnsi();
    tk::SetScreenMode(rows, columns, -1);
    tk::SetIntenseBackground(tk::Bit7::BrightBackground);
    tk::HideCursor();
    DrawBackdrop();
    if (kind == "text")
        fm::TextViewer(path);
    else if (kind == "ansi")
        fm::AnsiViewer(path);
    else
        fm::HexViewer(tk::Screen().ScreenRows - 1, path);
    pc::ReadKey();
    pc::Exit(0);
}
