/*
 * Checks how WAV and VOC samples are loaded, how sound drivers are loaded, and what a driver makes
 * of the samples it plays. The tests build sound files in memory, write them to the temporary
 * drive T: and let LoadSample turn them into a linked chain of blocks, which FreeSample gives
 * back. Drivers are copied from the build directory; loading one replaces the entries in
 * fm::SoundDriver(), which the whole process shares, so the fixture resets them around each test.
 * The last test takes the full path from the INI settings through StartSound and PlaySound to the
 * files the driver writes.
 */
#include "common/wave_file.h"
#include "filemanager/file_operations.h"
#include "filemanager/sound_driver.h"
#include "filemanager/startup.h"
#include "platform/pc/driver_code.h"
#include "platform/pc/headless.h"
#include "toolkit/resources.h"
#include "toolkit/settings.h"
#include "unit/temp_drive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The term i * 7 alone repeats after 256 bytes, so 16384-byte blocks would all look alike. Adding
// i / 251 prevents this: byte 0 is 0 and byte 16384 is 65, so a block that is swapped or loaded
// twice shows up in a comparison.
std::string Pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(i * 7 + i / 251);
    return s;
}

using test_files::PutLe;
using test_files::Wave;

std::string VocBlock(uint8_t type, const std::string& body)
{
    std::string b(1, static_cast<char>(type));
    // The length takes three bytes and counts the body only, without the type byte and the length
    // itself.
    PutLe(b, static_cast<uint32_t>(body.size()), 3);
    return b + body;
}
// The time constant and the packing byte are part of the block's body, so 20000 bytes of data give
// a block length of 20002.
std::string VocSound(uint8_t time_constant, uint8_t pack, const std::string& data)
{
    return VocBlock(
        1, std::string { static_cast<char>(time_constant), static_cast<char>(pack) } + data);
}
// The text with its 1Ah is 20 bytes long and three 16-bit words follow, which makes the 26 written
// first: the offset of the first block. The third word is a check value that belongs to the
// second, so the two can only be changed together. No end block is added; a case that wants one
// passes VocBlock(0, "").
std::string Voc(const std::string& blocks)
{
    std::string f = "Creative Voice File\x1A";
    PutLe(f, 26, 2);
    PutLe(f, 0x010A, 2);
    PutLe(f, 0x1129, 2);
    return f + blocks;
}

// Joins the data of all blocks in the order of their Next links, so a test can compare the content
// without regard to where it was split. A sample without blocks gives an empty string.
std::string Chained(const fm::Sample& s)
{
    std::string data;
    for (const SampleBlock* b = s.First; b; b = b->Next)
        data.append(reinterpret_cast<const char*>(b->Data), b->Size);
    return data;
}

// The unit tests live in the build directory, beside what it built.
std::string BuildFile(const std::string& relative)
{
    // Going by the running program rather than the current directory lets the tests be started
    // from anywhere. /proc/self/exe exists only on systems with a Linux-style /proc.
    return (std::filesystem::canonical("/proc/self/exe").parent_path() / relative).string();
}

class SoundDriverTest : public TempDrive {
protected:
    // The base class comes first because the tests write their files to its drive. InitSoundDriver
    // puts the stopping entries in place, so a test that loads no driver can rely on them.
    void SetUp() override
    {
        TempDrive::SetUp();
        pc::headless::Start();
        tk::ResetResources();
        tk::ResetSettings();
        fm::ResetStartup();
        fm::ResetFileOperations();
        fm::InitSoundDriver();
        pc::UnloadDriverCode();
    }
    void TearDown() override
    {
        // A test may have ended early with blocks still loaded, so they are freed before the
        // resources are reset. After a test that freed them itself, this call gets an empty
        // sample.
        fm::FreeSample(m_sample);
        pc::UnloadDriverCode();
        fm::InitSoundDriver();
        tk::ResetResources();
        TempDrive::TearDown();
    }

    // Copies a driver built with the program onto drive T:.
    void PutDriver(const std::string& built, const std::string& name)
    {
        std::ifstream in(BuildFile(built), std::ios::binary);
        // ASSERT leaves only this helper. The calling test is marked as failed but goes on without
        // the driver file.
        ASSERT_TRUE(in.good()) << built;
        WriteHost(name, std::string(std::istreambuf_iterator<char>(in), {}));
    }

    // Kept in the fixture and not in the tests, so that TearDown can free it even when an ASSERT
    // ends a test early.
    fm::Sample m_sample;
};

TEST_F(SoundDriverTest, WaveFilesBecomeChainsOfBlocks)
{
    // 40000 bytes fill two blocks of 16384 and leave 7232 for a third. The path is given in lower
    // case below to show that the sample keeps its name in upper case.
    WriteHost("TONE.WAV", Wave(22050, Pattern(40000)));
    ASSERT_EQ(fm::LoadSample("t:\\tone.wav", m_sample), fm::SampleLoaded);
    EXPECT_EQ(m_sample.Name, "T:\\TONE.WAV");
    std::vector<uint16_t> sizes;
    const SampleBlock* previous = nullptr;
    // The loop carries the block before along, so the backward links are checked too; the first
    // block must have a null Previous.
    for (const SampleBlock* b = m_sample.First; b; previous = b, b = b->Next) {
        sizes.push_back(b->Size);
        EXPECT_EQ(b->Rate, 22050u);
        // 1 000 000 / 22050 is 45 in whole numbers. Rate must still be the 22050 of the header,
        // not the 22222 that the rounded constant would give back.
        EXPECT_EQ(b->TimeConstant, 211); // 256 - 45
        EXPECT_EQ(b->PackType, 0);
        EXPECT_EQ(b->One, 1);
        EXPECT_EQ(b->Previous, previous);
    }
    EXPECT_EQ(sizes, (std::vector<uint16_t> { 16384, 16384, 7232 }));
    EXPECT_EQ(Chained(m_sample), Pattern(40000));
    EXPECT_EQ(fm::FreeSample(m_sample), 0);
    // The pointer must be cleared, as TearDown frees the same sample once more.
    EXPECT_EQ(m_sample.First, nullptr);
}

TEST_F(SoundDriverTest, VocFilesPlayTheirFirstSoundBlock)
{
    // A silence block and a marker come first; a second sound block is never read.
    WriteHost("SOUND.VOC",
        Voc(VocBlock(3, "\x10\x00\x9C") + VocBlock(4, "\x01\x00") + VocSound(156, 0, Pattern(20000))
            + VocSound(100, 0, "later") + VocBlock(0, "")));
    ASSERT_EQ(fm::LoadSample("T:\\SOUND.VOC", m_sample), fm::SampleLoaded);
    ASSERT_NE(m_sample.First, nullptr);
    EXPECT_EQ(m_sample.First->Rate, 10000u); // 1 000 000 / (256 - 156)
    EXPECT_EQ(m_sample.First->TimeConstant, 156);
    EXPECT_EQ(m_sample.First->Size, 16384);
    EXPECT_EQ(m_sample.First->Next->Size, 20000 - 16384);
    EXPECT_EQ(Chained(m_sample), Pattern(20000));

    // The sample is filled again below, so its first chain has to be given back before.
    fm::FreeSample(m_sample);
    WriteHost("PACKED.VOC", Voc(VocSound(166, 1, "abcd")));
    ASSERT_EQ(fm::LoadSample("T:\\PACKED.VOC", m_sample), fm::SampleLoaded);
    EXPECT_EQ(m_sample.First->PackType, 1);
    // 1 000 000 / (256 - 166) is 11111.1, and the fraction is dropped.
    EXPECT_EQ(m_sample.First->Rate, 11111u);
}

TEST_F(SoundDriverTest, BadSamplesGiveTheirCodesAndKeepNothing)
{
    struct Case {
        const char* What;
        std::string Name;
        std::string Content;
        int16_t Result;
    };
    // 30000 bytes need two blocks, 16384 and 13616. Cut after 20000 bytes of data, the second
    // block gets only 3616, so loading fails when a first block already exists and has to be freed
    // again. The cut at 43 leaves the 44-byte header one byte short.
    const std::string wave = Wave(11025, Pattern(30000));
    const Case cases[] = {
        { "no such file", "T:\\NONE.WAV", "", fm::SampleNotFound },
        { "neither .WAV nor .VOC", "T:\\TONE.SND", wave, fm::SampleNotWave },
        { "header cut short", "T:\\CUT.WAV", wave.substr(0, 43), fm::SampleTruncated },
        { "not WAVE", "T:\\RIFF.WAV", "RIFF\x24\0\0\0AVI " + wave.substr(12), fm::SampleNotWave },
        { "a rate of 0", "T:\\ZERO.WAV", Wave(0, "abc"), fm::SampleNotWave },
        // The data end before the length the header claims; the first block was whole.
        { "data cut short", "T:\\SHORT.WAV", wave.substr(0, 44 + 20000), fm::SampleTruncated },
        { "a length of 4 GiB", "T:\\HUGE.WAV", Wave(8000, "abc", 0xFFFFFFFF), fm::SampleTruncated },
        { "the end block first", "T:\\END.VOC", Voc(VocBlock(0, "") + VocSound(156, 0, "x")),
            fm::SampleReadFailed },
        { "an unknown block type", "T:\\NINE.VOC", Voc(VocBlock(9, "abcd")), fm::SampleReadFailed },
        { "only the header", "T:\\EMPTY.VOC", Voc(""), fm::SampleTruncated },
        { "skipped blocks run off the end", "T:\\SKIP.VOC", Voc(VocBlock(5, "text\0")),
            fm::SampleTruncated },
        { "sound data cut short", "T:\\SHORT.VOC",
            Voc(VocSound(156, 0, Pattern(5000))).substr(0, 1000), fm::SampleTruncated },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Only the case of the missing file is not written. Dropping the first three characters
        // takes "T:\" off the name.
        if (!c.Content.empty() || c.Result != fm::SampleNotFound)
            WriteHost(c.Name.substr(3), c.Content);
        EXPECT_EQ(fm::LoadSample(c.Name, m_sample), c.Result);
        EXPECT_EQ(m_sample.First, nullptr);
        // A null First alone would not reveal a block that was allocated and then lost, so the
        // resource slots are checked as well.
        for (const auto& slot : tk::Resources().Slots)
            EXPECT_FALSE(slot.InUse);
    }
}

TEST_F(SoundDriverTest, OnlyADriverFileWithItsCodeLoads)
{
    WriteHost("TEXT.DRV", "just some text, no driver at all");
    WriteHost("EMPTY.DRV", "");
    // This file begins with the driver's label but has nothing except zero bytes behind it, so the
    // label alone must not be enough to load it.
    WriteHost("NOCODE.DRV", std::string("SND_DRV") + std::string(200, '\0'));
    PutDriver("drivers/WAVOUT.DRV", "WAVOUT.DRV");
    std::string broken;
    {
        // The right header with the shared object's bytes damaged.
        std::ifstream in(BuildFile("drivers/WAVOUT.DRV"), std::ios::binary);
        broken.assign(std::istreambuf_iterator<char>(in), {});
        broken.resize(broken.size() / 2);
        broken[29] = static_cast<char>(0xFF);
        WriteHost("BROKEN.DRV", broken);
    }
    // The entry as it stands without a driver. After each failed load it must be the same, since a
    // half-replaced table would send later calls into code that was not loaded.
    const auto stop = fm::SoundDriver().DrvPresent;
    for (const char* name : { "T:\\MISSING.DRV", "T:\\TEXT.DRV", "T:\\EMPTY.DRV", "T:\\NOCODE.DRV",
             "T:\\BROKEN.DRV" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fm::LoadSoundDriver(name));
        EXPECT_EQ(fm::SoundDriver().DrvPresent, stop);
    }
    // Loading the good driver last also shows that the five failures before it left nothing behind
    // that stands in its way.
    ASSERT_TRUE(fm::LoadSoundDriver("T:\\WAVOUT.DRV"));
    EXPECT_NE(fm::SoundDriver().DrvPresent, stop);
    EXPECT_NE(fm::SoundDriver().DrvCommand, nullptr);
    for (const auto& slot : tk::Resources().Slots)
        EXPECT_FALSE(slot.InUse);
}

TEST_F(SoundDriverTest, AnEntryCalledWithoutADriverEndsWithCode9)
{
    // In this style the child process starts the test program anew and runs this test up to the
    // death statement, instead of going on from a plain fork.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The stop writes to standard output; here that goes where the death test looks.
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            fm::SoundDriver().DrvPresent();
        },
        testing::ExitedWithCode(9), "\nSoundtreiber nicht installiert\\.\n$");
    // DrvCommand takes an argument where DrvPresent takes none; the stop must work for both kinds
    // of call.
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            fm::SoundDriver().DrvCommand(DspSpeakerOn);
        },
        testing::ExitedWithCode(9), "Soundtreiber nicht installiert\\.");
}

TEST_F(SoundDriverTest, AStartWithoutADriverLeavesSoundOffSilently)
{
    // The three values are no name at all, a file that does not exist, and a file that exists but
    // is no driver: the INI file itself.
    for (const char* drv : { "", "T:\\MISSING.DRV", "T:\\KARU.INI" }) {
        SCOPED_TRACE(drv);
        WriteHost(
            "KARU.INI", std::string("[Sound]\nSound.Drv = ") + drv + "\nCopyReq = T:\\A.WAV\n");
        // Clears what the round before left in the start-up state. The path has to be set after
        // this and before ReadSettings, which needs it to find the file.
        fm::ResetStartup();
        fm::Startup().SettingsPath = "T:\\KARU.INI";
        fm::ReadSettings();
        fm::StartSound();
        EXPECT_FALSE(fm::Startup().SoundActive);
        EXPECT_TRUE(fm::Startup().Setting.CopyReq.Empty()); // read only once a driver answered
        EXPECT_FALSE(fm::FileOperations().PlaySound);
        // Had an entry been called, the process would have ended with code 9, as the test above
        // shows.
        fm::PlaySound("T:\\A.WAV"); // returns at once: no entry is called
    }
}

// The WAV-writing driver as the start-up loads it: what PlaySound plays arrives in its
// file byte for byte, at the rate of the sample.
TEST_F(SoundDriverTest, TheWaveDriverWritesWhatIsPlayed)
{
    PutDriver("drivers/WAVOUT.DRV", "WAVOUT.DRV");
    std::filesystem::create_directory(Host("out"));
    // Set before StartSound loads the driver. setenv copies the text, so the temporary string may
    // go away afterwards.
    ASSERT_EQ(::setenv("KARU_SOUND_WAV_DIR", Host("out").c_str(), 1), 0);
    WriteHost("KARU.INI",
        "[Sound]\nSound.Drv = T:\\WAVOUT.DRV\nSound.PORT = $220\nCopyReq = T:\\A.WAV\n"
        "DelReq = t:\\b.voc\n");
    // The second sample starts 1000 bytes into the pattern, so its first byte is 91 where the
    // first sample has 0. Files with exchanged content would not pass the comparison.
    const std::string a = Pattern(20000), b = Pattern(3000).substr(1000);
    WriteHost("A.WAV", Wave(22050, a));
    WriteHost("B.VOC", Voc(VocSound(166, 0, b)));
    fm::Startup().SettingsPath = "T:\\KARU.INI";
    fm::ReadSettings();
    fm::StartSound();
    ASSERT_TRUE(fm::Startup().SoundActive);
    EXPECT_EQ(fm::Startup().Setting.CopyReq, "T:\\A.WAV");
    // StartSound also fills this hook in the file operations. The first sample is played through
    // the hook and the second by a direct call, so both ways are covered.
    ASSERT_TRUE(fm::FileOperations().PlaySound);
    fm::FileOperations().PlaySound(fm::Startup().Setting.CopyReq.View());
    fm::PlaySound(fm::Startup().Setting.DelReq.View());
    fm::PlaySound(""); // nothing
    fm::PlaySound("T:\\NONE.WAV"); // nothing
    // With the speaker off (D3h) the card plays silence of the same length.
    ASSERT_EQ(fm::LoadSample("T:\\A.WAV", m_sample), fm::SampleLoaded);
    // The entries are called directly here, and the speaker has to be off before DrvPlay starts.
    fm::SoundDriver().DrvCommand(DspSpeakerOff);
    fm::SoundDriver().DrvPlay(fm::DrvPlayMode, m_sample.First);
    EXPECT_TRUE(fm::SoundDriver().DrvDone());
    ::unsetenv("KARU_SOUND_WAV_DIR");

    auto read = [&](const char* name) {
        std::ifstream in(Host(std::string("out/") + name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The files are numbered in the order of playing. The empty name and the missing file must not
    // use up a number, otherwise the silent sample would not be found in the third file.
    EXPECT_EQ(read("SOUND001.WAV"), Wave(22050, a));
    EXPECT_EQ(read("SOUND002.WAV"), Wave(11111, b)); // 1 000 000 / (256 - 166)
    // 80h is the middle of the range of unsigned 8-bit samples, hence silence. Rate and length
    // stay those of the first sample.
    EXPECT_EQ(read("SOUND003.WAV"), Wave(22050, std::string(a.size(), '\x80')));
    EXPECT_FALSE(std::filesystem::exists(Host("out/SOUND004.WAV")));
}

} // namespace
