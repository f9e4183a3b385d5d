#pragma once
// The disc image drive: audio discs as CUE sheets with their track files, the standard form
// of an audio CD image. A sheet names one or more files (BINARY: raw CD audio, 16-bit
// little-endian stereo at 44.1 kHz; MOTOROLA: the same big-endian; WAVE: a WAV file of that
// format) and the tracks in them with their INDEX 00 and 01 points and any PREGAP or
// POSTGAP of silence. The table of contents comes from the sheet; the play position from
// the clock, so the drive plays silently where no sound output is there; with one, the
// audio itself is heard.
//
// The drive holds a list of images. The tray opens with Eject (no disc); closing it
// inserts the next image of the list, so choosing another disc is an eject and a close.

#include "platform/dos/cd_device.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// One stretch of the disc: audio from a file, or silence (a pregap or postgap).
struct CdImageSegment {
    uint32_t Start = 0; // absolute frame
    uint32_t Frames = 0;
    int File = -1; // index into CdImage::Files; -1 is silence
    uint64_t FileFrame = 0; // first frame within the file's audio data
};

struct CdImageFile {
    std::string HostPath;
    uint64_t DataOffset = 0; // where the audio data starts in the file
    uint64_t Frames = 0; // whole frames of audio data (a last partial frame counts as one)
    uint64_t Bytes = 0; // bytes of audio data
    bool BigEndian = false;
};

struct CdImage {
    std::vector<CdImageFile> Files;
    std::vector<CdImageSegment> Segments;
    CdToc Toc;
    // Where each track's stretch begins: its pregap or index 0, else its index 1.
    std::array<uint32_t, 100> RegionStart {};
};

// Reads a CUE sheet and measures its files. On failure returns false and sets why (German,
// for the user): a sheet that cannot be read, names a missing or unsupported file, or
// holds no playable layout.
bool LoadCueSheet(const std::string& cue_host_path, CdImage& image, std::string& why);
// The same over the text of a sheet; file_size tells the size of a named track file (-1
// when it is missing) and wav_data finds a WAV file's audio data, so tests need no files.
struct CueFileProbe {
    std::function<int64_t(const std::string& host_path)> FileSize;
    std::function<bool(const std::string& host_path, uint64_t& offset, uint64_t& bytes)> WavData;
};
bool ParseCueSheet(std::string_view text, const std::string& base_dir, const CueFileProbe& probe,
    CdImage& image, std::string& why);
// The audio data of a WAV file: 16-bit PCM, two channels, 44 100 Hz, else false.
bool FindWavData(const std::string& host_path, uint64_t& offset, uint64_t& bytes);

// Where the audio of a playing image goes: one stream of 16-bit stereo frames at 44.1 kHz.
// The platform's sound output provides one when there is a sound server or device.
class CdAudioSink {
public:
    virtual ~CdAudioSink() = default;
    // Plays the frames that read gives from the absolute frame start on, until Stop or
    // until read gives nothing more. Returns at once.
    virtual void Start(uint32_t start, std::function<size_t(uint32_t frame, uint8_t* buffer,
                                             size_t frames)> read)
        = 0;
    virtual void Stop() = 0;
};

// The host sound output as a sink: a thread of its own feeds one stream while the drive
// plays. Without a sound server it plays nothing, and the drive goes on by the clock.
std::shared_ptr<CdAudioSink> HostCdAudioSink();

class CdImageDrive : public CdDevice {
public:
    explicit CdImageDrive(std::vector<std::string> images);
    ~CdImageDrive() override;

    bool CanPlayAudio() override { return true; }
    bool DoorOpen() override { return m_door_open; }
    bool HasDisc() override { return !m_door_open && m_loaded; }
    CdMedia MediaChanged() override;
    bool ReadToc(CdToc& toc) override;
    bool Play(uint32_t start, uint32_t frames) override;
    void Stop() override;
    bool Resume() override;
    bool Playing() override;
    bool Paused() override { return m_paused; }
    void LastPlay(uint32_t& start, uint32_t& end) override;
    bool Position(CdPosition& position) override;
    void Eject() override;
    void CloseTray() override;
    void Reset() override;
    std::array<uint8_t, 4> Volume() override;
    void SetVolume(const std::array<uint8_t, 4>& volume) override;

    // The sound output the audio goes to; none plays silently by the clock.
    void SetAudioSink(std::shared_ptr<CdAudioSink> sink);
    // Reads frames of audio at an absolute frame, scaled by the volume of outputs 0 and 1;
    // silence in gaps. Returns the frames read (fewer at the end of the disc).
    size_t ReadAudio(uint32_t frame, uint8_t* buffer, size_t frames);

    const std::string& LastError() const { return m_error; }
    const std::string& CurrentImage() const;

private:
    void Insert(size_t index);
    uint32_t NowFrame(); // the position the clock gives while playing
    void StartSink(uint32_t from);
    void StopSink();

    std::vector<std::string> m_images;
    size_t m_current = 0;
    CdImage m_image;
    bool m_loaded = false;
    bool m_door_open = false;
    bool m_change_pending = true; // a disc was inserted at power-on
    bool m_playing = false; // playing or paused
    bool m_paused = false;
    uint32_t m_play_start = 0;
    uint32_t m_play_end = 0;
    uint32_t m_resume_at = 0; // where the clock started counting, absolute frame
    int64_t m_clock_start = 0; // ms
    std::mutex m_volume_lock; // the sink's thread reads the volume while it plays
    std::array<uint8_t, 4> m_volume { 255, 255, 255, 255 };
    std::shared_ptr<CdAudioSink> m_sink;
    std::string m_error;
};

} // namespace pc
