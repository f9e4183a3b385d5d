// The CD player over the disc image drive: the address forms, CUE sheets, the CD-ROM
// extension's requests, the real drive's ioctls on a fake drive, the player's template,
// bars and keys, and the catalogue files.

#include "filemanager/cd_audio.h"
#include "filemanager/cd_catalogue.h"
#include "filemanager/cd_player.h"
#include "filemanager/startup.h"
#include "platform/pc/backend.h"
#include "platform/dos/cd_image.h"
#include "platform/dos/cd_ioctl.h"
#include "platform/dos/cdrom.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drive_kinds.h"
#include "platform/dos/drives.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc_keys.h"
#include "platform/pc/timer.h"
#include "platform/pc/video.h"
#include "toolkit/ansi.h"
#include "toolkit/screen.h"
#include "unit/toolkit_fixture.h"

#include <gtest/gtest.h>
#include <linux/cdrom.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using fm::Player;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// --- Address forms -----------------------------------------------------------------------

TEST(CdAddressTest, FramesAndMinuteSecondFrameAddresses)
{
    struct Case {
        uint32_t Frames;
        uint32_t Address;
    };
    for (Case c : std::initializer_list<Case> {
             { 0, 0x000000 },
             { 74, 0x00004A },
             { 75, 0x000100 },
             { 150, 0x000200 },
             { 4499, 0x003B4A },
             { 4500, 0x010000 },
             { 99 * 4500 + 59 * 75 + 74, 0x633B4A },
         }) {
        EXPECT_EQ(fm::FramesToRedBook(c.Frames), c.Address) << c.Frames;
        EXPECT_EQ(fm::RedBookToFrames(c.Address), c.Frames) << c.Frames;
    }
    // 100 minutes cannot be written: the minute stays at 99.
    EXPECT_EQ(fm::FramesToRedBook(450000) >> 16, 99u);
    EXPECT_EQ(fm::FramesToRedBook(450000) >> 24, 0u);
}

// --- CUE sheets ----------------------------------------------------------------------------

struct SheetFiles {
    std::map<std::string, int64_t> Sizes; // host path -> bytes
    pc::CueFileProbe Probe()
    {
        return { .FileSize = [this](const std::string& p) {
                    auto it = Sizes.find(p);
                    return it == Sizes.end() ? int64_t { -1 } : it->second;
                },
            .WavData = [this](const std::string& p, uint64_t& offset, uint64_t& bytes) {
                auto it = Sizes.find(p);
                if (it == Sizes.end())
                    return false;
                offset = 44;
                bytes = static_cast<uint64_t>(it->second);
                return true;
            } };
    }
};

constexpr int64_t Frames(int64_t n) { return n * pc::CdBytesPerFrame; }

TEST(CueSheetTest, SeveralFilesWithPregapsAndIndexZero)
{
    SheetFiles files;
    files.Sizes["/cd/one.bin"] = Frames(1000); // tracks 1 and 2
    files.Sizes["/cd/three.wav"] = Frames(600);
    const char* sheet = "REM a comment\r\n"
                        "TITLE \"Probe\"\r\n"
                        "FILE \"one.bin\" BINARY\r\n"
                        "  TRACK 01 AUDIO\r\n"
                        "    INDEX 01 00:00:00\r\n"
                        "  TRACK 02 AUDIO\r\n"
                        "    INDEX 00 00:05:00\r\n" // frame 375: 75 frames of gap in the file
                        "    INDEX 01 00:06:00\r\n" // frame 450
                        "FILE \"three.wav\" WAVE\r\n"
                        "  TRACK 03 AUDIO\r\n"
                        "    PREGAP 00:02:00\r\n" // 150 frames of silence not in any file
                        "    INDEX 01 00:00:00\r\n"
                        "    POSTGAP 00:01:00\r\n";
    pc::CdImage image;
    std::string why;
    ASSERT_TRUE(pc::ParseCueSheet(sheet, "/cd/", files.Probe(), image, why)) << why;
    const pc::CdToc& toc = image.Toc;
    EXPECT_EQ(toc.FirstTrack, 1);
    EXPECT_EQ(toc.LastTrack, 3);
    EXPECT_EQ(toc.Start[1], 150u);
    EXPECT_EQ(toc.Start[2], 150u + 450); // its index 0 gap lies before, inside track 1's file
    EXPECT_EQ(toc.Start[3], 150u + 1000 + 150);
    EXPECT_EQ(toc.LeadOut, 150u + 1000 + 150 + 600 + 75);
    EXPECT_EQ(image.RegionStart[2], 150u + 375);
    EXPECT_EQ(image.Files[1].DataOffset, 44u);
}

TEST(CueSheetTest, DamagedSheetsAreRefusedWithAReason)
{
    SheetFiles files;
    files.Sizes["/cd/a.bin"] = Frames(100);
    for (const char* sheet : {
             "", // no track
             "TRACK 01 AUDIO\nINDEX 01 00:00:00\n", // no file
             "FILE \"fehlt.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
             "FILE \"a.bin\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
             "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\n", // no index 01
             "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n",
             "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n",
             "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:10:00\n", // beyond the file
             "FILE \"a.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 00:00:10\n",
             "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:10\nTRACK 02 AUDIO\nINDEX 01 00:00:05\n",
             "FILE \"a.bin\" BINARY\nTRACK 100 AUDIO\nINDEX 01 00:00:00\n",
             "FILE \"a.bin\" BINARY\nINDEX 01 00:00:00\n",
             "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nPREGAP 99:59:74\nPREGAP 99:00:00\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nPREGAP 99:00:00\nINDEX 01 00:00:50\n",
         }) {
        pc::CdImage image;
        std::string why;
        EXPECT_FALSE(pc::ParseCueSheet(sheet, "/cd/", files.Probe(), image, why)) << sheet;
        EXPECT_FALSE(why.empty()) << sheet;
    }
}

// --- The image drive through the CD-ROM extension -------------------------------------------

// A disc image in a fresh directory: tracks of the given lengths in seconds, each a tone of
// its own, in one BIN file; track 1 starts at 00:02:00.
class CdFixture : public ::testing::Test {
protected:
    static constexpr uint8_t DriveD = 3;

    void SetUp() override
    {
        toolkit_test::StartToolkit();
        std::string pattern = "/tmp/karu-cd-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = fs::canonical(pattern).string() + "/";
        pc::ResetDos();
        pc::ResetDosNames();
        pc::ResetDriveMap();
        pc::ResetDriveKinds();
        pc::ResetCdDrives();
        ASSERT_TRUE(pc::ConfigureDrives("T=" + m_dir).empty());
        fm::ResetCdAudio();
        fm::ResetPlayer();
        fm::Startup().Setting.CDPath = "T:\\";
        const char* source = std::getenv("KARU_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        WriteFile(m_dir + "CDP.ANS", ReadFile(std::string(source) + "/resources/CDP.ANS"));
    }
    void TearDown() override
    {
        pc::ResetCdDrives();
        pc::ResetDriveKinds();
        pc::ResetDriveMap();
        fs::remove_all(m_dir);
    }

    std::string MakeDisc(const std::string& name, std::vector<int> seconds)
    {
        std::string bin, cue = "FILE \"" + name + ".bin\" BINARY\n";
        uint32_t frame = 0;
        for (size_t t = 0; t < seconds.size(); ++t) {
            char line[64];
            std::snprintf(line, sizeof line, "TRACK %02zu AUDIO\nINDEX 01 %02u:%02u:%02u\n", t + 1,
                frame / 4500, frame % 4500 / 75, frame % 75);
            cue += line;
            const uint32_t frames = static_cast<uint32_t>(seconds[t]) * 75;
            for (uint32_t f = 0; f < frames * 588; ++f) {
                const int16_t s = static_cast<int16_t>(((f / (20 + t * 5)) % 2) ? 4000 : -4000);
                for (int c = 0; c < 2; ++c) {
                    bin += static_cast<char>(s & 0xFF);
                    bin += static_cast<char>((s >> 8) & 0xFF);
                }
            }
            frame += frames;
        }
        WriteFile(m_dir + name + ".bin", bin);
        WriteFile(m_dir + name + ".cue", cue);
        return m_dir + name + ".cue";
    }

    std::shared_ptr<pc::CdImageDrive> InsertDiscs(std::vector<std::string> sheets)
    {
        auto drive = std::make_shared<pc::CdImageDrive>(sheets);
        pc::MapDrive(DriveD, m_dir);
        pc::SetCdDevice(DriveD, drive);
        return drive;
    }

    std::string m_dir;
};

TEST_F(CdFixture, NoExtensionNoAudioDriveAndNoDisc)
{
    pc::SetCdDevice(DriveD, nullptr);
    EXPECT_EQ(fm::OpenAudioCd(), -1);

    // A drive that cannot play audio is passed over.
    class DataOnly : public pc::CdImageDrive {
    public:
        DataOnly()
            : CdImageDrive({})
        {
        }
        bool CanPlayAudio() override { return false; }
    };
    pc::MapDrive(DriveD, m_dir);
    pc::SetCdDevice(DriveD, std::make_shared<DataOnly>());
    EXPECT_EQ(fm::OpenAudioCd(), -2);

    // An empty drive keeps reporting a change.
    pc::SetCdDevice(DriveD, std::make_shared<pc::CdImageDrive>(std::vector<std::string> {}));
    EXPECT_EQ(fm::OpenAudioCd(), -3);
}

TEST_F(CdFixture, OpenReadsTheTableOfTracks)
{
    InsertDiscs({ MakeDisc("disc", { 4, 3, 5 }) });
    // A new disc reports its change once; the open asks again and succeeds.
    EXPECT_EQ(fm::OpenAudioCd(), 3);
    const fm::CdAudioState& cd = fm::CdAudio();
    EXPECT_EQ(cd.CdDrive, DriveD);
    EXPECT_EQ(cd.TrackTable[1].Start, 0x000200u); // 00:02:00
    EXPECT_EQ(cd.TrackTable[1].Frames, 300u);
    EXPECT_EQ(cd.TrackTable[2].Start, 0x000600u);
    EXPECT_EQ(cd.TrackTable[3].Frames, 375u);
    EXPECT_EQ(cd.TrackTable[3].Length, 0x000500u);
    // The disc: lead-out minus the start of track 1 minus 150 frames, so a disc that starts
    // at 00:02:00 is 300 frames shorter than its lead-out.
    EXPECT_EQ(cd.TrackTable[0].Frames, 150u + 900 - 300);
    EXPECT_EQ(fm::MediaChanged(), 0x01);
}

TEST_F(CdFixture, PlayRangesSkipsAndPauses)
{
    auto drive = InsertDiscs({ MakeDisc("disc", { 4, 3, 5 }) });
    ASSERT_EQ(fm::OpenAudioCd(), 3);
    EXPECT_EQ(fm::PlayTracks(3, 2), 0xFF);
    EXPECT_EQ(fm::PlayTracks(0, 1), 0xFF);
    EXPECT_EQ(fm::PlayTracks(1, 4), 0xFF);
    EXPECT_FALSE(fm::AudioBusy()); // nothing was sent

    ASSERT_EQ(fm::PlayTracks(2, 3), 0);
    EXPECT_TRUE(fm::AudioBusy());
    EXPECT_EQ(fm::CdAudio().PlayStart, 150u + 300);
    EXPECT_EQ(fm::CdAudio().PlayEnd, 150u + 300 + 225 + 375);
    pc::headless::PushPause(0);
    pc::ActiveBackend().WaitInput(2000); // two seconds pass
    EXPECT_EQ(fm::CurrentTrack(), 2);

    // Back past the start of the range restarts at its start.
    EXPECT_EQ(fm::SkipFrames(-1000), 1);
    fm::QChannelInfo q;
    fm::ReadQChannel(q);
    EXPECT_EQ(q[6] * 4500 + q[7] * 75 + q[8], 450);
    // Forward past the end: nothing changes, it keeps playing.
    EXPECT_EQ(fm::SkipFrames(5000), 0);
    EXPECT_TRUE(fm::AudioBusy());

    // Stop pauses; resume goes on from there; a second stop ends it.
    fm::StopAudio();
    EXPECT_TRUE(fm::IsPaused());
    EXPECT_FALSE(fm::AudioBusy());
    fm::ResumeAudio();
    EXPECT_TRUE(fm::AudioBusy());
    fm::StopAudio();
    fm::StopAudio();
    EXPECT_FALSE(fm::IsPaused());

    // A play runs to its end and stops by itself.
    ASSERT_EQ(fm::PlayTracks(3, 3), 0);
    pc::ActiveBackend().WaitInput(6000);
    EXPECT_FALSE(fm::AudioBusy());
    EXPECT_FALSE(drive->Playing());
}

TEST_F(CdFixture, EjectAndCloseChangeTheDisc)
{
    auto drive = InsertDiscs({ MakeDisc("a", { 2 }), MakeDisc("b", { 2, 2 }) });
    ASSERT_EQ(fm::OpenAudioCd(), 1);
    fm::EjectDisc();
    EXPECT_TRUE(fm::DeviceStatus(DriveD) & 1); // the door is open
    EXPECT_TRUE(fm::DeviceStatus(DriveD) & (1 << 11)); // no disc
    EXPECT_EQ(fm::MediaChanged(), 0xFF);
    EXPECT_EQ(fm::OpenAudioCd(), -3);
    fm::CloseTray();
    EXPECT_EQ(fm::OpenAudioCd(), 2); // the next image of the list
    EXPECT_EQ(drive->CurrentImage(), m_dir + "b.cue");
}

TEST_F(CdFixture, VolumeOfTheFourOutputs)
{
    InsertDiscs({ MakeDisc("disc", { 1 }) });
    ASSERT_EQ(fm::OpenAudioCd(), 1);
    fm::SetVolume(10, 20, 30, 40);
    uint8_t v[4] {};
    fm::GetVolume(v[0], v[1], v[2], v[3]);
    EXPECT_EQ(std::vector<uint8_t>(v, v + 4), (std::vector<uint8_t> { 10, 20, 30, 40 }));
}

TEST_F(CdFixture, AudioReadFromTheImageAtItsPlaceAndScaledByTheVolume)
{
    auto drive = InsertDiscs({ MakeDisc("disc", { 1, 1 }) });
    std::vector<uint8_t> buffer(2 * pc::CdBytesPerFrame);
    // The first frame of track 2 is the first of its tone in the file.
    ASSERT_EQ(drive->ReadAudio(150 + 75, buffer.data(), 2), 2u);
    const std::string bin = ReadFile(m_dir + "disc.bin");
    EXPECT_EQ(std::memcmp(buffer.data(), bin.data() + 75 * pc::CdBytesPerFrame, buffer.size()), 0);
    drive->SetVolume({ 0, 0, 255, 255 });
    drive->ReadAudio(150, buffer.data(), 1);
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + pc::CdBytesPerFrame, 0), int(pc::CdBytesPerFrame));
    // Past the lead-out there is nothing to read.
    EXPECT_EQ(drive->ReadAudio(150 + 150, buffer.data(), 2), 0u);
}

// --- The real drive on the ioctl seam ---------------------------------------------------------

// A drive with a disc of two tracks, as the kernel's ioctls would answer.
struct FakeDrive {
    std::vector<unsigned long> Calls;
    cdrom_msf LastPlay {};
    int AudioStatus = CDROM_AUDIO_NO_STATUS;
    cdrom_volctrl Volume { 255, 255, 255, 255 };
};
FakeDrive g_fake;

// Whether request was sent since the mark (an index into Calls), and a new mark.
bool SentSince(size_t& mark, unsigned long request)
{
    const bool sent = std::find(g_fake.Calls.begin() + static_cast<long>(mark), g_fake.Calls.end(), request)
        != g_fake.Calls.end();
    mark = g_fake.Calls.size();
    return sent;
}

int FakeIoctl(int, unsigned long request, void* argument)
{
    g_fake.Calls.push_back(request);
    switch (request) {
    case CDROM_GET_CAPABILITY: return CDC_PLAY_AUDIO | CDC_OPEN_TRAY;
    case CDROM_DRIVE_STATUS: return CDS_DISC_OK;
    case CDROM_MEDIA_CHANGED: return 0;
    case CDROMREADTOCHDR: {
        auto* h = static_cast<cdrom_tochdr*>(argument);
        h->cdth_trk0 = 1;
        h->cdth_trk1 = 2;
        return 0;
    }
    case CDROMREADTOCENTRY: {
        auto* e = static_cast<cdrom_tocentry*>(argument);
        const int starts[3][3] = { { 0, 2, 0 }, { 3, 10, 5 }, { 7, 0, 0 } }; // 1, 2, lead-out
        const int i = e->cdte_track == CDROM_LEADOUT ? 2 : e->cdte_track - 1;
        e->cdte_addr.msf.minute = static_cast<uint8_t>(starts[i][0]);
        e->cdte_addr.msf.second = static_cast<uint8_t>(starts[i][1]);
        e->cdte_addr.msf.frame = static_cast<uint8_t>(starts[i][2]);
        e->cdte_ctrl = 0;
        return 0;
    }
    case CDROMPLAYMSF:
        g_fake.LastPlay = *static_cast<cdrom_msf*>(argument);
        g_fake.AudioStatus = CDROM_AUDIO_PLAY;
        return 0;
    case CDROMPAUSE: g_fake.AudioStatus = CDROM_AUDIO_PAUSED; return 0;
    case CDROMRESUME: g_fake.AudioStatus = CDROM_AUDIO_PLAY; return 0;
    case CDROMSTOP: g_fake.AudioStatus = CDROM_AUDIO_NO_STATUS; return 0;
    case CDROMSUBCHNL: {
        auto* s = static_cast<cdrom_subchnl*>(argument);
        s->cdsc_audiostatus = static_cast<uint8_t>(g_fake.AudioStatus);
        s->cdsc_trk = 2;
        s->cdsc_ind = 1;
        s->cdsc_absaddr.msf = { 3, 12, 5 };
        s->cdsc_reladdr.msf = { 0, 2, 0 };
        return 0;
    }
    case CDROMVOLREAD: *static_cast<cdrom_volctrl*>(argument) = g_fake.Volume; return 0;
    case CDROMVOLCTRL: g_fake.Volume = *static_cast<cdrom_volctrl*>(argument); return 0;
    case CDROMEJECT:
    case CDROMCLOSETRAY: return 0;
    default: return -1;
    }
}

TEST_F(CdFixture, RealDriveThroughItsIoctls)
{
    g_fake = FakeDrive {};
    // Any file opens; the fake answers every ioctl.
    WriteFile(m_dir + "sr0", "");
    pc::MapDrive(DriveD, m_dir);
    pc::SetCdDevice(DriveD, std::make_shared<pc::CdIoctlDrive>(m_dir + "sr0", &FakeIoctl));
    ASSERT_EQ(fm::OpenAudioCd(), 2);
    EXPECT_EQ(fm::CdAudio().TrackTable[2].Start, 0x030A05u);
    EXPECT_EQ(fm::CdAudio().TrackTable[2].Frames, 7u * 4500 - (3 * 4500 + 10 * 75 + 5));

    ASSERT_EQ(fm::PlayTracks(1, 2), 0);
    // The end address is the last frame played.
    EXPECT_EQ(g_fake.LastPlay.cdmsf_min0, 0);
    EXPECT_EQ(g_fake.LastPlay.cdmsf_sec0, 2);
    EXPECT_EQ(g_fake.LastPlay.cdmsf_min1, 6);
    EXPECT_EQ(g_fake.LastPlay.cdmsf_sec1, 59);
    EXPECT_EQ(g_fake.LastPlay.cdmsf_frame1, 74);
    EXPECT_TRUE(fm::AudioBusy());
    EXPECT_EQ(fm::CurrentTrack(), 2);

    size_t mark = g_fake.Calls.size();
    fm::StopAudio(); // pauses a playing drive
    EXPECT_TRUE(SentSince(mark, CDROMPAUSE));
    EXPECT_TRUE(fm::IsPaused());
    fm::ResumeAudio();
    EXPECT_TRUE(SentSince(mark, CDROMRESUME));
    fm::StopAudio();
    fm::StopAudio(); // a paused drive stops
    EXPECT_TRUE(SentSince(mark, CDROMSTOP));
    fm::SetVolume(50, 60, 0, 0);
    EXPECT_EQ(g_fake.Volume.channel0, 50);
    EXPECT_EQ(g_fake.Volume.channel1, 60);
    fm::EjectDisc();
    EXPECT_TRUE(SentSince(mark, CDROMEJECT));
    fm::CloseTray();
    EXPECT_TRUE(SentSince(mark, CDROMCLOSETRAY));
}


// --- The player ------------------------------------------------------------------------------

using toolkit_test::Pictures;

TEST_F(CdFixture, ShippedTemplatePlacesItsFieldsAndButtons)
{
    InsertDiscs({ MakeDisc("disc", { 2 }) });
    Player().TrackCount = fm::OpenAudioCd();
    ASSERT_FALSE(fm::DrawPlayerTemplate());
    struct Expected {
        int Field, Column, Row, Attr, Width;
    };
    for (Expected e : std::initializer_list<Expected> {
             { fm::Field1, 28, 8, 0x0F, 38 },
             { fm::FieldL, 28, 10, 0x0F, 38 },
             { fm::FieldD, 19, 13, 0x09, 28 },
             { fm::FieldS, 50, 13, 0x0A, 0 },
             { fm::FieldT, 58, 13, 0x0A, 0 },
             { fm::FieldB, 19, 15, 0x04, 28 },
             { fm::FieldP, 50, 15, 0x0A, 0 },
             { fm::FieldA, 56, 15, 0x0A, 0 },
             { fm::FieldG, 62, 15, 0x0A, 0 },
             { fm::FieldC, 26, 17, 0x04, 0 },
             { fm::FieldV, 14, 18, 0x0A, 10 },
         }) {
        const fm::TemplateField& f = Player().Fields[static_cast<size_t>(e.Field)];
        EXPECT_TRUE(f.Present) << e.Field;
        EXPECT_EQ(f.Column, e.Column) << e.Field;
        EXPECT_EQ(f.Row, e.Row) << e.Field;
        EXPECT_EQ(f.Attr, e.Attr) << e.Field;
        EXPECT_EQ(f.Width, e.Width) << e.Field;
    }
    const std::vector<std::pair<int, int>> buttons = { { 61, 13 }, { 33, 17 }, { 43, 17 }, { 48, 17 },
        { 53, 17 }, { 58, 17 }, { 63, 17 }, { 0, 0 }, { 0, 0 } };
    for (size_t b = 0; b < buttons.size(); ++b) {
        EXPECT_EQ(Player().Buttons[b].Column, buttons[b].first) << b;
        EXPECT_EQ(Player().Buttons[b].Row, buttons[b].second) << b;
    }
    EXPECT_EQ(pc::headless::RowText(1, 1, 20), "     <ESC>=Ende P=Pl");
    EXPECT_EQ(pc::headless::AttributeAt(80, 1), 0x5F); // the rest of the row in magenta
}

TEST_F(CdFixture, TemplateLanguage)
{
    struct Case {
        std::string Template;
        int Field;
        int Width;
        std::string Shown; // row 1 from column 1
    };
    for (const Case& c : std::vector<Case> {
             { "$V", fm::FieldV, 6, "$ " },
             { "$V0", fm::FieldV, 10, "$  " },
             { "$V5x", fm::FieldV, 5, "$  x" },
             { "$L 7x", fm::FieldL, 7, "$   x" },
             { "$B42y", fm::FieldB, 42, "$   y" },
             { "$Dq", fm::FieldD, 20, "$ q" },
             { "$p", fm::FieldP, 0, "$ " },
             { "$Qx", -1, 0, "$Qx" }, // no field: both characters stay
         }) {
        fm::ResetPlayer();
        tk::Screen().CurrentAttr = 0x07;
        tk::AnsiGotoXY(1, 1);
        fm::FeedPlayerTemplate(c.Template + std::string(10, ' '));
        EXPECT_EQ(pc::headless::RowText(1, 1, static_cast<int>(c.Shown.size())), c.Shown) << c.Template;
        if (c.Field >= 0) {
            const fm::TemplateField& f = Player().Fields[static_cast<size_t>(c.Field)];
            EXPECT_TRUE(f.Present) << c.Template;
            EXPECT_EQ(f.Column, 1) << c.Template;
            EXPECT_EQ(f.Width, c.Width) << c.Template;
        }
    }
    // "b" switches the large digits on, "B" off again.
    fm::ResetPlayer();
    fm::FeedPlayerTemplate("$b $B");
    EXPECT_FALSE(Player().WideDigits);
    fm::FeedPlayerTemplate("$b");
    EXPECT_TRUE(Player().WideDigits);

    // 1Ah ends the template; so does its 4000th byte.
    fm::ResetPlayer();
    tk::AnsiGotoXY(1, 2);
    fm::FeedPlayerTemplate("ab\x1A$P");
    EXPECT_FALSE(Player().Fields[fm::FieldP].Present);
    fm::FeedPlayerTemplate(std::string(4000, ' ') + "$P");
    EXPECT_FALSE(Player().Fields[fm::FieldP].Present);
}

TEST_F(CdFixture, BarsAndDigits)
{
    tk::Screen().CurrentAttr = 0x07;
    fm::ProgressBar(1, 3, 28, 200, 50, 0x1E);
    EXPECT_EQ(pc::headless::RowText(3, 1, 5), " 25% ");
    EXPECT_EQ(pc::headless::RowText(3, 6, 24), std::string(24, '\xDB'));
    EXPECT_EQ(pc::headless::AttributeAt(6, 3), 0x1E);
    EXPECT_EQ(pc::headless::AttributeAt(11, 3), 0x1E);
    EXPECT_EQ(pc::headless::AttributeAt(12, 3), 0x01); // empty: the background as foreground
    // The same pair again is not drawn.
    tk::WriteAt(1, 3, "xxxxx");
    fm::ProgressBar(1, 3, 28, 200, 50, 0x1E);
    EXPECT_EQ(pc::headless::RowText(3, 1, 5), "xxxxx");
    // Width 4 draws nothing at all.
    fm::ProgressBar(1, 4, 4, 10, 5, 0x1E);
    EXPECT_EQ(pc::headless::RowText(4, 1, 4), "    ");
    // Half a cell: 1 of 20 in a bar of 10 half cells... 
    fm::ProgressBar(1, 5, 9, 10, 1, 0x1E);
    EXPECT_EQ(pc::headless::RowText(5, 6, 2), "\xDD\xDB"); // 10 % of 10 half cells: one half

    fm::VerticalBar(5, 20, 10, 250, 130, 0x0A);
    // 130 of 250 in 20 half rows: 10.4, so 10 half rows: five full rows.
    EXPECT_EQ(pc::headless::RowText(16, 5, 3), "\xDB\xDB\xDB");
    EXPECT_EQ(pc::headless::AttributeAt(5, 16), 0x0A);
    EXPECT_EQ(pc::headless::AttributeAt(5, 15), 0x00);
    fm::VerticalBar(10, 20, 10, 250, 140, 0x0A); // 11.2: five rows and a half
    EXPECT_EQ(pc::headless::RowText(15, 10, 3), "\xDC\xDC\xDC");

    EXPECT_EQ(fm::TwoDigits(5).View(), "05");
    EXPECT_EQ(fm::TwoDigits(123).View(), "12");
    EXPECT_EQ(fm::WideDigits(5).View(), "\x80\x81\x8B\x8C");
}

// Pictures of the screen taken by the movements of PushPicture to the last row, not by the
// clicks on the player's buttons.
void PictureOnTheLastRow(uint16_t event, uint16_t x, uint16_t y)
{
    if (y / 8 == static_cast<uint16_t>(pc::Video().Rows - 1))
        toolkit_test::TakePicture(event, x, y);
}

// The player run by a script of keys; a picture is taken at each Picture().
class PlayerTest : public CdFixture {
protected:
    void SetUp() override
    {
        CdFixture::SetUp();
        Pictures().clear();
        tk::AddMouseHandler(pc::MouseMoved, &PictureOnTheLastRow);
    }
    void Picture() { toolkit_test::PushPicture(); }
    // A key, and time for what it does (the pause key waits 200 ms) before the next event.
    void Key(uint16_t key)
    {
        pc::headless::PushKey(key);
        pc::headless::PushPause(300);
    }
    void Wait(int ms) { pc::headless::PushPause(ms); }
    const toolkit_test::Picture& Last() { return Pictures().back(); }
    std::string State(const toolkit_test::Picture& p) { return p.Text(26, 17, 5); }
    std::string Track(const toolkit_test::Picture& p) { return p.Text(50, 15, 2); }
    std::string Time(const toolkit_test::Picture& p) { return p.Text(56, 15, 5); }
};

TEST_F(PlayerTest, PlayPauseStopAndTracksByKeys)
{
    auto drive = InsertDiscs({ MakeDisc("disc", { 5, 4, 6 }) });
    Picture(); // 0: at the start
    Key('p');
    Wait(1900);
    Picture(); // 1: playing for two seconds
    Key(' ');
    Picture(); // 2: paused
    Key(' ');
    Picture(); // 3: playing again
    Key('3');
    Wait(900);
    Picture(); // 4: track 3
    Key('9'); // no track 9: nothing
    Key(pc::KeyCtrlRight); // on the last track: the last track again from its start
    Picture(); // 5
    Key(pc::KeyCtrlLeft);
    Wait(1000); // the fields follow when the shown second changes
    Picture(); // 6: track 2
    Key('s');
    Picture(); // 7: stopped
    Key(pc::KeyEsc);
    fm::RunCdPlayer();
    ASSERT_EQ(Pictures().size(), 8u);
    const auto& p = Pictures();
    EXPECT_EQ(State(p[0]), "STOP ");
    EXPECT_EQ(p[0].Text(50, 13, 2), " 3"); // tracks on the disc
    EXPECT_EQ(p[0].Text(58, 13, 5), "00:13"); // 15 s of disc less the 150 frames of record 0
    EXPECT_EQ(State(p[1]), "PLAY ");
    EXPECT_EQ(Track(p[1]), "01");
    EXPECT_EQ(Time(p[1]), "00:02");
    EXPECT_EQ(p[1].Text(62, 15, 5), "00:05"); // the track's length
    EXPECT_EQ(State(p[2]), "PAUSE");
    EXPECT_EQ(State(p[3]), "PLAY ");
    EXPECT_EQ(Track(p[4]), "03");
    EXPECT_EQ(Time(p[4]), "00:01");
    EXPECT_EQ(Track(p[5]), "03");
    EXPECT_EQ(Track(p[6]), "02");
    EXPECT_EQ(State(p[7]), "STOP ");
    // Leaving restores the screen.
    EXPECT_EQ(pc::headless::RowText(17, 26, 5), "     ");
}

TEST_F(PlayerTest, ButtonsByMouseTrayAndTheDiscPlayingOn)
{
    auto drive = InsertDiscs({ MakeDisc("a", { 3 }), MakeDisc("b", { 4, 4 }) });
    toolkit_test::PushClick(53, 17); // the play button
    Wait(1100);
    Picture(); // 0
    Key('o');
    Picture(); // 1: the tray is open
    Key('o');
    Wait(1100);
    Picture(); // 2: the next disc, playing from track 1
    toolkit_test::PushClick(63, 17); // next track
    Picture(); // 3
    Key(pc::KeyEsc);
    fm::RunCdPlayer();
    ASSERT_EQ(Pictures().size(), 4u);
    EXPECT_EQ(State(Pictures()[0]), "PLAY ");
    EXPECT_EQ(State(Pictures()[1]), "OPEN ");
    EXPECT_EQ(Track(Pictures()[1]), "01");
    EXPECT_EQ(Time(Pictures()[1]), "00:00");
    EXPECT_EQ(State(Pictures()[2]), "PLAY ");
    EXPECT_EQ(Pictures()[2].Text(50, 13, 2), " 2");
    EXPECT_EQ(Track(Pictures()[3]), "02");
    // Esc leaves the disc playing.
    EXPECT_TRUE(drive->Playing());
}

TEST_F(PlayerTest, VolumeStartsRoundedAndStopsAtItsEnds)
{
    auto drive = InsertDiscs({ MakeDisc("disc", { 2 }) });
    drive->SetVolume({ 255, 255, 255, 255 });
    Key('+');
    Key(pc::KeyEsc);
    fm::RunCdPlayer();
    EXPECT_EQ(Player().PlayerVolume, 250);
    EXPECT_EQ(drive->Volume()[0], 250); // still sent
    drive->SetVolume({ 7, 7, 7, 7 });
    Key('-');
    Key('+');
    Key(pc::KeyEsc);
    fm::RunCdPlayer();
    EXPECT_EQ(Player().PlayerVolume, 10);
    EXPECT_EQ(drive->Volume()[3], 10);
}

TEST_F(PlayerTest, WithoutAnAudioDriveAMessage)
{
    Picture();
    Key(pc::KeyEnter);
    fm::RunCdPlayer();
    ASSERT_EQ(Pictures().size(), 1u);
    bool found = false;
    for (int row = 1; row <= 25; ++row)
        found = found || Pictures()[0].Text(1, row, 80).find("Kein Audio CD-Laufwerk gefunden !") != std::string::npos;
    EXPECT_TRUE(found);
}

// --- The catalogue -------------------------------------------------------------------------------

class CatalogueTest : public CdFixture {
protected:
    fm::DiscId Id(uint8_t n) { return { 1, n, 1, 2, 3, 0, 4, 5, 6, 0 }; }
    std::array<fm::TitleRecord, 10> Titles(std::vector<std::string> texts)
    {
        std::array<fm::TitleRecord, 10> records {};
        for (size_t i = 0; i < texts.size(); ++i)
            records[i].SetText(texts[i]);
        return records;
    }
    std::string Catalogue(const std::string& number) { return ReadFile(m_dir + "KARU@CD." + number); }
};

TEST_F(CatalogueTest, NumbersOfNewDiscsAndRewrittenOnes)
{
    EXPECT_TRUE(fm::SaveCdTexts("T:\\", Id(1), "Erste", 1, Titles({ "a" })));
    EXPECT_TRUE(fm::SaveCdTexts("T:\\", Id(2), "Zweite", 1, Titles({ "b" })));
    EXPECT_EQ(Catalogue("0").substr(0, 10), std::string(reinterpret_cast<const char*>(Id(1).data()), 10));
    EXPECT_EQ(Catalogue("1")[11], 6); // the length of "Zweite"
    // Hidden and system.
    auto attributes = pc::DosGetAttributes("T:\\KARU@CD.0");
    EXPECT_EQ(attributes.Value & 0x06, 0x06);

    // Saving a disc that has a file rewrites that file under its own number.
    EXPECT_TRUE(fm::SaveCdTexts("T:\\", Id(1), "Neu", 1, Titles({ "c" })));
    EXPECT_EQ(Catalogue("0")[12], 'N');
    EXPECT_FALSE(fs::exists(m_dir + "KARU@CD.2"));

    // With 7 and 12 there, a new disc gets 13; a name that ends in letters counts as 0.
    fs::rename(m_dir + "KARU@CD.0", m_dir + "KARU@CD.7");
    fs::rename(m_dir + "KARU@CD.1", m_dir + "KARU@CD.12");
    WriteFile(m_dir + "KARU@CD.ABC", std::string(57, '\x09'));
    pc::InvalidateDirectory(m_dir.substr(0, m_dir.size() - 1));
    EXPECT_TRUE(fm::SaveCdTexts("T:\\", Id(3), "Dritte", 0, Titles({})));
    EXPECT_TRUE(fs::exists(m_dir + "KARU@CD.13"));
}

TEST_F(CatalogueTest, TitlesComeBackAtTheirTracks)
{
    pc::ShortString<45> title;
    int count = 0;
    std::array<fm::TitleRecord, 10> records {};
    // Ten titles: byte 10 says 10, nine records follow, the tenth is not stored.
    std::vector<std::string> ten;
    for (int i = 1; i <= 10; ++i)
        ten.push_back("Lied " + std::to_string(i));
    ASSERT_TRUE(fm::SaveCdTexts("T:\\", Id(1), "Zehn", 10, Titles(ten)));
    EXPECT_EQ(Catalogue("0")[10], 10);
    EXPECT_EQ(Catalogue("0").size(), fm::CatalogueHeaderSize + 9 * fm::TitleRecordSize);
    fm::LoadCdTexts("T:\\", Id(1), title, count, records);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(title.View(), "Zehn");
    EXPECT_EQ(records[8].Text(), "Lied 9");
    EXPECT_EQ(records[9].Text(), "");

    // A file whose count byte holds 12 loads nine titles.
    std::string file = Catalogue("0");
    file[10] = 12;
    WriteFile(m_dir + "KARU@CD.0", file);
    fm::LoadCdTexts("T:\\", Id(1), title, count, records);
    EXPECT_EQ(count, 9);

    // An unknown disc: nothing.
    fm::LoadCdTexts("T:\\", Id(9), title, count, records);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(title.Empty());
}

TEST_F(CatalogueTest, EditingSavesTitlesWithAGapInPlace)
{
    auto drive = InsertDiscs({ MakeDisc("disc", { 1, 1, 1, 1, 1 }) });
    Player().TrackCount = fm::OpenAudioCd();
    fm::DiscId id {};
    fm::ComputeDiscId(id);
    ASSERT_NE(id[0], 0);
    // Type a CD title in its line, then the title of track 3 only: Space on the third
    // entry of the list, the text, Enter; then save with Alt+S.
    pc::headless::PushKey(pc::KeyShiftTab);
    pc::headless::PushText("Meine CD");
    pc::headless::PushKeys({ pc::KeyTab, pc::KeyDown, pc::KeyDown, pc::KeySpace });
    pc::headless::PushPause(1);
    pc::headless::PushText("Drei");
    pc::headless::PushKeys({ pc::KeyEnter, pc::AltKeyForChar('s') });
    pc::ShortString<45> title;
    int count = -1;
    std::array<fm::TitleRecord, 10> records {};
    fm::EditCdTexts(id, title, count, records);
    fm::LoadCdTexts("T:\\", id, title, count, records);
    EXPECT_EQ(title.View(), "Meine CD");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(records[0].Text(), "");
    EXPECT_EQ(records[2].Text(), "Drei");
}

} // namespace
