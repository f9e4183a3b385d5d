#pragma once
// What the file readers' fuzz targets share: a fresh host directory mapped to a drive for
// the files they write, removed when the target ends, and the check that a reader closed
// every file it opened.

#include "platform/dos/dos.h"
#include "platform/dos/drives.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace fuzz {

// The directory behind drive (0 = A:), made and mapped on the first call.
inline const std::filesystem::path& FuzzDrive(uint8_t drive, const char* name)
{
    static const std::filesystem::path dir = [&] {
        std::random_device random;
        std::filesystem::path made = std::filesystem::temp_directory_path()
            / ("karu-" + std::string(name) + "-fuzz-" + std::to_string(random())
                + std::to_string(random()));
        std::filesystem::create_directory(made);
        if (pc::MapDrive(drive, made.string()) != pc::DosOk)
            std::abort();
        return made;
    }();
    static const bool removed_at_exit = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        return true;
    }();
    (void)removed_at_exit;
    return dir;
}

// Every reader closed its file: the next open gets the lowest file handle again (0 to 4
// are the standard devices).
inline void ExpectFilesClosed(std::string_view dos_path)
{
    constexpr uint16_t FirstFileHandle = 5;
    auto probe = pc::DosOpen(dos_path, pc::DosOpenRead);
    if (probe.Failed() || probe.Value != FirstFileHandle)
        std::abort();
    pc::DosClose(probe.Value);
}

} // namespace fuzz
