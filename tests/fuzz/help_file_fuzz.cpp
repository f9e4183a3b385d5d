// Help files of arbitrary contents behind a valid signature: opening, every topic read and
// laid out, every line rendered for the screen and for printing, the page loop driven
// through references, the index, pop-ups and the history, and the decompiler. Whatever the
// file holds, nothing faults, nothing reads past the end (the sanitizer build checks), the
// page loop ends with Esc (references that lead in circles included), and the file is
// closed at the end.
#include "fuzz/fuzz_drive.h"
#include "helpviewer/help_file.h"
#include "helpviewer/help_format.h"
#include "helpviewer/help_pages.h"
#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "toolkit/dialogs.h"
#include "toolkit/resources.h"
#include "toolkit/screen.h"
#include "toolkit/windows.h"
#include "tools/help_source.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void FreshPc()
{
    pc::headless::Start(80, 25);
    tk::ResetScreen();
    tk::ResetWindows();
    tk::InitWindows();
    tk::ResetDialogs();
    tk::InitDialogs();
    hv::ResetHelpPages();
}

void PageLoop()
{
    // Every key of the page loop, twice over, then enough Esc to leave a pop-up, the index
    // and the loop whatever state the keys left.
    const uint16_t keys[] = { pc::KeyTab, pc::KeyEnter, pc::KeyEsc /* a pop-up */, pc::KeyShiftTab,
        pc::KeyDown, pc::KeyUp, pc::KeyEnter, pc::KeyPgDn, pc::KeyRight, pc::KeyRight, pc::KeyLeft,
        pc::KeyPgUp, 0x6800, pc::KeyBackspace, pc::KeyShiftF1, pc::KeyDown, pc::KeyEnter };
    for (int round = 0; round < 2; ++round) {
        for (uint16_t key : keys)
            pc::headless::PushKey(key);
    }
    for (int i = 0; i < 8; ++i)
        pc::headless::PushKey(pc::KeyEsc);
    hv::ShowHelp(-1, false);
    if (tk::Windows().Top)
        std::abort(); // every window closed
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto& dir = fuzz::FuzzDrive('V' - 'A', "help");
    std::string bytes;
    if (size > 0 && data[0] % 2 == 0) {
        // Half of the inputs are lines of markup in a compiled file whose topics refer to
        // each other in circles.
        std::string text = ".index 2 Zwei\n";
        for (int topic = 1; topic <= 3; ++topic) {
            text += ".topic " + std::to_string(topic)
                + " T\n#IDX(2,zwei) #IDX(1,eins) ##IDX(3,drei)\n";
            text += std::string(reinterpret_cast<const char*>(data + 1), size - 1) + "\n";
        }
        helpc::HelpSource source;
        std::string error;
        if (!helpc::ParseSource(text, source, error) || !helpc::CompileHelp(source, bytes, error))
            return 0;
    } else {
        bytes.assign(hv::HelpSignature.begin(), hv::HelpSignature.end());
        bytes.append(reinterpret_cast<const char*>(data), size);
    }
    {
        std::ofstream out(dir / "F.HLP", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    FreshPc();
    tk::ResetResources();
    helpc::HelpSource source;
    std::string error;
    helpc::DecompileHelp(bytes, source, error);
    if (hv::OpenHelpFile("V:\\F") == hv::OpenOk) {
        const hv::HelpFile& file = hv::CurrentHelpFile();
        if (file.TopicCount <= 0 || file.Title.Length() > 80 || file.TextName.Length() > 127)
            std::abort();
        hv::TopicRecord record;
        if (hv::FindTopic(file.StartTopic, record)) {
            const auto lines = hv::LayOutTopic(hv::ReadTopicLines(record), 23);
            const int window = tk::OpenWindow(1, 1, 80, 25, tk::FrameBlank, 0x77, 0x70);
            for (const auto& line : lines) {
                if (hv::RenderLine(1, line.View(), window, hv::RenderMode::Print).size() > 255)
                    std::abort();
                hv::RenderLine(1, line.View(), window, hv::RenderMode::Draw);
            }
            if (hv::HelpPages().Refs.size() > hv::PageRefLimit)
                std::abort();
            tk::CloseWindowNumber(window);
        }
        PageLoop();
        hv::CloseHelpFile();
    }
    fuzz::ExpectFilesClosed("V:\\F.HLP");
    return 0;
}
