#pragma once
// The sound driver interface: the file manager plays short sounds at its copy and delete
// questions through a separate driver file named by Sound.Drv. The driver's header gives the
// offsets of its eight entries; the program calls them with the card's resources, Sound
// Blaster DSP commands and a chain of sample blocks read from ".WAV" or ".VOC" files.
//
// Until a driver has loaded, every entry points at DriverMissingStop, which ends the
// program with exit code 9: the program calls entries only once a driver is there, so the
// stop is a safeguard.

#include "platform/pc/driver_code.h"
#include "platform/pc/sound_driver_abi.h"
#include "platform/short_string.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace fm {

// The sample readers' results.
enum SampleResult : int16_t {
    SampleLoaded = 0,
    SampleNotFound = -8000, // E0C0h: no such sample file or resource
    SampleTruncated = -8001, // E0BFh: the file ended too early
    SampleNotWave = -8002, // E0BEh: not a wave file, or neither ".WAV" nor ".VOC"
    SampleNoMemory = -8004, // E0BCh: no memory for a block
    SampleReadFailed = -8005, // E0BBh: a read failed, or a VOC block of an unknown type came first
};

inline constexpr uint16_t SampleBlockLimit = 0x4000; // data bytes of one block at most
inline constexpr uint16_t DrvPlayMode = 200; // the first word DrvPlay gets
// Driver files above this size are not taken: no real driver comes near it.
inline constexpr int64_t DriverSizeLimit = 64 << 20;

struct Sample {
    SampleBlock* First = nullptr; // nullptr while empty
    pc::PathString Name;
};

// The entry table, in the program's order.
struct SoundDriverState {
    DrvBoolEntry DrvPresent;
    DrvVoidEntry DrvReset;
    DrvPlayEntry DrvPlay;
    DrvPrepareEntry DrvPrepare;
    DrvSetupEntry DrvSetup;
    DrvVoidEntry Eighth; // never called
    DrvBoolEntry DrvDone;
    DrvCommandEntry DrvCommand;
    std::vector<uint8_t> Image; // the driver file, loaded whole; empty before a load
};

SoundDriverState& SoundDriver();
// Every entry at the stop, no driver: at program start and between tests.
void InitSoundDriver();

// Writes "Soundtreiber nicht installiert." to standard output and ends with exit code 9.
[[noreturn]] void DriverMissingStop();

// True when the driver was loaded and the entry table set; false when the file cannot be
// opened, lacks the signature, or its code does not load.
bool LoadSoundDriver(std::string_view name);

// A result code; on SampleLoaded the chain holds the whole sound.
int16_t LoadSample(std::string_view name, Sample& sample);
// Releases every block and its data; the head becomes nil. Returns 0.
int16_t FreeSample(Sample& sample);
// Plays the sound file and returns when it has been played; nothing when sound is off or
// the name is empty.
void PlaySound(std::string_view name);

// The start-up's part: loads Sound.Drv, sets the card up and asks for it; on an answer
// switches the speaker off, resets the card and sets SoundActive. The exit handler's part:
// speaker off and reset when sound is active.
void StartSound();
void StopSound();

} // namespace fm
