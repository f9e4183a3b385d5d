#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/dos_names.h"
#include "platform/drives.h"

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

constexpr uint8_t DriveT = 'T' - 'A';
constexpr uint8_t DriveU = 'U' - 'A';

// Each test gets a fresh directory with a blank in its name, mapped as drive T:.
class DosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAll();
        std::string pattern = "/tmp/karu dos XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        char* real = ::realpath(pattern.c_str(), nullptr); // the drive map keeps real paths
        ASSERT_NE(real, nullptr);
        m_dir = real;
        std::free(real);
        ASSERT_TRUE(pc::ConfigureDrives("T=" + m_dir).empty());
        ASSERT_EQ(pc::DosSelectDrive(DriveT), pc::DosOk);
    }
    void TearDown() override
    {
        ResetAll();
        std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir)) {
            if (entry.is_directory() && !entry.is_symlink())
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all);
        }
        std::filesystem::remove_all(m_dir);
    }
    static void ResetAll()
    {
        pc::ResetDos();
        pc::ResetDosNames();
        pc::ResetDriveMap();
    }

    std::string Host(const std::string& relative) const { return m_dir + "/" + relative; }
    void MakeDir(const std::string& relative) const
    {
        ASSERT_EQ(::mkdir(Host(relative).c_str(), 0755), 0) << relative;
    }
    void WriteHost(const std::string& relative, const std::string& content) const
    {
        std::ofstream out(Host(relative), std::ios::binary);
        out << content;
        ASSERT_TRUE(out.good()) << relative;
    }
    std::string ReadHost(const std::string& relative) const
    {
        std::ifstream in(Host(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool HostExists(const std::string& relative) const
    {
        struct stat st { };
        return ::lstat(Host(relative).c_str(), &st) == 0;
    }

    std::string m_dir;
};

using DosDrives = DosTest;
using DosPaths = DosTest;
using DosFiles = DosTest;

TEST_F(DosDrives, TheConfigurationTakesPathsWithBlanks)
{
    MakeDir("My Files");
    WriteHost("My Files/Report 2024.pdf", "pdf");
    std::string config
        = ";D=" + m_dir + "/My Files;e=" + m_dir + "/semi;;colon;bad;1=/x;F=relative;G=";
    std::vector<std::string> rejected = pc::ConfigureDrives(config);
    EXPECT_EQ(rejected, (std::vector<std::string> { "bad", "1=/x", "F=relative", "G=" }));
    EXPECT_EQ(pc::DriveRoot(2), "/") << "C: stays the host root";
    EXPECT_EQ(pc::DriveRoot(3), Host("My Files"));
    EXPECT_EQ(pc::DriveRoot(4), Host("semi;colon")) << "\";;\" is a \";\" in the path";
    EXPECT_FALSE(pc::DriveExists(5));
    EXPECT_FALSE(pc::DriveExists(DriveT)) << "a new configuration replaces the old";

    EXPECT_EQ(pc::HostPathOf("D:\\REPORT~1.PDF").Value, Host("My Files/Report 2024.pdf"));
    EXPECT_EQ(pc::DosPathOf(Host("My Files/Report 2024.pdf")).Value, "D:\\REPORT~1.PDF");

    // At first use after a reset the map comes from the environment.
    ASSERT_EQ(::setenv("KARUDRIVES", ("K=" + m_dir + "/My Files").c_str(), 1), 0);
    pc::ResetDriveMap();
    EXPECT_EQ(pc::DriveRoot('K' - 'A'), Host("My Files"));
    EXPECT_EQ(pc::DriveRoot(2), "/");
    ::unsetenv("KARUDRIVES");
}

TEST_F(DosDrives, DosPathsOfHostPathsUseTheLongestRootAndDosNames)
{
    MakeDir("My Files");
    MakeDir("My Files/sub");
    WriteHost("My Files/Report 2024.pdf", "pdf");
    ASSERT_EQ(::symlink(Host("My Files").c_str(), Host("link").c_str()), 0);

    EXPECT_EQ(pc::DosPathOf("/").Value, "C:\\");
    EXPECT_EQ(pc::DosPathOf(m_dir).Value, "T:\\");
    EXPECT_EQ(pc::DosPathOf(m_dir + "/").Value, "T:\\");
    EXPECT_EQ(pc::DosPathOf(Host("My Files/Report 2024.pdf")).Value, "T:\\MYFILE~1\\REPORT~1.PDF");
    EXPECT_EQ(pc::DosPathOf(Host("link/Report 2024.pdf")).Value, "T:\\MYFILE~1\\REPORT~1.PDF")
        << "a link leads to the DOS path of what it points to";
    EXPECT_EQ(pc::DosPathOf(Host("My Files/missing")).Error, pc::DosFileNotFound);
    EXPECT_EQ(pc::DosPathOf(Host("missing/file")).Error, pc::DosPathNotFound);

    // ProgramDir keeps its DOS form with a closing backslash.
    EXPECT_EQ(pc::DosDirectoryOf(Host("My Files/")).Value, "T:\\MYFILE~1\\");
    EXPECT_EQ(pc::DosDirectoryOf(m_dir).Value, "T:\\");

    // The same host directory without a drive of its own lies on C: and leads back.
    pc::ConfigureDrives("");
    auto on_c = pc::DosPathOf(Host("My Files/Report 2024.pdf"));
    ASSERT_FALSE(on_c.Failed());
    EXPECT_EQ(on_c.Value.substr(0, 3), "C:\\");
    EXPECT_EQ(on_c.Value.substr(on_c.Value.size() - 22), "\\MYFILE~1\\REPORT~1.PDF");
    EXPECT_EQ(pc::HostPathOf(on_c.Value).Value, Host("My Files/Report 2024.pdf"));
}

TEST_F(DosDrives, TheStartDirectoryIsTheHostWorkingDirectory)
{
    MakeDir("My Files");
    MakeDir("My Files/sub");
    std::string previous = std::filesystem::current_path();
    ASSERT_EQ(::chdir(Host("My Files/sub").c_str()), 0);
    auto start = pc::DosWorkingDirectory();
    pc::ConfigureDrives("T=" + m_dir);
    uint8_t drive = pc::DosCurrentDrive();
    auto current = pc::DosCurrentDirectory(0);
    auto c_current = pc::DosCurrentDirectory(3);
    ASSERT_EQ(::chdir(previous.c_str()), 0);

    EXPECT_EQ(start.Value, "T:\\MYFILE~1\\SUB");
    EXPECT_EQ(drive, DriveT);
    EXPECT_EQ(current.Value, "MYFILE~1\\SUB");
    EXPECT_EQ(c_current.Value, "") << "every other drive starts at its root";
}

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
        if (c.Error == pc::DosOk) {
            EXPECT_EQ(resolved.Value.DosPath, c.Dos) << c.Path;
            std::string host = c.Dos == "T:\\TOP.TXT" ? Host("TOP.TXT") : Host("SUB/FILE.TXT");
            EXPECT_EQ(resolved.Value.HostPath, host) << c.Path;
        }
    }
}

TEST_F(DosPaths, EachDriveKeepsItsOwnCurrentDirectory)
{
    MakeDir("t sub");
    MakeDir("u");
    MakeDir("u/UD");
    WriteHost("u/UD/X.TXT", "on U");
    WriteHost("u/X.TXT", "root of U");
    ASSERT_EQ(pc::MapDrive(DriveU, Host("u")), pc::DosOk);
    ASSERT_EQ(pc::DosChangeDirectory("T:\\TSUB~1"), pc::DosOk);

    // Changing U:'s directory leaves the current drive alone.
    ASSERT_EQ(pc::DosChangeDirectory("u:\\ud"), pc::DosOk);
    EXPECT_EQ(pc::DosCurrentDrive(), DriveT);
    EXPECT_EQ(pc::DosCurrentDirectory(0).Value, "TSUB~1");
    EXPECT_EQ(pc::DosCurrentDirectory(DriveU + 1).Value, "UD");
    EXPECT_EQ(pc::HostPathOf("U:X.TXT").Value, Host("u/UD/X.TXT"));

    ASSERT_EQ(pc::DosSelectDrive(DriveU), pc::DosOk);
    EXPECT_EQ(pc::HostPathOf("X.TXT").Value, Host("u/UD/X.TXT"));
    EXPECT_EQ(pc::HostPathOf("..\\X.TXT").Value, Host("u/X.TXT"));
    EXPECT_EQ(pc::HostPathOf("T:NEW.TXT").Value, Host("t sub/NEW.TXT")) << "T: kept its own";
    EXPECT_EQ(pc::CurrentHostDirectory().Value, Host("u/UD"));

    EXPECT_EQ(pc::DosSelectDrive('R' - 'A'), pc::DosInvalidDrive);
    EXPECT_EQ(pc::DosCurrentDrive(), DriveU);
    EXPECT_EQ(pc::DosCurrentDirectory('R' - 'A' + 1).Error, pc::DosInvalidDrive);
    EXPECT_EQ(pc::DosChangeDirectory("U:\\UD\\X.TXT"), pc::DosPathNotFound);
    EXPECT_EQ(pc::DosChangeDirectory("U:\\NONE"), pc::DosPathNotFound);
    EXPECT_EQ(pc::DosChangeDirectory("U:\\.."), pc::DosPathNotFound);
    EXPECT_EQ(pc::DosCurrentDirectory(0).Value, "UD") << "a failed change changes nothing";
}

TEST_F(DosPaths, NothingLongerThan127CharactersIsReached)
{
    // Thirteen directories of eight characters: "T:\" and 13 × 9 − 1 characters = 119.
    std::string host;
    std::string dos = "T:";
    for (int i = 1; i <= 13; ++i) {
        std::string name = "DIR000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        host += (host.empty() ? "" : "/") + name;
        dos += "\\" + name;
        MakeDir(host);
    }
    ASSERT_EQ(dos.size(), 119u);
    WriteHost(host + "/ABCDEFG", "127");
    WriteHost(host + "/ABCDEFGH", "128");
    MakeDir(host + "/DIR00014");

    auto fits = pc::DosOpen(dos + "\\ABCDEFG", pc::DosOpenRead);
    EXPECT_FALSE(fits.Failed()) << "127 characters are a DOS path";
    EXPECT_EQ(pc::DosOpen(dos + "\\ABCDEFGH", pc::DosOpenRead).Error, pc::DosPathNotFound);
    EXPECT_EQ(pc::DosPathOf(Host(host + "/ABCDEFG")).Value, dos + "\\ABCDEFG");
    EXPECT_EQ(pc::DosPathOf(Host(host + "/ABCDEFGH")).Error, pc::DosPathNotFound);
    EXPECT_EQ(pc::DosChangeDirectory(dos + "\\DIR00014"), pc::DosPathNotFound);

    // Relative to a deep current directory the limit holds for the full path.
    ASSERT_EQ(pc::DosChangeDirectory(dos), pc::DosOk);
    EXPECT_EQ(pc::DosCurrentDirectory(0).Value, dos.substr(3));
    EXPECT_FALSE(pc::DosOpen("ABCDEFG", pc::DosOpenRead).Failed());
    EXPECT_EQ(pc::DosOpen("ABCDEFGH", pc::DosOpenRead).Error, pc::DosPathNotFound);
    EXPECT_EQ(pc::DosCreate("ABCDEFGI", 0x20).Error, pc::DosPathNotFound);
    EXPECT_FALSE(HostExists(host + "/ABCDEFGI"));

    // A given path longer than 127 characters fails even where it would lead somewhere short.
    std::string detour = "T:\\";
    while (detour.size() <= 127)
        detour += ".\\";
    EXPECT_EQ(pc::DosChangeDirectory(detour), pc::DosPathNotFound);
}

TEST_F(DosFiles, CreateWriteSeekReadAndClose)
{
    auto created = pc::DosCreate("T:\\new.txt", 0x20);
    ASSERT_FALSE(created.Failed());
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

    auto opened = pc::DosOpen("T:\\NEW.TXT", pc::DosOpenRead);
    ASSERT_FALSE(opened.Failed());
    EXPECT_EQ(opened.Value, 5) << "the closed handle is free again";
    EXPECT_EQ(pc::DosRead(opened.Value, buffer, sizeof buffer).Value, text.size())
        << "short at the end";
    EXPECT_EQ(pc::DosRead(opened.Value, buffer, sizeof buffer).Value, 0);
    EXPECT_EQ(pc::DosClose(opened.Value), pc::DosOk);

    // A name with characters beyond ASCII arrives on the host as UTF-8.
    auto umlaut = pc::DosCreate("T:\\" + std::string("ÜBER.TXT"_cp437), 0x20);
    ASSERT_FALSE(umlaut.Failed());
    EXPECT_EQ(pc::DosClose(umlaut.Value), pc::DosOk);
    EXPECT_TRUE(HostExists("ÜBER.TXT"));
}

TEST_F(DosFiles, CreateTruncatesAnExistingFileUnlessItMustBeNew)
{
    WriteHost("OLD.TXT", "old content");
    WriteHost("Report 2024.pdf", "pdf content");

    auto truncated = pc::DosCreate("T:\\OLD.TXT", 0x20);
    ASSERT_FALSE(truncated.Failed());
    pc::DosClose(truncated.Value);
    EXPECT_EQ(ReadHost("OLD.TXT"), "");

    // The alias names the long file; nothing new is made beside it.
    auto alias = pc::DosCreate("T:\\report~1.pdf", 0x20);
    ASSERT_FALSE(alias.Failed());
    pc::DosClose(alias.Value);
    EXPECT_EQ(ReadHost("Report 2024.pdf"), "");
    EXPECT_FALSE(HostExists("report~1.pdf"));

    WriteHost("OLD.TXT", "again");
    EXPECT_EQ(pc::DosCreate("T:\\OLD.TXT", 0x8020).Error, pc::DosFileExists);
    EXPECT_EQ(ReadHost("OLD.TXT"), "again");
    auto fresh = pc::DosCreate("T:\\FRESH.TXT", 0x8020);
    EXPECT_FALSE(fresh.Failed());

    // Read-only as an attribute: the new file is read-only, its handle still writes.
    auto read_only = pc::DosCreate("T:\\RO.TXT", 0x21);
    ASSERT_FALSE(read_only.Failed());
    EXPECT_EQ(pc::DosWrite(read_only.Value, "ro", 2).Value, 2);
    pc::DosClose(read_only.Value);
    struct stat st { };
    ASSERT_EQ(::stat(Host("RO.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST_F(DosFiles, FailuresGiveTheDosCodes)
{
    MakeDir("DIR");
    WriteHost("RO.TXT", "read only");
    ASSERT_EQ(::chmod(Host("RO.TXT").c_str(), 0444), 0);
    ASSERT_EQ(::mkfifo(Host("FIFO").c_str(), 0644), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string socket_path = Host("SOCKET");
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    using Call = std::function<pc::DosError()>;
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
    for (const auto& c : cases) {
        EXPECT_EQ(c.Run(), c.Error) << c.What;
        EXPECT_EQ(pc::DosExtendedError(), c.Error) << c.What;
    }
    ::close(sock);
    EXPECT_EQ(ReadHost("RO.TXT"), "read only");
    EXPECT_TRUE(HostExists("FIFO"));

    auto read_only = pc::DosOpen("T:\\RO.TXT", pc::DosOpenRead);
    ASSERT_FALSE(read_only.Failed()) << "a read-only file opens to read";
    EXPECT_EQ(pc::DosClose(read_only.Value), pc::DosOk);
}

TEST_F(DosFiles, AReadOnlyDirectoryRefusesNewFilesExceptToRoot)
{
    MakeDir("RODIR");
    WriteHost("RODIR/OLD.TXT", "old");
    ASSERT_EQ(::chmod(Host("RODIR").c_str(), 0555), 0);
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
        ASSERT_LT(handles.size(), 1000u);
    }
    EXPECT_EQ(handles.size(), pc::DosHandleLimit - 5u);
    EXPECT_EQ(pc::DosCreate("T:\\B.TXT", 0x20).Error, pc::DosTooManyOpenFiles);
    EXPECT_FALSE(HostExists("B.TXT")) << "nothing is made without a handle for it";

    EXPECT_EQ(pc::DosClose(7), pc::DosOk);
    EXPECT_EQ(pc::DosOpen("T:\\A.TXT", pc::DosOpenRead).Value, 7) << "the lowest free handle";

    char byte = 0;
    for (uint16_t bad : { 0, 1, 4, 255, 1000 }) {
        EXPECT_EQ(pc::DosRead(bad, &byte, 1).Error, pc::DosInvalidHandle) << bad;
        EXPECT_EQ(pc::DosWrite(bad, &byte, 1).Error, pc::DosInvalidHandle) << bad;
        EXPECT_EQ(pc::DosSeek(bad, 0, 0).Error, pc::DosInvalidHandle) << bad;
        EXPECT_EQ(pc::DosClose(bad), pc::DosInvalidHandle) << bad;
    }
    EXPECT_EQ(pc::DosClose(8), pc::DosOk);
    EXPECT_EQ(pc::DosClose(8), pc::DosInvalidHandle) << "closed twice";
    EXPECT_EQ(pc::DosExtendedError(), pc::DosInvalidHandle);
}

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
    ASSERT_TRUE(saved.rlim_max == RLIM_INFINITY || saved.rlim_max >= 1000);
    auto saved_signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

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
    EXPECT_EQ(second.Value, 400);
    EXPECT_EQ(third.Error, pc::DosOk);
    EXPECT_EQ(third.Value, 0);
    EXPECT_EQ(pc::DosClose(file.Value), pc::DosOk);
    EXPECT_EQ(ReadHost("FULL.BIN").size(), 1000u);
}

TEST_F(DosFiles, PositionsAreSixtyFourBit)
{
    auto file = pc::DosCreate("T:\\BIG.BIN", 0x20);
    ASSERT_FALSE(file.Failed());
    const int64_t five_gib = int64_t(5) << 30;
    EXPECT_EQ(pc::DosSeek(file.Value, five_gib, pc::DosSeekStart).Value, five_gib);
    ASSERT_EQ(pc::DosWrite(file.Value, "!", 1).Value, 1); // a sparse file past 4 GiB
    EXPECT_EQ(pc::DosSeek(file.Value, 0, pc::DosSeekEnd).Value, five_gib + 1);
    EXPECT_EQ(pc::DosSeek(file.Value, -1, pc::DosSeekCurrent).Value, five_gib);
    char byte = 0;
    EXPECT_EQ(pc::DosRead(file.Value, &byte, 1).Value, 1);
    EXPECT_EQ(byte, '!');

    EXPECT_EQ(pc::DosSeek(file.Value, 0, 3).Error, pc::DosInvalidFunction);
    EXPECT_EQ(pc::DosSeek(file.Value, -1, pc::DosSeekStart).Error, pc::DosInvalidFunction);
    EXPECT_EQ(pc::DosSeek(file.Value, 0, pc::DosSeekCurrent).Value, five_gib + 1)
        << "a refused seek leaves the position";
    pc::DosClose(file.Value);
}

TEST_F(DosFiles, DeleteGoesByDosNameAndLeavesTheTwin)
{
    WriteHost("README.TXT", "upper");
    WriteHost("readme.txt", "lower"); // shows as README~1.TXT
    WriteHost("Report 2024.pdf", "pdf");
    EXPECT_EQ(pc::DosDelete("T:\\readme~1.txt"), pc::DosOk);
    EXPECT_FALSE(HostExists("readme.txt"));
    EXPECT_TRUE(HostExists("README.TXT"));
    EXPECT_EQ(pc::DosDelete("T:\\REPORT~1.PDF"), pc::DosOk);
    EXPECT_FALSE(HostExists("Report 2024.pdf"));
    EXPECT_EQ(pc::DosDelete("T:\\REPORT~1.PDF"), pc::DosFileNotFound);

    // A link goes, not what it points to.
    ASSERT_EQ(::symlink(Host("README.TXT").c_str(), Host("LINK").c_str()), 0);
    ASSERT_EQ(::symlink(Host("gone").c_str(), Host("DANGLING").c_str()), 0);
    EXPECT_EQ(pc::DosDelete("T:\\LINK"), pc::DosOk);
    EXPECT_EQ(pc::DosDelete("T:\\DANGLING"), pc::DosOk);
    EXPECT_TRUE(HostExists("README.TXT"));
    EXPECT_FALSE(HostExists("LINK"));
    EXPECT_FALSE(HostExists("DANGLING"));
}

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

TEST(DosErrors, HostErrorsBecomeDosCodes)
{
    struct Case {
        int Errno;
        pc::DosError Dos;
    };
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
    EXPECT_EQ(pc::DosErrorFromErrno(ENOENT, dir + "/karu-no-such-file"), pc::DosFileNotFound);
    EXPECT_EQ(pc::DosErrorFromErrno(ENOENT, dir + "/karu-no-such-dir/file"), pc::DosPathNotFound);
}

} // namespace
