/*
 * Checks the two-panel file list against a real temporary directory mapped as drive T:. The
 * panels, settings and loop data are reached through global accessors, so SetUp resets them before
 * each test. Read then takes over the settings, sets up both panels and fills panel 0, whose
 * entries, counts and drawn rows are compared; settings must therefore be made before Read. The
 * loop tests queue their keys and mouse reports first, run PanelLoop until a key such as TAB makes
 * it return, and then look at the cursor, top and tags left in the panel record.
 */
#include "filemanager/panel_loop.h"
#include "filemanager/panels.h"
#include "filemanager/startup.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc_keys.h"
#include "toolkit_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
// Drives count from 0 for A:, and T is the twentieth letter.
constexpr uint8_t DriveT = 19;

// A fixture directory that is drive T:, and both panels looking at it.
class PanelsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The resets come before the mapping, since ResetDos afterwards would work on the drive
        // just set up. The random number in the name keeps test runs at the same time out of each
        // other's directory. If the mapping fails, the ASSERT ends SetUp and the test body is not
        // run.
        toolkit_test::StartToolkit();
        pc::ResetDos();
        fm::ResetStartup();
        fm::ResetPanels();
        fm::ResetPanelLoop();
        std::random_device random;
        m_dir = fs::temp_directory_path() / ("karu-panels-" + std::to_string(random()));
        fs::create_directory(m_dir);
        ASSERT_EQ(pc::MapDrive(DriveT, m_dir.string()), pc::DosOk);
    }
    void TearDown() override
    {
        // Runs even when SetUp failed. The DOS state is reset while the directory still exists,
        // and the directory is removed after that.
        pc::ResetDos();
        fs::remove_all(m_dir);
    }

    void File(const std::string& name, size_t size = 0)
    {
        // The temporary stream closes at the end of the statement, so the file has its full size
        // before the next line reads the directory. Binary mode writes exactly the given number of
        // bytes.
        std::ofstream(m_dir / name, std::ios::binary) << std::string(size, 'x');
    }
    void Dir(const std::string& name) { fs::create_directories(m_dir / name); }

    fm::Panel& Read(std::string_view mask = "*.*", std::string_view dir = "T:")
    {
        // Copies the limit from the settings on each call, so a test changes the setting and not
        // the panel data. Both panels get the directory, but only panel 0 is read. The reference
        // returned points into the shared record, which the next Read fills again.
        fm::Panels().MaxEntries = fm::Startup().Setting.MaxEntries;
        fm::InitPanel(0, dir, mask, fm::AttrArchive, 0);
        fm::InitPanel(1, dir, mask, fm::AttrArchive, 0);
        fm::ComputePanelGeometry();
        fm::Panel& p = fm::Panels().Panels[0];
        fm::ReadDirectory(p);
        return p;
    }

    static std::vector<std::string> NamesOf(const fm::Panel& p)
    {
        std::vector<std::string> names;
        // Last is the index of the last entry, not a count. It is -1 for an empty list, and the
        // loop then does not run.
        for (int i = 0; i <= p.Last; ++i)
            names.push_back(p.Entries[static_cast<size_t>(i)].Name.Str());
        return names;
    }

    fs::path m_dir;
};

using NameList = std::vector<std::string>;

// The names are created out of order, so the expected list cannot come from the order of creation.
// Directories carry size -1, which must not enter the total: 10 + 20 = 30.
TEST_F(PanelsTest, DirectoriesFirstThenFilesSortedWhenAsked)
{
    Dir("zeta");
    Dir("alpha");
    File("b.txt", 10);
    File("a.txt", 20);
    fm::Startup().Setting.DirSort = true;
    fm::Startup().Setting.FileSort = true;
    fm::Panel& p = Read();
    EXPECT_EQ(NamesOf(p), (NameList { "ALPHA", "ZETA", "A.TXT", "B.TXT" }));
    EXPECT_EQ(p.DirCount, 2);
    EXPECT_EQ(p.TotalBytes, 30);
    EXPECT_EQ(p.Entries[0].Size, -1);
    EXPECT_GT(p.FreeBytes, 0);
}

TEST_F(PanelsTest, MasksListEachPatternInTurn)
{
    File("a.exe", 100);
    File("b.com", 7);
    File("c.txt", 1);
    Dir("sub");
    fm::Startup().Setting.FileSort = true;
    struct Case {
        const char* Mask;
        NameList Expected;
        int64_t Total;
    };
    // The first mask gives 100 + 7 = 107. In the second, a.exe counts for both patterns: 2 * 100 +
    // 7 + 1 = 208. Its two entries stand side by side, so the sort runs over the whole file list
    // and not over each pattern's share. SUB appears once however many patterns there are.
    const Case cases[] = {
        { "*.EXE,*.COM", { "SUB", "A.EXE", "B.COM" }, 107 },
        // A file that matches two patterns is listed and counted twice.
        { "*.*,*.EXE", { "SUB", "A.EXE", "A.EXE", "B.COM", "C.TXT" }, 208 },
        { "", { "SUB" }, 0 }, // an empty mask lists only the directories
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mask);
        fm::Panel& p = Read(c.Mask);
        EXPECT_EQ(NamesOf(p), c.Expected);
        EXPECT_EQ(p.TotalBytes, c.Total);
    }
}

TEST_F(PanelsTest, AttributeFilterDecidesWhichFilesAreListed)
{
    File(".hidden", 1); // hidden (a leading dot) and archive
    File("plain.txt", 1);
    File("ro.txt", 1);
    // Setting the attributes replaces the whole set, so RO.TXT loses the archive bit that the
    // filter in Read asks for.
    ASSERT_EQ(pc::DosSetAttributes("T:\\RO.TXT", fm::AttrReadOnly), pc::DosOk);
    File("none.txt", 1);
    ASSERT_EQ(pc::DosSetAttributes("T:\\NONE.TXT", 0), pc::DosOk);
    fm::Startup().Setting.FileSort = true;
    fm::Panel& p = Read();
    NameList names = NamesOf(p);
    // A hidden file with its archive bit shows; a read-only file without it does not; a
    // file without any attribute bit always does.
    EXPECT_EQ(names.size(), 3u) << testing::PrintToString(names);
    // Two of the three names are checked directly and RO.TXT is ruled out, so the third is the
    // hidden file; the form in which its name is listed is left open.
    EXPECT_EQ(std::count(names.begin(), names.end(), "NONE.TXT"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "PLAIN.TXT"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "RO.TXT"), 0);
}

TEST_F(PanelsTest, TheEntryLimitStopsReadingWithOrWithoutTheMessage)
{
    for (int i = 0; i < 310; ++i)
        File("f" + std::to_string(i) + ".txt");
    struct Case {
        const char* Name;
        int ErrorOnMax;
        int MaxEntries;
        int Listed;
        bool Dialog;
    };
    // The 310 files exceed the limit in the first two cases, where only ErrorOnMax decides whether
    // a message appears. With a limit of 500 the files fit, and nothing is asked even though
    // ErrorOnMax is -1.
    const Case cases[] = {
        { "default", -1, 300, 300, true },
        { "ErrorOnMax 1", 1, 300, 300, false },
        { "MaxEntries 500", -1, 500, 310, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        toolkit_test::StartToolkit();
        fm::Startup().Setting.ErrorOnMax = c.ErrorOnMax;
        fm::Startup().Setting.MaxEntries = c.MaxEntries;
        // The message waits for its OK; a picture shows it meanwhile.
        toolkit_test::EnablePictures();
        if (c.Dialog) {
            // The picture goes before Enter, because Enter closes the message. Both are queued
            // ahead of Read, which does not return while the message is open.
            toolkit_test::PushPicture();
            pc::headless::PushKey(pc::KeyEnter);
        }
        fm::Panel& p = Read();
        EXPECT_EQ(p.Last + 1, c.Listed);
        EXPECT_TRUE(pc::headless::ScriptDone()) << "the message takes exactly its OK";
        ASSERT_EQ(toolkit_test::Pictures().size(), c.Dialog ? 1u : 0u);
        if (c.Dialog) {
            const auto& shot = toolkit_test::Pictures().front();
            bool text_seen = false, count_seen = false;
            // Searches seven whole rows instead of fixed cells, so the message box may move or
            // change its width a little without failing the test.
            for (int row = 10; row <= 16; ++row) {
                text_seen |= shot.Text(1, row, 80).find("Zu viele Dateien im aktuellen Verzeichnis")
                    != std::string::npos;
                count_seen |= shot.Text(1, row, 80).find("Es werden nur 300 Dateien aufgelistet.")
                    != std::string::npos;
            }
            EXPECT_TRUE(text_seen);
            EXPECT_TRUE(count_seen);
        }
    }
}

TEST_F(PanelsTest, ThreeHundredDirectoriesNeedNoMessage)
{
    // Exactly as many entries as the default limit of 300 in the test above: reaching the limit is
    // not passing it. No OK is queued, so a message would find no key to close it.
    for (int i = 0; i < 300; ++i)
        Dir("d" + std::to_string(i));
    fm::Panel& p = Read();
    EXPECT_EQ(p.Last + 1, 300);
    EXPECT_EQ(p.DirCount, 300);
    EXPECT_TRUE(pc::headless::ScriptDone());
}

TEST_F(PanelsTest, SizeTextsSwitchToMegabytesAbove1024K)
{
    // 1048576 bytes are 1024 K, the last value shown in K. One K more makes 1025 K and changes to
    // M, 1.0009 rounded to 1.00. 512 bytes are half a K and round up to 1.
    EXPECT_EQ(fm::SizeText(1048576), "1024 K");
    EXPECT_EQ(fm::SizeText(1048576 + 1024), "1.00 M");
    EXPECT_EQ(fm::SizeText(1536 * 1024 * 1024LL), "1536.00 M");
    EXPECT_EQ(fm::SizeText(512), "1 K"); // halves away from zero
    // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below. It
    // sits in the upper half of the 32-bit value, with the time in the lower half.
    EXPECT_EQ(
        fm::DateText((static_cast<uint32_t>((1995 - 1980) << 9 | 3 << 5 | 5)) << 16), "05/03/1995");
    // The hour starts at bit 11 and the minute at bit 5. Each attribute keeps its place among the
    // four, with a dot where it is not set.
    EXPECT_EQ(
        fm::TimeAttrText(12 << 11 | 34 << 5, fm::AttrReadOnly | fm::AttrArchive), "12:34 .R.A");
}

TEST_F(PanelsTest, EntryAndStatusLinesStandInTheirColumns)
{
    File("report.txt", 12345);
    Dir("sub");
    // The two widths must give the same columns, so a wider screen does not shift the panel or the
    // status fields. StartToolkit comes before Read because Read computes the panel geometry.
    for (int columns : { 80, 94 }) {
        SCOPED_TRACE(columns);
        toolkit_test::StartToolkit(columns, 25);
        fm::Panel& p = Read();
        fm::DrawEntries(p);
        fm::DrawStatusLine();
        // substr counts from 0 and the screen from 1, so position 2 is column 3. The list begins
        // on row 2, which puts entry 0 there and the file on row 3.
        const std::string row2 = pc::headless::RowText(2);
        EXPECT_EQ(row2.substr(2, 3), "SUB");
        EXPECT_EQ(row2.substr(15, 13), "<VERZEICHNIS>");
        const std::string row3 = pc::headless::RowText(3);
        EXPECT_EQ(row3.substr(2, 10), "REPORT.TXT");
        EXPECT_EQ(row3.substr(14, 10), "     12345");
        const std::string status = pc::headless::RowText(25);
        EXPECT_EQ(status.substr(1, 17), "Verzeichnisse:  1");
        // 12345 bytes are 12.06 KB, shown as 12.
        EXPECT_EQ(status.substr(20, 20), "Dateien:   1 [12 KB]");
        EXPECT_EQ(status.substr(46, 3), "T: ");
        EXPECT_EQ(status.substr(66, 13), "markiert:   0");
        EXPECT_EQ(pc::headless::AttributeAt(2, 25), 0x70);
        EXPECT_EQ(pc::headless::AttributeAt(3, 3), 0x1F);
    }
}

// Counts wider than their fields take the blank before them and move nothing else; each
// field is cleared to its width, so a shorter count leaves no digit of a longer one behind.
TEST_F(PanelsTest, StatusFieldsKeepTheirColumnsWhateverTheCounts)
{
    fm::Panel& p = Read();
    struct Case {
        const char* Name;
        int Dirs, Files, Tagged;
        const char* DirsText; // at column 2
        const char* FilesText; // at column 21, "[" at column 34 up to four digits
        const char* TaggedText; // at column 67, up to column 80
    };
    // The cases share one screen on purpose and their order matters: the last one draws small
    // counts over the five-digit ones, which is where a digit left behind would show.
    const Case cases[] = {
        { "small counts", 1, 1, 0, "Verzeichnisse:  1", "Dateien:   1 [", "markiert:   0 " },
        { "wide counts", 150, 5000, 5000, "Verzeichnisse:150", "Dateien:5000 [", "markiert:5000 " },
        { "five digits: the field's own text moves, the next field does not", 1500, 10000, 10000,
            "Verzeichnisse:1500", "Dateien:10000 ", "markiert:10000" },
        { "back to small", 0, 0, 0, "Verzeichnisse:  0", "Dateien:   0 [", "markiert:   0 " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        p.DirCount = c.Dirs;
        // The status line has no file count of its own to read; the files are what Last + 1 leaves
        // after the directories. With 150 and 5000, Last is 5149, and with no entries it is -1.
        p.Last = c.Dirs + c.Files - 1;
        p.TaggedCount = c.Tagged;
        fm::DrawStatusLine();
        const std::string status = pc::headless::RowText(25);
        // The length is taken from the expected text because "Verzeichnisse:1500" is one character
        // longer than the others. It ends at column 19, still before the next field at 21.
        EXPECT_EQ(status.substr(1, std::strlen(c.DirsText)), c.DirsText);
        EXPECT_EQ(status.substr(20, 14), c.FilesText);
        EXPECT_EQ(status.substr(46, 3), "T: ");
        EXPECT_EQ(status.substr(66, 14), c.TaggedText);
    }
    // F8 on 5,000 files, then F9: the count alone is drawn anew, without a stale digit.
    p.TaggedCount = 5000;
    fm::DrawTaggedCount();
    EXPECT_EQ(pc::headless::RowText(25).substr(66, 14), "markiert:5000 ");
    p.TaggedCount = 0;
    fm::DrawTaggedCount();
    EXPECT_EQ(pc::headless::RowText(25).substr(66, 14), "markiert:   0 ");
    p.TaggedCount = 10000;
    fm::DrawTaggedCount();
    EXPECT_EQ(pc::headless::RowText(25).substr(66, 14), "markiert:10000");
}

TEST_F(PanelsTest, LongPathsShowTheDriveAndTheTail)
{
    Read();
    fm::ActivePanelRecord().Dir = "T:\\EINS\\ZWEI\\DREI\\VIER\\FUENF\\SECHS\\SIEBEN\\ACHT";
    // The path has 50 characters and the line shows 37. After the drive and two dots the text goes
    // on with a backslash, so the cut falls between two directory names and not inside one.
    fm::DrawPathLine("T:\\EINS\\ZWEI\\DREI\\VIER\\FUENF\\SECHS\\SIEBEN\\ACHT\\*.*");
    const std::string line = pc::headless::RowText(24, 2, 37);
    EXPECT_EQ(line.substr(0, 4), "T:..");
    EXPECT_EQ(line.substr(4, 1), "\\");
    EXPECT_NE(line.find("ACHT\\*.*"), std::string::npos);
    EXPECT_EQ(pc::headless::AttributeAt(2, 24), 0x0F);
}

// The loop on a listing of 40 files: keys in, cursor and top out.
class PanelLoopTest : public PanelsTest {
protected:
    void SetUp() override
    {
        // The base SetUp comes first, as the directory and drive T: must exist before entries are
        // made. The sorted list is DIRONE at 0, DIRTWO at 1 and F00.TXT to F39.TXT at 2 to 41; the
        // leading zero keeps name order and number order the same.
        PanelsTest::SetUp();
        Dir("dirone");
        Dir("dirtwo");
        for (int i = 0; i < 40; ++i)
            File("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt", 1);
        fm::Startup().Setting.DirSort = true;
        fm::Startup().Setting.FileSort = true;
        Read();
    }

    // Runs the active panel until the script's final TAB.
    fm::Panel& Run(std::initializer_list<uint16_t> keys)
    {
        // The queued TAB makes PanelLoop return SwitchPanels, so the active panel is set back to 0
        // for each run. Cursor and directory are kept, and a second Run goes on where the first
        // stopped. The results of successive runs are the same record, so check one before
        // starting the next.
        pc::headless::PushKeys(keys);
        pc::headless::PushKey(pc::KeyTab);
        fm::Panels().ActivePanel = 0;
        EXPECT_EQ(fm::PanelLoop(false), fm::LoopExit::SwitchPanels);
        return fm::Panels().Panels[0];
    }
};

TEST_F(PanelLoopTest, CursorKeysMoveAsTheTableSays)
{
    // 42 entries, 22 list rows.
    struct Case {
        const char* Name;
        std::vector<uint16_t> Keys;
        int Top, Cursor;
    };
    // The entry is Top + Cursor, with Cursor from 0 to 21. Of 22 Downs, 21 reach the last row and
    // one scrolls, giving 1 and 21. End shows entry 41 on the last row, 20 + 21. A second PgDn
    // would start past the end, so Top is held at 41 with the cursor on row 0. No name starts with
    // a digit, so "0" moves nothing.
    const Case cases[] = {
        { "down twice", { pc::KeyDown, pc::KeyDown }, 0, 2 },
        { "up at the top does nothing", { pc::KeyUp }, 0, 0 },
        { "down past the last row scrolls", std::vector<uint16_t>(22, pc::KeyDown), 1, 21 },
        { "end", { pc::KeyEnd }, 20, 21 },
        { "end then down does nothing", { pc::KeyEnd, pc::KeyDown }, 20, 21 },
        { "page down twice stays on an entry", { pc::KeyPgDn, pc::KeyPgDn }, 41, 0 },
        { "page up from the top", { pc::KeyDown, pc::KeyPgUp }, 0, 0 },
        { "home", { pc::KeyEnd, pc::KeyHome }, 0, 0 },
        { "a letter jumps to the first file, page aligned", { 0x2166 /* f */ }, 0, 2 },
        { "a digit jumps", { 0x0B30 /* 0 */ }, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The listing from SetUp serves all the cases, so position and history are put back by
        // hand and ContentCurrent marks the entries as still valid. ClearHistory needs no fm::
        // because it is found through the type of its argument.
        fm::Panel& p = fm::Panels().Panels[0];
        p.Top = 0;
        p.Cursor = 0;
        p.ContentCurrent = true;
        ClearHistory(p);
        for (uint16_t k : c.Keys)
            pc::headless::PushKey(k);
        pc::headless::PushKey(pc::KeyTab);
        fm::Panels().ActivePanel = 0;
        fm::PanelLoop(false);
        EXPECT_EQ(p.Top, c.Top);
        EXPECT_EQ(p.Cursor, c.Cursor);
    }
}

TEST_F(PanelLoopTest, LeavingADirectoryBringsTheCursorBack)
{
    // Down goes to DIRTWO, Right enters it and Left returns, with the cursor on entry 1 again and
    // not at the top. The later runs build on this position.
    fm::Panel& p = Run({ pc::KeyDown, pc::KeyRight, pc::KeyLeft });
    EXPECT_EQ(p.Dir, "T:");
    EXPECT_EQ(p.Top + p.Cursor, 1);
    EXPECT_EQ(p.Entries[1].Name, "DIRTWO");
    fm::Panel& q = Run({ pc::KeyRight }); // the cursor still stands on DIRTWO
    EXPECT_EQ(q.Dir, "T:\\DIRTWO");
    // An empty directory lists nothing at all, not even an entry for its parent, so Last is -1.
    EXPECT_EQ(q.Last, -1);
    fm::Panel& root = Run({ pc::KeyLeft, pc::KeyLeft }); // Left in the root does nothing
    EXPECT_EQ(root.Dir, "T:");
}

TEST_F(PanelLoopTest, SpaceTagsFilesButNotDirectories)
{
    // Space comes once as the bare character and once as the full key code. The first meets
    // directory 0 and tags nothing; End moves to entry 41, the last file, which the second one
    // tags.
    fm::Panel& p = Run({ ' ', pc::KeyEnd, pc::KeySpace });
    EXPECT_EQ(p.TaggedCount, 1); // the directory at the top is not tagged
    EXPECT_EQ(p.Entries[41].Tagged, 1);
    EXPECT_EQ(pc::headless::RowText(25).substr(66, 13), "markiert:   1");
    fm::Panel& all = Run({ 0x4200 }); // F8
    // 42 entries less two directories. The file tagged before is not counted a second time.
    EXPECT_EQ(all.TaggedCount, 40);
    fm::Panel& none = Run({ 0x4300 }); // F9
    EXPECT_EQ(none.TaggedCount, 0);
}

TEST_F(PanelLoopTest, AltOneJumpsAmongDirectories)
{
    // Without the Alt+1 before it a letter looks among the files, as "f" does in the table above.
    // Here "d" goes from the last entry to DIRONE, the first directory that fits.
    fm::Panel& p = Run({ pc::KeyEnd, 0x7800, 0x2064 /* d */ });
    EXPECT_EQ(p.Top + p.Cursor, 0);
}

TEST_F(PanelLoopTest, CtrlAReadsAgainAndKeepsThePosition)
{
    pc::headless::PushKeys({ pc::KeyDown, pc::KeyDown, 0x1E01 });
    fm::Panels().ActivePanel = 0;
    // Ctrl+A does not read the directory inside this call: the loop returns Reread, and the next
    // call lists it. That is why a file created between the two calls is found, making 43 entries
    // with Last at 42, while the cursor stays on row 2.
    EXPECT_EQ(fm::PanelLoop(false), fm::LoopExit::Reread);
    File("new.txt");
    pc::headless::PushKey(pc::KeyTab);
    fm::PanelLoop(false);
    fm::Panel& p = fm::Panels().Panels[0];
    EXPECT_EQ(p.Cursor, 2);
    EXPECT_EQ(p.Last, 42);
}

TEST_F(PanelLoopTest, KeyHelpClosesOnTheNextKeyWhichThenRuns)
{
    pc::headless::PushKey(pc::KeyF1);
    // Down has two effects here, closing the help and then moving the cursor from 0 to 1. If the
    // help swallowed it, the cursor would still be at 0.
    pc::headless::PushKey(pc::KeyDown);
    pc::headless::PushKey(pc::KeyTab);
    fm::Panels().ActivePanel = 0;
    fm::PanelLoop(false);
    EXPECT_EQ(fm::Panels().Panels[0].Cursor, 1);
}

TEST_F(PanelLoopTest, KeyHelpScreenShowsTheKeysAndRestoresTheScreen)
{
    const std::vector<uint8_t> before = toolkit_test::VisiblePage();
    toolkit_test::EnablePictures();
    toolkit_test::PushPicture();
    pc::headless::PushKey(pc::KeyForChar('+'));
    fm::KeyHelpScreen();
    ASSERT_FALSE(toolkit_test::Pictures().empty());
    const auto& help = toolkit_test::Pictures().front();
    EXPECT_EQ(help.Text(33, 1, 14), "TASTENBELEGUNG"); // centred: 40 - 7
    EXPECT_EQ(help.Attr(1, 1), 0x4F);
    EXPECT_EQ(help.Text(2, 2, 17), "<F1>  Diese Hilfe");
    EXPECT_EQ(help.Attr(2, 2), 0x0F); // ESC[1m on the writer's grey
    EXPECT_EQ(help.Attr(8, 2), 0x07); // after ESC[0m
    // Byte 81h is the small u umlaut in the PC character set, and 9Ah the capital one.
    EXPECT_EQ(help.Text(41, 12, 34), "<ENTER>      Verkn\x81pfung ausf\x81hren");
    // The literal is split after \x9A because "C" is a hex digit and would otherwise be read as
    // part of the escape.
    EXPECT_EQ(help.Text(30, 23, 14),
        "<+> f\x81r ZUR\x9A"
        "CK");
    EXPECT_EQ(help.Attr(30, 23), 0x2F); // ESC[42;1m over the grey of the prefix
    // Codes in one sequence apply from left to right, so the 0 cancels the 7 before it and leaves
    // plain grey.
    EXPECT_EQ(help.Attr(34, 23), 0x07); // ESC[7;0m
    EXPECT_EQ(toolkit_test::VisiblePage(), before);
    EXPECT_EQ(pc::ReadKey(), pc::KeyForChar('+'))
        << "the key that closed the help is left for the loop";
}

} // namespace

namespace {
TEST_F(PanelLoopTest, ClickOnAFileMovesTheCursorAndTagsIt)
{
    // The handler has to be registered for clicks to reach the panel, with press and release both
    // in its mask. Screen row 5 is entry 3, since the list starts on row 2.
    tk::AddMouseHandler(
        pc::MouseMoved | pc::MouseLeftPressed | pc::MouseLeftReleased, fm::PanelMouseHandler);
    // Press and release in one read, as a terminal sends a quick click.
    pc::headless::PushPause(1);
    pc::headless::PushMouse(toolkit_test::Press(10, 5));
    pc::headless::PushMouse(toolkit_test::Release(10, 5));
    pc::headless::PushPause(1);
    fm::Panel& p = Run({});
    EXPECT_EQ(p.Cursor, 3);
    EXPECT_EQ(p.Entries[3].Tagged, 1);
}
} // namespace

namespace {
// Odd host entries are listed and never opened; links to directories list as directories.
TEST_F(PanelsTest, OddHostEntriesAreListed)
{
    Dir("real");
    fs::create_directory_symlink(m_dir / "real", m_dir / "tolink");
    fs::create_symlink(m_dir / "nowhere", m_dir / "dangling");
    // Opening a pipe for reading waits for a writer, so a listing that opened its entries would
    // hang here.
    ASSERT_EQ(::mkfifo((m_dir / "pipe").c_str(), 0644), 0);
    File(std::string("ctl\x01name"));
    // FFh and FEh cannot occur in valid UTF-8, so this name has no proper decoding.
    File(std::string("bad\xff\xfe.txt"));
    File(std::string(250, 'l') + ".txt");
    fm::Startup().Setting.DirSort = true;
    fm::Startup().Setting.FileSort = true;
    fm::Panel& p = Read();
    EXPECT_EQ(p.DirCount, 2) << testing::PrintToString(NamesOf(p)); // REAL and the link to it
    // The two directories, then the dangling link, the pipe and the three files with odd names.
    EXPECT_EQ(p.Last + 1, 2 + 5) << testing::PrintToString(NamesOf(p));
    for (int i = 0; i <= p.Last; ++i) {
        const auto& name = p.Entries[static_cast<size_t>(i)].Name;
        // A DOS name has at most 8 + 1 + 3 = 12 characters, so the name of 254 must arrive
        // shortened.
        EXPECT_LE(name.Length(), 12u);
        // The cast matters because char may be signed: a byte from 80h up would then be negative
        // and fail the comparison.
        for (char c : name.View())
            EXPECT_GE(static_cast<unsigned char>(c), 0x20)
                << "no control character reaches the screen";
    }
}

} // namespace

namespace {
// A second click within four ticks on a file runs Enter, after the first click's tag.
TEST_F(PanelLoopTest, DoubleClickRunsTheFilesLink)
{
    tk::AddMouseHandler(
        pc::MouseMoved | pc::MouseLeftPressed | pc::MouseLeftReleased, fm::PanelMouseHandler);
    std::string linked;
    // The lambda keeps a reference to the local string, so it may be called only while this test
    // runs. It copies the path, as a string_view does not own its text.
    fm::PanelLoopData().Operations.RunLinks = [&](std::string_view path) { linked = path; };
    toolkit_test::PushClick(10, 5); // F01.TXT: index 3
    toolkit_test::PushClick(10, 5);
    fm::Panel& p = Run({});
    EXPECT_EQ(linked, "T:\\F01.TXT");
    EXPECT_EQ(p.Entries[3].Tagged, 1) << "the first click of a double click tags the file";
    // Clicks far apart are two single clicks: the tag goes on and off, nothing runs.
    linked.clear();
    // Row 6 is entry 4, a file the double click has not touched, so its tag starts at 0. The first
    // click sets it and the second clears it; the long pause keeps them from counting as a pair.
    toolkit_test::PushClick(10, 6);
    pc::headless::PushPause(1000);
    toolkit_test::PushClick(10, 6);
    fm::Panel& q = Run({});
    EXPECT_EQ(linked, "");
    EXPECT_EQ(q.Entries[4].Tagged, 0);
}
} // namespace

namespace {
// Both buttons held together open the directory list, once they are let go.
TEST_F(PanelLoopTest, BothButtonsRunTheDirectoryList)
{
    int asked = 0;
    // Counts the calls and returns false with both strings left as they were; only the number of
    // calls matters here.
    fm::PanelLoopData().Operations.DirectoryList = [&](std::string&, std::string&) {
        ++asked;
        return false;
    };
    using Kind = pc::MouseReport::Kind;
    pc::headless::PushPause(1);
    // Button 0 is the left and 2 the right one; column 9, row 4, counted from 0, is the cell (10,
    // 5). The presses come together and the releases together after a pause, so both buttons are
    // seen held. Two releases must still lead to one call.
    pc::headless::PushMouse({ .Action = Kind::Press, .Button = 0, .Column = 9, .Row = 4 });
    pc::headless::PushMouse({ .Action = Kind::Press, .Button = 2, .Column = 9, .Row = 4 });
    pc::headless::PushPause(1);
    pc::headless::PushMouse({ .Action = Kind::Release, .Button = 2, .Column = 9, .Row = 4 });
    pc::headless::PushMouse({ .Action = Kind::Release, .Button = 0, .Column = 9, .Row = 4 });
    pc::headless::PushPause(1);
    Run({});
    EXPECT_EQ(asked, 1);
}
} // namespace
