// The window back end: the VGA text screen in a desktop window (SDL2). Cells are drawn from
// the character generator, so the row modes show their own fonts, in the DAC's colours; the
// driver's text pointer is the pointer (the host's is hidden over the window); keys come
// straight from the key events, so a held Alt, F10, Shift+F10, Alt+digits and Alt+Fn reach
// the program and releases are seen. The window keeps the mode's pixel grid, scaled by a
// whole factor, centred on black when the window is larger; Alt+Shift+Enter switches full
// screen (Alt+Enter is a key of the PC).
//
// Waiting sleeps in poll() on the display connection and the console-output pipe: an idle
// program uses no CPU and no timer, unless blinking cells are on the screen.

#include "platform/cp437.h"
#include "platform/pc/backend.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/console_output.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/pc/pc_keys.h"
#include "platform/pc/timer.h"
#include "platform/pc/video.h"
#include "platform/pc/window_renderer.h"
#include "platform/runtime.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

namespace {
    // SDL2 (and Xlib's one function the back end calls) are opened when a window is asked
    // for, not at every start: the terminal, where the programs mostly run, needs neither,
    // and their libraries cost start-up time and memory.
// clang-format off
#define KARU_SDL_FUNCTIONS(X) \
    X(SDL_CreateWindow) \
    X(SDL_DestroyWindow) \
    X(SDL_FillRect) \
    X(SDL_GetCurrentVideoDriver) \
    X(SDL_GetDisplayUsableBounds) \
    X(SDL_GetError) \
    X(SDL_GetModState) \
    X(SDL_GetMouseState) \
    X(SDL_GetWindowSurface) \
    X(SDL_GetWindowWMInfo) \
    X(SDL_InitSubSystem) \
    X(SDL_LockSurface) \
    X(SDL_MapRGB) \
    X(SDL_PollEvent) \
    X(SDL_Quit) \
    X(SDL_QuitSubSystem) \
    X(SDL_SetHint) \
    X(SDL_SetWindowFullscreen) \
    X(SDL_SetWindowSize) \
    X(SDL_ShowCursor) \
    X(SDL_StartTextInput) \
    X(SDL_UnlockSurface) \
    X(SDL_UpdateWindowSurface) \
    X(SDL_UpdateWindowSurfaceRects) \
    X(SDL_WaitEventTimeout)
    // clang-format on
    struct SdlLibrary {
#define KARU_SDL_MEMBER(f) decltype(&::f) f = nullptr;
        KARU_SDL_FUNCTIONS(KARU_SDL_MEMBER)
        KARU_SDL_MEMBER(XSetIOErrorHandler)
#undef KARU_SDL_MEMBER
        bool Loaded = false;
    };
    SdlLibrary g_sdl;

    bool LoadSdl()
    {
        if (g_sdl.Loaded)
            return true;
        void* sdl = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!sdl || !x11)
            return false;
        bool complete = true;
#define KARU_SDL_LOAD(f)                                                                           \
    g_sdl.f = reinterpret_cast<decltype(g_sdl.f)>(::dlsym(sdl, #f));                               \
    complete = complete && g_sdl.f;
        KARU_SDL_FUNCTIONS(KARU_SDL_LOAD)
#undef KARU_SDL_LOAD
        g_sdl.XSetIOErrorHandler = reinterpret_cast<decltype(g_sdl.XSetIOErrorHandler)>(
            ::dlsym(x11, "XSetIOErrorHandler"));
        g_sdl.Loaded = complete && g_sdl.XSetIOErrorHandler;
        return g_sdl.Loaded;
    }
} // namespace

namespace {
    // Blinking characters change every 16 frames of 70 Hz, as on a VGA.
    constexpr int64_t BlinkPeriodMs = 229;
    constexpr int MaxScale = 8;

    // The window's title: the help viewer's name for the help viewer, else the file
    // manager's (its starter and the tools around it).
    std::string WindowTitle()
    {
        char path[4096];
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        const std::string exe(path, n > 0 ? static_cast<size_t>(n) : 0);
        return exe.size() >= 8 && exe.compare(exe.size() - 8, 8, "/notavis") == 0 ? "NOTAVIS"
                                                                                  : "KARU";
    }

    int ScaleSetting()
    {
        const std::string value = Environment("KARU_WINDOW_SCALE");
        const int scale = value.empty() ? 0 : std::atoi(value.c_str());
        return std::clamp(scale, 0, MaxScale);
    }

    // The PC keys of the keys that type no character: extended keys with their scan codes
    // plain, with Shift, with Ctrl and with Alt (0 where the PC gives none).
    struct ExtendedKey {
        SDL_Keycode Sym;
        uint8_t Plain, Shift, Ctrl, Alt;
    };
    constexpr ExtendedKey g_extended[] = {
        { SDLK_F1, 0x3B, 0x54, 0x5E, 0x68 },
        { SDLK_F2, 0x3C, 0x55, 0x5F, 0x69 },
        { SDLK_F3, 0x3D, 0x56, 0x60, 0x6A },
        { SDLK_F4, 0x3E, 0x57, 0x61, 0x6B },
        { SDLK_F5, 0x3F, 0x58, 0x62, 0x6C },
        { SDLK_F6, 0x40, 0x59, 0x63, 0x6D },
        { SDLK_F7, 0x41, 0x5A, 0x64, 0x6E },
        { SDLK_F8, 0x42, 0x5B, 0x65, 0x6F },
        { SDLK_F9, 0x43, 0x5C, 0x66, 0x70 },
        { SDLK_F10, 0x44, 0x5D, 0x67, 0x71 },
        { SDLK_F11, 0x85, 0x87, 0x89, 0x8B },
        { SDLK_F12, 0x86, 0x88, 0x8A, 0x8C },
        { SDLK_UP, 0x48, 0x48, 0x8D, 0x98 },
        { SDLK_DOWN, 0x50, 0x50, 0x91, 0xA0 },
        { SDLK_LEFT, 0x4B, 0x4B, 0x73, 0x9B },
        { SDLK_RIGHT, 0x4D, 0x4D, 0x74, 0x9D },
        { SDLK_HOME, 0x47, 0x47, 0x77, 0x97 },
        { SDLK_END, 0x4F, 0x4F, 0x75, 0x9F },
        { SDLK_PAGEUP, 0x49, 0x49, 0x84, 0x99 },
        { SDLK_PAGEDOWN, 0x51, 0x51, 0x76, 0xA1 },
        { SDLK_INSERT, 0x52, 0x52, 0x92, 0xA2 },
        { SDLK_DELETE, 0x53, 0x53, 0x93, 0xA3 },
    };

    uint8_t ShiftFlagsOf(SDL_Keymod mod)
    {
        uint8_t flags = 0;
        if (mod & KMOD_RSHIFT)
            flags |= KeyRightShift;
        if (mod & KMOD_LSHIFT)
            flags |= KeyLeftShift;
        if (mod & KMOD_CTRL)
            flags |= KeyCtrl;
        if (mod & KMOD_LALT)
            flags |= KeyAlt;
        if (mod & KMOD_NUM)
            flags |= 0x20;
        if (mod & KMOD_CAPS)
            flags |= 0x40;
        return flags;
    }

    // The PC key of a key event that needs no text: extended keys, Enter, Esc, Tab,
    // Backspace, and letters, digits and the like with Ctrl or Alt. Nothing for keys whose
    // text arrives as a text event (and for modifier keys).
    std::optional<uint16_t> KeyOfEvent(const SDL_KeyboardEvent& key)
    {
        const SDL_Keycode sym = key.keysym.sym;
        const auto mod = static_cast<SDL_Keymod>(key.keysym.mod);
        const bool shift = mod & KMOD_SHIFT, ctrl = mod & KMOD_CTRL, alt = mod & KMOD_LALT;
        for (const ExtendedKey& e : g_extended) {
            if (e.Sym != sym)
                continue;
            const uint8_t scan = alt ? e.Alt : ctrl ? e.Ctrl : shift ? e.Shift : e.Plain;
            if (scan == 0)
                return std::nullopt;
            return static_cast<uint16_t>(scan << 8);
        }
        switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return uint16_t(alt ? 0x1C00 : ctrl ? 0x1C0A : KeyEnter);
        case SDLK_ESCAPE:
            return uint16_t(alt ? 0x0100 : KeyEsc);
        case SDLK_TAB:
            return uint16_t(alt ? 0xA500 : ctrl ? 0x9400 : shift ? KeyShiftTab : KeyTab);
        case SDLK_BACKSPACE:
            return uint16_t(alt ? 0x0E00 : ctrl ? 0x0E7F : KeyBackspace);
        default:
            break;
        }
        if (sym >= 0x20 && sym < 0x7F && (ctrl || alt)) {
            const auto c = static_cast<uint8_t>(sym);
            if (alt)
                return AltKeyForChar(c);
            if (c >= 'a' && c <= 'z')
                return static_cast<uint16_t>(ScanCodeOf(c) << 8 | (c - 'a' + 1));
            if (c == ' ')
                return KeySpace;
        }
        return std::nullopt;
    }

    // The key a release stands for, as a press of it would give it.
    uint16_t ReleasedKey(const SDL_KeyboardEvent& key)
    {
        if (auto code = KeyOfEvent(key))
            return *code;
        const SDL_Keycode sym = key.keysym.sym;
        if (sym >= 0x20 && sym < 0x7F)
            return KeyForChar(static_cast<uint8_t>(sym));
        return 0;
    }

    // The display connection broke (the X server ended): the program ends as after a
    // terminal's hang-up, never with Xlib's exit code 1, which the starter would take for a
    // batch hand-off.
    int OnDisplayLost(Display*)
    {
        ReleaseConsoleDescriptors();
        ::signal(SIGHUP, SIG_DFL);
        ::raise(SIGHUP);
        ::_exit(129);
    }

    class WindowBackend final : public Backend {
    public:
        ~WindowBackend() override { Shutdown(); }

        bool Open(std::string& why)
        {
            if (!LoadSdl()) {
                why = "Kein Fenster: die Bibliothek SDL2 (libSDL2-2.0.so.0) fehlt.";
                return false;
            }
            // Signals keep their meaning: SIGTERM and SIGINT end the program, as in a terminal.
            g_sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            // The window's own surface, copied to the display as it is (shared memory on X11):
            // no renderer, no OpenGL, and the window is never made anew for one.
            g_sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            // A file manager left alone lets the screen saver start.
            g_sdl.SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
            if (g_sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
                why = std::string("Kein Fenster: die grafische Anzeige l\xc3\xa4sst sich nicht "
                                  "\xc3\xb6"
                                  "ffnen (")
                    + g_sdl.SDL_GetError() + ").";
                return false;
            }
            if (std::string_view(g_sdl.SDL_GetCurrentVideoDriver()) == "x11")
                g_sdl.XSetIOErrorHandler(
                    OnDisplayLost); // from here on, not once the window is there
            const TextScreen screen = CurrentTextScreen(true);
            m_scale = InitialScale(screen);
            m_window = g_sdl.SDL_CreateWindow(WindowTitle().c_str(), SDL_WINDOWPOS_CENTERED,
                SDL_WINDOWPOS_CENTERED, WindowRenderer::PixelWidth(screen, m_scale),
                WindowRenderer::PixelHeight(screen, m_scale), SDL_WINDOW_RESIZABLE);
            if (!m_window) {
                why = std::string("Kein Fenster: ") + g_sdl.SDL_GetError() + ".";
                g_sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
                return false;
            }
            if (Environment("KARU_FULLSCREEN") == "1")
                ToggleFullScreen();
            // The driver's text pointer shows where the mouse is.
            g_sdl.SDL_ShowCursor(SDL_DISABLE);
            g_sdl.SDL_StartTextInput();
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (g_sdl.SDL_GetWindowWMInfo(m_window, &info) && info.subsystem == SDL_SYSWM_X11) {
                m_display_fd = ConnectionNumber(info.info.x11.display);
                g_sdl.XSetIOErrorHandler(OnDisplayLost);
            }
            m_open = true;
            m_columns = screen.Columns;
            m_rows = screen.Rows;
            Present();
            return true;
        }

        void WaitInput(int64_t timeout_ms) override
        {
            Present();
            DeliverPendingKeys();
            const bool input = PumpEvents();
            Present(); // what the events asked for: an exposed window, a new size
            if (input || KeysWaiting() > 0 || timeout_ms == 0)
                return;
            const int64_t deadline = timeout_ms < 0 ? -1 : MonotonicMs() + timeout_ms;
            for (;;) {
                int64_t wait = deadline < 0 ? -1 : std::max<int64_t>(0, deadline - MonotonicMs());
                if (m_blinking) {
                    const int64_t until = std::max<int64_t>(0, m_next_blink - MonotonicMs());
                    wait = wait < 0 ? until : std::min(wait, until);
                }
                Sleep(wait);
                const bool input = PumpEvents();
                UpdateBlink();
                Present();
                if (input || KeysWaiting() > 0 || (deadline >= 0 && MonotonicMs() >= deadline))
                    return;
            }
        }

        void Present() override
        {
            if (!m_open)
                return;
            const TextScreen screen = CurrentTextScreen(m_blink_on);
            if (screen.Columns != m_columns || screen.Rows != m_rows
                || WindowRenderer::PixelHeight(screen, 1) != m_native_height
                || WindowRenderer::PixelWidth(screen, 1) != m_native_width)
                FitWindowTo(screen);
            m_blinking = WindowRenderer::AnyBlinking(screen);
            if (m_blinking && m_next_blink == 0)
                m_next_blink = MonotonicMs() + BlinkPeriodMs;
            SDL_Surface* surface = g_sdl.SDL_GetWindowSurface(m_window);
            if (!surface) {
                NotePresented();
                return;
            }
            if (surface != m_surface || surface->w != m_surface_w || surface->h != m_surface_h) {
                NewSurface(surface, screen);
            }
            const int width = WindowRenderer::PixelWidth(screen, m_scale);
            const int height = WindowRenderer::PixelHeight(screen, m_scale);
            if (width > surface->w || height > surface->h) {
                NotePresented();
                return;
            }
            if (SDL_MUSTLOCK(surface))
                g_sdl.SDL_LockSurface(surface);
            PixelTarget target;
            target.Pitch = surface->pitch / 4;
            target.Pixels
                = static_cast<uint32_t*>(surface->pixels) + m_offset_y * target.Pitch + m_offset_x;
            target.Width = width;
            target.Height = height;
            const auto rects = m_renderer.Render(screen, m_scale, m_format, target);
            if (SDL_MUSTLOCK(surface))
                g_sdl.SDL_UnlockSurface(surface);
            if (m_whole_surface) {
                g_sdl.SDL_UpdateWindowSurface(m_window);
                m_whole_surface = false;
            } else if (!rects.empty()) {
                m_rects.clear();
                for (const PixelRect& r : rects)
                    m_rects.push_back({ r.X + m_offset_x, r.Y + m_offset_y, r.Width, r.Height });
                g_sdl.SDL_UpdateWindowSurfaceRects(
                    m_window, m_rects.data(), static_cast<int>(m_rects.size()));
            }
            NotePresented();
        }

        void Suspend() override
        {
            // A program run in place gets the terminal the window was started from; the
            // window stays, showing the screen as it was.
            ReleaseConsoleDescriptors();
        }

        void Resume() override
        {
            RetakeConsoleDescriptors();
            m_renderer.Invalidate();
            m_whole_surface = true;
            Present();
        }

        void Shutdown() override
        {
            if (!m_open)
                return;
            m_open = false;
            ReleaseConsoleDescriptors();
            g_sdl.SDL_DestroyWindow(m_window);
            m_window = nullptr;
            // All of SDL, so that what it opened beside the display (the session bus) goes too.
            g_sdl.SDL_Quit();
        }

        bool MouseAvailable() const override { return true; }
        void SetMouseReporting(bool) override { }

    private:
        int InitialScale(const TextScreen& screen) const
        {
            if (int setting = ScaleSetting(); setting > 0)
                return setting;
            // The largest whole factor (up to 3) that fits the desktop.
            SDL_Rect usable { 0, 0, 1024, 768 };
            g_sdl.SDL_GetDisplayUsableBounds(0, &usable);
            int scale = 1;
            while (scale < 3 && WindowRenderer::PixelWidth(screen, scale + 1) <= usable.w
                && WindowRenderer::PixelHeight(screen, scale + 1) <= usable.h)
                ++scale;
            return scale;
        }

        // A new geometry: the window takes the mode's size at the scale, unless it is full
        // screen, where the scale follows the screen.
        void FitWindowTo(const TextScreen& screen)
        {
            m_columns = screen.Columns;
            m_rows = screen.Rows;
            m_native_width = WindowRenderer::PixelWidth(screen, 1);
            m_native_height = WindowRenderer::PixelHeight(screen, 1);
            if (!m_fullscreen)
                g_sdl.SDL_SetWindowSize(
                    m_window, m_native_width * m_scale, m_native_height * m_scale);
            m_surface = nullptr; // taken anew, with the scale that fits
        }

        void NewSurface(SDL_Surface* surface, const TextScreen& screen)
        {
            m_surface = surface;
            m_surface_w = surface->w;
            m_surface_h = surface->h;
            const SDL_PixelFormat* f = surface->format;
            m_format.RedShift = f->Rshift;
            m_format.GreenShift = f->Gshift;
            m_format.BlueShift = f->Bshift;
            m_format.Opaque = f->Amask;
            const int fit
                = std::min(surface->w / std::max(1, WindowRenderer::PixelWidth(screen, 1)),
                    surface->h / std::max(1, WindowRenderer::PixelHeight(screen, 1)));
            if (m_fullscreen || fit < m_scale || m_resized)
                m_scale = std::clamp(fit, 1, MaxScale);
            m_resized = false;
            m_offset_x
                = std::max(0, (surface->w - WindowRenderer::PixelWidth(screen, m_scale)) / 2);
            m_offset_y
                = std::max(0, (surface->h - WindowRenderer::PixelHeight(screen, m_scale)) / 2);
            g_sdl.SDL_FillRect(surface, nullptr, g_sdl.SDL_MapRGB(surface->format, 0, 0, 0));
            m_renderer.Invalidate();
            m_whole_surface = true;
        }

        void ToggleFullScreen()
        {
            m_fullscreen = !m_fullscreen;
            g_sdl.SDL_SetWindowFullscreen(
                m_window, m_fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            if (!m_fullscreen) {
                m_scale = std::max(1, m_scale);
                g_sdl.SDL_SetWindowSize(
                    m_window, m_native_width * m_scale, m_native_height * m_scale);
            }
            m_surface = nullptr;
        }

        // Sleeps until the display or the console-output pipe has something, or wait_ms.
        void Sleep(int64_t wait_ms)
        {
            if (m_display_fd < 0) {
                g_sdl.SDL_WaitEventTimeout(nullptr, wait_ms < 0 ? -1 : static_cast<int>(wait_ms));
                if (ConsoleOutputDescriptor() >= 0)
                    PumpConsoleOutput();
                return;
            }
            pollfd fds[2]
                = { { m_display_fd, POLLIN, 0 }, { ConsoleOutputDescriptor(), POLLIN, 0 } };
            const int ready = ::poll(fds, 2, wait_ms < 0 ? -1 : static_cast<int>(wait_ms));
            if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
                // The display is gone: end as a terminal's hang-up ends the program.
                ReleaseConsoleDescriptors();
                ::signal(SIGHUP, SIG_DFL);
                ::raise(SIGHUP);
            }
            if (ready > 0 && (fds[1].revents & POLLIN))
                PumpConsoleOutput(); // the catcher's hook runs at interrupt time
        }

        void UpdateBlink()
        {
            if (!m_blinking) {
                m_next_blink = 0;
                return;
            }
            const int64_t now = MonotonicMs();
            if (now >= m_next_blink) {
                m_blink_on = !m_blink_on;
                m_next_blink = now + BlinkPeriodMs;
            }
        }

        // Takes every event the display has; true when one was input for the program.
        bool PumpEvents()
        {
            bool input = false;
            SDL_Event e;
            while (g_sdl.SDL_PollEvent(&e))
                input |= HandleEvent(e);
            return input;
        }

        bool HandleEvent(const SDL_Event& e)
        {
            switch (e.type) {
            case SDL_KEYDOWN:
                return KeyDown(e.key);
            case SDL_KEYUP:
                return KeyUp(e.key);
            case SDL_TEXTINPUT:
                return Text(e.text.text);
            case SDL_MOUSEMOTION:
                return Mouse(
                    MouseReport::Kind::Motion, HeldButton(e.motion.state), e.motion.x, e.motion.y);
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                const uint8_t button = e.button.button == SDL_BUTTON_LEFT ? 0
                    : e.button.button == SDL_BUTTON_MIDDLE                ? 1
                    : e.button.button == SDL_BUTTON_RIGHT                 ? 2
                                                                          : 3;
                if (button == 3)
                    return false;
                return Mouse(e.type == SDL_MOUSEBUTTONDOWN ? MouseReport::Kind::Press
                                                           : MouseReport::Kind::Release,
                    button, e.button.x, e.button.y);
            }
            case SDL_MOUSEWHEEL: {
                int x = 0, y = 0;
                g_sdl.SDL_GetMouseState(&x, &y);
                return Mouse(
                    e.wheel.y > 0 ? MouseReport::Kind::WheelUp : MouseReport::Kind::WheelDown, 3, x,
                    y);
            }
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    m_resized = true;
                    m_surface = nullptr;
                } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    m_whole_surface = true;
                } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    SetShiftFlags(ShiftFlags() & 0xF0); // no modifier stays held
                    return true;
                }
                return false;
            case SDL_QUIT:
                // Closing the window ends the program as Alt+X does: through the exit chain,
                // and the starter stops.
                Exit(0);
            default:
                return false;
            }
        }

        static uint8_t HeldButton(uint32_t state)
        {
            if (state & SDL_BUTTON_LMASK)
                return 0;
            if (state & SDL_BUTTON_MMASK)
                return 1;
            if (state & SDL_BUTTON_RMASK)
                return 2;
            return 3;
        }

        bool KeyDown(const SDL_KeyboardEvent& key)
        {
            SetShiftFlags(static_cast<uint8_t>(
                (ShiftFlags() & 0x80) | ShiftFlagsOf(static_cast<SDL_Keymod>(key.keysym.mod))));
            if (key.keysym.sym == SDLK_RETURN && (key.keysym.mod & KMOD_ALT)
                && (key.keysym.mod & KMOD_SHIFT)) {
                ToggleFullScreen(); // Alt+Shift+Enter: a key of the window, not of the PC
                return false;
            }
            if (auto code = KeyOfEvent(key)) {
                Key(*code);
                m_text_after_key = (key.keysym.mod & (KMOD_CTRL | KMOD_LALT)) != 0;
            }
            return true; // a modifier alone is input too: a held Alt shows the menu bar
        }

        bool KeyUp(const SDL_KeyboardEvent& key)
        {
            SetShiftFlags(static_cast<uint8_t>(
                (ShiftFlags() & 0x80) | ShiftFlagsOf(static_cast<SDL_Keymod>(key.keysym.mod))));
            auto& kb = Keyboard();
            kb.ReleasesKnown = true;
            if (const uint16_t code = ReleasedKey(key); code != 0) {
                kb.LastReleased = code;
                ++kb.ReleaseCount;
            }
            return true;
        }

        bool Text(const char* utf8)
        {
            // With Ctrl or Alt the key event gave the key already.
            if (g_sdl.SDL_GetModState() & (KMOD_CTRL | KMOD_LALT))
                return false;
            std::string cp437;
            Utf8ToCp437(utf8, cp437);
            for (char c : cp437)
                Key(KeyForChar(static_cast<uint8_t>(c)));
            return !cp437.empty();
        }

        void Key(uint16_t code)
        {
            if (code == 0)
                return;
            m_backlog.push_back(code);
            DeliverPendingKeys();
        }

        // Keys beyond the 15 the BIOS buffer takes wait here: every key arrives.
        void DeliverPendingKeys()
        {
            while (!m_backlog.empty() && StoreKey(m_backlog.front()))
                m_backlog.pop_front();
        }

        bool Mouse(MouseReport::Kind kind, uint8_t button, int x, int y)
        {
            const int cell_width = std::max(1, m_native_width / std::max(1, m_columns)) * m_scale;
            const int cell_height = std::max(1, m_native_height / std::max(1, m_rows)) * m_scale;
            MouseReport report;
            report.Action = kind;
            report.Button = button;
            report.Modifiers = ShiftFlags() & 0x0F;
            report.Column = std::clamp((x - m_offset_x) / cell_width, 0, m_columns - 1);
            report.Row = std::clamp((y - m_offset_y) / cell_height, 0, m_rows - 1);
            if (kind == MouseReport::Kind::Motion && report.Column == m_mouse_column
                && report.Row == m_mouse_row)
                return false; // within the same cell the driver sees no movement
            m_mouse_column = report.Column;
            m_mouse_row = report.Row;
            FeedMouseReport(report);
            return true;
        }

        SDL_Window* m_window = nullptr;
        SDL_Surface* m_surface = nullptr;
        int m_surface_w = 0, m_surface_h = 0;
        WindowRenderer m_renderer;
        PixelFormat m_format;
        std::vector<SDL_Rect> m_rects;
        int m_scale = 1;
        int m_offset_x = 0, m_offset_y = 0;
        int m_columns = 80, m_rows = 25;
        int m_native_width = 720, m_native_height = 400;
        int m_mouse_column = -1, m_mouse_row = -1;
        bool m_open = false;
        bool m_fullscreen = false;
        bool m_resized = false;
        bool m_whole_surface = true;
        bool m_blinking = false;
        bool m_blink_on = true;
        bool m_text_after_key = false;
        int64_t m_next_blink = 0;
        int m_display_fd = -1;
        std::deque<uint16_t> m_backlog;
    };
} // namespace

bool WindowAvailable(std::string& why)
{
    const std::string display = Environment("DISPLAY"), wayland = Environment("WAYLAND_DISPLAY");
    if (display.empty() && wayland.empty()) {
        why = "Kein Fenster: keine grafische Anzeige (DISPLAY ist nicht gesetzt).";
        return false;
    }
    return true;
}

bool StartWindow(std::string& why)
{
    if (!WindowAvailable(why))
        return false;
    auto backend = std::make_unique<WindowBackend>();
    InstallBackend(nullptr); // the power-on machine first, so the window opens in its mode
    if (!backend->Open(why))
        return false;
    InstallBackend(std::move(backend));
    return true;
}

} // namespace pc
