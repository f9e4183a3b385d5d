// Bursts of keys in a real terminal: the BIOS buffer holds 15 keys, and what the terminal
// sent beyond them flows in as the buffer empties, without waiting for another key; nothing
// is lost or reordered. Held-down arrows and pasted text (bracketed paste) arrive that way.

#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace e2e {
namespace {

    const Seconds g_timeout { 20 };

    constexpr const char* Down = "\x1b[B";

    std::string Repeated(std::string_view key, int times)
    {
        std::string keys;
        for (int i = 0; i < times; ++i)
            keys += key;
        return keys;
    }

    std::string Pasted(std::string_view text)
    {
        return "\x1b[200~" + std::string(text) + "\x1b[201~";
    }

    // The DOS form of a host path: C: is the host root.
    std::string DosPath(std::string path)
    {
        path = "C:" + path;
        std::replace(path.begin(), path.end(), '/', '\\');
        std::transform(path.begin(), path.end(), path.begin(),
            [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return path;
    }

    // The file manager in a directory of 5,000 files F0000.TXT to F4999.TXT, listing up to
    // 10,000 entries.
    TEST(KeyBurstsInTerminal, TwentyAndAHundredDownsInOneWriteAllMoveTheBar)
    {
        TempDir home = KaruHome();
        std::string settings = home.Read("KARU.INI");
        const size_t at = settings.find("MaxEntries = 300");
        ASSERT_NE(at, std::string::npos);
        settings.replace(at, 16, "MaxEntries = 10000");
        home.Write("KARU.INI", settings);
        TempDir dir;
        for (int i = 0; i < 5000; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%04d.TXT", i);
            dir.Write(name, "");
        }
        PtyApp app = PtyApp::Start(FileManagerBinary(),
            { .Env = { EnvEntry { "KARUHOME", home.Path() } }, .Cwd = dir.Path() });
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("Dateien:5000"); }, g_timeout))
            << app.Describe();
        // The cursor bar (white on red) on the row that shows name, and no other.
        auto bar_on = [](int row, std::string name) {
            return [row, name](const VtScreen& s) {
                for (int r = 2; r <= 23; ++r) {
                    if ((s.Cell(10, r).Background == PcColour(4)) != (r == row))
                        return false;
                }
                return s.Text(3, row, 9) == name;
            };
        };
        app.SendKeys(Repeated(Down, 20));
        EXPECT_TRUE(app.WaitUntil(bar_on(22, "F0020.TXT"), g_timeout)) << app.Describe();
        app.SendKeys(Repeated(Down, 100)); // the list scrolls to F0120.TXT on the last row
        EXPECT_TRUE(app.WaitUntil(bar_on(23, "F0120.TXT"), g_timeout)) << app.Describe();
        EXPECT_EQ(app.Screen().Text(3, 2, 9), "F0099.TXT");
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

    // A target pasted into F3's input line is shown whole, and the copy goes where it says.
    TEST(KeyBurstsInTerminal, APastedTargetIsShownWholeAndUsedAsShown)
    {
        TempDir home = KaruHome();
        TempDir dir;
        dir.Write("QUELLE.TXT", "copied");
        dir.Write("ZIEL/TREE/SUB1/KEEP", "");
        const std::string target = DosPath(dir.File("ZIEL/TREE/SUB1"));
        ASSERT_GT(target.size(), 15u);
        PtyApp app = PtyApp::Start(FileManagerBinary(),
            { .Env = { EnvEntry { "KARUHOME", home.Path() } }, .Cwd = dir.Path() });
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.Text(3, 3, 10) == "QUELLE.TXT"; }, g_timeout))
            << app.Describe();
        app.SendKeys(std::string(Down) + "\x1bOR"); // QUELLE.TXT, F3
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.Contains("Zielverzeichnis"); }, g_timeout))
            << app.Describe();
        app.SendKeys(Pasted(target));
        ASSERT_TRUE(app.WaitUntil([&](const VtScreen& s) { return s.Contains(target); }, g_timeout))
            << app.Describe();
        app.SendKeys("\r\r"); // ends editing, then OK
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.Contains("Soll die Datei kopiert werden ?"); },
            g_timeout))
            << app.Describe();
        app.SendKeys("j");
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return !s.Contains("kopiert werden"); }, g_timeout))
            << app.Describe();
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
        EXPECT_EQ(dir.Read("ZIEL/TREE/SUB1/QUELLE.TXT"), "copied");
    }

    // Two hundred pasted characters fill the input line up to its 40 without another key.
    TEST(KeyBurstsInTerminal, TwoHundredPastedCharactersFlowIntoAnInputLine)
    {
        PtyApp app = PtyApp::Start(BuildDir() + "/toolkit_demo", { .Args = { "input" } });
        ASSERT_TRUE(app.WaitUntil([](const VtScreen& s) { return s.Contains("Hallo"); }, g_timeout))
            << app.Describe();
        std::string text;
        for (int i = 0; text.size() < 200; ++i)
            text += static_cast<char>('a' + i % 26);
        app.SendKeys(Pasted(text));
        // The line holds 40 characters and shows the 30 before its cursor.
        const std::string kept = text.substr(0, 40);
        ASSERT_TRUE(app.WaitUntil(
            [&](const VtScreen& s) { return s.Contains(kept.substr(11, 29)); }, g_timeout))
            << app.Describe();
        app.SendKeys("\r\r"); // ends editing, then the default button
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("Ergebnis: 100"); }, g_timeout))
            << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("Text: " + kept)) << app.Describe();
    }

} // namespace
} // namespace e2e
