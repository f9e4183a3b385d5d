// The readers of the definition files and of the panel state on arbitrary contents: the
// four definition files and KARU0.DIR hold the same bytes. Whatever they hold, the
// readers end without a fault, keep their limits (five menus of five items, submenus no
// deeper than the limit, 23 user-menu and directory-list entries, an active panel 0 or 1)
// and close what they open. Half of the inputs are raw bytes; the other half are built from
// the words these files are made of, so deep and odd structures come up often. The same
// text also goes through variable substitution and the command interpreter's line handling.
#include "filemanager/commands.h"
#include "filemanager/macros.h"
#include "filemanager/panels.h"
#include "filemanager/startup.h"
#include "fuzz/fuzz_drive.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace {

// The files lie in a fresh host directory that is drive T:, which is the program directory.
void Prepare()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    fuzz::FuzzDrive(19, "definitions");
    auto& start = fm::Startup();
    start.ProgramDir = "T:\\";
    auto& s = start.Setting;
    s.MenuFile = s.LinkFile = s.DirFile = s.UsrFile = "T:\\F.TXT";
}

constexpr std::string_view Words[] = { "MENU ", "END", "SUBMENU", ",", "\r\n", "\n", "+", "//", "#",
    "&", "=", ";", "~", ">", " ", "\t", "x", "$NEW(", "$FILE", "&V", "^", "C:\\", "\x1a", "\x84",
    "1", "|", "*Copy", "'", "T:\\A" };

std::string FromWords(std::string_view bytes)
{
    std::string text;
    for (char b : bytes)
        text += Words[static_cast<uint8_t>(b) % std::size(Words)];
    return text;
}

int Depth(const fm::MenuDef& def)
{
    return def.SubMenu ? 1 + Depth(*def.SubMenu) : 0;
}

void CheckMenu(const fm::MenuDef& def)
{
    if (def.Menu.Items.size() > fm::MenuItemLimit
        || def.Menu.Commands.size() != def.Menu.Items.size())
        std::abort();
    if (def.SubMenu)
        CheckMenu(*def.SubMenu);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Prepare();
    const std::filesystem::path& dir = fuzz::FuzzDrive(19, "definitions");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string contents
        = !bytes.empty() && (bytes[0] & 1) ? FromWords(bytes.substr(1)) : std::string(bytes);
    std::ofstream(dir / "F.TXT", std::ios::binary | std::ios::trunc) << contents;
    // The state file is deleted once read, so writing it costs a directory change: every
    // eighth input brings one.
    if (!bytes.empty() && bytes[0] % 8 == 0)
        std::ofstream(dir / "KARU0.DIR", std::ios::binary | std::ios::trunc) << contents;
    pc::InvalidateDirectory(dir.string());

    fm::ResetCommands();
    fm::ResetPanels();
    fm::ReadMenuFile();
    const auto& commands = fm::Commands();
    if (commands.LastMenuNumber >= fm::MenuLimit
        || commands.MenusLoaded != (commands.LastMenuNumber >= 0))
        std::abort();
    for (const auto& menu : commands.Menus) {
        if (!menu)
            continue;
        CheckMenu(*menu);
        if (Depth(*menu) > fm::SubMenuDepthLimit)
            std::abort();
    }
    if (commands.Bar.Text.size() > 255)
        std::abort();
    fm::ReadDefinitionFiles();
    if (commands.UserMenu.size() > fm::UserMenuLineLimit
        || commands.DirList.size() > fm::DirListLineLimit)
        std::abort();
    if (fm::Panels().ActivePanel != 0 && fm::Panels().ActivePanel != 1)
        std::abort();
    for (const auto& panel : fm::Panels().Panels) {
        if (panel.Top < 0 || panel.Cursor < 0)
            std::abort();
    }

    fm::CommandText text(contents.substr(0, 127));
    fm::SubstituteVariables(text);
    if (text.Size() > fm::CommandTextLimit)
        std::abort();
    pc::HostCommandLine(contents.substr(0, 255));
    pc::ParseBatchLine(contents.substr(0, 255));

    // Every reader closed its file: the next open gets the lowest file handle again.
    fuzz::ExpectFilesClosed("T:\\F.TXT");
    return 0;
}
