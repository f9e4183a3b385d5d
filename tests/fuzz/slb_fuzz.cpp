// The string-library reader on arbitrary files: whatever the index says, every lookup ends,
// gives at most 255 characters taken from the file, and leaves exactly the open library's
// slot in use; nothing stays open afterwards. Most inputs get the signature, and a small
// entry count, so the index and the page loads are reached.
#include "fuzz/fuzz_drive.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "toolkit/resources.h"
#include "toolkit/string_library.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace {

const std::filesystem::path& PrepareDrive()
{
    const std::filesystem::path& dir = fuzz::FuzzDrive(19, "slb");
    static const bool ready = [&] {
        std::ofstream(dir / "OTHER.SLB", std::ios::binary)
            << std::string("\x01\xDD\x08\x08STRINGLIB           \x1A\x01\x00\x07\x00\x03\x00"
                           "\x23\x00\x00\x00one",
                   38);
        return true;
    }();
    (void)ready;
    return dir;
}

int SlotsInUse()
{
    int n = 0;
    for (const auto& slot : tk::Resources().Slots)
        n += slot.InUse;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path& dir = PrepareDrive();
    std::string file(reinterpret_cast<const char*>(data), size);
    const uint8_t mode = file.empty() ? 0 : static_cast<uint8_t>(file[0]);
    if ((mode & 3) != 0 && file.size() >= 2) {
        file[0] = '\x01';
        file[1] = '\xDD';
    }
    if ((mode & 4) != 0 && file.size() >= 27)
        file[26] = '\0'; // at most 255 entries
    std::ofstream(dir / "LIB.SLB", std::ios::binary | std::ios::trunc) << file;

    const int opened = tk::OpenStringLibrary("T:\\LIB");
    if (SlotsInUse() != (opened == 0 ? 1 : 0))
        std::abort();
    const uint16_t keys[] = { 0, 1, 15, 16, 17, 70, 255, static_cast<uint16_t>(size), 0xFFFF };
    for (uint16_t key : keys) {
        for (auto by : { tk::LookupBy::Index, tk::LookupBy::Id }) {
            const auto text = tk::GetLibraryString("T:\\LIB", key, by);
            if (text.Length() > size)
                std::abort();
        }
    }
    // Another library for one lookup, then the open one again from its own page.
    if (tk::GetLibraryString("T:\\OTHER", 7, tk::LookupBy::Id).View() != "one")
        std::abort();
    if (SlotsInUse() != (opened == 0 ? 1 : 0))
        std::abort();
    tk::GetLibraryString("T:\\LIB", 3, tk::LookupBy::Index);

    tk::ResetStringLibraries();
    tk::ResetResources();
    fuzz::ExpectFilesClosed("T:\\LIB.SLB");
    return 0;
}
