// The CD player in a terminal, over a disc image named by KARUCD: Alt+C opens it over the
// panels, it plays and counts the time, Esc gives the panels back with the disc playing on;
// "/CD" starts the program in the player and ends it with the player.

#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace e2e {
namespace {

    const Seconds g_timeout { 10 };

    // A disc of two tracks of three seconds each, a tone apiece.
    std::string MakeDisc(const TempDir& dir)
    {
        std::string bin;
        for (int track = 0; track < 2; ++track) {
            for (int sample = 0; sample < 3 * 44100; ++sample) {
                const int16_t value = (sample / (50 + 25 * track)) % 2 ? 3000 : -3000;
                for (int channel = 0; channel < 2; ++channel) {
                    bin += static_cast<char>(value & 0xFF);
                    bin += static_cast<char>((value >> 8) & 0xFF);
                }
            }
        }
        dir.Write("disc.bin", bin);
        dir.Write("disc.cue",
            "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n");
        return dir.File("disc.cue");
    }

    PtyApp StartWithDisc(const TempDir& home, const TempDir& cd, std::vector<std::string> args = {})
    {
        return PtyApp::Start(FileManagerBinary(),
            { .Env = { { "KARUHOME", home.Path() }, { "KARUCD", "D=" + MakeDisc(cd) } },
                .Args = std::move(args),
                .Cwd = home.Path() });
    }

    bool PlayerShown(const VtScreen& s) { return s.Contains("CD-Title") && s.Text(26, 17, 5) == "STOP "; }

    TEST(CdPlayerTest, AltCPlaysAndEscLeavesTheDiscPlaying)
    {
        TempDir home = KaruHome(), cd;
        PtyApp app = StartWithDisc(home, cd);
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return s.Contains("KARU V1.24"); }, g_timeout))
            << app.Describe();
        app.SendKeys("\x1b" "c");
        ASSERT_TRUE(app.WaitUntil(PlayerShown, g_timeout)) << app.Describe();
        EXPECT_EQ(app.Screen().Text(50, 13, 2), " 2"); // tracks
        EXPECT_EQ(app.Screen().Text(62, 15, 5), "00:03"); // the length of track 1
        EXPECT_EQ(app.Screen().Text(1, 1, 16), "     <ESC>=Ende ");

        app.SendKeys("p");
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return s.Text(26, 17, 5) == "PLAY "; }, g_timeout))
            << app.Describe();
        // The time counts on by itself, without a key.
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return s.Text(56, 15, 5) == "00:01"; }, g_timeout))
            << app.Describe();
        // Ctrl+Right: the next track.
        app.SendKeys("\x1b[1;5C");
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return s.Text(50, 15, 2) == "02"; }, g_timeout))
            << app.Describe();

        app.SendKeys("\x1b");
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return !s.Contains("CD-Title"); }, g_timeout))
            << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("KARU V1.24"));
        // Opened again, it finds the disc still playing.
        app.SendKeys("\x1b" "c");
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return s.Text(26, 17, 5) == "PLAY "; }, g_timeout))
            << app.Describe();
        app.SendKeys("\x1b");
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

    TEST(CdPlayerTest, StartSwitchRunsThePlayerAndEndsWithIt)
    {
        TempDir home = KaruHome(), cd;
        PtyApp app = StartWithDisc(home, cd, { "/cd" });
        ASSERT_TRUE(app.WaitUntil(PlayerShown, g_timeout)) << app.Describe();
        app.SendKeys("\x1b");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

    TEST(CdPlayerTest, WithoutADriveTheMessage)
    {
        TempDir home = KaruHome();
        PtyApp app = PtyApp::Start(FileManagerBinary(),
            { .Env = { { "KARUHOME", home.Path() }, { "KARUCD", "" } }, .Cwd = home.Path() });
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return s.Contains("KARU V1.24"); }, g_timeout))
            << app.Describe();
        app.SendKeys("\x1b" "c");
        EXPECT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.Contains("Kein Audio CD-Laufwerk gefunden !"); }, g_timeout))
            << app.Describe();
        app.SendKeys("\r");
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

} // namespace
} // namespace e2e
