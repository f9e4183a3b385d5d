/*
 * Exercises the DOS path, file, search, directory, drive and critical-error services against a
 * real directory on the host, checking both the DOS answer and what is then found on the host. The
 * DosTest fixture makes a fresh directory, maps it as T: and selects that drive; the other fixture
 * names are aliases of it, so their tests share its setup and helpers. A typical test prepares
 * files with host calls, runs services on DOS paths, then compares results, the extended error and
 * the host files. The services keep their state outside the fixture, so it is reset before and
 * after each fixture test. Case tables run from top to bottom, and in some of them a row builds on
 * what earlier rows did.
 */
#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drive_kinds.h"
#include "platform/dos/drives.h"
#include "platform/runtime.h"
#include "temp_mount.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Drive numbers here count from zero, so T is 19 and U is 20. MapDrive, DosSelectDrive and
// DriveRoot take them as they are, while DosCurrentDirectory, the disk space calls and the IOCTL
// calls count from one and use 0 for the current drive; for those the tests pass DriveT + 1.
constexpr uint8_t DriveT = 'T' - 'A';
constexpr uint8_t DriveU = 'U' - 'A';

// Each test gets a fresh directory with a blank in its name, mapped as drive T:.
class DosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // State left by an earlier test in the same process must be gone before the new mapping is
        // made, or its drives, open handles or last error would show up in this one.
        ResetAll();
        // A parent of its own with a plain 8.3 name: aliases count the names of a directory,
        // so a fixture directly in /tmp would change its alias whenever a test running
        // beside it adds or removes a directory there.
        std::string parent = "/tmp/kdXXXXXX";
        // mkdtemp writes the chosen letters over the X's in the string itself, so it needs a
        // buffer it may change, and parent holds the real name afterwards.
        ASSERT_NE(::mkdtemp(parent.data()), nullptr);
        m_parent = parent;
        const std::string pattern = parent + "/karu dos";
        ASSERT_EQ(::mkdir(pattern.c_str(), 0700), 0);
        char* real = ::realpath(pattern.c_str(), nullptr); // the drive map keeps real paths
        ASSERT_NE(real, nullptr);
        m_dir = real;
        // realpath with a null buffer returns memory from malloc, which the caller owns; it is
        // freed once m_dir has its copy.
        std::free(real);
        // ConfigureDrives returns the entries it refused, so an empty list means that T: was
        // accepted. Selecting T: afterwards lets paths without a drive letter lead into the test's
        // directory.
        ASSERT_TRUE(pc::ConfigureDrives("T=" + m_dir).empty());
        ASSERT_EQ(pc::DosSelectDrive(DriveT), pc::DosOk);
    }
    void TearDown() override
    {
        ResetAll();
        // Tests take write permission from directories, and without it an ordinary user could not
        // remove what lies in them. The root of the tree is opened up first, because the walk
        // below has to read it.
        std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all);
        // The loop body runs before the iterator descends, so a directory has its owner bits back
        // by the time the walk enters it.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir)) {
            // is_directory follows links, and so would the permission change. Skipping links keeps
            // the walk from changing the mode of whatever a link points to.
            if (entry.is_directory() && !entry.is_symlink())
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all);
        }
        // The parent goes, not just m_dir, since SetUp made both and m_dir lies inside it.
        std::filesystem::remove_all(m_parent);
    }
    static void ResetAll()
    {
        // Five separate stores are reset: the DOS state itself, the names, the drive map, the
        // drive kinds and the attributes. A service that gains lasting state of its own needs its
        // reset added here, or tests begin to depend on their order.
        pc::ResetDos();
        pc::ResetDosNames();
        pc::ResetDriveMap();
        pc::ResetDriveKinds();
        pc::ResetDosAttributes();
    }

    // Joins without looking at the argument: names are given relative to m_dir, in host spelling
    // and with forward slashes. An empty argument gives m_dir with a closing slash.
    std::string Host(const std::string& relative) const { return m_dir + "/" + relative; }
    void MakeDir(const std::string& relative) const
    {
        // mkdir makes one level, so parents have to be made first. A failing ASSERT leaves just
        // this helper; the test that called it goes on with a failure recorded.
        ASSERT_EQ(::mkdir(Host(relative).c_str(), 0755), 0) << relative;
    }
    void WriteHost(const std::string& relative, const std::string& content) const
    {
        // Opening this way empties a file that is already there, so a second call with the same
        // name replaces the content. Binary mode keeps the byte count equal to the length of the
        // string.
        std::ofstream out(Host(relative), std::ios::binary);
        out << content;
        ASSERT_TRUE(out.good()) << relative;
    }
    std::string ReadHost(const std::string& relative) const
    {
        // A file that cannot be opened reads as an empty string. Where a test expects "" the
        // result alone does not tell an empty file from a missing one.
        std::ifstream in(Host(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool HostExists(const std::string& relative) const
    {
        // lstat looks at the name itself, so a link whose target is gone still counts as existing.
        // The delete tests need this to see that the link went. Upper and lower case count as the
        // host tells them apart.
        struct stat st { };
        return ::lstat(Host(relative).c_str(), &st) == 0;
    }

    // The real path of the directory behind T:, with links resolved and no closing slash. Expected
    // host paths are built from it, so they match what the drive map reports.
    std::string m_dir;
    std::string m_parent;
};

using DosDrives = DosTest;
using DosPaths = DosTest;
using DosFiles = DosTest;

// Entries are separated by single semicolons, and an empty one, as before "D=", is passed over
// without being reported. Refused entries come back as written and in their order, while the good
// ones around them still take effect.
TEST_F(DosDrives, TheConfigurationTakesPathsWithBlanks)
{
    MakeDir("My Files");
    WriteHost("My Files/Report 2024.pdf", "pdf");
    // One refused entry for each kind of mistake: "bad" has no equals sign, "1=/x" has no letter
    // for a drive, "F=relative" is not an absolute path and "G=" has no path. The lower-case "e"
    // is accepted as drive E:. Its directory is not made by the test, so a mapping does not
    // require that its root exists.
    std::string config
        = ";D=" + m_dir + "/My Files;e=" + m_dir + "/semi;;colon;bad;1=/x;F=relative;G=";
    std::vector<std::string> rejected = pc::ConfigureDrives(config);
    EXPECT_EQ(rejected, (std::vector<std::string> { "bad", "1=/x", "F=relative", "G=" }));
    // DriveRoot counts from zero: 2 is C:, 3 is D:, 4 is E:. C: is present although the
    // configuration does not name it.
    EXPECT_EQ(pc::DriveRoot(2), "/") << "C: stays the host root";
    EXPECT_EQ(pc::DriveRoot(3), Host("My Files"));
    EXPECT_EQ(pc::DriveRoot(4), Host("semi;colon")) << "\";;\" is a \";\" in the path";
    EXPECT_FALSE(pc::DriveExists(5));
    EXPECT_FALSE(pc::DriveExists(DriveT)) << "a new configuration replaces the old";

    // The same file is asked for in both directions, so the alias must lead to the long name and
    // the long name to the alias. The alias literal belongs to this exact host name; with another
    // file name the expected text has to change too.
    EXPECT_EQ(pc::HostPathOf("D:\\RE~B445T.PDF").Value, Host("My Files/Report 2024.pdf"));
    EXPECT_EQ(pc::DosPathOf(Host("My Files/Report 2024.pdf")).Value, "D:\\RE~B445T.PDF");

    // At first use after a reset the map comes from the environment.
    ASSERT_EQ(::setenv("KARUDRIVES", ("K=" + m_dir + "/My Files").c_str(), 1), 0);
    // A map already in use is not replaced by a changed environment variable; it has to be dropped
    // first. The DriveRoot call that follows then reads KARUDRIVES, before the variable is removed
    // again for later tests.
    pc::ResetDriveMap();
    EXPECT_EQ(pc::DriveRoot('K' - 'A'), Host("My Files"));
    EXPECT_EQ(pc::DriveRoot(2), "/");
    ::unsetenv("KARUDRIVES");
}

// The root of C: is "/" and so contains each host path, and T: lies inside it. When both fit, the
// longer root wins, which is why the files come out on T: and not as a long path on C:.
TEST_F(DosDrives, DosPathsOfHostPathsUseTheLongestRootAndDosNames)
{
    MakeDir("My Files");
    MakeDir("My Files/sub");
    WriteHost("My Files/Report 2024.pdf", "pdf");
    // The link stands beside the directory it points to, so its own name would give a different
    // DOS path. That makes it visible whether the link was followed.
    ASSERT_EQ(::symlink(Host("My Files").c_str(), Host("link").c_str()), 0);

    EXPECT_EQ(pc::DosPathOf("/").Value, "C:\\");
    EXPECT_EQ(pc::DosPathOf(m_dir).Value, "T:\\");
    EXPECT_EQ(pc::DosPathOf(m_dir + "/").Value, "T:\\");
    EXPECT_EQ(pc::DosPathOf(Host("My Files/Report 2024.pdf")).Value, "T:\\MY~J8FV8\\RE~B445T.PDF");
    EXPECT_EQ(pc::DosPathOf(Host("link/Report 2024.pdf")).Value, "T:\\MY~J8FV8\\RE~B445T.PDF")
        << "a link leads to the DOS path of what it points to";
    // The two codes depend on where the path breaks off: a missing last name in an existing
    // directory is a missing file, a missing directory before it is a missing path.
    EXPECT_EQ(pc::DosPathOf(Host("My Files/missing")).Error, pc::DosFileNotFound);
    EXPECT_EQ(pc::DosPathOf(Host("missing/file")).Error, pc::DosPathNotFound);

    // ProgramDir keeps its DOS form with a closing backslash.
    EXPECT_EQ(pc::DosDirectoryOf(Host("My Files/")).Value, "T:\\MY~J8FV8\\");
    // A root already ends with a backslash, so no second one is added: the result is "T:\" whether
    // or not the host path had a closing slash.
    EXPECT_EQ(pc::DosDirectoryOf(m_dir).Value, "T:\\");

    // The same host directory without a drive of its own lies on C: and leads back.
    pc::ConfigureDrives("");
    auto on_c = pc::DosPathOf(Host("My Files/Report 2024.pdf"));
    ASSERT_FALSE(on_c.Failed());
    // The middle of this path is not compared, because mkdtemp picks part of it anew for each run.
    // Just the drive at the front and the two aliases at the end are fixed.
    EXPECT_EQ(on_c.Value.substr(0, 3), "C:\\");
    // The tail is 22 characters long: a backslash and the 8 of MY~J8FV8 make 9, a backslash and
    // the 12 of RE~B445T.PDF make 13.
    EXPECT_EQ(on_c.Value.substr(on_c.Value.size() - 22), "\\MY~J8FV8\\RE~B445T.PDF");
    EXPECT_EQ(pc::HostPathOf(on_c.Value).Value, Host("My Files/Report 2024.pdf"));
}

// The working directory belongs to the whole process, so the answers are collected first, the old
// directory is restored, and the comparisons come last. A failing comparison then cannot leave the
// process standing in a directory that TearDown removes.
TEST_F(DosDrives, TheStartDirectoryIsTheHostWorkingDirectory)
{
    MakeDir("My Files");
    MakeDir("My Files/sub");
    std::string previous = std::filesystem::current_path();
    ASSERT_EQ(::chdir(Host("My Files/sub").c_str()), 0);
    auto start = pc::DosWorkingDirectory();
    // Configuring again while the process stands in the subdirectory is what makes the current
    // directory of T: start there. SetUp configured the drive with another working directory.
    pc::ConfigureDrives("T=" + m_dir);
    uint8_t drive = pc::DosCurrentDrive();
    // Argument 0 asks for the current drive and 3 for C:, since this call counts drives from one.
    // The answer has neither drive letter nor leading backslash, so a root is the empty string.
    auto current = pc::DosCurrentDirectory(0);
    auto c_current = pc::DosCurrentDirectory(3);
    ASSERT_EQ(::chdir(previous.c_str()), 0);

    EXPECT_EQ(start.Value, "T:\\MY~J8FV8\\SUB");
    EXPECT_EQ(drive, DriveT);
    EXPECT_EQ(current.Value, "MY~J8FV8\\SUB");
    EXPECT_EQ(c_current.Value, "") << "every other drive starts at its root";
}

// The current directory is set to T:\SUB first, so that the relative rows have something to build
// on. Without that step "FILE.TXT" would be looked for in the root and "..\TOP.TXT" would already
// lead above it.
TEST_F(DosPaths, DotsSeparatorsAndDriveLettersAsDosReadsThem)
{
    MakeDir("SUB");
    WriteHost("SUB/FILE.TXT", "x");
    WriteHost("TOP.TXT", "x");
    ASSERT_EQ(pc::DosChangeDirectory("T:\\SUB"), pc::DosOk);
    struct Case {
        std::string Path;
        std::string Dos; // the full DOS form, or empty when it fails
        pc::DosError Error;
    };
    // In "T:\SUB\..\..\TOP.TXT" the first ".." reaches the root and the second has nowhere to go,
    // which fails instead of staying at the root. TOOLONGNAME has 11 characters; cutting it to 8
    // could reach a different file, so the path is refused.
    const Case cases[] = {
        { "T:\\SUB\\FILE.TXT", "T:\\SUB\\FILE.TXT", pc::DosOk },
        { "t:/sub/file.txt", "T:\\SUB\\FILE.TXT", pc::DosOk }, // either separator, any case
        { "FILE.TXT", "T:\\SUB\\FILE.TXT", pc::DosOk }, // the current directory of T:
        { "T:FILE.TXT", "T:\\SUB\\FILE.TXT", pc::DosOk },
        { ".\\FILE.TXT", "T:\\SUB\\FILE.TXT", pc::DosOk },
        { "..\\SUB\\.\\FILE.TXT", "T:\\SUB\\FILE.TXT", pc::DosOk },
        { "..\\TOP.TXT", "T:\\TOP.TXT", pc::DosOk },
        { "\\TOP.TXT", "T:\\TOP.TXT", pc::DosOk }, // the root of the current drive
        { "T:\\SUB\\..\\..\\TOP.TXT", "", pc::DosPathNotFound }, // above the root
        { "T:\\NOPE\\FILE.TXT", "", pc::DosPathNotFound },
        { "T:\\SUB\\NOPE.TXT", "", pc::DosFileNotFound },
        { "T:\\SUB\\FILE.TXT\\X", "", pc::DosPathNotFound }, // a file on the way
        { "T:\\SUB\\*.TXT", "", pc::DosPathNotFound }, // no file is named with wildcards
        { "T:\\SUB\\TOOLONGNAME.TXT", "", pc::DosPathNotFound }, // never cut to another name
        { "Q:\\TOP.TXT", "", pc::DosInvalidDrive },
        { "", "", pc::DosPathNotFound },
    };
    for (const auto& c : cases) {
        auto resolved = pc::ResolveDosPath(c.Path, pc::PathUse::Existing);
        EXPECT_EQ(resolved.Error, c.Error) << c.Path;
        // The resolved paths are compared for successful rows only; for the others the error code
        // is the whole expectation.
        if (c.Error == pc::DosOk) {
            EXPECT_EQ(resolved.Value.DosPath, c.Dos) << c.Path;
            // The successful rows lead to just two files, so the host path follows from the DOS
            // path. A new row that reaches a third file needs this choice extended.
            std::string host = c.Dos == "T:\\TOP.TXT" ? Host("TOP.TXT") : Host("SUB/FILE.TXT");
            EXPECT_EQ(resolved.Value.HostPath, host) << c.Path;
        }
    }
}

// The current drive and the current directory of each drive are separate state. A path with a
// drive letter but no leading backslash starts from that drive's own directory, whichever drive is
// current.
TEST_F(DosPaths, EachDriveKeepsItsOwnCurrentDirectory)
{
    MakeDir("t sub");
    MakeDir("u");
    MakeDir("u/UD");
    WriteHost("u/UD/X.TXT", "on U");
    WriteHost("u/X.TXT", "root of U");
    // U: is rooted inside the tree of T:, so the same files have a path on both drives. X.TXT
    // exists both in the root of U: and in UD with different places on the host, which shows the
    // directory that was used.
    ASSERT_EQ(pc::MapDrive(DriveU, Host("u")), pc::DosOk);
    ASSERT_EQ(pc::DosChangeDirectory("T:\\TS~8GJVT"), pc::DosOk);

    // Changing U:'s directory leaves the current drive alone.
    ASSERT_EQ(pc::DosChangeDirectory("u:\\ud"), pc::DosOk);
    EXPECT_EQ(pc::DosCurrentDrive(), DriveT);
    EXPECT_EQ(pc::DosCurrentDirectory(0).Value, "TS~8GJVT");
    EXPECT_EQ(pc::DosCurrentDirectory(DriveU + 1).Value, "UD");
    EXPECT_EQ(pc::HostPathOf("U:X.TXT").Value, Host("u/UD/X.TXT"));

    ASSERT_EQ(pc::DosSelectDrive(DriveU), pc::DosOk);
    EXPECT_EQ(pc::HostPathOf("X.TXT").Value, Host("u/UD/X.TXT"));
    EXPECT_EQ(pc::HostPathOf("..\\X.TXT").Value, Host("u/X.TXT"));
    // NEW.TXT does not exist, yet a host path comes back: HostPathOf answers with the place where
    // such a file would be made. A missing directory on the way would be a different matter.
    EXPECT_EQ(pc::HostPathOf("T:NEW.TXT").Value, Host("t sub/NEW.TXT")) << "T: kept its own";
    EXPECT_EQ(pc::CurrentHostDirectory().Value, Host("u/UD"));

    // R: is not mapped. The refused selection has to leave U: current, which the next line checks.
    EXPECT_EQ(pc::DosSelectDrive('R' - 'A'), pc::DosInvalidDrive);
    EXPECT_EQ(pc::DosCurrentDrive(), DriveU);
    EXPECT_EQ(pc::DosCurrentDirectory('R' - 'A' + 1).Error, pc::DosInvalidDrive);
    // A file, a missing name and a step above the root give the same code. The check after them
    // shows that UD is still current, so the new directory is stored only after it has been found
    // valid.
    EXPECT_EQ(pc::DosChangeDirectory("U:\\UD\\X.TXT"), pc::DosPathNotFound);
    EXPECT_EQ(pc::DosChangeDirectory("U:\\NONE"), pc::DosPathNotFound);
    EXPECT_EQ(pc::DosChangeDirectory("U:\\.."), pc::DosPathNotFound);
    EXPECT_EQ(pc::DosCurrentDirectory(0).Value, "UD") << "a failed change changes nothing";
}

// The limit counts the complete DOS path with drive and root. The deep directory has 119
// characters; a backslash and 7 more give 127, which is accepted, and a name of 8 characters gives
// 128, which is refused.
TEST_F(DosPaths, NothingLongerThan127CharactersIsReached)
{
    // Thirteen directories of eight characters: "T:\" and 13 × 9 − 1 characters = 119.
    std::string host;
    std::string dos = "T:";
    for (int i = 1; i <= 13; ++i) {
        // The padding makes each name exactly eight characters long: 1 gives DIR00001 and 13 gives
        // DIR00013. The length checked after the loop depends on it.
        std::string name = "DIR000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        host += (host.empty() ? "" : "/") + name;
        dos += "\\" + name;
        MakeDir(host);
    }
    // Counted as built, this is 2 for "T:" and 13 times 9 for a backslash and a name, which makes
    // 119. The boundary cases below are right only if this holds.
    ASSERT_EQ(dos.size(), 119u);
    WriteHost(host + "/ABCDEFG", "127");
    WriteHost(host + "/ABCDEFGH", "128");
    // This directory exists on the host, but a backslash and eight characters bring its DOS path
    // to 128, so changing to it must fail for its length and not for being absent.
    MakeDir(host + "/DIR00014");

    auto fits = pc::DosOpen(dos + "\\ABCDEFG", pc::DosOpenRead);
    EXPECT_FALSE(fits.Failed()) << "127 characters are a DOS path";
    EXPECT_EQ(pc::DosOpen(dos + "\\ABCDEFGH", pc::DosOpenRead).Error, pc::DosPathNotFound);
    // The limit holds in the other direction as well: a host file whose DOS path would be too long
    // gets an error and not a path that no service would take.
    EXPECT_EQ(pc::DosPathOf(Host(host + "/ABCDEFG")).Value, dos + "\\ABCDEFG");
    EXPECT_EQ(pc::DosPathOf(Host(host + "/ABCDEFGH")).Error, pc::DosPathNotFound);
    EXPECT_EQ(pc::DosChangeDirectory(dos + "\\DIR00014"), pc::DosPathNotFound);

    // Relative to a deep current directory the limit holds for the full path.
    ASSERT_EQ(pc::DosChangeDirectory(dos), pc::DosOk);
    // The first three characters, "T:\", are not part of the answer.
    EXPECT_EQ(pc::DosCurrentDirectory(0).Value, dos.substr(3));
    EXPECT_FALSE(pc::DosOpen("ABCDEFG", pc::DosOpenRead).Failed());
    EXPECT_EQ(pc::DosOpen("ABCDEFGH", pc::DosOpenRead).Error, pc::DosPathNotFound);
    // The name given has just 8 characters; joined to the current directory it makes 128. The
    // refusal has to come before the host is touched, which the next line checks.
    EXPECT_EQ(pc::DosCreate("ABCDEFGI", 0x20).Error, pc::DosPathNotFound);
    EXPECT_FALSE(HostExists(host + "/ABCDEFGI"));

    // A given path longer than 127 characters fails even where it would lead somewhere short.
    std::string detour = "T:\\";
    while (detour.size() <= 127)
        detour += ".\\";
    EXPECT_EQ(pc::DosChangeDirectory(detour), pc::DosPathNotFound);
}

// Follows one file through its life and keeps track of the position: 10 bytes written, back to 0,
// 5 read, 1 forward to 6, then 4 back from the end, which is 6 again.
TEST_F(DosFiles, CreateWriteSeekReadAndClose)
{
    auto created = pc::DosCreate("T:\\new.txt", 0x20);
    ASSERT_FALSE(created.Failed());
    // Handles 0 to 4 count as taken from the start, so the first one given out is 5.
    EXPECT_EQ(created.Value, 5) << "the first handle after the standard devices";
    EXPECT_TRUE(HostExists("new.txt")) << "created as DOS passed the name";
    EXPECT_FALSE(HostExists("NEW.TXT"));

    const std::string text = "Hallo Welt";
    auto written = pc::DosWrite(created.Value, text.data(), static_cast<uint16_t>(text.size()));
    EXPECT_EQ(written.Value, text.size());
    EXPECT_EQ(pc::DosSeek(created.Value, 0, pc::DosSeekStart).Value, 0);
    char buffer[64] = {};
    EXPECT_EQ(pc::DosRead(created.Value, buffer, 5).Value, 5);
    EXPECT_EQ(std::string(buffer, 5), "Hallo");
    EXPECT_EQ(pc::DosSeek(created.Value, 1, pc::DosSeekCurrent).Value, 6);
    EXPECT_EQ(pc::DosSeek(created.Value, -4, pc::DosSeekEnd).Value, 6);
    EXPECT_EQ(pc::DosClose(created.Value), pc::DosOk);

    // The file was made as new.txt and is opened as NEW.TXT: the host keeps the spelling given at
    // creation, while the lookup ignores case.
    auto opened = pc::DosOpen("T:\\NEW.TXT", pc::DosOpenRead);
    ASSERT_FALSE(opened.Failed());
    EXPECT_EQ(opened.Value, 5) << "the closed handle is free again";
    // 64 bytes are asked for and 10 are there. The end of the file shows as a shorter count, then
    // as a count of 0, and not as an error.
    EXPECT_EQ(pc::DosRead(opened.Value, buffer, sizeof buffer).Value, text.size())
        << "short at the end";
    EXPECT_EQ(pc::DosRead(opened.Value, buffer, sizeof buffer).Value, 0);
    EXPECT_EQ(pc::DosClose(opened.Value), pc::DosOk);

    // A name with characters beyond ASCII arrives on the host as UTF-8.
    auto umlaut = pc::DosCreate("T:\\" + std::string("ÜBER.TXT"_cp437), 0x20);
    ASSERT_FALSE(umlaut.Failed());
    EXPECT_EQ(pc::DosClose(umlaut.Value), pc::DosOk);
    // The DOS side passes the name in code page 437, where the umlaut is a single byte. This
    // literal is UTF-8 text, so the file is found only if the name was converted on its way to the
    // host.
    EXPECT_TRUE(HostExists("ÜBER.TXT"));
}

// The attribute argument carries more than attributes here: 0x20 is the archive bit, 0x21 adds
// read-only, and 0x8020 adds the bit 0x8000, which demands that the file does not exist yet.
TEST_F(DosFiles, CreateTruncatesAnExistingFileUnlessItMustBeNew)
{
    WriteHost("OLD.TXT", "old content");
    WriteHost("Report 2024.pdf", "pdf content");

    auto truncated = pc::DosCreate("T:\\OLD.TXT", 0x20);
    ASSERT_FALSE(truncated.Failed());
    pc::DosClose(truncated.Value);
    EXPECT_EQ(ReadHost("OLD.TXT"), "");

    // The alias names the long file; nothing new is made beside it.
    auto alias = pc::DosCreate("T:\\re~b445t.pdf", 0x20);
    ASSERT_FALSE(alias.Failed());
    pc::DosClose(alias.Value);
    EXPECT_EQ(ReadHost("Report 2024.pdf"), "");
    EXPECT_FALSE(HostExists("re~b445t.pdf"));

    WriteHost("OLD.TXT", "again");
    // The refusal must come before the file is emptied, so its content is read back afterwards.
    EXPECT_EQ(pc::DosCreate("T:\\OLD.TXT", 0x8020).Error, pc::DosFileExists);
    EXPECT_EQ(ReadHost("OLD.TXT"), "again");
    auto fresh = pc::DosCreate("T:\\FRESH.TXT", 0x8020);
    EXPECT_FALSE(fresh.Failed());

    // Read-only as an attribute: the new file is read-only, its handle still writes.
    auto read_only = pc::DosCreate("T:\\RO.TXT", 0x21);
    ASSERT_FALSE(read_only.Failed());
    // The handle was opened while the file was being made, so read-only applies to later opens and
    // not to this handle. Otherwise a copy of a read-only file could not be filled.
    EXPECT_EQ(pc::DosWrite(read_only.Value, "ro", 2).Value, 2);
    pc::DosClose(read_only.Value);
    struct stat st { };
    ASSERT_EQ(::stat(Host("RO.TXT").c_str(), &st), 0);
    // 0222 masks the write bits of owner, group and others; read-only on the DOS side shows on the
    // host as all three cleared.
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST_F(DosFiles, FailuresGiveTheDosCodes)
{
    MakeDir("DIR");
    WriteHost("RO.TXT", "read only");
    ASSERT_EQ(::chmod(Host("RO.TXT").c_str(), 0444), 0);
    ASSERT_EQ(::mkfifo(Host("FIFO").c_str(), 0644), 0);
    // A socket appears as a name in the directory only once it is bound, so it has to be created
    // and bound before it can be opened by a DOS path.
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string socket_path = Host("SOCKET");
    // sun_path is a short fixed array. The strict comparison leaves room for the closing zero,
    // which is already there because the structure was cleared.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    using Call = std::function<pc::DosError()>;
    // These helpers only pack a call; nothing runs while the table is being built. The path is
    // captured by copy, as the parameter is gone by the time the call is made.
    auto open_file = [](std::string path, uint8_t mode) -> Call {
        return [=] { return pc::DosOpen(path, mode).Error; };
    };
    auto create_file = [](std::string path, uint16_t attributes) -> Call {
        return [=] { return pc::DosCreate(path, attributes).Error; };
    };
    auto delete_file = [](std::string path) -> Call { return [=] { return pc::DosDelete(path); }; };
    struct Case {
        const char* What;
        Call Run;
        pc::DosError Error;
    };
    // None of these may depend on who runs them: root gets the same answers.
    const Case cases[] = {
        { "open a missing file", open_file("T:\\NONE.TXT", 0), pc::DosFileNotFound },
        { "open in a missing directory", open_file("T:\\NONE\\A.TXT", 0), pc::DosPathNotFound },
        { "open a directory", open_file("T:\\DIR", 0), pc::DosAccessDenied },
        { "open a FIFO to read, without waiting for a writer", open_file("T:\\FIFO", 0),
            pc::DosAccessDenied },
        { "open a FIFO to write, without waiting for a reader", open_file("T:\\FIFO", 1),
            pc::DosAccessDenied },
        { "open a socket", open_file("T:\\SOCKET", 2), pc::DosAccessDenied },
        { "open a device", open_file("C:\\DEV\\NULL", 0), pc::DosAccessDenied },
        { "open a read-only file to write", open_file("T:\\RO.TXT", 1), pc::DosAccessDenied },
        { "open a read-only file to read and write", open_file("T:\\RO.TXT", 2),
            pc::DosAccessDenied },
        { "open with access code 3", open_file("T:\\RO.TXT", 3), pc::DosInvalidAccess },
        { "open on a drive that does not exist", open_file("Q:\\A.TXT", 0), pc::DosInvalidDrive },
        { "create over a read-only file", create_file("T:\\RO.TXT", 0x20), pc::DosAccessDenied },
        { "create over a directory", create_file("T:\\DIR", 0x20), pc::DosAccessDenied },
        { "create over a FIFO", create_file("T:\\FIFO", 0x20), pc::DosAccessDenied },
        { "create a directory by attribute", create_file("T:\\NEWDIR", 0x10), pc::DosAccessDenied },
        { "create in a missing directory", create_file("T:\\NONE\\A.TXT", 0x20),
            pc::DosPathNotFound },
        { "create with wildcards", create_file("T:\\A?.TXT", 0x20), pc::DosPathNotFound },
        { "delete a missing file", delete_file("T:\\NONE.TXT"), pc::DosFileNotFound },
        { "delete a directory", delete_file("T:\\DIR"), pc::DosAccessDenied },
        { "delete a read-only file", delete_file("T:\\RO.TXT"), pc::DosAccessDenied },
    };
    // Each call is followed at once by a look at the extended error, which holds the last failure;
    // another failing service in between would overwrite it. Since the rows expect refusals, DIR,
    // FIFO and RO.TXT stay in place for the rows that follow.
    for (const auto& c : cases) {
        EXPECT_EQ(c.Run(), c.Error) << c.What;
        EXPECT_EQ(pc::DosExtendedError(), c.Error) << c.What;
    }
    ::close(sock);
    // RO.TXT went through opens for writing, a create over it and a delete. Its content shows that
    // none of them got as far as emptying or removing it.
    EXPECT_EQ(ReadHost("RO.TXT"), "read only");
    EXPECT_TRUE(HostExists("FIFO"));

    auto read_only = pc::DosOpen("T:\\RO.TXT", pc::DosOpenRead);
    ASSERT_FALSE(read_only.Failed()) << "a read-only file opens to read";
    EXPECT_EQ(pc::DosClose(read_only.Value), pc::DosOk);
}

// The permission of a directory is left to the host, so the right answer depends on the user
// running the test. This differs from a read-only file, which is refused to root as well.
TEST_F(DosFiles, AReadOnlyDirectoryRefusesNewFilesExceptToRoot)
{
    MakeDir("RODIR");
    WriteHost("RODIR/OLD.TXT", "old");
    ASSERT_EQ(::chmod(Host("RODIR").c_str(), 0555), 0);
    // Both results are taken before the branch, so the same two calls are judged by either set of
    // expectations.
    auto created = pc::DosCreate("T:\\RODIR\\NEW.TXT", 0x20);
    pc::DosError deleted = pc::DosDelete("T:\\RODIR\\OLD.TXT");
    if (::geteuid() == 0) {
        // The host lets root past the directory's mode; DOS has no such attribute to keep.
        EXPECT_FALSE(created.Failed());
        EXPECT_EQ(deleted, pc::DosOk);
        EXPECT_FALSE(HostExists("RODIR/OLD.TXT"));
    } else {
        EXPECT_EQ(created.Error, pc::DosAccessDenied);
        EXPECT_EQ(deleted, pc::DosAccessDenied);
        EXPECT_TRUE(HostExists("RODIR/OLD.TXT"));
    }
}

// Opens the same file until the handles run out. As the numbers are given out without gaps from 5,
// the value of each new handle can be told from how many came before.
TEST_F(DosFiles, HandlesAreSmallNumbersThatRunOut)
{
    WriteHost("A.TXT", "a");
    std::vector<uint16_t> handles;
    for (;;) {
        auto opened = pc::DosOpen("T:\\A.TXT", pc::DosOpenRead);
        if (opened.Failed()) {
            EXPECT_EQ(opened.Error, pc::DosTooManyOpenFiles);
            break;
        }
        ASSERT_EQ(opened.Value, 5 + handles.size());
        handles.push_back(opened.Value);
        // Ends the loop if opening does not fail at some point; otherwise a table without a limit
        // would keep the test running on.
        ASSERT_LT(handles.size(), 1000u);
    }
    // DosHandleLimit includes the five numbers taken by the standard devices, so that many fewer
    // are left for files.
    EXPECT_EQ(handles.size(), pc::DosHandleLimit - 5u);
    // With no handle free the create must give up before it makes the file, or an empty B.TXT
    // would be left behind with nobody able to write to it.
    EXPECT_EQ(pc::DosCreate("T:\\B.TXT", 0x20).Error, pc::DosTooManyOpenFiles);
    EXPECT_FALSE(HostExists("B.TXT")) << "nothing is made without a handle for it";

    EXPECT_EQ(pc::DosClose(7), pc::DosOk);
    EXPECT_EQ(pc::DosOpen("T:\\A.TXT", pc::DosOpenRead).Value, 7) << "the lowest free handle";

    char byte = 0;
    // 0, 1 and 4 lie below the first file handle and are refused by these services. 255 and 1000
    // were not among the handles given out, although the loop above took them until none was left.
    for (uint16_t bad : { 0, 1, 4, 255, 1000 }) {
        EXPECT_EQ(pc::DosRead(bad, &byte, 1).Error, pc::DosInvalidHandle) << bad;
        EXPECT_EQ(pc::DosWrite(bad, &byte, 1).Error, pc::DosInvalidHandle) << bad;
        EXPECT_EQ(pc::DosSeek(bad, 0, 0).Error, pc::DosInvalidHandle) << bad;
        EXPECT_EQ(pc::DosClose(bad), pc::DosInvalidHandle) << bad;
    }
    EXPECT_EQ(pc::DosClose(8), pc::DosOk);
    // A number that was closed and not given out again is as unusable as one that never was open.
    EXPECT_EQ(pc::DosClose(8), pc::DosInvalidHandle) << "closed twice";
    EXPECT_EQ(pc::DosExtendedError(), pc::DosInvalidHandle);
}

// Two handles on one file at the same time, with different access modes. The mode is kept with the
// handle and checked on each transfer, although the file itself would allow both.
TEST_F(DosFiles, AHandleDoesOnlyWhatItWasOpenedFor)
{
    WriteHost("A.TXT", "abc");
    auto reader = pc::DosOpen("T:\\A.TXT", pc::DosOpenRead);
    auto writer = pc::DosOpen("T:\\A.TXT", pc::DosOpenWrite);
    ASSERT_FALSE(reader.Failed());
    ASSERT_FALSE(writer.Failed());
    char byte = 'x';
    EXPECT_EQ(pc::DosWrite(reader.Value, &byte, 1).Error, pc::DosAccessDenied);
    EXPECT_EQ(pc::DosRead(writer.Value, &byte, 1).Error, pc::DosAccessDenied);
    EXPECT_EQ(pc::DosWrite(writer.Value, "X", 1).Value, 1);
    EXPECT_EQ(ReadHost("A.TXT"), "Xbc") << "opening to write does not truncate";
}

// A write of zero bytes sets the file's length to the current position. Ten bytes are written and
// the position goes back to 4, so "0123" is left; the returned count is 0 and no error.
TEST_F(DosFiles, WritingNothingEndsTheFileAtThePosition)
{
    auto file = pc::DosCreate("T:\\A.TXT", 0x20);
    ASSERT_FALSE(file.Failed());
    ASSERT_EQ(pc::DosWrite(file.Value, "0123456789", 10).Value, 10);
    ASSERT_EQ(pc::DosSeek(file.Value, 4, pc::DosSeekStart).Value, 4);
    EXPECT_EQ(pc::DosWrite(file.Value, "", 0).Value, 0);
    pc::DosClose(file.Value);
    EXPECT_EQ(ReadHost("A.TXT"), "0123");
}

TEST_F(DosFiles, AFullDiskGivesAShortCountAndNoError)
{
    // A file size limit stands in for a full disk: the host refuses the write beyond it as
    // it refuses one on a full file system.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The soft limit cannot be set above the hard one, so 1000 has to fit under it.
    ASSERT_TRUE(saved.rlim_max == RLIM_INFINITY || saved.rlim_max >= 1000);
    // Writing past the limit also raises SIGXFSZ, which by default ends the process. With the
    // signal ignored the host call returns an error, and that is what the service is meant to turn
    // into a short count.
    auto saved_signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without special rights.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    // No ASSERT stands between setting the limit and restoring it: an early return would leave the
    // whole process with a file size of 1000 bytes. The results are kept and judged after the
    // restore.
    auto file = pc::DosCreate("T:\\FULL.BIN", 0x20);
    std::vector<char> block(600, 'x');
    auto first = pc::DosWrite(file.Value, block.data(), 600);
    auto second = pc::DosWrite(file.Value, block.data(), 600);
    auto third = pc::DosWrite(file.Value, block.data(), 600);

    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_signal);
    ASSERT_FALSE(file.Failed());
    EXPECT_EQ(first.Value, 600);
    EXPECT_EQ(second.Error, pc::DosOk);
    // 600 of the 1000 bytes are used by the first write, so 400 of the second one fit. The third
    // starts at the limit and gets 0, still without an error, so callers have to compare counts to
    // notice a full disk.
    EXPECT_EQ(second.Value, 400);
    EXPECT_EQ(third.Error, pc::DosOk);
    EXPECT_EQ(third.Value, 0);
    EXPECT_EQ(pc::DosClose(file.Value), pc::DosOk);
    EXPECT_EQ(ReadHost("FULL.BIN").size(), 1000u);
}

// Uses an offset of 5 GiB, 5368709120, which does not fit in 32 bits. A position cut to 32 bits
// would come out as 1 GiB and fail the comparison.
TEST_F(DosFiles, PositionsAreSixtyFourBit)
{
    auto file = pc::DosCreate("T:\\BIG.BIN", 0x20);
    ASSERT_FALSE(file.Failed());
    const int64_t five_gib = int64_t(5) << 30;
    EXPECT_EQ(pc::DosSeek(file.Value, five_gib, pc::DosSeekStart).Value, five_gib);
    ASSERT_EQ(pc::DosWrite(file.Value, "!", 1).Value, 1); // a sparse file past 4 GiB
    // The byte written at offset 5 GiB makes the file one byte longer than that. Going back 1 from
    // the end therefore reaches the "!" again.
    EXPECT_EQ(pc::DosSeek(file.Value, 0, pc::DosSeekEnd).Value, five_gib + 1);
    EXPECT_EQ(pc::DosSeek(file.Value, -1, pc::DosSeekCurrent).Value, five_gib);
    char byte = 0;
    EXPECT_EQ(pc::DosRead(file.Value, &byte, 1).Value, 1);
    EXPECT_EQ(byte, '!');

    // Two ways to be refused: a method number beyond the three that exist, and a target before the
    // start of the file. The read above left the position one past the "!", and it has to be there
    // still.
    EXPECT_EQ(pc::DosSeek(file.Value, 0, 3).Error, pc::DosInvalidFunction);
    EXPECT_EQ(pc::DosSeek(file.Value, -1, pc::DosSeekStart).Error, pc::DosInvalidFunction);
    EXPECT_EQ(pc::DosSeek(file.Value, 0, pc::DosSeekCurrent).Value, five_gib + 1)
        << "a refused seek leaves the position";
    pc::DosClose(file.Value);
}

// README.TXT and readme.txt would both read README.TXT in DOS. The one already spelled that way
// keeps the name and the other gets an alias, so a delete by alias must hit the lower-case file
// and leave its twin.
TEST_F(DosFiles, DeleteGoesByDosNameAndLeavesTheTwin)
{
    WriteHost("README.TXT", "upper");
    WriteHost("readme.txt", "lower"); // shows as RE~97TWH.TXT
    WriteHost("Report 2024.pdf", "pdf");
    EXPECT_EQ(pc::DosDelete("T:\\re~97twh.txt"), pc::DosOk);
    EXPECT_FALSE(HostExists("readme.txt"));
    EXPECT_TRUE(HostExists("README.TXT"));
    EXPECT_EQ(pc::DosDelete("T:\\RE~B445T.PDF"), pc::DosOk);
    EXPECT_FALSE(HostExists("Report 2024.pdf"));
    EXPECT_EQ(pc::DosDelete("T:\\RE~B445T.PDF"), pc::DosFileNotFound);

    // A link goes, not what it points to.
    ASSERT_EQ(::symlink(Host("README.TXT").c_str(), Host("LINK").c_str()), 0);
    // This link points to nothing. Deleting it has to work on the link's own name, since following
    // it would end in a missing file.
    ASSERT_EQ(::symlink(Host("gone").c_str(), Host("DANGLING").c_str()), 0);
    EXPECT_EQ(pc::DosDelete("T:\\LINK"), pc::DosOk);
    EXPECT_EQ(pc::DosDelete("T:\\DANGLING"), pc::DosOk);
    EXPECT_TRUE(HostExists("README.TXT"));
    EXPECT_FALSE(HostExists("LINK"));
    EXPECT_FALSE(HostExists("DANGLING"));
}

// Starts from DosOk, which holds because SetUp resets the state. The value changes with a failure
// and not with a success, so a program may ask for it after other calls have gone well.
TEST_F(DosFiles, ExtendedErrorKeepsTheLastFailure)
{
    WriteHost("A.TXT", "a");
    EXPECT_EQ(pc::DosExtendedError(), pc::DosOk);
    EXPECT_EQ(pc::DosOpen("T:\\NONE.TXT", 0).Error, pc::DosFileNotFound);
    auto opened = pc::DosOpen("T:\\A.TXT", 0);
    ASSERT_FALSE(opened.Failed());
    EXPECT_EQ(pc::DosExtendedError(), pc::DosFileNotFound) << "a success does not clear it";
    EXPECT_EQ(pc::DosChangeDirectory("T:\\NONE"), pc::DosPathNotFound);
    EXPECT_EQ(pc::DosExtendedError(), pc::DosPathNotFound);
}

using DosFind = DosTest;
using DosDirectories = DosTest;
using DosRenames = DosTest;
using DosAttributeServices = DosTest;
using DosDriveServices = DosTest;
using DosCriticalErrors = DosTest;

// Every name find first and next give for a pattern and a mask, in their order.
std::vector<std::string> FoundNames(const std::string& pattern, uint8_t mask, pc::DosError& first)
{
    // The result of find first goes to the caller through the reference, and the list stays empty
    // if it failed. That lets a test tell an ended search from a wrong path.
    std::vector<std::string> names;
    pc::DosFindData found;
    first = pc::DosFindFirst(pattern, mask, found);
    if (first != pc::DosOk)
        return names;
    // Find first has already filled in one entry, so it is stored before find next is asked for
    // another. The search goes on from what found holds, so the same object is passed each time.
    do
        names.push_back(found.Name.Str());
    while (pc::DosFindNext(found) == pc::DosOk);
    // A walk has to end because nothing is left; a different error in the middle would otherwise
    // look like a shorter list.
    EXPECT_EQ(pc::DosExtendedError(), pc::DosNoMoreFiles) << pattern;
    return names;
}

TEST_F(DosFind, MasksAndPatternsAsDosAppliesThem)
{
    MakeDir("SUB");
    WriteHost("SUB/FILE.TXT", "12345");
    WriteHost("SUB/README", "");
    WriteHost("SUB/RO.TXT", "");
    ASSERT_EQ(::chmod(Host("SUB/RO.TXT").c_str(), 0444), 0);
    WriteHost("SUB/Report 2024.pdf", ""); // RE~B445T.PDF
    WriteHost("SUB/.hidden", ""); // HI~8LEG5, hidden by its dot
    WriteHost("SUB/SYS.BIN", "");
    // 0x24 is archive and system. The host has no such mark of its own in a file's mode, so it is
    // set through the attribute functions.
    ASSERT_EQ(pc::SetHostDosAttributes(Host("SUB/SYS.BIN"), 0x24), pc::DosOk);
    MakeDir("SUB/DIR");
    MakeDir("SUB/.git"); // GI~FAZNJ, a hidden directory

    using Names = std::vector<std::string>;
    // The order is that of the host names and not of the aliases. "Report 2024.pdf" comes after
    // "RO.TXT" because a lower-case e is a higher byte than a capital O, so RE~B445T.PDF stands
    // last.
    const Names plain = { "FILE.TXT", "README", "RO.TXT", "RE~B445T.PDF" };
    // Puts extra names before and after the normal files, which belong in each of the lists built
    // with it. Names starting with a dot or D sort before FILE.TXT and SYS.BIN sorts after the
    // rest, so two groups are enough.
    auto with = [&](Names front, Names back = {}) {
        Names all = front;
        all.insert(all.end(), plain.begin(), plain.end());
        all.insert(all.end(), back.begin(), back.end());
        return all;
    };
    struct Case {
        const char* Pattern;
        uint8_t Mask;
        Names Found; // in the order of the host names, bytewise
    };
    // Hidden, system and directory entries are added to the normal files when their mask bit is
    // set, and an entry with two such bits needs both. GI~FAZNJ is hidden and a directory: it is
    // missing for 0x10 and appears for 0x16, which is 0x10, 0x04 and 0x02 together.
    const Case cases[] = {
        { "*.*", 0x00, plain }, // normal files always
        { "*.*", 0x21, plain }, // read-only and archive never matter
        { "*.*", 0x10, with({ ".", "..", "DIR" }) }, // "." and ".." first
        { "*.*", 0x02, with({ "HI~8LEG5" }) }, { "*.*", 0x04, with({}, { "SYS.BIN" }) },
        { "*.*", 0x16, with({ ".", "..", "GI~FAZNJ", "HI~8LEG5", "DIR" }, { "SYS.BIN" }) },
        { "*.TXT", 0x00, { "FILE.TXT", "RO.TXT" } },
        { "*", 0x10, { ".", "..", "DIR", "README" } }, // names without extension
        { "R*.*", 0x00, { "README", "RO.TXT", "RE~B445T.PDF" } },
        { "R?.*", 0x00, { "RO.TXT" } }, // "?" also matches the blanks of a short name
        { "re~b445t.*", 0x00, { "RE~B445T.PDF" } }, // aliases, in any case
        { "FILE.TXTX", 0x00, { "FILE.TXT" } }, // beyond three characters nothing counts
        { "NONE.*", 0x16, {} }, { "*.*", 0x08, {} }, // no label outside the root
    };
    for (const auto& c : cases) {
        pc::DosError first = pc::DosOk;
        Names found = FoundNames(std::string("T:\\SUB\\") + c.Pattern, c.Mask, first);
        EXPECT_EQ(found, c.Found) << c.Pattern << " mask " << int(c.Mask);
        // An empty list is expected to come with DosNoMoreFiles from find first itself; there is
        // no success without an entry.
        EXPECT_EQ(first, c.Found.empty() ? pc::DosNoMoreFiles : pc::DosOk) << c.Pattern;
    }

    struct Entry {
        const char* Name;
        uint8_t Attribute;
        uint64_t Size;
    };
    // Size and attributes per entry: a file with nothing special still shows the archive bit 0x20,
    // directories show 0x10 without it and a size of 0. The leading dot adds 0x02, giving 0x22 for
    // the file and 0x12 for the directory.
    const Entry entries[] = {
        { "FILE.TXT", 0x20, 5 },
        { "RO.TXT", 0x21, 0 },
        { "HI~8LEG5", 0x22, 0 },
        { "SYS.BIN", 0x24, 0 },
        { "DIR", 0x10, 0 },
        { "GI~FAZNJ", 0x12, 0 },
        { "..", 0x10, 0 },
    };
    for (const auto& e : entries) {
        pc::DosFindData found;
        ASSERT_EQ(pc::DosFindFirst(std::string("T:\\SUB\\") + e.Name, 0x16, found), pc::DosOk)
            << e.Name;
        EXPECT_EQ(found.Name, std::string_view(e.Name));
        EXPECT_EQ(found.Attribute, e.Attribute) << e.Name;
        EXPECT_EQ(found.Size, e.Size) << e.Name;
    }
}

TEST_F(DosFind, TheRootShowsTheVolumeLabelAndNoDots)
{
    WriteHost("A.TXT", "a");
    MakeDir("SUB");
    // The label has 11 characters and is shown like a file name, split after the eighth: DATENPLA
    // and TTE with a dot between them.
    pc::SetDriveLabel(DriveT, std::string("DATENPLATTE"));
    using Names = std::vector<std::string>;
    struct Case {
        const char* Path;
        uint8_t Mask;
        Names Found;
    };
    // Once read-only and archive are taken away, a mask of just 0x08 asks for the label and
    // ignores the pattern: 0x29 without 0x21 is 0x08. With further bits, as in 0x3F, the label is
    // one entry among others and has to match the pattern like them.
    const Case cases[] = {
        { "T:\\*.*", 0x08, { "DATENPLA.TTE" } }, // the label alone, as a name with a dot
        { "T:\\*.*", 0x29, { "DATENPLA.TTE" } }, // read-only and archive do not count
        { "T:\\NOTHING", 0x08, { "DATENPLA.TTE" } }, // the pattern does not count either
        { "T:\\*.*", 0x3F, { "DATENPLA.TTE", "A.TXT", "SUB" } }, // the label comes first
        { "T:\\A*.*", 0x3F, { "A.TXT" } }, // here the pattern counts
        { "T:\\*.*", 0x10, { "A.TXT", "SUB" } }, // no "." or ".." at the root
        { "T:\\SUB\\*.*", 0x08, {} },
        { "T:\\SUB\\*.*", 0x3F, { ".", ".." } },
    };
    for (const auto& c : cases) {
        pc::DosError first = pc::DosOk;
        EXPECT_EQ(FoundNames(c.Path, c.Mask, first), c.Found) << c.Path << " mask " << int(c.Mask);
    }
    pc::DosFindData label;
    ASSERT_EQ(pc::DosFindFirst("T:\\*.*", 0x08, label), pc::DosOk);
    EXPECT_EQ(label.Attribute, 0x08);
    EXPECT_EQ(label.Size, 0u);

    // Without a label the probe of an empty drive finds nothing, which is no error of the
    // drive.
    pc::SetDriveLabel(DriveT, std::string());
    // The path is valid and the drive is there, so the answer is that nothing was found.
    // SetDriveLabel with an empty string takes the label away again.
    EXPECT_EQ(pc::DosFindFirst("T:\\*.*", 0x08, label), pc::DosNoMoreFiles);
}

TEST_F(DosFind, FailuresGiveTheDosCodes)
{
    WriteHost("FILE", "x");
    struct Case {
        std::string Path;
        pc::DosError Error;
    };
    // The drive is judged before the rest of the path, so "Q:\A.B.C" reports the drive although
    // its pattern is malformed too. The last row has 133 characters, beyond the 127 a path may
    // have.
    const Case cases[] = {
        { "T:\\NONE\\*.*", pc::DosPathNotFound },
        { "T:\\FILE\\*.*", pc::DosPathNotFound }, // a file on the way
        { "Q:\\*.*", pc::DosInvalidDrive },
        { "Q:\\A.B.C", pc::DosInvalidDrive }, // the drive is looked at first
        { "T:\\A.B.C", pc::DosPathNotFound }, // two dots
        { "T:\\", pc::DosPathNotFound }, // no pattern at all
        { "T:\\A[1].*", pc::DosPathNotFound }, // a character no DOS name has
        { "T:\\" + std::string(130, 'A'), pc::DosPathNotFound },
    };
    for (const auto& c : cases) {
        pc::DosFindData found;
        EXPECT_EQ(pc::DosFindFirst(c.Path, 0x3F, found), c.Error) << c.Path;
        EXPECT_EQ(pc::DosExtendedError(), c.Error) << c.Path;
        // A failed find first must leave found in a state where the search is over, so that a
        // caller who asks on does not receive entries of an earlier search.
        EXPECT_EQ(pc::DosFindNext(found), pc::DosNoMoreFiles) << "nothing goes on after " << c.Path;
    }
    pc::DosFindData unused;
    // The same holds for an object that no find first has filled.
    EXPECT_EQ(pc::DosFindNext(unused), pc::DosNoMoreFiles);
}

TEST_F(DosFind, AWalkSeesTheDirectoryAsItWasAtFindFirst)
{
    WriteHost("A.TXT", "");
    WriteHost("B.TXT", "");
    WriteHost("C.TXT", "");
    pc::DosFindData found;
    // The names are collected here. In what follows, B.TXT disappears and AA.TXT appears before
    // the walk goes on.
    ASSERT_EQ(pc::DosFindFirst("T:\\*.TXT", 0, found), pc::DosOk);
    EXPECT_EQ(found.Name, std::string_view("A.TXT"));
    // Deleting as it goes, as a tree delete does, and making new names, as a copy into the
    // same directory does: nothing is found twice and nothing new turns up.
    ASSERT_EQ(pc::DosDelete("T:\\A.TXT"), pc::DosOk);
    ASSERT_EQ(pc::DosDelete("T:\\B.TXT"), pc::DosOk);
    auto made = pc::DosCreate("T:\\AA.TXT", 0x20);
    ASSERT_FALSE(made.Failed());
    pc::DosClose(made.Value);
    ASSERT_EQ(pc::DosFindNext(found), pc::DosOk);
    // B.TXT was in the collected list but is gone, so it is passed over. AA.TXT would sort before
    // C.TXT but is not in the list, so C.TXT comes next and ends the walk.
    EXPECT_EQ(found.Name, std::string_view("C.TXT"));
    EXPECT_EQ(pc::DosFindNext(found), pc::DosNoMoreFiles);
}

TEST_F(DosFind, SizesDatesAndLinksOfTheHost)
{
    WriteHost("BIG.BIN", "");
    ASSERT_EQ(::truncate(Host("BIG.BIN").c_str(), int64_t(5) << 30), 0); // sparse
    WriteHost("FUTURE", "");
    // The first entry leaves the access time as it is; the second sets the modification time,
    // which is the one a DOS directory shows.
    timespec future[2] = { { 0, UTIME_OMIT }, { 7258118400, 0 } }; // the year 2200
    ASSERT_EQ(::utimensat(AT_FDCWD, Host("FUTURE").c_str(), future, 0), 0);
    MakeDir("REAL");
    ASSERT_EQ(::symlink(Host("REAL").c_str(), Host("LINKDIR").c_str()), 0);
    ASSERT_EQ(::symlink(Host("gone").c_str(), Host("DANGLING").c_str()), 0);

    pc::DosFindData found;
    ASSERT_EQ(pc::DosFindFirst("T:\\BIG.BIN", 0, found), pc::DosOk);
    EXPECT_EQ(found.Size, uint64_t(5) << 30);
    // 5 GiB is 0x140000000. Cutting it to 32 bits would report 1 GiB; stopping at 0xFFFFFFFF at
    // least tells the program that the file is very large.
    EXPECT_EQ(found.Size32(), 0xFFFFFFFFu) << "the DTA's 32 bits stop at the top";
    struct stat st { };
    ASSERT_EQ(::stat(Host("BIG.BIN").c_str(), &st), 0);
    EXPECT_EQ(found.PackedTime(), pc::DosDateTimeOf(st.st_mtim.tv_sec));

    ASSERT_EQ(pc::DosFindFirst("T:\\FUTURE", 0, found), pc::DosOk);
    // A DOS date counts years from 1980 in seven bits, so 127 stands for 2107. With month 12 and
    // day 31 this is the last date the format holds, and a time beyond it is held there.
    EXPECT_EQ(found.Date, (127 << 9) | (12 << 5) | 31) << "clamped to the last DOS day";

    ASSERT_EQ(pc::DosFindFirst("T:\\LINKDIR", 0x10, found), pc::DosOk);
    EXPECT_EQ(found.Attribute, 0x10) << "a link shows what it points to";
    EXPECT_TRUE(found.SymbolicLink) << "and says it is a link, so walks stay out";
    // With no target to describe, the dangling link is shown as an ordinary file with the archive
    // bit, and a mask of 0 is enough to find it. It is still marked as a link.
    ASSERT_EQ(pc::DosFindFirst("T:\\DANGLING", 0, found), pc::DosOk);
    EXPECT_EQ(found.Attribute, 0x20);
    EXPECT_TRUE(found.SymbolicLink);
    ASSERT_EQ(pc::DosFindFirst("T:\\REAL", 0x10, found), pc::DosOk);
    EXPECT_FALSE(found.SymbolicLink);
}

TEST_F(DosDirectories, MakeAndRemoveAsDosDoes)
{
    WriteHost("FILE.TXT", "x");
    MakeDir("FULL");
    WriteHost("FULL/X", "x");
    MakeDir("CUR");
    MakeDir("REAL");
    ASSERT_EQ(::symlink(Host("REAL").c_str(), Host("LINK").c_str()), 0);
    // T:\CUR becomes the current directory so that its removal can be tried below; that case has
    // an error code of its own.
    ASSERT_EQ(pc::DosChangeDirectory("T:\\CUR"), pc::DosOk);

    // A new directory is seen at once, also within the second the listing was read in.
    pc::DosFindData found;
    // This search also reads the listing of the root before the new directory exists. If that
    // listing were simply kept, the search after the creation would miss it.
    ASSERT_EQ(pc::DosFindFirst("T:\\NEWDIR", 0x10, found), pc::DosNoMoreFiles);
    EXPECT_EQ(pc::DosMakeDirectory("T:\\NewDir"), pc::DosOk);
    EXPECT_TRUE(HostExists("NewDir")) << "made as DOS passed the name";
    EXPECT_EQ(pc::DosFindFirst("T:\\NEWDIR", 0x10, found), pc::DosOk);

    struct Case {
        const char* What;
        std::function<pc::DosError()> Run;
        pc::DosError Error;
    };
    // The order matters: the first row needs NEWDIR to exist, the last one removes it. Trying to
    // make something that is there gives access denied, whether it is a directory, a file or the
    // root.
    const Case cases[] = {
        { "make an existing one", [] { return pc::DosMakeDirectory("T:\\NEWDIR"); },
            pc::DosAccessDenied },
        { "make over a file", [] { return pc::DosMakeDirectory("T:\\FILE.TXT"); },
            pc::DosAccessDenied },
        { "make in a missing one", [] { return pc::DosMakeDirectory("T:\\NONE\\X"); },
            pc::DosPathNotFound },
        { "make the root", [] { return pc::DosMakeDirectory("T:\\"); }, pc::DosAccessDenied },
        { "remove one that is not empty", [] { return pc::DosRemoveDirectory("T:\\FULL"); },
            pc::DosAccessDenied },
        { "remove the current one", [] { return pc::DosRemoveDirectory("T:\\CUR"); },
            pc::DosRemoveCurrentDirectory },
        { "remove a file", [] { return pc::DosRemoveDirectory("T:\\FILE.TXT"); },
            pc::DosPathNotFound },
        { "remove a missing one", [] { return pc::DosRemoveDirectory("T:\\NONE"); },
            pc::DosPathNotFound },
        { "remove the root", [] { return pc::DosRemoveDirectory("T:\\"); }, pc::DosAccessDenied },
        { "remove through a link", [] { return pc::DosRemoveDirectory("T:\\LINK"); },
            pc::DosPathNotFound },
        { "remove an empty one", [] { return pc::DosRemoveDirectory("T:\\NEWDIR"); }, pc::DosOk },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.Run(), c.Error) << c.What;
        // A success leaves the extended error as it was, so after the last row it would still hold
        // the failure of the row before.
        if (c.Error != pc::DosOk) {
            EXPECT_EQ(pc::DosExtendedError(), c.Error) << c.What;
        }
    }
    // Made as NewDir and removed as NEWDIR: the removal finds the host name whatever case the DOS
    // path was given in.
    EXPECT_FALSE(HostExists("NewDir"));
    EXPECT_TRUE(HostExists("FULL/X"));
    EXPECT_TRUE(HostExists("REAL")) << "what a link points to stays";
    EXPECT_TRUE(HostExists("LINK"));
    EXPECT_EQ(pc::DosFindFirst("T:\\NEWDIR", 0x10, found), pc::DosNoMoreFiles) << "seen at once";
}

TEST_F(DosRenames, RenameNeverReplacesAndStaysOnItsDrive)
{
    MakeDir("DIR");
    MakeDir("DIR/SUB");
    MakeDir("u");
    WriteHost("A.TXT", "a");
    WriteHost("B.TXT", "b");
    WriteHost("Report 2024.pdf", "pdf");
    WriteHost("RO.TXT", "ro");
    ASSERT_EQ(::chmod(Host("RO.TXT").c_str(), 0444), 0);
    // U: lies in a directory below T:, on the same host file system, where the host could rename
    // freely. The refusal in the table therefore comes from comparing drives and not from the
    // host.
    ASSERT_EQ(pc::MapDrive(DriveU, Host("u")), pc::DosOk);
    struct Case {
        const char* From;
        const char* To;
        pc::DosError Error;
    };
    // The successful rows come last because they change what the others rely on. A.TXT first moves
    // into DIR as Moved.txt, then DIR becomes DIR2, so the file ends up as DIR2/Moved.txt.
    const Case cases[] = {
        { "T:\\A.TXT", "T:\\B.TXT", pc::DosAccessDenied }, // onto an existing file
        { "T:\\A.TXT", "T:\\a.txt", pc::DosAccessDenied }, // onto itself
        { "T:\\A.TXT", "T:\\DIR", pc::DosAccessDenied }, // onto a directory
        { "T:\\NONE.TXT", "T:\\C.TXT", pc::DosFileNotFound },
        { "T:\\A.TXT", "T:\\NONE\\A.TXT", pc::DosPathNotFound },
        { "T:\\A.TXT", "U:\\A.TXT", pc::DosNotSameDevice },
        { "T:\\DIR", "T:\\DIR\\SUB\\DIR", pc::DosAccessDenied }, // into itself
        { "T:\\", "T:\\ROOT", pc::DosAccessDenied },
        { "T:\\A.TXT", "T:\\DIR\\Moved.txt", pc::DosOk }, // a move on the drive
        { "T:\\RE~B445T.PDF", "T:\\REPORT.PDF", pc::DosOk }, // an alias
        { "T:\\RO.TXT", "T:\\RO2.TXT", pc::DosOk }, // read-only files rename
        { "T:\\DIR", "T:\\DIR2", pc::DosOk },
    };
    // Rows are not reset between runs, so a refused rename that did its work after all would make
    // later rows fail too.
    for (const auto& c : cases)
        EXPECT_EQ(pc::DosRename(c.From, c.To), c.Error) << c.From << " -> " << c.To;
    EXPECT_EQ(ReadHost("B.TXT"), "b") << "nothing is replaced";
    EXPECT_EQ(ReadHost("DIR2/Moved.txt"), "a") << "named as DOS passed it";
    EXPECT_FALSE(HostExists("A.TXT"));
    EXPECT_EQ(ReadHost("REPORT.PDF"), "pdf");
    EXPECT_FALSE(HostExists("Report 2024.pdf"));
    EXPECT_EQ(ReadHost("RO2.TXT"), "ro");
    EXPECT_TRUE(HostExists("DIR2/SUB"));
    // The listings show the new names at once.
    pc::DosFindData found;
    EXPECT_EQ(pc::DosFindFirst("T:\\DIR2\\MOVED.TXT", 0, found), pc::DosOk);
    EXPECT_EQ(pc::DosFindFirst("T:\\A.TXT", 0, found), pc::DosNoMoreFiles);
}

TEST_F(DosRenames, AcrossHostFileSystemsOnOneDriveIsNotTheSameDevice)
{
    // C: is the host root and holds both /tmp and a tmpfs.
    auto tmpfs = TempMount::Make("tmpfs", "size=64k");
    // Where no tmpfs can be mounted, the shared memory directory takes its place as a second file
    // system.
    std::string other = tmpfs ? tmpfs->Dir() : "/dev/shm";
    WriteHost("A.TXT", "a");
    // Without T: both paths lie on C:. The comparison of drive letters then finds nothing to
    // refuse, and the answer has to come from the host's own error for a rename across file
    // systems.
    pc::ConfigureDrives("");
    auto from = pc::DosPathOf(Host("A.TXT"));
    auto into = pc::DosDirectoryOf(other);
    ASSERT_FALSE(from.Failed());
    ASSERT_FALSE(into.Failed());
    // DosDirectoryOf ends its result with a backslash, so the file name can be added directly.
    EXPECT_EQ(pc::DosRename(from.Value, into.Value + "KARU-A.TXT"), pc::DosNotSameDevice);
    EXPECT_EQ(ReadHost("A.TXT"), "a");
}

// After each call the attributes are read back, also when it was refused: a row with an error has
// to show the value left by the row before it.
TEST_F(DosAttributeServices, GetAndSetByDosPath)
{
    WriteHost("FILE.TXT", "x");
    MakeDir("DIR");
    struct Case {
        const char* Path;
        uint16_t Set;
        pc::DosError Error;
        uint16_t After;
    };
    // 0x27 sets read-only, hidden, system and archive together. Label, directory and 0x40 cannot
    // be set on a file. For a directory, 0x10 may be given or left out and is reported either way:
    // setting 0x01 reads back as 0x11.
    const Case cases[] = {
        { "T:\\FILE.TXT", 0x27, pc::DosOk, 0x27 },
        { "T:\\FILE.TXT", 0x00, pc::DosOk, 0x00 },
        { "T:\\FILE.TXT", 0x08, pc::DosAccessDenied, 0x00 }, // no label is made this way
        { "T:\\FILE.TXT", 0x10, pc::DosAccessDenied, 0x00 }, // nor a directory
        { "T:\\FILE.TXT", 0x40, pc::DosAccessDenied, 0x00 },
        { "T:\\DIR", 0x12, pc::DosOk, 0x12 }, // a directory may keep its own bit
        { "T:\\DIR", 0x01, pc::DosOk, 0x11 },
        { "T:\\", 0x02, pc::DosAccessDenied, 0x10 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pc::DosSetAttributes(c.Path, c.Set), c.Error) << c.Path << " " << c.Set;
        EXPECT_EQ(pc::DosGetAttributes(c.Path).Value, c.After) << c.Path << " " << c.Set;
    }
    // Takes the read-only mark of the last DIR row away again.
    pc::DosSetAttributes("T:\\DIR", 0);
    EXPECT_EQ(pc::DosGetAttributes("T:\\NONE.TXT").Error, pc::DosFileNotFound);
    EXPECT_EQ(pc::DosSetAttributes("T:\\NONE\\X", 0), pc::DosPathNotFound);
}

TEST_F(DosAttributeServices, AttributesAndTimesLeaveTheListingsAlone)
{
    WriteHost("FILE.TXT", "x");
    // A directory changed a while ago, so its listing is kept (see dos_names.h).
    timespec past[2] = { { 0, UTIME_OMIT }, { ::time(nullptr) - 60, 0 } };
    // Placed after the file was written, since making a file sets the directory's time to now.
    ASSERT_EQ(::utimensat(AT_FDCWD, m_dir.c_str(), past, 0), 0);
    pc::DosFindData found;
    ASSERT_EQ(pc::DosFindFirst("T:\\*.*", 0, found), pc::DosOk);
    // Opened before the attributes change: 0x03 includes read-only, and an open for writing would
    // be refused after that.
    auto file = pc::DosOpen("T:\\FILE.TXT", pc::DosOpenReadWrite);
    ASSERT_FALSE(file.Failed());
    // The counter is taken after the search and the open, which may read the directory themselves.
    // What is compared is just the work of the three calls that follow.
    uint64_t scans = pc::DosNames().Scans;
    ASSERT_EQ(pc::DosSetAttributes("T:\\FILE.TXT", 0x03), pc::DosOk);
    // The time comes before the date: 0x7000 is 14:00:00 and 0x2021 is 1996-01-01.
    ASSERT_EQ(pc::DosSetFileTime(file.Value, 0x7000, 0x2021), pc::DosOk);
    ASSERT_EQ(pc::DosGetAttributes("T:\\FILE.TXT").Value, 0x03);
    EXPECT_EQ(pc::DosNames().Scans, scans) << "no directory was read again";
    pc::DosClose(file.Value);
    pc::DosSetAttributes("T:\\FILE.TXT", 0);
}

TEST_F(DosFiles, FileTimesAndDuplicateHandles)
{
    auto file = pc::DosCreate("T:\\A.TXT", 0x20);
    ASSERT_FALSE(file.Failed());
    const uint16_t date = (15 << 9) | (7 << 5) | 5; // 1995-07-05
    // Seconds are stored in steps of two, so the 3 at the end stands for 6 seconds. An odd second
    // could not be set and read back unchanged.
    const uint16_t time = (14 << 11) | (3 << 5) | 3; // 14:03:06
    // The write comes before the time is set, because writing to the file would move its
    // modification time to now.
    ASSERT_EQ(pc::DosWrite(file.Value, "abc", 3).Value, 3);
    ASSERT_EQ(pc::DosSetFileTime(file.Value, time, date), pc::DosOk);
    // Both halves come back in one 32-bit value, the date in the upper 16 bits and the time in the
    // lower ones.
    EXPECT_EQ(pc::DosGetFileTime(file.Value).Value, uint32_t(date) << 16 | time);
    struct stat st { };
    ASSERT_EQ(::stat(Host("A.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, pc::UnixTimeOf(date, time));

    auto twin = pc::DosDuplicateHandle(file.Value);
    ASSERT_FALSE(twin.Failed());
    EXPECT_NE(twin.Value, file.Value);
    // A seek of 0 from the current position just asks where it is. The 3 comes from the bytes
    // written through the first handle, so the two numbers share one open file.
    EXPECT_EQ(pc::DosSeek(twin.Value, 0, pc::DosSeekCurrent).Value, 3) << "one position for both";
    ASSERT_EQ(pc::DosClose(file.Value), pc::DosOk);
    // Closing one number must not close the file while the other still refers to it. The write
    // goes on at position 3 and makes "abc" into "abcd".
    EXPECT_EQ(pc::DosWrite(twin.Value, "d", 1).Value, 1) << "the twin lives on";
    EXPECT_EQ(pc::DosClose(twin.Value), pc::DosOk);
    EXPECT_EQ(ReadHost("A.TXT"), "abcd");
    // The closed number has not been given out again, so it is invalid for these services as well,
    // although the file it stood for is still there.
    EXPECT_EQ(pc::DosDuplicateHandle(file.Value).Error, pc::DosInvalidHandle);
    EXPECT_EQ(pc::DosGetFileTime(file.Value).Error, pc::DosInvalidHandle);
}

TEST_F(DosDriveServices, FreeSpaceInBytesAndInDosForm)
{
    auto tmpfs = TempMount::Make("tmpfs", "size=64k");
    // Mounting needs rights the test may not have; without a mount the exact figures are left out
    // and the test goes on with C:.
    if (tmpfs) {
        ASSERT_EQ(pc::MapDrive(DriveU, tmpfs->Dir()), pc::DosOk);
        auto space = pc::DosDiskSpaceOf(DriveU + 1);
        ASSERT_FALSE(space.Failed());
        EXPECT_EQ(space.Value.TotalBytes, 65536u);
        auto dos = pc::DosGetFreeSpace(DriveU + 1);
        ASSERT_FALSE(dos.Failed());
        EXPECT_EQ(dos.Value.BytesPerSector, 512);
        EXPECT_EQ(dos.Value.SectorsPerCluster, 1);
        // 64 KiB in clusters of one 512-byte sector make 128. Total and free bytes come from the
        // other service, so the two views of the same drive are checked against each other.
        EXPECT_EQ(dos.Value.TotalClusters, 128);
        EXPECT_EQ(uint64_t(dos.Value.AvailableClusters) * 512, space.Value.FreeBytes);

        // A full disk: the write that does not fit returns the shorter count, no error.
        auto file = pc::DosCreate("U:\\FULL.BIN", 0x20);
        ASSERT_FALSE(file.Failed());
        std::vector<char> block(30000, 'x');
        uint64_t total = 0;
        // Four blocks would be 120000 bytes, more than the 65536 the disk can hold, so one of them
        // has to come back short and end the loop.
        for (int i = 0; i < 4; ++i) {
            auto written = pc::DosWrite(file.Value, block.data(), 30000);
            EXPECT_EQ(written.Error, pc::DosOk);
            total += written.Value;
            if (written.Value < 30000)
                break;
        }
        EXPECT_LT(total, 120000u);
        EXPECT_GT(total, 0u);
        pc::DosClose(file.Value);
        // The sum of the counts has to equal the real size of the file, so no byte was reported
        // that is not there.
        EXPECT_EQ(std::filesystem::file_size(tmpfs->Dir() + "/FULL.BIN"), total);
    }
    // C: is the host root: over 2 GiB the DOS form stops at 65535 clusters of 32 KiB, the
    // bytes go on in 64 bits.
    ASSERT_FALSE(pc::ConfigureDrives("").size());
    auto root = pc::DosDiskSpaceOf(3);
    ASSERT_FALSE(root.Failed());
    auto dos = pc::DosGetFreeSpace(3);
    ASSERT_FALSE(dos.Failed());
    // 64 sectors of 512 bytes make a cluster of 32 KiB, and 65535 of them come to just under 2
    // GiB. The exact figures can be expected only where the host's root is larger than that.
    if (root.Value.TotalBytes > (uint64_t(2) << 30)) {
        EXPECT_EQ(dos.Value.SectorsPerCluster, 64);
        EXPECT_EQ(dos.Value.TotalClusters, 65535);
    }
    EXPECT_EQ(pc::DosGetFreeSpace('Q' - 'A' + 1).Error, pc::DosInvalidDrive);
    EXPECT_EQ(pc::DosDiskSpaceOf('Q' - 'A' + 1).Error, pc::DosInvalidDrive);
}

TEST_F(DosDriveServices, IoctlAnswersByDriveKind)
{
    using K = pc::HostDriveKind;
    struct Case {
        K Kind;
        pc::DosResult<uint8_t> Removable; // 4408h
        uint16_t Attributes; // 4409h
        pc::DosResult<uint8_t> DeviceType; // 440Dh, CX = 0860h
        pc::DosResult<uint8_t> LogicalDrive; // 440Eh
    };
    // Sets the error and leaves the value at its default. The loop compares values for refused
    // rows too, so a refused call has to return the default value as well.
    const pc::DosResult<uint8_t> invalid_function { .Error = pc::DosInvalidFunction };
    // The removable answer is the reverse of what one might expect: 0 means the medium can be
    // changed and 1 that it cannot. Remote and CD-ROM drives both answer as remote, with 0x1000,
    // and refuse the other three calls.
    const Case cases[] = {
        { K::Fixed, { .Value = 1 }, 0x0842, { .Value = 5 }, { .Value = 0 } },
        { K::Ram, { .Value = 1 }, 0x0842, { .Value = 7 }, { .Value = 0 } },
        { K::Removable, { .Value = 0 }, 0x0842, { .Value = 7 }, { .Value = 0 } },
        { K::Remote, invalid_function, 0x1000, invalid_function, invalid_function },
        { K::CdRom, invalid_function, 0x1000, invalid_function, invalid_function },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Kind));
        // The kind is set by hand because T: is the same host directory in each row; nothing about
        // the directory itself changes.
        pc::SetDriveKind(DriveT, c.Kind);
        auto removable = pc::DosIoctlRemovable(DriveT + 1);
        EXPECT_EQ(removable.Error, c.Removable.Error);
        EXPECT_EQ(removable.Value, c.Removable.Value);
        EXPECT_EQ(pc::DosIoctlRemote(DriveT + 1).Value, c.Attributes);
        auto parameters = pc::DosIoctlDeviceParameters(0); // 0: the current drive, T:
        EXPECT_EQ(parameters.Error, c.DeviceType.Error);
        EXPECT_EQ(parameters.Value.DeviceType, c.DeviceType.Value);
        auto logical = pc::DosIoctlLogicalDrive(DriveT + 1);
        EXPECT_EQ(logical.Error, c.LogicalDrive.Error);
        EXPECT_EQ(logical.Value, c.LogicalDrive.Value);
    }
    const uint8_t missing = 'Q' - 'A' + 1;
    EXPECT_EQ(pc::DosIoctlRemovable(missing).Error, pc::DosInvalidDrive);
    EXPECT_EQ(pc::DosIoctlRemote(missing).Error, pc::DosInvalidDrive);
    EXPECT_EQ(pc::DosIoctlDeviceParameters(missing).Error, pc::DosInvalidDrive);
    EXPECT_EQ(pc::DosIoctlLogicalDrive(missing).Error, pc::DosInvalidDrive);
    EXPECT_EQ(pc::DosExtendedError(), pc::DosInvalidDrive);
}

TEST_F(DosDriveServices, MscdexListsTheCdRomDrives)
{
    MakeDir("d");
    MakeDir("f");
    EXPECT_EQ(pc::MscdexInstallCheck().Count, 0);
    // F: is mapped before D:, yet D: is expected as the first drive: the answer goes by letter and
    // not by the order of mapping.
    ASSERT_EQ(pc::MapDrive('F' - 'A', Host("f")), pc::DosOk);
    ASSERT_EQ(pc::MapDrive('D' - 'A', Host("d")), pc::DosOk);
    pc::SetDriveKind('F' - 'A', pc::HostDriveKind::CdRom);
    pc::SetDriveKind('D' - 'A', pc::HostDriveKind::CdRom);
    pc::SetDriveKind('E' - 'A', pc::HostDriveKind::CdRom); // no such drive: not counted
    pc::MscdexDrives drives = pc::MscdexInstallCheck();
    // Three drives were given the CD-ROM kind, but E: has no mapping, so two are counted.
    EXPECT_EQ(drives.Count, 2);
    EXPECT_EQ(drives.First, 'D' - 'A');
    EXPECT_EQ(pc::DosVersion().Major, 6);
}

TEST_F(DosDriveServices, FileNamesParseIntoAnFcb)
{
    // Copies exactly 8 and 3 characters, so both literals must be padded with blanks to that
    // length; a shorter one would be read past its end.
    auto fcb_of = [](const char* name, const char* ext, uint8_t drive) {
        pc::DosFcbName fcb;
        fcb.Drive = drive;
        std::copy_n(name, 8, fcb.Name.begin());
        std::copy_n(ext, 3, fcb.Extension.begin());
        return fcb;
    };
    // A block with earlier content, so that it can be seen which fields a parse keeps and which it
    // overwrites.
    const pc::DosFcbName old = fcb_of("OLDNAME ", "OLD", 4);
    struct Case {
        const char* Text;
        uint8_t Flags;
        uint8_t Status;
        size_t Consumed;
        pc::DosFcbName Fcb;
    };
    // Consumed says how far the parser got in the text: "  t:*.bat" is two blanks, the drive with
    // its colon and five characters, so 9. Long names are read to their end though they are cut:
    // "longfilename.text" gives 17 with LONGFILE and TEX. A star fills the rest of its field with
    // question marks, and the status turns to 1 for wildcards.
    const Case cases[] = {
        { "file.txt", 0x00, 0, 8, fcb_of("FILE    ", "TXT", 0) },
        { "  t:*.bat rest", 0x00, 1, 9, fcb_of("????????", "BAT", DriveT + 1) },
        { ";,a?b.c", 0x01, 1, 7, fcb_of("A?B     ", "C  ", 0) }, // separators skipped
        { ";a.b", 0x00, 0, 0, fcb_of("        ", "   ", 0) }, // not skipped: no name
        { "longfilename.text", 0x00, 0, 17, fcb_of("LONGFILE", "TEX", 0) },
        { "r*x.t*", 0x00, 1, 6, fcb_of("R???????", "T??", 0) },
        { "abc/def", 0x00, 0, 3, fcb_of("ABC     ", "   ", 0) }, // stops at the separator
        { "..\\x", 0x00, 0, 2, fcb_of("..      ", "   ", 0) },
        { "", 0x0E, 0, 0, old }, // drive, name and extension kept
        { "new", 0x0A, 0, 3, fcb_of("NEW     ", "OLD", 4) },
        { "", 0x00, 0, 0, fcb_of("        ", "   ", 0) },
        { "q:x", 0x00, 0xFF, 0, old }, // no drive Q: nothing changes
    };
    for (const auto& c : cases) {
        // Each row starts from a fresh copy of the old block, so nothing carries over. For an
        // unknown drive the status is 0xFF and the block has to equal that copy.
        pc::DosFcbName fcb = old;
        pc::DosParseResult result = pc::DosParseFileName(c.Text, c.Flags, fcb);
        EXPECT_EQ(result.Status, c.Status) << c.Text;
        EXPECT_EQ(result.Consumed, c.Consumed) << c.Text;
        EXPECT_EQ(fcb.Drive, c.Fcb.Drive) << c.Text;
        // Compared as strings so that a failure prints readable names instead of single bytes.
        EXPECT_EQ(std::string(fcb.Name.begin(), fcb.Name.end()),
            std::string(c.Fcb.Name.begin(), c.Fcb.Name.end()))
            << c.Text;
        EXPECT_EQ(std::string(fcb.Extension.begin(), fcb.Extension.end()),
            std::string(c.Fcb.Extension.begin(), c.Fcb.Extension.end()))
            << c.Text;
    }
}

// What the critical-error handler was asked, and the answers it gives in turn.
struct CriticalCall {
    // Counts from zero, like DriveT and DriveW, and not from one as in the IOCTL calls.
    uint8_t Drive;
    // Bits that describe the failed operation and the answers on offer: 0x01 is set for writing,
    // 0x08 offers fail, 0x10 retry and 0x20 ignore.
    uint8_t Flags;
    uint8_t Code;
};
// Stands in for the box a user would answer. Handler returns a function that holds a pointer to
// this object, so the object must stay where it is for as long as the handler may be called.
struct RecordingHandler {
    std::vector<CriticalCall> Calls;
    std::vector<uint8_t> Answers;
    // Runs inside the handler, between the failure and the answer. Tests use it to repair the disk
    // before a retry or to call services from within the handler.
    std::function<void()> OnCall;

    pc::CriticalErrorHandler Handler()
    {
        return [this](uint8_t drive, uint8_t flags, uint8_t code) {
            Calls.push_back({ drive, flags, code });
            if (OnCall)
                OnCall();
            // Once the prepared answers are used up the reply is fail. An unexpected extra call
            // therefore ends the operation, where repeated retries could go on without end.
            uint8_t answer = Answers.empty() ? uint8_t(pc::CriticalFail) : Answers.front();
            if (!Answers.empty())
                Answers.erase(Answers.begin());
            return answer;
        };
    }
};

// Takes one write-protected drive through fail, ignore, retry and a missing handler. protect comes
// again before each step, because an injected error is good for a single host call and the retry
// step makes a mounted disk writable.
TEST_F(DosCriticalErrors, WriteProtectionAsksAndEachAnswerActs)
{
    // A read-only file system of the test's own; where none can be mounted, the host's
    // answer is made to be EROFS.
    auto tmpfs = TempMount::Make("tmpfs", "size=64k");
    std::string root = tmpfs ? tmpfs->Dir() : Host("");
    constexpr uint8_t DriveW = 'W' - 'A';
    ASSERT_EQ(pc::MapDrive(DriveW, root), pc::DosOk);
    // Has to be written before the drive is protected. The temporary stream closes the file at the
    // end of the statement.
    std::ofstream(root + "/OLD.TXT") << "old";
    // Two ways to the same host error. The count of 1 lets just the next host operation fail, so a
    // retry after it would find the disk in order.
    auto protect = [&] {
        if (tmpfs)
            ASSERT_TRUE(tmpfs->SetReadOnly(true));
        else
            pc::InjectHostError(EROFS, 1);
    };
    auto unprotect = [&] {
        if (tmpfs)
            ASSERT_TRUE(tmpfs->SetReadOnly(false));
        else
            pc::InjectHostError(0, 0);
    };
    RecordingHandler recorder;
    pc::SetCriticalErrorHandler(recorder.Handler());
    // Together 0x1F. Ignore, 0x20, is missing because a create that was skipped would have no
    // handle to return.
    const uint8_t create_flags = 0x01 | 0x06 | 0x08 | 0x10; // writing, data area, fail, retry

    // Fail: error 83 and nothing made.
    protect();
    recorder.Answers = { pc::CriticalFail };
    EXPECT_EQ(pc::DosCreate("W:\\NEW.TXT", 0x20).Error, pc::DosFailOnInt24);
    EXPECT_EQ(pc::DosExtendedError(), pc::DosFailOnInt24);
    ASSERT_EQ(recorder.Calls.size(), 1u);
    EXPECT_EQ(recorder.Calls[0].Drive, DriveW);
    EXPECT_EQ(recorder.Calls[0].Flags, create_flags);
    EXPECT_EQ(recorder.Calls[0].Code, pc::CriticalWriteProtect);

    // Ignore is not offered for a create: it counts as fail.
    protect();
    recorder.Answers = { pc::CriticalIgnore };
    EXPECT_EQ(pc::DosCreate("W:\\NEW.TXT", 0x20).Error, pc::DosFailOnInt24);
    EXPECT_FALSE(std::filesystem::exists(root + "/NEW.TXT"));

    // Retry after the disk was made writable: the create succeeds.
    protect();
    recorder.Answers = { pc::CriticalRetry };
    // The disk is made writable while the handler is being asked, so the second attempt finds it
    // repaired. The hook is taken out right after, or it would also unprotect the disk in the
    // delete step.
    recorder.OnCall = unprotect;
    auto created = pc::DosCreate("W:\\NEW.TXT", 0x20);
    recorder.OnCall = nullptr;
    ASSERT_FALSE(created.Failed());
    pc::DosClose(created.Value);
    EXPECT_TRUE(std::filesystem::exists(root + "/NEW.TXT"));

    // Ignore for a delete: success, and the file is still there.
    protect();
    // Earlier calls are dropped so that index 0 below is the question asked by this delete.
    recorder.Calls.clear();
    recorder.Answers = { pc::CriticalIgnore };
    EXPECT_EQ(pc::DosDelete("W:\\OLD.TXT"), pc::DosOk);
    ASSERT_EQ(recorder.Calls.size(), 1u);
    EXPECT_EQ(recorder.Calls[0].Flags, create_flags | 0x20) << "ignore offered";
    // Ignore reports success without the work being done, so the file has to be there even though
    // the service returned DosOk.
    EXPECT_TRUE(std::filesystem::exists(root + "/OLD.TXT"));

    // Without a handler the code itself comes back.
    protect();
    pc::SetCriticalErrorHandler(nullptr);
    // Nobody can be asked, so the service reports the cause itself. DosFailOnInt24 is the code for
    // a question that was answered with fail.
    EXPECT_EQ(pc::DosDelete("W:\\OLD.TXT"), pc::DosWriteProtected);
    unprotect();
}

TEST_F(DosCriticalErrors, MissingMediaAndDeviceFailures)
{
    WriteHost("A.TXT", "abc");
    RecordingHandler recorder;
    pc::SetCriticalErrorHandler(recorder.Handler());

    // No medium: "drive not ready" while reading; Esc's ignore becomes fail.
    pc::InjectHostError(ENOMEDIUM, 1);
    recorder.Answers = { pc::CriticalIgnore };
    EXPECT_EQ(pc::DosOpen("T:\\A.TXT", pc::DosOpenRead).Error, pc::DosFailOnInt24);
    // An answer that was not on offer is turned into fail and not asked again, so there is just
    // one call.
    ASSERT_EQ(recorder.Calls.size(), 1u);
    EXPECT_EQ(recorder.Calls[0].Flags, 0x06 | 0x08 | 0x10) << "reading; fail and retry only";
    EXPECT_EQ(recorder.Calls[0].Code, pc::CriticalDriveNotReady);
    EXPECT_EQ(recorder.Calls[0].Drive, DriveT);

    // A device failure twice, retried twice: the third try reads.
    auto file = pc::DosOpen("T:\\A.TXT", pc::DosOpenReadWrite);
    // The injected error was used up by the first open, so this one goes through and gives the
    // handle for the steps below.
    ASSERT_FALSE(file.Failed());
    recorder.Calls.clear();
    pc::InjectHostError(EIO, 2);
    recorder.Answers = { pc::CriticalRetry, pc::CriticalRetry };
    char buffer[8] = {};
    EXPECT_EQ(pc::DosRead(file.Value, buffer, 3).Value, 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // Two failures, two questions, and the third attempt reads all three bytes. The caller sees a
    // normal result with no trace of the retries.
    ASSERT_EQ(recorder.Calls.size(), 2u);
    EXPECT_EQ(recorder.Calls[1].Code, pc::CriticalGeneralFailure);

    // A failing write ignored: the count as if written, the file as it was.
    pc::InjectHostError(EIO, 1);
    recorder.Answers = { pc::CriticalIgnore };
    auto written = pc::DosWrite(file.Value, "xyz", 3);
    EXPECT_EQ(written.Error, pc::DosOk);
    // The service claims 3 bytes although nothing reached the host. The read before it had left
    // the position at 3, so a write that did happen would show as "abcxyz".
    EXPECT_EQ(written.Value, 3);
    pc::DosClose(file.Value);
    EXPECT_EQ(ReadHost("A.TXT"), "abc");

    // The handler's own services get the plain code: no second box over the first.
    recorder.Calls.clear();
    pc::DosError inner = pc::DosOk;
    recorder.OnCall = [&] {
        pc::InjectHostError(EIO, 1);
        inner = pc::DosOpen("T:\\A.TXT", pc::DosOpenRead).Error;
    };
    // This failure starts the outer question; the hook then injects a second one for the open made
    // inside the handler.
    pc::InjectHostError(EIO, 1);
    recorder.Answers = { pc::CriticalFail };
    EXPECT_EQ(pc::DosOpen("T:\\A.TXT", pc::DosOpenRead).Error, pc::DosFailOnInt24);
    // Still one call: while a question is open, a further failure does not ask again. Without that
    // rule the hook would call itself through the handler over and over.
    EXPECT_EQ(recorder.Calls.size(), 1u);
    // The inner open gets the code that belongs to EIO, while the outer one reports that its
    // question was answered with fail.
    EXPECT_EQ(inner, pc::DosGeneralFailure);
}

TEST_F(DosCriticalErrors, TerminateEndsThroughTheExitChain)
{
    // In this style the child process starts the test program anew and runs this test up to the
    // statement below, instead of going on from a copy of the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteHost("A.TXT", "abc");
    // Passes if the child ends with code 0 and has printed the line of the exit procedure. If the
    // delete returned, abort would end the child with a signal, so the terminate answer must not
    // come back to the caller.
    EXPECT_EXIT(
        {
            pc::ResetExitProcedures();
            pc::AddExitProcedure([] { std::fputs("exit chain ran\n", stderr); });
            pc::SetCriticalErrorHandler(
                [](uint8_t, uint8_t, uint8_t) { return pc::CriticalTerminate; });
            pc::InjectHostError(EROFS, 1);
            pc::DosDelete("T:\\A.TXT");
            std::fputs("the service returned\n", stderr);
            std::abort();
        },
        ::testing::ExitedWithCode(0), "exit chain ran");
    EXPECT_TRUE(HostExists("A.TXT"));
}

// Needs no drive or directory, so it does without the fixture. These are the plain translations; a
// service may choose another code, as making a directory that already exists gives access denied
// where EEXIST alone stands for DosFileExists.
TEST(DosErrors, HostErrorsBecomeDosCodes)
{
    struct Case {
        int Errno;
        pc::DosError Dos;
    };
    // ENOENT is not in the table because the number alone does not decide it; that case needs the
    // path and is checked at the end.
    static constexpr Case cases[] = {
        { ENOTDIR, pc::DosPathNotFound },
        { EACCES, pc::DosAccessDenied },
        { EPERM, pc::DosAccessDenied },
        { EISDIR, pc::DosAccessDenied },
        { EMFILE, pc::DosTooManyOpenFiles },
        { ENFILE, pc::DosTooManyOpenFiles },
        { EBADF, pc::DosInvalidHandle },
        { ENOMEM, pc::DosInsufficientMemory },
        { EXDEV, pc::DosNotSameDevice },
        { EEXIST, pc::DosFileExists },
        { EROFS, pc::DosWriteProtected },
        { ENOSPC, pc::DosDiskFull },
        { ENOMEDIUM, pc::DosNotReady },
        { EIO, pc::DosGeneralFailure },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc::DosErrorFromErrno(c.Errno), c.Dos) << c.Errno;

    // A missing name is a missing file where its directory exists, else a missing path.
    std::string dir = std::filesystem::temp_directory_path();
    // The function looks at the parent of the given path. The temporary directory exists, so a
    // name missing in it is a missing file; in the next line the parent itself is missing.
    EXPECT_EQ(pc::DosErrorFromErrno(ENOENT, dir + "/karu-no-such-file"), pc::DosFileNotFound);
    EXPECT_EQ(pc::DosErrorFromErrno(ENOENT, dir + "/karu-no-such-dir/file"), pc::DosPathNotFound);
}

} // namespace
