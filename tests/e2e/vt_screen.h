#pragma once
// What a user's terminal shows, kept by libvterm: glyphs, the 16 colour indices (or 24-bit
// colours) exactly as the program chose them, bold and blink apart from the colour, the
// cursor, the alternate screen, the mouse mode and the title. Queries the program sends
// (device attributes, cursor position) produce answers that the owner hands back to it.
// Rows and columns are 1-based, as the programs count them.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

// A colour as the program set it: the terminal's default, an index of the palette (0-15 for
// SGR 30-37, 90-97, 40-47, 100-107), or 24-bit (SGR 38;2 and 48;2).
struct VtColour {
    enum class Kind : uint8_t { Default, Indexed, Rgb };
    Kind Type = Kind::Default;
    uint8_t Index = 0;
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;

    static VtColour Default() { return {}; }
    static VtColour Indexed(int index)
    {
        return { .Type = Kind::Indexed, .Index = static_cast<uint8_t>(index) };
    }
    static VtColour Rgb(int red, int green, int blue)
    {
        return { .Type = Kind::Rgb,
            .Red = static_cast<uint8_t>(red),
            .Green = static_cast<uint8_t>(green),
            .Blue = static_cast<uint8_t>(blue) };
    }
    friend bool operator==(const VtColour&, const VtColour&) = default;
};
std::ostream& operator<<(std::ostream& out, const VtColour& colour);

struct VtCell {
    char32_t Glyph = U' ';
    VtColour Foreground;
    VtColour Background;
    bool Bold = false;
    bool Blink = false;
    bool Reverse = false;
    bool Underline = false;
};
std::ostream& operator<<(std::ostream& out, const VtCell& cell);

struct VtPos {
    int Column = 1;
    int Row = 1;
    friend bool operator==(const VtPos&, const VtPos&) = default;
};
std::ostream& operator<<(std::ostream& out, const VtPos& pos);

class VtScreen {
public:
    VtScreen(int rows, int columns);
    ~VtScreen();
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;

    // Output of the program, in any pieces.
    void Feed(std::string_view bytes);
    // What the terminal answered since the last call, to be written back to the program.
    std::string TakeAnswers();
    void Resize(int rows, int columns);

    int Rows() const;
    int Columns() const;

    // The glyphs of a row as UTF-8, every column, an empty cell as a blank.
    std::string Text(int row) const;
    // count cells of a row from column on, as UTF-8.
    std::string Text(int column, int row, int count) const;
    // The row without its trailing blanks.
    std::string Line(int row) const;
    VtCell Cell(int column, int row) const;
    // Where a UTF-8 text first appears within one row, scanning rows from the top.
    std::optional<VtPos> Find(std::string_view utf8) const;
    bool Contains(std::string_view utf8) const { return Find(utf8).has_value(); }
    // Every row as Line() gives it, numbered, one per line: for failure messages.
    std::string Dump() const;

    bool CursorVisible() const { return m_cursor_visible; }
    VtPos CursorPos() const;
    bool AltScreen() const { return m_alt_screen; }
    // The mouse tracking mode (VTERM_PROP_MOUSE_*): 0 none, 1 clicks, 2 drags, 3 all moves.
    int MouseMode() const { return m_mouse_mode; }
    bool MouseReporting() const { return m_mouse_mode != 0; }
    const std::string& Title() const { return m_title; }

private:
    friend struct VtScreenCallbacks; // libvterm's callbacks fill the fields below

    VTerm* m_vt = nullptr;
    VTermScreen* m_screen = nullptr;
    std::string m_answers;
    bool m_cursor_visible = true;
    bool m_alt_screen = false;
    int m_mouse_mode = 0;
    std::string m_title;
};

void AppendUtf8(std::string& out, char32_t c);

// The colour mode the programs run in: 16 colours (KARU_COLORS=16, the user's choice of
// the theme's colours), the 256-colour palette (TERM=xterm-256color alone, as the harness
// announces it) or 24-bit (COLORTERM=truecolor, as most desktop terminals announce).
// PtyApp::Start announces the current one; PcColour and ScreenExpectation read colours
// back in it.
enum class ColourMode { Ansi16, Cube256, TrueColour };
void SetColourMode(ColourMode mode);
ColourMode CurrentColourMode();

// The colour a PC attribute colour (0-15) shows as on a VGA with its power-on palette.
VtColour VgaColour(int pc_colour);
// How a PC attribute colour reads back in the current colour mode. With 16 colours it is
// drawn as the ANSI index of the same colour (red 1, blue 4, where the PC has blue 1 and
// red 4), bright ones as 8-15; with 256 colours as the palette entry nearest its VGA
// colour; with 24-bit colour as its VGA colour.
VtColour PcColour(int pc_colour);

// What a test expects to see on the programs' screens, cell by cell. Mismatches() lists
// every difference in words, so that a test can wait until there is none and otherwise
// print them all.
class ScreenExpectation {
public:
    // A UTF-8 text from column on.
    ScreenExpectation& Text(int column, int row, std::string utf8);
    // count cells from column on in a PC attribute, with bright backgrounds (bit 7 is a
    // bright background, never blink); no bold, blink or reverse on top.
    ScreenExpectation& Attr(int column, int row, int attribute, int count = 1);
    ScreenExpectation& Condition(std::string what, std::function<bool(const VtScreen&)> check);

    std::vector<std::string> Mismatches(const VtScreen& screen) const;
    bool Holds(const VtScreen& screen) const { return Mismatches(screen).empty(); }

private:
    std::vector<std::pair<std::string, std::function<std::optional<std::string>(const VtScreen&)>>>
        m_checks;
};

} // namespace e2e
