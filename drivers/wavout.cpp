// WAVOUT: a sound driver that writes what it plays into wave files, for machines without
// sound and for tests.
//
// The directory comes from the environment variable KARU_SOUND_WAV_DIR; without it, or when
// it is not a writable directory, DrvPresent answers false and sound stays off. Each chain
// given to DrvPlay becomes the next free file SOUND001.WAV, SOUND002.WAV, ... there: a
// canonical 44-byte header (PCM, mono, 8 bits, the rate the blocks play at) and the blocks'
// bytes as they are. With the speaker off (DSP command D3h) a card plays silence, and so
// silence is written. A file is never replaced: an existing name is passed by.
//
// The chain is written at once, so DrvDone answers true right after DrvPlay.

#include "driver_common.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int MaxFiles = 999;

struct Driver {
    snd::Speaker Speaker;
};

Driver g_driver;

std::filesystem::path Directory()
{
    const char* dir = std::getenv("KARU_SOUND_WAV_DIR");
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path();
}

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> WaveHeader(uint32_t rate, uint32_t data_size)
{
    std::vector<uint8_t> h;
    auto text = [&](const char* s) { h.insert(h.end(), s, s + 4); };
    text("RIFF");
    PutLe(h, 36 + data_size, 4);
    text("WAVE");
    text("fmt ");
    PutLe(h, 16, 4);
    PutLe(h, 1, 2); // PCM
    PutLe(h, 1, 2); // mono
    PutLe(h, rate, 4);
    PutLe(h, rate, 4); // bytes per second
    PutLe(h, 1, 2); // bytes per frame
    PutLe(h, 8, 2); // bits per sample
    text("data");
    PutLe(h, data_size, 4);
    return h;
}

// "wx" creates the file and never opens an existing name, nor follows a link placed there.
std::FILE* NextFile()
{
    const std::filesystem::path dir = Directory();
    for (int n = 1; n <= MaxFiles; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "SOUND%03d.WAV", n);
        if (std::FILE* f = std::fopen((dir / name).c_str(), "wx"))
            return f;
    }
    return nullptr;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void DrvReset()
{
}

__attribute__((visibility("default"))) void DrvPlay(uint16_t, const SampleBlock* first)
{
    if (!first)
        return;
    std::vector<uint8_t> data;
    for (const SampleBlock* b = first; b; b = b->Next) {
        if (!b->Data)
            continue;
        if (g_driver.Speaker.On)
            data.insert(data.end(), b->Data, b->Data + b->Size);
        else
            data.insert(data.end(), b->Size, snd::Silence8);
    }
    std::FILE* f = NextFile();
    if (!f)
        return;
    const std::vector<uint8_t> header
        = WaveHeader(snd::RateOf(*first), static_cast<uint32_t>(data.size()));
    std::fwrite(header.data(), 1, header.size(), f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

__attribute__((visibility("default"))) void DrvPrepare(uint16_t, uint16_t)
{
}

__attribute__((visibility("default"))) void DrvSetup(uint16_t, uint16_t, uint16_t)
{
}

__attribute__((visibility("default"))) uint8_t DrvDone()
{
    return 1;
}

__attribute__((visibility("default"))) uint8_t DrvPresent()
{
    std::error_code error;
    const std::filesystem::path dir = Directory();
    return !dir.empty() && std::filesystem::is_directory(dir, error) ? 1 : 0;
}

__attribute__((visibility("default"))) void DrvCommand(uint16_t dsp)
{
    g_driver.Speaker.Command(dsp);
}

} // extern "C"
