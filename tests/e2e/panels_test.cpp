// The two panels as a user sees them in a terminal: the listing of real files, the cursor
// bars, the directory and status lines, keys and mouse clicks.

#include "e2e/colour_modes.h"
#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace e2e {
namespace {

    const Seconds g_timeout { 10 };

    // A directory to browse: a subdirectory, a short name, a long host name with its alias,
    // and a sparse file over 4 GiB.
    TempDir Fixture()
    {
        TempDir dir;
        dir.Write("docs/inner.txt", "x");
        dir.Write("alpha.txt", "0123456789");
        dir.Write("Report 2024.pdf", "pdf");
        int fd = ::open(dir.File("big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, 5LL << 30), 0);
        ::close(fd);
        return dir;
    }

    PtyApp StartIn(const TempDir& home, const TempDir& dir, PtyOptions options = {})
    {
        options.Env.insert(options.Env.begin(), EnvEntry { "KARUHOME", home.Path() });
        options.Cwd = dir.Path();
        return PtyApp::Start(FileManagerBinary(), std::move(options));
    }

    bool Listed(const VtScreen& s)
    {
        return s.Text(3, 2, 4) == "DOCS" && s.Contains("RE~B445T.PDF");
    }

    void Expect(PtyApp& app, const ScreenExpectation& expected)
    {
        app.WaitUntil([&](const VtScreen& s) { return expected.Holds(s); }, g_timeout);
        EXPECT_EQ(expected.Mismatches(app.Screen()), std::vector<std::string> {}) << app.Describe();
    }

    void End(PtyApp& app)
    {
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

    class PanelsUnderTerm : public testing::TestWithParam<const char*> { };

    // The same screen whatever the terminal calls itself: xterm-like, tmux, the Linux console.
    TEST_P(PanelsUnderTerm, BothPanelsListTheWorkingDirectory)
    {
        TempDir home = KaruHome();
        TempDir dir = Fixture();
        PtyApp app = StartIn(home, dir, { .Env = { EnvEntry { "TERM", GetParam() } } });
        ASSERT_TRUE(app.WaitUntil(Listed, g_timeout)) << app.Describe();
        // Sorted (the shipped settings sort): the directory first, then the files by name.
        ScreenExpectation e;
        e.Text(3, 2, "DOCS")
            .Text(16, 2, "<VERZEICHNIS>")
            .Text(3, 3, "ALPHA.TXT")
            .Text(15, 3, "        10")
            .Text(3, 4, "BIG.BIN")
            .Text(15, 4, "5368709120") // over 4 GiB, shown whole
            .Text(3, 5, "RE~B445T.PDF")
            .Text(44, 2, "DOCS") // the right panel shows the same directory
            .Attr(2, 2, 0x4F, 37) // the cursor bar of the active panel
            .Attr(43, 2, 0x97, 37) // the sleeping bar of the other one
            .Attr(2, 3, 0x1F, 37)
            .Attr(2, 24, 0x0F, 37) // the directory line
            .Text(2, 25, "Verzeichnisse:  1")
            .Text(21, 25, "Dateien:   3")
            .Text(67, 25, "markiert:   0")
            .Attr(2, 25, 0x70, 78);
        Expect(app, e);
        EXPECT_NE(app.Screen().Text(2, 24, 37).find("\\*.*"), std::string::npos);
        End(app);
    }

    INSTANTIATE_TEST_SUITE_P(
        Terms, PanelsUnderTerm, testing::Values("xterm-256color", "tmux-256color", "linux"));

    TEST(PanelsInTerminal, KeysTagEnterAndLeaveDirectories)
    {
        TempDir home = KaruHome();
        TempDir dir = Fixture();
        PtyApp app = StartIn(home, dir);
        ASSERT_TRUE(app.WaitUntil(Listed, g_timeout)) << app.Describe();
        app.SendKeys("\x1b[B"); // Down to ALPHA.TXT
        app.SendKeys(" "); // tag it; the cursor moves on
        Expect(app,
            ScreenExpectation()
                .Text(2, 3, ">ALPHA.TXT")
                .Text(67, 25, "markiert:   1")
                .Attr(2, 4, 0x4F, 37));
        app.SendKeys("\x1b[H"); // Home
        app.SendKeys("\x1b[C"); // Right: into DOCS
        Expect(app, ScreenExpectation().Text(3, 2, "INNER.TXT").Attr(2, 2, 0x4F, 37));
        EXPECT_NE(app.Screen().Text(2, 24, 37).find("\\DOCS\\*.*"), std::string::npos)
            << app.Describe();
        app.SendKeys("\x1b[D"); // Left: back, the cursor on DOCS again
        Expect(app, ScreenExpectation().Text(3, 2, "DOCS").Attr(2, 2, 0x4F, 37));
        app.SendKeys("\t"); // TAB: the right panel takes the keyboard
        Expect(app, ScreenExpectation().Attr(43, 2, 0x4F, 37).Attr(2, 2, 0x97, 37));
        End(app);
    }

    TEST(PanelsInTerminal, ClicksMoveTheCursorTagAndSwitchPanels)
    {
        TempDir home = KaruHome();
        TempDir dir = Fixture();
        PtyApp app = StartIn(home, dir);
        ASSERT_TRUE(app.WaitUntil(Listed, g_timeout)) << app.Describe();
        app.Click(10, 5); // RE~B445T.PDF: the cursor goes there and the file is tagged
        Expect(app,
            ScreenExpectation()
                .Attr(2, 5, 0x4F, 37) // no inverted pointer cell where the click was
                .Text(2, 5, ">RE~B445T.PDF")
                .Text(67, 25, "markiert:   1"));
        app.Click(50, 3); // the other panel takes the keyboard, its cursor stays
        Expect(app, ScreenExpectation().Attr(43, 2, 0x4F, 37).Attr(2, 5, 0x97, 37));
        app.Click(40, 20); // the PgDn strip between the panels: the last entry comes to the top
        Expect(app, ScreenExpectation().Attr(43, 2, 0x4F, 37).Text(44, 2, "RE~B445T.PDF"));
        End(app);
    }

    // The panels and the key help screen in both colour modes.
    class PanelsScreen : public BothColourModes { };
    INSTANTIATE_TEST_SUITE_P(ColourModes, PanelsScreen, EveryColourMode, ColourModeName);

    TEST_P(PanelsScreen, KeyHelpAndNinetyFourColumns)
    {
        TempDir home = KaruHome();
        home.Write("KARU.INI", "[Screen]\r\nSpalten=94\r\n[Dir]\r\nDirSort=1\r\nFileSort=1\r\n");
        TempDir dir = Fixture();
        PtyApp app = StartIn(home, dir, { .Rows = 25, .Columns = 94 });
        ASSERT_TRUE(app.WaitUntil(Listed, g_timeout)) << app.Describe();
        // The panels widen: the right one starts at column 48 + 2.
        Expect(app,
            ScreenExpectation().Text(51, 2, "DOCS").Attr(50, 2, 0x97, 44).Attr(2, 2, 0x4F, 44));
        app.SendKeys("\x1bOP"); // F1
        Expect(app,
            ScreenExpectation()
                .Text(40, 1, "TASTENBELEGUNG")
                .Attr(1, 1, 0x4F)
                .Text(2, 2, "<F1>  Diese Hilfe")
                .Attr(94, 25, 0x07)); // the last cell too
        app.SendKeys("+");
        Expect(app, ScreenExpectation().Text(3, 2, "DOCS"));
        End(app);
    }

    // A directory the user may not read: the DOS error, then an empty panel that still works.
    // The program runs as an unprivileged user (root reads every directory), from a copy in a
    // directory that user can reach.
    // C:\TMP\XXXXXXXX and twelve names of eight make 123 characters: the next directory
    // down lies beyond what a DOS path can name.
    TEST(PanelsInTerminal, ADirectoryBeyondTheDosPathSaysSoWhenEntered)
    {
        TempDir home = KaruHome();
        TempDir dir;
        std::string deep;
        for (int i = 0; i < 12; ++i)
            deep += "level" + std::to_string(100 + i) + "/";
        dir.Write(deep + "toodeep1/inside.txt", "x");
        PtyOptions options;
        options.Env = { EnvEntry { "KARUHOME", home.Path() } };
        options.Cwd = dir.File(deep);
        PtyApp app = PtyApp::Start(FileManagerBinary(), std::move(options));
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.Text(3, 2, 8) == "TOODEEP1"; }, g_timeout))
            << app.Describe();
        app.SendKeys("\x1b[C"); // Right
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.Contains("Verzeichnis nicht gefunden"); }, g_timeout))
            << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("DOS-Fehler"));
        EXPECT_TRUE(app.Screen().Contains("TOODEEP1"));
        app.SendKeys("\r"); // OK: the panel stays where it was
        Expect(app, ScreenExpectation().Text(3, 2, "TOODEEP1").Attr(2, 2, 0x4F, 37));
        End(app);
    }

    TEST(PanelsInTerminal, AnUnreadableDirectoryShowsTheDosErrorAndStaysUsable)
    {
        TempDir home = KaruHome();
        TempDir dir;
        dir.Write("locked/inside.txt", "x");
        const std::string binary = home.File("karuexe");
        std::filesystem::copy_file(FileManagerBinary(), binary);
        for (const auto& name : home.List())
            ASSERT_EQ(::chmod(home.File(name).c_str(), 0777), 0);
        ASSERT_EQ(::chmod(home.Path().c_str(), 0777), 0);
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
        ASSERT_EQ(::chmod(dir.File("locked").c_str(), 0), 0);
        PtyOptions options;
        options.Env = { EnvEntry { "KARUHOME", home.Path() } };
        options.Args = { "--reuid=65534", "--regid=65534", "--clear-groups", binary };
        options.Cwd = dir.Path();
        PtyApp app = PtyApp::Start("/usr/bin/setpriv", std::move(options));
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Text(3, 2, 6) == "LOCKED"; }, g_timeout))
            << app.Describe();
        app.SendKeys("\x1b[C"); // Right: into the locked directory
        ASSERT_TRUE(app.WaitUntil(
            [](const VtScreen& s) { return s.Contains("Zugriff verweigert"); }, g_timeout))
            << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("DOS-Fehler"));
        app.SendKeys("\r"); // OK
        Expect(app, ScreenExpectation().Text(2, 25, "Verzeichnisse:  0").Attr(2, 2, 0x4F, 37));
        app.SendKeys("\x1b[D"); // Left: back out
        Expect(app, ScreenExpectation().Text(3, 2, "LOCKED").Attr(2, 2, 0x4F, 37));
        End(app);
        ::chmod(dir.File("locked").c_str(), 0755);
    }

} // namespace
} // namespace e2e
