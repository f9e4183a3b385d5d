#include "toolkit/screen.h"

#include "platform/pc/bios_data.h"
#include "platform/pc/video.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tk {

namespace {
    ScreenState g_screen;

    constexpr uint16_t MonochromeCrtc = 0x3B4;

    // The byte offset of cell (x, y) in the page; negative or beyond the page for a cell
    // that is not in it. Rows are RowBytes apart, whatever the page holds, as on the PC.
    long CellOffset(int x, int y)
    {
        return static_cast<long>(y - 1) * g_screen.RowBytes + static_cast<long>(x - 1) * 2;
    }

    // The part of a run of count cells from byte offset `offset` that lies inside the page:
    // the number of cells skipped at its start and the number inside.
    struct Run {
        long Offset;
        size_t Skipped;
        size_t Cells;
    };
    Run ClipRun(long offset, long count)
    {
        const long size = static_cast<long>(ScreenBufferSize());
        if (count <= 0)
            return { offset, 0, 0 };
        long first = offset < 0 ? (-offset + 1) / 2 : 0;
        long end = std::min(count, offset >= size ? 0 : (size - offset) / 2);
        if (first >= end)
            return { offset, 0, 0 };
        return { offset + first * 2, static_cast<size_t>(first), static_cast<size_t>(end - first) };
    }

    // Rows step by RowBytes; a ScreenSave holds each rectangle row as width cells.
    template <class RowAction>
    void ForEachRectRow(int x1, int y1, int x2, int y2, size_t buffer_size, RowAction action)
    {
        const long width = static_cast<long>(x2) - x1 + 1;
        if (width <= 0)
            return;
        uint8_t* page = ScreenBuffer();
        size_t buffer_pos = 0;
        for (int y = y1; y <= y2; ++y, buffer_pos += width * 2) {
            if (buffer_pos >= buffer_size)
                return;
            const long cells_in_buffer = static_cast<long>((buffer_size - buffer_pos) / 2);
            Run run = ClipRun(CellOffset(x1, y), std::min(width, cells_in_buffer));
            if (run.Cells > 0)
                action(page + run.Offset, buffer_pos + run.Skipped * 2, run.Cells * 2);
        }
    }

    // The BIOS scroll of the off-screen page: the platform's INT 10h works on the visible
    // page, and the window manager clears rectangles while it re-stacks off the screen.
    void ScrollPage(
        uint8_t* mem, bool up, int lines, uint8_t attr, int left, int top, int right, int bottom)
    {
        const int cols = pc::Video().Columns;
        right = std::min(right, cols - 1);
        bottom = std::min(bottom, pc::Video().Rows - 1);
        if (left > right || top > bottom)
            return;
        const int height = bottom - top + 1;
        const int n = (lines == 0 || lines >= height) ? height : lines;
        auto row_ptr = [&](int row) { return mem + (static_cast<size_t>(row) * cols + left) * 2; };
        const size_t row_bytes = static_cast<size_t>(right - left + 1) * 2;
        if (up) {
            for (int row = top; row + n <= bottom; ++row)
                std::memmove(row_ptr(row), row_ptr(row + n), row_bytes);
        } else {
            for (int row = bottom; row - n >= top; --row)
                std::memmove(row_ptr(row), row_ptr(row - n), row_bytes);
        }
        const int blank_first = up ? bottom - n + 1 : top;
        for (int row = blank_first; row < blank_first + n; ++row) {
            uint8_t* p = row_ptr(row);
            for (size_t i = 0; i < row_bytes; i += 2) {
                p[i] = ' ';
                p[i + 1] = attr;
            }
        }
    }

    // New attribute of a shadow cell: a bright background keeps its colours and loses its
    // bright bits, so a window behind still reads; any other cell turns into the shadow.
    uint8_t Shadowed(uint8_t attr, uint8_t shadow_attr)
    {
        if (attr == shadow_attr)
            return attr;
        if (attr & 0x80)
            return attr & 0x77;
        return shadow_attr;
    }

    uint8_t* AttributeCell(int x, int y)
    {
        if (x < 1 || x > g_screen.ScreenCols || y < 1 || y > g_screen.ScreenRows)
            return nullptr;
        long offset = CellOffset(x, y) + 1;
        if (offset < 0 || offset >= static_cast<long>(ScreenBufferSize()))
            return nullptr;
        return ScreenBuffer() + offset;
    }

    // Calls visit(cell attribute or nullptr when off the screen, buffer index) for the shadow
    // cells in shadow buffer order, with the shadow w columns wide.
    template <class Visit>
    void ForEachShadowCell(int x1, int y1, int x2, int y2, int w, Visit visit)
    {
        size_t index = 0;
        for (int y = y1 + 1; y <= y2; ++y) {
            for (int x = x2 + 1; x <= x2 + 2; ++x, ++index) {
                if (x <= x2 + w)
                    visit(AttributeCell(x, y), index);
            }
        }
        for (int x = x1 + 1; x <= x2 + 2; ++x, ++index) {
            if (x <= x2 + w)
                visit(AttributeCell(x, y2 + 1), index);
        }
    }
} // namespace

ScreenState& Screen()
{
    return g_screen;
}

void ResetScreen()
{
    g_screen = {};
    InitScreen();
    g_screen.ConsoleWindow = { 0,
        static_cast<uint16_t>(
            (g_screen.ScreenRows - 1) << 8 | ((g_screen.ScreenCols - 1) & 0xFF)) };
}

void InitScreen()
{
    g_screen.Monochrome = pc::BiosWord(pc::BiosCrtcPort) == MonochromeCrtc;
    g_screen.VideoSegment = VideoPage::Visible;
    g_screen.ScreenRows = pc::BiosByte(pc::BiosScreenRows) + 1;
    g_screen.ScreenCols = pc::BiosWord(pc::BiosScreenColumns);
    g_screen.RowBytes = g_screen.ScreenCols * 2;
}

uint8_t* ScreenBuffer()
{
    return pc::VideoMemory(static_cast<int>(g_screen.VideoSegment));
}

size_t ScreenBufferSize()
{
    return pc::VideoMemorySize();
}

void WriteAt(int x, int y, std::string_view s)
{
    Run run = ClipRun(CellOffset(x, y), static_cast<long>(s.size()));
    if (run.Cells == 0)
        return;
    uint8_t* p = ScreenBuffer() + run.Offset;
    for (size_t i = 0; i < run.Cells; ++i) {
        *p++ = static_cast<uint8_t>(s[run.Skipped + i]);
        *p++ = g_screen.CurrentAttr;
    }
}

void SetAttrRun(int x, int y, uint8_t attr, int count)
{
    Run run = ClipRun(CellOffset(x, y), count & 0xFF);
    if (run.Cells == 0)
        return;
    uint8_t* p = ScreenBuffer() + run.Offset + 1;
    for (size_t i = 0; i < run.Cells; ++i, p += 2)
        *p = attr;
}

void FillAttrRect(int x1, int y1, int x2, int y2, uint8_t attr)
{
    for (int y = y1; y <= y2; ++y)
        SetAttrRun(x1, y, attr, x2 - x1 + 1);
}

void ScrollRect(int left, int top, int right, int bottom, uint16_t function)
{
    // The BIOS takes the corners in byte registers (CL, CH, DL, DH).
    const int service = function >> 8;
    if (service != 0x06 && service != 0x07)
        return;
    const bool up = service == 0x06;
    const uint8_t lines = function & 0xFF;
    left &= 0xFF, top &= 0xFF, right &= 0xFF, bottom &= 0xFF;
    if (g_screen.VideoSegment == VideoPage::Visible) {
        pc::ScrollWindow(up ? pc::ScrollDirection::Up : pc::ScrollDirection::Down, lines,
            g_screen.CurrentAttr, left, top, right, bottom);
    } else {
        ScrollPage(ScreenBuffer(), up, lines, g_screen.CurrentAttr, left, top, right, bottom);
    }
}

void DrawFrame(int x1, int y1, int x2, int y2, int style, uint8_t frame_attr, uint8_t fill_attr)
{
    const uint8_t saved_attr = g_screen.CurrentAttr;
    g_screen.CurrentAttr = fill_attr;
    ScrollRect(x1 - 1, y1 - 1, x2 - 1, y2 - 1, ScrollClear);
    g_screen.CurrentAttr = frame_attr;

    // A style from a settings file may be anything; the table has seven.
    const auto& f = FrameStyles[style >= 0 && style < FrameStyleCount ? style : FrameSingle];
    auto piece = [&f](FramePiece p) { return static_cast<char>(f[p]); };
    const int n = std::max(x2 - x1 - 1, 0);
    char line[258];
    auto horizontal = [&](int y, FramePiece left, FramePiece middle, FramePiece right) {
        const int inner = std::min(n, 255);
        line[0] = piece(left);
        std::memset(line + 1, piece(middle), inner);
        line[inner + 1] = piece(right);
        WriteAt(x1, y, std::string_view(line, inner + 2));
    };
    horizontal(y1, FrameTopLeft, FrameTop, FrameTopRight);
    for (int y = y1 + 1; y <= y2 - 1; ++y) {
        const char left = piece(FrameLeft), right = piece(FrameRight);
        WriteAt(x1, y, std::string_view(&left, 1));
        WriteAt(x2, y, std::string_view(&right, 1));
    }
    horizontal(y2, FrameBottomLeft, FrameBottom, FrameBottomRight);
    g_screen.CurrentAttr = saved_attr;
}

void DrawShadow(int x1, int y1, int x2, int y2, uint8_t shadow_attr)
{
    const int cols = g_screen.ScreenCols;
    int w = 2;
    if (x2 >= cols - 2)
        w = std::max(2 - (x2 - (cols - 2)), 0);
    ForEachShadowCell(x1, y1, x2, y2, w, [shadow_attr](uint8_t* attr, size_t) {
        if (attr)
            *attr = Shadowed(*attr, shadow_attr);
    });
}

size_t ShadowBufferSize(int x1, int y1, int x2, int y2)
{
    return static_cast<size_t>(std::max(2 * (y2 - y1) + (x2 - x1 + 2), 0));
}

void SaveShadow(int x1, int y1, int x2, int y2, std::span<uint8_t> buffer)
{
    ForEachShadowCell(x1, y1, x2, y2, 2, [buffer](uint8_t* attr, size_t index) {
        if (attr && index < buffer.size())
            buffer[index] = *attr;
    });
}

void RestoreShadow(int x1, int y1, int x2, int y2, std::span<const uint8_t> buffer)
{
    ForEachShadowCell(x1, y1, x2, y2, 2, [buffer](uint8_t* attr, size_t index) {
        if (attr && index < buffer.size())
            *attr = buffer[index];
    });
}

uint16_t RectBufferSize(int x1, int y1, int x2, int y2)
{
    return static_cast<uint16_t>((x2 - x1 + 1) * (y2 - y1 + 1) * 2);
}

void SaveRect(int x1, int y1, int x2, int y2, std::span<uint8_t> buffer)
{
    ForEachRectRow(x1, y1, x2, y2, buffer.size(), [buffer](uint8_t* screen, size_t pos, size_t n) {
        std::memcpy(buffer.data() + pos, screen, n);
    });
}

void RestoreRect(int x1, int y1, int x2, int y2, std::span<const uint8_t> buffer)
{
    ForEachRectRow(x1, y1, x2, y2, buffer.size(), [buffer](uint8_t* screen, size_t pos, size_t n) {
        std::memcpy(screen, buffer.data() + pos, n);
    });
}

void SwapRect(int x1, int y1, int x2, int y2, std::span<uint8_t> buffer)
{
    ForEachRectRow(x1, y1, x2, y2, buffer.size(), [buffer](uint8_t* screen, size_t pos, size_t n) {
        std::swap_ranges(screen, screen + n, buffer.data() + pos);
    });
}

void SetWindow(int x1, int y1, int x2, int y2)
{
    g_screen.ConsoleWindow.TopLeft = static_cast<uint16_t>((y1 - 1) * 256 + (x1 - 1));
    g_screen.ConsoleWindow.BottomRight = static_cast<uint16_t>((y2 - 1) * 256 + (x2 - 1));
}

void HideCursor()
{
    g_screen.SavedCursorShape = pc::GetCursor().Shape;
    pc::SetCursorShape(CursorHiddenStart, 0x00);
}

void SetCursorShape(int start_line, int end_line)
{
    pc::SetCursorShape(static_cast<uint8_t>(start_line), static_cast<uint8_t>(end_line));
}

void RestoreCursor()
{
    pc::SetCursorShape(g_screen.SavedCursorShape >> 8, g_screen.SavedCursorShape & 0xFF);
}

void SetIntenseBackground(Bit7 meaning)
{
    // The monochrome adapter's mode-control register at 3B8h has no counterpart on the
    // emulated VGA; INT 10h 1003h does the switch and keeps the BIOS copy at 65h.
    pc::SetBlink(meaning == Bit7::Blink);
}

} // namespace tk
