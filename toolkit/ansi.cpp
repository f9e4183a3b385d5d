/*
 * Interprets a stream of characters as text and ESC[ sequences and writes cells into the screen
 * buffer. Each character enters through AnsiPutChar, which goes by InEscape to collect a sequence
 * or to write text; the final character of a sequence makes Act apply it. Cursor, parameters and
 * modes live in the shared g_ansi, so a sequence may be split over several calls. The colour is
 * the toolkit-wide CurrentAttr, so other code that draws with it sees the change.
 */
#include "toolkit/ansi.h"

#include "toolkit/screen.h"

#include <algorithm>
#include <string>

namespace tk {

namespace {
    AnsiState g_ansi;

    // The writer's window, 1-based and inclusive, from the console window.
    struct Bounds {
        int L, T, R, B;
    };
    Bounds Window()
    {
        const ConsoleRect& w = Screen().ConsoleWindow;
        // The console window counts from 0 and the writer from 1, which is why calls to ScrollRect
        // take 1 off again.
        return { w.Left() + 1, w.Top() + 1, w.Right() + 1, w.Bottom() + 1 };
    }

    // The cursor is not limited, but it stays a 16-bit quantity as the files expect.
    int Limit(long value)
    {
        return static_cast<int>(std::clamp(value, -32768L, 32767L));
    }

    // The number of the digits being read; a number beyond 16 bits counts as 65535.
    int Number()
    {
        long n = 0;
        for (char d : g_ansi.Digits.View())
            n = std::min(n * 10 + (d - '0'), 65535L);
        return static_cast<int>(n);
    }

    // ParamIndex can stand one past the array after too many semicolons, so it is held to the last
    // stored parameter.
    size_t LastParam()
    {
        return std::min<size_t>(static_cast<size_t>(g_ansi.ParamIndex), g_ansi.Params.size() - 1);
    }

    void StoreParam()
    {
        if (static_cast<size_t>(g_ansi.ParamIndex) < g_ansi.Params.size())
            g_ansi.Params[g_ansi.ParamIndex] = static_cast<uint16_t>(Number());
    }

    void BeginSequence()
    {
        g_ansi.InEscape = true;
        // -1 means that '[' is still due. The parameters are zeroed below so that an omitted one
        // reads as 0.
        g_ansi.ParamIndex = -1;
        g_ansi.Digits.SetLength(0);
        g_ansi.Params = {};
    }

    // A cell off the screen is dropped: the writer never reaches outside video memory.
    void PutCell(int col, int row, char c)
    {
        const ScreenState& s = Screen();
        if (col < 1 || col > s.ScreenCols || row < 1 || row > s.ScreenRows)
            return;
        // One cell stored directly: the writer runs per character of whole ANSI files.
        const size_t offset
            = static_cast<size_t>(row - 1) * s.RowBytes + static_cast<size_t>(col - 1) * 2;
        if (offset + 1 < ScreenBufferSize()) {
            uint8_t* cell = ScreenBuffer() + offset;
            cell[0] = static_cast<uint8_t>(c);
            cell[1] = s.CurrentAttr;
        }
    }

    void LineFeed()
    {
        const Bounds w = Window();
        g_ansi.Row = Limit(g_ansi.Row + 1L);
        g_ansi.Col = w.L;
        // Below the bottom edge the window scrolls by one line and the cursor is set to the last
        // line, however far below it stood.
        if (g_ansi.Row > w.B) {
            ScrollRect(w.L - 1, w.T - 1, w.R - 1, w.B - 1, ScrollUpOne);
            g_ansi.Row = w.B;
        }
    }

    void PutPlain(char c)
    {
        const Bounds w = Window();
        switch (c) {
        case AnsiEsc:
            BeginSequence();
            return;
        case '\t':
            // Tab stops are the screen columns 8, 16, 24 and so on, whatever the window's left
            // edge: from 1 to 8, from 8 to 16, at most to the right edge.
            g_ansi.Col = std::min((g_ansi.Col / 8 + 1) * 8, w.R);
            return;
        case '\r':
            g_ansi.Col = w.L;
            return;
        case '\n':
            LineFeed();
            return;
        case '\b':
            if (g_ansi.Col > w.L) {
                --g_ansi.Col;
                PutCell(g_ansi.Col, g_ansi.Row, ' ');
            }
            return;
        default:
            break;
        }
        // The wrap happens when the character after the one in the last column arrives.
        if (g_ansi.Col > w.R) {
            if (g_ansi.NoWrap)
                g_ansi.Col = w.R;
            else
                LineFeed();
        }
        PutCell(g_ansi.Col, g_ansi.Row, c);
        g_ansi.Col = Limit(g_ansi.Col + 1L);
    }

    void SelectGraphicRendition()
    {
        // The last number has no ';' behind it and is stored only here. Parameters then act from
        // left to right: 0;1;33 gives 07h, 0Fh and 0Eh. ESC[m has the single parameter 0 and
        // resets to 07h. The bright bit outlives a change of foreground until 0 or 7 sets the
        // whole attribute.
        StoreParam();
        uint8_t& attr = Screen().CurrentAttr;
        for (size_t i = 0; i <= LastParam(); ++i) {
            const uint16_t p = g_ansi.Params[i];
            if (p == 0)
                attr = 0x07;
            else if (p == 1)
                attr |= 0x08; // bold: the bright foreground
            else if (p == 5)
                attr |= 0x80; // blink, or a bright background with blinking off
            else if (p == 7)
                attr = 0x70; // reverse
            else if (p >= 30 && p <= 37)
                attr = (attr & 0xF8) | g_ansi.Colours[p - 30];
            else if (p >= 40 && p <= 47)
                attr = static_cast<uint8_t>((attr & 0x8F) | g_ansi.Colours[p - 40] << 4);
        }
    }

    // Acts on a final character; false when c is none, so it is written as text.
    bool Act(char c)
    {
        const Bounds w = Window();
        const bool one_field = g_ansi.ParamIndex == 0; // no ";" seen
        // n is the field being read when the final character came. In ESC[5;10H the 5 is already
        // in Params[0] and n is 10, so n is the column.
        const int n = Number();
        switch (c) {
        case 'A':
            if (one_field)
                g_ansi.Row = Limit(g_ansi.Row - static_cast<long>(n));
            return true;
        case 'B':
            g_ansi.Row = Limit(g_ansi.Row + static_cast<long>(n));
            return true;
        case 'C':
            g_ansi.Col = Limit(g_ansi.Col + static_cast<long>(n));
            return true;
        case 'D':
            g_ansi.Col = Limit(g_ansi.Col - static_cast<long>(n));
            return true;
        case 'H':
        case 'f':
            g_ansi.Col = Limit(w.L - 1L + n);
            g_ansi.Row = Limit(w.T - 1L + g_ansi.Params[0]);
            return true;
        case 'J':
            if (!g_ansi.NoClear && one_field && g_ansi.Digits == "2") {
                ScrollRect(w.L - 1, w.T - 1, w.R - 1, w.B - 1, ScrollClear);
                g_ansi.Col = w.L;
                g_ansi.Row = w.T;
            }
            return true;
        case 'K':
            if (one_field) {
                // The cursor may stand left of the screen, so blanking starts at column 1 at the
                // earliest.
                for (int col = std::max(g_ansi.Col, 1); col <= w.R; ++col)
                    PutCell(col, g_ansi.Row, ' ');
                g_ansi.Col = w.R;
            }
            return true;
        case 'm':
            SelectGraphicRendition();
            return true;
        case 's':
            g_ansi.SavedCol = g_ansi.Col;
            g_ansi.SavedRow = g_ansi.Row;
            return true;
        case 'u':
            g_ansi.Col = g_ansi.SavedCol;
            g_ansi.Row = g_ansi.SavedRow;
            return true;
        case 'h':
            g_ansi.NoWrap = !g_ansi.NoWrap;
            return true;
        case 'l':
        case 'p':
            return true;
        default:
            return false;
        }
    }

    void PutInSequence(char c)
    {
        if (g_ansi.ParamIndex < 0) {
            if (c == '[')
                g_ansi.ParamIndex = 0;
            else
                g_ansi.InEscape = false; // dropped with the ESC
            return;
        }
        if (c >= '0' && c <= '9') {
            g_ansi.Digits += c;
            return;
        }
        if (c == ';') {
            StoreParam();
            g_ansi.Digits.SetLength(0);
            // Stops at the array size, where StoreParam drops what follows.
            if (static_cast<size_t>(g_ansi.ParamIndex) < g_ansi.Params.size())
                ++g_ansi.ParamIndex;
            return;
        }
        // Cleared before acting, so the sequence is over in either case. A final character that
        // Act does not know is written as text: ESC[5x shows x.
        g_ansi.InEscape = false;
        if (!Act(c))
            PutPlain(c);
    }
} // namespace

AnsiState& Ansi()
{
    return g_ansi;
}

void ResetAnsi()
{
    // Also puts NoWrap, NoClear, BaseAttr and the colour table back to their defaults.
    g_ansi = {};
}

void InitAnsi()
{
    ResetAnsi();
    Screen().CurrentAttr = 0x07;
}

void AnsiPutChar(char c)
{
    // An ESC inside a sequence goes to PutPlain, which starts a new sequence and discards the
    // unfinished one.
    if (g_ansi.InEscape && c != AnsiEsc)
        PutInSequence(c);
    else
        PutPlain(c);
}

void AnsiWriteZ(std::string_view text)
{
    for (char c : text) {
        if (c == '\0')
            return;
        AnsiPutChar(c);
    }
}

void AnsiGotoXY(int col, int row)
{
    const std::string sequence
        = std::string(1, AnsiEsc) + '[' + std::to_string(row) + ';' + std::to_string(col) + 'H';
    AnsiWriteZ(sequence);
}

void AnsiWriteAt(int col, int row, std::string_view s)
{
    // The digits are ANSI colours and pass through Colours: BaseAttr 17h sends ESC[37;41m, which
    // makes the background 4. The position sent next is counted from the console window's corner.
    const std::string colours = std::string(1, AnsiEsc) + "[3" + std::to_string(g_ansi.BaseAttr & 7)
        + ";4" + std::to_string(g_ansi.BaseAttr >> 4) + 'm';
    AnsiWriteZ(colours);
    AnsiGotoXY(col, row);
    for (char c : s)
        AnsiPutChar(c);
}

int AnsiCol()
{
    return g_ansi.Col;
}

int AnsiRow()
{
    return g_ansi.Row;
}

} // namespace tk
