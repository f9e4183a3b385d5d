#pragma once
// The terminal writer: a frame of PC text cells in, ECMA-48 bytes out. Only what changed
// since the last frame is sent: a changed cell costs a cursor move (none when it follows
// the last cell written), the SGR fields that changed, and the glyph as UTF-8. An
// unchanged frame costs nothing.

#include "platform/pc/video.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

enum class ColourMode {
    Ansi16, // SGR 30-37/90-97 and 40-47/100-107 by attribute colour index
    Cube256, // SGR 38;5 / 48;5 with the 256-colour entry nearest to the colour of the DAC
    TrueColour, // SGR 38;2 / 48;2 with the colours of the DAC
};

// The entry of the 256-colour palette that shows a colour best: of the 6 x 6 x 6 cube
// (16-231, levels 0, 95, 135, 175, 215, 255) and the grey ramp (232-255, 8 to 238 in steps
// of 10), the one at the least squared distance; the lower index where two are as near.
// The first 16 entries are left out: they are the user's theme, not fixed colours.
uint8_t NearestCubeColour(Rgb colour);

struct Frame {
    int Columns = 80;
    int Rows = 25;
    std::vector<uint8_t> Cells; // Columns x Rows pairs of character, attribute
    bool Blink = false; // attribute bit 7: blink (true) or bright background (false)
    std::array<Rgb, 16> Colours {}; // what each attribute colour shows as (TrueColour)
    bool CursorVisible = false;
    int CursorColumn = 0; // 0-based
    int CursorRow = 0;
};

class TerminalWriter {
public:
    void SetColourMode(ColourMode mode);
    ColourMode Mode() const;
    // The bytes that bring the terminal from the last frame rendered to this one. After
    // construction or Invalidate() the whole frame is drawn.
    std::string Render(const Frame& frame);
    // The terminal's screen is unknown (after a resize, a resume, a notice): the next
    // Render draws everything, starting with the SGR state reset.
    void Invalidate();

private:
    // The SGR state of the terminal as this writer set it. A colour is the attribute colour
    // index (Ansi16), the palette entry (Cube256) or 0xRRGGBB (TrueColour); UnknownColour
    // after "\x1b[0m" or when unknown.
    static constexpr uint32_t UnknownColour = 0xFFFFFFFF;
    struct Pen {
        uint32_t Foreground = UnknownColour;
        uint32_t Background = UnknownColour;
        bool Blink = false;
        friend bool operator==(const Pen&, const Pen&) = default;
    };
    enum class CursorState : uint8_t { Unknown, Shown, Hidden };

    Pen PenFor(const Frame& frame, uint8_t attribute) const;
    void MoveTo(std::string& out, int column, int row);
    void SetPen(std::string& out, Pen pen);

    // The palette entries of the 16 colours in Cube256, for the colours they were found for.
    std::array<uint8_t, 16> m_cube {};
    std::array<Rgb, 16> m_cube_for {};
    bool m_cube_known = false;

    ColourMode m_mode = ColourMode::Ansi16;
    bool m_drawn = false; // m_last and m_last_mode are what the terminal shows
    Frame m_last;
    ColourMode m_last_mode = ColourMode::Ansi16;
    Pen m_pen;
    // Where the terminal cursor stands; -1 when unknown (first, and after the last column of
    // a row, where terminals differ in their pending wrap).
    int m_caret_column = -1;
    int m_caret_row = -1;
    CursorState m_cursor = CursorState::Unknown;
};

} // namespace pc
