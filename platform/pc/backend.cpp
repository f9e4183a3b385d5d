#include "platform/pc/backend.h"

#include "platform/pc/bios_data.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/pc/timer.h"
#include "platform/pc/video.h"
#include "platform/runtime.h"

#include <fstream>

namespace pc {

namespace {
    // Before a real back end is installed (and in tools), waits do nothing.
    class NullBackend final : public Backend {
    public:
        void WaitInput(int64_t) override { }
        void Present() override { }
    };

    std::unique_ptr<Backend> g_backend = std::make_unique<NullBackend>();
    int64_t g_last_present = 0;
    constexpr int64_t FramePeriodMs = 16;
    HostScreenOnExit g_screen_on_exit = HostScreenOnExit::Restore;
} // namespace

void SetHostScreenOnExit(HostScreenOnExit what)
{
    g_screen_on_exit = what;
}

HostScreenOnExit ScreenOnExit()
{
    return g_screen_on_exit;
}

Backend& ActiveBackend()
{
    return *g_backend;
}

void InstallBackend(std::unique_ptr<Backend> backend)
{
    if (g_backend)
        g_backend->Shutdown();
    // Installing a back end switches the PC on: whichever back end shows it, the program
    // finds the same machine (BIOS data, video with the VGA DAC and palette registers,
    // keyboard, mouse), never what an earlier back end or nothing at all left there.
    ResetMachine();
    g_backend = backend ? std::move(backend) : std::make_unique<NullBackend>();
}

void PresentIfDue()
{
    if (MonotonicMs() - g_last_present >= FramePeriodMs)
        g_backend->Present();
}

void PollInput()
{
    g_backend->PollInput();
}

void NotePresented()
{
    g_last_present = MonotonicMs();
}

void ResetMachine()
{
    ResetBiosData();
    ResetVideo();
    ResetKeyboard();
    ResetMouse();
}

bool WindowWanted()
{
    std::string choice = Environment("KARU_DISPLAY");
    if (choice.empty()) {
        std::string dir = Environment("XDG_CONFIG_HOME");
        if (dir.empty() && !Environment("HOME").empty())
            dir = Environment("HOME") + "/.config";
        if (!dir.empty())
            std::ifstream(dir + "/karu/display") >> choice;
    }
    return choice == "window";
}

bool DisplayAvailable(std::string& why)
{
    return WindowWanted() ? WindowAvailable(why) : TerminalAvailable(why);
}

bool StartDisplay(std::string& why)
{
    return WindowWanted() ? StartWindow(why) : StartTerminal(why);
}

void SpeakerBeep(uint32_t /*hz*/, uint32_t ms)
{
    ActiveBackend().Bell();
    Delay(ms);
}

} // namespace pc
