#pragma once
// The terminal writer: a frame of PC text cells in, ECMA-48 bytes out. Only what changed
// since the last frame is sent: a changed cell costs a cursor move (none when it follows
// the last cell written), the SGR fields that changed, and the glyph as UTF-8. An
// unchanged frame costs nothing.

#include "platform/video.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

enum class ColourMode {
    Ansi16, // SGR 30-37/90-97 and 40-47/100-107 by attribute colour index
    TrueColour, // SGR 38;2 / 48;2 with the colours of the DAC
};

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
};

} // namespace pc
