// The font and palette readers on arbitrary files: a font is read whole or refused with its
// code, its record always agrees with the glyphs it holds, a refused font leaves the
// character generator as it was; a palette never fills more of the buffer than it has room
// for and a refused one leaves the count alone; every file is closed again. Inputs whose
// first byte ends in binary 01 are shaped into a font header (mark, version, a small
// height), those ending in 10 get a palette's magic word, so that the glyph and entry
// reading is reached as well as the header checks.
#include "fuzz/fuzz_drive.h"
#include "platform/pc/video.h"
#include "toolkit/dos.h"
#include "toolkit/resources.h"
#include "toolkit/screen_mode.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string ShapeFont(std::string_view bytes)
{
    std::string file(bytes);
    if (file.size() < 32)
        file.resize(32, '\0');
    file[0] = '\xAA';
    file[27] = static_cast<char>(1 + static_cast<uint8_t>(file[27]) % 20); // the height
    return file;
}

std::string ShapePalette(std::string_view bytes)
{
    std::string file(bytes);
    if (file.size() < 14)
        file.resize(14, '\0');
    file.replace(0, 2, "\xBB\x08");
    return file;
}

void CheckFont(std::string_view name)
{
    const auto before = pc::Video().Font;
    tk::FontRecord font;
    const int result = tk::ReadFontFile(name, font);
    if (result == tk::FontRead) {
        const size_t size = static_cast<size_t>(font.GlyphCount) * font.Height * font.BytesPerRow;
        if (font.OwnGlyphs.size() != size || font.AllocatedSize != size || font.Height == 0
            || font.Height > 32 || font.Name.Length() > 20
            || font.Last != static_cast<uint8_t>(font.First + font.GlyphCount - 1))
            std::abort();
    } else if (result != tk::FontNotAFontFile) {
        std::abort();
    }
    // A caller's buffer that is too small is refused, never overrun.
    std::vector<uint8_t> room(64 + 8, 0xEE);
    tk::FontRecord small;
    small.Glyphs = std::span(room).first(64);
    tk::ReadFontFile(name, small);
    if (room[64] != 0xEE)
        std::abort();
    if (tk::LoadFont(name, 0) != result)
        std::abort();
    if (result != tk::FontRead && pc::Video().Font != before)
        std::abort();
}

void CheckPalette(std::string_view name, size_t room)
{
    std::vector<uint8_t> buffer(room + 4, 0xEE);
    uint16_t count = 0xBEEF;
    const bool read = tk::ReadPalette(name, count, std::span(buffer).first(room));
    if (read == tk::DosFailed() || buffer[room] != 0xEE)
        std::abort();
    if (read ? count * 4u > room : count != 0xBEEF)
        std::abort();
    if (read)
        tk::SetDacRange(0, 15, std::span(buffer).first(count * 4u));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path& dir = fuzz::FuzzDrive(19, "screen-mode");
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const uint8_t mode = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]);
    const std::string_view rest = bytes.substr(bytes.empty() ? 0 : 1);
    // One file for both readers, shaped for one of them or left as it came.
    std::ofstream(dir / "TEST.DAT", std::ios::binary | std::ios::trunc)
        << ((mode & 3) == 1          ? ShapeFont(rest)
                   : (mode & 3) == 2 ? ShapePalette(rest)
                                     : std::string(rest));

    pc::ResetVideo();
    tk::ResetResources();
    CheckFont("T:\\TEST.DAT");
    CheckPalette("T:\\TEST.DAT", 1024);
    CheckPalette("T:\\TEST.DAT", (mode >> 2) * 4 + (mode & 3));
    if (tk::Resources().HighestSlot != -1)
        std::abort();
    fuzz::ExpectFilesClosed("T:\\TEST.DAT");
    return 0;
}
