// Several file managers with one program directory, as in two terminal tabs: each keeps its
// own hand-off files, so none comes up in another's directories, runs or deletes another's
// batch; a panel state comes back only in the restart its hand-off asked for; a command that
// fails keeps its message on the screen.

#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

    const Seconds g_timeout { 15 };

    PtyApp StartIn(const TempDir& home, const TempDir& dir, const std::string& program,
        std::vector<EnvEntry> env = {})
    {
        PtyOptions options;
        options.Env = { { "KARUHOME", home.Path() }, { "COMSPEC", std::nullopt } };
        options.Env.insert(options.Env.end(), env.begin(), env.end());
        options.Cwd = dir.Path();
        return PtyApp::Start(program, std::move(options));
    }

    // The file manager's panels, with name on a row of the left panel (3: the first file
    // below SUB; 2: the first entry).
    auto ListedWith(std::string name, int row = 3)
    {
        return [name, row](const VtScreen& s) {
            return s.AltScreen() && s.Text(3, row, static_cast<int>(name.size())) == name;
        };
    }

    // The active panel's cursor bar on the first file line (below SUB).
    bool CursorOnFirstFile(const VtScreen& s)
    {
        return ScreenExpectation().Attr(2, 3, 0x4F, 37).Holds(s);
    }

    bool Paused(const VtScreen& s)
    {
        return !s.AltScreen() && s.Contains("Eine beliebige Taste drücken . . .");
    }

    // A directory with SUB (holding INNER.TXT) and one file.
    TempDir WorkDir(const std::string& file)
    {
        TempDir dir;
        dir.Write("sub/inner.txt", "innen\n");
        dir.Write(file, "x\n");
        return dir;
    }

    const char* const Menu = "MENU >Test\r\n>Echo,echo gelaufen $P;$SDIR\r\nEND\r\n";

    TEST(Instances, TwoStartersWithOneProgramDirKeepTheirOwnHandOffs)
    {
        TempDir home = KaruHome();
        home.Write("KARU.MNU", Menu);
        TempDir dir_a = WorkDir("aaaa.txt");
        TempDir dir_b = WorkDir("bbbb.txt");

        // A: the cursor on AAAA.TXT, then a command: A waits in its batch.
        PtyApp a = StartIn(home, dir_a, StarterBinary());
        ASSERT_TRUE(a.WaitUntil(ListedWith("AAAA.TXT"), g_timeout)) << a.Describe();
        a.SendKeys("\x1b[B");
        ASSERT_TRUE(a.WaitUntil(CursorOnFirstFile, g_timeout)) << a.Describe();
        a.SendKeys("\x1bt");
        ASSERT_TRUE(a.WaitUntil([](const VtScreen& s) { return s.Contains("Echo"); }, g_timeout));
        a.SendKeys("e");
        ASSERT_TRUE(a.WaitUntil(Paused, g_timeout)) << a.Describe();
        ASSERT_TRUE(home.Exists(HandOffName(a.Pid(), "KARU0.DIR")));

        // B starts meanwhile in its own directory, not in A's, and leaves A's files alone.
        PtyApp b = StartIn(home, dir_b, StarterBinary());
        ASSERT_TRUE(b.WaitUntil(ListedWith("BBBB.TXT"), g_timeout)) << b.Describe();
        EXPECT_TRUE(home.Exists(HandOffName(a.Pid(), "KARU0.DIR")));
        EXPECT_TRUE(home.Exists(HandOffName(a.Pid(), "KARUDO.BAT")));
        // B into SUB, then a command of its own.
        b.SendKeys("\x1b[C");
        ASSERT_TRUE(b.WaitUntil(ListedWith("INNER.TXT", 2), g_timeout)) << b.Describe();
        b.SendKeys("\x1bt");
        ASSERT_TRUE(b.WaitUntil([](const VtScreen& s) { return s.Contains("Echo"); }, g_timeout));
        b.SendKeys("e");
        ASSERT_TRUE(b.WaitUntil(Paused, g_timeout)) << b.Describe();

        // Each comes back in its own place.
        a.SendKeys(" ");
        ASSERT_TRUE(a.WaitUntil(ListedWith("AAAA.TXT"), g_timeout)) << a.Describe();
        ASSERT_TRUE(a.WaitUntil(CursorOnFirstFile, g_timeout)) << "the cursor on AAAA.TXT again\n"
                                                               << a.Describe();
        b.SendKeys(" ");
        ASSERT_TRUE(b.WaitUntil(ListedWith("INNER.TXT", 2), g_timeout)) << b.Describe();

        // Alt+X in A deletes A's batch, not B's.
        a.SendKeys("\x1bx");
        EXPECT_EQ(a.WaitForExit(g_timeout), ExitStatus::Exited(0)) << a.Describe();
        EXPECT_FALSE(home.Exists(HandOffName(a.Pid(), "KARUDO.BAT")));
        EXPECT_TRUE(home.Exists(HandOffName(b.Pid(), "KARUDO.BAT")));
        b.SendKeys("\x1bx");
        EXPECT_EQ(b.WaitForExit(g_timeout), ExitStatus::Exited(0)) << b.Describe();
        EXPECT_FALSE(home.Exists("KARURUN/" + std::to_string(b.Pid())));
    }

    // States that no restart asked for: one left by a file manager started alone and ended
    // by a hand-off, and one of a starter that is gone. Neither is read by a new start.
    TEST(Instances, AStateComesBackOnlyInTheRestartItsHandOffAskedFor)
    {
        TempDir home = KaruHome();
        home.Write("KARU.MNU", Menu);
        TempDir dir_a = WorkDir("aaaa.txt");
        TempDir dir_b = WorkDir("bbbb.txt");

        PtyApp alone = StartIn(home, dir_a, FileManagerBinary());
        ASSERT_TRUE(alone.WaitUntil(ListedWith("AAAA.TXT"), g_timeout)) << alone.Describe();
        alone.SendKeys("\x1b[C"); // into SUB
        ASSERT_TRUE(alone.WaitUntil(ListedWith("INNER.TXT", 2), g_timeout)) << alone.Describe();
        alone.SendKeys("\x1bt");
        ASSERT_TRUE(
            alone.WaitUntil([](const VtScreen& s) { return s.Contains("Echo"); }, g_timeout));
        alone.SendKeys("e");
        EXPECT_EQ(alone.WaitForExit(g_timeout), ExitStatus::Exited(1)) << alone.Describe();
        EXPECT_FALSE(home.Exists(HandOffName(alone.Pid(), "")))
            << "no restart follows a file manager started alone: its files go";

        // A starter that is gone left its state (no process has so high a number).
        home.Write(HandOffName(99999999, "KARU0.DIR"), "0\r\nC:\\\r\n*.*\r\n0\t0\r\n");
        home.Write(HandOffName(99999999, "KARU1.DIR"), "0\r\nC:\\\r\n*.*\r\n0\t0\r\n");

        PtyApp next = StartIn(home, dir_b, StarterBinary());
        ASSERT_TRUE(next.WaitUntil(ListedWith("BBBB.TXT"), g_timeout)) << next.Describe();
        EXPECT_FALSE(home.Exists(HandOffName(99999999, ""))) << "an ended instance is removed";
        next.SendKeys("\x1bx");
        EXPECT_EQ(next.WaitForExit(g_timeout), ExitStatus::Exited(0)) << next.Describe();
    }

    // The shipped menu's editor, with an editor that does not exist: its message stays on
    // the screen until a key is pressed, then the panels come back.
    TEST(Instances, AFailingMenuCommandShowsItsMessage)
    {
        TempDir home = KaruHome();
        TempDir dir = WorkDir("aaaa.txt");
        PtyApp app = StartIn(home, dir, StarterBinary(), { { "EDITOR", "/nonexistent/ed" } });
        ASSERT_TRUE(app.WaitUntil(ListedWith("AAAA.TXT"), g_timeout)) << app.Describe();
        app.SendKeys("\x1bp");
        ASSERT_TRUE(
            app.WaitUntil([](const VtScreen& s) { return s.Contains("Editor"); }, g_timeout))
            << app.Describe();
        app.SendKeys("e");
        ASSERT_TRUE(app.WaitUntil(Paused, g_timeout)) << app.Describe();
        EXPECT_TRUE(app.Screen().Contains("/nonexistent/ed: not found")) << app.Describe();
        app.SendKeys(" ");
        ASSERT_TRUE(app.WaitUntil(ListedWith("AAAA.TXT"), g_timeout)) << app.Describe();
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

} // namespace
} // namespace e2e
