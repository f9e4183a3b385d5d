#pragma once
// The window back end as a user sees it: a virtual X server of the test's own (Xvfb), the
// program's window found by its title, its pixels grabbed, and keys and mouse sent through
// xdotool (synthetic events through the XTEST extension, as a real keyboard gives them).
// Waits have deadlines and end as soon as what they wait for is there.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace e2e {

// A grabbed window: 0xRRGGBB per pixel, row by row.
struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
    std::string Problem; // why there are no pixels
    uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

class XServer {
public:
    XServer(); // starts Xvfb on a free display; Ok() says whether it runs
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Ok() const { return m_display != nullptr; }
    std::string Name() const { return m_name; } // ":N", for DISPLAY
    std::string Why() const { return m_why; }

    // The top-level window with this title, once it is mapped.
    std::optional<unsigned long> WaitForWindow(
        const std::string& title, std::chrono::milliseconds timeout);
    // Waits until the window is no longer shown.
    bool WindowGone(unsigned long window, std::chrono::milliseconds timeout);
    Picture Grab(unsigned long window);
    // Grabs until condition holds on the picture (true) or timeout passes (false); last
    // keeps the picture seen last.
    bool WaitForPicture(unsigned long window, const std::function<bool(const Picture&)>& condition,
        std::chrono::milliseconds timeout, Picture* last = nullptr);

    // Runs xdotool with the arguments on this display; false when it failed.
    bool Xdotool(const std::string& arguments);

private:
    pid_t m_pid = -1;
    _XDisplay* m_display = nullptr;
    std::string m_name;
    std::string m_why;
};

// The cells of a text screen drawn into a picture: what a cell shows, decoded with a font
// (256 glyphs of height bytes) at 8 or 9 dots, scale 1, from the top left.
struct PictureCell {
    uint8_t Character = ' ';
    uint32_t Foreground = 0;
    uint32_t Background = 0;
    bool Decoded = false; // a glyph of the font matches exactly
};

struct CellGeometry {
    int Columns = 80;
    int Rows = 25;
    int Height = 16;
    int Dots = 9;
};

// The pixels of one cell as a VGA draws them: the glyph's dots in the foreground, the rest in
// the background; with 9 dots the ninth repeats the eighth for C0h-DFh.
std::vector<uint32_t> CellPixels(const std::vector<uint8_t>& font, const CellGeometry& g,
    uint8_t character, uint32_t foreground, uint32_t background);
std::vector<uint32_t> PictureCellPixels(
    const Picture& p, const CellGeometry& g, int column, int row);
PictureCell DecodeCell(
    const Picture& p, const std::vector<uint8_t>& font, const CellGeometry& g, int column, int row);
// A row's text as decoded, code page 437; '?' where no glyph matched.
std::string PictureRowText(
    const Picture& p, const std::vector<uint8_t>& font, const CellGeometry& g, int row);

// The VGA's ROM set of a height and the programs' own sets from the build.
std::vector<uint8_t> RomFontOf(int height);
std::vector<uint8_t> OwnFontOf(const std::string& fnt_path);

} // namespace e2e
