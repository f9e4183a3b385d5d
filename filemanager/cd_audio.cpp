/*
 * Drives audio playback by filling device requests and sending them to the CD-ROM extension. An
 * IOCTL block starts with a code byte and the answer is read from the bytes behind it. OpenAudioCd
 * has to succeed first: it picks the drive and fills the track table in g_cd, which the other
 * calls use. PlayTracks turns table entries into a range of absolute frames, and SkipFrames later
 * moves within that range. Addresses go to the drive packed, while sums and differences are done
 * in frame counts.
 */
#include "filemanager/cd_audio.h"

#include "platform/dos/cdrom.h"
#include "platform/dos/dos.h"

namespace fm {

namespace {
    CdAudioState g_cd;

    constexpr uint8_t StatusHighBit = 0x80;

    // Lowest byte first. The top byte is widened to unsigned before the shift, since a value of
    // 80h or more would not fit a signed int.
    uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

    uint16_t Send(pc::CdRequest& request)
    {
        pc::MscdexSendRequest(g_cd.CdDrive, request);
        return request.Status;
    }

    // Takes the drive as an argument instead of g_cd.CdDrive, because DeviceStatus asks drives
    // before one is chosen.
    uint16_t Ioctl(uint8_t command, uint16_t drive, uint8_t subunit, uint8_t* block, uint16_t length)
    {
        pc::CdRequest request;
        request.Length = 26;
        request.Subunit = subunit;
        request.Command = command;
        request.Transfer = block;
        request.TransferCount = length;
        pc::MscdexSendRequest(drive, request);
        return request.Status;
    }

    uint16_t Simple(uint8_t length, uint8_t command)
    {
        pc::CdRequest request;
        request.Length = length;
        request.Command = command;
        return Send(request);
    }

    void Output(uint8_t code)
    {
        uint8_t block[1] = { code };
        IoctlOutput(g_cd.CdDrive, 0, block, 1);
    }
} // namespace

CdAudioState& CdAudio() { return g_cd; }

// Also drops the chosen drive and the tracks, so OpenAudioCd is needed again before playing.
void ResetCdAudio() { g_cd = CdAudioState {}; }

// A minute is 60 x 75 = 4500 frames: 010200h gives 4500 + 150 = 4650. The highest byte is ignored.
uint32_t RedBookToFrames(uint32_t a)
{
    return (a >> 16 & 0xFF) * 4500 + (a >> 8 & 0xFF) * 75 + (a & 0xFF);
}

// 4650 becomes minute 1, second 150 / 75 = 2, frame 0, so 010200h. The limit touches the minute
// alone; second and frame keep their values.
uint32_t FramesToRedBook(uint32_t n)
{
    uint32_t minute = n / 4500;
    uint32_t second = (n - minute * 4500) / 75;
    uint32_t frame = n % 75;
    if (minute > 99)
        minute = 99;
    return minute << 16 | second << 8 | frame;
}

uint16_t IoctlInput(uint16_t drive, uint8_t subunit, uint8_t* block, uint16_t length)
{
    return Ioctl(pc::CdIoctlInput, drive, subunit, block, length);
}

uint16_t IoctlOutput(uint16_t drive, uint8_t subunit, uint8_t* block, uint16_t length)
{
    return Ioctl(pc::CdIoctlOutput, drive, subunit, block, length);
}

int32_t DeviceStatus(uint16_t drive)
{
    uint8_t block[5] = { 0x06 };
    if (IoctlInput(drive, 0, block, 5) & pc::CdStatusError)
        return -1;
    return static_cast<int32_t>(Get32(block + 1));
}

// A failed request counts as busy as well.
bool AudioBusy()
{
    uint8_t block[5] = { 0x00 };
    uint16_t status = IoctlInput(g_cd.CdDrive, 0, block, 5);
    return (status & pc::CdStatusError) || (status & pc::CdStatusBusy);
}

bool IsPaused()
{
    uint8_t block[11] = { 0x0F };
    IoctlInput(g_cd.CdDrive, 0, block, 11);
    return block[1] & 1;
}

uint8_t MediaChanged()
{
    uint8_t block[2] = { 0x09 };
    IoctlInput(g_cd.CdDrive, 0, block, 2);
    return block[1];
}

void ReadQChannel(QChannelInfo& q)
{
    uint8_t block[11] = { 0x0C, 1 };
    IoctlInput(g_cd.CdDrive, 0, block, 11);
    for (size_t i = 0; i < q.size(); ++i)
        q[i] = block[2 + i];
}

// Refreshes the shared Q data first. The track is BCD: 12h gives 1 x 10 + 2 = 12.
uint8_t CurrentTrack()
{
    ReadQChannel(g_cd.Q);
    return static_cast<uint8_t>((g_cd.Q[0] >> 4) * 10 + (g_cd.Q[0] & 0x0F));
}

// Track 0 gives the length of the whole disc.
uint32_t TrackLength(int track)
{
    if (track < 0 || track > 99)
        return 0;
    return g_cd.TrackTable[static_cast<size_t>(track)].Length;
}

void GetVolume(uint8_t& v0, uint8_t& v1, uint8_t& v2, uint8_t& v3)
{
    uint8_t block[9] = { 0x04 };
    IoctlInput(g_cd.CdDrive, 0, block, 9);
    v0 = block[2];
    v1 = block[4];
    v2 = block[6];
    v3 = block[8];
}

// Reads the current block first, so that the odd bytes between the four volumes go back as the
// drive gave them; then the code changes from the reading one to the writing one.
void SetVolume(uint8_t v0, uint8_t v1, uint8_t v2, uint8_t v3)
{
    uint8_t block[9] = { 0x04 };
    IoctlInput(g_cd.CdDrive, 0, block, 9);
    block[0] = 0x03;
    block[2] = v0;
    block[4] = v1;
    block[6] = v2;
    block[8] = v3;
    IoctlOutput(g_cd.CdDrive, 0, block, 9);
}

void EjectDisc() { Output(0x00); }
void ResetDrive() { Output(0x02); }
void CloseTray() { Output(0x05); }
void StopAudio() { Simple(13, pc::CdStopAudio); }
void ResumeAudio() { Simple(13, pc::CdResumeAudio); }

uint16_t PlayAudio(uint32_t start_address, uint32_t frames)
{
    pc::CdRequest request;
    request.Length = 22;
    request.Command = pc::CdPlayAudio;
    // Mode 1 goes with a packed minute/second/frame start; the length is still a plain frame
    // count.
    request.AddressingMode = 1;
    request.Start = start_address;
    request.Frames = frames;
    return Send(request);
}

uint8_t PlayTracks(int first, int last)
{
    // HighestTrack is 0 until a disc is opened, so every range is refused before that.
    if (!(0 < first && first <= last && last <= g_cd.HighestTrack))
        return 0xFF;
    const TrackRecord& a = g_cd.TrackTable[static_cast<size_t>(first)];
    const TrackRecord& b = g_cd.TrackTable[static_cast<size_t>(last)];
    // From the start of the first track to the end of the last: starts at 150 and 13650 with a
    // last track of 9000 frames give 13500 + 9000 = 22500, and PlayEnd becomes 22650.
    const uint32_t frames = RedBookToFrames(b.Start) - RedBookToFrames(a.Start) + b.Frames;
    PlayAudio(a.Start, frames);
    g_cd.PlayStart = RedBookToFrames(a.Start);
    g_cd.PlayEnd = g_cd.PlayStart + frames;
    return 0;
}

uint8_t SkipFrames(int32_t delta)
{
    ReadQChannel(g_cd.Q);
    // Signed 64 bits, so a large step back goes below zero instead of wrapping to a huge position.
    const int64_t position = g_cd.Q[6] * 4500ll + g_cd.Q[7] * 75ll + g_cd.Q[8] + delta;
    if (position >= g_cd.PlayEnd)
        return 0;
    StopAudio();
    // With a range of 150 to 22650, position 5000 plays the remaining 17650 frames; a position at
    // or before 150 starts the range again.
    if (position > g_cd.PlayStart)
        PlayAudio(FramesToRedBook(static_cast<uint32_t>(position)),
            g_cd.PlayEnd - static_cast<uint32_t>(position));
    else
        PlayAudio(FramesToRedBook(g_cd.PlayStart), g_cd.PlayEnd - g_cd.PlayStart);
    return 1;
}

uint8_t ReadToc()
{
    uint8_t disc[7] = { 0x0A };
    IoctlInput(g_cd.CdDrive, 0, disc, 7);
    const uint8_t lowest = disc[1], highest = disc[2];
    const uint32_t lead_out = Get32(disc + 3);
    for (int t = lowest; t <= highest && t <= 99; ++t) {
        uint8_t info[7] = { 0x0B, static_cast<uint8_t>(t) };
        // A failed request leaves the record's start as it was.
        if (!(IoctlInput(g_cd.CdDrive, 0, info, 7) & pc::CdStatusError))
            g_cd.TrackTable[static_cast<size_t>(t)].Start = Get32(info + 2);
    }
    // A second pass, because a track's length needs the start of the track after it. The last
    // track ends at the lead-out.
    for (int t = lowest; t <= highest && t <= 99; ++t) {
        TrackRecord& r = g_cd.TrackTable[static_cast<size_t>(t)];
        const uint32_t end = t < highest ? RedBookToFrames(g_cd.TrackTable[static_cast<size_t>(t) + 1].Start)
                                         : RedBookToFrames(lead_out);
        r.Frames = end - RedBookToFrames(r.Start);
        r.Length = FramesToRedBook(r.Frames);
    }
    TrackRecord& disc_record = g_cd.TrackTable[0];
    disc_record.Start = g_cd.TrackTable[1].Start;
    disc_record.Frames = RedBookToFrames(lead_out) - RedBookToFrames(disc_record.Start) - 150;
    disc_record.Length = FramesToRedBook(disc_record.Frames);
    return highest;
}

int OpenAudioCd()
{
    pc::MscdexDrives drives = pc::MscdexInstallCheck();
    if (drives.Count == 0)
        return -1;
    std::vector<uint8_t> letters = pc::MscdexDriveLetters();
    bool found = false;
    for (uint8_t d : letters) {
        int32_t status = DeviceStatus(d);
        // The -1 of a failed request has every bit set, so it must be ruled out before the audio
        // bit is tested.
        if (status != -1 && (status & 0x10)) {
            g_cd.CdDrive = d;
            found = true;
            break;
        }
    }
    if (!found)
        return -2;
    uint8_t header[5] = { 0x00 };
    IoctlInput(g_cd.CdDrive, 0, header, 5); // the answer is not used
    uint8_t changed = 0;
    // Asks up to 20 times until the drive stops reporting a change; one that still does so
    // afterwards counts as not ready.
    for (int i = 0; i < 20; ++i) {
        changed = MediaChanged();
        if (changed < StatusHighBit)
            break;
    }
    if (MediaChanged() > StatusHighBit)
        return -3;
    g_cd.HighestTrack = ReadToc();
    uint8_t status[11] = { 0x0F };
    IoctlInput(g_cd.CdDrive, 0, status, 11);
    // Takes the end of the play range from the drive, which gives SkipFrames a limit before
    // PlayTracks has set one.
    g_cd.PlayEnd = RedBookToFrames(Get32(status + 7));
    return g_cd.HighestTrack;
}

} // namespace fm
