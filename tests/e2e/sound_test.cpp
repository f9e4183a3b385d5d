// Sounds at the copy and delete questions in a real terminal, through the WAV-writing driver
// the program carries: each sound played becomes a file, compared byte for byte with the
// shipped sample it came from.

#include "common/wave_file.h"
#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace e2e {
namespace {

    const Seconds g_timeout { 10 };

    constexpr const char* F3 = "\x1bOR";
    constexpr const char* F7 = "\x1b[18~";
    constexpr const char* Down = "\x1b[B";
    constexpr const char* Enter = "\r";
    constexpr const char* Right = "\x1b[C";
    constexpr const char* Tab = "\t";

    // A file that cannot be opened reads as an empty string, so a sound that was not written shows
    // up as a mismatch, not as an exception.
    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Runs the file manager for one test, with a home and a sound directory of its own. The
    // constructor returns after the first screen or a timeout; the destructor ends the program and
    // checks its exit code, also when a failed ASSERT leaves the test early.
    class SoundSession {
    public:
        explicit SoundSession(const TempDir& dir, const std::string& sound_settings)
            : m_home(KaruHome())
        {
            // Swaps the whole [Sound] section for the test's settings. The count takes in the
            // newline before the next "[": in "[Sound]\nX=1\n[Y]" at is 0 and end is 11, so 12
            // characters go and "[Y]" stays. KARU.INI must have the section, otherwise replace
            // throws std::out_of_range.
            std::string ini = ReadFile(m_home.File("KARU.INI"));
            const size_t at = ini.find("[Sound]");
            const size_t end = ini.find("\n[", at + 1);
            ini.replace(at, end - at + 1, "[Sound]\n" + sound_settings + "\n");
            m_home.Write("KARU.INI", ini);
            std::filesystem::create_directory(m_out.Path() + "/wav");
            PtyOptions options;
            options.Env = { { "KARUHOME", m_home.Path() },
                { "KARU_SOUND_WAV_DIR", m_out.Path() + "/wav" } };
            options.Cwd = dir.Path();
            m_app
                = std::make_unique<PtyApp>(PtyApp::Start(FileManagerBinary(), std::move(options)));
            // Keys may only follow once the panels are up. A constructor cannot use ASSERT, which
            // returns from the function, so a failure here is recorded and the test goes on.
            EXPECT_TRUE(Shows("markiert:")) << m_app->Describe();
        }
        ~SoundSession()
        {
            // A program that has already ended takes no more keys.
            if (m_app->Status())
                return;
            m_app->SendKeys("\x1bx"); // Alt+X
            EXPECT_EQ(m_app->WaitForExit(g_timeout), ExitStatus::Exited(0)) << m_app->Describe();
        }

        bool Shows(const std::string& utf8)
        {
            return m_app->WaitUntil([&](const VtScreen& s) { return s.Contains(utf8); }, g_timeout);
        }
        bool Gone(const std::string& utf8)
        {
            return m_app->WaitUntil(
                [&](const VtScreen& s) { return !s.Contains(utf8); }, g_timeout);
        }
        // For conditions outside the screen, such as files on disk; the screen passed in is
        // ignored.
        bool WaitFor(const std::function<bool()>& condition)
        {
            return m_app->WaitUntil([&](const VtScreen&) { return condition(); }, g_timeout);
        }
        // Sends the keys without waiting between them; call Shows or Gone where the next key
        // depends on a new screen.
        void Keys(std::initializer_list<const char*> keys)
        {
            for (const char* key : keys)
                m_app->SendKeys(key);
        }
        // The n-th sound the driver wrote (1 = SOUND001.WAV).
        std::string Played(int n) const
        {
            char name[16];
            std::snprintf(name, sizeof name, "SOUND%03d.WAV", n);
            return ReadFile(m_out.Path() + "/wav/" + name);
        }
        // Looks once, without waiting, so ask only after the screen has shown that the step in
        // question is over.
        bool Exists(int n) const
        {
            char name[16];
            std::snprintf(name, sizeof name, "SOUND%03d.WAV", n);
            return std::filesystem::exists(m_out.Path() + "/wav/" + name);
        }
        std::string Describe() { return m_app->Describe(); }

    private:
        // Members are destroyed in reverse order, so m_app goes before the two directories the
        // program uses.
        TempDir m_home;
        TempDir m_out;
        std::unique_ptr<PtyApp> m_app;
    };

    std::string Shipped(const char* name)
    {
        return ReadFile(BuildDir() + "/tools/" + name);
    }

    TEST(SoundInTerminal, TheCopyAndDeleteQuestionsPlayTheirSamples)
    {
        TempDir dir;
        dir.Write("ZIEL/.keep", "");
        dir.Write("A.TXT", "a");
        dir.Write("B.TXT", "b");
        // CopyReq is in lower case although the sample is COPYREQ.WAV, so the lookup has to ignore
        // case. DelAll stays empty.
        SoundSession session(dir,
            "Sound.Drv = WAVOUT.DRV\nSound.PORT = $220\nSound.IRQ = 7\nSound.DMA = 1\n"
            "CopyReq = copyreq.wav\nCopyAll = COPYALL.WAV\nDelReq = DELREQ.VOC\nDelAll =\n");
        // The right panel into ZIEL, the first entry, and back to the left one.
        session.Keys({ Tab, Right });
        ASSERT_TRUE(session.Shows("\\ZIEL\\")) << session.Describe();
        // Down steps off ZIEL; each space tags a file and moves to the next.
        session.Keys({ Tab, Down, " ", " " }); // tag A.TXT and B.TXT
        ASSERT_TRUE(session.Shows("markiert:   2")) << session.Describe();
        session.Keys({ F3 });
        ASSERT_TRUE(session.Shows("Datetei(en) kopieren")) << session.Describe();
        // The dialog itself is silent, so sound 1 belongs to the question that follows.
        EXPECT_FALSE(session.Exists(1));
        session.Keys({ Enter, Enter }); // the line preset with the right panel's directory; OK
        ASSERT_TRUE(session.Shows("Soll die Datei kopiert werden ?")) << session.Describe();
        // The question's sound, a wave file carried by the program, as it is.
        EXPECT_EQ(session.Played(1), Shipped("COPYREQ.WAV"));
        session.Keys({ "e" }); // Alle: its own sound, then the copies
        ASSERT_TRUE(session.WaitFor([&] {
            return std::filesystem::exists(dir.File("ZIEL/A.TXT"))
                && std::filesystem::exists(dir.File("ZIEL/B.TXT"));
        })) << session.Describe();
        ASSERT_TRUE(session.Gone("Soll die Datei kopiert werden ?")) << session.Describe();
        EXPECT_EQ(session.Played(2), Shipped("COPYALL.WAV"));

        // The delete question plays a voice file: its sound data at the rate of its time
        // constant (166: 11 111 Hz).
        session.Keys({ F7 });
        ASSERT_TRUE(session.Shows("Soll die Datei gelöscht werden ?")) << session.Describe();
        const std::string voc = Shipped("DELREQ.VOC");
        // Keeps the offsets below in range: with 32 bytes or fewer, size() - 33 would wrap around.
        ASSERT_GT(voc.size(), 32u);
        // A voice file has a 26-byte header, then a block type and a three-byte length, which puts
        // the time constant at 30. The cast matters where char is signed, as 166 would read as
        // -90.
        EXPECT_EQ(static_cast<uint8_t>(voc[26 + 4]), 166);
        // The rate is 1000000 / (256 - 166) = 11111. Samples start at 32, after the codec byte,
        // and the last byte, the terminator block, is left out: a 100-byte file gives 67 samples.
        EXPECT_EQ(session.Played(3), test_files::Wave(11111, voc.substr(32, voc.size() - 33)));
        session.Keys({ "\x1b" });
        ASSERT_TRUE(session.Gone("Soll die Datei gelöscht werden ?")) << session.Describe();
        // Leaving the question with Escape plays nothing further.
        EXPECT_FALSE(session.Exists(4));
    }

    TEST(SoundInTerminal, AFileThatIsNoDriverLeavesSoundOffWithoutAWord)
    {
        TempDir dir;
        dir.Write("A.TXT", "a");
        dir.Write("NODRV.DRV", "this is not a driver");
        SoundSession session(dir, "Sound.Drv = NODRV.DRV\nCopyReq = COPYREQ.WAV\n");
        // The dialog must still open and close as usual with the unusable driver configured.
        session.Keys({ F3 });
        ASSERT_TRUE(session.Shows("Datetei(en) kopieren")) << session.Describe();
        session.Keys({ "\x1b" });
        ASSERT_TRUE(session.Gone("Datetei(en) kopieren")) << session.Describe();
        EXPECT_FALSE(session.Exists(1));
    }

} // namespace
} // namespace e2e
