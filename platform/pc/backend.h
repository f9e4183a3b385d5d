#pragma once
// The seam between the emulated PC and the host: a back end shows the visible video page
// and feeds the keyboard buffer and the mouse driver. Three exist: the terminal (the
// default), the window (a desktop window, chosen on the host's side) and the headless back
// end of the tests. Nothing above the platform knows which one runs.

#include <cstdint>
#include <memory>
#include <string>

namespace pc {

class Backend {
public:
    virtual ~Backend() = default;
    // Shows the visible page (only what changed), then waits up to timeout_ms for input
    // (-1: without limit, 0: only what is there already). Keys go into the BIOS keyboard
    // buffer, mouse reports to the mouse driver. Returns when input arrived or at the
    // timeout. Never spins: an idle wait sleeps on the input.
    virtual void WaitInput(int64_t timeout_ms) = 0;
    // Takes what the host has sent for the keyboard and the mouse, without showing the page
    // and without waiting: long work looks for a cancel so after every block.
    virtual void PollInput() { WaitInput(0); }
    // Shows the visible page now, as long work does at a steady frame rate.
    virtual void Present() = 0;
    // Gives the host terminal back (every mode popped) and takes it again; used to run
    // programs in place and around every end of the program.
    virtual void Suspend() { }
    virtual void Resume() { }
    // Gives the host terminal back for good; safe to call more than once.
    virtual void Shutdown() { }
    // Mouse reporting from the host, switched on by a mouse driver reset.
    virtual bool MouseAvailable() const { return false; }
    // Whether the host shows a pointer of its own (a terminal does): the driver then keeps
    // its pointer's state and counting but draws no text pointer into video memory.
    virtual bool HasOwnPointer() const { return false; }
    // The PC speaker's beep, as the host can give it: a terminal rings its bell.
    virtual void Bell() { }
    virtual void SetMouseReporting(bool /*on*/) { }
};

Backend& ActiveBackend();
// Gives the old back end its terminal back, puts the PC into its power-on state
// (ResetMachine) and makes backend the one that shows it.
void InstallBackend(std::unique_ptr<Backend> backend);

// Presents when a frame period (16 ms) has passed since the last present; long work calls
// it so that progress moves on the screen.
void PresentIfDue();
// The back end's PollInput: what has arrived, at once.
void PollInput();
void NotePresented(); // back ends call it after each present

// What the host screen shows once the program has ended: what it showed before the
// program started (and its cursor), or nothing (cleared in the default colours).
enum class HostScreenOnExit { Restore, Clear };
void SetHostScreenOnExit(HostScreenOnExit what);
HostScreenOnExit ScreenOnExit();

// The speaker sounds hz for ms, then is silent again; the host's bell stands in for the
// tone (it has no pitch), and the program waits the tone's length as it would on a PC.
void SpeakerBeep(uint32_t hz, uint32_t ms);

// Puts the whole PC back into its power-on state: BIOS data area, video, keyboard, mouse.
void ResetMachine();

// Starts the terminal back end on /dev/tty. On failure returns false and sets why to a
// German sentence for standard error.
bool StartTerminal(std::string& why);
// Whether StartTerminal could start, without touching the terminal.
bool TerminalAvailable(std::string& why);

// Opens the window back end on the desktop (DISPLAY or WAYLAND_DISPLAY). On failure returns
// false and sets why to a German sentence for standard error.
bool StartWindow(std::string& why);
bool WindowAvailable(std::string& why);

// The back end the host asks for, never a switch of the programs: KARU_DISPLAY=window (or
// terminal) in the environment, else the first word of the host-side setting file
// $XDG_CONFIG_HOME/karu/display (~/.config/karu/display), else the terminal.
bool WindowWanted();
// The chosen back end: whether it could start, and starting it, as the two above.
bool DisplayAvailable(std::string& why);
bool StartDisplay(std::string& why);

} // namespace pc
