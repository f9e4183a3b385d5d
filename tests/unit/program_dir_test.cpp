// The user's program directory filled from the installed defaults: first start, a second
// start, an upgrade, and files the user changed or brought.

#include "platform/dos/program_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class ProgramDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/karu-pd-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(Defaults());
        fs::create_directories(User());
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::string Defaults() const { return m_root + "/share/karu/"; }
    std::string User() const { return m_root + "/user/karu/"; }
    static void Write(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    void Fill() const { pc::FillFromDefaults(Defaults(), User()); }

    std::string m_root;
};

TEST_F(ProgramDirTest, FirstStartCopiesEveryDefault)
{
    Write(Defaults() + "KARU.INI", "[Dir]\r\n");
    Write(Defaults() + "KARU.MNU", "menu\r\n");
    Fill();
    EXPECT_EQ(Read(User() + "KARU.INI"), "[Dir]\r\n");
    EXPECT_EQ(Read(User() + "KARU.MNU"), "menu\r\n");
}

TEST_F(ProgramDirTest, UpgradeRenewsUntouchedDefaultsAndKeepsTheUsersFiles)
{
    Write(Defaults() + "KARU.INI", "alt ini");
    Write(Defaults() + "KARU.MNU", "alt mnu");
    Write(User() + "KARU.LNK", "mitgebracht"); // there before any default was given
    Fill();
    Write(User() + "KARU.MNU", "vom Benutzer"); // the user edits one default

    // A new version of the package: every default changed, and one is new.
    Write(Defaults() + "KARU.INI", "neu ini");
    Write(Defaults() + "KARU.MNU", "neu mnu");
    Write(Defaults() + "KARU.LNK", "neu lnk");
    Write(Defaults() + "HELP.INI", "neu help");
    Fill();

    EXPECT_EQ(Read(User() + "KARU.INI"), "neu ini"); // untouched: renewed
    EXPECT_EQ(Read(User() + "KARU.MNU"), "vom Benutzer"); // edited: kept
    EXPECT_EQ(Read(User() + "KARU.LNK"), "mitgebracht"); // the user's own: kept
    EXPECT_EQ(Read(User() + "HELP.INI"), "neu help"); // new: added

    // The renewed file counts as given again: the next version renews it once more.
    Write(Defaults() + "KARU.INI", "neuer ini");
    Fill();
    EXPECT_EQ(Read(User() + "KARU.INI"), "neuer ini");
    EXPECT_EQ(Read(User() + "KARU.MNU"), "vom Benutzer");
}

TEST_F(ProgramDirTest, ADeletedDefaultComesBackAndNothingElseIsTouched)
{
    Write(Defaults() + "KARU.USR", "usr");
    Fill();
    fs::remove(User() + "KARU.USR");
    Fill();
    EXPECT_EQ(Read(User() + "KARU.USR"), "usr");
    for (const auto& entry : fs::directory_iterator(User()))
        EXPECT_TRUE(
            entry.path().filename() == "KARU.USR" || entry.path().filename() == ".karu-defaults")
            << entry.path(); // no temporary file is left behind
}

TEST_F(ProgramDirTest, OnlyADirectoryWithTheBuildsMarkIsABuildTree)
{
    EXPECT_FALSE(pc::IsBuildTree(User()));
    Write(User() + pc::g_build_tree_marker, "");
    EXPECT_TRUE(pc::IsBuildTree(User()));
}

} // namespace
