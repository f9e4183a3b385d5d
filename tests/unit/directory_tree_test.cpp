// The directory tree on the headless PC over real host directories: what a scan finds and
// how it is drawn, the keys and the mouse of the window, the cache file written and read
// back, a cache older than the disk, the record limit, and the quick change.
#include "file_ops_fixture.h"
#include "filemanager/commands.h"
#include "filemanager/directory_tree.h"
#include "platform/dos/dir_walk.h"
#include "platform/dos/dos_attributes.h"

#include <sys/fsuid.h>

namespace tree_test {

using namespace file_ops_test;
using toolkit_test::EnablePictures;
using toolkit_test::Pictures;
using toolkit_test::PushClick;
using toolkit_test::PushPicture;

// Keys without a character: the scan code in the high byte and 0 in the low byte.
constexpr uint16_t Down = 0x5000;
constexpr uint16_t PgDn = 0x5100;
constexpr uint16_t End = 0x4F00;
constexpr uint16_t AltN = 0x3100;
constexpr uint16_t Right = 0x4D00;

// Works with two drives: T: is the host directory being scanned, and P: is a second temporary
// directory serving as the program directory, where the cache files go. The tree table, walk
// settings and commands are shared state, so SetUp resets them for each test. Most tests queue
// their keys first and then call ShowTree, which plays them and returns the chosen path; Scan
// fills the table without the window's keys.
class DirectoryTree : public FileOpsTest {
protected:
    void SetUp() override
    {
        FileOpsTest::SetUp();
        // mkdtemp writes the final name over the X's, so it needs a buffer that can be changed.
        std::string pattern = "/tmp/karu-prog-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_program = fs::canonical(pattern).string();
        ASSERT_EQ(pc::MapDrive('P' - 'A', m_program), pc::DosOk);
        fm::Startup().ProgramDir = "P:\\";
        fm::ResetDirectoryTree();
        // Also used within the tests to act like a fresh program start: the tree in memory is
        // dropped, and the next ShowTree has to read the cache or scan.
        fm::InitDirectoryTree(fm::DefaultTreeRecords);
        pc::ResetDirWalks();
        fm::ResetCommands();
    }
    void TearDown() override
    {
        pc::ResetDirWalks();
        fs::remove_all(m_program);
        FileOpsTest::TearDown();
    }

    // The nested fixture: a hidden directory, a link to a directory, a file.
    void MakeFixture()
    {
        // Gives six records: T:\, A, A1, A2, A2X and B. The hidden directory, the link C and the
        // file must not appear, and the cache sizes checked below rely on this count.
        MakeDir("A/A1");
        MakeDir("A/A2/A2X");
        MakeDir("B");
        MakeDir(".hidden/INSIDE");
        fs::create_directory_symlink(Host("A"), Host("C"));
        WriteHost("FILE.TXT", "x");
    }

    std::vector<std::string> Paths() const
    {
        std::vector<std::string> paths;
        const auto& tree = fm::DirectoryTree();
        // TreeLast is the index of the last record, not a count, so the loop includes it; record 0
        // is the root.
        for (int i = 0; i <= tree.TreeLast; ++i)
            paths.push_back(tree.FullPaths[static_cast<size_t>(i)]);
        return paths;
    }

    std::vector<std::string> Codes() const
    {
        std::vector<std::string> codes;
        const auto& tree = fm::DirectoryTree();
        for (int i = 0; i <= tree.TreeLast; ++i)
            codes.emplace_back(tree.DirTree[static_cast<size_t>(i)].Codes.View());
        return codes;
    }

    void Scan()
    {
        auto& tree = fm::DirectoryTree();
        // The root is entered by hand as record 0, in both DirTree and FullPaths, since ScanTree
        // adds its records after it. The branch codes are built last because they depend on the
        // finished table. The ASSERT leaves only this method, so a test continues after a failed
        // scan.
        tree.TreeLast = 0;
        tree.DirTree[0].Path = "T:\\";
        tree.DirTree[0].Name = "T:\\";
        tree.FullPaths[0] = "T:\\";
        tk::DialogForm* form = tk::OpenDialog(11, 2, 60, 21, 0x77, 0x7F, 0xCF, "t");
        ASSERT_TRUE(fm::ScanTree("T:\\", form->Window));
        tk::CloseDialog(form);
        fm::BuildBranchCodes();
    }

    std::string Cache(const std::string& name) const { return m_program + "/" + name; }

    std::string m_program;
};

TEST_F(DirectoryTree, AScanFindsTheVisibleDirectoriesDepthFirstWithTheirBranches)
{
    MakeFixture();
    Scan();
    EXPECT_EQ(Paths(),
        (std::vector<std::string> {
            "T:\\", "T:\\A", "T:\\A\\A1", "T:\\A\\A2", "T:\\A\\A2\\A2X", "T:\\B" }));
    // One letter per level, filled up with "0": "t" is a branch with another below it, "l" the
    // last branch, "i" a line passing by and "b" a blank. "ibl" for A2X therefore draws a line for
    // A, nothing for A2 and then a corner.
    EXPECT_EQ(Codes(),
        (std::vector<std::string> { "000000000000", "t00000000000", "it0000000000", "il0000000000",
            "ibl000000000", "l00000000000" }));
}

TEST_F(DirectoryTree, AnUnreadableOrVanishingDirectoryIsShownEmptyAndTheScanGoesOn)
{
    MakeDir("A/GONE");
    MakeDir("LOCKED/INSIDE");
    MakeDir("Z");
    pc::DirWalks().ReadAheadThreads = 0; // the seam runs in this thread
    pc::DirWalks().BeforeListing = [&](const std::string& host_path) {
        if (host_path == Host("A/GONE")) {
            // The scan runs as user 65534, who may not delete here, so the hook turns back to root
            // for the removal. setfsuid returns the previous id, which is then put back.
            const int reader = ::setfsuid(0);
            fs::remove(host_path);
            ::setfsuid(reader);
        }
    };
    ::chmod(m_dir.c_str(), 0755);
    ::chmod(Host("LOCKED").c_str(), 0);
    // Root reads every directory; reading as nobody makes the lock real.
    const int old_uid = ::setfsuid(65534);
    Scan();
    ::setfsuid(old_uid);
    ::chmod(Host("LOCKED").c_str(), 0755);
    EXPECT_EQ(Paths(),
        (std::vector<std::string> { "T:\\", "T:\\A", "T:\\A\\GONE", "T:\\LOCKED", "T:\\Z" }));
}

TEST_F(DirectoryTree, TheWindowDrawsTheBranchesAndEnterChoosesADirectory)
{
    MakeFixture();
    EnablePictures();
    // Four steps down from the root at record 0 reach record 4, A2X.
    PushKeys({ Down, Down, Down, Down });
    PushPicture();
    PushKeys({ Enter });
    EXPECT_EQ(fm::ShowTree("T:\\"), "T:\\A\\A2\\A2X");
    ASSERT_EQ(Pictures().size(), 1u);
    const auto& shot = Pictures()[0];
    EXPECT_EQ(shot.Text(12, 3, 15), "T:\\A\\A2\\A2X    "); // the path line
    EXPECT_EQ(shot.Attr(12, 3), 0x0F);
    EXPECT_EQ(shot.Text(13, 4, 3), "T:\\");
    // The literal is split because "A" is a hex digit: written in one piece, the escape \xC4 would
    // take it in.
    EXPECT_EQ(shot.Text(13, 5, 5),
        "\xC3\xC4\xC4\xC4"
        "A");
    EXPECT_EQ(shot.Text(13, 6, 9),
        "\xB3   \xC3\xC4\xC4\xC4"
        "A");
    EXPECT_EQ(shot.Text(13, 7, 9),
        "\xB3   \xC0\xC4\xC4\xC4"
        "A");
    EXPECT_EQ(shot.Text(13, 8, 15),
        "\xB3       \xC0\xC4\xC4\xC4"
        "A2X");
    EXPECT_EQ(shot.Text(13, 9, 5),
        "\xC0\xC4\xC4\xC4"
        "B");
    // The name A2X starts after three levels of 4 cells: 13 + 12 = 25. The same column one row
    // lower shows the colour of an unselected row.
    EXPECT_EQ(shot.Attr(25, 8), 0x9F); // the selected name
    EXPECT_EQ(shot.Attr(25, 9), 0x70);
    EXPECT_EQ(shot.Text(14, 2, 24), "Verzeichnisbaum von T:\\[");
}

TEST_F(DirectoryTree, KeysAndClicksMoveTheSelection)
{
    // D100 to D139 become records 1 to 40 behind the root, so record n is D(99 + n).
    for (int i = 0; i < 40; ++i)
        MakeDir("D" + std::to_string(100 + i));
    struct Case {
        const char* What;
        std::vector<uint16_t> Keys;
        std::string Chosen;
    };
    // Each call starts on the root again. In the paging case Down goes to record 1 and PgDn adds
    // the 20 rows of the list, giving record 21, D120. At the end of the list PgDn and Down must
    // stay on record 40.
    const Case cases[] = {
        { "a drive root loses its backslash", { Enter }, "T:" },
        { "Esc chooses nothing", { Esc }, "" },
        { "End reaches the last record", { End, Enter }, "T:\\D139" },
        { "PgDn near the end stays on a record", { End, PgDn, Enter }, "T:\\D139" },
        { "PgDn pages by the list's rows", { Down, PgDn, Enter }, "T:\\D120" },
        { "Down past the last row scrolls", { PgDn, PgDn, End, Down, Enter }, "T:\\D139" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        PushKeys(c.Keys);
        EXPECT_EQ(fm::ShowTree("T:\\"), c.Chosen);
    }
    // A click on a record selects it, a second one chooses it; the list starts at row 4.
    PushClick(20, 6);
    // Row 4 shows the root and row 5 D100, so row 6 is D101.
    PushClick(20, 6);
    EXPECT_EQ(fm::ShowTree("T:\\"), "T:\\D101");
}

TEST_F(DirectoryTree, TheCacheIsWrittenHiddenAndReadBackInsteadOfAScan)
{
    fm::Startup().Setting.SaveTree = true;
    MakeFixture();
    PushKeys({ Esc });
    fm::ShowTree("T:\\");
    const std::string cache = Cache("KARUTREE.T0");
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_EQ(fs::file_size(cache), fm::TreeHeaderBytes + 6 * fm::TreeRecordBytes);
    // Checked only where the host can store DOS attributes. 0x06 is the hidden bit 0x02 together
    // with the system bit 0x04.
    if (pc::HostTakesDosAttrib(cache)) {
        auto attributes = pc::DosGetAttributes("P:\\KARUTREE.T0");
        EXPECT_EQ(attributes.Value & 0x06, 0x06);
    }
    // A fresh start reads the file: a directory made since is not in the tree, and
    // nothing is walked.
    fm::InitDirectoryTree(fm::DefaultTreeRecords);
    MakeDir("NEW");
    // Counts directory listings. A count of 0 proves that the tree came from the file, and End
    // landing on B instead of NEW shows the same from the outside.
    int listings = 0;
    pc::DirWalks().BeforeListing = [&](const std::string&) { ++listings; };
    PushKeys({ End, Enter });
    EXPECT_EQ(fm::ShowTree("T:\\"), "T:\\B");
    EXPECT_EQ(listings, 0);
    // The hook refers to the local counter and has done its work; the scan by Alt+N below is meant
    // to list directories.
    pc::DirWalks().BeforeListing = {};
    // Alt+N scans again and rewrites the file.
    PushKeys({ AltN, End, Enter });
    EXPECT_EQ(fm::ShowTree("T:\\"), "T:\\NEW");
    EXPECT_EQ(fs::file_size(cache), fm::TreeHeaderBytes + 7 * fm::TreeRecordBytes);
}

TEST_F(DirectoryTree, ADirectoryGoneSinceTheCacheIsNeverEnteredTheDriveIsScannedAgain)
{
    fm::Startup().Setting.SaveTree = true;
    MakeFixture();
    PushKeys({ Esc });
    fm::ShowTree("T:\\");
    fm::InitDirectoryTree(fm::DefaultTreeRecords);
    fs::remove(Host("B"));
    // B, the last record of the cached tree, is chosen: the tree is read anew and shown
    // without it, and the cache file follows.
    PushKeys({ End, Enter, End, Enter });
    EXPECT_EQ(fm::ShowTree("T:\\"), "T:\\A\\A2\\A2X");
    EXPECT_EQ(fs::file_size(Cache("KARUTREE.T0")), fm::TreeHeaderBytes + 5 * fm::TreeRecordBytes);
}

TEST_F(DirectoryTree, OneNumberedCacheFilePerVolumeLabel)
{
    // Writes a cache file with nothing but a header: the label as a length byte followed by its
    // characters, the rest zero. It is written past the pc layer, which is therefore told of the
    // change.
    auto header = [&](const std::string& name, const std::string& label) {
        std::string bytes(fm::TreeHeaderBytes, '\0');
        bytes[0] = static_cast<char>(label.size());
        bytes.replace(1, label.size(), label);
        std::ofstream(Cache(name), std::ios::binary) << bytes;
        pc::InvalidateDirectory(m_program);
    };
    fm::DirectoryTree().TreeLabel = "DISK2";
    EXPECT_EQ(fm::TreeCacheName('T', false), "P:\\KARUTREE.T0");
    header("KARUTREE.T0", "DISK1");
    header("KARUTREE.T3", "OTHER");
    // T0 and T3 belong to other labels, so the new name takes the number after the highest one, 4,
    // and not the gaps at 1 and 2. A file with the matching label, as T2 below, is used again.
    EXPECT_EQ(fm::TreeCacheName('T', false), "P:\\KARUTREE.T4");
    header("KARUTREE.T2", "DISK2");
    EXPECT_EQ(fm::TreeCacheName('T', false), "P:\\KARUTREE.T2");
    EXPECT_EQ(fm::TreeCacheName('T', true), "P:\\KARUTREE.T");
}

TEST_F(DirectoryTree, ADamagedCacheIsNotTakenAndTheDriveIsScanned)
{
    fm::Startup().Setting.SaveTree = true;
    MakeDir("A");
    struct Case {
        const char* What;
        std::string Bytes;
    };
    // One record whose path is "Q:\", stored as length byte 3 and three characters. The size is
    // right, so only the drive letter gives it away.
    std::string other_drive(fm::TreeHeaderBytes + fm::TreeRecordBytes, '\0');
    other_drive[fm::TreeHeaderBytes] = 3;
    other_drive.replace(fm::TreeHeaderBytes + 1, 3, "Q:\\");
    const Case cases[] = {
        { "a short header", std::string(5, '\0') },
        { "no records", std::string(fm::TreeHeaderBytes, '\0') },
        { "a tree of another drive", other_drive },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Overwrites the cache that the scan of the previous round saved. None of the three
        // contents names A, so getting T:\A back proves a new scan.
        std::ofstream(Cache("KARUTREE.T0"), std::ios::binary | std::ios::trunc) << c.Bytes;
        pc::InvalidateDirectory(m_program);
        fm::InitDirectoryTree(fm::DefaultTreeRecords);
        PushKeys({ End, Enter });
        EXPECT_EQ(fm::ShowTree("T:\\"), "T:\\A");
    }
}

TEST_F(DirectoryTree, TheTableHoldsMaxTreeRecords)
{
    for (int i = 0; i < 510; ++i)
        MakeDir("D" + std::to_string(1000 + i));
    Scan();
    // The default limit leaves the root at 0 and 500 directories behind it, D1000 to D1499; the
    // other 10 are dropped without failing the scan. With a limit of 2000 all 510 fit.
    EXPECT_EQ(fm::DirectoryTree().TreeLast, 500);
    EXPECT_EQ(Paths().back(), "T:\\D1499");
    fm::InitDirectoryTree(2000);
    Scan();
    EXPECT_EQ(fm::DirectoryTree().TreeLast, 510);
}

TEST_F(DirectoryTree, LongPathsAreCutInTheRecordButChosenWhole)
{
    const std::string deep
        = "ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH";
    MakeDir(deep);
    fm::Startup().Setting.SaveTree = true;
    PushKeys({ End, Enter });
    const std::string whole
        = "T:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH"
          "\\ABCDEFGH";
    EXPECT_EQ(fm::ShowTree("T:\\"), whole);
    // The whole path has 2 + 8 * 9 = 74 characters, but the record's field keeps 66. The choice
    // must therefore not be taken from DirTree's Path; the uncut path stands in FullPaths.
    EXPECT_EQ(fm::DirectoryTree().DirTree[8].Path.Length(), 66u);
    // Read back from the cache, the whole path is rebuilt from the names.
    fm::InitDirectoryTree(fm::DefaultTreeRecords);
    PushKeys({ End, Enter });
    EXPECT_EQ(fm::ShowTree("T:\\"), whole);
}

TEST_F(DirectoryTree, QuickChangeSendsTheEntryToTheCurrentOrTheNamedPanel)
{
    fm::Commands().DirList = {
        { .Mask = "*.TXT", .Directory = "T:\\A", .Title = "Texte" },
        { .Mask = "*.*", .Directory = "T:\\B", .Title = "Bilder" },
    };
    MakeDir("A");
    MakeDir("B");
    Show(0, "T:");
    Show(1, "T:");
    std::string dir, mask;
    PushKeys({ Down, Enter });
    // Enter returns true and hands directory and mask to the caller, who changes the current
    // panel.
    ASSERT_TRUE(fm::QuickChange(dir, mask));
    EXPECT_EQ(dir, "T:\\B");
    EXPECT_EQ(mask, "*.*");
    // Right sends the entry to the right panel itself, so the result is false and nothing is left
    // for the caller to do. No Down is pushed: the highlight is still on the second entry from the
    // call before.
    PushKeys({ Right });
    EXPECT_FALSE(fm::QuickChange(dir, mask)); // the menu keeps its highlighted entry
    EXPECT_EQ(fm::Panels().Panels[1].Dir.View(), "T:\\B");
    EXPECT_EQ(fm::Panels().Panels[0].Dir.View(), "T:");
    fm::Commands().DirList.clear();
    // With an empty list the call returns false at once; no key is queued here that could close a
    // menu.
    EXPECT_FALSE(fm::QuickChange(dir, mask));
}

} // namespace tree_test
