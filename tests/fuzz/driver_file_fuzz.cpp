// The sound driver loader on arbitrary files: whatever the header's offsets and names and
// the shared object's place claim, a load ends, refuses what it cannot use, leaves every
// entry at the stop when it refuses, and closes the file. Most inputs get the signature and
// the place of the shared object inside the file. No input carries an ELF image (every 7Fh
// byte is changed), so nothing is ever handed to the dynamic loader: a driver's code is code,
// not input to be fuzzed.
#include "filemanager/sound_driver.h"
#include "fuzz/fuzz_drive.h"
#include "toolkit/resources.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path& dir = fuzz::FuzzDrive(19, "driver");
    std::string file(reinterpret_cast<const char*>(data), size);
    for (char& c : file)
        if (c == '\x7F')
            c = '\x7E';
    const uint8_t mode = file.empty() ? 0 : static_cast<uint8_t>(file[0]);
    if ((mode & 3) != 0 && file.size() >= 7)
        file.replace(0, 7, "SND_DRV");
    if ((mode & 4) != 0 && file.size() >= 33) {
        // Offsets and the shared object's place within the file, mostly.
        for (int e = 0; e < 8; ++e)
            file[9 + 2 * e + 1] = '\0';
        file[28] = file[32] = '\0';
    }
    std::ofstream(dir / "S.DRV", std::ios::binary | std::ios::trunc) << file;

    fm::InitSoundDriver();
    const auto stop = fm::SoundDriver().DrvPresent;
    if (fm::LoadSoundDriver("T:\\S.DRV"))
        std::abort(); // no code, no driver
    if (fm::SoundDriver().DrvPresent != stop || fm::SoundDriver().DrvCommand == nullptr)
        std::abort();
    for (const auto& slot : tk::Resources().Slots)
        if (slot.InUse)
            std::abort();
    tk::ResetResources();
    fuzz::ExpectFilesClosed("T:\\S.DRV");
    return 0;
}
