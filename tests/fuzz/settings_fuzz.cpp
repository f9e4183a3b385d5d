// The settings reader on arbitrary file contents: whatever the file holds, every lookup
// ends without a fault and closes the file. The first bytes also name
// the section and key looked up, so long and odd names are exercised as well.
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "toolkit/settings.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace {

std::filesystem::path g_dir;

constexpr uint16_t FirstFileHandle = 5; // 0 to 4 are the standard devices

void RemoveDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
}

// The file lies in a fresh host directory that is drive T:.
const std::string& SettingsPath()
{
    static const std::string path = [] {
        std::random_device random;
        g_dir = std::filesystem::temp_directory_path()
            / ("karu-settings-fuzz-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directory(g_dir);
        std::atexit(RemoveDirectory);
        if (pc::MapDrive(19, g_dir.string()) != pc::DosOk)
            std::abort();
        return std::string("T:\\K.INI");
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = SettingsPath();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(g_dir / "K.INI", std::ios::binary | std::ios::trunc) << bytes;

    const std::string_view names = bytes.substr(0, 90);
    const std::string_view section = names.substr(0, names.size() / 2);
    const std::string_view key = names.substr(names.size() / 2);
    static constexpr std::string_view lookups[][2] = {
        { "Screen", "Rows" },
        { "Dir", "DirSort" },
        { "", "" },
    };
    for (const auto& lookup : lookups) {
        tk::IniString(path, lookup[0], lookup[1]);
        tk::IniNumber(path, lookup[0], lookup[1]);
    }
    tk::IniString(path, section, key);
    tk::IniNumber(path, section, key);

    // Every lookup closed its file: the next open gets the lowest file handle again.
    auto probe = pc::DosOpen(path, pc::DosOpenRead);
    if (probe.Failed() || probe.Value != FirstFileHandle)
        std::abort();
    pc::DosClose(probe.Value);
    return 0;
}
