#pragma once
// What a sound driver and the program share: the chain of sample blocks handed to DrvPlay,
// the eight entries as host functions, and the host services a driver plays through. A
// driver is a shared object of its own, built apart from the program (drivers/), so this
// header is plain C types only.
//
// The entries keep their arguments: 16-bit words in the order the program pushes them, a
// far pointer becomes a host pointer, and a boolean comes back as a byte (non-zero = true).

#include <stddef.h>
#include <stdint.h>

extern "C" {

// One piece of a sample, at most 4000h bytes. The fields keep the order of the 22-byte
// record; the three pointers are host pointers.
struct SampleBlock {
    uint16_t Size; // data bytes in this block, 1 to 4000h
    uint32_t Rate; // Hz
    uint8_t PackType; // 0 for wave data, the block's pack byte for VOC data
    uint8_t One; // always 1
    uint16_t TimeConstant; // Sound Blaster: 256 - 1 000 000 / rate
    uint8_t* Data; // exactly Size bytes
    SampleBlock* Previous; // nullptr in the first block
    SampleBlock* Next; // nullptr in the last block
};

using DrvVoidEntry = void (*)();
using DrvBoolEntry = uint8_t (*)();
using DrvPlayEntry = void (*)(uint16_t mode, const SampleBlock* first);
using DrvPrepareEntry = void (*)(uint16_t a, uint16_t b);
using DrvSetupEntry = void (*)(uint16_t port, uint16_t irq, uint16_t dma);
using DrvCommandEntry = void (*)(uint16_t dsp_command);

// The Sound Blaster DSP commands the program sends through DrvCommand.
enum : uint16_t {
    DspSpeakerOn = 0xD1,
    DspSpeakerOff = 0xD3,
};

// The host sound output as a driver sees it: PCM streams of 8-bit unsigned or 16-bit
// signed little-endian samples. Nothing here waits longer than asked.
enum : int {
    HostPcmPlaying = 0,
    HostPcmFinished = 1, // everything written has been played
    HostPcmFailed = 2,
};

struct SndDrvHost {
    uint32_t Version; // SndDrvHostVersion
    // True when a sound server answers (a connection is made once and kept).
    uint8_t (*OutputAvailable)();
    // A stream of rate Hz, channels 1 or 2, bits 8 (unsigned) or 16; -1 when none opens.
    int (*OpenPcm)(uint32_t rate, uint8_t channels, uint8_t bits);
    // Takes as many bytes as the output has room for now, never waiting; returns them.
    size_t (*WritePcm)(int stream, const void* data, size_t size);
    // Nothing more follows: what was written plays to its end.
    void (*FinishPcm)(int stream);
    int (*PcmState)(int stream);
    // Waits at most ms for the output to move on (room to write, the end, a failure).
    void (*WaitPcm)(int stream, int ms);
    // Milliseconds since the output last moved on: a server that takes nothing, or never
    // plays to the end, shows here.
    int64_t (*PcmIdleMs)(int stream);
    void (*ClosePcm)(int stream);
};

inline constexpr uint32_t SndDrvHostVersion = 1;

// A driver that plays through the host declares this variable; the loader points it at the
// program's services before any entry is called.
#define SND_DRV_HOST_SYMBOL "SndDrvHostServices"

} // extern "C"
