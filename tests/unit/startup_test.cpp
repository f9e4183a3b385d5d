/*
 * Exercises program start against an emulated drive T: backed by a temporary host directory:
 * finding the settings file, reading it, drawing the title line and loading the palette. The
 * settings tests write an INI file, set the command line, and then look at the shared state behind
 * fm::Startup(). The order is fixed: the path is found from the program directory and the
 * switches, and the reader then takes that path. The screen tests go on with PrepareScreen before
 * they draw or load colours, and read the result back from the headless display.
 */
#include "filemanager/startup.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/pc/headless.h"
#include "platform/pc/video.h"
#include "toolkit/screen.h"
#include "toolkit/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

// Drive numbers count from A = 0, so T is 19.
constexpr uint8_t DriveT = 19;

// A settings file in a fresh host directory that is drive T:, which is also ProgramDir.
class StartupTest : public testing::Test {
protected:
    void SetUp() override
    {
        pc::headless::Start();
        pc::ResetDos();
        tk::ResetSettings();
        tk::ResetScreen();
        // Startup state is global, so it is reset before ProgramDir is set below; the other order
        // could lose the directory.
        fm::ResetStartup();
        std::random_device random;
        // Two random numbers in the name keep test processes running side by side out of each
        // other's directory.
        m_dir = std::filesystem::temp_directory_path()
            / ("karu-startup-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directory(m_dir);
        ASSERT_EQ(pc::MapDrive(DriveT, m_dir.string()), pc::DosOk);
        fm::Startup().ProgramDir = "T:\\";
    }
    void TearDown() override
    {
        // The DOS layer is reset while the directory behind T: still exists; the files go
        // afterwards.
        pc::ResetDos();
        std::filesystem::remove_all(m_dir);
    }

    // Writes KARU.INI and starts with the given arguments.
    void Start(const std::string& ini, std::vector<std::string> arguments = {})
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before ReadSettings opens it. Binary mode keeps the line ends as the test
        // gives them, LF or CR LF.
        std::ofstream(m_dir / "KARU.INI", std::ios::binary) << ini;
        tk::InitCommandLine(arguments);
        fm::FindSettingsPath();
        fm::ReadSettings();
    }

    const fm::Settings& S() const { return fm::Startup().Setting; }

    std::filesystem::path m_dir;
};

// The path is still set to the default name when no such file exists, and reading it then leaves
// the built-in values. The menu, path and CD settings are derived from ProgramDir.
TEST_F(StartupTest, NoSettingsFileGivesTheDefaults)
{
    tk::InitCommandLine({});
    fm::FindSettingsPath();
    EXPECT_EQ(fm::Startup().SettingsPath, "T:\\KARU.INI");
    fm::ReadSettings();
    EXPECT_EQ(S().Zeilen, 25);
    EXPECT_EQ(S().Spalten, 80);
    EXPECT_EQ(S().Colour.FileColor, 0x1F);
    EXPECT_EQ(S().Colour.SleepSelect, 0x97);
    EXPECT_EQ(S().Colour.ScreenColor, 0x70);
    EXPECT_FALSE(S().DirSort);
    EXPECT_FALSE(S().SaveBackGround);
    EXPECT_EQ(S().DefMask[0], "*.*");
    EXPECT_EQ(S().DefMask[1], "*.*");
    EXPECT_EQ(S().DefAttr[0], 0x20);
    EXPECT_EQ(S().MaxEntries, 300);
    EXPECT_EQ(S().MenuFile, "T:\\KARU.MNU");
    EXPECT_EQ(S().DirFile, "T:\\KARU.PTH");
    EXPECT_EQ(S().CDPath, "T:\\");
}

TEST_F(StartupTest, ValuesAreTakenOnlyAsTheKeyTableSays)
{
    struct Case {
        const char* Line;
        const char* Section;
        int Zeilen, Spalten;
        bool SaveBackGround, ProtectErase, DirSort;
        uint8_t FileColor;
    };
    // A refused value leaves the default: 40 rows give 25, and 132 columns give 80. $1E and 30 are
    // the same number in hexadecimal and decimal. Each row lists the six checked settings, so a
    // line that changed a neighbouring setting would fail too.
    const Case cases[] = {
        { "Zeilen=40", "Screen", 25, 80, false, false, false, 0x1F },
        { "Zeilen=50", "Screen", 50, 80, false, false, false, 0x1F },
        { "Spalten=132", "Screen", 25, 80, false, false, false, 0x1F },
        { "Spalten=94", "Screen", 25, 94, false, false, false, 0x1F },
        { "SaveBackGround=2", "Screen", 25, 80, false, false, false, 0x1F },
        { "SaveBackGround=1", "Screen", 25, 80, true, false, false, 0x1F },
        { "FileColor=$1E", "Screen", 25, 80, false, false, false, 0x1E },
        { "FileColor=30", "Screen", 25, 80, false, false, false, 0x1E },
        { "FileColor=1Eh", "Screen", 25, 80, false, false, false, 0x1F }, // not a number
        { "ProtectErase=2", "Dir", 25, 80, false, true, false, 0x1F }, // on when > 0
        { "DirSort=2", "Dir", 25, 80, false, false, false, 0x1F }, // exactly 1
        { "DirSort=1", "Dir", 25, 80, false, false, true, 0x1F },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        // Without the reset a value taken in one case, such as Zeilen=50, could pass for the
        // result of the next. ProgramDir has to be set again after it.
        fm::ResetStartup();
        fm::Startup().ProgramDir = "T:\\";
        Start(std::string("[") + c.Section + "]\r\n" + c.Line + "\r\n");
        EXPECT_EQ(S().Zeilen, c.Zeilen);
        EXPECT_EQ(S().Spalten, c.Spalten);
        EXPECT_EQ(S().SaveBackGround, c.SaveBackGround);
        EXPECT_EQ(S().ProtectErase, c.ProtectErase);
        EXPECT_EQ(S().DirSort, c.DirSort);
        EXPECT_EQ(S().Colour.FileColor, c.FileColor);
    }
}

TEST_F(StartupTest, MaskSwitchTakesPrecedenceAndIsUpperCased)
{
    // The switch replaces the mask of the first window only; the second still comes from the file.
    // The attributes add up as 20h for archive, 01h for r and 02h for h, which is 23h.
    Start("[Dir]\nDefMask1=*.txt\nDefMask2=*.doc\nDefAttr1=rh\n", { "/m1:*.c,*.h" });
    EXPECT_EQ(S().DefMask[0], "*.C,*.H");
    EXPECT_EQ(S().DefMask[1], "*.DOC");
    EXPECT_EQ(S().DefAttr[0], 0x23); // archive always, read-only, hidden
}

TEST_F(StartupTest, SettingsSwitchNamesTheFile)
{
    // Both files set ScreenColor, so the value read shows which one was used.
    std::ofstream(m_dir / "OTHER.INI") << "[Screen]\nScreenColor=$1E\n";
    Start("[Screen]\nScreenColor=$4E\n", { "/i:T:\\OTHER.INI" });
    EXPECT_EQ(fm::Startup().SettingsPath, "T:\\OTHER.INI");
    EXPECT_EQ(S().Colour.ScreenColor, 0x1E);
}

TEST_F(StartupTest, SettingsSwitchWithNothingBehindItGivesTheDefaults)
{
    // KARU.INI exists here with $4E, yet the empty switch value keeps it from being read: the
    // colour stays at 70h.
    Start("[Screen]\nScreenColor=$4E\n", { "/I:" });
    EXPECT_EQ(fm::Startup().SettingsPath, tk::NoValue);
    EXPECT_EQ(S().Colour.ScreenColor, 0x70);
}

TEST_F(StartupTest, CdPathEndsInABackslash)
{
    Start("[Files]\nCDPath=C:\\CDS\n");
    EXPECT_EQ(S().CDPath, "C:\\CDS\\");
    Start("[Files]\nCDPath=C:\\CDS\\\n");
    EXPECT_EQ(S().CDPath, "C:\\CDS\\");
}

TEST_F(StartupTest, SettingsWrittenInUtf8AreReadIntoCodePage437)
{
    // The two bytes C3h 9Ch are U+00DC in UTF-8 and become the single byte 9Ah. A lone 9Ah is not
    // valid UTF-8 and must come through unchanged.
    Start("[Files]\r\nCDPath=C:\\GR\xc3\x9cN\r\n"); // "GRÜN" as an editor of today saves it
    EXPECT_EQ(S().CDPath, "C:\\GR\x9aN\\");
    Start("[Files]\r\nCDPath=C:\\GR\x9aN\r\n"); // and as a DOS editor did
    EXPECT_EQ(S().CDPath, "C:\\GR\x9aN\\");
}

TEST_F(StartupTest, TitleLine)
{
    Start("");
    fm::PrepareScreen();
    fm::DrawTitleLine();
    // RowText gives a string counted from 0, while AttributeAt takes column and row counted from
    // 1. Index 34 is therefore column 35.
    const std::string row1 = pc::headless::RowText(1);
    EXPECT_EQ(row1.substr(34, 11), "KARU V1.24 "); // column 35 = 80 / 2 - 11 / 2
    EXPECT_EQ(row1.substr(1, 10), "<F1>=Hilfe");
    EXPECT_EQ(pc::headless::AttributeAt(35, 1), 0x9F);
    EXPECT_EQ(pc::headless::AttributeAt(80, 1), 0x9F);
    EXPECT_EQ(pc::headless::AttributeAt(2, 1), 0x0F); // "<" in ESC[37;1m
    EXPECT_EQ(pc::headless::AttributeAt(3, 1), 0x0A); // "F1" in ESC[32;1m
    EXPECT_EQ(pc::headless::AttributeAt(6, 1), 0x07); // "=Hilfe" after ESC[0m
    EXPECT_EQ(pc::headless::AttributeAt(1, 2), 0x70); // the screen in ScreenColor
    EXPECT_EQ(pc::headless::AttributeAt(80, 25), 0x70);
}

TEST_F(StartupTest, NinetyFourColumnsCentreTheTitle)
{
    // The title starts at 94 / 2 - 11 / 2 = 47 - 5 = 42 in whole numbers, index 41 in the row
    // text.
    Start("[Screen]\nSpalten=94\nZeilen=50\n");
    fm::PrepareScreen();
    fm::DrawTitleLine();
    EXPECT_EQ(tk::Screen().ScreenCols, 94);
    EXPECT_EQ(tk::Screen().ScreenRows, 50);
    EXPECT_EQ(pc::headless::RowText(1).substr(41, 11), "KARU V1.24 "); // column 42
    EXPECT_EQ(pc::headless::AttributeAt(94, 50), 0x70);
}

TEST_F(StartupTest, KaruPalRecoloursTheTextColours)
{
    Start("");
    fm::PrepareScreen();
    // Taken before any palette is loaded, to compare with after the call that finds no file.
    const pc::Rgb blue = pc::AttributeColour(1);
    // No palette file: the VGA colours stay.
    fm::LoadPalette();
    EXPECT_EQ(pc::AttributeColour(1), blue);
    // Three entries, the palette registers scrambled before: colours 0 to 2 take the file's
    // values through registers 0 to 15, colour 3 keeps what it showed.
    std::string pal = "\xBB\x08RGB-TAB ";
    // The explicit lengths here and below are needed: a plain literal would end at its first zero
    // byte.
    pal += std::string("\0\0\x03\0", 4);
    pal += std::string("\x3F\0\0\0"
                       "\0\x3F\0\0"
                       "\0\0\x3F\0",
        12);
    std::ofstream(m_dir / "KARU.PAL", std::ios::binary) << pal;
    std::array<uint8_t, 17> scrambled {};
    // With 7 in every register all the text colours look alike. A loader that wrote colours
    // without restoring the registers would fail the checks below.
    scrambled.fill(7);
    pc::SetPaletteRegisters(scrambled);
    // Read after the scrambling, so it is the colour shown through register 7. It must survive
    // although register 3 no longer holds 7 afterwards.
    const pc::Rgb third = pc::AttributeColour(3);
    fm::LoadPalette();
    // The components in the file reach 3Fh and are widened to eight bits, so 3Fh shows as FFh.
    EXPECT_EQ(pc::AttributeColour(0), (pc::Rgb { 0xFF, 0, 0 }));
    EXPECT_EQ(pc::AttributeColour(1), (pc::Rgb { 0, 0xFF, 0 }));
    EXPECT_EQ(pc::AttributeColour(2), (pc::Rgb { 0, 0, 0xFF }));
    EXPECT_EQ(pc::AttributeColour(3), third);
    EXPECT_EQ(pc::Video().PaletteRegisters[9], 9);
}

} // namespace
