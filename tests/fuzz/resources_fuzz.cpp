// The resource reader on arbitrary executables: whatever the directory at the end of the
// file says, a resource never yields more bytes than its size or than the file holds, the
// slots close again and no handle stays open. Half the inputs are shaped into a trailer
// with signed entries, their offsets folded into the file most of the time, so the checks
// on entries are reached as well as the check of the trailer.
#include "fuzz/fuzz_drive.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "toolkit/resources.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace {

uint32_t Le32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

void PutLe32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

constexpr std::string_view g_names[] = { "FONT8X14.FNT", "FONT8X8.FNT", "CDP.ANS", "DOSERRMS.SLB" };

// image, then the rest of the input cut into 48-byte entries, then a trailer.
std::string ShapeExecutable(std::string_view bytes, uint8_t mode)
{
    const size_t image = bytes.empty() ? 0 : 1 + static_cast<uint8_t>(bytes[0]) % 200;
    std::string file(bytes.substr(0, image));
    std::string rest(bytes.substr(std::min(image, bytes.size())));
    rest.resize(rest.size() / 48 * 48);
    const uint32_t first = static_cast<uint32_t>(file.size());
    for (size_t at = 0; at < rest.size(); at += 48) {
        rest.replace(at, 8, "RES V1.1");
        const auto& name = g_names[static_cast<uint8_t>(rest[at + 18]) % 4];
        if (mode & 2) {
            rest[at + 17] = static_cast<char>(name.size());
            rest.replace(at + 18, name.size(), name);
        }
        if ((mode & 4) && first > 0) { // offsets and sizes inside the image
            const uint32_t offset = Le32(rest, at + 9) % first;
            PutLe32(rest, at + 9, offset);
            PutLe32(rest, at + 13, Le32(rest, at + 13) % (first - offset + 1));
        }
        if (mode & 8)
            rest[at + 8] = static_cast<char>((mode & 16) ? 4 : 6);
    }
    file += rest;
    std::string trailer = "RES V1.1" + std::string(8, '\0');
    PutLe32(trailer, 8, first);
    const uint32_t count = static_cast<uint32_t>(rest.size() / 48) + (mode >> 6) - 1;
    PutLe32(trailer, 12, count);
    return file + trailer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path& dir = fuzz::FuzzDrive(19, "resources");
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const uint8_t mode = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]);
    std::string file;
    if (mode & 1)
        file = ShapeExecutable(bytes.substr(1), mode);
    else
        file = std::string(bytes);
    std::ofstream(dir / "PROG", std::ios::binary | std::ios::trunc) << file;

    tk::InitResources("T:\\PROG");
    for (const auto& name : g_names) {
        for (uint8_t type : { tk::ResourceData, tk::ResourceFont }) {
            const int slot = tk::OpenResource(name, type);
            if (slot < 0)
                continue;
            const uint32_t resource_size = tk::Resources().Slots[slot].Size;
            if (resource_size > file.size())
                std::abort();
            tk::SeekResource(slot, 0, bytes.size() % 7);
            int64_t total = 0;
            char buffer[97];
            uint16_t count = static_cast<uint16_t>(1 + file.size() % 97);
            while (uint16_t n = tk::ReadResource(slot, buffer, count)) {
                if (n > count)
                    std::abort();
                total += n;
                if (total > static_cast<int64_t>(resource_size))
                    std::abort();
            }
            tk::SeekResource(slot, 2, -static_cast<int64_t>(bytes.size() % 5));
            tk::ReadResource(slot, buffer, sizeof buffer);
        }
    }
    for (int slot = tk::ResourceSlotCount - 1; slot >= 0; --slot) {
        if (tk::Resources().Slots[slot].InUse)
            tk::CloseResource(slot);
    }
    if (tk::Resources().HighestSlot != -1)
        std::abort();
    tk::ResetResources();

    // Nothing stayed open: the next open gets the lowest file handle again.
    fuzz::ExpectFilesClosed("T:\\PROG");
    return 0;
}
