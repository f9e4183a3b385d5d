#pragma once
// The file manager's commands on the headless PC: a fresh toolkit, drive T: holding the
// definition files and the program directory T:\PROG, two panels on T:, and an end of the
// program that is recorded instead of taken, so a test sees what a hand-off left behind.

#include "filemanager/commands.h"
#include "filemanager/macros.h"
#include "filemanager/panels.h"
#include "filemanager/startup.h"
#include "unit/temp_drive.h"
#include "unit/toolkit_fixture.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace commands_test {

inline std::vector<int>& EndCodes()
{
    static std::vector<int> codes;
    return codes;
}

inline void RecordEnd(int code)
{
    EndCodes().push_back(code);
}

class CommandsTest : public TempDrive {
protected:
    void SetUp() override
    {
        toolkit_test::StartToolkit();
        TempDrive::SetUp();
        fm::ResetStartup();
        fm::ResetCommands();
        fm::ResetMacros();
        fm::ResetPanels();
        EndCodes().clear();
        fm::Macros().EndProgram = &RecordEnd;
        auto& start = fm::Startup();
        std::filesystem::create_directory(Host("PROG"));
        start.ProgramDir = "T:\\PROG\\";
        start.SettingsPath = "T:\\KARU.INI";
        auto& s = start.Setting;
        s.MenuFile = "T:\\KARU.MNU";
        s.UsrFile = "T:\\KARU.USR";
        s.LinkFile = "T:\\KARU.LNK";
        s.DirFile = "T:\\KARU.PTH";
        SetPanel(0, "T:\\TEXTE");
        SetPanel(1, "T:\\ZIEL");
    }

    // A panel showing dir with the given entries (files unless named in dirs).
    static void SetPanel(int panel, std::string_view dir, std::vector<std::string> names = {},
        std::vector<std::string> tagged = {})
    {
        fm::Panel& p = fm::Panels().Panels[panel];
        p.Dir = dir;
        p.Mask = "*.*";
        p.Entries.clear();
        p.TaggedCount = 0;
        p.Top = p.Cursor = 0;
        for (const std::string& name : names) {
            fm::FileEntry entry;
            entry.Name = name;
            entry.Size = 10;
            for (const std::string& t : tagged) {
                if (t == name) {
                    entry.Tagged = 1;
                    ++p.TaggedCount;
                }
            }
            p.Entries.push_back(std::move(entry));
        }
        p.Last = static_cast<int>(p.Entries.size()) - 1;
        p.DirCount = 0;
    }

    // A file in a directory below the drive's root ("PROG/KARU0.DIR").
    void WriteBelow(const std::string& name, const std::string& content) const
    {
        const std::filesystem::path path = Host(name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        pc::InvalidateDirectory(path.parent_path().string());
    }

    std::string ReadHost(const std::string& name) const
    {
        std::ifstream in(Host(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    bool HostExists(const std::string& name) const { return std::filesystem::exists(Host(name)); }

    // A file's lines, without their CR LF; the batch file by default.
    std::vector<std::string> BatchLines(const std::string& name = "PROG/KARUDO.BAT") const
    {
        std::vector<std::string> lines;
        const std::string text = ReadHost(name);
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find("\r\n", start);
            if (end == std::string::npos) {
                lines.push_back(text.substr(start) + "<no CR LF>");
                break;
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }
};

} // namespace commands_test
