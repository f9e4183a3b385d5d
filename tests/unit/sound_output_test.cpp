// The host sound output and the driver that plays through it, against a real sound server:
// each test starts a PulseAudio server of its own with a null sink in a fresh directory
// (the CI runs as root, which the server allows with a warning) and records what reaches
// the sink through its monitor.

#include "common/wave_file.h"
#include "filemanager/file_operations.h"
#include "filemanager/sound_driver.h"
#include "filemanager/startup.h"
#include "platform/dos/cd_image.h"
#include "platform/pc/driver_code.h"
#include "platform/pc/headless.h"
#include "platform/pc/sound_output.h"
#include "toolkit/resources.h"
#include "toolkit/settings.h"
#include "unit/temp_drive.h"

#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A wave file of a loud 440 Hz tone, 8-bit mono.
std::string ToneWave(uint32_t rate, double seconds)
{
    std::string data;
    for (size_t i = 0; i < static_cast<size_t>(rate * seconds); ++i)
        data += static_cast<char>(128 + std::lround(100 * std::sin(2 * M_PI * 440.0 * i / rate)));
    return test_files::Wave(rate, data);
}

// Waits for condition, looking every few milliseconds, until the deadline.
template <typename Condition> bool WaitFor(Condition condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class SoundServerTest : public TempDrive {
protected:
    void SetUp() override
    {
        TempDrive::SetUp();
        pc::headless::Start();
        tk::ResetResources();
        tk::ResetSettings();
        fm::ResetStartup();
        fm::ResetFileOperations();
        fm::InitSoundDriver();
        pc::ResetSoundOutput();
        std::filesystem::create_directory(Host("pulse"));
        m_socket = Host("pulse/native");
        ::setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
    }
    void TearDown() override
    {
        pc::UnloadDriverCode();
        fm::InitSoundDriver();
        pc::ResetSoundOutput();
        StopServer();
        ::unsetenv("PULSE_SERVER");
        tk::ResetResources();
        TempDrive::TearDown();
    }

    // The server of this test, with a null sink "null", listening on m_socket only.
    void StartServer()
    {
        const std::string dir = Host("pulse");
        std::vector<std::string> args
            = { "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                  "--disable-shm=yes", "--log-target=stderr", "--log-level=error", "-L",
                  "module-native-protocol-unix socket=" + m_socket + " auth-anonymous=1", "-L",
                  "module-null-sink sink_name=null" };
        std::vector<std::string> env = { "HOME=" + dir, "XDG_RUNTIME_DIR=" + dir,
            "XDG_CONFIG_HOME=" + dir, "PATH=/usr/bin:/bin" };
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        ASSERT_EQ(
            ::posix_spawnp(&m_server, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()), 0);
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(m_socket); }, 10s));
        ASSERT_TRUE(WaitFor([] { return pc::SoundOutputAvailable(); }, 10s));
    }
    void StopServer()
    {
        if (m_server <= 0)
            return;
        ::kill(m_server, SIGTERM);
        int status = 0;
        ::waitpid(m_server, &status, 0);
        m_server = 0;
    }
    // pactl against this test's server.
    int Pactl(const std::string& arguments)
    {
        return std::system(("pactl " + arguments + " >/dev/null").c_str());
    }

    void StartWithDriver(const std::string& drv)
    {
        WriteHost("KARU.INI", "[Sound]\nSound.Drv = " + drv + "\n");
        fm::Startup().SettingsPath = "T:\\KARU.INI";
        fm::ReadSettings();
        fm::StartSound();
    }
    void PutHostDriver()
    {
        // The unit tests live in the build directory, beside the drivers it built.
        const auto build = std::filesystem::canonical("/proc/self/exe").parent_path();
        std::ifstream in(build / "drivers/SBHOST.DRV", std::ios::binary);
        ASSERT_TRUE(in.good());
        WriteHost("SBHOST.DRV", std::string(std::istreambuf_iterator<char>(in), {}));
    }

    pid_t m_server = 0;
    std::string m_socket;
};

// A sound that does not end within half a minute fails the test, which then ends at once
// instead of waiting for it.
void ExpectEnds(std::future<void>& played)
{
    if (played.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "PlaySound did not return";
        std::_Exit(1);
    }
}

// Records the null sink's monitor while it runs and keeps the loudest sample seen.
class Recorder {
public:
    Recorder()
    {
        pa_sample_spec spec { PA_SAMPLE_S16LE, 22050, 1 };
        // Pieces of 20 ms: the sink then runs at a short latency from the first piece on,
        // as a sink playing to a listener does.
        pa_buffer_attr attr { static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
            static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), sizeof(Piece) };
        int error = 0;
        m_stream = pa_simple_new(nullptr, "karu-test", PA_STREAM_RECORD, "null.monitor", "monitor",
            &spec, nullptr, &attr, &error);
        if (m_stream)
            m_thread = std::thread([this] { Run(); });
    }
    ~Recorder()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_stream)
            pa_simple_free(m_stream);
    }
    // True once the sink is running: a fresh null sink starts only after its first long
    // block, and a stream played before would count as stalled.
    bool Listening()
    {
        return m_stream && WaitFor([&] { return m_pieces > 0; }, 10s);
    }
    int Peak() const { return m_peak; }

private:
    using Piece = int16_t[441];
    void Run()
    {
        Piece piece;
        int error = 0;
        while (!m_stop && pa_simple_read(m_stream, piece, sizeof piece, &error) == 0) {
            for (int16_t v : piece)
                m_peak = std::max<int>(m_peak, std::abs(v));
            ++m_pieces;
        }
    }
    std::atomic<int> m_pieces { 0 };
    pa_simple* m_stream = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_peak { 0 };
};

TEST_F(SoundServerTest, WithoutAServerTheDriverIsNotPresent)
{
    // Nothing listens on the socket: the answer comes at once, and sound stays off.
    EXPECT_FALSE(pc::SoundOutputAvailable());
    EXPECT_EQ(pc::OpenPcmStream({}), -1);
    PutHostDriver();
    StartWithDriver("T:\\SBHOST.DRV");
    EXPECT_FALSE(fm::Startup().SoundActive);
}

TEST_F(SoundServerTest, TheHostDriverPlaysToTheEndThroughTheServer)
{
    StartServer();
    PutHostDriver();
    StartWithDriver("T:\\SBHOST.DRV");
    ASSERT_TRUE(fm::Startup().SoundActive);
    WriteHost("TONE.WAV", ToneWave(22050, 0.5));
    Recorder recorder;
    ASSERT_TRUE(recorder.Listening());
    fm::PlaySound("T:\\TONE.WAV"); // returns once played
    // What was played reached the sink: the monitor heard the tone.
    EXPECT_TRUE(WaitFor([&] { return recorder.Peak() > 8000; }, 10s)) << recorder.Peak();
}

TEST_F(SoundServerTest, AStalledOutputCannotHoldTheProgram)
{
    StartServer();
    PutHostDriver();
    StartWithDriver("T:\\SBHOST.DRV");
    ASSERT_TRUE(fm::Startup().SoundActive);
    // A sink that takes nothing any more: a sound of a minute would never end.
    ASSERT_EQ(Pactl("suspend-sink null 1"), 0);
    WriteHost("LONG.WAV", ToneWave(8000, 60));
    auto played = std::async(std::launch::async, [] { fm::PlaySound("T:\\LONG.WAV"); });
    ExpectEnds(played);
}

TEST_F(SoundServerTest, AServerThatGoesAwayEndsTheSound)
{
    StartServer();
    PutHostDriver();
    StartWithDriver("T:\\SBHOST.DRV");
    ASSERT_TRUE(fm::Startup().SoundActive);
    WriteHost("LONG.WAV", ToneWave(8000, 60));
    Recorder recorder;
    ASSERT_TRUE(recorder.Listening());
    auto played = std::async(std::launch::async, [] { fm::PlaySound("T:\\LONG.WAV"); });
    ASSERT_TRUE(WaitFor([&] { return recorder.Peak() > 8000; }, 10s)); // it plays
    StopServer();
    ExpectEnds(played);
}

// The CD image drive plays through the same output: a disc of a loud tone is heard at the
// sink while the drive plays it, and stopping it ends the stream at once.
TEST_F(SoundServerTest, TheCdImageDrivePlaysItsAudioThroughTheServer)
{
    StartServer();
    std::string bin;
    for (int i = 0; i < 2 * 44100; ++i) {
        const auto v
            = static_cast<int16_t>(std::lround(20000 * std::sin(2 * M_PI * 440.0 * i / 44100)));
        for (int c = 0; c < 2; ++c) {
            bin += static_cast<char>(v & 0xFF);
            bin += static_cast<char>((v >> 8) & 0xFF);
        }
    }
    WriteHost("TONE.BIN", bin);
    WriteHost("TONE.CUE", "FILE \"TONE.BIN\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    pc::CdImageDrive drive({ Host("TONE.CUE") });
    drive.SetAudioSink(pc::HostCdAudioSink());
    Recorder recorder;
    ASSERT_TRUE(recorder.Listening());
    ASSERT_TRUE(drive.Play(150, 150));
    EXPECT_TRUE(WaitFor([&] { return recorder.Peak() > 8000; }, 10s)) << recorder.Peak();
    drive.Stop(); // returns once the feeding thread has let go of the stream
    EXPECT_TRUE(drive.Paused());
}

} // namespace
