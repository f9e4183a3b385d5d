// The CD player's readers on arbitrary input: CUE sheets (raw, and a well-formed sheet whose
// numbers come from the input), catalogue files and player templates. Whatever they hold:
// no fault, no read past the end, a table of contents in order inside the disc, at most
// nine titles of at most 45 characters, every catalogue file closed again.
#include "filemanager/cd_catalogue.h"
#include "filemanager/cd_player.h"
#include "fuzz/fuzz_drive.h"
#include "platform/dos/cd_image.h"
#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "toolkit/ansi.h"
#include "toolkit/dialogs.h"
#include "toolkit/screen.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Checks an accepted image in two passes: first the track starts, then the segments that make up
// the disc. Both count in frames from the start of the disc, so the first possible position is
// CdLeadInFrames, not 0.
void CheckImage(const pc::CdImage& image)
{
    const pc::CdToc& toc = image.Toc;
    // This comes first because the loop below uses the track numbers as indexes into Start.
    if (toc.FirstTrack < 1 || toc.LastTrack > 99 || toc.FirstTrack > toc.LastTrack)
        std::abort();
    uint32_t previous = 0;
    for (int t = toc.FirstTrack; t <= toc.LastTrack; ++t) {
        const uint32_t start = toc.Start[static_cast<size_t>(t)];
        // Two tracks may share a start, and a start may equal LeadOut; only going backwards or
        // outside the disc aborts.
        if (start < previous || start < pc::CdLeadInFrames || start > toc.LeadOut)
            std::abort();
        previous = start;
    }
    // The segments must tile the disc: each begins where the one before ended, and the last ends
    // at LeadOut. A negative File is accepted as a segment without a file behind it.
    uint32_t at = pc::CdLeadInFrames;
    for (const pc::CdImageSegment& s : image.Segments) {
        if (s.Start != at || (s.File >= 0 && static_cast<size_t>(s.File) >= image.Files.size()))
            std::abort();
        at += s.Frames;
    }
    if (at != toc.LeadOut)
        std::abort();
}

// No audio file exists: the probe answers every name with the same size. A sheet may be refused,
// but then why must hold a reason.
void Sheet(const std::string& text, uint32_t size)
{
    pc::CueFileProbe probe {
        .FileSize = [&](const std::string&) { return static_cast<int64_t>(size); },
        .WavData =
            [&](const std::string&, uint64_t& offset, uint64_t& bytes) {
                offset = 44;
                bytes = size;
                // A size divisible by 3 makes every wave file unreadable, so that path is reached
                // too.
                return size % 3 != 0;
            },
    };
    pc::CdImage image;
    std::string why;
    if (pc::ParseCueSheet(text, "/cd/", probe, image, why))
        CheckImage(image);
    else if (why.empty())
        std::abort();
}

// Takes bytes through the caller's p, and zeros once the input is used up. Seconds reach 61 and
// frames 76, just past the valid 59 and 74, so bad times occur as well.
std::string Msf(const uint8_t*& p, const uint8_t* end)
{
    auto next = [&] { return p < end ? *p++ : 0; };
    return std::to_string(next() % 100) + ":" + std::to_string(next() % 62) + ":"
        + std::to_string(next() % 77);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0] % 4;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (mode) {
    case 0:
        Sheet(rest, static_cast<uint32_t>(size * 7919));
        break;
    case 1: {
        // A sheet of the usual shape, its times and sizes from the input.
        const uint8_t* p = data + 1;
        const uint8_t* end = data + size;
        std::string text = "FILE \"a.bin\" BINARY\n";
        // One to five tracks, so a single digit after the 0 is enough: 13 bytes of input give
        // four.
        for (int t = 1; t <= 1 + static_cast<int>(size % 5); ++t) {
            text += "TRACK 0" + std::to_string(t) + " AUDIO\n";
            // The byte is only peeked at; Msf consumes it afterwards as part of the time.
            if (p < end && *p % 3 == 0)
                text += "PREGAP " + Msf(p, end) + "\n";
            if (p < end && *p % 2 == 0)
                text += "INDEX 00 " + Msf(p, end) + "\n";
            text += "INDEX 01 " + Msf(p, end) + "\n";
            if (p < end && *p % 5 == 0)
                text += "FILE \"b.wav\" WAVE\n";
        }
        // Audio sectors are 2352 bytes. With the input used up and size 13, this gives 117613
        // bytes, not a whole number of sectors.
        Sheet(text, static_cast<uint32_t>((p < end ? *p : 1) * 2352u * 50 + size));
        break;
    }
    case 2: {
        // A catalogue file.
        static const auto& dir = fuzz::FuzzDrive('U' - 'A', "cd");
        // The temporary stream closes at the end of the statement, so the contents are on disk
        // before the reader opens the file.
        std::ofstream(dir / "KARU@CD.0", std::ios::binary | std::ios::trunc) << rest;
        pc::ShortString<45> title;
        // Starts at -1 so that a loader that never sets the count is caught below.
        int count = -1;
        std::array<fm::TitleRecord, 10> records {};
        fm::DiscId id {};
        for (size_t i = 0; i < id.size() && i < rest.size(); ++i)
            id[i] = static_cast<uint8_t>(rest[i]);
        fm::LoadCdTexts("U:\\", id, title, count, records);
        if (count < 0 || count > 9 || title.Length() > 45)
            std::abort();
        for (const fm::TitleRecord& r : records)
            if (r.Text().size() > 45)
                std::abort();
        tk::ListItem* titles = nullptr;
        tk::ListItem* ids = nullptr;
        int listed = 0;
        fm::ListCatalogue("U:\\", titles, ids, listed);
        tk::FreeItems(titles);
        tk::FreeItems(ids);
        // The target writes a single catalogue into this directory, so more than one entry is
        // wrong.
        if (listed > 1)
            std::abort();
        fuzz::ExpectFilesClosed("U:\\KARU@CD.0");
        break;
    }
    default: {
        // A player template.
        static const bool started = [] {
            // Runs once per process, at the first template; later inputs reset only the player and
            // the cursor.
            pc::headless::Start(80, 25);
            tk::ResetScreen();
            tk::InitAnsi();
            return true;
        }();
        (void)started;
        fm::ResetPlayer();
        tk::AnsiGotoXY(1, 1);
        fm::FeedPlayerTemplate(rest);
        for (const fm::TemplateField& f : fm::Player().Fields)
            if (f.Present && (f.Width < 0 || f.Width > 99))
                std::abort();
        break;
    }
    }
    return 0;
}
