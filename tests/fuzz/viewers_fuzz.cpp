// The three viewers on arbitrary file contents, with a few paging keys, pauses answered and
// a search for a piece of the file: whatever the file holds, each viewer ends without a
// fault, gives the screen back exactly and closes the file; every line the text viewer
// shows keeps within the limits of a line.
#include "filemanager/hex_viewer.h"
#include "filemanager/viewers.h"
#include "fuzz/fuzz_drive.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc_keys.h"
#include "platform/pc/video.h"
#include "toolkit/ansi.h"
#include "toolkit/screen.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<uint8_t> Screen()
{
    const uint8_t* mem = pc::VideoMemory(0);
    return { mem, mem + pc::VideoMemorySize() };
}

void FreshPc()
{
    pc::headless::Start(80, 25);
    tk::ResetScreen();
    tk::InitAnsi();
    uint8_t* mem = pc::VideoMemory(0);
    for (size_t i = 0; i < pc::VideoMemorySize(); ++i)
        mem[i] = static_cast<uint8_t>(i * 13);
}

void ExpectClosedAndRestored(const std::vector<uint8_t>& before)
{
    if (Screen() != before)
        std::abort();
    fuzz::ExpectFilesClosed("V:\\F.BIN");
}

void Text(std::string_view bytes)
{
    FreshPc();
    const std::vector<uint8_t> before = Screen();
    pc::headless::PushKeys({ pc::KeyPgDn, pc::KeyPgDn, pc::KeyPgUp, pc::KeyPgDn, pc::KeyPgUp,
        pc::KeyPgUp, pc::KeyEsc });
    fm::TextViewer("V:\\F.BIN");
    ExpectClosedAndRestored(before);

    // Any line, as the viewer takes it from the file.
    for (bool utf8 : { false, true }) {
        for (bool cut : { false, true }) {
            const std::string line = fm::TextLineForDisplay(bytes.substr(0, 508), cut, utf8);
            if (line.size() > fm::TextLineLimit || line.find('\t') != std::string::npos)
                std::abort();
        }
    }
}

void Ansi()
{
    FreshPc();
    const std::vector<uint8_t> before = Screen();
    const tk::ConsoleRect window = tk::Screen().ConsoleWindow;
    pc::headless::PushKeys({ pc::KeyEnter, pc::KeySpace, pc::KeyEnter, pc::KeyEsc });
    fm::AnsiViewer("V:\\F.BIN");
    ExpectClosedAndRestored(before);
    if (tk::Screen().ConsoleWindow.TopLeft != window.TopLeft
        || tk::Screen().ConsoleWindow.BottomRight != window.BottomRight)
        std::abort();
}

void Hex(std::string_view bytes)
{
    FreshPc();
    const std::vector<uint8_t> before = Screen();
    pc::headless::PushKeys({ pc::KeyEnd, pc::KeyPgUp, pc::KeyPgDn, pc::KeyHome });
    // A piece of the file as the pattern, typed as text; the input takes no control
    // characters, and a CR among them would be Enter.
    std::string pattern;
    for (char c : bytes.substr(bytes.size() / 3, 5)) {
        if (static_cast<uint8_t>(c) >= 0x20)
            pattern += c;
    }
    pc::headless::PushText("SA");
    pc::headless::PushText(pattern);
    pc::headless::PushKeys(
        { pc::KeyEnter, 0x314E, 0x314E, pc::KeyEsc, pc::KeyEsc, pc::KeyEsc, pc::KeyEsc });
    fm::HexViewer(24, "V:\\F.BIN");
    ExpectClosedAndRestored(before);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The file lies in a fresh host directory that is drive V:.
    const std::filesystem::path& dir = fuzz::FuzzDrive('V' - 'A', "viewers");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(dir / "F.BIN", std::ios::binary | std::ios::trunc) << bytes;
    Text(bytes);
    Ansi();
    Hex(bytes);
    return 0;
}
