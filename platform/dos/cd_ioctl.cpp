/*
 * Turns the player's CD requests into ioctls on one file descriptor and their answers back into
 * absolute frame numbers. Both forms of Call end in m_call, unless the device did not open: then
 * they give -1, so a method need only treat a negative result as no answer. Status is asked of the
 * drive anew at each call. Only the range of the last accepted play is kept here, for LastPlay to
 * report.
 */
#include "platform/dos/cd_ioctl.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace pc {

namespace {
    // Needed as a wrapper because ::ioctl is variadic and so does not fit the CdIoctlFunction
    // pointer type.
    int HostIoctl(int fd, unsigned long request, void* argument)
    {
        return ::ioctl(fd, request, argument);
    }

    uint32_t Frames(const cdrom_msf0& msf)
    {
        return msf.minute * 4500u + msf.second * CdFramesPerSecond + msf.frame;
    }
    // The inverse of Frames, with 60 * 75 = 4500 frames to a minute: 9235 gives minute 2, the
    // remaining 235 gives second 3, and 9235 % 75 gives frame 10.
    cdrom_msf0 Msf(uint32_t frames)
    {
        cdrom_msf0 msf {};
        msf.minute = static_cast<uint8_t>(frames / 4500);
        msf.second = static_cast<uint8_t>(frames % 4500 / CdFramesPerSecond);
        msf.frame = static_cast<uint8_t>(frames % CdFramesPerSecond);
        return msf;
    }
} // namespace

CdIoctlDrive::CdIoctlDrive(std::string device, CdIoctlFunction call)
    : m_device(std::move(device))
    , m_call(call ? call : HostIoctl)
{
    m_fd = ::open(m_device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

CdIoctlDrive::~CdIoctlDrive()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int CdIoctlDrive::Call(unsigned long request, void* argument)
{
    if (m_fd < 0)
        return -1;
    return m_call(m_fd, request, argument);
}

int CdIoctlDrive::Call(unsigned long request, long argument)
{
    // The ioctls that take a plain number get it in the pointer's place.
    return Call(request, reinterpret_cast<void*>(argument));
}

bool CdIoctlDrive::CanPlayAudio()
{
    int capabilities = Call(CDROM_GET_CAPABILITY, 0L);
    // The sign is tested first, since -1 has all bits set and would pass the mask test as a drive
    // that plays audio.
    return capabilities >= 0 && (capabilities & CDC_PLAY_AUDIO);
}

bool CdIoctlDrive::DoorOpen()
{
    return Call(CDROM_DRIVE_STATUS, static_cast<long>(CDSL_CURRENT)) == CDS_TRAY_OPEN;
}

// Not the opposite of DoorOpen: with the tray closed and empty, or after a failed status call,
// both are false.
bool CdIoctlDrive::HasDisc()
{
    return Call(CDROM_DRIVE_STATUS, static_cast<long>(CDSL_CURRENT)) == CDS_DISC_OK;
}

CdMedia CdIoctlDrive::MediaChanged()
{
    if (!HasDisc())
        return CdMedia::Changed;
    int changed = Call(CDROM_MEDIA_CHANGED, static_cast<long>(CDSL_CURRENT));
    if (changed < 0)
        return CdMedia::DontKnow;
    return changed ? CdMedia::Changed : CdMedia::Unchanged;
}

bool CdIoctlDrive::ReadToc(CdToc& toc)
{
    cdrom_tochdr header {};
    if (Call(CDROMREADTOCHDR, &header) < 0 || header.cdth_trk0 < 1 || header.cdth_trk1 > 99
        || header.cdth_trk0 > header.cdth_trk1)
        return false;
    toc = CdToc {};
    toc.FirstTrack = header.cdth_trk0;
    toc.LastTrack = header.cdth_trk1;
    // Makes one pass more than there are tracks, and the last asks for the lead-out. With tracks 1
    // to 12, t runs to 13 and that pass sets LeadOut, so no track index goes above 99.
    for (int t = header.cdth_trk0; t <= header.cdth_trk1 + 1; ++t) {
        cdrom_tocentry entry {};
        entry.cdte_track = static_cast<uint8_t>(t > header.cdth_trk1 ? CDROM_LEADOUT : t);
        entry.cdte_format = CDROM_MSF;
        // A failure here leaves toc partly filled, so its contents count only after a true result.
        if (Call(CDROMREADTOCENTRY, &entry) < 0)
            return false;
        const uint32_t start = Frames(entry.cdte_addr.msf);
        if (t > header.cdth_trk1) {
            toc.LeadOut = start;
        } else {
            toc.Start[static_cast<size_t>(t)] = start;
            toc.Data[static_cast<size_t>(t)] = entry.cdte_ctrl & CDROM_DATA_TRACK;
        }
    }
    return true;
}

bool CdIoctlDrive::Play(uint32_t start, uint32_t frames)
{
    // The end address is the last frame played.
    const cdrom_msf0 from = Msf(start), to = Msf(start + frames - 1);
    cdrom_msf msf {};
    msf.cdmsf_min0 = from.minute;
    msf.cdmsf_sec0 = from.second;
    msf.cdmsf_frame0 = from.frame;
    msf.cdmsf_min1 = to.minute;
    msf.cdmsf_sec1 = to.second;
    msf.cdmsf_frame1 = to.frame;
    // With 0 frames the end computed above lies before the start; testing this ahead of the call
    // keeps such a range from the drive.
    if (frames == 0 || Call(CDROMPLAYMSF, &msf) < 0)
        return false;
    // Stored only once the drive has accepted, so a refused play keeps the former range. The end
    // is exclusive here: start 1000 with 500 frames stores 1500, while the drive got 1499 as its
    // last frame.
    m_play_start = start;
    m_play_end = start + frames;
    return true;
}

int CdIoctlDrive::AudioStatus()
{
    cdrom_subchnl sub {};
    sub.cdsc_format = CDROM_MSF;
    if (Call(CDROMSUBCHNL, &sub) < 0)
        return -1;
    return sub.cdsc_audiostatus;
}

bool CdIoctlDrive::Playing()
{
    return AudioStatus() == CDROM_AUDIO_PLAY;
}

bool CdIoctlDrive::Paused()
{
    return AudioStatus() == CDROM_AUDIO_PAUSED;
}

void CdIoctlDrive::Stop()
{
    // As the extension's STOP AUDIO: a playing drive pauses, a paused one stops.
    if (Playing())
        Call(CDROMPAUSE, 0L);
    else
        Call(CDROMSTOP, 0L);
}

bool CdIoctlDrive::Resume()
{
    return Paused() && Call(CDROMRESUME, 0L) >= 0;
}

void CdIoctlDrive::LastPlay(uint32_t& start, uint32_t& end)
{
    start = m_play_start;
    end = m_play_end;
}

bool CdIoctlDrive::Position(CdPosition& position)
{
    // One subchannel read supplies all four values, so they belong to the same moment.
    cdrom_subchnl sub {};
    sub.cdsc_format = CDROM_MSF;
    if (Call(CDROMSUBCHNL, &sub) < 0)
        return false;
    position.Track = sub.cdsc_trk;
    position.Index = sub.cdsc_ind;
    position.TrackFrames = Frames(sub.cdsc_reladdr.msf);
    position.DiscFrames = Frames(sub.cdsc_absaddr.msf);
    return true;
}

void CdIoctlDrive::Eject()
{
    Call(CDROMEJECT, 0L);
}

void CdIoctlDrive::CloseTray()
{
    Call(CDROMCLOSETRAY, 0L);
}

void CdIoctlDrive::Reset()
{
    // Resetting a drive (CDROMRESET) needs privileges and disturbs other users; what the
    // player wants from it, a drive ready for a new request, it already is.
}

std::array<uint8_t, 4> CdIoctlDrive::Volume()
{
    cdrom_volctrl volume {};
    if (Call(CDROMVOLREAD, &volume) < 0)
        return { 255, 255, 255, 255 };
    return { volume.channel0, volume.channel1, volume.channel2, volume.channel3 };
}

void CdIoctlDrive::SetVolume(const std::array<uint8_t, 4>& v)
{
    cdrom_volctrl volume {};
    volume.channel0 = v[0];
    volume.channel1 = v[1];
    volume.channel2 = v[2];
    volume.channel3 = v[3];
    Call(CDROMVOLCTRL, &volume);
}

} // namespace pc
