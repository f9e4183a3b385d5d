#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Names = std::map<std::string, std::string>; // host name -> DOS name

Names DosNamesOf(const std::vector<std::string>& host_names)
{
    Names names;
    for (const auto& entry : pc::AssignDosNames(host_names))
        names[entry.HostName] = entry.DosName;
    return names;
}

std::string Cp(std::string_view cp437)
{
    return std::string(cp437);
}

TEST(DosNames, UpperCaseIsTheProgramsOwn)
{
    struct Case {
        char In;
        char Out;
    };
    static const Case cases[] = {
        { 'a', 'A' }, { 'z', 'Z' }, { '`', '@' }, // 60h AND 5Fh: the backquote becomes an at sign
        { '{', '{' }, // 7Bh lies beyond the range
        { '_', '_' }, { '\x84', '\x8E' }, // ä
        { '\x94', '\x99' }, // ö
        { '\x81', '\x9A' }, // ü
        { '\xE1', '\xE1' }, // ß stays
        { '\x82', '\x82' }, // é stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc::DosUpperChar(c.In), c.Out) << int(static_cast<uint8_t>(c.In));
}

// One host name alone in its directory: the DOS name it shows as. An alias is given as its
// stem and extension; the hash between them is checked for its form.
TEST(DosNames, HostNamesShowAsPlainNamesOrAliases)
{
    struct Case {
        std::string Host;
        std::string Dos; // plain: the name; alias: the stem with "~"
        std::string Extension; // an alias's extension with its dot
        bool Alias;
    };
    constexpr bool Alias = true;
    constexpr bool Plain = false;
    const Case cases[] = {
        { "readme.txt", "README.TXT", "", Plain }, { "KARU.INI", "KARU.INI", "", Plain },
        { "a", "A", "", Plain }, { "x.c", "X.C", "", Plain },
        { "ab$~1{}.x!#", "AB$~1{}.X!#", "", Plain }, // every character legal in DOS names
        { "über.txt", Cp("ÜBER.TXT"_cp437), "", Plain }, // UTF-8 on the host, code page 437 inside
        { "café", Cp("CAFé"_cp437), "", Plain }, // é has no upper case of the program's
        { "abcdefgh.txt", "ABCDEFGH.TXT", "", Plain },
        { "Report 2024.pdf", "RE~", ".PDF", Alias }, // long and a blank
        { "my file", "MY~", "", Alias }, // a blank in a short name
        { "abcdefghi.txt", "AB~", ".TXT", Alias },
        { "x.jpeg", "X~", ".JPE", Alias }, // long extension, short stem
        { ".bashrc", "BA~", "", Alias }, // a leading dot is no extension
        { "archive.tar.gz", "AR~", ".GZ", Alias }, // several dots: the last extension counts
        { "a.b.c", "AB~", ".C", Alias },
        { "file.", "FI~", "", Alias }, // DOS would read a trailing dot as no dot at all
        { "a+b=c.txt", "AB~", ".TXT", Alias }, // characters DOS forbids are dropped
        { "a`b.txt", "A@~", ".TXT", Alias }, // "A`B.TXT" upper-cased is A@B.TXT: not found again
        { "na\xEFve.txt", "NA~", ".TXT", Alias }, // not UTF-8: the stray byte is dropped
        { "\xFF\xFE.txt", "~", ".TXT", Alias }, // nothing usable left of the stem
        { "€uro.txt", "UR~", ".TXT", Alias }, // a character code page 437 lacks
        { "☺.txt", "~", ".TXT", Alias }, // in code page 437, but as a control code
    };
    for (const auto& c : cases) {
        auto entries = pc::AssignDosNames({ c.Host });
        ASSERT_EQ(entries.size(), 1u);
        const std::string& dos = entries[0].DosName;
        EXPECT_EQ(entries[0].Alias, c.Alias) << c.Host;
        if (!c.Alias) {
            EXPECT_EQ(dos, c.Dos) << c.Host;
            continue;
        }
        EXPECT_EQ(dos, pc::AliasOf(c.Host));
        const size_t dot = dos.find('.');
        const std::string base = dos.substr(0, dot);
        EXPECT_EQ(base.size(), 8u) << dos;
        EXPECT_EQ(base.substr(0, c.Dos.size()), c.Dos) << c.Host;
        EXPECT_EQ(dot == std::string::npos ? "" : dos.substr(dot), c.Extension) << c.Host;
        const std::string hash = base.substr(c.Dos.size());
        EXPECT_TRUE(std::all_of(hash.begin(), hash.end(), [](char h) {
            return (h >= '0' && h <= '9') || (h >= 'A' && h <= 'Z');
        })) << dos;
        EXPECT_EQ(pc::NormalizeDosName(dos), dos) << "an alias finds itself";
    }
}

// The aliases of the next run and of the other programs are these: nothing may change them.
TEST(DosNames, AliasesAreTheSameInEveryRun)
{
    EXPECT_EQ(pc::AliasOf("Report 2024.pdf"), "RE~B445T.PDF");
    EXPECT_EQ(pc::AliasOf("my file"), "MY~LVRXR");
    EXPECT_EQ(pc::AliasOf("\xFF\xFE.txt"), "~PYB0Z8M.TXT");
}

TEST(DosNames, CaseTwinsGiveTheDosSpellingThePlainName)
{
    // All upper case first, then all lower case, then bytewise order.
    EXPECT_EQ(DosNamesOf({ "readme.txt", "README.TXT", "ReadMe.txt" }),
        (Names {
            { "README.TXT", "README.TXT" },
            { "ReadMe.txt", pc::AliasOf("ReadMe.txt") },
            { "readme.txt", pc::AliasOf("readme.txt") },
        }));
    EXPECT_EQ(DosNamesOf({ "readme.txt", "ReadMe.txt", "README.txt" }),
        (Names {
            { "README.txt", pc::AliasOf("README.txt") },
            { "ReadMe.txt", pc::AliasOf("ReadMe.txt") },
            { "readme.txt", "README.TXT" },
        }));
    EXPECT_EQ(DosNamesOf({ "Makefile", "MakeFile" }),
        (Names {
            { "MakeFile", "MAKEFILE" },
            { "Makefile", pc::AliasOf("Makefile") },
        }));
    EXPECT_EQ(DosNamesOf({ "über", "Über", "ÜBER" }),
        (Names {
            { "ÜBER", Cp("ÜBER"_cp437) },
            { "Über", pc::AliasOf("Über") },
            { "über", pc::AliasOf("über") },
        }));
}

TEST(DosNames, AliasesDoNotShiftWhenNeighboursComeAndGo)
{
    const std::vector<std::string> base = { "file with spaces.txt", "Report 2024.pdf" };
    const Names before = DosNamesOf(base);
    std::vector<std::string> more = base;
    for (const char* neighbour :
        { "file wibble.txt", "file with spaces.txt~", "FILEWI~1.TXT", "aaa long name.txt" })
        more.emplace_back(neighbour);
    const Names after = DosNamesOf(more);
    for (const auto& [host, dos] : before)
        EXPECT_EQ(after.at(host), dos) << host;
    EXPECT_EQ(DosNamesOf({ "file with spaces.txt" }).at("file with spaces.txt"),
        before.at("file with spaces.txt"))
        << "and when they go again";
}

// Two host names whose first hash meets.
std::pair<std::string, std::string> ClashingNames()
{
    std::map<std::string, std::string> seen; // alias -> host name
    for (int i = 0;; ++i) {
        std::string host = "clash " + std::to_string(i) + ".txt";
        auto [it, inserted] = seen.emplace(pc::AliasOf(host), host);
        if (!inserted)
            return { it->second, host };
    }
}

TEST(DosNames, AClashGoesToTheLaterNameInBytewiseOrder)
{
    auto [one, two] = ClashingNames();
    if (two < one)
        std::swap(one, two);
    const std::string alias = pc::AliasOf(one);
    ASSERT_EQ(pc::AliasOf(two), alias);
    const Names both = DosNamesOf({ two, one, "neighbour long name" });
    EXPECT_EQ(both.at(one), alias);
    EXPECT_NE(both.at(two), alias);
    EXPECT_EQ(both.at(two).substr(0, 3), "CL~");
    EXPECT_EQ(both.at(two).substr(8), ".TXT");
    // The later name takes its first alias once the earlier one is gone.
    EXPECT_EQ(DosNamesOf({ two }).at(two), alias);

    // A plain name that looks like an alias keeps it; the long name hashes again.
    const Names plain = DosNamesOf({ "Report 2024.pdf", "RE~B445T.PDF" });
    EXPECT_EQ(plain.at("RE~B445T.PDF"), "RE~B445T.PDF");
    EXPECT_NE(plain.at("Report 2024.pdf"), "RE~B445T.PDF");
    EXPECT_EQ(plain.at("Report 2024.pdf").substr(0, 3), "RE~");
}

TEST(DosNames, EveryNameIsUniqueAndTheSameWhateverTheListingOrder)
{
    std::vector<std::string> host = {
        "Report 2024.pdf",
        "report 2024.pdf",
        "REPORT~1.PDF",
        "Readme.txt",
        "readme.txt",
        ".hidden",
        ".Hidden",
        "hidden",
        "a`b",
        "a@b",
        "A@B",
        "x y z",
        "xyz",
        "na\xEFve",
        "naive",
        "über",
        "Über",
    };
    for (int i = 0; i < 30; ++i)
        host.push_back("Urlaub Foto " + std::to_string(i) + ".jpeg");
    const Names reference = DosNamesOf(host);
    std::set<std::string> dos_names;
    for (const auto& [host_name, dos_name] : reference) {
        EXPECT_FALSE(dos_name.empty()) << host_name;
        EXPECT_TRUE(dos_names.insert(dos_name).second) << dos_name << " twice";
        EXPECT_EQ(pc::NormalizeDosName(dos_name), dos_name) << "a DOS name finds itself";
    }
    std::mt19937 shuffle(2024);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(host.begin(), host.end(), shuffle);
        EXPECT_EQ(DosNamesOf(host), reference) << "round " << round;
    }
}

TEST(DosNames, NamesPassedToDosAreCheckedAndUpperCased)
{
    struct Case {
        std::string In;
        std::string Out; // empty: no valid DOS name
    };
    const Case cases[] = {
        { "readme.txt", "README.TXT" },
        { "report~1.pdf", "REPORT~1.PDF" },
        { "FILE.", "FILE" }, // a lone trailing dot means no extension
        { Cp("ä.txt"_cp437), Cp("Ä.TXT"_cp437) },
        { "a`b", "A@B" },
        { "abcdefgh.abc", "ABCDEFGH.ABC" },
        { "abcdefghi", "" }, // nine characters
        { "abc.abcd", "" },
        { "a.b.c", "" },
        { ".x", "" },
        { "..", "" },
        { "a b", "" },
        { "*.txt", "" },
        { "a?", "" },
        { "a|b", "" },
        { "", "" },
        { "x\x01", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc::NormalizeDosName(c.In), c.Out) << c.In;
}

// A real directory under a fresh temporary one.
class DosNamesDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        pc::ResetDosNames();
        std::string pattern = "/tmp/karu names XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        char* real = ::realpath(pattern.c_str(), nullptr); // the drive map keeps real paths
        ASSERT_NE(real, nullptr);
        m_dir = real;
        std::free(real);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_dir);
        pc::ResetDosNames();
        pc::ResetDriveMap();
        pc::ResetDos();
    }
    void Touch(const std::string& name)
    {
        int fd = ::open((m_dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    // Puts the directory's modification time into the past, so that a listing of it is
    // no longer taken within the timestamp granularity of a change.
    void AgeDirectory(time_t seconds_ago)
    {
        timespec times[2]
            = { { ::time(nullptr) - seconds_ago, 0 }, { ::time(nullptr) - seconds_ago, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, m_dir.c_str(), times, 0), 0);
    }
    std::string m_dir;
};

TEST_F(DosNamesDir, LookupIsCaseInsensitiveAndFindsAliases)
{
    Touch("Report 2024.pdf");
    Touch("readme.txt");
    Touch("a`b.txt");
    Touch("Über");
    struct Case {
        std::string Query;
        std::string Host; // empty: not found
    };
    const Case cases[] = {
        { pc::AliasOf("Report 2024.pdf"), "Report 2024.pdf" },
        { "re~b445t.pdf", "Report 2024.pdf" },
        { "README.TXT", "readme.txt" },
        { "ReadMe.Txt", "readme.txt" },
        { Cp("über"_cp437), "Über" }, // ü upper-cases to Ü
        { pc::AliasOf("a`b.txt"), "a`b.txt" },
        { "a`b.txt", "a`b.txt" }, // the host name itself, as a program may have created it
        { "README", "" },
        { "RE~B445U.PDF", "" },
    };
    for (const auto& c : cases) {
        auto found = pc::FindDosName(m_dir, c.Query);
        if (c.Host.empty()) {
            EXPECT_EQ(found.Error, pc::DosFileNotFound) << c.Query;
        } else {
            ASSERT_FALSE(found.Failed()) << c.Query;
            EXPECT_EQ(found.Value.HostName, c.Host) << c.Query;
        }
    }
    EXPECT_EQ(pc::FindDosName(m_dir, "Report 2024.pdf").Error, pc::DosPathNotFound)
        << "no DOS name, so no DOS path";
    EXPECT_EQ(pc::DosNameOf(m_dir, "Report 2024.pdf").Value, "RE~B445T.PDF");
}

TEST_F(DosNamesDir, ListingsAreCachedUntilTheDirectoryChanges)
{
    Touch("Report 2024.pdf");
    AgeDirectory(60);
    const std::string alias = pc::AliasOf("Report 2024.pdf");
    ASSERT_FALSE(pc::FindDosName(m_dir, alias).Failed());
    uint64_t scans = pc::DosNames().Scans;
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(pc::FindDosName(m_dir, alias).Failed());
    EXPECT_EQ(pc::DosNames().Scans, scans) << "an unchanged directory is read once";

    // A change from outside moves the modification time.
    Touch("Report 2023.pdf");
    AgeDirectory(30);
    ASSERT_FALSE(pc::FindDosName(m_dir, pc::AliasOf("Report 2023.pdf")).Failed());
    EXPECT_EQ(pc::DosNames().Scans, scans + 1);
    EXPECT_EQ(pc::FindDosName(m_dir, alias).Value.HostName, "Report 2024.pdf")
        << "the neighbour shifted nothing";
}

TEST_F(DosNamesDir, AChangeWithinTheTimestampGranularityIsNotMissed)
{
    Touch("one");
    AgeDirectory(-10); // a change that seems to happen while the listing is read
    ASSERT_EQ(pc::FindDosName(m_dir, "TWO").Error, pc::DosFileNotFound);
    // The directory changed again, and its modification time says nothing new.
    struct stat before { };
    ASSERT_EQ(::stat(m_dir.c_str(), &before), 0);
    Touch("two");
    timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, m_dir.c_str(), times, 0), 0);
    EXPECT_FALSE(pc::FindDosName(m_dir, "TWO").Failed());
}

// An alias is taken from the last listing of a directory that has changed since, without
// listing it anew, unless what changed could have moved the alias.
TEST_F(DosNamesDir, AnAliasNeedsNoNewListingWhenNeighboursCome)
{
    ASSERT_TRUE(pc::ConfigureDrives("T=" + m_dir).empty());
    Touch("Report 2024.pdf");
    const std::string path = "T:\\" + pc::AliasOf("Report 2024.pdf");
    ASSERT_EQ(pc::HostPathOf(path).Value, m_dir + "/Report 2024.pdf");
    const uint64_t scans = pc::DosNames().Scans;
    Touch("neighbour with a long name");
    AgeDirectory(5);
    EXPECT_EQ(pc::HostPathOf(path).Value, m_dir + "/Report 2024.pdf");
    EXPECT_EQ(pc::DosPathOf(m_dir + "/Report 2024.pdf").Value, path);
    EXPECT_EQ(pc::DosNames().Scans, scans) << "no new listing";

    // A plain name spelt as the alias takes it, and the long name hashes again.
    Touch(pc::AliasOf("Report 2024.pdf"));
    EXPECT_EQ(pc::HostPathOf(path).Value, m_dir + "/" + pc::AliasOf("Report 2024.pdf"));
    EXPECT_NE(pc::DosPathOf(m_dir + "/Report 2024.pdf").Value, path);
    // Gone, it is found nowhere.
    std::filesystem::remove(m_dir + "/" + pc::AliasOf("Report 2024.pdf"));
    std::filesystem::remove(m_dir + "/Report 2024.pdf");
    EXPECT_EQ(pc::ResolveDosPath(path, pc::PathUse::Existing).Error, pc::DosFileNotFound);
}

// A name typed as the host has it, though DOS could not pass it, finds that host name, case
// aside, and nothing else.
TEST_F(DosNamesDir, ATypedHostNameFindsThatNameAlone)
{
    ASSERT_TRUE(pc::ConfigureDrives("T=" + m_dir).empty());
    std::filesystem::create_directory(m_dir + "/nx-permdst");
    Touch("nx-permdst/long file name.txt");
    Touch("Twin-Long-Name");
    Touch("twin-long-name");
    struct Case {
        std::string Path;
        pc::PathUse Use;
        std::string Host; // empty: 3
    };
    const Case cases[] = {
        { "T:\\NX-PERMDST", pc::PathUse::Directory, "nx-permdst" },
        { "T:\\nx-permdst\\long file name.txt", pc::PathUse::Existing,
            "nx-permdst/long file name.txt" },
        { "T:\\NX-PERMDST\\LONG FILE NAME.TXT", pc::PathUse::Existing,
            "nx-permdst/long file name.txt" },
        { "T:\\twin-long-name", pc::PathUse::Existing, "twin-long-name" }, // spelt exactly
        { "T:\\TWIN-LONG-NAME", pc::PathUse::Existing, "" }, // which of the two?
        { "T:\\NX-PERMDST\\NEW LONG NAME.TXT", pc::PathUse::MayCreate, "" }, // never made
        { "T:\\NX-PERM*", pc::PathUse::Directory, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        auto resolved = pc::ResolveDosPath(c.Path, c.Use);
        if (c.Host.empty()) {
            EXPECT_EQ(resolved.Error, pc::DosPathNotFound);
            continue;
        }
        ASSERT_FALSE(resolved.Failed());
        EXPECT_EQ(resolved.Value.HostPath, m_dir + "/" + c.Host);
    }
    EXPECT_EQ(pc::ResolveDosPath("T:\\NX-PERMDST", pc::PathUse::Directory).Value.DosPath,
        "T:\\" + pc::AliasOf("nx-permdst"))
        << "shown as DOS shows it";
}

// A DOS path resolves by host lookups of its names where the host spells them as DOS does
// or in lower case, with no listing at all; every other name is answered by the listing,
// and both ways give the same answer.
TEST_F(DosNamesDir, PathsResolveWithoutListingsWhereTheNamesAllow)
{
    ASSERT_TRUE(pc::ConfigureDrives("T=" + m_dir).empty());
    struct Case {
        std::vector<std::string> Host; // the directory's names
        std::string Query;
        std::string Found; // empty: not found
        bool Listed; // whether the listing had to answer
    };
    const Case cases[] = {
        { { "readme.txt" }, "README.TXT", "readme.txt", false },
        { { "README.TXT", "readme.txt" }, "readme.txt", "README.TXT", false },
        { { "ReadMe.txt", "readme.txt" }, "README.TXT", "readme.txt", false },
        { { "Makefile" }, "MAKEFILE", "Makefile", true },
        { { "Makefile", "MakeFile" }, "MAKEFILE", "MakeFile", true },
        { { "Report 2024.pdf" }, pc::AliasOf("Report 2024.pdf"), "Report 2024.pdf", true },
        { { "a`b.txt" }, "a`b.txt", "a`b.txt", true },
        { { "other" }, "NONE.TXT", "", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Query);
        std::filesystem::remove_all(m_dir + "/d");
        std::filesystem::create_directory(m_dir + "/d");
        for (const std::string& name : c.Host)
            Touch("d/" + name);
        pc::ResetDosNames();
        auto resolved = pc::ResolveDosPath("T:\\D\\" + c.Query, pc::PathUse::MayCreate);
        ASSERT_FALSE(resolved.Failed());
        EXPECT_EQ(resolved.Value.Exists, !c.Found.empty());
        if (!c.Found.empty()) {
            EXPECT_EQ(resolved.Value.HostPath, m_dir + "/d/" + c.Found);
        }
        EXPECT_EQ(pc::DosNames().Scans, c.Listed ? 1u : 0u) << "the root is never listed";
        auto listed = pc::FindDosName(m_dir + "/d", c.Query);
        EXPECT_EQ(listed.Failed() ? "" : listed.Value.HostName, c.Found) << "the listing agrees";
    }
    // One file under two spellings (a hard link here, as a file system that ignores case
    // shows it): the listing answers with the name as stored.
    std::filesystem::remove_all(m_dir + "/d");
    std::filesystem::create_directory(m_dir + "/d");
    Touch("d/Readme.txt");
    ASSERT_EQ(::link((m_dir + "/d/Readme.txt").c_str(), (m_dir + "/d/README.TXT").c_str()), 0);
    ASSERT_EQ(::link((m_dir + "/d/Readme.txt").c_str(), (m_dir + "/d/readme.txt").c_str()), 0);
    pc::ResetDosNames();
    EXPECT_EQ(pc::HostPathOf("T:\\D\\README.TXT").Value, m_dir + "/d/README.TXT");
    EXPECT_EQ(pc::DosNames().Scans, 1u);
}

TEST_F(DosNamesDir, WhatTheProgramChangesIsSeenAtOnce)
{
    ASSERT_TRUE(pc::ConfigureDrives("T=" + m_dir).empty());
    Touch("old");
    AgeDirectory(60);
    struct stat aged { };
    ASSERT_EQ(::stat(m_dir.c_str(), &aged), 0);
    ASSERT_EQ(pc::FindDosName(m_dir, "NEW.TXT").Error, pc::DosFileNotFound);

    // Even when the modification time is put back, the service that changed the directory
    // has dropped its listing.
    auto handle = pc::DosCreate("T:\\NEW.TXT", 0x20);
    ASSERT_FALSE(handle.Failed());
    EXPECT_EQ(pc::DosClose(handle.Value), pc::DosOk);
    timespec times[2] = { aged.st_atim, aged.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, m_dir.c_str(), times, 0), 0);
    EXPECT_FALSE(pc::FindDosName(m_dir, "NEW.TXT").Failed());

    EXPECT_EQ(pc::DosDelete("T:\\OLD"), pc::DosOk);
    ASSERT_EQ(::utimensat(AT_FDCWD, m_dir.c_str(), times, 0), 0);
    EXPECT_EQ(pc::FindDosName(m_dir, "OLD").Error, pc::DosFileNotFound);
}

TEST_F(DosNamesDir, AMissingDirectoryIsAMissingPath)
{
    EXPECT_EQ(pc::ListDirectory(m_dir + "/nowhere").Error, pc::DosPathNotFound);
    Touch("file");
    EXPECT_EQ(pc::ListDirectory(m_dir + "/file").Error, pc::DosPathNotFound);
}

} // namespace
