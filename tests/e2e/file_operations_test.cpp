// The file operations in a real terminal on real files: copy, move, delete, rename,
// attributes and new directories by keyboard and mouse, the questions answered, and what
// is left on the disk afterwards.

#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace e2e {
namespace {

    namespace fs = std::filesystem;

    const Seconds g_timeout { 10 };

    constexpr const char* F3 = "\x1bOR";
    constexpr const char* F7 = "\x1b[18~";
    constexpr const char* AltA = "\x1b"
                                 "a";
    constexpr const char* AltM = "\x1bm";
    constexpr const char* AltR = "\x1br";
    constexpr const char* AltV = "\x1bv";
    constexpr const char* Down = "\x1b[B";
    constexpr const char* Right = "\x1b[C";
    constexpr const char* Left = "\x1b[D";
    constexpr const char* Tab = "\t";
    constexpr const char* Enter = "\r";
    constexpr const char* Esc = "\x1b";

    std::string RandomBytes(size_t size)
    {
        std::mt19937 random(7);
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        return bytes;
    }

    // The file manager in dir, both panels showing it, the right one then moved into
    // ZIEL when there is one.
    class Session {
    public:
        explicit Session(const TempDir& dir, std::vector<EnvEntry> env = {})
            : m_home(KaruHome())
        {
            PtyOptions options;
            options.Env = std::move(env);
            options.Env.insert(options.Env.begin(), EnvEntry { "KARUHOME", m_home.Path() });
            options.Cwd = dir.Path();
            m_app
                = std::make_unique<PtyApp>(PtyApp::Start(FileManagerBinary(), std::move(options)));
            EXPECT_TRUE(Wait([](const VtScreen& s) { return s.Contains("markiert:"); }))
                << m_app->Describe();
        }
        ~Session()
        {
            if (m_app->Status())
                return;
            m_app->SendKeys("\x1bx"); // Alt+X
            EXPECT_EQ(m_app->WaitForExit(g_timeout), ExitStatus::Exited(0)) << m_app->Describe();
        }

        PtyApp& App() { return *m_app; }
        bool Wait(const std::function<bool(const VtScreen&)>& condition)
        {
            return m_app->WaitUntil(condition, g_timeout);
        }
        // Waits until the screen shows text, anywhere.
        bool Shows(const std::string& utf8)
        {
            return Wait([&](const VtScreen& s) { return s.Contains(utf8); });
        }
        bool Gone(const std::string& utf8)
        {
            return Wait([&](const VtScreen& s) { return !s.Contains(utf8); });
        }
        // Waits until the text stands at (column, row); one cell per character.
        bool RowShows(int column, int row, const std::string& utf8)
        {
            int cells = 0;
            for (unsigned char c : utf8)
                cells += (c & 0xC0) != 0x80 ? 1 : 0;
            return Wait([&](const VtScreen& s) { return s.Text(column, row, cells) == utf8; });
        }
        // Keys, one call each: an Esc or Alt key must not run into the next one.
        void Keys(std::initializer_list<const char*> keys)
        {
            for (const char* key : keys) {
                m_app->SendKeys(key);
                // The terminal takes ESC and a key within 50 ms as Alt: a lone Esc waits.
                if (std::string_view(key) == Esc)
                    m_app->WaitUntil([](const VtScreen&) { return false; }, Ms(120));
            }
        }
        // The right panel goes into its directory under the cursor (the first entry).
        void RightPanelInto(const std::string& dos_name)
        {
            Keys({ Tab, Right });
            EXPECT_TRUE(Wait([&](const VtScreen& s) {
                return s.Text(42, 24, 37).find("\\" + dos_name + "\\") != std::string::npos;
            })) << m_app->Describe();
            Keys({ Tab });
            EXPECT_TRUE(Wait([](const VtScreen& s) {
                return s.Cell(2, 2).Background == PcColour(4); // the bar is back on the left
            })) << m_app->Describe();
        }
        std::string Describe() { return m_app->Describe(); }

    private:
        TempDir m_home;
        std::unique_ptr<PtyApp> m_app;
    };

    // A tmpfs of the test's own; needs root, as the CI runs the tests.
    class SmallDisk {
    public:
        explicit SmallDisk(const std::string& size)
        {
            m_dir = m_parent.Path() + "/disk";
            fs::create_directory(m_dir);
            m_mounted = ::mount("tmpfs", m_dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
        }
        ~SmallDisk()
        {
            if (m_mounted)
                ::umount2(m_dir.c_str(), MNT_DETACH);
        }
        bool Mounted() const { return m_mounted; }
        const std::string& Dir() const { return m_dir; }

    private:
        TempDir m_parent;
        std::string m_dir;
        bool m_mounted = false;
    };

    TEST(FileOperationsInTerminal, F3CopiesTaggedFilesAndAsksBeforeOverwriting)
    {
        TempDir dir;
        dir.Write("ZIEL/B.TXT", "old b");
        dir.Write("A.TXT", "new a");
        dir.Write("B.TXT", "new b");
        dir.Write("Report 2024.pdf", RandomBytes(300000));
        Session session(dir);
        session.RightPanelInto("ZIEL");
        // Tag A.TXT, B.TXT and RE~B445T.PDF.
        session.Keys({ Down, " ", " ", " " });
        ASSERT_TRUE(session.RowShows(67, 25, "markiert:   3")) << session.Describe();
        session.Keys({ F3 });
        ASSERT_TRUE(session.Shows("Datetei(en) kopieren")) << session.Describe();
        EXPECT_TRUE(session.Shows("ZIEL"));
        session.Keys({ Enter, Enter }); // the line preset with the right panel's directory; OK
        ASSERT_TRUE(session.Shows("Soll die Datei kopiert werden ?")) << session.Describe();
        EXPECT_TRUE(session.Shows("3 Datei(en) kopieren"));
        session.Keys({ "e" }); // Alle
        ASSERT_TRUE(session.Shows("Datei überschreiben")) << session.Describe();
        EXPECT_TRUE(session.Shows("ACHTUNG !!"));
        session.Keys({ "j" });
        ASSERT_TRUE(session.Gone("Datei überschreiben")) << session.Describe();
        // The right panel shows what arrived; the left one keeps its tags.
        EXPECT_TRUE(session.Wait([](const VtScreen& s) {
            return s.Text(44, 4, 12) == "RE~B445T.PDF" && s.Text(67, 25, 13) == "markiert:   3";
        })) << session.Describe();
        EXPECT_EQ(dir.Read("ZIEL/A.TXT"), "new a");
        EXPECT_EQ(dir.Read("ZIEL/B.TXT"), "new b");
        EXPECT_EQ(dir.Read("ZIEL/Report 2024.pdf"), dir.Read("Report 2024.pdf"));
        EXPECT_EQ(
            dir.List(), (std::vector<std::string> { "A.TXT", "B.TXT", "Report 2024.pdf", "ZIEL" }));
    }

    TEST(FileOperationsInTerminal, AltMMovesAndNeverReplaces)
    {
        TempDir dir;
        dir.Write("ZIEL/TAKEN.TXT", "keep me");
        dir.Write("MOVE.TXT", "moved");
        dir.Write("TAKEN.TXT", "other");
        Session session(dir);
        session.RightPanelInto("ZIEL");
        session.Keys({ Down, AltM }); // MOVE.TXT
        ASSERT_TRUE(session.Shows("1 Datei(en) verschieben")) << session.Describe();
        EXPECT_TRUE(session.Shows("Soll die Datei verschoben werden ?"));
        session.Keys({ "j" });
        ASSERT_TRUE(session.RowShows(44, 2, "MOVE.TXT")) << session.Describe();
        EXPECT_EQ(dir.Read("ZIEL/MOVE.TXT"), "moved");
        EXPECT_FALSE(dir.Exists("MOVE.TXT"));
        // TAKEN.TXT is now under the cursor; the other panel has one of that name.
        ASSERT_TRUE(session.RowShows(3, 3, "TAKEN.TXT")) << session.Describe();
        session.Keys({ Down, AltM, "j" });
        ASSERT_TRUE(session.Shows("DOS-Fehler")) << session.Describe();
        EXPECT_TRUE(session.Shows("Zugriff verweigert"));
        session.Keys({ Enter });
        ASSERT_TRUE(session.Gone("DOS-Fehler")) << session.Describe();
        EXPECT_EQ(dir.Read("ZIEL/TAKEN.TXT"), "keep me");
        EXPECT_EQ(dir.Read("TAKEN.TXT"), "other");
    }

    TEST(FileOperationsInTerminal, F7DeletesWithTheWipeBoxTickedByMouse)
    {
        TempDir dir;
        dir.Write("A.TXT", "secret");
        dir.Write("B.TXT", "stays");
        Session session(dir);
        session.Keys({ F7 }); // the cursor is on A.TXT
        ASSERT_TRUE(session.Shows("1 Datei(en) löschen")) << session.Describe();
        EXPECT_TRUE(session.Shows("Soll die Datei gelöscht werden ?"));
        // The question at (12, 9): the box in its row 5, "~Ja" in its row 7.
        ASSERT_TRUE(session.RowShows(14, 14, "[ ] Sicherheitslöschen")) << session.Describe();
        session.App().Click(16, 14);
        ASSERT_TRUE(session.RowShows(14, 14, "[X] Sicherheitslöschen")) << session.Describe();
        session.App().Click(18, 16);
        ASSERT_TRUE(session.Gone("Datei(en) löschen")) << session.Describe();
        EXPECT_TRUE(session.RowShows(3, 2, "B.TXT")) << session.Describe();
        EXPECT_FALSE(dir.Exists("A.TXT"));
        EXPECT_EQ(dir.Read("B.TXT"), "stays");
    }

    TEST(FileOperationsInTerminal, DirectoriesAreCopiedAndDeletedWhole)
    {
        TempDir dir;
        dir.Write("SRC/A.TXT", "a");
        dir.Write("SRC/Long Name.txt", "long");
        dir.Write("SRC/SUB/INNER.TXT", "inner");
        // Deeper than a DOS path can name: 20 levels of DIRECTRY below SRC\SUB.
        std::string deep = "SRC/SUB";
        for (int i = 0; i < 20; ++i)
            deep += "/DIRECTRY";
        dir.Write(deep + "/FAR.TXT", "far");
        fs::create_directories(dir.File("SRC/EMPTY"));
        ::symlink("A.TXT", dir.File("SRC/LINK").c_str());
        fs::create_directories(dir.File("ZIEL"));
        Session session(dir);
        session.Keys({ Tab, Down, Right }); // the right panel into ZIEL, the second entry
        ASSERT_TRUE(session.Wait([](const VtScreen& s) {
            return s.Text(42, 24, 37).find("\\ZIEL\\") != std::string::npos;
        })) << session.Describe();
        session.Keys({ Tab, F3 }); // the cursor on SRC
        ASSERT_TRUE(session.Shows("Verzeichnis kopieren")) << session.Describe();
        EXPECT_TRUE(session.Shows("kopieren aller Dateien und Verzeichnise von"));
        EXPECT_TRUE(session.Shows("[X] erstelle Verzeichnis"));
        session.Keys({ Enter }); // the preset target, with a directory of its own
        ASSERT_TRUE(session.RowShows(44, 2, "SRC")) << session.Describe();
        EXPECT_EQ(dir.Read("ZIEL/SRC/Long Name.txt"), "long");
        EXPECT_EQ(dir.Read("ZIEL/SRC/SUB/INNER.TXT"), "inner");
        EXPECT_EQ(dir.Read("ZIEL/" + deep + "/FAR.TXT"), "far");
        EXPECT_FALSE(session.App().Screen().Contains("DOS-Fehler"));
        EXPECT_TRUE(fs::is_directory(dir.File("ZIEL/SRC/EMPTY")));
        EXPECT_EQ(fs::read_symlink(dir.File("ZIEL/SRC/LINK")), "A.TXT");

        // F7 on the directory: the question, then the warning about its contents.
        session.Keys({ F7 });
        ASSERT_TRUE(session.Shows("Soll das Verzeichnis wirklich gelöscht werden ?"))
            << session.Describe();
        session.Keys({ "j" });
        ASSERT_TRUE(session.Shows("Kompletten Verzeichnisbaum löschen")) << session.Describe();
        EXPECT_TRUE(session.Shows("enthält noch Dateien und/oder Verzeichnise !"));
        session.Keys({ "j" });
        ASSERT_TRUE(session.Gone("Verzeichnisbaum")) << session.Describe();
        EXPECT_TRUE(session.RowShows(3, 2, "ZIEL")) << session.Describe();
        EXPECT_FALSE(session.App().Screen().Contains("DOS-Fehler"));
        EXPECT_FALSE(dir.Exists("SRC"));
        EXPECT_EQ(dir.Read("ZIEL/SRC/A.TXT"), "a");
    }

    TEST(FileOperationsInTerminal, RenameNewDirectoryAndAttributes)
    {
        TempDir dir;
        dir.Write("A.TXT", "a");
        dir.Write("B.TXT", "b");
        dir.Write("TAKEN", "taken");
        Session session(dir);
        session.Keys({ AltR }); // A.TXT
        ASSERT_TRUE(session.Shows("1 Datei(en) umbennenen")) << session.Describe();
        EXPECT_TRUE(session.Shows("Neuer Name"));
        session.Keys({ "neu", Enter }); // the first key replaces the offered name
        ASSERT_TRUE(session.Gone("umbennenen")) << session.Describe();
        EXPECT_EQ(dir.Read("neu"), "a");
        EXPECT_FALSE(dir.Exists("A.TXT"));

        // B.TXT onto the existing TAKEN: refused, nothing replaced.
        ASSERT_TRUE(session.RowShows(3, 2, "B.TXT")) << session.Describe();
        session.Keys({ AltR, "taken", Enter });
        ASSERT_TRUE(session.Shows("DOS-Fehler")) << session.Describe();
        EXPECT_TRUE(session.Shows("Zugriff verweigert"));
        session.Keys({ Enter });
        ASSERT_TRUE(session.Gone("DOS-Fehler")) << session.Describe();
        EXPECT_EQ(dir.Read("TAKEN"), "taken");
        EXPECT_EQ(dir.Read("B.TXT"), "b");

        // Alt+V: the name typed in lower case is made in upper case.
        session.Keys({ AltV });
        ASSERT_TRUE(session.Shows("Verzeichnis erstellen")) << session.Describe();
        session.Keys({ "neudir", Enter });
        ASSERT_TRUE(session.RowShows(3, 2, "NEUDIR")) << session.Describe();
        EXPECT_TRUE(fs::is_directory(dir.File("NEUDIR")));

        // Alt+A on B.TXT: Read Only ticked, OK.
        session.Keys({ Down, AltA });
        ASSERT_TRUE(session.Shows("Dateiattribute ändern")) << session.Describe();
        EXPECT_TRUE(session.Shows("B.TXT"));
        session.Keys({ "r", Enter });
        ASSERT_TRUE(session.Gone("Dateiattribute")) << session.Describe();
        struct stat st { };
        ASSERT_EQ(::stat(dir.File("B.TXT").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only";
    }

    // The process of pid stopped by SIGSTOP, as /proc shows it.
    bool Stopped(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t end = line.rfind(')');
        return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
    }

    uint64_t SizeOf(const std::string& path)
    {
        struct stat st { };
        return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }

    TEST(FileOperationsInTerminal, ACancelStopsALargeCopyWithinABlock)
    {
        // The program is held a while into a copy of 1 GiB, the cancel is put into the
        // terminal, and the program goes on: it writes at most the block it was in and one
        // more (1 MiB each), then removes what it wrote. A second name of the half-written
        // target, made while it was held, shows how far it got.
        constexpr uint64_t Size = 1ull << 30;
        constexpr uint64_t Block = 1u << 20;
        TempDir dir;
        fs::create_directories(dir.File("ZIEL"));
        {
            std::ofstream big(dir.File("BIG.BIN"), std::ios::binary);
            std::string chunk = RandomBytes(Block);
            for (uint64_t done = 0; done < Size; done += Block) {
                chunk[0] = static_cast<char>(done / Block);
                big << chunk;
            }
            ASSERT_TRUE(big.good());
        }
        struct Case {
            const char* What;
            bool Click; // else Esc as a terminal with the kitty keyboard protocol sends it
        };
        const Case cases[] = { { "a click on ~Abbruch", true }, { "Esc", false } };
        Session session(dir);
        session.RightPanelInto("ZIEL");
        session.Keys({ Down });
        for (const Case& c : cases) {
            SCOPED_TRACE(c.What);
            session.Keys({ F3 });
            ASSERT_TRUE(session.Shows("Datetei(en) kopieren")) << session.Describe();
            session.Keys({ Enter, Enter });
            ASSERT_TRUE(session.Shows("Soll die Datei kopiert werden ?")) << session.Describe();
            const auto button = session.App().Screen().Find("Abbruch");
            ASSERT_TRUE(button.has_value());
            const std::string target = dir.File("ZIEL/BIG.BIN");
            session.Keys({ "j" });
            ASSERT_TRUE(session.Wait([&](const VtScreen&) { return SizeOf(target) >= 16 * Block; }))
                << session.Describe();
            const pid_t pid = session.App().Pid();
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            while (!Stopped(pid))
                std::this_thread::yield();
            const std::string watch = dir.File("WATCH");
            ASSERT_EQ(::link(target.c_str(), watch.c_str()), 0);
            const uint64_t held_at = SizeOf(watch);
            ASSERT_LT(held_at, Size) << "the copy was still running";
            if (c.Click)
                session.App().Click(button->Column, button->Row);
            else
                session.App().SendKeys("\x1b[27u");
            ASSERT_EQ(::kill(pid, SIGCONT), 0);
            ASSERT_TRUE(session.Gone("wird kopiert")) << session.Describe();
            EXPECT_LE(SizeOf(watch), held_at + 2 * Block);
            EXPECT_FALSE(session.App().Screen().Contains("DOS-Fehler"));
            EXPECT_TRUE(fs::is_empty(dir.File("ZIEL"))) << "neither the file nor a temporary one";
            fs::remove(watch);
        }
    }

    TEST(FileOperationsInTerminal, AFullDiskSaysSoAndKeepsNothing)
    {
        SmallDisk disk("256k");
        ASSERT_TRUE(disk.Mounted()) << "the tests mount a tmpfs; they run as root";
        TempDir dir;
        dir.Write("BIG.BIN", RandomBytes(1 << 20));
        Session session(dir, { EnvEntry { "KARUDRIVES", "U=" + disk.Dir() } });
        session.Keys({ F3 });
        ASSERT_TRUE(session.Shows("Datetei(en) kopieren")) << session.Describe();
        session.Keys({ "u:", Enter, Enter, "j" });
        ASSERT_TRUE(session.Shows("Diskette/Platte voll")) << session.Describe();
        EXPECT_TRUE(session.Shows("BIG.BIN"));
        session.Keys({ Enter });
        ASSERT_TRUE(session.Gone("DOS-Fehler")) << session.Describe();
        EXPECT_TRUE(fs::is_empty(disk.Dir()));
    }

    TEST(FileOperationsInTerminal, ATreeCopyPassesSpecialFilesByAndSaysSo)
    {
        TempDir dir;
        dir.Write("SRC/A.TXT", "a");
        ASSERT_EQ(::mkfifo(dir.File("SRC/PIPE").c_str(), 0644), 0);
        fs::create_directories(dir.File("SRC/SUB"));
        ASSERT_EQ(::mkfifo(dir.File("SRC/SUB/PIPE2").c_str(), 0644), 0);
        fs::create_directories(dir.File("ZIEL"));
        Session session(dir);
        session.Keys({ Tab, Down, Right });
        ASSERT_TRUE(session.Wait([](const VtScreen& s) {
            return s.Text(42, 24, 37).find("\\ZIEL\\") != std::string::npos;
        })) << session.Describe();
        session.Keys({ Tab, F3 });
        ASSERT_TRUE(session.Shows("Verzeichnis kopieren")) << session.Describe();
        session.Keys({ Enter });
        ASSERT_TRUE(session.Shows("DOS-Fehler")) << session.Describe();
        EXPECT_TRUE(session.Shows("\\SRC\\PIPE"));
        EXPECT_TRUE(session.Shows("und 1 weitere: Zugriff verweigert")) << session.Describe();
        session.Keys({ Enter });
        ASSERT_TRUE(session.Gone("DOS-Fehler")) << session.Describe();
        EXPECT_EQ(dir.Read("ZIEL/SRC/A.TXT"), "a");
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("ZIEL/SRC/PIPE"))));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("ZIEL/SRC/SUB/PIPE2"))));
    }

    // The steps of a file appearing beside the one under the cursor: its alias does not
    // shift, F7 deletes the file the user saw, and the command interpreter, a process of its
    // own, finds the same files under the same aliases.
    TEST(FileOperationsInTerminal, F7DeletesTheFileUnderTheCursorWhateverAppearsBesideIt)
    {
        TempDir dir;
        dir.Write("file with spaces.txt", "KEEP\n");
        Session session(dir);
        ASSERT_TRUE(session.RowShows(3, 2, "FI~BDKTY.TXT")) << session.Describe();
        dir.Write("file wibble.txt", "victim\n");
        session.Keys({ "\x01" }); // Ctrl+A reads the panel anew
        ASSERT_TRUE(session.RowShows(3, 3, "FI~TIDX4.TXT")) << session.Describe();
        EXPECT_TRUE(session.RowShows(3, 2, "FI~BDKTY.TXT")) << "the alias stayed";

        std::string dos_dir = "C:" + dir.Path(); // a short 8.3 path: the same upper-cased
        for (char& c : dos_dir)
            c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        PtyOptions options;
        options.Args = { "/C", "cat", dos_dir + "\\FI~BDKTY.TXT", dos_dir + "\\FI~TIDX4.TXT" };
        options.Cwd = dir.Path();
        auto run = RunWithoutTerminal(BuildDir() + "/karucmd", options, g_timeout);
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->Stdout, "KEEP\nvictim\n") << "the same aliases in another process";

        session.Keys({ F7 });
        ASSERT_TRUE(session.Shows("Soll die Datei")) << session.Describe();
        session.Keys({ "j" });
        ASSERT_TRUE(session.Gone("FI~BDKTY.TXT")) << session.Describe();
        EXPECT_FALSE(dir.Exists("file with spaces.txt"));
        EXPECT_EQ(dir.Read("file wibble.txt"), "victim\n");
        EXPECT_TRUE(session.RowShows(3, 2, "FI~TIDX4.TXT")) << session.Describe();
    }

    // The file under the cursor replaced from outside (an editor's save): F4 says so and
    // shows nothing of the new file.
    TEST(FileOperationsInTerminal, F4OnAFileReplacedMeanwhileSaysItWent)
    {
        TempDir dir;
        dir.Write("file with spaces.txt", "KEEP\n");
        Session session(dir);
        ASSERT_TRUE(session.RowShows(3, 2, "FI~BDKTY.TXT")) << session.Describe();
        dir.Write("new.tmp", "replacement\n");
        ASSERT_EQ(
            std::rename(dir.File("new.tmp").c_str(), dir.File("file with spaces.txt").c_str()), 0);
        session.Keys({ "\x1bOS" }); // F4
        ASSERT_TRUE(session.Shows("Datei nicht gefunden")) << session.Describe();
        EXPECT_TRUE(session.App().Screen().Contains("DOS-Fehler"));
        EXPECT_FALSE(session.App().Screen().Contains("replacement"));
        session.Keys({ Enter });
        ASSERT_TRUE(session.Gone("DOS-Fehler")) << session.Describe();
        EXPECT_EQ(dir.Read("file with spaces.txt"), "replacement\n");
    }

} // namespace
} // namespace e2e
