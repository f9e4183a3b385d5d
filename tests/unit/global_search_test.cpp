// The global search on the headless PC over real host directories: masks in their DOS
// form, places on two drives, the result panel, its limit, paths too long for a DOS path,
// the dialog, and the delete mode on a fixture with a link out of the tree and a file with
// a second hard link.
#include "file_ops_fixture.h"
#include "filemanager/global_search.h"
#include "platform/dos/dir_walk.h"
#include "toolkit/dialogs.h"

namespace search_test {

using namespace file_ops_test;
using toolkit_test::EnablePictures;
using toolkit_test::Pictures;
using toolkit_test::PushPicture;

class GlobalSearch : public FileOpsTest {
protected:
    void SetUp() override
    {
        FileOpsTest::SetUp();
        std::string pattern = "/tmp/karu-second-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_second = fs::canonical(pattern).string();
        ASSERT_EQ(pc::MapDrive('U' - 'A', m_second), pc::DosOk);
        fm::ResetGlobalSearch();
        pc::ResetDirWalks();
        Show(0, "T:");
        Show(1, "T:");
    }
    void TearDown() override
    {
        fs::remove_all(m_second);
        FileOpsTest::TearDown();
    }

    int Search(std::string_view places, std::string_view mask, bool erase = false)
    {
        fm::OpenProgressWindow("Dateien suchen");
        const int result = fm::GlobalSearch(fm::Panels().Panels[0], places, mask, erase);
        fm::CloseProgressWindow();
        return result;
    }

    // Each entry of the result as its directory, "\" and its name.
    std::vector<std::string> Found() const
    {
        std::vector<std::string> found;
        const fm::Panel& p = fm::Panels().Panels[0];
        for (int i = 0; i <= p.Last; ++i) {
            const fm::FileEntry& e = p.Entries[static_cast<size_t>(i)];
            found.push_back((e.FoundDir ? e.FoundDir->Str() : "?") + "\\" + e.Name.Str());
        }
        return found;
    }

    std::string m_second;
};

TEST_F(GlobalSearch, TheMaskMatchesTheElevenCharacterForm)
{
    struct Case {
        const char* Mask;
        const char* Name;
        bool Matches;
    };
    const Case cases[] = {
        { "*.C", "MAIN.C", true },
        { "*.TX", "A.TX", true },
        { "*.TX", "A.TXT", false },
        { "*", "README", true },
        { "*", "A.TXT", false },
        { "*.*", "A.TXT", true },
        { "*.*", "README", true },
        { "*.txt", "A.TXT", true },
        { "A*.H", "ALPHA.H", true },
        { "A*.H", "BETA.H", false },
        { "MAIN.C", "MAIN.CC", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Mask) + " on " + c.Name);
        fm::MakeSearchPattern(c.Mask);
        EXPECT_EQ(fm::MatchSearchPattern(c.Name), c.Matches);
    }
}

TEST_F(GlobalSearch, TwoPlacesOnTwoDrivesFillOneResultWithTheirOwnDirectories)
{
    WriteHost("SUB/ONE.TXT", "1");
    WriteHost("SUB/DEEP/.secret.txt", "22");
    WriteHost("SUB/DEEP/NOTE.DOC", "3");
    WriteHost("OUTSIDE.TXT", "4");
    ::mkdir((m_second + "/DIR.TXT").c_str(), 0755); // a directory is never listed
    std::ofstream(m_second + "/TWO.TXT") << "55555";
    fs::create_symlink(Host("SUB/ONE.TXT"), Host("SUB/LINK.TXT"));
    ::mkfifo(Host("SUB/PIPE.TXT").c_str(), 0644);
    fm::Panels().Panels[0].Entries[0].Tagged = 1;
    fm::Panels().Panels[0].TaggedCount = 1;
    EXPECT_EQ(Search("t:\\sub,u:\\", "*.txt"), 0);
    const auto found = Found();
    ASSERT_EQ(found.size(), 4u) << ::testing::PrintToString(found);
    // The hidden file carries an alias; the link is listed as the file it stands for.
    EXPECT_EQ(found[0].substr(0, 11), "T:\\SUB\\DEEP");
    EXPECT_EQ(found[1], "T:\\SUB\\LINK.TXT");
    EXPECT_EQ(found[2], "T:\\SUB\\ONE.TXT");
    EXPECT_EQ(found[3], "U:\\TWO.TXT");
    const fm::Panel& p = fm::Panels().Panels[0];
    EXPECT_EQ(p.FreeBytes, fm::SearchResultMarker);
    EXPECT_EQ(p.DirCount, 0);
    EXPECT_EQ(p.TaggedCount, 0);
    EXPECT_EQ(p.TotalBytes, 2 + 1 + 1 + 5);
    EXPECT_TRUE(p.Entries[0].Attr & fm::AttrHidden);
    EXPECT_EQ(*p.Entries[3].FoundDir, "U:");
    // Each entry is bound to the host file found: the link to itself, not its target.
    EXPECT_EQ(p.Entries[1].Host.HostName, "LINK.TXT");
    EXPECT_EQ(p.Entries[1].Host.Inode, Stat("SUB/LINK.TXT").st_ino);
    EXPECT_EQ(p.Entries[0].Host.HostName, ".secret.txt");
}

TEST_F(GlobalSearch, FileSortSortsAcrossDirectoriesAndAMissingPlaceFindsNothing)
{
    WriteHost("B/A.C", "");
    WriteHost("A/Z.C", "");
    WriteHost("M.C", "");
    EXPECT_EQ(Search("T:\\NOWHERE,T:\\", "*.C"), 0);
    EXPECT_EQ(Found(), (std::vector<std::string> { "T:\\A\\Z.C", "T:\\B\\A.C", "T:\\M.C" }));
    fm::Startup().Setting.FileSort = true;
    EXPECT_EQ(Search("T:\\", "*.C"), 0);
    EXPECT_EQ(Found(), (std::vector<std::string> { "T:\\B\\A.C", "T:\\M.C", "T:\\A\\Z.C" }));
}

TEST_F(GlobalSearch, TheLimitInForceEndsTheSearchWithOneMessage)
{
    for (int i = 0; i < 7; ++i)
        WriteHost("F" + std::to_string(i) + ".DAT", "");
    fm::Panels().MaxEntries = 5;
    fm::InitPanel(0, "T:", "*.*", fm::AttrArchive, 0);
    EnablePictures();
    PushPicture();
    PushKeys({ Enter });
    EXPECT_EQ(Search("T:\\", "*.DAT"), 0);
    EXPECT_EQ(fm::Panels().Panels[0].Last, 4);
    ASSERT_EQ(Pictures().size(), 1u); // the message waited for its one key
    EXPECT_NE(Pictures()[0].Text(16, 13, 45).find("Es werden nur 5 Dateien aufgelistet."),
        std::string::npos);
}

TEST_F(GlobalSearch, AMatchTooDeepForADosPathIsLeftOutAndCounted)
{
    std::string deep;
    for (int i = 0; i < 15; ++i)
        deep += "DIRECTRY/";
    WriteHost(deep + "FAR.TXT", "");
    WriteHost("NEAR.TXT", "");
    EXPECT_EQ(Search("T:\\", "*.TXT"), 0);
    EXPECT_EQ(Found(), (std::vector<std::string> { "T:\\NEAR.TXT" }));
    EXPECT_EQ(fm::GlobalSearchData().LeftOut, 1);
}

TEST_F(GlobalSearch, CancelKeepsWhatWasFound)
{
    for (int i = 0; i < 30; ++i)
        WriteHost("D" + std::to_string(i) + "/X.TXT", "");
    int seen = 0;
    pc::DirWalks().ReadAheadThreads = 0;
    pc::DirWalks().BeforeListing = [&](const std::string&) {
        if (++seen == 3) {
            pc::headless::PushKey(Esc);
        }
    };
    EXPECT_EQ(Search("T:\\", "*.TXT"), 0);
    EXPECT_TRUE(fm::FileOperations().CancelRequested);
    EXPECT_GE(fm::Panels().Panels[0].Last, 0);
    EXPECT_LT(fm::Panels().Panels[0].Last, 29);
}

TEST_F(GlobalSearch, TheDeleteModeDeletesOnlyRegularFilesAndNeverWipesThroughALinkOrASecondName)
{
    std::string outside_dir = m_second;
    std::ofstream(outside_dir + "/TARGET.TXT") << "keep me";
    WriteHost("D/PLAIN.TXT", "secret");
    WriteHost("D/KEEP.DOC", "doc");
    WriteHost("D/SUB/READONLY.TXT", "ro");
    ::chmod(Host("D/SUB/READONLY.TXT").c_str(), 0444);
    WriteHost("D/HARD.TXT", "shared");
    ASSERT_EQ(::link(Host("D/HARD.TXT").c_str(), Host("OTHER.DAT").c_str()), 0);
    fs::create_symlink(outside_dir + "/TARGET.TXT", Host("D/LINK.TXT"));
    ::mkfifo(Host("D/PIPE.TXT").c_str(), 0644);
    const int open_plain = ::open(Host("D/PLAIN.TXT").c_str(), O_RDONLY);
    fm::Startup().Setting.ProtectErase = true;
    // "~Nein" is the default: Enter deletes nothing.
    PushKeys({ Enter });
    EXPECT_EQ(Search("T:\\D", "*.TXT", true), 1);
    EXPECT_TRUE(HostExists("D/PLAIN.TXT"));
    PushKeys({ Key('J') });
    EXPECT_EQ(Search("T:\\D", "*.TXT", true), 1);
    EXPECT_FALSE(HostExists("D/PLAIN.TXT"));
    EXPECT_FALSE(HostExists("D/SUB/READONLY.TXT"));
    EXPECT_FALSE(HostExists("D/HARD.TXT"));
    EXPECT_TRUE(HostExists("D/KEEP.DOC"));
    EXPECT_TRUE(HostExists("D/LINK.TXT")); // a link is no regular file
    EXPECT_TRUE(HostExists("D/PIPE.TXT"));
    EXPECT_EQ(ReadHost("OTHER.DAT"), "shared"); // the second name keeps its data
    std::ifstream target(outside_dir + "/TARGET.TXT");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "keep me");
    // The wiped file's bytes were overwritten before the name went.
    char bytes[6] = { 1, 1, 1, 1, 1, 1 };
    ASSERT_EQ(::pread(open_plain, bytes, 6, 0), 6);
    EXPECT_EQ(std::string(bytes, 6), std::string(6, '\0'));
    ::close(open_plain);
    EXPECT_EQ(fm::GlobalSearchData().Deleted, 3);
    EXPECT_EQ(fm::Panels().Panels[0].FreeBytes == fm::SearchResultMarker, false);
}

TEST_F(GlobalSearch, TheDialogNeedsAMaskAndKeepsTheWipeBoxDisabledUntilDeleteIsTicked)
{
    using toolkit_test::PushClick;
    fm::Startup().Setting.ProtectErase = false;
    pc::PathString places = "T:\\";
    pc::ShortString<13> mask;
    // Enter with an empty mask does nothing; then a mask, Esc: nothing chosen.
    PushKeys({ Enter });
    pc::headless::PushText("*.c");
    PushKeys({ Esc });
    EXPECT_FALSE(fm::AskGlobalSearch(places, mask));
    EXPECT_TRUE(mask.Empty());
    // A click on the disabled wipe box changes nothing; ticking delete enables it.
    pc::headless::PushText("*.c");
    PushClick(42, 17); // "Sicherheitslöschen" while disabled
    PushClick(18, 17); // "Lösche Datei(en)"
    PushClick(42, 17);
    PushClick(55, 12); // "Suchen"
    EXPECT_TRUE(fm::AskGlobalSearch(places, mask));
    EXPECT_EQ(mask.View(), "*.c");
    EXPECT_EQ(places.View(), "T:\\");
    EXPECT_TRUE(fm::Startup().Setting.ProtectErase);
}

} // namespace search_test
