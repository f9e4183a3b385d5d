// The wave and voice readers on arbitrary files: whatever the headers claim, a load ends,
// gives either a chain of blocks of 1 to 4000h bytes that holds no more than the file, or a
// negative code and no chain at all, and closes its file. Most inputs get a real header, so
// the block walk and the data reads are reached.
#include "filemanager/sound_driver.h"
#include "fuzz/fuzz_drive.h"
#include "toolkit/resources.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void Check(const char* name, size_t file_size)
{
    fm::Sample sample;
    const int16_t result = fm::LoadSample(name, sample);
    if (result != fm::SampleLoaded) {
        if (result >= 0 || sample.First)
            std::abort();
    }
    size_t total = 0;
    const SampleBlock* previous = nullptr;
    for (const SampleBlock* b = sample.First; b; previous = b, b = b->Next) {
        if (b->Size < 1 || b->Size > fm::SampleBlockLimit || !b->Data || b->Previous != previous
            || b->One != 1)
            std::abort();
        total += b->Size;
    }
    if (total > file_size)
        std::abort();
    fm::FreeSample(sample);
    if (sample.First)
        std::abort();
    for (const auto& slot : tk::Resources().Slots)
        if (slot.InUse)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path& dir = fuzz::FuzzDrive(19, "samples");
    std::string file(reinterpret_cast<const char*>(data), size);
    const uint8_t mode = file.empty() ? 0 : static_cast<uint8_t>(file[0]);
    std::string wave = file, voice = file;
    if ((mode & 3) != 0 && wave.size() >= 44) {
        wave.replace(0, 12, "RIFF\0\0\0\0WAVE", 12);
        if ((mode & 4) != 0)
            wave[43] = '\0'; // a data length that fits what a test can hold
    }
    if ((mode & 3) != 0 && voice.size() >= 27) {
        voice.replace(0, 20, "Creative Voice File\x1A", 20);
        voice[26] = static_cast<char>(static_cast<uint8_t>(voice[26]) % 10); // a known type, mostly
        if ((mode & 8) != 0 && voice.size() >= 30)
            voice[29] = '\0'; // a body under 64 KiB
    }
    std::ofstream(dir / "S.WAV", std::ios::binary | std::ios::trunc) << wave;
    std::ofstream(dir / "S.VOC", std::ios::binary | std::ios::trunc) << voice;
    Check("T:\\S.WAV", wave.size());
    Check("t:\\s.voc", voice.size());
    tk::ResetResources();
    fuzz::ExpectFilesClosed("T:\\S.WAV");
    return 0;
}
