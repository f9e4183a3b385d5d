#pragma once
// A real CD-ROM drive through the Linux CD-ROM audio ioctls (linux/cdrom.h): the table of
// contents (CDROMREADTOCHDR, CDROMREADTOCENTRY), play, pause, resume and stop
// (CDROMPLAYMSF, CDROMPAUSE, CDROMRESUME, CDROMSTOP), the position (CDROMSUBCHNL), the
// tray (CDROMEJECT, CDROMCLOSETRAY, CDROM_DRIVE_STATUS), a changed disc
// (CDROM_MEDIA_CHANGED), what the drive can do (CDROM_GET_CAPABILITY) and the volume
// (CDROMVOLREAD, CDROMVOLCTRL). The device is opened with O_NONBLOCK, as a drive without a
// disc must be. The ioctl call itself is a seam, so tests drive a fake drive.

#include "platform/dos/cd_device.h"

#include <string>

namespace pc {

using CdIoctlFunction = int (*)(int fd, unsigned long request, void* argument);

class CdIoctlDrive : public CdDevice {
public:
    // device: the host device (/dev/sr0). A device that cannot be opened is a drive with
    // no disc that cannot play audio.
    explicit CdIoctlDrive(std::string device, CdIoctlFunction call = nullptr);
    ~CdIoctlDrive() override;

    bool CanPlayAudio() override;
    bool DoorOpen() override;
    bool HasDisc() override;
    CdMedia MediaChanged() override;
    bool ReadToc(CdToc& toc) override;
    bool Play(uint32_t start, uint32_t frames) override;
    void Stop() override;
    bool Resume() override;
    bool Playing() override;
    bool Paused() override;
    void LastPlay(uint32_t& start, uint32_t& end) override;
    bool Position(CdPosition& position) override;
    void Eject() override;
    void CloseTray() override;
    void Reset() override;
    std::array<uint8_t, 4> Volume() override;
    void SetVolume(const std::array<uint8_t, 4>& volume) override;

private:
    int Call(unsigned long request, void* argument);
    int Call(unsigned long request, long argument);
    int AudioStatus(); // CDROM_AUDIO_* of the subchannel, -1 when it cannot be read

    std::string m_device;
    CdIoctlFunction m_call;
    int m_fd = -1;
    uint32_t m_play_start = 0;
    uint32_t m_play_end = 0;
};

} // namespace pc
