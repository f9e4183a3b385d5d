/*
 * Turns the text screen of the video state into pixels and repaints only the cells that differ
 * from the frame before. CurrentTextScreen takes the snapshot; Render compares it with the state
 * kept from its last call, has DrawCell paint the changed cells and returns one rectangle for each
 * horizontal run of them. The kept state holds only while the target still shows what was last
 * drawn, so Invalidate must be called before Render when those pixels are lost.
 */
#include "platform/pc/window_renderer.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {
    constexpr uint8_t LineGraphicsBit = 0x04; // attribute mode control: 9th dot of C0h-DFh

    uint32_t PixelOf(Rgb colour, const PixelFormat& format)
    {
        // The channels are widened before the shift, so a shift of 24 stays within unsigned 32
        // bits. With shifts 16, 8 and 0 and Opaque 0xFF000000, the channels 0x12, 0x34, 0x56 give
        // 0xFF123456.
        return format.Opaque | uint32_t { colour.R } << format.RedShift
            | uint32_t { colour.G } << format.GreenShift
            | uint32_t { colour.B } << format.BlueShift;
    }

    bool SameFormat(const PixelFormat& a, const PixelFormat& b)
    {
        return a.RedShift == b.RedShift && a.GreenShift == b.GreenShift
            && a.BlueShift == b.BlueShift && a.Opaque == b.Opaque;
    }
} // namespace

TextScreen CurrentTextScreen(bool blink_on)
{
    const VideoState& v = Video();
    TextScreen s;
    s.Columns = v.Columns;
    s.Rows = v.Rows;
    s.CharHeight = v.CharHeight;
    s.Dots = v.DotsPerCharacter;
    // Cells and Font are pointers, not copies; Render reads through them during its call and keeps
    // its own copies to compare the next frame with.
    s.Cells = VideoMemory(0);
    s.Font = v.Font.data();
    for (int i = 0; i < 16; ++i)
        s.Colours[i] = AttributeColour(i);
    s.Blink = BlinkEnabled();
    s.BlinkOn = blink_on;
    s.LineGraphics = (v.Vga.AttributeMode[0] & LineGraphicsBit) != 0;
    const CursorInfo cursor = GetCursor();
    s.CursorVisible = CursorVisible() && cursor.Column < s.Columns && cursor.Row < s.Rows;
    s.CursorColumn = cursor.Column;
    s.CursorRow = cursor.Row;
    // The shape in scan lines of the cell; one that lies below the cell (the programs set
    // 11h-12h for the 8-line sets) shows as the cell's last two lines.
    int start = (cursor.Shape >> 8) & 0x1F, end = cursor.Shape & 0x1F;
    // In an 8-line cell the shape 1112h gives start 17 and end 18, which become 6 and 7. An end
    // smaller than the start leaves no line for DrawCell to fill.
    if (start >= s.CharHeight) {
        start = s.CharHeight - 2;
        end = s.CharHeight - 1;
    }
    s.CursorStart = start;
    s.CursorEnd = std::min(end, s.CharHeight - 1);
    return s;
}

void WindowRenderer::Invalidate()
{
    m_drawn = false;
}

bool WindowRenderer::AnyBlinking(const TextScreen& screen)
{
    if (!screen.Blink)
        return false;
    const size_t cells = static_cast<size_t>(screen.Columns) * screen.Rows;
    for (size_t i = 0; i < cells; ++i) {
        if (screen.Cells[i * 2 + 1] & 0x80)
            return true;
    }
    return false;
}

bool WindowRenderer::NeedsFullRedraw(
    const TextScreen& screen, int scale, const PixelFormat& format) const
{
    // The font comes last because it is the longest comparison, 8192 bytes, reached only when all
    // the rest is equal. The scale must already be clamped, as the stored one is.
    return !m_drawn || screen.Columns != m_columns || screen.Rows != m_rows
        || screen.CharHeight != m_char_height || screen.Dots != m_dots || scale != m_scale
        || !SameFormat(format, m_format) || screen.Colours != m_colours || screen.Blink != m_blink
        || screen.LineGraphics != m_line_graphics
        || std::memcmp(screen.Font, m_font.data(), m_font.size()) != 0;
}

void WindowRenderer::DrawCell(
    const TextScreen& screen, int column, int row, PixelTarget target) const
{
    const size_t at = (static_cast<size_t>(row) * screen.Columns + column) * 2;
    const uint8_t character = screen.Cells[at], attribute = screen.Cells[at + 1];
    // Attribute 9Fh is colour 15 on background 1 when bit 7 blinks, and on background 9 when it
    // does not.
    const int background = screen.Blink ? (attribute >> 4) & 0x07 : attribute >> 4;
    int foreground = attribute & 0x0F;
    if (screen.Blink && (attribute & 0x80) && !screen.BlinkOn)
        foreground = background;
    const uint32_t fg = m_pixels[foreground], bg = m_pixels[background];
    const bool ninth
        = screen.Dots == 9 && screen.LineGraphics && character >= 0xC0 && character <= 0xDF;
    const bool cursor
        = screen.CursorVisible && column == screen.CursorColumn && row == screen.CursorRow;
    const int s = m_scale;
    const int width = screen.Dots * s;
    const uint8_t* glyph = screen.Font + character * 32;
    // Pitch counts pixels, not bytes. Row 1, column 2 with 9 x 16 dots at scale 2 starts 32 lines
    // down and 36 pixels in.
    uint32_t* origin = target.Pixels
        + static_cast<size_t>(row) * screen.CharHeight * s * target.Pitch
        + static_cast<size_t>(column) * width;
    // Room for 9 dots at scale 8, the largest that Render's clamp lets through; Dots must not
    // exceed 9.
    uint32_t line[9 * 8];
    for (int y = 0; y < screen.CharHeight; ++y) {
        unsigned bits = glyph[y];
        bits = bits << 1 | (ninth ? bits & 1 : 0); // 9 dots, the leftmost in bit 8
        if (cursor && y >= screen.CursorStart && y <= screen.CursorEnd)
            bits = 0x1FF;
        const int dots = screen.Dots;
        const int top = dots == 9 ? 8 : 7; // the bit of the leftmost dot
        // Drops the ninth dot again: the glyph byte 81h became 102h above and is 81h once more,
        // and the cursor's 1FFh becomes FFh.
        if (dots == 8)
            bits >>= 1;
        for (int x = 0; x < dots; ++x) {
            const uint32_t pixel = (bits >> (top - x)) & 1 ? fg : bg;
            for (int k = 0; k < s; ++k)
                line[x * s + k] = pixel;
        }
        uint32_t* out = origin + static_cast<size_t>(y) * s * target.Pitch;
        for (int k = 0; k < s; ++k)
            std::memcpy(
                out + static_cast<size_t>(k) * target.Pitch, line, width * sizeof(uint32_t));
    }
}

std::vector<PixelRect> WindowRenderer::Render(
    const TextScreen& screen, int scale, const PixelFormat& format, PixelTarget target)
{
    scale = std::clamp(scale, 1, 8);
    const bool full = NeedsFullRedraw(screen, scale, format);
    const size_t bytes = static_cast<size_t>(screen.Columns) * screen.Rows * 2;
    if (full) {
        m_columns = screen.Columns;
        m_rows = screen.Rows;
        m_char_height = screen.CharHeight;
        m_dots = screen.Dots;
        m_scale = scale;
        m_format = format;
        m_colours = screen.Colours;
        for (int i = 0; i < 16; ++i)
            m_pixels[i] = PixelOf(screen.Colours[i], format);
        std::memcpy(m_font.data(), screen.Font, m_font.size());
        m_blink = screen.Blink;
        m_line_graphics = screen.LineGraphics;
        m_cells.assign(bytes, 0);
    }
    // A new blink phase redraws the blinking cells; the cursor its old and its new cell.
    const bool blink_phase = screen.BlinkOn != m_blink_on;
    auto cursor_at = [](bool visible, int column, int row, int c, int r) {
        return visible && column == c && row == r;
    };
    const bool cursor_changed = screen.CursorVisible != m_cursor_visible
        || screen.CursorColumn != m_cursor_column || screen.CursorRow != m_cursor_row
        || screen.CursorStart != m_cursor_start || screen.CursorEnd != m_cursor_end;

    std::vector<PixelRect> drawn;
    const int cell_width = screen.Dots * scale, cell_height = screen.CharHeight * scale;
    for (int row = 0; row < screen.Rows; ++row) {
        const size_t start = static_cast<size_t>(row) * screen.Columns * 2;
        // A new blink phase or a changed cursor alters pixels without altering cell bytes, so
        // comparing the bytes of the row is not enough then.
        const bool row_same = !full && !blink_phase && !cursor_changed
            && std::memcmp(screen.Cells + start, m_cells.data() + start, screen.Columns * 2u) == 0;
        if (row_same)
            continue;
        int run_start = -1;
        // The extra pass beyond the last column, where dirty stays false, closes a run that
        // reaches the right edge. Dirty cells 78 and 79 of 80, with 9 dots at scale 2, give X 1404
        // and width 36.
        for (int column = 0; column <= screen.Columns; ++column) {
            bool dirty = false;
            if (column < screen.Columns) {
                const size_t i = start + static_cast<size_t>(column) * 2;
                dirty = full || screen.Cells[i] != m_cells[i]
                    || screen.Cells[i + 1] != m_cells[i + 1]
                    || (blink_phase && screen.Blink && (screen.Cells[i + 1] & 0x80))
                    || (cursor_changed
                        && (cursor_at(screen.CursorVisible, screen.CursorColumn, screen.CursorRow,
                                column, row)
                            || cursor_at(
                                m_cursor_visible, m_cursor_column, m_cursor_row, column, row)));
                // DrawCell knows only the new cursor, so painting the old cursor cell again is
                // what removes the cursor from it.
                if (dirty)
                    DrawCell(screen, column, row, target);
            }
            if (dirty && run_start < 0)
                run_start = column;
            if (!dirty && run_start >= 0) {
                drawn.push_back({ run_start * cell_width, row * cell_height,
                    (column - run_start) * cell_width, cell_height });
                run_start = -1;
            }
        }
    }
    // The kept cells and cursor are replaced only after the loop, which needs the old ones to find
    // what changed.
    std::memcpy(m_cells.data(), screen.Cells, bytes);
    m_blink_on = screen.BlinkOn;
    m_cursor_visible = screen.CursorVisible;
    m_cursor_column = screen.CursorColumn;
    m_cursor_row = screen.CursorRow;
    m_cursor_start = screen.CursorStart;
    m_cursor_end = screen.CursorEnd;
    m_drawn = true;
    return drawn;
}

} // namespace pc
