/*
 * Builds small executables in memory, with resource data, a run of entries and a trailer behind
 * the image, and checks how the tk resource calls read them back. A test writes such a file to
 * drive T: as PROG, InitResources reads its directory, and the open, seek, read and close calls
 * then work on numbered slots. An open looks for name and type in the directory first and falls
 * back to a plain file at the path. Directory, slots and the Failed flag are one shared state, so
 * the fixture resets it around each test. The last test runs the same calls on the karuexe from
 * the build.
 */
#include "toolkit/resources.h"
#include "unit/temp_drive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One resource to pack. The name has room for 30 bytes, what 18 bytes of fixed fields leave of a
// 48-byte entry.
struct Packed {
    std::string Name;
    uint8_t Type;
    std::string Data;
};

// Appends the low byte first, whatever the host's byte order: 2535 is 0x9E7 and goes out as E7 09
// 00 00.
void PutLe32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An executable in the layout append-resources writes: the image, the data of each
// resource, the 48-byte entries, the 16-byte trailer.
std::string PackExecutable(const std::string& image, const std::vector<Packed>& resources)
{
    // The entries collect in a string of their own because they follow the data of all resources.
    std::string file = image, entries;
    for (const auto& r : resources) {
        std::string entry = "RES V1.1";
        entry += static_cast<char>(r.Type);
        // The offset is the file's length before this resource's data goes in, so the entry must
        // be built before file grows. With g_shipped the data starts at 18, 3634, 5714 and 7392.
        PutLe32(entry, static_cast<uint32_t>(file.size()));
        PutLe32(entry, static_cast<uint32_t>(r.Data.size()));
        entry += static_cast<char>(r.Name.size());
        entry += r.Name;
        entry.resize(48, '\0');
        entries += entry;
        file += r.Data;
    }
    // Taken after the last data and before the entries: 9927 for g_shipped. The trailer then
    // starts at 9927 + 4 * 48 = 10119.
    const auto first = static_cast<uint32_t>(file.size());
    file += entries;
    file += "RES V1.1";
    PutLe32(file, first);
    PutLe32(file, static_cast<uint32_t>(resources.size()));
    return file;
}

// Bytes that count up from seed and start over after 61. No buffer size or seek position used here
// is a multiple of 61, so a read from the wrong place shows: byte 1000 is seed + 24, not seed.
std::string Pattern(size_t size, char seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed + i % 61);
    return s;
}

// The literal is split because a hex escape takes all hex digits that follow, and the E of ELF is
// one. The image is 18 bytes long.
const std::string g_image = "\x7F"
                            "ELF program image";
const std::string g_font = Pattern(3616, 'f');
const std::string g_template = Pattern(1678, 'c');
const std::string g_library = Pattern(2535, 's');

// Has to stay below the strings it copies: objects of one file are initialized in the order of
// their definitions.
const std::vector<Packed> g_shipped = {
    { "FONT8X14.FNT", tk::ResourceFont, g_font },
    { "FONT8X8.FNT", tk::ResourceFont, Pattern(2080, '8') },
    { "CDP.ANS", tk::ResourceData, g_template },
    { "DOSERRMS.SLB", tk::ResourceData, g_library },
};

// Reads from the slot's position until a read gives 0. The buffer is smaller than the packed
// resources, so the position has to carry over: 2535 bytes come as 700, 700, 700 and 435.
std::string ReadAll(int slot)
{
    std::string out;
    char buffer[700];
    while (uint16_t n = tk::ReadResource(slot, buffer, sizeof buffer))
        out.append(buffer, n);
    return out;
}

class Resources : public TempDrive {
protected:
    void SetUp() override
    {
        TempDrive::SetUp();
        tk::ResetResources();
    }
    void TearDown() override
    {
        // The reverse of the order in SetUp: the resources go while the base's drive is still
        // there.
        tk::ResetResources();
        TempDrive::TearDown();
    }
    void StartWith(const std::string& executable)
    {
        WriteHost("PROG", executable);
        tk::InitResources("T:\\PROG");
    }
};

TEST_F(Resources, TheDirectoryIsReadFromTheTrailer)
{
    StartWith(PackExecutable(g_image, g_shipped));
    const auto& directory = tk::Resources().Directory;
    ASSERT_EQ(directory.size(), 4u);
    EXPECT_EQ(directory[0].Name.View(), "FONT8X14.FNT");
    // The first resource lies directly behind the image.
    EXPECT_EQ(directory[0].Offset, g_image.size());
    EXPECT_EQ(directory[3].Type, tk::ResourceData);
    EXPECT_EQ(directory[3].Size, 2535u);
}

// Only the last part of the path and the type take part in the search, so a drive or directory
// that does not exist makes no difference to a stored resource.
TEST_F(Resources, ANameFindsItsResourceWhateverTheDirectoryPartSays)
{
    StartWith(PackExecutable(g_image, g_shipped));
    const char* paths[] = {
        "DOSERRMS.SLB", "A:\\NOWHERE\\DOSERRMS.SLB", "C:DOSERRMS.SLB", "T:/SUB/DOSERRMS.SLB",
        "X:\\dir\\doserrms.slb", // lower case is upper-cased before the search
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const int slot = tk::OpenResource(path, tk::ResourceData);
        ASSERT_GE(slot, 0);
        EXPECT_FALSE(tk::Resources().Failed);
        EXPECT_EQ(ReadAll(slot), g_library);
        // Without the close the next path would get this open slot back instead of a fresh one.
        tk::CloseResource(slot);
    }
}

// A match needs name and type. DOSERRMS.SLB is stored as ResourceData, so asking for a font leads
// to the path on disk, which fails until the loose file is written.
TEST_F(Resources, AnotherTypeOpensThePathAsAPlainFile)
{
    StartWith(PackExecutable(g_image, g_shipped));
    EXPECT_EQ(tk::OpenResource("T:\\DOSERRMS.SLB", tk::ResourceFont), -1);
    EXPECT_TRUE(tk::Resources().Failed);
    EXPECT_EQ(tk::Resources().LastError, pc::DosFileNotFound);
    EXPECT_EQ(tk::Resources().HighestSlot, -1) << "a failed open uses no slot";

    WriteHost("DOSERRMS.SLB", "loose file");
    const int slot = tk::OpenResource("T:\\DOSERRMS.SLB", tk::ResourceFont);
    ASSERT_GE(slot, 0);
    // The slot's type tells how it was opened, not what was asked for.
    EXPECT_EQ(tk::Resources().Slots[slot].Type, tk::ResourcePlainFile);
    EXPECT_EQ(tk::Resources().Slots[slot].Size, 10u);
    EXPECT_EQ(ReadAll(slot), "loose file");
}

// From position 1000 a resource of 1678 bytes has 678 left. The executable goes on behind them, so
// the limit must come from the entry's size, not from the end of the file.
TEST_F(Resources, AReadStopsAtTheEndOfTheResource)
{
    StartWith(PackExecutable(g_image, g_shipped));
    const int slot = tk::OpenResource("CDP.ANS", tk::ResourceData);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(tk::SeekResource(slot, 0, 1000), 1000);
    std::vector<char> buffer(2000);
    EXPECT_EQ(tk::ReadResource(slot, buffer.data(), 2000), 678);
    EXPECT_EQ(std::string(buffer.data(), 678), g_template.substr(1000));
    EXPECT_EQ(tk::ReadResource(slot, buffer.data(), 2000), 0) << "not into DOSERRMS.SLB behind it";
    // A seek behind the end is accepted and keeps its position; only the read there gives nothing.
    EXPECT_EQ(tk::SeekResource(slot, 0, 5000), 5000);
    EXPECT_EQ(tk::ReadResource(slot, buffer.data(), 10), 0);
}

// The open slot is returned with its position at 0, so whoever still reads through the earlier
// open starts over as well.
TEST_F(Resources, OpeningAResourceAgainGivesTheSameSlotRewound)
{
    StartWith(PackExecutable(g_image, g_shipped));
    const int slot = tk::OpenResource("CDP.ANS", tk::ResourceData);
    char buffer[100];
    ASSERT_EQ(tk::ReadResource(slot, buffer, 100), 100);
    EXPECT_EQ(tk::OpenResource("C:\\KARU\\cdp.ans", tk::ResourceData), slot);
    EXPECT_EQ(tk::Resources().Slots[slot].Position, 0);
    EXPECT_EQ(ReadAll(slot), g_template);
}

TEST_F(Resources, ResourcesOpenAtTheSameTimeKeepTheirOwnPositions)
{
    StartWith(PackExecutable(g_image, g_shipped));
    const int font = tk::OpenResource("FONT8X14.FNT", tk::ResourceFont);
    const int ans = tk::OpenResource("CDP.ANS", tk::ResourceData);
    ASSERT_NE(font, ans);
    std::string read_font, read_ans;
    char buffer[300];
    // The font gives data in 13 reads, the text in 10. The one that ends first has to go on giving
    // 0 until the other is done.
    for (;;) {
        const uint16_t a = tk::ReadResource(font, buffer, 300);
        read_font.append(buffer, a);
        const uint16_t b = tk::ReadResource(ans, buffer, 170);
        read_ans.append(buffer, b);
        if (a == 0 && b == 0)
            break;
    }
    EXPECT_EQ(read_font, g_font);
    EXPECT_EQ(read_ans, g_template);
}

TEST_F(Resources, SeeksCountFromTheResourceAndNeverLeadInFrontOfIt)
{
    StartWith(PackExecutable(g_image, g_shipped));
    const int slot = tk::OpenResource("CDP.ANS", tk::ResourceData);
    struct Case {
        uint8_t Method;
        int64_t Offset;
        int64_t Position;
        bool Fails;
    };
    // The cases build on each other: 10, then 10 + 5 = 15, then 1678 - 8 = 1670. A refused seek
    // sets Failed and returns the position it kept.
    const Case cases[] = {
        { 0, 10, 10, false }, { 1, 5, 15, false }, // from the position
        { 2, -8, 1670, false }, // from the end of the resource, not of the file
        { 1, -2000, 1670, true }, // in front of the start: refused, position kept
        { 0, -1, 1670, true }, { 3, 0, 1670, true }, // no such method
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Method) << " " << c.Offset);
        EXPECT_EQ(tk::SeekResource(slot, c.Method, c.Offset), c.Position);
        EXPECT_EQ(tk::Resources().Failed, c.Fails);
    }
    char buffer[20];
    EXPECT_EQ(tk::ReadResource(slot, buffer, 20), 8);
    EXPECT_EQ(std::string(buffer, 8), g_template.substr(1670));
}

TEST_F(Resources, WithoutADirectoryEveryOpenFallsThroughToAPlainFile)
{
    // The help viewer's executable: no trailer.
    StartWith(g_image + std::string(5000, 'x'));
    EXPECT_TRUE(tk::Resources().Directory.empty());
    // The handle stays open without a directory; it is -1 only when the executable itself does not
    // open.
    EXPECT_GE(tk::Resources().OwnHandle, 0);
    EXPECT_EQ(tk::OpenResource("FONT8X14.FNT", tk::ResourceFont), -1);
    WriteHost("FONT8X14.FNT", "from disk");
    const int slot = tk::OpenResource("FONT8X14.FNT", tk::ResourceFont);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(ReadAll(slot), "from disk");
}

TEST_F(Resources, AnExecutableThatDoesNotOpenLeavesOnlyPlainFiles)
{
    tk::InitResources("T:\\MISSING");
    EXPECT_EQ(tk::Resources().OwnHandle, -1);
    WriteHost("CDP.ANS", "loose");
    EXPECT_GE(tk::OpenResource("CDP.ANS", tk::ResourceData), 0);

    // A path the DOS layer cannot hold is never cut to another one.
    tk::InitResources("T:\\" + std::string(130, 'A'));
    // The path has 3 + 130 = 133 characters. It is refused as a whole, and OwnPath is left empty.
    EXPECT_EQ(tk::Resources().OwnHandle, -1);
    EXPECT_TRUE(tk::Resources().OwnPath.Empty());
}

// Each damage leaves the executable without a directory: no byte outside the file is read,
// and a loose file of the name stands in.
TEST_F(Resources, ADamagedTrailerGivesNoDirectory)
{
    const std::string good = PackExecutable(g_image, g_shipped);
    // In an entry the data offset is at 9, the size at 13 and the name length at 17; in the
    // trailer the offset of the first entry is at 8 and the count at 12.
    const size_t trailer = good.size() - 16, first = trailer - 4 * 48;
    // Overwrites in place and keeps the file's length, so the one damage is the only difference
    // from a good file.
    auto with = [&](size_t at, const std::string& bytes) {
        std::string file = good;
        file.replace(at, bytes.size(), bytes);
        return file;
    };
    auto le32 = [](uint32_t v) {
        std::string s;
        PutLe32(s, v);
        return s;
    };
    struct Case {
        const char* What;
        std::string File;
    };
    // Some values lie just past a limit. Five entries would end at 9927 + 240 = 10167, behind the
    // trailer's start at 10119. Data of 2536 bytes would end at 7392 + 2536 = 9928, one byte into
    // the entries. A name of 31 exceeds its 30 bytes. The huge count times 48 wraps to -48 in 32
    // bits, so a sum of that width would seem to end in front of the first entry.
    const Case cases[] = {
        { "wrong signature", with(trailer, "RES V1.0") },
        { "first entry past the end", with(trailer + 8, le32(0xFFFFFF00)) },
        { "entries running into the trailer", with(trailer + 12, le32(5)) },
        { "a huge entry count", with(trailer + 12, le32(0xFFFFFFFF)) },
        { "data past the end of the file", with(first + 3 * 48 + 13, le32(0x7FFFFFFF)) },
        { "data over the entries", with(first + 3 * 48 + 13, le32(2536)) },
        { "data at offset 0", with(first + 2 * 48 + 9, le32(0)) },
        { "a name longer than its field", with(first + 2 * 48 + 17, std::string(1, '\x1F')) },
        { "truncated behind the trailer's signature", good.substr(0, good.size() - 3) },
        { "truncated into the entries", good.substr(0, first + 100) },
        { "shorter than a trailer", "RES V1.1" },
        { "empty", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The round before left a slot open and a loose CDP.ANS on the drive. With the file still
        // there, the open that should fail would find it.
        tk::ResetResources();
        std::filesystem::remove(Host("CDP.ANS"));
        StartWith(c.File);
        EXPECT_TRUE(tk::Resources().Directory.empty());
        EXPECT_EQ(tk::OpenResource("CDP.ANS", tk::ResourceData), -1);
        WriteHost("CDP.ANS", "loose");
        const int slot = tk::OpenResource("CDP.ANS", tk::ResourceData);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(ReadAll(slot), "loose");
    }
}

// The two entries in front of the damaged one are kept, and the intact last one is not reached.
// The trailer still says 4, so its count is only an upper bound.
TEST_F(Resources, AnEntryWithoutTheSignatureEndsTheRun)
{
    std::string file = PackExecutable(g_image, g_shipped);
    const size_t first = file.size() - 16 - 4 * 48;
    file.replace(first + 2 * 48, 8, "RES V1.X");
    StartWith(file);
    ASSERT_EQ(tk::Resources().Directory.size(), 2u);
    EXPECT_GE(tk::OpenResource("FONT8X8.FNT", tk::ResourceFont), 0);
    EXPECT_EQ(tk::OpenResource("DOSERRMS.SLB", tk::ResourceData), -1);
}

// F0 to F19 are not in the directory, so each opens as a plain file in the lowest free slot. With
// all twenty taken, even a stored resource is refused.
TEST_F(Resources, TwentySlotsAtMost)
{
    StartWith(PackExecutable(g_image, g_shipped));
    for (int i = 0; i < 20; ++i) {
        const std::string name = "F" + std::to_string(i);
        WriteHost(name, name);
        ASSERT_EQ(tk::OpenResource(name, tk::ResourceData), i);
    }
    EXPECT_EQ(tk::OpenResource("CDP.ANS", tk::ResourceData), -1);
    EXPECT_TRUE(tk::Resources().Failed);
    EXPECT_EQ(tk::OpenResource("F0", tk::ResourceData), -1) << "a plain file is opened anew";

    tk::CloseResource(7);
    EXPECT_EQ(tk::Resources().HighestSlot, 19);
    EXPECT_EQ(tk::OpenResource("CDP.ANS", tk::ResourceData), 7) << "the first free slot";
    tk::CloseResource(19);
    EXPECT_EQ(tk::Resources().HighestSlot, 18) << "closing the highest slot lowers the bound";
}

TEST_F(Resources, ASlotNotInUseIsRefused)
{
    StartWith(PackExecutable(g_image, g_shipped));
    const int slot = tk::OpenResource("CDP.ANS", tk::ResourceData);
    ASSERT_EQ(slot, 0);
    char buffer[4];
    // With slot 0 open, 1 and 19 are in range but free, while -1, 20 and 1000 lie outside the
    // table.
    for (int bad : { -1, 1, 19, 20, 1000 }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(tk::ReadResource(bad, buffer, 4), 0);
        EXPECT_TRUE(tk::Resources().Failed);
        tk::SeekResource(bad, 0, 0);
        EXPECT_TRUE(tk::Resources().Failed);
        tk::CloseResource(bad);
        EXPECT_TRUE(tk::Resources().Failed);
    }
    tk::CloseResource(slot);
    // A close that works clears the flag the loop left set, so Failed speaks of the last call.
    EXPECT_FALSE(tk::Resources().Failed);
    EXPECT_EQ(tk::ReadResource(slot, buffer, 4), 0);
    EXPECT_TRUE(tk::Resources().Failed) << "a closed slot";
}

// The build appends the resources to karuexe; the unit tests live beside it.
TEST_F(Resources, TheBuiltFileManagerCarriesItsResources)
{
    // The build directory comes from the running test's own location, so the test binary has to
    // lie beside karuexe.
    const auto build = std::filesystem::canonical("/proc/self/exe").parent_path();
    const auto source = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    ASSERT_TRUE(std::filesystem::exists(build / "karuexe")) << "build karuexe first";
    ASSERT_TRUE(pc::ConfigureDrives("B=" + build.string()).empty());
    tk::InitResources("B:\\KARUEXE");
    struct Expected {
        const char* Name;
        uint8_t Type;
        std::filesystem::path Source;
    };
    // The order counts: entry i of the directory is compared with row i, and the number of entries
    // must match. A resource added to the build needs its row at the same place.
    const Expected expected[] = {
        { "FONT8X14.FNT", tk::ResourceFont, build / "tools/FONT8X14.FNT" },
        { "FONT8X8.FNT", tk::ResourceFont, build / "tools/FONT8X8.FNT" },
        { "CDP.ANS", tk::ResourceData, source / "resources/CDP.ANS" },
        { "DOSERRMS.SLB", tk::ResourceData, build / "tools/DOSERRMS.SLB" },
        { "COPYREQ.WAV", tk::ResourceSample, build / "tools/COPYREQ.WAV" },
        { "COPYALL.WAV", tk::ResourceSample, build / "tools/COPYALL.WAV" },
        { "DELREQ.VOC", tk::ResourceSample, build / "tools/DELREQ.VOC" },
        { "DELALL.VOC", tk::ResourceSample, build / "tools/DELALL.VOC" },
        { "SBHOST.DRV", tk::ResourceSoundDriver, build / "drivers/SBHOST.DRV" },
        { "WAVOUT.DRV", tk::ResourceSoundDriver, build / "drivers/WAVOUT.DRV" },
    };
    ASSERT_EQ(tk::Resources().Directory.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(tk::Resources().Directory[i].Name.View(), expected[i].Name);
        const int slot = tk::OpenResource(expected[i].Name, expected[i].Type);
        ASSERT_GE(slot, 0);
        std::ifstream in(expected[i].Source, std::ios::binary);
        EXPECT_EQ(ReadAll(slot), std::string(std::istreambuf_iterator<char>(in), {}));
        tk::CloseResource(slot);
    }
    EXPECT_EQ(tk::Resources().Directory[0].Size, 3616u);
    EXPECT_EQ(tk::Resources().Directory[1].Size, 2080u);
    EXPECT_EQ(tk::Resources().Directory[3].Size, 2535u);
}

} // namespace
