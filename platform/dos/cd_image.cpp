/*
 * Plays disc images as a CD drive: a cue sheet is parsed into a table of contents and a run of
 * segments, and a thread of the sound sink pulls frames from them. The position comes from the
 * monotonic clock and not from the sink, so the drive keeps time even without one. The feeding
 * thread reads m_image and m_play_end without a lock; the drive therefore stops the sink, which
 * joins that thread, before it changes either. Just the volume has a mutex, since it may change
 * while audio is being read.
 */
#include "platform/dos/cd_image.h"

#include "platform/pc/sound_output.h"
#include "platform/pc/timer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace pc {

namespace {
    // A whole disc is at most 99:59:74.
    constexpr uint64_t MaxDiscFrames = 99ull * 4500 + 59 * 75 + 74;

    std::string Upper(std::string_view s)
    {
        std::string u(s);
        for (char& c : u)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }

    // The words of a sheet line; a word in double quotes may hold blanks.
    std::vector<std::string> Words(std::string_view line)
    {
        // An empty pair of quotes still yields a word, an empty one, so callers have to check a
        // word before looking at its first character. A quote inside an unquoted word is kept as a
        // plain character.
        std::vector<std::string> words;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            if (i >= line.size())
                break;
            std::string word;
            if (line[i] == '"') {
                // A missing closing quote makes the word run to the end of the line; i then lands
                // one past the size, which ends the outer loop.
                size_t end = line.find('"', i + 1);
                if (end == std::string_view::npos)
                    end = line.size();
                word = line.substr(i + 1, end - i - 1);
                i = end + 1;
            } else {
                while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                    word += line[i++];
            }
            words.push_back(std::move(word));
        }
        return words;
    }

    // "mm:ss:ff" as frames; false for another shape or a second or frame out of range.
    bool ParseMsf(const std::string& text, uint32_t& frames)
    {
        unsigned m = 0, s = 0, f = 0;
        char rest = 0;
        // The trailing %c catches text after the frames: it would raise the result to 4, so
        // exactly 3 means nothing follows. "00:02:00" gives 2 * 75 = 150.
        if (std::sscanf(text.c_str(), "%3u:%2u:%2u%c", &m, &s, &f, &rest) != 3 || s > 59 || f > 74)
            return false;
        frames = m * 4500 + s * 75 + f;
        return true;
    }

    // What the sheet says of one track, gathered line by line. The layout is worked out after the
    // last line, because a track's end depends on the track that follows it. An index of -1 means
    // the sheet did not give it, as 0 is a valid position.
    struct SheetTrack {
        int Number = 0;
        int File = 0;
        bool Data = false;
        int64_t Index0 = -1; // frames into the file
        int64_t Index1 = -1;
        uint32_t Pregap = 0;
        uint32_t Postgap = 0;
    };

    // Gives -1 for a path that is missing or is no regular file, which callers tell from an empty
    // file's 0.
    int64_t HostFileSize(const std::string& path)
    {
        struct stat st { };
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return -1;
        return st.st_size;
    }

    uint32_t Le32(const uint8_t* p)
    {
        // The top byte is widened to unsigned before the shift, since shifting a value of 128 or
        // more by 24 would not fit a signed int.
        return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
    }
    uint16_t Le16(const uint8_t* p)
    {
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
} // namespace

// Walks the RIFF chunks to the sample data and accepts nothing but uncompressed 16-bit stereo at
// 44100 Hz, the layout of CD audio, so the samples can be used without conversion. The outputs may
// be written even when the result is false, so they count just on success.
bool FindWavData(const std::string& host_path, uint64_t& offset, uint64_t& bytes)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the fstat below then
    // turns away what is no regular file.
    int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st { };
    bool ok = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        uint8_t header[12];
        if (::pread(fd, header, 12, 0) == 12 && std::memcmp(header, "RIFF", 4) == 0
            && std::memcmp(header + 8, "WAVE", 4) == 0) {
            // The first chunk follows the 12 bytes of "RIFF", size and "WAVE". The offset is 64
            // bits wide, so adding 32-bit chunk lengths cannot wrap it back to an earlier chunk.
            uint64_t at = 12;
            bool format_ok = false;
            const uint64_t size = static_cast<uint64_t>(st.st_size);
            // Chunks one after the other; a bounded number, so a hostile file cannot loop.
            for (int chunk = 0; chunk < 64 && at + 8 <= size; ++chunk) {
                uint8_t head[8];
                if (::pread(fd, head, 8, static_cast<off_t>(at)) != 8)
                    break;
                const uint64_t length = Le32(head + 4);
                if (std::memcmp(head, "fmt ", 4) == 0 && length >= 16) {
                    uint8_t fmt[16];
                    if (::pread(fd, fmt, 16, static_cast<off_t>(at + 8)) != 16)
                        break;
                    format_ok = Le16(fmt) == 1 && Le16(fmt + 2) == 2 && Le32(fmt + 4) == 44100
                        && Le16(fmt + 14) == 16;
                } else if (std::memcmp(head, "data", 4) == 0) {
                    offset = at + 8;
                    // The length in the header may exceed what the file holds, so it is cut to the
                    // bytes present. The loop condition guarantees that offset is not beyond size.
                    bytes = std::min<uint64_t>(length, size - offset);
                    // The format chunk has to come before the data chunk; without one seen by now
                    // the file is refused.
                    ok = format_ok;
                    break;
                }
                // Chunks are padded to an even length: one of 5 bytes moves the offset by 8 + 5 +
                // 1 = 14.
                at += 8 + length + (length & 1);
            }
        }
    }
    ::close(fd);
    return ok;
}

// Works in two passes: the lines fill image.Files and tracks, then the tracks are laid out on the
// disc. Files are looked at through the probe alone. The image is cleared at the start and filled
// along the way, so after a false return it may be half built and must not be used; why then holds
// the message.
bool ParseCueSheet(std::string_view text, const std::string& base_dir, const CueFileProbe& probe,
    CdImage& image, std::string& why)
{
    image = CdImage {};
    std::vector<SheetTrack> tracks;
    std::istringstream in { std::string(text) };
    std::string line;
    int line_number = 0;
    auto fail = [&](const std::string& what) {
        why = "CUE-Datei, Zeile " + std::to_string(line_number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++line_number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Drops a UTF-8 byte order mark, which would otherwise stick to the first command and make
        // it unknown.
        if (line_number == 1 && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        std::vector<std::string> w = Words(line);
        if (w.empty())
            continue;
        const std::string command = Upper(w[0]);
        if (command == "FILE") {
            if (w.size() < 3)
                return fail("FILE ohne Namen oder Typ");
            const std::string type = Upper(w.back());
            CdImageFile file;
            // A relative name is simply appended, so base_dir must end in a slash or be empty.
            file.HostPath = !w[1].empty() && w[1][0] == '/' ? w[1] : base_dir + w[1];
            if (type == "BINARY" || type == "MOTOROLA") {
                int64_t size = probe.FileSize(file.HostPath);
                if (size < 0)
                    return fail("die Spurdatei " + w[1] + " fehlt");
                file.Bytes = static_cast<uint64_t>(size);
                file.BigEndian = type == "MOTOROLA";
            } else if (type == "WAVE") {
                if (!probe.WavData(file.HostPath, file.DataOffset, file.Bytes))
                    return fail(
                        "die WAV-Datei " + w[1] + " fehlt oder ist nicht 44,1 kHz, 16 Bit, Stereo");
            } else {
                return fail("Dateityp " + type + " wird nicht unterst\xC3\xBCtzt");
            }
            // Rounds up, so a last partial frame counts: 2353 bytes are 2 frames. ReadAudio fills
            // the missing part with silence.
            file.Frames = (file.Bytes + CdBytesPerFrame - 1) / CdBytesPerFrame;
            // This limit also keeps later frame counts small enough for the casts to 32 bits.
            if (file.Frames > MaxDiscFrames)
                return fail("die Spurdatei " + w[1] + " ist l\xC3\xA4nger als eine CD");
            image.Files.push_back(std::move(file));
        } else if (command == "TRACK") {
            if (image.Files.empty() || w.size() < 3)
                return fail("TRACK ohne FILE davor");
            int number = std::atoi(w[1].c_str());
            int previous = tracks.empty() ? 0 : tracks.back().Number;
            // The first track may have any number from 1 to 99, but the ones after it must follow
            // without a gap. The range also keeps the number within the 100 entries of the table
            // arrays.
            if (number < 1 || number > 99 || (previous && number != previous + 1))
                return fail("Spurnummer " + w[1] + " ung\xC3\xBCltig");
            SheetTrack t;
            t.Number = number;
            // A track belongs to the latest FILE line, so several tracks can share one file.
            t.File = static_cast<int>(image.Files.size()) - 1;
            t.Data = Upper(w[2]) != "AUDIO";
            tracks.push_back(t);
        } else if (command == "INDEX" || command == "PREGAP" || command == "POSTGAP") {
            if (tracks.empty())
                return fail(command + " ohne TRACK davor");
            SheetTrack& t = tracks.back();
            uint32_t frames = 0;
            if (!ParseMsf(w.back(), frames) || w.size() < (command == "INDEX" ? 3u : 2u))
                return fail("Zeitangabe " + w.back() + " ung\xC3\xBCltig");
            if (command == "PREGAP")
                t.Pregap = frames;
            else if (command == "POSTGAP")
                t.Postgap = frames;
            else if (std::atoi(w[1].c_str()) == 0)
                t.Index0 = frames;
            else if (std::atoi(w[1].c_str()) == 1)
                t.Index1 = frames;
            // Further index points divide a track; they move nothing.
        }
        // REM, TITLE, PERFORMER, CATALOG, FLAGS, ISRC and the like say nothing of the layout.
    }
    if (tracks.empty())
        return fail("keine Spur");

    // The tracks' stretches, one after the other from 00:02:00: a pregap's silence, the
    // track's audio from its first index point up to the next track's in the same file (or
    // the file's end), a postgap's silence.
    uint32_t at = CdLeadInFrames;
    image.Toc.FirstTrack = static_cast<uint8_t>(tracks.front().Number);
    image.Toc.LastTrack = static_cast<uint8_t>(tracks.back().Number);
    for (size_t i = 0; i < tracks.size(); ++i) {
        SheetTrack& t = tracks[i];
        const CdImageFile& file = image.Files[static_cast<size_t>(t.File)];
        if (t.Index1 < 0)
            return fail("Spur " + std::to_string(t.Number) + " ohne INDEX 01");
        // The track's stretch starts at INDEX 00 when there is one, so the gap recorded in the
        // file belongs to the track it precedes and not to the one before.
        const int64_t first = t.Index0 >= 0 ? std::min(t.Index0, t.Index1) : t.Index1;
        int64_t end = static_cast<int64_t>(file.Frames);
        if (i + 1 < tracks.size() && tracks[i + 1].File == t.File) {
            const SheetTrack& n = tracks[i + 1];
            // With the next track's INDEX 00 at frame 1000 and INDEX 01 at 1150, this track ends
            // at 1000.
            end = n.Index0 >= 0 ? std::min(n.Index0, n.Index1) : n.Index1;
        }
        if (end < t.Index1 || t.Index1 > static_cast<int64_t>(file.Frames))
            return fail("Spur " + std::to_string(t.Number) + " liegt nicht in ihrer Datei");
        // The region starts before the pregap, while Toc.Start below marks index 1. Position needs
        // both to tell the gap from the track itself.
        image.RegionStart[static_cast<size_t>(t.Number)] = at;
        if (t.Pregap) {
            image.Segments.push_back(
                { .Start = at, .Frames = t.Pregap, .File = -1, .FileFrame = 0 });
            at += t.Pregap;
        }
        // The audio between the first index point and index 1 comes first. A first track with
        // INDEX 00 at 0 and INDEX 01 at 150 starts at 150 + 150 = 300; with INDEX 01 at 0 alone it
        // starts at 150.
        image.Toc.Start[static_cast<size_t>(t.Number)]
            = at + static_cast<uint32_t>(t.Index1 - first);
        image.Toc.Data[static_cast<size_t>(t.Number)] = t.Data;
        // A track with no frames gets no segment but keeps its entry in the table of contents.
        if (end > first) {
            image.Segments.push_back({ .Start = at,
                .Frames = static_cast<uint32_t>(end - first),
                .File = t.File,
                .FileFrame = static_cast<uint64_t>(first) });
            at += static_cast<uint32_t>(end - first);
        }
        if (t.Postgap) {
            image.Segments.push_back(
                { .Start = at, .Frames = t.Postgap, .File = -1, .FileFrame = 0 });
            at += t.Postgap;
        }
        if (at > MaxDiscFrames + CdLeadInFrames)
            return fail("das Abbild ist l\xC3\xA4nger als eine CD");
    }
    image.Toc.LeadOut = at;
    why.clear();
    return true;
}

bool LoadCueSheet(const std::string& cue_host_path, CdImage& image, std::string& why)
{
    int64_t size = HostFileSize(cue_host_path);
    // Refuses more than 1 MiB, because the whole sheet is read into memory.
    if (size < 0 || size > 1 << 20) {
        why = "CUE-Datei " + cue_host_path + " fehlt oder ist zu gro\xC3\x9F";
        return false;
    }
    std::ifstream in(cue_host_path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    // Keeps the slash: "/cd/a.cue" gives "/cd/". Without a slash rfind returns npos, npos + 1
    // wraps to 0 and the directory is empty.
    std::string dir = cue_host_path.substr(0, cue_host_path.rfind('/') + 1);
    CueFileProbe probe { .FileSize = HostFileSize, .WavData = FindWavData };
    return ParseCueSheet(all.str(), dir, probe, image, why);
}

// The host sound output.

namespace {
    // Plays on a thread of its own, at most one at a time. The read function runs on that thread,
    // so it must not call Start or Stop: the thread would be joining itself.
    class HostSink : public CdAudioSink {
    public:
        // Destroying a std::thread that is still joinable ends the program, so the thread is
        // joined first.
        ~HostSink() override { Stop(); }

        void Start(uint32_t start,
            std::function<size_t(uint32_t frame, uint8_t* buffer, size_t frames)> read) override
        {
            Stop();
            // Cleared after the old thread is joined and before the new one exists; earlier, the
            // old thread could miss its stop request.
            m_stop = false;
            m_thread = std::thread([this, start, read = std::move(read)] { Feed(start, read); });
        }

        void Stop() override
        {
            m_stop = true;
            if (m_thread.joinable())
                m_thread.join();
        }

    private:
        // Reads a few frames ahead and writes what the stream takes; waits on the stream
        // (never spinning) while it is full; at the end lets it play out.
        void Feed(uint32_t frame, const std::function<size_t(uint32_t, uint8_t*, size_t)>& read)
        {
            if (!SoundOutputAvailable())
                return;
            const int stream
                = OpenPcmStream({ .Rate = 44100, .Channels = 2, .Sample = PcmSample::S16LE });
            if (stream < 0)
                return;
            constexpr size_t Ahead = 8; // frames of 1/75 s
            // 8 frames are 18816 bytes, a little over a tenth of a second of sound.
            std::vector<uint8_t> buffer(Ahead * CdBytesPerFrame);
            size_t have = 0, done = 0;
            bool finished = false;
            while (!m_stop && PcmStreamState(stream) == PcmState::Playing) {
                // Reads again once the whole buffer is written. A partial write just advances
                // done, and the rest goes out on a later turn.
                if (done == have && !finished) {
                    const size_t frames = read(frame, buffer.data(), Ahead);
                    if (frames == 0) {
                        FinishPcm(stream);
                        finished = true;
                    }
                    frame += static_cast<uint32_t>(frames);
                    // At the end of the range this becomes 0, and with finished set nothing more
                    // is read or written; the loop goes on waiting until the stream leaves the
                    // Playing state.
                    have = frames * CdBytesPerFrame;
                    done = 0;
                }
                const size_t written
                    = finished ? 0 : WritePcm(stream, buffer.data() + done, have - done);
                done += written;
                if (written == 0)
                    WaitPcm(stream, 20);
            }
            ClosePcmStream(stream);
        }

        std::thread m_thread;
        std::atomic<bool> m_stop { false };
    };
} // namespace

std::shared_ptr<CdAudioSink> HostCdAudioSink()
{
    return std::make_shared<HostSink>();
}

// The drive.

std::array<uint8_t, 4> CdImageDrive::Volume()
{
    std::lock_guard hold(m_volume_lock);
    return m_volume;
}

void CdImageDrive::SetVolume(const std::array<uint8_t, 4>& volume)
{
    std::lock_guard hold(m_volume_lock);
    m_volume = volume;
}

// Puts in the first image at once. A sheet that fails to load does not stop the construction; the
// outcome is kept in m_loaded and m_error.
CdImageDrive::CdImageDrive(std::vector<std::string> images)
    : m_images(std::move(images))
{
    if (m_images.empty())
        m_door_open = false; // an empty drive: closed, no disc
    else
        Insert(0);
}

// The sink is shared and may outlive the drive, while its read function holds a pointer to the
// drive, so feeding has to end here.
CdImageDrive::~CdImageDrive()
{
    StopSink();
}

const std::string& CdImageDrive::CurrentImage() const
{
    static const std::string none;
    return m_images.empty() ? none : m_images[m_current];
}

// Replaces m_image, which the feeding thread reads, so no sink may be running. The change is
// flagged even if the sheet fails to load.
void CdImageDrive::Insert(size_t index)
{
    m_current = index;
    m_loaded = LoadCueSheet(m_images[index], m_image, m_error);
    m_change_pending = true;
}

CdMedia CdImageDrive::MediaChanged()
{
    // Without a disc the pending flag is left alone, so the change is still reported once when a
    // disc is there again.
    if (!HasDisc())
        return CdMedia::Changed;
    if (m_change_pending) {
        m_change_pending = false;
        return CdMedia::Changed;
    }
    return CdMedia::Unchanged;
}

bool CdImageDrive::ReadToc(CdToc& toc)
{
    if (!HasDisc())
        return false;
    toc = m_image.Toc;
    return true;
}

// While playing, the frame is the base m_resume_at plus the time since m_clock_start: from 150,
// after 2000 ms, 150 + 2000 * 75 / 1000 = 300. Stopped or paused, it is the base itself. The
// result is held at m_play_end, which is how Playing notices the end.
uint32_t CdImageDrive::NowFrame()
{
    if (!m_playing || m_paused)
        return m_resume_at;
    const int64_t elapsed = MonotonicMs() - m_clock_start;
    const uint64_t frame = m_resume_at
        + static_cast<uint64_t>(std::max<int64_t>(elapsed, 0)) * CdFramesPerSecond / 1000;
    return static_cast<uint32_t>(std::min<uint64_t>(frame, m_play_end));
}

// More than a query: no timer ends a play, so the end of the range takes effect when this is
// called. The last position is kept in m_resume_at for Position.
bool CdImageDrive::Playing()
{
    if (m_playing && !m_paused && NowFrame() >= m_play_end) {
        // The range has played to its end: the drive stops by itself.
        m_resume_at = m_play_end;
        m_playing = false;
        StopSink();
    }
    return m_playing && !m_paused;
}

bool CdImageDrive::Play(uint32_t start, uint32_t frames)
{
    if (!HasDisc() || frames == 0 || start < CdLeadInFrames || start >= m_image.Toc.LeadOut)
        return false;
    // The old feed has to be gone before m_play_end changes, as its read function uses it.
    StopSink();
    m_play_start = start;
    // The end is exclusive and is cut at the lead-out, so a request that runs past the disc plays
    // up to its end.
    m_play_end = std::min(start + frames, m_image.Toc.LeadOut);
    m_resume_at = start;
    m_clock_start = MonotonicMs();
    m_playing = true;
    m_paused = false;
    StartSink(start);
    return true;
}

void CdImageDrive::Stop()
{
    // Asking Playing first ends a play that has run out, so it is not turned into a pause that
    // Resume could continue.
    if (Playing()) {
        // Taken before m_paused is set, because NowFrame returns the old base once the drive is
        // paused. m_playing stays set during a pause.
        m_resume_at = NowFrame();
        m_paused = true;
        StopSink();
        return;
    }
    m_playing = false;
    m_paused = false;
}

bool CdImageDrive::Resume()
{
    if (!m_paused)
        return false;
    m_paused = false;
    // The clock restarts with m_resume_at as its base, so the time spent paused does not count.
    m_clock_start = MonotonicMs();
    StartSink(m_resume_at);
    return true;
}

void CdImageDrive::LastPlay(uint32_t& start, uint32_t& end)
{
    start = m_play_start;
    end = m_play_end;
}

bool CdImageDrive::Position(CdPosition& position)
{
    if (!HasDisc())
        return false;
    Playing(); // a play that reached its end stops here
    const uint32_t now = m_playing ? NowFrame() : m_resume_at;
    position = CdPosition {};
    position.DiscFrames = now;
    const CdToc& toc = m_image.Toc;
    // The regions ascend, so the last one that starts at or before the frame wins. A frame before
    // the first region, such as 0 after an eject, falls to the first track.
    int track = toc.FirstTrack;
    for (int t = toc.FirstTrack; t <= toc.LastTrack; ++t)
        if (m_image.RegionStart[static_cast<size_t>(t)] <= now && toc.Start[static_cast<size_t>(t)])
            track = t;
    const uint32_t start = toc.Start[static_cast<size_t>(track)];
    position.Track = static_cast<uint8_t>(track);
    // In the gap before index 1 the time counts down to the track's start.
    position.Index = now >= start ? 1 : 0;
    // With index 1 at frame 10150 and the region from 10000, frame 10100 gives index 0 and 50
    // frames to go; frame 10200 gives index 1 and 50 frames played.
    position.TrackFrames = now >= start ? now - start : start - now;
    return true;
}

void CdImageDrive::Eject()
{
    StopSink();
    m_playing = false;
    m_paused = false;
    m_resume_at = 0;
    m_door_open = true;
    m_change_pending = true;
}

void CdImageDrive::CloseTray()
{
    // A tray that is already closed stays as it is; otherwise a second call would move on to
    // another disc.
    if (!m_door_open)
        return;
    m_door_open = false;
    // Closing the tray is what changes discs: the next image goes in, after the last one the first
    // again. With a single image the same sheet is loaded anew.
    if (!m_images.empty())
        Insert((m_current + 1) % m_images.size());
}

void CdImageDrive::Reset()
{
    if (!m_playing) {
        m_paused = false;
        m_resume_at = 0;
    }
}

void CdImageDrive::SetAudioSink(std::shared_ptr<CdAudioSink> sink)
{
    // The old sink is stopped while m_sink still refers to it. A play in progress goes on in the
    // new sink at the frame the clock has reached.
    StopSink();
    m_sink = std::move(sink);
    if (m_playing && !m_paused)
        StartSink(NowFrame());
}

void CdImageDrive::StartSink(uint32_t from)
{
    if (!m_sink)
        return;
    // The read function ends the feed at m_play_end: with an end of 1000, a request for 8 frames
    // at 996 gets 4, and the next one gets 0, which tells the sink to finish.
    m_sink->Start(from, [this](uint32_t frame, uint8_t* buffer, size_t frames) {
        if (frame >= m_play_end)
            return size_t { 0 };
        return ReadAudio(frame, buffer, std::min<size_t>(frames, m_play_end - frame));
    });
}

void CdImageDrive::StopSink()
{
    if (m_sink)
        m_sink->Stop();
}

// Fills the buffer with silence and then copies in the parts of the segments that overlap the
// request. Gaps, a file that does not open and a short last frame thus stay silent, and the
// returned count still covers them, so the sound keeps step with the clock.
size_t CdImageDrive::ReadAudio(uint32_t frame, uint8_t* buffer, size_t frames)
{
    const uint32_t end = m_image.Toc.LeadOut;
    if (frame >= end)
        return 0;
    frames = std::min<size_t>(frames, end - frame);
    std::memset(buffer, 0, frames * CdBytesPerFrame);
    for (const CdImageSegment& s : m_image.Segments) {
        if (s.File < 0 || s.Start + s.Frames <= frame || s.Start >= frame + frames)
            continue;
        // The overlap in disc frames. For 8 frames from 1000 and a segment starting at 1004, from
        // is 1004 and the data goes 4 * 2352 = 9408 bytes into the buffer.
        const uint32_t from = std::max(frame, s.Start);
        const uint32_t to
            = std::min<uint32_t>(static_cast<uint32_t>(frame + frames), s.Start + s.Frames);
        const CdImageFile& file = m_image.Files[static_cast<size_t>(s.File)];
        const uint64_t byte = (s.FileFrame + (from - s.Start)) * CdBytesPerFrame;
        uint64_t count = static_cast<uint64_t>(to - from) * CdBytesPerFrame;
        if (byte >= file.Bytes)
            continue;
        count = std::min(count, file.Bytes - byte);
        int fd = ::open(file.HostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        uint8_t* out = buffer + static_cast<size_t>(from - frame) * CdBytesPerFrame;
        ssize_t n = ::pread(fd, out, count, static_cast<off_t>(file.DataOffset + byte));
        ::close(fd);
        // MOTOROLA files hold the high byte first, while the volume step below and the S16LE
        // stream expect the low byte first.
        if (n > 0 && file.BigEndian)
            for (ssize_t i = 0; i + 1 < n; i += 2)
                std::swap(out[i], out[i + 1]);
    }
    // The volume of outputs 0 and 1 scales the left and the right channel.
    const std::array<uint8_t, 4> volume = Volume();
    if (volume[0] != 255 || volume[1] != 255) {
        for (size_t i = 0; i + 3 < frames * CdBytesPerFrame; i += 4) {
            for (int c = 0; c < 2; ++c) {
                int16_t sample
                    = static_cast<int16_t>(buffer[i + 2 * c] | buffer[i + 2 * c + 1] << 8);
                // 255 is full volume: a sample of 10000 at volume 128 becomes 10000 * 128 / 255 =
                // 5019. The product is formed as an int, so it does not overflow 16 bits.
                sample = static_cast<int16_t>(sample * volume[static_cast<size_t>(c)] / 255);
                buffer[i + 2 * c] = static_cast<uint8_t>(sample & 0xFF);
                buffer[i + 2 * c + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
            }
        }
    }
    return frames;
}

} // namespace pc
