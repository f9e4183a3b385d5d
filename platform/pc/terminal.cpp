// The terminal back end: the PC's screen and keyboard on a real terminal, through
// /dev/tty. Every mode it sets is undone at every end of the program: a normal exit, a
// signal from outside, a crash. It sleeps on the descriptor while the program waits, so an
// idle program uses no CPU.

#include "platform/pc/backend.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/console_output.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/pc/terminal_input.h"
#include "platform/pc/terminal_writer.h"
#include "platform/pc/timer.h"
#include "platform/pc/video.h"
#include "platform/runtime.h"

#include <fcntl.h>
#include <linux/tiocl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace pc {

namespace {
    // What every end of the program writes, kept in plain static storage so that a signal
    // handler can write it without allocating.
    struct RestoreText {
        char Bytes[512] {};
        size_t Length = 0;
    };

    struct TerminalGlobals {
        int Fd = -1;
        termios Original {};
        bool RawMode = false;
        RestoreText Restore;
        int WakePipe[2] = { -1, -1 };
        volatile sig_atomic_t ResizePending = 0;
        volatile sig_atomic_t ResumePending = 0;
    };
    TerminalGlobals g_term;

    const int FatalSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
    const int EndSignals[] = { SIGTERM, SIGHUP, SIGINT, SIGQUIT };
    struct sigaction g_previous[65];

    void WriteAll(int fd, const char* data, size_t length)
    {
        while (length > 0) {
            ssize_t n = ::write(fd, data, length);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN) {
                    pollfd p { fd, POLLOUT, 0 };
                    ::poll(&p, 1, 100);
                    continue;
                }
                return;
            }
            data += n;
            length -= static_cast<size_t>(n);
        }
    }

    // Async-signal-safe: only read(), write(), dup2() and tcsetattr().
    void RestoreTerminalNow()
    {
        // Whoever gets the terminal gets standard output and error too.
        ReleaseConsoleDescriptors();
        if (g_term.Fd < 0 || !g_term.RawMode)
            return;
        WriteAll(g_term.Fd, g_term.Restore.Bytes, g_term.Restore.Length);
        ::tcsetattr(g_term.Fd, TCSANOW, &g_term.Original);
        g_term.RawMode = false;
    }

    void WakeMainLoop()
    {
        if (g_term.WakePipe[1] >= 0) {
            char c = 1;
            [[maybe_unused]] ssize_t n = ::write(g_term.WakePipe[1], &c, 1);
        }
    }

    void OnFatalSignal(int sig)
    {
        int saved_errno = errno;
        RestoreTerminalNow();
        // Hand the signal to whoever had it before: the default action, or a sanitizer's
        // report.
        ::sigaction(sig, &g_previous[sig], nullptr);
        errno = saved_errno;
        ::raise(sig);
    }

    void OnEndSignal(int sig)
    {
        RestoreTerminalNow();
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }

    void OnStop(int)
    {
        int saved_errno = errno;
        RestoreTerminalNow();
        ::signal(SIGTSTP, SIG_DFL);
        ::raise(SIGTSTP);
        // Continued: the main loop takes the terminal back and redraws.
        g_term.ResumePending = 1;
        WakeMainLoop();
        errno = saved_errno;
    }

    void OnResize(int)
    {
        int saved_errno = errno;
        g_term.ResizePending = 1;
        WakeMainLoop();
        errno = saved_errno;
    }

    void InstallHandler(int sig, void (*handler)(int), int flags)
    {
        struct sigaction sa { };
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = flags;
        ::sigaction(sig, &sa, &g_previous[sig]);
    }

    // The colour mode: KARU_COLORS decides when set (16, 256, 24bit or truecolor); else
    // 24-bit colour where COLORTERM announces it, the 256-colour palette where TERM ends in
    // "256color", and otherwise 16 colours until the terminal answers the question for
    // palette entry 255, which only a terminal with 256 colours does.
    struct ColourChoice {
        ColourMode Mode;
        bool AskFor256;
    };

    ColourChoice ChooseColourMode()
    {
        const std::string forced = Environment("KARU_COLORS");
        if (forced == "16")
            return { ColourMode::Ansi16, false };
        if (forced == "256")
            return { ColourMode::Cube256, false };
        if (forced == "24bit" || forced == "truecolor")
            return { ColourMode::TrueColour, false };
        const std::string colorterm = Environment("COLORTERM");
        if (colorterm == "truecolor" || colorterm == "24bit")
            return { ColourMode::TrueColour, false };
        const std::string term = Environment("TERM");
        if (term.size() >= 8 && term.compare(term.size() - 8, 8, "256color") == 0)
            return { ColourMode::Cube256, false };
        return { ColourMode::Ansi16, true };
    }

    class TerminalBackend final : public Backend {
    public:
        explicit TerminalBackend(int fd)
            : m_fd(fd)
            , m_parser(Ms(AltTimeoutMs()))
        {
            const ColourChoice colours = ChooseColourMode();
            m_writer.SetColourMode(colours.Mode);
            m_ask_for_256 = colours.AskFor256;
            int arg = TIOCL_GETSHIFTSTATE;
            char state = static_cast<char>(arg);
            m_linux_console = ::ioctl(m_fd, TIOCLINUX, &state) == 0;
        }

        ~TerminalBackend() override { Shutdown(); }

        bool Enter()
        {
            if (::tcgetattr(m_fd, &g_term.Original) != 0)
                return false;
            termios raw = g_term.Original;
            raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
            raw.c_oflag &= ~OPOST;
            // Ctrl+C and Ctrl+Z are keys of the program, not signals.
            raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
            raw.c_cflag &= ~(CSIZE | PARENB);
            raw.c_cflag |= CS8;
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            if (::tcsetattr(m_fd, TCSAFLUSH, &raw) != 0)
                return false;
            g_term.RawMode = true;
            m_entered = true;
            std::string setup;
            setup += "\x1b[?1049h"; // alternate screen, the cursor saved
            setup += "\x1b[?1036s"; // save metaSendsEscape
            setup += "\x1b[?1036h"; // metaSendsEscape: Alt+key arrives as ESC + key
            setup += "\x1b[?2004h"; // bracketed paste, so pasted text is never read as keys
            setup += "\x1b[?25l"; // hide the cursor until the program shows its own
            if (m_mouse_reporting)
                setup += MouseOn;
            setup += "\x1b[?u"; // ask for the kitty keyboard protocol
            if (m_ask_for_256)
                setup += "\x1b]4;255;?\x1b\\"; // OSC 4: the colour of palette entry 255
            setup += "\x1b[c"; // primary device attributes: every terminal answers
            m_kitty_pushed = false;
            BuildRestoreText();
            Send(setup);
            m_writer.Invalidate();
            m_clear_outside = true;
            QueryTerminalSize();
            RetakeConsoleDescriptors();
            return true;
        }

        void WaitInput(int64_t timeout_ms) override
        {
            HandleSignals();
            Present();
            // Keys the terminal sent beyond the 15 the BIOS buffer takes are input that is
            // there already: they flow in as the buffer empties, without waiting for more.
            if (DeliverPendingKeys())
                return;
            if (timeout_ms == 0 && (KeysWaiting() > 0 || ReadAvailable(0)))
                return;
            // Checks that find nothing sleep a little on the descriptor instead of spinning.
            int64_t wait = timeout_ms < 0 ? -1 : (timeout_ms == 0 ? IdleCheckSleepMs : timeout_ms);
            ReadAvailable(wait);
        }

        void PollInput() override
        {
            HandleSignals();
            DeliverPendingKeys();
            ReadAvailable(0);
        }

        void Bell() override { Send("\a"); }

        void Present() override
        {
            if (!m_entered)
                return;
            if (TooSmall()) {
                ShowSizeNotice();
                NotePresented();
                return;
            }
            if (m_notice_shown || m_clear_outside) {
                // The writer clears the whole screen in black before the full frame, so that
                // nothing of a notice or a larger screen stays outside the mode.
                m_writer.Invalidate();
                m_notice_shown = false;
                m_clear_outside = false;
            }
            BuildFrame();
            m_pending += m_writer.Render(m_frame);
            Flush();
            NotePresented();
        }

        void Suspend() override
        {
            if (!m_entered)
                return;
            Flush();
            RestoreTerminalNow();
            m_entered = false;
        }

        void Resume() override
        {
            if (m_entered)
                return;
            // A program run meanwhile may have left the terminal in any mode: the one found
            // at the start is the one to give back at the end.
            ::tcsetattr(m_fd, TCSANOW, &g_term.Original);
            Enter();
            Present();
        }

        void Shutdown() override
        {
            if (!m_entered)
                return;
            Flush();
            // Late answers of the terminal (to our queries) must not reach the shell: ask
            // once more and swallow everything up to that answer, and the release of a
            // modifier still held.
            Send("\x1b[c"); // primary device attributes
            SwallowUntilQuiet();
            RestoreTerminalNow();
            if (ScreenOnExit() == HostScreenOnExit::Clear)
                WriteAll(m_fd, ClearHost, sizeof ClearHost - 1);
            m_entered = false;
        }

        bool MouseAvailable() const override { return true; }
        bool HasOwnPointer() const override { return true; }

        void SetMouseReporting(bool on) override
        {
            if (on == m_mouse_reporting)
                return;
            m_mouse_reporting = on;
            BuildRestoreText();
            if (m_entered)
                Send(on ? MouseOn : MouseOff);
        }

    private:
        // Every motion (1003, so the menu bar shows while the pointer is on line 1; 1002,
        // button-event tracking, where a terminal lacks it) with SGR coordinates.
        static constexpr const char* MouseOn = "\x1b[?1002h\x1b[?1003h\x1b[?1006h";
        static constexpr const char* MouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l";
        static constexpr char ClearHost[] = "\x1b[0m\x1b[H\x1b[2J"; // reset colours, home, clear
        static constexpr int64_t IdleCheckSleepMs = 5;

        static int AltTimeoutMs()
        {
            // Configurable, but never above 100 ms so a lone Esc acts within a tenth of a
            // second.
            std::string value = Environment("KARU_ESCDELAY");
            int ms = value.empty() ? 50 : std::atoi(value.c_str());
            return ms < 1 ? 1 : ms > 100 ? 100 : ms;
        }

        // The undo of every mode set, in reverse order, kept for signal handlers.
        void BuildRestoreText()
        {
            std::string text = "\x1b[0m"; // default colours
            if (m_mouse_reporting)
                text += MouseOff;
            if (m_kitty_pushed)
                text += "\x1b[<u"; // pop the kitty keyboard flags
            text += "\x1b[?2004l"; // bracketed paste off
            text += "\x1b[?1036r"; // restore metaSendsEscape
            text += "\x1b[?25h"; // show the cursor
            text += "\x1b[?1049l"; // leave the alternate screen, the cursor restored
            std::memcpy(g_term.Restore.Bytes, text.data(), text.size());
            g_term.Restore.Length = text.size();
        }

        void Send(std::string_view bytes)
        {
            m_pending += bytes;
            Flush();
        }

        void Flush()
        {
            if (!m_pending.empty()) {
                WriteAll(m_fd, m_pending.data(), m_pending.size());
                m_pending.clear();
            }
        }

        void HandleSignals()
        {
            if (g_term.ResumePending) {
                g_term.ResumePending = 0;
                InstallHandler(SIGTSTP, OnStop, SA_RESTART);
                m_entered = false;
                Enter();
            }
            if (g_term.ResizePending) {
                g_term.ResizePending = 0;
                QueryTerminalSize();
                m_writer.Invalidate();
                m_clear_outside = true;
            }
        }

        void QueryTerminalSize()
        {
            winsize ws {};
            if (::ioctl(m_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
                m_host_columns = ws.ws_col;
                m_host_rows = ws.ws_row;
            }
        }

        bool TooSmall() const
        {
            return m_host_columns < Video().Columns || m_host_rows < Video().Rows;
        }

        void ShowSizeNotice()
        {
            if (m_notice_shown && m_notice_for == Video().Columns * 1000 + Video().Rows)
                return;
            m_notice_shown = true;
            m_notice_for = Video().Columns * 1000 + Video().Rows;
            // Default colours, clear, home, and no cursor: the notice is all that shows.
            std::string text = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";
            text += "Das Terminal ist zu klein: ";
            text += std::to_string(Video().Columns) + " x " + std::to_string(Video().Rows);
            text += " Zeichen n\xc3\xb6tig.";
            Send(text);
            m_writer.Invalidate();
        }

        void BuildFrame()
        {
            const auto& v = Video();
            m_frame.Columns = v.Columns;
            m_frame.Rows = v.Rows;
            m_frame.Cells.assign(VideoMemory(0), VideoMemory(0) + VideoMemorySize());
            m_frame.Blink = BlinkEnabled();
            for (int i = 0; i < 16; ++i)
                m_frame.Colours[i] = AttributeColour(i);
            CursorInfo cursor = GetCursor();
            m_frame.CursorVisible
                = CursorVisible() && cursor.Column < v.Columns && cursor.Row < v.Rows;
            m_frame.CursorColumn = cursor.Column;
            m_frame.CursorRow = cursor.Row;
        }

        // Reads what the terminal sent within wait_ms (-1: until something comes) and feeds
        // the parser; true when keys or mouse reports arrived.
        bool ReadAvailable(int64_t wait_ms)
        {
            int64_t now = MonotonicMs();
            if (auto deadline = m_parser.Deadline()) {
                int64_t until = deadline->count() - now;
                if (until < 0)
                    until = 0;
                if (wait_ms < 0 || until < wait_ms)
                    wait_ms = until;
            }
            pollfd fds[3] = { { m_fd, POLLIN, 0 }, { g_term.WakePipe[0], POLLIN, 0 },
                { ConsoleOutputDescriptor(), POLLIN, 0 } };
            int timeout = wait_ms < 0 ? -1 : static_cast<int>(wait_ms);
            int ready = ::poll(fds, 3, timeout);
            if (ready > 0 && (fds[1].revents & POLLIN)) {
                char drain[64];
                while (::read(g_term.WakePipe[0], drain, sizeof drain) > 0) { }
            }
            if (ready > 0 && (fds[2].revents & POLLIN))
                PumpConsoleOutput(); // the catcher's hook runs at interrupt time
            now = MonotonicMs();
            if (ready > 0 && (fds[0].revents & POLLIN)) {
                char buffer[4096];
                ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n > 0)
                    m_parser.Feed(std::string_view(buffer, static_cast<size_t>(n)), Ms(now));
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    HangUp();
            } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
                HangUp();
            } else {
                m_parser.Flush(Ms(now));
            }
            return TakeParsed();
        }

        // The terminal is gone: end as after a hang-up.
        void HangUp()
        {
            RestoreTerminalNow();
            m_entered = false;
            ::signal(SIGHUP, SIG_DFL);
            ::raise(SIGHUP);
        }

        bool TakeParsed()
        {
            bool any = false;
            for (uint16_t key : m_parser.TakeKeys()) {
                m_key_backlog.push_back(key);
                any = true;
            }
            DeliverPendingKeys();
            for (const MouseReport& report : m_parser.TakeMouse()) {
                FeedMouseReport(report);
                any = true;
            }
            for (uint16_t key : m_parser.TakeReleases()) {
                auto& kb = Keyboard();
                kb.ReleasesKnown = true;
                kb.LastReleased = key;
                ++kb.ReleaseCount;
            }
            if (auto flags = m_parser.ReportedShiftFlags())
                SetShiftFlags(*flags);
            else if (m_linux_console)
                ReadConsoleShiftState();
            if (m_ask_for_256 && m_parser.PaletteEntry255Seen()) {
                m_ask_for_256 = false;
                m_writer.SetColourMode(ColourMode::Cube256);
            }
            if (!m_kitty_pushed && m_parser.KittyFlags().has_value()) {
                // The terminal speaks the kitty protocol: ask for modifier and release
                // events too, so the status byte knows when Alt is held.
                Send("\x1b[>27u"); // push flags: disambiguate, event types, all keys, text
                m_kitty_pushed = true;
                BuildRestoreText();
            }
            return any;
        }

        // Keys beyond the 15 the BIOS buffer takes wait here: every key arrives, in order.
        // True when any moved into the buffer.
        bool DeliverPendingKeys()
        {
            bool moved = false;
            while (!m_key_backlog.empty() && StoreKey(m_key_backlog.front())) {
                m_key_backlog.pop_front();
                moved = true;
            }
            return moved;
        }

        void ReadConsoleShiftState()
        {
            char state = TIOCL_GETSHIFTSTATE;
            if (::ioctl(m_fd, TIOCLINUX, &state) != 0)
                return;
            // The console's shift-state bits: shift 1, alt-gr 2, ctrl 4, alt 8.
            uint8_t flags = ShiftFlags() & 0xF0;
            if (state & 0x01)
                flags |= KeyLeftShift;
            if (state & 0x04)
                flags |= KeyCtrl;
            if (state & 0x08)
                flags |= KeyAlt;
            SetShiftFlags(flags);
        }

        // Whether the terminal reports a modifier key as held (only where it reports them).
        bool ModifierHeld() const
        {
            const auto flags = m_parser.ReportedShiftFlags();
            return m_kitty_pushed && flags
                && (*flags & (KeyLeftShift | KeyRightShift | KeyCtrl | KeyAlt)) != 0;
        }

        // Swallows what the terminal sends until it answered the last query (at most 100 ms)
        // and, while a modifier is held, until it was let go (at most 300 ms): after a quick
        // Alt+X kitty reports Alt's release, which must come before its flags are popped, or
        // the shell gets it.
        void SwallowUntilQuiet()
        {
            constexpr int64_t AnswerMs = 100;
            constexpr int64_t ReleaseMs = 300;
            InputParser swallow;
            const int64_t start = MonotonicMs();
            for (;;) {
                const bool held = ModifierHeld();
                if (swallow.DeviceAttributesSeen() && !held)
                    break;
                const int64_t left = start + (held ? ReleaseMs : AnswerMs) - MonotonicMs();
                if (left <= 0)
                    break;
                pollfd p { m_fd, POLLIN, 0 };
                if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                    break;
                char buffer[512];
                ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                const std::string_view bytes(buffer, static_cast<size_t>(n));
                swallow.Feed(bytes, Ms(MonotonicMs()));
                m_parser.Feed(bytes, Ms(MonotonicMs())); // follows the modifiers
            }
        }

        int m_fd;
        InputParser m_parser;
        TerminalWriter m_writer;
        Frame m_frame;
        std::string m_pending;
        std::deque<uint16_t> m_key_backlog;
        bool m_entered = false;
        bool m_kitty_pushed = false;
        bool m_ask_for_256 = false; // 16 colours until the terminal shows it has 256
        bool m_mouse_reporting = false;
        bool m_linux_console = false;
        bool m_notice_shown = false;
        bool m_clear_outside = false;
        int m_notice_for = 0;
        int m_host_columns = 80;
        int m_host_rows = 25;
    };
} // namespace

namespace {
    // Opens /dev/tty when the terminal can show a full screen; -1 and why otherwise.
    int OpenTerminal(std::string& why)
    {
        std::string term = Environment("TERM");
        if (term == "dumb") {
            why = "Dieses Terminal (TERM=dumb) kann keinen Vollbildschirm darstellen.";
            return -1;
        }
        int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 || !::isatty(fd)) {
            why = "Kein Terminal: /dev/tty l\xc3\xa4sst sich nicht \xc3\xb6"
                  "ffnen.";
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    }
} // namespace

bool TerminalAvailable(std::string& why)
{
    int fd = OpenTerminal(why);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool StartTerminal(std::string& why)
{
    int fd = OpenTerminal(why);
    if (fd < 0)
        return false;
    g_term.Fd = fd;
    if (g_term.WakePipe[0] < 0 && ::pipe2(g_term.WakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        why = "Kein Terminal: interner Fehler beim Start.";
        return false;
    }
    auto backend = std::make_unique<TerminalBackend>(fd);
    for (int sig : FatalSignals)
        InstallHandler(sig, OnFatalSignal, SA_RESETHAND | SA_NODEFER);
    for (int sig : EndSignals)
        InstallHandler(sig, OnEndSignal, 0);
    InstallHandler(SIGTSTP, OnStop, SA_RESTART);
    InstallHandler(SIGWINCH, OnResize, SA_RESTART);
    ::signal(SIGPIPE, SIG_IGN);
    if (!backend->Enter()) {
        why = "Kein Terminal: der Terminalmodus l\xc3\xa4sst sich nicht setzen.";
        return false;
    }
    InstallBackend(std::move(backend));
    return true;
}

} // namespace pc
