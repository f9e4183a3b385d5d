#pragma once
// The host sound output: PCM streams played through the desktop's sound server, by the
// PulseAudio client library (which PipeWire's pulse server answers as well). One
// connection serves the whole program: the sound driver and the CD image drive open their
// streams on it.
//
// Nothing here waits without bound, and nothing spins. A machine without a sound server
// fails at once; a server that does not answer within ConnectTimeoutMs counts as absent.
// Writes take what the output has room for and return; the caller waits with WaitPcm,
// which sleeps on the connection. The server is never started on our behalf.

#include <cstddef>
#include <cstdint>

namespace pc {

enum class PcmSample : uint8_t {
    U8, // 8-bit unsigned, silence 80h
    S16LE, // 16-bit signed little-endian
};

struct PcmFormat {
    uint32_t Rate = 22050;
    uint8_t Channels = 1;
    PcmSample Sample = PcmSample::U8;
};

enum class PcmState : uint8_t {
    Playing,
    Finished, // everything written has been played
    Failed, // the stream or the server went away
};

inline constexpr int ConnectTimeoutMs = 1000;
// What a stream buffers ahead: short, so the end of a sound follows soon after its last
// write and a stalled output shows within this time.
inline constexpr int PcmBufferMs = 100;

// True when a sound server answers; connects on first use and keeps the connection. A
// lost connection is made anew at the next call.
bool SoundOutputAvailable();

// Opens a playback stream; -1 when there is no server or the stream is refused.
int OpenPcmStream(const PcmFormat& format);
// Takes as many bytes as the stream has room for now (whole frames), never waiting.
size_t WritePcm(int stream, const void* data, size_t size);
// Nothing more follows: the stream plays what it holds to its end, then is Finished.
void FinishPcm(int stream);
PcmState PcmStreamState(int stream);
// Waits at most ms for the stream to move on: room to write, its end, a failure.
void WaitPcm(int stream, int ms);
// Milliseconds since the stream last moved on (the server took data or played the end).
int64_t PcmIdleMs(int stream);
void ClosePcmStream(int stream);

// Closes every stream and the connection: at the end of the program and between tests.
void ResetSoundOutput();

} // namespace pc
