#pragma once
// The VGA text screen as pixels: each cell drawn from the character generator, 9 dots wide
// (the ninth repeating the eighth for the line-drawing characters C0h-DFh) or 8 with the
// 94-column timing, the colours through the DAC, bit 7 as blink or bright background, the
// hardware cursor in its scan lines. Only cells that changed since the last frame are drawn,
// each as a block of scale x scale pixels per dot, and the rectangles drawn are reported, so
// a back end copies only those to the screen. No host headers: the window back end hands it
// the pixels of its surface.

#include "platform/pc/video.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pc {

// 32-bit pixels with the channels at these bit positions.
struct PixelFormat {
    int RedShift = 16;
    int GreenShift = 8;
    int BlueShift = 0;
    uint32_t Opaque = 0; // bits set in every pixel (an alpha channel)
};

struct PixelTarget {
    uint32_t* Pixels = nullptr;
    int Pitch = 0; // pixels from one line to the next
    int Width = 0;
    int Height = 0;
};

struct PixelRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

// What the screen shows at one moment, read from the VGA model.
struct TextScreen {
    int Columns = 80;
    int Rows = 25;
    int CharHeight = 16;
    int Dots = 9;
    const uint8_t* Cells = nullptr; // Columns x Rows of character, attribute
    const uint8_t* Font = nullptr; // 256 glyphs of 32 scan lines
    std::array<Rgb, 16> Colours {};
    bool Blink = false; // bit 7 blinks (true) or is a bright background
    bool BlinkOn = true; // the phase of blinking: blinking characters are shown
    bool LineGraphics = true; // the ninth dot of C0h-DFh repeats the eighth
    bool CursorVisible = false;
    int CursorColumn = 0;
    int CursorRow = 0;
    int CursorStart = 0; // scan lines of the cell, 0-based
    int CursorEnd = 0;
};

// The screen of the VGA model now; blink_on is the phase of blinking.
TextScreen CurrentTextScreen(bool blink_on);

class WindowRenderer {
public:
    // The size in pixels of a screen at a scale.
    static int PixelWidth(const TextScreen& screen, int scale)
    {
        return screen.Columns * screen.Dots * scale;
    }
    static int PixelHeight(const TextScreen& screen, int scale)
    {
        return screen.Rows * screen.CharHeight * scale;
    }

    // Draws what changed since the last Render into target (at least PixelWidth x
    // PixelHeight) and returns the rectangles drawn. After Invalidate, or when the geometry,
    // scale, font, colours or pixel format change, everything is drawn.
    std::vector<PixelRect> Render(
        const TextScreen& screen, int scale, const PixelFormat& format, PixelTarget target);
    void Invalidate();
    // Whether a cell blinks: the phase of blinking matters to this screen.
    static bool AnyBlinking(const TextScreen& screen);

private:
    void DrawCell(const TextScreen& screen, int column, int row, PixelTarget target) const;
    bool NeedsFullRedraw(const TextScreen& screen, int scale, const PixelFormat& format) const;

    bool m_drawn = false;
    int m_columns = 0, m_rows = 0, m_char_height = 0, m_dots = 0, m_scale = 0;
    PixelFormat m_format;
    std::array<Rgb, 16> m_colours {};
    std::array<uint32_t, 16> m_pixels {}; // the colours in the target's format
    std::array<uint8_t, 256 * 32> m_font {};
    bool m_blink = false, m_blink_on = true, m_line_graphics = true;
    std::vector<uint8_t> m_cells;
    // The cursor as drawn last, so that its old cell is drawn again when it moves.
    bool m_cursor_visible = false;
    int m_cursor_column = 0, m_cursor_row = 0, m_cursor_start = 0, m_cursor_end = 0;
};

} // namespace pc
