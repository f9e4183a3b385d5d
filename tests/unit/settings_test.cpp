/*
 * Checks how values are looked up in INI files and how switches are found in the command line. The
 * INI tests write small files into a host directory mapped as drive T: and read them back through
 * DOS paths, so the drive mapping, the text file cache and the lookups are exercised together. The
 * switch tests need no drive: InitCommandLine has to store a line first, and SwitchValue and
 * SwitchGiven then search that shared text. The larger tests walk a table of cases and name the
 * current one with SCOPED_TRACE.
 */
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/dos/text_file.h"
#include "platform/pc/headless.h"
#include "platform/runtime.h"
#include "toolkit/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

constexpr uint8_t DriveT = 19;

// The settings files lie in a fresh host directory that is drive T:.
class SettingsTest : public testing::Test {
protected:
    // DOS state and settings are shared by the whole process, so they are reset before the drive
    // is mapped. A failed ASSERT here keeps the test body from running, while TearDown still runs.
    void SetUp() override
    {
        pc::headless::Start();
        pc::ResetDos();
        tk::ResetSettings();
        // Two random numbers in the name keep test processes that run side by side out of each
        // other's directories.
        std::random_device random;
        m_dir = std::filesystem::temp_directory_path()
            / ("karu-settings-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directory(m_dir);
        ASSERT_EQ(pc::MapDrive(DriveT, m_dir.string()), pc::DosOk);
    }
    void TearDown() override
    {
        // The DOS side is reset while the directory still exists; only then are the files removed.
        pc::ResetDos();
        std::filesystem::remove_all(m_dir);
    }

    // Writes the file as the bytes given and returns its DOS path.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        // Binary mode keeps CR, LF, 1Ah and NUL as given. The stream is a temporary, so the file
        // is flushed and closed at the end of this statement, before a lookup opens it. Writing
        // the same name again replaces the old content.
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        return "T:\\" + name;
    }

    // Puts the file's modification time into the past, as for a file not changed lately.
    void Age(const std::string& name, time_t seconds_ago)
    {
        // The two entries are the access time and the modification time, in that order.
        const timespec times[2]
            = { { ::time(nullptr) - seconds_ago, 0 }, { ::time(nullptr) - seconds_ago, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, (m_dir / name).c_str(), times, 0), 0);
    }

    std::filesystem::path m_dir;
};

TEST_F(SettingsTest, IniStringFindsTheKeyByTheReadersRules)
{
    // With "A=" in front this makes exactly 255 characters, the longest line the reader keeps, so
    // in the table the "yyy" behind it must be lost.
    const std::string long_value(253, 'x');
    const std::string forty_five = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghi";
    struct Case {
        const char* Name;
        // A std::string and not a char pointer, because one case holds NUL bytes; its literal has
        // the s suffix, which keeps the full length.
        std::string File;
        std::string Section, Key;
        std::string Value;
    };
    // A missing section, a missing key and an empty value give the same empty text. That is why
    // "an empty value" has a second line A=5: a result of "5" would show that the search went on
    // past the first A. In the same way, cases that expect "" have a matching key further on where
    // the search could wrongly run into it.
    const Case cases[] = {
        { "blanks and comment go, names in upper case", "[Dir]\r\nDirSort = 1 ; sort\r\n", "dir",
            "DIRSORT", "1" },
        { "only the first section of a name is searched",
            "[Screen]\r\nRows=25\r\n[Dir]\r\nX=1\r\n[Screen]\r\nColors=3\r\n", "Screen", "Colors",
            "" },
        { "a line with both brackets ends the section", "[Dir]\r\nName=a[b]\r\nDirSort=1\r\n",
            "Dir", "DirSort", "" },
        { "the ending line itself is no key", "[Dir]\r\nName=a[b]\r\n", "Dir", "Name", "" },
        { "brackets in any order end it", "[Dir]\r\nName=a]b[\r\nDirSort=1\r\n", "Dir", "DirSort",
            "" },
        { "the tag may stand anywhere in the line", "x[Dir]y\r\nDirSort=2\r\n", "Dir", "DirSort",
            "2" },
        { "blanks inside a value are removed", "[Files]\r\nPath=C:\\MY DIR\\FILE.TXT\r\n", "Files",
            "Path", "C:\\MYDIR\\FILE.TXT" },
        { "the first of two keys wins", "[Dir]\r\nA=1\r\nA=2\r\n", "Dir", "A", "1" },
        { "the value keeps its case", "[dir]\r\nname=MixedCase\r\n", "DIR", "NAME", "MixedCase" },
        { "a ; cuts the value", "[Dir]\r\nA=x;y\r\n", "Dir", "A", "x" },
        { "tabs go like blanks", "[Dir]\r\n\tA\t=\t4\r\n", "Dir", "A", "4" },
        { "the section line is not searched for keys", "[Dir] A=1\r\nB=2\r\n", "Dir", "A", "" },
        { "a tag behind a comment does not count", ";[Dir]\r\nA=1\r\n[Dir]\r\nA=2\r\n", "Dir", "A",
            "2" },
        { "an empty value", "[Dir]\r\nA=\r\nA=5\r\n", "Dir", "A", "" },
        { "everything after the first =", "[Dir]\r\nA==b=c\r\n", "Dir", "A", "=b=c" },
        { "missing section", "[Dir]\r\nA=1\r\n", "Screen", "A", "" },
        { "missing key", "[Dir]\r\nA=1\r\n", "Dir", "B", "" },
        { "lines ending in LF alone", "[Dir]\nA=1\n", "Dir", "A", "1" },
        { "no line end after the last line", "[Dir]\r\nA=7", "Dir", "A", "7" },
        { "1Ah ends the file", "[Dir]\r\n\x1A\r\nA=1\r\n", "Dir", "A", "" },
        { "1Ah right after the value", "[Dir]\r\nA=5\x1A junk", "Dir", "A", "5" },
        { "a long line is cut at 255 characters", "[Dir]\r\nA=" + long_value + "yyy\r\n", "Dir",
            "A", long_value },
        // A reader that took the rest of the long line as a line of its own would find A=9.
        { "the rest of a long line is skipped", "[Dir]\r\nB=" + long_value + "A=9\r\nA=3\r\n",
            "Dir", "A", "3" },
        // The tag is cut to 40 characters: "[" and the first 39 of the section.
        { "a long section name", "[" + forty_five.substr(0, 39) + "-other]\r\nA=6\r\n", forty_five,
            "A", "6" },
        { "binary junk around the tag", "\0\xFF[Dir]\0\r\nA=1\r\n"s, "Dir", "A", "1" },
        { "an empty file", "", "Dir", "A", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Write("K.INI", c.File);
        EXPECT_EQ(tk::IniString(path, c.Section, c.Key).Str(), c.Value);
    }
}

TEST_F(SettingsTest, AFileThatCannotBeOpenedGivesEmptyTextsAndMinusOne)
{
    // T: is mapped but holds no file here. To the caller a failed open looks the same as a missing
    // key.
    EXPECT_EQ(tk::IniString("T:\\NONE.INI", "Dir", "A"), "");
    EXPECT_EQ(tk::IniNumber("T:\\NONE.INI", "Dir", "A"), -1);
    EXPECT_EQ(tk::IniString("Q:\\K.INI", "Dir", "A"), ""); // no such drive
}

TEST_F(SettingsTest, IniNumberTakesDecimalAndDollarHexOrGivesMinusOne)
{
    struct Case {
        const char* Value;
        int32_t Number;
    };
    // The whole text must convert, so "30x" and "$1G" give -1 and not 30 or 1. A sign stands
    // before the dollar: "-$10" is -16. The range is that of int32_t: 2147483647 still fits, one
    // more gives -1, and -2147483648 is accepted as the lowest value.
    static constexpr Case cases[] = {
        { "$1E", 30 },
        { "30x", -1 },
        { "", -1 },
        { "-1", -1 }, // indistinguishable from a missing key
        { "+12", 12 },
        { "-$10", -16 },
        { "$ff", 255 },
        { "1 2", 12 }, // the blank is gone before the conversion
        { "2147483647", INT32_MAX },
        { "2147483648", -1 },
        { "-2147483648", INT32_MIN },
        { "$7FFFFFFF", INT32_MAX },
        { "$100000000", -1 },
        { "$", -1 },
        { "-", -1 },
        { "$1G", -1 },
        { "0x10", -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        // The s suffix makes the first operand a std::string; two char pointers could not be
        // joined with +.
        const std::string path = Write("K.INI", "[Screen]\r\nRows="s + c.Value + "\r\n");
        EXPECT_EQ(tk::IniNumber(path, "Screen", "Rows"), c.Number);
    }
}

TEST_F(SettingsTest, EveryLookupReadsTheFileAgain)
{
    // Both versions have the same length and are written in quick succession without Age, so
    // neither the size nor a coarse file time need tell them apart. The second lookup must still
    // give 2.
    const std::string path = Write("K.INI", "[Dir]\r\nA=1\r\n");
    EXPECT_EQ(tk::IniNumber(path, "Dir", "A"), 1);
    Write("K.INI", "[Dir]\r\nA=2\r\n");
    EXPECT_EQ(tk::IniNumber(path, "Dir", "A"), 2);
}

TEST_F(SettingsTest, AnUnchangedFileIsReadOnceForAllItsKeys)
{
    // The read counter is compared with exact numbers below, so it must not include the lookups of
    // earlier tests.
    pc::ResetTextFileCache();
    const std::string path = Write("K.INI", "[Dir]\r\nA=1\r\nB=2\r\n");
    // The file has to look unchanged for a while. One written just now, as in the test above, must
    // be read again.
    Age("K.INI", 60);
    // Odd rounds ask for A and even ones for B, so ten lookups of two different keys have to share
    // a single read.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(tk::IniNumber(path, "Dir", i % 2 ? "A" : "B"), i % 2 ? 1 : 2);
    EXPECT_EQ(pc::TextFileCache().Reads, 1u);

    Write("K.INI", "[Dir]\r\nA=3\r\n");
    // 30 seconds instead of 60 gives the file another modification time, yet one that still lies
    // in the past. The two lookups that follow then cost one read together, which brings the count
    // to 2.
    Age("K.INI", 30);
    EXPECT_EQ(tk::IniNumber(path, "Dir", "A"), 3) << "a change is seen at once";
    EXPECT_EQ(tk::IniNumber(path, "Dir", "B"), -1);
    EXPECT_EQ(pc::TextFileCache().Reads, 2u);
    std::filesystem::remove(m_dir / "K.INI");
    EXPECT_EQ(tk::IniNumber(path, "Dir", "A"), -1) << "and so is its end";
}

TEST_F(SettingsTest, EveryLookupClosesTheFile)
{
    const std::string path = Write("K.INI", "[Dir]\r\nA=1\r\n");
    // The rounds alternate between a lookup that finds its key and one that finds no section, so
    // each of the two ways out runs DosHandleLimit times. If either kept its handle, the handles
    // would run out and a later "Dir" round would get -1 instead of 1.
    for (int i = 0; i < 2 * pc::DosHandleLimit; ++i) // more lookups than there are handles
        ASSERT_EQ(tk::IniNumber(path, i % 2 ? "Dir" : "None", "A"), i % 2 ? 1 : -1) << i;
}

TEST(SettingsStrip, StripBlanksRemovesBlanksAndTabsEverywhere)
{
    // StripBlanks changes its argument in place, and it takes out the blanks inside the text as
    // well as those at the ends.
    pc::String255 text = " a\tb  c\t";
    tk::StripBlanks(text);
    EXPECT_EQ(text, "abc");
}

TEST(SettingsSwitches, SwitchValueEndsAtABlankATabOrTheNextSlash)
{
    struct Case {
        std::vector<std::string> Arguments;
        const char* Switch;
        tk::Case LetterCase;
        std::string Value;
    };
    const std::string none;
    // An empty result means that the switch is absent, while NoValue means that it is there with
    // nothing behind it. Callers can tell "/DEBUG" from no switch at all only through this
    // difference.
    const std::string no_value(tk::NoValue);
    // Ignore affects the result as well as the search: "/i:c:\my-dir\k.ini" comes back in upper
    // case, while Exact returns the letters as typed. In the case of "/I:" followed by "K.INI" the
    // stored line is "/I: K.INI ", so a blank follows the switch directly and the next argument is
    // not taken as its value.
    const Case cases[] = {
        { { "/I:C:\\MY-DIR\\K.INI" }, "/I:", tk::Case::Ignore, "C:\\MY-DIR\\K.INI" },
        { { "/i:c:\\my-dir\\k.ini" }, "/I:", tk::Case::Ignore, "C:\\MY-DIR\\K.INI" },
        { { "/i:c:\\k.ini" }, "/i:", tk::Case::Exact, "c:\\k.ini" },
        { { "/m1:*.C,*.H" }, "/M1:", tk::Case::Ignore, "*.C,*.H" },
        { { "/I:A.INI/DEBUG" }, "/I:", tk::Case::Ignore, "A.INI" },
        { { "/I:A\tB" }, "/I:", tk::Case::Ignore, "A" },
        { { "/DEBUG", "/I:X" }, "/I:", tk::Case::Ignore, "X" },
        { { "/DEBUGX" }, "/DEBUG", tk::Case::Ignore, "X" },
        { { "/DEBUG" }, "/DEBUG", tk::Case::Ignore, no_value },
        { { "/I:" }, "/I:", tk::Case::Ignore, no_value },
        { { "/I:", "K.INI" }, "/I:", tk::Case::Ignore, no_value },
        { { "/cd" }, "/CD", tk::Case::Exact, none },
        { { "/I:X" }, "/DEBUG", tk::Case::Ignore, none },
        { { "/I:X" }, "", tk::Case::Ignore, none }, // an empty switch is found nowhere
        { {}, "/I:", tk::Case::Ignore, none },
        { { "/I:A", "/I:B" }, "/I:", tk::Case::Ignore, "A" }, // the first occurrence
    };
    for (const auto& c : cases) {
        // Rebuilt here only for the failure message, in the form InitCommandLine stores: a blank
        // after each argument.
        std::string line;
        for (const auto& a : c.Arguments)
            line += a + " ";
        SCOPED_TRACE("command line \"" + line + "\", switch " + c.Switch);
        tk::InitCommandLine(c.Arguments);
        EXPECT_EQ(tk::SwitchValue(c.Switch, c.LetterCase).Str(), c.Value);
    }
}

TEST(SettingsSwitches, SwitchGivenIsTrueOnlyForASwitchWithNothingBehindIt)
{
    struct Case {
        std::string Argument;
        const char* Switch;
        tk::Case LetterCase;
        bool Given;
    };
    // "/DEBUGX" counts as /DEBUG with the value X in the test above, so here the switch is not
    // given.
    const Case cases[] = {
        { "/DEBUG", "/DEBUG", tk::Case::Exact, true },
        { "/DEBUGX", "/DEBUG", tk::Case::Exact, false },
        { "/cd", "/CD", tk::Case::Ignore, true },
        { "/cd", "/CD", tk::Case::Exact, false },
        { "X/CD", "/CD", tk::Case::Exact, true }, // a plain substring search
        { "/I:X", "/CD", tk::Case::Exact, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Argument + " " + c.Switch);
        tk::InitCommandLine(std::vector<std::string> { c.Argument });
        EXPECT_EQ(tk::SwitchGiven(c.Switch, c.LetterCase), c.Given);
    }
}

TEST(SettingsSwitches, CommandLineJoinsTheArgumentsWithABlankAfterEach)
{
    // The first entry is the program's name, which must not appear in the stored line.
    const char* argv[] = { "KARUEXE", "/cd", "/I:X.INI" };
    pc::SetProgramArguments(3, const_cast<char**>(argv));
    tk::InitCommandLine();
    EXPECT_EQ(tk::Settings().CommandLine, "/cd /I:X.INI ");

    const std::vector<std::string> many(20, std::string(9, 'a')); // 200 characters with blanks
    tk::InitCommandLine(many);
    // The line holds 127 characters. Twelve arguments with their blanks take 120 of them, which
    // leaves 7 for the thirteenth. Position 118 is the last letter of the twelfth, then come its
    // blank and the seven letters.
    EXPECT_EQ(tk::Settings().CommandLine.Length(), 127u);
    EXPECT_EQ(tk::Settings().CommandLine.View().substr(118), "a aaaaaaa"); // cut inside the 13th
    // The array argv ends with this test, so the program arguments are cleared again.
    pc::SetProgramArguments(0, nullptr);
}

} // namespace
