#pragma once
// A CD-ROM drive that plays audio, as the CD-ROM extension drives it: the table of
// contents, play and stop by frames, the position, the tray and the volume. Two kinds sit
// behind it: a real drive through the Linux CD-ROM ioctls, and a drive of disc images (CUE
// sheets with BIN or WAV tracks). Positions are absolute frames of 1/75 second as a
// minute/second/frame address counts them, so the first track of a disc usually starts at
// frame 150 (00:02:00).

#include <array>
#include <cstdint>

namespace pc {

inline constexpr uint32_t CdFramesPerSecond = 75;
inline constexpr uint32_t CdLeadInFrames = 150;
inline constexpr uint32_t CdBytesPerFrame = 2352; // 588 stereo samples of 16 bits

struct CdToc {
    uint8_t FirstTrack = 0;
    uint8_t LastTrack = 0;
    uint32_t LeadOut = 0; // absolute frame
    std::array<uint32_t, 100> Start {}; // absolute frame of each track's index 1
    std::array<bool, 100> Data {}; // a data track, which does not play
};

struct CdPosition {
    uint8_t Track = 0; // a plain number
    uint8_t Index = 0;
    uint32_t TrackFrames = 0; // time into the track
    uint32_t DiscFrames = 0; // absolute frame
};

// What MediaChanged reports, as the extension's answer byte does.
enum class CdMedia : uint8_t {
    Unchanged = 0x01,
    DontKnow = 0x00,
    Changed = 0xFF,
};

class CdDevice {
public:
    virtual ~CdDevice() = default;

    virtual bool CanPlayAudio() = 0;
    virtual bool DoorOpen() = 0;
    virtual bool HasDisc() = 0;
    // Changed once after a disc went or came, and for as long as there is no disc.
    virtual CdMedia MediaChanged() = 0;
    virtual bool ReadToc(CdToc& toc) = 0;

    // Plays frames from start (absolute); false when the drive refuses.
    virtual bool Play(uint32_t start, uint32_t frames) = 0;
    // The extension's STOP AUDIO: while playing it pauses (the position is kept for
    // Resume); when paused it stops for good.
    virtual void Stop() = 0;
    virtual bool Resume() = 0;
    virtual bool Playing() = 0;
    virtual bool Paused() = 0;
    // The range of the last play request, absolute frames.
    virtual void LastPlay(uint32_t& start, uint32_t& end) = 0;
    virtual bool Position(CdPosition& position) = 0;

    virtual void Eject() = 0;
    virtual void CloseTray() = 0;
    virtual void Reset() = 0;
    // The volume of the four outputs, 0 to 255.
    virtual std::array<uint8_t, 4> Volume() = 0;
    virtual void SetVolume(const std::array<uint8_t, 4>& volume) = 0;
};

} // namespace pc
