/*
 * Pins down how DOS file attributes and dates map onto a Linux host. The first tests run on bytes
 * alone, decoding and encoding the blob kept in a file's extended attribute. The fixture tests
 * then go through real files, where the attributes shown are put together from the name, the mode
 * bits and that blob, and setting them must change no more than it has to. The last test packs
 * Unix times into DOS words. Two pieces of process-wide state are touched, the attribute module's
 * own and TZ, and both are put back afterwards.
 */
#include "platform/dos/dos_attributes.h"
#include "temp_mount.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two digits per byte, so "3078" becomes 30h, 78h. The test on i + 1 leaves out a lone last
// digit and copes with an empty string, where size() - 1 would wrap around.
Bytes FromHex(std::string_view hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(
            static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// Blobs as Samba writes them: ndr_pack of xattr.DOSATTRIB by Samba 4.17 (python3-samba,
// Debian 12), each with create_time 01D5A1B2C3D4E5F6h where the version has one.
const std::string SambaV1
    = "307832320000010001000000220000000000000000000000000000000000"
      "000000000000f6e5d4c3b2a1d5010000000000000000"; // attrib 22h, text "0x22"
const std::string SambaV3 = "307832340000030003000000110000002400000000000000000000000000"
                            "00000000000000000000f6e5d4c3b2a1d5010000000000000000"; // 24h, "0x24"
// The text "0x1" with its zero fills four bytes, so the version follows at offset 4. In SambaV3
// the text takes five bytes and one byte of padding, which puts the version at offset 6. The
// decoder therefore has to find the record from the length of the text.
const std::string SambaV3ShortText
    = "307831000300030011000000010000000000000000000000000000"
      "000000000000000000f6e5d4c3b2a1d5010000000000000000"; // 01h, "0x1"
const std::string SambaV4
    = "00000400040000001100000026000000010000000000d501f6e5d4c3b2a1d501"; // 26h, empty text
const std::string SambaV5 = "00000500050000001100000022200000f6e5d4c3b2a1d501"; // 2022h
const std::string SambaCompat = "3078323300"; // version FFFFh: the text "0x23" alone

// Stored with the low byte first, so it shows in the blobs above as f6e5d4c3b2a1d501.
constexpr uint64_t CreateTime = 0x01D5A1B2C3D4E5F6;

TEST(DosAttrib, SambasBlobsOfEveryVersionAreRead)
{
    struct Case {
        const char* What;
        Bytes Blob;
        uint32_t Attributes;
        bool HasCreateTime;
    };
    const Case cases[] = {
        { "version 1", FromHex(SambaV1), 0x22, true },
        { "version 3", FromHex(SambaV3), 0x24, true },
        { "version 3, a text of four bytes with its zero", FromHex(SambaV3ShortText), 0x01, true },
        { "version 4", FromHex(SambaV4), 0x26, true },
        { "version 5, what Samba 4.17 writes", FromHex(SambaV5), 0x2022, true },
        { "the bare text with its zero", FromHex(SambaCompat), 0x23, false },
        { "the bare text as Samba 3 wrote it, without a zero", Bytes { '0', 'x', '2', '2' }, 0x22,
            false },
    };
    for (const auto& c : cases) {
        auto info = pc::DecodeDosAttrib(c.Blob);
        ASSERT_TRUE(info.has_value()) << c.What;
        EXPECT_EQ(info->Attributes, c.Attributes) << c.What;
        EXPECT_EQ(info->HasCreateTime, c.HasCreateTime) << c.What;
        // The bare text carries no time, so there is nothing to compare CreateTime with.
        if (c.HasCreateTime) {
            EXPECT_EQ(info->CreateTime, CreateTime) << c.What;
        }
    }
}

TEST(DosAttrib, DamagedBlobsCountAsNone)
{
    Bytes v3 = FromHex(SambaV3);
    // The byte lost belongs to the eight zero bytes after the create time. Attributes and create
    // time are still whole, yet the blob must be refused because its record is incomplete.
    Bytes truncated(v3.begin(), v3.end() - 1);
    Bytes other_level = v3;
    other_level[8] = 4; // the union's level no longer the version
    Bytes version_six = FromHex(SambaV5);
    // Version and level are changed together. Were only one of them 6, the blob would be refused
    // for the mismatch and the unknown version would go untested.
    version_six[2] = version_six[4] = 6;
    struct Case {
        const char* What;
        Bytes Blob;
    };
    // Each blob has one defect of its own. The number beyond 32 bits is 123456789h, nine hex
    // digits where eight fit. The header without a record is an empty text, a padding byte and
    // version 3, with nothing after them.
    const Case cases[] = {
        { "empty", {} },
        { "a record cut short", truncated },
        { "level and version differ", other_level },
        { "an unknown version", version_six },
        { "text that is no number", Bytes { '0', 'x', 'Z', 0 } },
        { "a number beyond 32 bits",
            Bytes { '0', 'x', '1', '2', '3', '4', '5', '6', '7', '8', '9' } },
        { "a header without a record", Bytes { 0, 0, 3, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(pc::DecodeDosAttrib(c.Blob).has_value()) << c.What;
}

TEST(DosAttrib, WhatIsWrittenIsSambasVersionThree)
{
    Bytes written = pc::EncodeDosAttrib(
        { .Attributes = 0x24, .HasCreateTime = true, .CreateTime = CreateTime });
    // Compares the whole blob, so padding, level and the fields the decoder does not return have
    // to match as well.
    EXPECT_EQ(written, FromHex(SambaV3));
    // With no create time given, the blob must say that there is none, rather than hand back a
    // time of zero as if it were real.
    auto again = pc::DecodeDosAttrib(pc::EncodeDosAttrib({ .Attributes = 0x1 }));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->Attributes, 0x1u);
    EXPECT_FALSE(again->HasCreateTime);
}

// A fresh host directory per test on the file system that holds /tmp.
class HostAttributes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset here and again in TearDown, because a test may switch HostXattrs off and the next
        // one must not inherit that.
        pc::ResetDosAttributes();
        std::string pattern = "/tmp/karu-attr-XXXXXX";
        // mkdtemp replaces the X's in the buffer itself, so m_dir can be taken from pattern only
        // after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        pc::ResetDosAttributes();
        std::filesystem::remove_all(m_dir);
    }
    // Uses EXPECT and not ASSERT because a fatal assertion returns without a value, which a
    // function returning a string cannot do. A file gets one byte of content.
    std::string Make(const std::string& dir, const std::string& name, bool directory) const
    {
        std::string path = dir + "/" + name;
        if (directory)
            EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
        else
            std::ofstream(path) << "x";
        return path;
    }
    // An empty result stands for a missing attribute and for any other failure of getxattr,
    // including a blob larger than the 256 bytes offered.
    static Bytes Xattr(const std::string& path)
    {
        Bytes blob(256);
        ssize_t n = ::getxattr(path.c_str(), pc::DosAttribName, blob.data(), blob.size());
        blob.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return blob;
    }

    std::string m_dir;
};

TEST_F(HostAttributes, WithExtendedAttributesEveryBitIsKept)
{
    ASSERT_TRUE(pc::HostTakesDosAttrib(m_dir)) << "/tmp lies on a file system with user xattrs";
    struct Case {
        const char* Name;
        bool Directory;
        uint8_t Before; // without user.DOSATTRIB
        uint8_t Set;
        bool Written; // whether user.DOSATTRIB was needed
    };
    const Case cases[] = {
        { "plain.txt", false, 0x20, 0x02, true }, // hidden, the archive bit cleared
        { "archive.txt", false, 0x20, 0x20, false }, // what it shows anyway
        { "ro.txt", false, 0x20, 0x21, false }, // read-only is the mode alone
        { "all.txt", false, 0x20, 0x27, true },
        { "none.txt", false, 0x20, 0x00, true },
        { ".profile", false, 0x22, 0x20, true }, // a dot file shown without hidden
        { ".hidden", false, 0x22, 0x22, false },
        { "dir", true, 0x10, 0x12, true },
        { ".git", true, 0x12, 0x10, true },
        { "rodir", true, 0x10, 0x11, false },
    };
    for (const auto& c : cases) {
        std::string path = Make(m_dir, c.Name, c.Directory);
        EXPECT_EQ(pc::HostDosAttributes(path).Value, c.Before) << c.Name;
        // The mask 27h leaves read-only, hidden, system and archive. The directory bit is not
        // something to set: for "dir", 12h is passed as 02h, and the next line expects 10h back
        // from the directory itself.
        EXPECT_EQ(pc::SetHostDosAttributes(path, c.Set & 0x27), pc::DosOk) << c.Name;
        EXPECT_EQ(pc::HostDosAttributes(path).Value, c.Set | (c.Directory ? 0x10 : 0)) << c.Name;
        // A blob is expected only where hidden, system or archive differ from what the name and
        // type show anyway. For ".profile" 20h differs from the 22h shown, so one is written; for
        // "ro.txt" 21h differs from 20h in read-only alone, so none is.
        EXPECT_EQ(!Xattr(path).empty(), c.Written) << c.Name;
        struct stat st { };
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Read-only means that owner, group and others have all lost their write bit.
        EXPECT_EQ((st.st_mode & 0222) == 0, (c.Set & 0x01) != 0) << c.Name;
    }
}

TEST_F(HostAttributes, ReadOnlyFilesTakeHiddenToo)
{
    std::string path = Make(m_dir, "locked.txt", false);
    // Linux asks for write permission on a file before it sets a user attribute, so mode 0444 is
    // the hard case. However the blob gets written, the mode must end as it began.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(pc::HostDosAttributes(path).Value, 0x21);
    EXPECT_EQ(pc::SetHostDosAttributes(path, 0x03), pc::DosOk);
    EXPECT_EQ(pc::HostDosAttributes(path).Value, 0x03);
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u) << "the mode is as it was";
}

TEST_F(HostAttributes, SambasBlobIsReadAndItsOtherFieldsKept)
{
    std::string path = Make(m_dir, "samba.txt", false);
    Bytes v5 = FromHex(SambaV5); // 2022h: not content indexed, archive, hidden
    ASSERT_EQ(::setxattr(path.c_str(), pc::DosAttribName, v5.data(), v5.size(), 0), 0);
    // Only the low byte is shown: 2000h of the stored 2022h does not appear.
    EXPECT_EQ(pc::HostDosAttributes(path).Value, 0x22);
    // Samba's read-only bit does not count: the mode says writable.
    Bytes v3 = FromHex(SambaV3ShortText);
    std::string other = Make(m_dir, "other.txt", false);
    ASSERT_EQ(::setxattr(other.c_str(), pc::DosAttribName, v3.data(), v3.size(), 0), 0);
    // The blob stands in place of the default, so the archive bit a plain file would show is gone
    // too, and 01h reads as 00h.
    EXPECT_EQ(pc::HostDosAttributes(other).Value, 0x00);

    // Only the settable bits are exchanged: 2022h loses 02h, gains 04h and keeps 2000h, giving
    // 2024h. The create time has to survive the rewrite.
    ASSERT_EQ(pc::SetHostDosAttributes(path, 0x24), pc::DosOk);
    auto info = pc::DecodeDosAttrib(Xattr(path));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->Attributes, 0x2024u);
    EXPECT_TRUE(info->HasCreateTime);
    EXPECT_EQ(info->CreateTime, CreateTime);
}

TEST_F(HostAttributes, WithoutExtendedAttributesTheNameAndTheModeDecide)
{
    // A ramfs takes no extended attributes; where none can be mounted, the host's answers
    // are made to be those of such a file system.
    auto ramfs = TempMount::Make("ramfs", "");
    std::string dir = ramfs ? ramfs->Dir() : m_dir;
    if (!ramfs)
        pc::DosAttributes().HostXattrs = false;
    // Holds for the real ramfs and for the switched-off flag alike, so the cases below test the
    // same thing either way.
    EXPECT_FALSE(pc::HostTakesDosAttrib(dir));

    struct Case {
        const char* Name;
        bool Directory;
        uint8_t Shown;
        uint8_t Set;
        uint8_t After; // only read-only can change
    };
    const Case cases[] = {
        { "file.txt", false, 0x20, 0x02, 0x20 },
        { "ro.txt", false, 0x20, 0x01, 0x21 },
        { ".dotfile", false, 0x22, 0x00, 0x22 },
        { "dir", true, 0x10, 0x16, 0x10 },
        { ".dotdir", true, 0x12, 0x11, 0x13 },
    };
    for (const auto& c : cases) {
        std::string path = Make(dir, c.Name, c.Directory);
        EXPECT_EQ(pc::HostDosAttributes(path).Value, c.Shown) << c.Name;
        // Bits that cannot be kept are dropped without an error. For "dir", 16h is passed as 06h,
        // the call reports DosOk, and the directory still shows 10h.
        EXPECT_EQ(pc::SetHostDosAttributes(path, c.Set & 0x27), pc::DosOk) << c.Name;
        EXPECT_EQ(pc::HostDosAttributes(path).Value, c.After) << c.Name;
        if (c.After & 0x01)
            ::chmod(path.c_str(), 0755); // so the directory can be removed
    }
}

TEST(DosDates, ModificationTimesPackInLocalTimeWithinDosRange)
{
    // Copied before setenv, which may invalidate the pointer getenv returned. The flag tells an
    // unset TZ from an empty one.
    std::string saved = getenv("TZ") ? getenv("TZ") : "";
    bool had = getenv("TZ") != nullptr;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1); // Central Europe, no tzdata needed
    ::tzset();
    // Year since 1980 from bit 9, month from bit 5, day below: 5 July 1995 is 15, 7, 5, or 1EE5h.
    auto date = [](int y, int m, int d) { return uint16_t(((y - 1980) << 9) | (m << 5) | d); };
    // Seconds have five bits and are stored halved, so 14:03:07 packs as 14, 3, 3, or 7063h.
    auto time = [](int h, int m, int s) { return uint16_t((h << 11) | (m << 5) | (s / 2)); };
    struct Case {
        const char* What;
        int64_t Unix;
        uint16_t Date;
        uint16_t Time;
    };
    // The winter case is 23:59:59 UTC on 31 December 1999, so the local hour moves day, month and
    // year. The two DOS limits are local times as well, each an hour earlier in Unix time than the
    // same clock reading in UTC.
    const Case cases[] = {
        { "summer time, two hours ahead", 804945787, date(1995, 7, 5), time(14, 3, 7) },
        { "winter time, one hour ahead", 946684799, date(2000, 1, 1), time(0, 59, 58) },
        { "the first DOS second", 315529200, date(1980, 1, 1), time(0, 0, 0) },
        { "before 1980: the first DOS date", 0, date(1980, 1, 1), time(0, 0, 0) },
        { "the last DOS second", 4354815599, date(2107, 12, 31), time(23, 59, 58) },
        { "after 2107: the last DOS date", 7258118400, date(2107, 12, 31), time(23, 59, 58) },
    };
    for (const auto& c : cases) {
        uint32_t packed = pc::DosDateTimeOf(c.Unix);
        EXPECT_EQ(packed >> 16, c.Date) << c.What;
        EXPECT_EQ(packed & 0xFFFF, c.Time) << c.What;
    }
    // Second 7 was stored as 3 and comes back as 6, one less than the 804945787 packed above. This
    // must run while the test's TZ is still set.
    EXPECT_EQ(pc::UnixTimeOf(date(1995, 7, 5), time(14, 3, 7)), 804945786) << "two-second steps";
    // The checks above are all EXPECTs, which do not leave the test, so TZ is restored after a
    // failed one too.
    if (had)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace
