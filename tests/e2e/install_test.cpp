// Installed like any Linux program: the programs from an install tree, started by a user
// with a clean home directory, keep their files in the user's data directory, filled from
// the installed defaults, and never write beside themselves or into the build.

#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace e2e {
namespace {

    namespace fs = std::filesystem;
    const Seconds g_timeout { 10 };
    const std::string g_title = "KARU V1.24 ";

    bool TitleShown(const VtScreen& s)
    {
        return s.Text(35, 1, 11) == g_title;
    }

    // The files directly in a directory with their sizes and modification times, to see that
    // none was added or changed. In the build directory the build's own logs and the install
    // manifest change under a running test suite; they are not the program's files.
    std::map<std::string, std::pair<uintmax_t, int64_t>> Snapshot(const std::string& dir)
    {
        std::map<std::string, std::pair<uintmax_t, int64_t>> files;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            struct stat st { };
            if (name.starts_with(".ninja") || name == "install_manifest.txt"
                || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            files[name] = { static_cast<uintmax_t>(st.st_size),
                static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
        }
        return files;
    }

    std::vector<std::string> Names(const std::string& dir)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    int RunShell(const std::string& command)
    {
        return WEXITSTATUS(std::system(command.c_str()));
    }

    // Starts the program as a user with a clean home would, waits for the panels and ends it
    // with Alt+X.
    void StartAndEnd(const std::string& program, const TempDir& home)
    {
        PtyApp app = PtyApp::Start(program,
            { .Env = { { "HOME", home.Path() }, { "KARUHOME", std::nullopt },
                  { "XDG_DATA_HOME", std::nullopt } },
                .Cwd = home.Path() });
        ASSERT_TRUE(app.WaitUntil(TitleShown, g_timeout)) << app.Describe();
        app.SendKeys("\x1bx");
        EXPECT_EQ(app.WaitForExit(g_timeout), ExitStatus::Exited(0)) << app.Describe();
    }

    TEST(InstallTest, InstalledProgramKeepsItsFilesInTheUsersDataDirectory)
    {
        TempDir destdir, home;
        const auto build_before = Snapshot(BuildDir());
        ASSERT_EQ(RunShell("DESTDIR='" + destdir.Path() + "' cmake --install '" + BuildDir()
                      + "' --prefix /usr >/dev/null"),
            0);
        const std::string bin = destdir.File("usr/bin");
        const auto installed = Names(bin);

        StartAndEnd(bin + "/karuexe", home);

        // The data directory holds every default, recorded as given.
        const std::string data = home.File(".local/share/karu");
        for (const std::string& name : DefaultFileNames())
            EXPECT_TRUE(fs::is_regular_file(data + "/" + name)) << name;
        EXPECT_TRUE(fs::is_regular_file(data + "/.karu-defaults"));
        for (const char* help : { "KARU.HLP", "NOTAVIS.HLP" })
            EXPECT_TRUE(fs::is_regular_file(data + "/" + help)) << help;

        // The installed help viewer finds its settings and KARU's help there.
        PtyApp help = PtyApp::Start(bin + "/notavis",
            { .Rows = 30, // the shipped HELP.INI asks for 30 lines
                .Env = { { "HOME", home.Path() }, { "KARUHOME", std::nullopt },
                    { "XDG_DATA_HOME", std::nullopt } },
                .Cwd = home.Path() });
        EXPECT_TRUE(help.WaitUntil([](const VtScreen& s) { return s.Contains("KARU"); }, g_timeout))
            << help.Describe();
        help.SendKeys("\x1b");
        EXPECT_EQ(help.WaitForExit(g_timeout), ExitStatus::Exited(0)) << help.Describe();
        // Nothing beside the installed programs, nothing in the build.
        EXPECT_EQ(Names(bin), installed);
        EXPECT_EQ(Snapshot(BuildDir()), build_before);
    }

    TEST(InstallTest, ASecondStartKeepsWhatTheUserChanged)
    {
        TempDir destdir, home;
        ASSERT_EQ(RunShell("DESTDIR='" + destdir.Path() + "' cmake --install '" + BuildDir()
                      + "' --prefix /usr >/dev/null"),
            0);
        const std::string karuexe = destdir.File("usr/bin/karuexe");
        StartAndEnd(karuexe, home);
        const std::string settings = home.File(".local/share/karu/KARU.INI");
        std::FILE* f = std::fopen(settings.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("[Screen]\r\nScreenColor = $1F\r\n", f);
        std::fclose(f);
        StartAndEnd(karuexe, home);
        EXPECT_EQ(home.Read(".local/share/karu/KARU.INI"), "[Screen]\r\nScreenColor = $1F\r\n");
    }

    // The installed package (CI installs it, then names its bin directory here).
    TEST(InstalledPackageTest, StartsAndEndsWithAltX)
    {
        const char* bin = std::getenv("KARU_INSTALLED_BIN");
        if (!bin || !*bin)
            GTEST_SKIP() << "KARU_INSTALLED_BIN names no installed package";
        TempDir home;
        StartAndEnd(std::string(bin) + "/karu", home);
        EXPECT_TRUE(fs::is_regular_file(home.File(".local/share/karu/KARU.INI")));
    }

} // namespace
} // namespace e2e
