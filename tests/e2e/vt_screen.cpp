/*
 * Feeds a program's terminal output to libvterm, reads the resulting screen back in 1-based cells
 * and compares it with what a test expects. Bytes enter through Feed(); during that call libvterm
 * runs the callbacks, which store modes, title and answers in the VtScreen, while cells and the
 * cursor are fetched from libvterm at each query. ScreenExpectation collects described checks that
 * run only when Mismatches() is given a screen. Its attribute checks get their colours from
 * PcColour(), which reads one mode shared by the whole process, so SetColourMode() has to match
 * the program's mode before the checks run.
 */
#include "e2e/vt_screen.h"

#include <vterm.h>

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <utility>
#include <vector>

namespace e2e {

// libvterm takes plain C function pointers, so these are static and get their VtScreen back from
// the user pointer that the constructor registered. A struct of its own can be named as a friend
// and so reach the private fields.
struct VtScreenCallbacks {
    static int SetTermProp(VTermProp prop, VTermValue* value, void* user)
    {
        auto* self = static_cast<VtScreen*>(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            self->m_cursor_visible = value->boolean != 0;
            break;
        case VTERM_PROP_ALTSCREEN:
            self->m_alt_screen = value->boolean != 0;
            break;
        case VTERM_PROP_MOUSE:
            self->m_mouse_mode = value->number;
            break;
        case VTERM_PROP_TITLE:
            self->m_title = value->string ? value->string : "";
            break;
        default:
            break;
        }
        return 1; // accepted: libvterm only records a mode the callback takes
    }

    static void Output(const char* bytes, size_t length, void* user)
    {
        static_cast<VtScreen*>(user)->m_answers.append(bytes, length);
    }

    // libvterm keeps 256 colours but does not answer for them: like xterm, the terminal
    // tells the colour of palette entry 255 when asked (OSC 4 ; 255 ; ?).
    static int Osc(const char* command, size_t length, void* user)
    {
        // The whole command has to match; 0 tells libvterm that the sequence was not handled, so
        // queries for other palette entries get no answer.
        if (std::string_view(command, length) != "4;255;?")
            return 0;
        static_cast<VtScreen*>(user)->m_answers += "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\";
        return 1;
    }
};

namespace {

    // libvterm keeps the pointer to this table and does not copy it, so it must outlive each
    // VtScreen. Damage and cursor moves need no callback because Cell(), Text() and CursorPos()
    // ask libvterm for the present state.
    const VTermScreenCallbacks g_callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = VtScreenCallbacks::SetTermProp,
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = nullptr,
        .sb_popline = nullptr,
    };

    VtColour ColourOf(const VTermColor& colour, bool background)
    {
        // The default test has to come first: libvterm marks a default colour by a flag beside an
        // ordinary colour value, so the tests below would report that value and lose the fact that
        // the program chose no colour.
        if (background ? VTERM_COLOR_IS_DEFAULT_BG(&colour) : VTERM_COLOR_IS_DEFAULT_FG(&colour))
            return VtColour::Default();
        if (VTERM_COLOR_IS_INDEXED(&colour))
            return VtColour::Indexed(colour.indexed.idx);
        return VtColour::Rgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
    }

    // Turns UTF-8 into one element per code point, so that a length or an index can count cells.
    // It checks nothing and expects well-formed input.
    std::u32string DecodeUtf8(std::string_view text)
    {
        std::u32string out;
        for (size_t i = 0; i < text.size();) {
            auto lead = static_cast<unsigned char>(text[i]);
            int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
            // The mask keeps the payload bits of the lead byte. For C3 A4, extra is 1 and the mask
            // 1Fh, which leaves 3; the loop then makes 3 << 6 | 24h = E4h, the letter ä.
            char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
            for (int k = 1; k <= extra && i + k < text.size(); ++k)
                c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            out.push_back(c);
            i += extra + 1;
        }
        return out;
    }

} // namespace

// Appends the shortest UTF-8 form of c, six bits per continuation byte: U+2500 becomes E2 94 80.
// Surrogates and values above 10FFFFh are not rejected, so the caller must pass a real code point.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::ostream& operator<<(std::ostream& out, const VtColour& colour)
{
    switch (colour.Type) {
    case VtColour::Kind::Default:
        return out << "default";
    case VtColour::Kind::Indexed:
        // Without the cast a uint8_t would be printed as a character, not as a number.
        return out << "index " << int(colour.Index);
    case VtColour::Kind::Rgb:
        return out << "rgb(" << int(colour.Red) << "," << int(colour.Green) << ","
                   << int(colour.Blue) << ")";
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const VtCell& cell)
{
    std::string glyph;
    AppendUtf8(glyph, cell.Glyph);
    out << "'" << glyph << "' fg " << cell.Foreground << " bg " << cell.Background;
    if (cell.Bold)
        out << " bold";
    if (cell.Blink)
        out << " blink";
    if (cell.Reverse)
        out << " reverse";
    if (cell.Underline)
        out << " underline";
    return out;
}

std::ostream& operator<<(std::ostream& out, const VtPos& pos)
{
    return out << "column " << pos.Column << " row " << pos.Row;
}

// Registers this object's address with libvterm three times, so a VtScreen must stay where it was
// built; that is why copying is deleted.
VtScreen::VtScreen(int rows, int columns)
    : m_vt(vterm_new(rows, columns))
{
    vterm_set_utf8(m_vt, 1);
    vterm_output_set_callback(m_vt, VtScreenCallbacks::Output, this);
    // Bold stays an attribute: SGR 1;31 must read back as index 1 with bold, so that a
    // test sees exactly which colour the program chose.
    vterm_state_set_bold_highbright(vterm_obtain_state(m_vt), 0);
    m_screen = vterm_obtain_screen(m_vt);
    // Without this libvterm refuses the switch to the alternate screen, and AltScreen() would stay
    // false.
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_set_callbacks(m_screen, &g_callbacks, this);
    // Static because libvterm keeps the pointer; the value initialisation leaves the handlers
    // other than osc null.
    static const VTermParserCallbacks fallbacks = [] {
        VTermParserCallbacks callbacks {};
        callbacks.osc = VtScreenCallbacks::Osc;
        return callbacks;
    }();
    vterm_screen_set_unrecognised_fallbacks(m_screen, &fallbacks, this);
    // libvterm needs a reset before its first input. It comes last so that the properties it sets
    // already reach SetTermProp.
    vterm_screen_reset(m_screen, 1);
}

VtScreen::~VtScreen()
{
    // Frees the screen and state layers too, so m_screen must not be freed on its own.
    vterm_free(m_vt);
}

// libvterm keeps its parser state between calls, so an escape sequence or a UTF-8 character may be
// split over two pieces.
void VtScreen::Feed(std::string_view bytes)
{
    if (!bytes.empty())
        vterm_input_write(m_vt, bytes.data(), bytes.size());
}

std::string VtScreen::TakeAnswers()
{
    // The exchange leaves m_answers empty, so an answer is handed out once and not written to the
    // program twice.
    return std::exchange(m_answers, {});
}

void VtScreen::Resize(int rows, int columns)
{
    vterm_set_size(m_vt, rows, columns);
}

int VtScreen::Rows() const
{
    int rows = 0, columns = 0;
    vterm_get_size(m_vt, &rows, &columns);
    return rows;
}

int VtScreen::Columns() const
{
    int rows = 0, columns = 0;
    vterm_get_size(m_vt, &rows, &columns);
    return columns;
}

// A position outside the screen gives a default VtCell, a blank in default colours. PcColour()
// never yields the default colour, so an Attr() check reaching past the edge fails instead of
// passing unseen.
VtCell VtScreen::Cell(int column, int row) const
{
    VtCell cell;
    VTermScreenCell raw {};
    if (column < 1 || row < 1 || column > Columns() || row > Rows()
        || !vterm_screen_get_cell(m_screen, VTermPos { .row = row - 1, .col = column - 1 }, &raw))
        return cell;
    // An erased cell holds no character; the user sees a blank.
    cell.Glyph = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
    cell.Foreground = ColourOf(raw.fg, false);
    cell.Background = ColourOf(raw.bg, true);
    cell.Bold = raw.attrs.bold;
    cell.Blink = raw.attrs.blink;
    cell.Reverse = raw.attrs.reverse;
    // The underline attribute is a style number, not a flag, so every style counts as underlined.
    cell.Underline = raw.attrs.underline != 0;
    return cell;
}

// Counts cells, not characters: a double-width glyph uses up two, and combining marks come out
// with their base character. The text ends at the right edge, so it can cover fewer than count
// cells, and a row outside the screen gives an empty string.
std::string VtScreen::Text(int column, int row, int count) const
{
    std::string out;
    for (int x = column; x < column + count && x <= Columns(); ++x) {
        VTermScreenCell raw {};
        if (!vterm_screen_get_cell(m_screen, VTermPos { .row = row - 1, .col = x - 1 }, &raw))
            break;
        if (raw.chars[0] == 0) {
            out.push_back(' ');
            continue;
        }
        if (raw.chars[0] == 0xFFFFFFFFu)
            continue; // the right half of a double-width glyph
        for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && raw.chars[k] != 0; ++k)
            AppendUtf8(out, raw.chars[k]);
    }
    return out;
}

std::string VtScreen::Text(int row) const
{
    return Text(1, row, Columns());
}

std::string VtScreen::Line(int row) const
{
    std::string text = Text(row);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::optional<VtPos> VtScreen::Find(std::string_view utf8) const
{
    std::u32string wanted = DecodeUtf8(utf8);
    // An empty text counts as found at column 1, row 1, so Contains("") is true.
    if (wanted.empty())
        return VtPos {};
    const int columns = Columns();
    for (int row = 1; row <= Rows(); ++row) {
        // One element per column, whatever the glyph's length in UTF-8, keeps the index equal to
        // the column less one: a match at index 4 is column 5. Text that wraps onto the next row
        // is not found.
        std::u32string glyphs;
        for (int column = 1; column <= columns; ++column)
            glyphs.push_back(Cell(column, row).Glyph);
        size_t at = glyphs.find(wanted);
        if (at != std::u32string::npos)
            return VtPos { .Column = static_cast<int>(at) + 1, .Row = row };
    }
    return std::nullopt;
}

std::string VtScreen::Dump() const
{
    std::string out = "\n";
    for (int row = 1; row <= Rows(); ++row) {
        std::string number = std::to_string(row);
        // Right-aligns the number in three places, row 7 as "  7 |". The min keeps the unsigned
        // subtraction from wrapping when a number has more than three digits.
        out += std::string(3 - std::min<size_t>(3, number.size()), ' ') + number + " |";
        out += Line(row);
        out += '\n';
    }
    return out;
}

VtPos VtScreen::CursorPos() const
{
    VTermPos pos {};
    vterm_state_get_cursorpos(vterm_obtain_state(m_vt), &pos);
    return VtPos { .Column = pos.col + 1, .Row = pos.row + 1 };
}

namespace {
    // Shared by the whole process and read at each PcColour() call, so a change also affects
    // expectations that were built earlier.
    ColourMode g_colour_mode = ColourMode::Ansi16;
}

void SetColourMode(ColourMode mode)
{
    g_colour_mode = mode;
}

ColourMode CurrentColourMode()
{
    return g_colour_mode;
}

VtColour VgaColour(int pc_colour)
{
    // The VGA's power-on colours: AAh and 55h per channel, brown with half green.
    static constexpr uint8_t rgb[16][3] = { { 0x00, 0x00, 0x00 }, { 0x00, 0x00, 0xAA },
        { 0x00, 0xAA, 0x00 }, { 0x00, 0xAA, 0xAA }, { 0xAA, 0x00, 0x00 }, { 0xAA, 0x00, 0xAA },
        { 0xAA, 0x55, 0x00 }, { 0xAA, 0xAA, 0xAA }, { 0x55, 0x55, 0x55 }, { 0x55, 0x55, 0xFF },
        { 0x55, 0xFF, 0x55 }, { 0x55, 0xFF, 0xFF }, { 0xFF, 0x55, 0x55 }, { 0xFF, 0x55, 0xFF },
        { 0xFF, 0xFF, 0x55 }, { 0xFF, 0xFF, 0xFF } };
    // The mask keeps the index inside the table; higher bits of pc_colour are ignored.
    const uint8_t* c = rgb[pc_colour & 15];
    return VtColour::Rgb(c[0], c[1], c[2]);
}

VtColour PcColour(int pc_colour)
{
    if (g_colour_mode == ColourMode::TrueColour)
        return VgaColour(pc_colour);
    // The VGA colours' nearest entries of the 256-colour cube and grey ramp (AAh is nearest
    // the level AFh, 55h nearest 5Fh; light grey is grey A8h, dark grey 58h).
    static constexpr uint8_t cube[16]
        = { 16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231 };
    if (g_colour_mode == ColourMode::Cube256)
        return VtColour::Indexed(cube[pc_colour & 15]);
    // The PC has blue in bit 0 and red in bit 2, ANSI the other way round, so the table swaps
    // these two bits. Bit 3, the bright half, is added back unchanged: light red 12 gives
    // ansi_order[4] + 8 = 9.
    static constexpr int ansi_order[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };
    return VtColour::Indexed(ansi_order[pc_colour & 7] + (pc_colour & 8));
}

ScreenExpectation& ScreenExpectation::Text(int column, int row, std::string utf8)
{
    std::ostringstream what;
    what << "\"" << utf8 << "\" at " << VtPos { column, row };
    // Takes one cell per code point, so utf8 should hold single-width characters without combining
    // marks.
    const int count = static_cast<int>(DecodeUtf8(utf8).size());
    // Captures by value, since the check runs long after the arguments are gone.
    m_checks.emplace_back(what.str(), [=](const VtScreen& s) -> std::optional<std::string> {
        std::string seen = s.Text(column, row, count);
        if (seen == utf8)
            return std::nullopt;
        return "shows \"" + seen + "\"";
    });
    return *this;
}

ScreenExpectation& ScreenExpectation::Attr(int column, int row, int attribute, int count)
{
    std::ostringstream what;
    what << "attribute " << std::hex << std::uppercase << std::setw(2) << std::setfill('0')
         << attribute << "h" << std::dec << " at " << VtPos { column, row };
    if (count > 1)
        what << " for " << count << " cells";
    m_checks.emplace_back(what.str(), [=](const VtScreen& s) -> std::optional<std::string> {
        // Worked out when the check runs, not when it is added, so the colour mode of that moment
        // counts. Attribute 1Fh splits into foreground 15 and background 1, which with 16 colours
        // are the indices 15 and 4.
        const VtColour foreground = PcColour(attribute & 15);
        const VtColour background = PcColour(attribute >> 4);
        for (int x = column; x < column + count; ++x) {
            VtCell cell = s.Cell(x, row);
            // The first differing cell ends the check, so a long run gives one message. Underline
            // is not compared.
            if (cell.Foreground != foreground || cell.Background != background || cell.Bold
                || cell.Blink || cell.Reverse) {
                std::ostringstream seen;
                seen << "column " << x << " is " << cell << ", wanted fg " << foreground << " bg "
                     << background;
                return seen.str();
            }
        }
        return std::nullopt;
    });
    return *this;
}

// The predicate can only say yes or no, so what should tell enough to explain a failure. check
// must hold a callable, as an empty std::function throws when it is run.
ScreenExpectation& ScreenExpectation::Condition(
    std::string what, std::function<bool(const VtScreen&)> check)
{
    m_checks.emplace_back(std::move(what),
        [check = std::move(check)](const VtScreen& s) -> std::optional<std::string> {
            if (check(s))
                return std::nullopt;
            return "does not hold";
        });
    return *this;
}

// Runs the checks in the order they were added and does not stop at a failure. Without checks the
// list is empty, so Holds() is true.
std::vector<std::string> ScreenExpectation::Mismatches(const VtScreen& screen) const
{
    std::vector<std::string> out;
    for (const auto& [what, check] : m_checks) {
        if (auto mismatch = check(screen))
            out.push_back(what + ": " + *mismatch);
    }
    return out;
}

} // namespace e2e
