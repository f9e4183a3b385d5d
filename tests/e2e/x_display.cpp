/*
 * Runs a private X display and reads text screens back from its windows. The constructor of
 * XServer starts the server process and connects to it, and the other methods work on that one
 * connection, so they need Ok() to be true first. Waiting is done by polling: look, compare with a
 * deadline, sleep a slice, look again. Grab turns a window into a Picture, from which the free
 * functions cut cells and match them pixel for pixel against glyphs drawn from a font.
 */
#include "e2e/x_display.h"

#include "platform/pc/video.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace e2e {

namespace {
    using Clock = std::chrono::steady_clock;
    // How long one look waits before the window is grabbed again: a drawing is not
    // announced, so the picture is looked at in slices.
    constexpr std::chrono::milliseconds Slice(20);

    // Xlib allocates the name, so it is copied and then freed. A window without a title gives an
    // empty string.
    std::string WindowTitle(Display* d, Window w)
    {
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name) {
            std::string title = name;
            XFree(name);
            return title;
        }
        return {};
    }

    // Searches depth first below parent, which is not itself tested. The recursion matters where a
    // window manager has put the program's window inside a frame: it is then no direct child of
    // the root.
    std::optional<Window> FindTitled(Display* d, Window parent, const std::string& title)
    {
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, parent, &root, &up, &children, &count))
            return std::nullopt;
        std::optional<Window> found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            // IsViewable needs the ancestors to be mapped too, so a title set before the window is
            // shown does not match yet.
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable
                && WindowTitle(d, children[i]) == title)
                found = children[i];
            else
                found = FindTitled(d, children[i], title);
        }
        if (children)
            XFree(children);
        return found;
    }

    // Xlib's default handler ends the process on a protocol error. With this one the failing call
    // just returns zero or null, which the callers test.
    int IgnoreXErrors(Display*, XErrorEvent*)
    {
        return 0; // a window that went away between two requests
    }
} // namespace

XServer::XServer()
{
    // Xvfb writes the number of the display it took to the descriptor given, once it
    // accepts connections.
    int ready[2];
    if (::pipe(ready) != 0) {
        m_why = "pipe";
        return;
    }
    // The child inherits the write end under the same number, so the number can be passed as text.
    const std::string fd = std::to_string(ready[1]);
    const char* argv[] = { "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
        "-nolisten", "tcp", "-noreset", nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned
        = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (spawned != 0) {
        // The destructor signals only a positive pid, so a failed spawn must leave none behind.
        m_pid = -1;
        ::close(ready[0]);
        m_why = "Xvfb does not start (scripts/install-deps installs it)";
        return;
    }
    std::string number;
    pollfd p { ready[0], POLLIN, 0 };
    char c;
    // Reads byte by byte up to the newline: "99\n" gives "99" and the display name ":99". Each
    // byte may take 10 seconds. Because the parent has closed its own write end, a server that
    // dies early ends the loop by end of file instead of the full wait.
    while (::poll(&p, 1, 10000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(ready[0]);
    if (number.empty()) {
        m_why = "Xvfb gave no display";
        return;
    }
    m_name = ":" + number;
    m_display = XOpenDisplay(m_name.c_str());
    if (!m_display)
        m_why = "cannot connect to " + m_name;
    // The handler holds for the whole process, not just for this connection.
    XSetErrorHandler(IgnoreXErrors);
}

XServer::~XServer()
{
    // Disconnect before the server is stopped, as Xlib ends the process when it finds its
    // connection broken. The waitpid after the signal reaps the child.
    if (m_display)
        XCloseDisplay(m_display);
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::optional<unsigned long> XServer::WaitForWindow(
    const std::string& title, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (auto w = FindTitled(m_display, DefaultRootWindow(m_display), title))
            return *w;
        // The deadline is tested after the look, so even a timeout of zero looks once.
        if (Clock::now() >= deadline)
            return std::nullopt;
        ::poll(nullptr, 0, static_cast<int>(Slice.count()));
    }
}

bool XServer::WindowGone(unsigned long window, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        XSync(m_display, False);
        XWindowAttributes a;
        // A destroyed window fails the query and an unmapped one is not viewable; both count as
        // gone.
        if (!XGetWindowAttributes(m_display, window, &a) || a.map_state != IsViewable)
            return true;
        if (Clock::now() >= deadline)
            return false;
        ::poll(nullptr, 0, static_cast<int>(Slice.count()));
    }
}

Picture XServer::Grab(unsigned long window)
{
    Picture picture;
    XSync(m_display, False);
    XWindowAttributes a;
    if (!XGetWindowAttributes(m_display, window, &a)) {
        picture.Problem = "the window " + std::to_string(window) + " is gone; there are:";
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &up, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes c;
                XGetWindowAttributes(m_display, children[i], &c);
                picture.Problem += " " + std::to_string(children[i]) + " \""
                    + WindowTitle(m_display, children[i]) + "\""
                    + (c.map_state == IsViewable ? " shown" : "");
            }
            if (children)
                XFree(children);
        }
        return picture;
    }
    // The server refuses this for a window that is not viewable or reaches beyond the screen,
    // hence the size, position and state in the message below.
    XImage* image = XGetImage(m_display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) {
        picture.Problem = "no image of the window " + std::to_string(a.width) + " x "
            + std::to_string(a.height) + " at " + std::to_string(a.x) + "," + std::to_string(a.y)
            + (a.map_state == IsViewable ? "" : ", not viewable");
        return picture;
    }
    // The size is set only once there is an image, so a Width of 0 marks a failed grab.
    picture.Width = a.width;
    picture.Height = a.height;
    picture.Pixels.resize(static_cast<size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x)
            picture.Pixels[static_cast<size_t>(y) * a.width + x]
                = XGetPixel(image, x, y) & 0xFFFFFF;
    }
    XDestroyImage(image);
    return picture;
}

bool XServer::WaitForPicture(unsigned long window,
    const std::function<bool(const Picture&)>& condition, std::chrono::milliseconds timeout,
    Picture* last)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        Picture p = Grab(window);
        // The condition never sees a failed grab, and it is evaluated before the picture is moved
        // into last.
        const bool holds = p.Width > 0 && condition(p);
        if (last)
            *last = std::move(p);
        if (holds)
            return true;
        if (Clock::now() >= deadline)
            return false;
        ::poll(nullptr, 0, static_cast<int>(Slice.count()));
    }
}

bool XServer::Xdotool(const std::string& arguments)
{
    // The shell splits the arguments, so text with spaces needs its own quotes.
    const std::string command = "DISPLAY=" + m_name + " xdotool " + arguments;
    return std::system(command.c_str()) == 0;
}

std::vector<uint32_t> CellPixels(const std::vector<uint8_t>& font, const CellGeometry& g,
    uint8_t character, uint32_t foreground, uint32_t background)
{
    std::vector<uint32_t> pixels;
    // For 0xC4 a row of 0xFF lights all nine dots; for 0x41 the ninth stays background.
    const bool ninth = g.Dots == 9 && character >= 0xC0 && character <= 0xDF;
    for (int y = 0; y < g.Height; ++y) {
        // The glyphs lie one after another, Height bytes each: row 3 of character 0x41 at height
        // 16 is byte 65 * 16 + 3 = 1043.
        const uint8_t bits = font[static_cast<size_t>(character) * g.Height + y];
        for (int x = 0; x < g.Dots; ++x) {
            // Bit 7 is the leftmost dot, so 0x80 lights only x = 0.
            const bool on = x < 8 ? (bits >> (7 - x)) & 1 : ninth && (bits & 1);
            pixels.push_back(on ? foreground : background);
        }
    }
    return pixels;
}

std::vector<uint32_t> PictureCellPixels(
    const Picture& p, const CellGeometry& g, int column, int row)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < g.Height; ++y) {
        for (int x = 0; x < g.Dots; ++x) {
            const int px = column * g.Dots + x, py = row * g.Height + y;
            // Grab masks its pixels to 24 bits, so this filler for places outside the picture
            // equals no grabbed colour.
            pixels.push_back(px < p.Width && py < p.Height ? p.At(px, py) : 0xFFFFFFFF);
        }
    }
    return pixels;
}

PictureCell DecodeCell(
    const Picture& p, const std::vector<uint8_t>& font, const CellGeometry& g, int column, int row)
{
    const std::vector<uint32_t> seen = PictureCellPixels(p, g, column, row);
    PictureCell cell;
    // The two colours of the cell: the first pixel's and the first that differs. A cell of
    // one colour reads as a space.
    const uint32_t a = seen[0];
    uint32_t b = a;
    for (uint32_t pixel : seen) {
        if (pixel != a) {
            b = pixel;
            break;
        }
    }
    if (a == b)
        return { ' ', a, a, true };
    // Either colour may be the foreground, so each code is tried both ways. The lowest matching
    // code wins where two glyphs look alike or are each other's inverse. A cell with a third
    // colour matches nothing.
    for (int code = 0; code < 256; ++code) {
        for (auto [fg, bg] : { std::pair { a, b }, std::pair { b, a } }) {
            if (CellPixels(font, g, static_cast<uint8_t>(code), fg, bg) == seen)
                return { static_cast<uint8_t>(code), fg, bg, true };
        }
    }
    // Decoded stays false here, which tells this from a real question mark on the screen.
    cell.Character = '?';
    return cell;
}

std::string PictureRowText(
    const Picture& p, const std::vector<uint8_t>& font, const CellGeometry& g, int row)
{
    std::string text;
    // The text is always Columns long, trailing spaces included.
    for (int column = 0; column < g.Columns; ++column)
        text += static_cast<char>(DecodeCell(p, font, g, column, row).Character);
    return text;
}

std::vector<uint8_t> RomFontOf(int height)
{
    // A height without a ROM set gives an empty vector; height 16 gives 256 * 16 = 4096 bytes.
    const uint8_t* glyphs = pc::RomFont(height);
    return glyphs ? std::vector<uint8_t>(glyphs, glyphs + 256 * height) : std::vector<uint8_t> {};
}

std::vector<uint8_t> OwnFontOf(const std::string& fnt_path)
{
    // A version 1 file as build-font writes it: 2 bytes, a 30-byte header, the glyphs.
    std::ifstream in(fnt_path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty and ends here too.
    if (data.size() < 32)
        return {};
    return std::vector<uint8_t>(data.begin() + 32, data.end());
}

} // namespace e2e
