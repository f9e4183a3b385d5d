#pragma once
// The file operations on the headless PC: drive T: a fresh host directory, both panels read
// from it, the DOS error texts of the built karuexe, and small host-side helpers to make and
// look at real files. Keys come from the script, one after another with a pause between,
// so each question takes exactly its own answer.

#include "filemanager/file_commands.h"
#include "filemanager/file_operations.h"
#include "filemanager/panel_loop.h"
#include "filemanager/panels.h"
#include "filemanager/startup.h"
#include "platform/dos/dos.h"
#include "platform/dos/file_copy.h"
#include "platform/pc/headless.h"
#include "platform/pc/pc_keys.h"
#include "temp_drive.h"
#include "temp_mount.h"
#include "toolkit/dos.h"
#include "toolkit/resources.h"
#include "toolkit/string_library.h"
#include "toolkit_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace file_ops_test {

namespace fs = std::filesystem;

constexpr uint16_t Enter = 0x1C0D;
constexpr uint16_t Esc = 0x011B;
constexpr uint16_t Tab = 0x0F09;

inline uint16_t Key(char c)
{
    return pc::KeyForChar(static_cast<uint8_t>(c));
}

// Random bytes, so a copy that drops, repeats or reorders a block shows.
inline std::string RandomBytes(size_t size, uint32_t seed = 1)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// A seam that types a key at the n-th host call of one step: input that arrives in the
// middle of work, which takes no virtual time.
inline std::function<int(pc::HostStep)> TypeAt(pc::HostStep step, int nth, uint16_t key)
{
    auto seen = std::make_shared<int>(0);
    return [=](pc::HostStep s) {
        if (s == step && ++*seen == nth)
            pc::headless::PushKey(key);
        return 0;
    };
}

class FileOpsTest : public TempDrive {
protected:
    void SetUp() override
    {
        TempDrive::SetUp();
        toolkit_test::StartToolkit();
        tk::ResetDosServices();
        tk::ResetStringLibraries();
        tk::ResetResources();
        auto build = fs::canonical("/proc/self/exe").parent_path();
        ASSERT_TRUE(fs::exists(build / "karuexe")) << "build karuexe first";
        ASSERT_EQ(pc::MapDrive('B' - 'A', build.string()), pc::DosOk);
        tk::InitResources("B:\\KARUEXE");
        fm::ResetStartup();
        fm::ResetPanels();
        fm::ResetPanelLoop();
        fm::ResetFileOperations();
        pc::ResetFileCopies();
        ::umask(022);
        fm::ComputePanelGeometry();
    }
    void TearDown() override
    {
        pc::ResetFileCopies();
        pc::SetCriticalErrorHandler({});
        tk::ResetDosServices();
        tk::ResetStringLibraries();
        tk::ResetResources();
        fm::ResetFileOperations();
        TempDrive::TearDown();
    }

    // Panel shows dir (a DOS path on T:) as read from the disk, with the named entries
    // tagged and the cursor on the entry named cursor (else the first one).
    fm::Panel& Show(int panel, std::string_view dir, const std::vector<std::string>& tagged = {},
        std::string_view cursor = {})
    {
        fm::Panels().MaxEntries = 300;
        fm::InitPanel(panel, dir, "*.*",
            fm::AttrArchive | fm::AttrHidden | fm::AttrSystem | fm::AttrReadOnly, 0);
        fm::Panel& p = fm::Panels().Panels[panel];
        const int active = fm::Panels().ActivePanel;
        fm::Panels().ActivePanel = panel;
        fm::ReadDirectory(p);
        fm::Panels().ActivePanel = active;
        for (int i = 0; i <= p.Last; ++i) {
            fm::FileEntry& e = p.Entries[static_cast<size_t>(i)];
            for (const std::string& t : tagged) {
                if (e.Name == t) {
                    e.Tagged = 1;
                    ++p.TaggedCount;
                }
            }
            if (e.Name == cursor)
                p.Cursor = i;
        }
        return p;
    }

    // Each key after a pause, so each wait takes one key and nothing is left over.
    static void PushKeys(const std::vector<uint16_t>& keys)
    {
        for (uint16_t key : keys) {
            pc::headless::PushPause(1);
            pc::headless::PushKey(key);
        }
    }

    // A file with its directories made as needed (this hides TempDrive's own).
    void WriteHost(const std::string& name, const std::string& content) const
    {
        const fs::path path = Host(name);
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        ASSERT_TRUE(out.good()) << name;
        out.close();
        pc::InvalidateDirectory(path.parent_path().string());
    }

    std::string ReadHost(const std::string& name) const
    {
        std::ifstream in(Host(name), std::ios::binary);
        return { std::istreambuf_iterator<char>(in), {} };
    }
    bool HostExists(const std::string& name) const
    {
        struct stat st { };
        return ::lstat(Host(name).c_str(), &st) == 0;
    }
    void MakeDir(const std::string& name) const
    {
        fs::create_directories(Host(name));
        pc::InvalidateDirectory(fs::path(Host(name)).parent_path().string());
    }
    struct stat Stat(const std::string& name, bool follow = false) const
    {
        struct stat st { };
        if (follow)
            ::stat(Host(name).c_str(), &st);
        else
            ::lstat(Host(name).c_str(), &st);
        return st;
    }
    void SetMtime(const std::string& name, time_t seconds, long nanoseconds = 0) const
    {
        timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
        ::utimensat(AT_FDCWD, Host(name).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    // Everything under the directory, files with their contents, links with their text.
    std::vector<std::string> TreeOf(const std::string& name) const
    {
        std::vector<std::string> lines;
        const fs::path root = Host(name);
        for (auto it = fs::recursive_directory_iterator(root);
             it != fs::recursive_directory_iterator(); ++it) {
            const fs::path rel = it->path().lexically_relative(root);
            if (it->is_symlink())
                lines.push_back(rel.string() + " -> " + fs::read_symlink(it->path()).string());
            else if (it->is_directory())
                lines.push_back(rel.string() + "/");
            else if (it->is_regular_file())
                lines.push_back(rel.string() + " = " + ReadHost(name + "/" + rel.string()));
            else
                lines.push_back(rel.string() + " (special)");
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // Host names in the directory that a failed copy would have left: temporary files.
    std::vector<std::string> Leftovers(const std::string& dir = "") const
    {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir.empty() ? m_dir : Host(dir)))
            if (e.path().filename().string().rfind(".karu-", 0) == 0)
                found.push_back(e.path().filename().string());
        return found;
    }
};

} // namespace file_ops_test
