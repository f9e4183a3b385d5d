#include "platform/pc/terminal_writer.h"

#include "platform/cp437.h"

#include <algorithm>
#include <cassert>
#include <cstring>

// The writer keeps what it last sent (the cells, the colours behind them, the terminal's SGR
// state and where its cursor stands) so that a frame costs only what changed: a cursor move
// only where the next changed cell does not follow the last one written, SGR fields only
// where they differ from the pen the terminal holds, and the glyph.

namespace pc {

namespace {

    // PC colour order (black, blue, green, cyan, red, magenta, brown, light grey) to the
    // order of the ANSI colours (black, red, green, yellow, blue, magenta, cyan, white).
    constexpr std::array<uint8_t, 8> g_ansi_order = { 0, 4, 2, 6, 1, 5, 3, 7 };

    // Bounds for the one reservation of a Render. Longest SGR of a cell: two direct colours
    // "\x1b[38;2;255;255;255m" of 19 bytes and "\x1b[25m", or "\x1b[97;107;25m" with indices.
    constexpr size_t g_max_sgr_true_colour = 19 + 19 + 5;
    constexpr size_t g_max_sgr_ansi16 = 12;
    // "\x1b[38;5;255m" and "\x1b[48;5;255m" of 11 bytes each, and "\x1b[25m".
    constexpr size_t g_max_sgr_cube = 11 + 11 + 5;
    constexpr size_t g_max_glyph = 3; // every glyph of code page 437 lies in the BMP
    // "\x1b[0m", "\x1b[2J", "\x1b[?25l", "\x1b[?25h" and the cursor's move.
    constexpr size_t g_fixed = 4 + 4 + 6 + 6;

    int Digits(int n)
    {
        int digits = 1;
        while (n >= 10) {
            n /= 10;
            ++digits;
        }
        return digits;
    }

    void AppendNumber(std::string& out, int n)
    {
        char digits[12];
        int length = 0;
        do {
            digits[length++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0);
        while (length > 0)
            out.push_back(digits[--length]);
    }

    // A numeric SGR parameter, separated from the one before it.
    void AppendParameter(std::string& out, bool& first, int value)
    {
        if (!first)
            out.push_back(';');
        first = false;
        AppendNumber(out, value);
    }

    void AppendDirectColour(std::string& out, const char* introducer, uint32_t rgb)
    {
        out += introducer;
        AppendNumber(out, static_cast<int>(rgb >> 16));
        out.push_back(';');
        AppendNumber(out, static_cast<int>((rgb >> 8) & 0xFF));
        out.push_back(';');
        AppendNumber(out, static_cast<int>(rgb & 0xFF));
        out.push_back('m');
    }

    void AppendIndexedColour(std::string& out, const char* introducer, uint32_t index)
    {
        out += introducer;
        AppendNumber(out, static_cast<int>(index));
        out.push_back('m');
    }

    uint32_t Packed(Rgb colour)
    {
        return (uint32_t { colour.R } << 16) | (uint32_t { colour.G } << 8) | colour.B;
    }

} // namespace

uint8_t NearestCubeColour(Rgb colour)
{
    static constexpr uint8_t levels[6] = { 0, 95, 135, 175, 215, 255 };
    auto distance = [&](int r, int g, int b) {
        return (r - colour.R) * (r - colour.R) + (g - colour.G) * (g - colour.G)
            + (b - colour.B) * (b - colour.B);
    };
    int best = 16, best_distance = distance(0, 0, 0);
    for (int i = 17; i < 256; ++i) {
        int d;
        if (i < 232) {
            const int n = i - 16;
            d = distance(levels[n / 36], levels[n / 6 % 6], levels[n % 6]);
        } else {
            const int grey = 8 + 10 * (i - 232);
            d = distance(grey, grey, grey);
        }
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return static_cast<uint8_t>(best);
}

void TerminalWriter::SetColourMode(ColourMode mode)
{
    m_mode = mode; // Render compares it with the mode the screen was drawn in.
}

ColourMode TerminalWriter::Mode() const
{
    return m_mode;
}

void TerminalWriter::Invalidate()
{
    m_drawn = false;
    m_caret_column = -1;
    m_caret_row = -1;
    m_cursor = CursorState::Unknown;
}

TerminalWriter::Pen TerminalWriter::PenFor(const Frame& frame, uint8_t attribute) const
{
    // Bit 7 is the blink bit or the fourth bit of the background, as the intensity switch
    // says.
    const int foreground = attribute & 0x0F;
    const int background = frame.Blink ? (attribute >> 4) & 0x07 : attribute >> 4;
    const bool blink = frame.Blink && (attribute & 0x80) != 0;
    if (m_mode == ColourMode::TrueColour)
        return { Packed(frame.Colours[foreground]), Packed(frame.Colours[background]), blink };
    if (m_mode == ColourMode::Cube256)
        return { m_cube[foreground], m_cube[background], blink };
    return { static_cast<uint32_t>(foreground), static_cast<uint32_t>(background), blink };
}

// The shortest explicit move: CUF or CHA along the row the cursor stands on, else CUP. A
// parameter of 1 is left out, as ECMA-48 lets it default.
void TerminalWriter::MoveTo(std::string& out, int column, int row)
{
    if (column == m_caret_column && row == m_caret_row)
        return;
    if (m_caret_column >= 0 && row == m_caret_row) {
        const int forward = column - m_caret_column;
        const int cha_length = column == 0 ? 3 : 3 + Digits(column + 1);
        if (forward > 0 && (forward == 1 ? 3 : 3 + Digits(forward)) < cha_length) {
            out += "\x1b["; // CUF: cursor forward
            if (forward > 1)
                AppendNumber(out, forward);
            out.push_back('C');
        } else {
            out += "\x1b["; // CHA: cursor to a column of this row
            if (column > 0)
                AppendNumber(out, column + 1);
            out.push_back('G');
        }
    } else {
        out += "\x1b["; // CUP: cursor to row;column
        if (row > 0 || column > 0)
            AppendNumber(out, row + 1);
        if (column > 0) {
            out.push_back(';');
            AppendNumber(out, column + 1);
        }
        out.push_back('H');
    }
    m_caret_column = column;
    m_caret_row = row;
}

void TerminalWriter::SetPen(std::string& out, Pen pen)
{
    if (pen == m_pen)
        return;
    if (m_mode == ColourMode::TrueColour) {
        // Each direct colour goes in an SGR of its own: some terminals mis-read one mixed
        // with other parameters.
        if (pen.Foreground != m_pen.Foreground)
            AppendDirectColour(out, "\x1b[38;2;", pen.Foreground); // foreground r;g;b
        if (pen.Background != m_pen.Background)
            AppendDirectColour(out, "\x1b[48;2;", pen.Background); // background r;g;b
        if (pen.Blink != m_pen.Blink)
            out += pen.Blink ? "\x1b[5m" : "\x1b[25m"; // blink on / off
    } else if (m_mode == ColourMode::Cube256) {
        // Each palette colour in an SGR of its own, as with direct colours.
        if (pen.Foreground != m_pen.Foreground)
            AppendIndexedColour(out, "\x1b[38;5;", pen.Foreground); // foreground entry
        if (pen.Background != m_pen.Background)
            AppendIndexedColour(out, "\x1b[48;5;", pen.Background); // background entry
        if (pen.Blink != m_pen.Blink)
            out += pen.Blink ? "\x1b[5m" : "\x1b[25m"; // blink on / off
    } else {
        // One SGR with the changed fields: foreground 30-37/90-97, background
        // 40-47/100-107, blink 5/25. Bright colours are never drawn as bold.
        bool first = true;
        out += "\x1b[";
        if (pen.Foreground != m_pen.Foreground) {
            const int ansi = g_ansi_order[pen.Foreground & 7];
            AppendParameter(out, first, (pen.Foreground < 8 ? 30 : 90) + ansi);
        }
        if (pen.Background != m_pen.Background) {
            const int ansi = g_ansi_order[pen.Background & 7];
            AppendParameter(out, first, (pen.Background < 8 ? 40 : 100) + ansi);
        }
        if (pen.Blink != m_pen.Blink)
            AppendParameter(out, first, pen.Blink ? 5 : 25);
        out.push_back('m');
    }
    m_pen = pen;
}

std::string TerminalWriter::Render(const Frame& frame)
{
    assert(frame.Columns > 0 && frame.Rows > 0);
    assert(frame.Cells.size() == static_cast<size_t>(frame.Columns) * frame.Rows * 2);
    const bool full = !m_drawn || m_last_mode != m_mode || frame.Columns != m_last.Columns
        || frame.Rows != m_last.Rows;

    if (m_mode == ColourMode::Cube256 && (!m_cube_known || frame.Colours != m_cube_for)) {
        for (int i = 0; i < 16; ++i)
            m_cube[i] = NearestCubeColour(frame.Colours[i]);
        m_cube_for = frame.Colours;
        m_cube_known = true;
    }

    // Beside changed cells, a changed colour redraws the cells that show it (only direct and
    // palette colours show the DAC), and a changed intensity switch those with bit 7 set.
    uint32_t changed_colours = 0;
    bool blink_changed = false;
    if (!full) {
        if (m_mode != ColourMode::Ansi16) {
            for (int i = 0; i < 16; ++i) {
                if (frame.Colours[i] != m_last.Colours[i])
                    changed_colours |= 1u << i;
            }
        }
        blink_changed = frame.Blink != m_last.Blink;
    }
    const bool attributes_matter = changed_colours != 0 || blink_changed;
    const uint8_t* cells = frame.Cells.data();
    const uint8_t* last = full ? nullptr : m_last.Cells.data();
    auto dirty = [&](size_t i) {
        if (full || cells[i] != last[i] || cells[i + 1] != last[i + 1])
            return true;
        const uint8_t attribute = cells[i + 1];
        if (blink_changed && (attribute & 0x80) != 0)
            return true;
        const int background = frame.Blink ? (attribute >> 4) & 0x07 : attribute >> 4;
        return (changed_colours & ((1u << (attribute & 0x0F)) | (1u << background))) != 0;
    };
    const size_t row_bytes = static_cast<size_t>(frame.Columns) * 2;
    auto row_dirty = [&](int row) {
        const size_t start = static_cast<size_t>(row) * row_bytes;
        return full || attributes_matter
            || std::memcmp(cells + start, last + start, row_bytes) != 0;
    };

    size_t dirty_cells = 0;
    for (int row = 0; row < frame.Rows; ++row) {
        if (!row_dirty(row))
            continue;
        const size_t start = static_cast<size_t>(row) * row_bytes;
        for (size_t i = start; i < start + row_bytes; i += 2)
            dirty_cells += dirty(i) ? 1 : 0;
    }

    // The cursor stays inside the mode: nothing outside it belongs to this screen.
    const int cursor_column = std::clamp(frame.CursorColumn, 0, frame.Columns - 1);
    const int cursor_row = std::clamp(frame.CursorRow, 0, frame.Rows - 1);
    const CursorState cursor = frame.CursorVisible ? CursorState::Shown : CursorState::Hidden;
    if (dirty_cells == 0 && cursor_column == m_caret_column && cursor_row == m_caret_row
        && cursor == m_cursor) {
        m_last.Colours = frame.Colours; // unseen in Ansi16, yet the base of the next compare
        m_last.Blink = frame.Blink;
        return {};
    }

    const size_t max_move = 4 + Digits(frame.Rows) + Digits(frame.Columns);
    const size_t max_sgr = m_mode == ColourMode::TrueColour ? g_max_sgr_true_colour
        : m_mode == ColourMode::Cube256                     ? g_max_sgr_cube
                                                            : g_max_sgr_ansi16;
    const size_t reserved
        = g_fixed + max_sgr + max_move + dirty_cells * (max_move + max_sgr + g_max_glyph);
    std::string out;
    out.reserve(reserved);

    if (full) {
        out += "\x1b[0m"; // SGR 0: every attribute off, the pen in a known state
        m_pen = Pen {};
        // Erase the screen in the PC's black (terminals erase in the current background),
        // so that a terminal larger than the mode shows black beside and below it, and
        // nothing of a larger mode or a notice stays.
        SetPen(out, { UnknownColour, PenFor(frame, 0x00).Background, false });
        out += "\x1b[2J";
        m_caret_column = -1;
        m_caret_row = -1;
    }
    // Hidden before the drawing, shown after it: the cursor never runs along the changes.
    if (cursor == CursorState::Hidden && m_cursor != CursorState::Hidden)
        out += "\x1b[?25l"; // hide the cursor

    for (int row = 0; row < frame.Rows; ++row) {
        if (!row_dirty(row))
            continue;
        const size_t start = static_cast<size_t>(row) * row_bytes;
        for (int column = 0; column < frame.Columns; ++column) {
            const size_t i = start + static_cast<size_t>(column) * 2;
            if (!dirty(i))
                continue;
            MoveTo(out, column, row);
            SetPen(out, PenFor(frame, cells[i + 1]));
            out += Cp437Utf8(cells[i]);
            // After the last column terminals differ (pending wrap or one column further
            // on a wider terminal), so the next cell is reached by an explicit move.
            m_caret_column = column + 1 < frame.Columns ? column + 1 : -1;
            m_caret_row = m_caret_column < 0 ? -1 : row;
        }
    }

    MoveTo(out, cursor_column, cursor_row);
    if (cursor == CursorState::Shown && m_cursor != CursorState::Shown)
        out += "\x1b[?25h"; // show the cursor
    m_cursor = cursor;

    assert(out.size() <= reserved);
    m_last = frame; // the vector keeps its storage: no allocation once the geometry holds
    m_last_mode = m_mode;
    m_drawn = true;
    return out;
}

} // namespace pc
