// SBHOST: a sound driver that plays through the program's host sound output.
//
// It stands in for a Sound Blaster: DrvSetup keeps the card's port, interrupt and DMA
// channel (the host needs none of them), DrvPresent answers whether a sound server is
// there, and DrvPlay plays the chain of 8-bit mono blocks in the background. "In the
// background" is the program's own polling: every DrvDone feeds the output what it has
// room for and waits a little for it, so the program neither spins nor blocks.
//
// DrvDone also answers true once the output failed or has not moved on for a second: a
// server that stops taking data, or never plays to the end, cannot hold the program in a
// copy question.
//
// DrvPrepare's two words and DrvPlay's first word select the card's transfer mode on a
// real card; the host output has only one, so they are taken and not used.

#include "driver_common.h"

#include <cstring>
#include <vector>

extern "C" {
__attribute__((visibility("default"))) const SndDrvHost* SndDrvHostServices = nullptr;
}

namespace {

constexpr int StallMs = 1000;
constexpr int WaitStepMs = 20;

struct Driver {
    uint16_t Port = 0, Irq = 0, Dma = 0;
    snd::Speaker Speaker;
    int Stream = -1;
    const SampleBlock* Block = nullptr; // the block being written
    size_t Offset = 0; // into Block
    bool Finishing = false;
    std::vector<uint8_t> Silence;
};

Driver g_driver;

const SndDrvHost* Host()
{
    const SndDrvHost* host = SndDrvHostServices;
    return host && host->Version >= SndDrvHostVersion ? host : nullptr;
}

void Stop()
{
    if (g_driver.Stream >= 0 && Host())
        Host()->ClosePcm(g_driver.Stream);
    g_driver.Stream = -1;
    g_driver.Block = nullptr;
    g_driver.Offset = 0;
    g_driver.Finishing = false;
}

// Writes what the output takes, block after block; after the last one the output plays
// to its end.
void Feed()
{
    const SndDrvHost* host = Host();
    while (g_driver.Block) {
        const SampleBlock& b = *g_driver.Block;
        const size_t left = b.Size > g_driver.Offset ? b.Size - g_driver.Offset : 0;
        const uint8_t* data = b.Data + g_driver.Offset;
        if (!g_driver.Speaker.On) {
            g_driver.Silence.assign(left, snd::Silence8);
            data = g_driver.Silence.data();
        }
        const size_t n = left > 0 && b.Data ? host->WritePcm(g_driver.Stream, data, left) : 0;
        g_driver.Offset += n;
        if (g_driver.Offset < b.Size && b.Data)
            return; // no more room now
        g_driver.Block = b.Next;
        g_driver.Offset = 0;
    }
    if (!g_driver.Finishing) {
        host->FinishPcm(g_driver.Stream);
        g_driver.Finishing = true;
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void DrvReset()
{
    Stop();
}

__attribute__((visibility("default"))) void DrvPlay(uint16_t, const SampleBlock* first)
{
    Stop();
    const SndDrvHost* host = Host();
    if (!host || !first)
        return;
    g_driver.Stream = host->OpenPcm(snd::RateOf(*first), 1, 8);
    if (g_driver.Stream < 0)
        return;
    g_driver.Block = first;
    Feed();
}

__attribute__((visibility("default"))) void DrvPrepare(uint16_t, uint16_t)
{
}

__attribute__((visibility("default"))) void DrvSetup(uint16_t port, uint16_t irq, uint16_t dma)
{
    g_driver.Port = port;
    g_driver.Irq = irq;
    g_driver.Dma = dma;
}

__attribute__((visibility("default"))) uint8_t DrvDone()
{
    const SndDrvHost* host = Host();
    if (!host || g_driver.Stream < 0)
        return 1;
    Feed();
    const int state = host->PcmState(g_driver.Stream);
    if (state != HostPcmPlaying || host->PcmIdleMs(g_driver.Stream) >= StallMs) {
        Stop();
        return 1;
    }
    host->WaitPcm(g_driver.Stream, WaitStepMs);
    return 0;
}

__attribute__((visibility("default"))) uint8_t DrvPresent()
{
    const SndDrvHost* host = Host();
    return host && host->OutputAvailable() ? 1 : 0;
}

__attribute__((visibility("default"))) void DrvCommand(uint16_t dsp)
{
    g_driver.Speaker.Command(dsp);
}

} // extern "C"
