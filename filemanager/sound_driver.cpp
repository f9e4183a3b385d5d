#include "filemanager/sound_driver.h"

#include "filemanager/file_operations.h"
#include "filemanager/startup.h"
#include "platform/pc/backend.h"
#include "platform/runtime.h"
#include "toolkit/resources.h"
#include "toolkit/settings.h"
#include "toolkit/strings.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace fm {

namespace {
    SoundDriverState g_sound;

    constexpr std::string_view DriverSignature = "SND_DRV";

    // One stop for every entry's shape.
    uint8_t StopBool()
    {
        DriverMissingStop();
    }
    void StopVoid()
    {
        DriverMissingStop();
    }
    void StopPlay(uint16_t, const SampleBlock*)
    {
        DriverMissingStop();
    }
    void StopPrepare(uint16_t, uint16_t)
    {
        DriverMissingStop();
    }
    void StopSetup(uint16_t, uint16_t, uint16_t)
    {
        DriverMissingStop();
    }
    void StopCommand(uint16_t)
    {
        DriverMissingStop();
    }

    bool ReadFailed()
    {
        return tk::Resources().Failed;
    }

    // Appends a block of n bytes read from the slot to the chain.
    int16_t AppendBlock(int slot, Sample& sample, SampleBlock*& last, uint16_t n, uint32_t rate,
        uint16_t time_constant, uint8_t pack)
    {
        auto* block = new (std::nothrow) SampleBlock {};
        if (!block)
            return SampleNoMemory;
        block->Size = n;
        block->Rate = rate;
        block->PackType = pack;
        block->One = 1;
        block->TimeConstant = time_constant;
        block->Previous = last;
        if (last)
            last->Next = block;
        else
            sample.First = block;
        last = block;
        block->Data = new (std::nothrow) uint8_t[n];
        if (!block->Data)
            return SampleNoMemory;
        const uint16_t got = tk::ReadResource(slot, block->Data, n);
        if (ReadFailed())
            return SampleReadFailed;
        // A length beyond the file's end would otherwise fill memory with blocks of
        // nothing; the file is simply too short.
        if (got != n)
            return SampleTruncated;
        return SampleLoaded;
    }

    // The data in pieces of at most 4000h bytes, chained.
    int16_t LoadBlocks(int slot, Sample& sample, uint32_t length, uint32_t rate,
        uint16_t time_constant, uint8_t pack)
    {
        SampleBlock* last = nullptr;
        while (length > 0) {
            const uint16_t n
                = static_cast<uint16_t>(length < SampleBlockLimit ? length : SampleBlockLimit);
            const int16_t result = AppendBlock(slot, sample, last, n, rate, time_constant, pack);
            if (result != SampleLoaded) {
                FreeSample(sample);
                return result;
            }
            length -= n;
        }
        return SampleLoaded;
    }

    uint32_t Le(const uint8_t* b, int bytes)
    {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | b[i];
        return v;
    }

    // The canonical 44-byte header of a PCM wave file: the rate at 24, the data's length at
    // 40, the data from 44. Nothing else is examined.
    int16_t LoadWave(int slot, Sample& sample)
    {
        uint8_t header[44];
        const uint16_t got = tk::ReadResource(slot, header, sizeof header);
        if (got < sizeof header)
            return SampleTruncated;
        if (std::memcmp(header + 8, "WAVE", 4) != 0)
            return SampleNotWave;
        const uint32_t rate = Le(header + 24, 4);
        if (rate == 0)
            return SampleNotWave; // no time constant belongs to it
        const uint16_t time_constant = static_cast<uint16_t>(256 - 1000000 / rate);
        return LoadBlocks(slot, sample, Le(header + 40, 4), rate, time_constant, 0);
    }

    // A Creative voice file: the blocks after its 1Ah-byte header up to the first sound
    // data block, which is all that is played.
    int16_t LoadVoc(int slot, Sample& sample)
    {
        int64_t position = 0x1A;
        for (;;) {
            if (tk::SeekResource(slot, 0, position) != position)
                return SampleTruncated;
            uint8_t head[8];
            if (tk::ReadResource(slot, head, sizeof head) < sizeof head)
                return SampleTruncated;
            const uint8_t type = head[0];
            const uint32_t length = Le(head + 1, 3);
            if (type == 1) {
                const uint8_t time_constant = head[4];
                const uint8_t pack = head[5];
                if (length < 2 || tk::SeekResource(slot, 0, position + 6) != position + 6)
                    return SampleTruncated;
                const uint32_t rate = 1000000 / (256 - time_constant);
                return LoadBlocks(slot, sample, length - 2, rate, time_constant, pack);
            }
            if (type == 0 || type > 8)
                return SampleReadFailed;
            position += 4 + static_cast<int64_t>(length); // a block that is skipped
        }
    }

    // Reads the whole driver file from the slot.
    bool ReadImage(int slot, std::vector<uint8_t>& image)
    {
        const int64_t size = tk::SeekResource(slot, 2, 0);
        if (size < static_cast<int64_t>(pc::DriverHeaderSize) || size > DriverSizeLimit
            || tk::SeekResource(slot, 0, 0) != 0)
            return false;
        image.assign(static_cast<size_t>(size), 0);
        size_t done = 0;
        while (done < image.size()) {
            const size_t want = std::min<size_t>(image.size() - done, 0xF000);
            const uint16_t got
                = tk::ReadResource(slot, image.data() + done, static_cast<uint16_t>(want));
            if (ReadFailed() || got == 0)
                return false;
            done += got;
        }
        return true;
    }

    // The entries' addresses in the header's order: DrvReset, DrvPlay, DrvPrepare, DrvSetup,
    // DrvDone, DrvPresent, the eighth, DrvCommand. An entry the driver leaves unset keeps
    // the stop.
    void SetEntries(const pc::DriverEntries& e)
    {
        InitSoundDriver();
        auto set = [](auto& entry, void* address) {
            if (address)
                entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(address);
        };
        set(g_sound.DrvReset, e[0]);
        set(g_sound.DrvPlay, e[1]);
        set(g_sound.DrvPrepare, e[2]);
        set(g_sound.DrvSetup, e[3]);
        set(g_sound.DrvDone, e[4]);
        set(g_sound.DrvPresent, e[5]);
        set(g_sound.Eighth, e[6]);
        set(g_sound.DrvCommand, e[7]);
    }

    pc::PathString SoundName(const char* key)
    {
        return pc::PathString(tk::IniString(Startup().SettingsPath.View(), "Sound", key).View());
    }
} // namespace

SoundDriverState& SoundDriver()
{
    return g_sound;
}

void InitSoundDriver()
{
    std::vector<uint8_t> image = std::move(g_sound.Image);
    g_sound = {
        .DrvPresent = StopBool,
        .DrvReset = StopVoid,
        .DrvPlay = StopPlay,
        .DrvPrepare = StopPrepare,
        .DrvSetup = StopSetup,
        .Eighth = StopVoid,
        .DrvDone = StopBool,
        .DrvCommand = StopCommand,
        .Image = {},
    };
    g_sound.Image = std::move(image);
}

void DriverMissingStop()
{
    std::fputs("Soundtreiber nicht installiert.\n", stdout);
    std::fflush(stdout);
    pc::Exit(9);
}

bool LoadSoundDriver(std::string_view name)
{
    const int slot = tk::OpenResource(name, tk::ResourceSoundDriver);
    if (slot < 0)
        return false;
    uint8_t header[pc::DriverHeaderSize];
    if (tk::ReadResource(slot, header, sizeof header) < sizeof header
        || std::string_view(reinterpret_cast<const char*>(header), 7) != DriverSignature) {
        tk::CloseResource(slot);
        return false;
    }
    // A driver loaded before goes first.
    pc::UnloadDriverCode();
    InitSoundDriver();
    g_sound.Image.clear();
    std::vector<uint8_t> image;
    const bool read = ReadImage(slot, image);
    tk::CloseResource(slot);
    pc::DriverEntries entries {};
    // A file that carries the signature but no code this host can run leaves sound off,
    // as any other file that is no driver does.
    if (!read || !pc::LoadDriverCode(image, entries))
        return false;
    g_sound.Image = std::move(image);
    SetEntries(entries);
    return true;
}

int16_t LoadSample(std::string_view name, Sample& sample)
{
    pc::PathString upper;
    tk::UpperCopy(upper, name);
    sample.Name = upper;
    sample.First = nullptr;
    const int slot = tk::OpenResource(upper.View(), tk::ResourceSample);
    if (slot < 0)
        return SampleNotFound;
    int16_t result = SampleNotWave;
    if (upper.View().find(".WAV") != std::string_view::npos)
        result = LoadWave(slot, sample);
    else if (upper.View().find(".VOC") != std::string_view::npos)
        result = LoadVoc(slot, sample);
    tk::CloseResource(slot);
    return result;
}

int16_t FreeSample(Sample& sample)
{
    while (sample.First) {
        SampleBlock* next = sample.First->Next;
        delete[] sample.First->Data;
        delete sample.First;
        sample.First = next;
    }
    return 0;
}

void PlaySound(std::string_view name)
{
    if (!Startup().SoundActive || name.empty())
        return;
    Sample sample;
    if (LoadSample(name, sample) != SampleLoaded)
        return;
    // A sound with no data bytes has nothing to play.
    if (!sample.First)
        return;
    // The question the sound belongs to is on the screen while it plays.
    pc::ActiveBackend().Present();
    g_sound.DrvReset();
    g_sound.DrvCommand(DspSpeakerOn);
    g_sound.DrvPrepare(0, 1);
    g_sound.DrvPlay(DrvPlayMode, sample.First);
    while (!g_sound.DrvDone()) {
        // The driver waits inside DrvDone for its output to move on.
    }
    FreeSample(sample);
    g_sound.DrvCommand(DspSpeakerOff);
}

void StartSound()
{
    StartupState& start = Startup();
    Settings& s = start.Setting;
    start.SoundActive = false;
    if (s.SoundDrv.Empty() || !LoadSoundDriver(s.SoundDrv.View()))
        return;
    // A missing number (-1) reaches the driver as the word FFFFh.
    g_sound.DrvSetup(static_cast<uint16_t>(s.SoundPort), static_cast<uint16_t>(s.SoundIrq),
        static_cast<uint16_t>(s.SoundDma));
    if (!g_sound.DrvPresent())
        return;
    g_sound.DrvCommand(DspSpeakerOff);
    g_sound.DrvReset();
    start.SoundActive = true;
    s.CopyReq = SoundName("CopyReq");
    s.DelReq = SoundName("DelReq");
    s.CopyAll = SoundName("CopyAll");
    s.DelAll = SoundName("DelAll");
    FileOperations().PlaySound = [](std::string_view sample) { PlaySound(sample); };
}

void StopSound()
{
    if (!Startup().SoundActive)
        return;
    g_sound.DrvCommand(DspSpeakerOff);
    g_sound.DrvReset();
}

} // namespace fm
