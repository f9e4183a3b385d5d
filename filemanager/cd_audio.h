#pragma once
// The CD-ROM audio interface: the device requests of the CD-ROM extension for the drive
// that plays, the table of tracks of its disc, and the two address forms.
//
// A minute/second/frame address packs the frame (0-74) in its lowest byte, the second
// (0-59) in the next, the minute in the next, and 0 in the highest. A frame count counts
// frames of 1/75 second; absolute positions keep the 150 frames before the first track.

#include <array>
#include <cstdint>

namespace fm {

struct TrackRecord {
    uint32_t Start = 0; // minute/second/frame address
    uint32_t Frames = 0; // length
    uint32_t Length = 0; // the length as an address
};

// The nine bytes of the Q channel as the extension gives them: the track (BCD), the index,
// minute, second and frame within the track, a zero byte, minute, second and frame on the
// disc (plain numbers).
using QChannelInfo = std::array<uint8_t, 9>;

struct CdAudioState {
    uint16_t CdDrive = 0; // 0 = A:
    std::array<TrackRecord, 100> TrackTable {}; // record 0: the whole disc
    uint8_t HighestTrack = 0;
    uint32_t PlayStart = 0; // absolute frames of the range last played
    uint32_t PlayEnd = 0;
    QChannelInfo Q {};
};

CdAudioState& CdAudio();
void ResetCdAudio(); // the state as the module's start leaves it

uint32_t RedBookToFrames(uint32_t address);
uint32_t FramesToRedBook(uint32_t frames); // minutes above 99 become 99

uint16_t IoctlInput(uint16_t drive, uint8_t subunit, uint8_t* block, uint16_t length);
uint16_t IoctlOutput(uint16_t drive, uint8_t subunit, uint8_t* block, uint16_t length);

int32_t DeviceStatus(uint16_t drive); // -1 when the request fails
bool AudioBusy();
bool IsPaused();
uint8_t MediaChanged(); // 01h unchanged, 00h cannot tell, FFh changed
void ReadQChannel(QChannelInfo& q);
uint8_t CurrentTrack();
uint32_t TrackLength(int track); // as an address
void GetVolume(uint8_t& v0, uint8_t& v1, uint8_t& v2, uint8_t& v3);
void SetVolume(uint8_t v0, uint8_t v1, uint8_t v2, uint8_t v3);
void EjectDisc();
void CloseTray();
void ResetDrive();
void StopAudio();
void ResumeAudio();
uint16_t PlayAudio(uint32_t start_address, uint32_t frames);
uint8_t PlayTracks(int first, int last); // 0 started, FFh an invalid range
uint8_t SkipFrames(int32_t delta); // 1 restarted, 0 at or beyond the end
uint8_t ReadToc();
// HighestTrack, or -1 (no CD-ROM extension or drive), -2 (no drive plays audio), -3 (no
// disc, or not ready).
int OpenAudioCd();

} // namespace fm
