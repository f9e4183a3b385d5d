/*
 * Plays PCM through one PulseAudio connection that is made on demand and shared by the streams,
 * which callers know by number. The client library is loaded at run time, and its main loop runs
 * only while a call here is in RunLoop; callbacks fire there and leave their news in the Stream
 * record. A stream is opened, written in pieces, finished and polled until its end, then closed.
 * One recursive lock guards the shared state, and a failed connection is torn down with its
 * streams before a new one is made.
 */
#include "platform/pc/sound_output.h"

#include "platform/pc/timer.h"

#include <dlfcn.h>
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <map>
#include <memory>
#include <mutex>

namespace pc {

namespace {
    // The client library is opened when sound is first asked for, not at every start of
    // the programs: it and its many libraries cost start-up time and memory, and most runs
    // never play a sound.
// clang-format off
#define KARU_PULSE_FUNCTIONS(X) \
    X(pa_context_connect) \
    X(pa_context_disconnect) \
    X(pa_context_get_state) \
    X(pa_context_new) \
    X(pa_context_set_state_callback) \
    X(pa_context_unref) \
    X(pa_frame_size) \
    X(pa_mainloop_dispatch) \
    X(pa_mainloop_free) \
    X(pa_mainloop_get_api) \
    X(pa_mainloop_new) \
    X(pa_mainloop_poll) \
    X(pa_mainloop_prepare) \
    X(pa_operation_cancel) \
    X(pa_operation_get_state) \
    X(pa_operation_unref) \
    X(pa_sample_spec_valid) \
    X(pa_stream_connect_playback) \
    X(pa_stream_disconnect) \
    X(pa_stream_drain) \
    X(pa_stream_get_state) \
    X(pa_stream_new) \
    X(pa_stream_set_state_callback) \
    X(pa_stream_set_write_callback) \
    X(pa_stream_unref) \
    X(pa_stream_writable_size) \
    X(pa_stream_write) \
    X(pa_usec_to_bytes)
    // clang-format on
    struct PulseLibrary {
// Each member takes its type from the library's own declaration. decltype does not evaluate the
// name, so this makes no link-time reference to the library.
#define KARU_PULSE_MEMBER(f) decltype(&::f) f = nullptr;
        KARU_PULSE_FUNCTIONS(KARU_PULSE_MEMBER)
#undef KARU_PULSE_MEMBER
        bool Loaded = false;
        bool Tried = false;
    };
    PulseLibrary g_pa;

    bool LoadPulse()
    {
        if (g_pa.Tried)
            return g_pa.Loaded;
        // Set before the attempt, so a missing library is looked for once and later calls return
        // the remembered failure.
        g_pa.Tried = true;
        void* library = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return false;
        bool complete = true;
// One missing symbol makes the whole library count as not loaded. The pointers are used only once
// a loop, context or stream exists, and those are created only after a complete load.
#define KARU_PULSE_LOAD(f)                                                                         \
    g_pa.f = reinterpret_cast<decltype(g_pa.f)>(::dlsym(library, #f));                             \
    complete = complete && g_pa.f;
        KARU_PULSE_FUNCTIONS(KARU_PULSE_LOAD)
#undef KARU_PULSE_LOAD
        g_pa.Loaded = complete;
        return complete;
    }
} // namespace

namespace {
    // The library's own main loop, run only inside our calls: the program stays
    // single-threaded, and a wait is a poll on the connection with a deadline.
    struct Stream {
        pa_stream* Handle = nullptr;
        // Bytes of one sample across all channels: 4 for 16-bit stereo, 1 for 8-bit mono.
        size_t FrameBytes = 1;
        // Non-null once FinishPcm has asked for the drain. It also marks the stream as closed for
        // writing.
        pa_operation* Drain = nullptr;
        bool Drained = false;
        bool Moved = false; // something happened since the last look
        // The idle clock that PcmIdleMs reads; set when the stream opens and by NoteMove.
        int64_t LastMoveMs = 0;
    };

    struct SoundOutputState {
        pa_mainloop* Loop = nullptr;
        pa_context* Context = nullptr;
        // The records are held by pointer because the library's callbacks carry their addresses,
        // which must not change while the stream lives.
        std::map<int, std::unique_ptr<Stream>> Streams;
        int NextId = 1;
    };

    SoundOutputState g_sound;
    // The CD image drive feeds its stream from a thread of its own: every entry takes the
    // connection for the length of its call.
    std::recursive_mutex g_lock;

    // Runs the main loop until done() or ms have passed; 0 handles what is there already.
    template <typename Done> void RunLoop(int ms, Done done)
    {
        if (!g_sound.Loop)
            return;
        const int64_t deadline = HostMonotonicMs() + ms;
        for (;;) {
            // Tested before any sleep, so a condition that already holds costs no wait.
            if (done())
                return;
            const int64_t left = deadline - HostMonotonicMs();
            // The timeout is in microseconds, and a negative one would wait without limit, hence
            // the 0 once the deadline has passed. With ms = 0 this still makes one full pass,
            // which is how the other functions pick up pending events.
            if (g_pa.pa_mainloop_prepare(g_sound.Loop, left > 0 ? static_cast<int>(left * 1000) : 0)
                < 0)
                return;
            if (g_pa.pa_mainloop_poll(g_sound.Loop) < 0)
                return;
            g_pa.pa_mainloop_dispatch(g_sound.Loop);
            if (left <= 0)
                return;
        }
    }

    // No callback may reach a stream record once it goes.
    void Release(Stream& stream)
    {
        // A running drain would still call OnDrained with this record's address, so it is
        // cancelled before the record can be freed.
        if (stream.Drain) {
            if (g_pa.pa_operation_get_state(stream.Drain) == PA_OPERATION_RUNNING)
                g_pa.pa_operation_cancel(stream.Drain);
            g_pa.pa_operation_unref(stream.Drain);
            stream.Drain = nullptr;
        }
        g_pa.pa_stream_set_write_callback(stream.Handle, nullptr, nullptr);
        g_pa.pa_stream_set_state_callback(stream.Handle, nullptr, nullptr);
        g_pa.pa_stream_disconnect(stream.Handle);
        g_pa.pa_stream_unref(stream.Handle);
        stream.Handle = nullptr;
    }

    void Disconnect()
    {
        // Streams go before the context and the context before the loop, since each depends on the
        // next. Stream numbers given out earlier are unknown afterwards, so PcmStreamState reports
        // them as Failed.
        for (auto& [id, stream] : g_sound.Streams)
            Release(*stream);
        g_sound.Streams.clear();
        if (g_sound.Context) {
            g_pa.pa_context_set_state_callback(g_sound.Context, nullptr, nullptr);
            g_pa.pa_context_disconnect(g_sound.Context);
            g_pa.pa_context_unref(g_sound.Context);
            g_sound.Context = nullptr;
        }
        if (g_sound.Loop) {
            g_pa.pa_mainloop_free(g_sound.Loop);
            g_sound.Loop = nullptr;
        }
    }

    bool Connected()
    {
        return g_sound.Context && g_pa.pa_context_get_state(g_sound.Context) == PA_CONTEXT_READY;
    }

    bool Connect()
    {
        if (!LoadPulse())
            return false; // no client library: no sound, as without a server
        if (Connected())
            return true;
        Disconnect(); // a connection that failed is made anew
        g_sound.Loop = g_pa.pa_mainloop_new();
        if (!g_sound.Loop)
            return false;
        g_sound.Context = g_pa.pa_context_new(g_pa.pa_mainloop_get_api(g_sound.Loop), "KARU");
        // No autospawn: a machine without a server stays silent instead of growing one.
        if (!g_sound.Context
            || g_pa.pa_context_connect(g_sound.Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr)
                < 0) {
            Disconnect();
            return false;
        }
        // Ends early on success and on failure alike; the check below tells these apart and also
        // catches the timeout.
        RunLoop(ConnectTimeoutMs, [] {
            const pa_context_state_t state = g_pa.pa_context_get_state(g_sound.Context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!Connected()) {
            Disconnect();
            return false;
        }
        return true;
    }

    Stream* Find(int id)
    {
        auto it = g_sound.Streams.find(id);
        return it == g_sound.Streams.end() ? nullptr : it->second.get();
    }

    void NoteMove(Stream& stream)
    {
        stream.Moved = true;
        stream.LastMoveMs = HostMonotonicMs();
    }

    // Once the last bytes are written, asking for more is no longer a sign of life: only
    // the end played is.
    void OnWritable(pa_stream*, size_t bytes, void* userdata)
    {
        auto& stream = *static_cast<Stream*>(userdata);
        if (bytes > 0 && !stream.Drain)
            NoteMove(stream);
    }

    void OnStreamState(pa_stream*, void* userdata)
    {
        // A state change wakes WaitPcm but leaves LastMoveMs alone, because it is no sign that
        // sound is being played.
        static_cast<Stream*>(userdata)->Moved = true;
    }

    void OnDrained(pa_stream*, int success, void* userdata)
    {
        auto& stream = *static_cast<Stream*>(userdata);
        if (success)
            stream.Drained = true;
        NoteMove(stream);
    }

    bool StreamGood(const Stream& stream)
    {
        return Connected() && PA_STREAM_IS_GOOD(g_pa.pa_stream_get_state(stream.Handle));
    }
} // namespace

bool SoundOutputAvailable()
{
    std::lock_guard hold(g_lock);
    return Connect();
}

int OpenPcmStream(const PcmFormat& format)
{
    std::lock_guard hold(g_lock);
    // The format is checked before Connect, so a bad one neither loads the library nor opens a
    // connection.
    if (format.Rate == 0 || format.Channels < 1 || format.Channels > 2 || !Connect())
        return -1;
    pa_sample_spec spec {};
    spec.format = format.Sample == PcmSample::U8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.rate = format.Rate;
    spec.channels = format.Channels;
    if (!g_pa.pa_sample_spec_valid(&spec))
        return -1;
    auto stream = std::make_unique<Stream>();
    stream->FrameBytes = g_pa.pa_frame_size(&spec);
    stream->Handle = g_pa.pa_stream_new(g_sound.Context, "KARU", &spec, nullptr);
    if (!stream->Handle)
        return -1;
    // The callbacks get the address of the heap record, which stays the same when the unique_ptr
    // moves into the map below.
    g_pa.pa_stream_set_write_callback(stream->Handle, OnWritable, stream.get());
    g_pa.pa_stream_set_state_callback(stream->Handle, OnStreamState, stream.get());
    pa_buffer_attr attr {};
    // The value -1 leaves a field to the server's default; only the target length is chosen here.
    // At 22050 Hz, 8-bit mono, 100 ms come to 2205 bytes.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(g_pa.pa_usec_to_bytes(PcmBufferMs * 1000, &spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    const int id = g_sound.NextId++;
    Stream* raw = stream.get();
    // Entered in the map before connecting, so that both failure paths can clean up through
    // ClosePcmStream. It takes the lock again, which the recursive mutex allows.
    g_sound.Streams.emplace(id, std::move(stream));
    if (g_pa.pa_stream_connect_playback(
            raw->Handle, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr)
        < 0) {
        ClosePcmStream(id);
        return -1;
    }
    RunLoop(ConnectTimeoutMs, [raw] {
        const pa_stream_state_t state = g_pa.pa_stream_get_state(raw->Handle);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (g_pa.pa_stream_get_state(raw->Handle) != PA_STREAM_READY) {
        ClosePcmStream(id);
        return -1;
    }
    // The idle time counts from here, not from the zero the record starts with.
    raw->LastMoveMs = HostMonotonicMs();
    return id;
}

size_t WritePcm(int id, const void* data, size_t size)
{
    std::lock_guard hold(g_lock);
    Stream* stream = Find(id);
    if (!stream || stream->Drain || size == 0)
        return 0;
    // Handles waiting events first, so the stream state and the room read below are current.
    RunLoop(0, [] { return false; });
    if (!StreamGood(*stream))
        return 0;
    const size_t room = g_pa.pa_stream_writable_size(stream->Handle);
    if (room == static_cast<size_t>(-1))
        return 0;
    size_t n = room < size ? room : size;
    // Only whole frames are passed on: with room for 1003 bytes and 4-byte frames, 1000 are
    // written. Less than one frame gives 0, and the caller keeps the rest for its next call.
    n -= n % stream->FrameBytes;
    if (n == 0)
        return 0;
    // The library copies the data, so the caller's buffer may go at once.
    if (g_pa.pa_stream_write(stream->Handle, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return 0;
    NoteMove(*stream);
    return n;
}

void FinishPcm(int id)
{
    std::lock_guard hold(g_lock);
    Stream* stream = Find(id);
    if (!stream || stream->Drain || !StreamGood(*stream))
        return;
    // From here on WritePcm takes nothing more, and OnDrained reports the end during a later run
    // of the loop.
    stream->Drain = g_pa.pa_stream_drain(stream->Handle, OnDrained, stream);
}

PcmState PcmStreamState(int id)
{
    std::lock_guard hold(g_lock);
    Stream* stream = Find(id);
    if (!stream)
        return PcmState::Failed;
    RunLoop(0, [] { return false; });
    // Tested before the stream's health, so a sound that played to its end stays Finished even if
    // the server goes away afterwards.
    if (stream->Drained)
        return PcmState::Finished;
    if (!StreamGood(*stream))
        return PcmState::Failed;
    return PcmState::Playing;
}

void WaitPcm(int id, int ms)
{
    std::lock_guard hold(g_lock);
    Stream* stream = Find(id);
    if (!stream)
        return;
    // Cleared first, so only events handled during this call end the wait. The lock is held
    // throughout, and calls from another thread wait until it returns.
    stream->Moved = false;
    RunLoop(ms, [stream] { return stream->Moved || !StreamGood(*stream); });
}

int64_t PcmIdleMs(int id)
{
    std::lock_guard hold(g_lock);
    Stream* stream = Find(id);
    // An unknown stream gives 0, the same as one that has just moved; PcmStreamState tells them
    // apart.
    return stream ? HostMonotonicMs() - stream->LastMoveMs : 0;
}

void ClosePcmStream(int id)
{
    std::lock_guard hold(g_lock);
    Stream* stream = Find(id);
    if (!stream)
        return;
    Release(*stream);
    g_sound.Streams.erase(id);
    RunLoop(0, [] { return false; }); // the server hears of it now
}

void ResetSoundOutput()
{
    std::lock_guard hold(g_lock);
    Disconnect();
    // Numbering starts again at 1, so a number kept from before the reset may name a new stream.
    // The client library stays loaded.
    g_sound.NextId = 1;
}

} // namespace pc
