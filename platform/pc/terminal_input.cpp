// The terminal input parser. Every key arrives, none is invented, nothing waits unbounded:
// a sequence that stops half way is dropped once it has stalled for the Alt timeout, an
// unknown or overlong one is swallowed whole, and a lone ESC becomes the Esc key when
// nothing followed it within that time. Input is UTF-8 whatever the locale says; each
// character becomes its code page 437 code, and one that code page 437 lacks is dropped.
//
// The sequences, one terminal quirk per table line below:
//   CSI [1;mod[:event]] A B C D H F P Q S Z   xterm, VTE, kitty (arrows, Home, End, F1 F2 F4,
//                                             Shift+Tab)
//   CSI n[;mod[:event]] ~                     xterm, VTE, kitty, rxvt, Linux console
//                                             (Ins Del PgUp PgDn, Home/End as 1 4 7 8,
//                                             F1-F12 as 11-24, Shift+F3-F10 as 25-34)
//   CSI n ^ / CSI n @ / CSI n $               rxvt: the same keys with Ctrl, Ctrl+Shift, Shift
//   CSI a b c d, SS3 a b c d                  rxvt: Shift and Ctrl arrows
//   CSI [ A..E                                Linux console F1-F5
//   SS3 [mod] A B C D H F P Q R S             application cursor keys, F1-F4
//   SS3 M j..y X                              application keypad
//   CSI 27;mod;code ~                         xterm modifyOtherKeys
//   CSI code[:shifted];mod[:event][;text] u   kitty keyboard protocol
//   CSI < b;x;y M / m                         SGR mouse (1006)
//   CSI M b x y                               X10 mouse, from a terminal that ignores 1006
//   CSI 200~ ... CSI 201~                     bracketed paste
//   CSI ? flags u, CSI ? ... c, CSI r;c R     answers: kitty flags, device attributes,
//                                             cursor position; consumed
//   ESC P/]/_ ... BEL or ESC \               DCS, OSC and APC answers; consumed

#include "platform/pc/terminal_input.h"

#include "platform/pc/bios_data.h"
#include "platform/cp437.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc_keys.h"

#include <algorithm>
#include <iterator>

namespace pc {

namespace {

    // Modifier bits as xterm and kitty send them (the parameter is 1 + these bits).
    enum Modifier : int {
        ModShift = 1,
        ModAlt = 2,
        ModCtrl = 4,
        ModCapsLock = 64,
    };

    // kitty's event types, a sub-parameter of the modifiers.
    enum EventType : int {
        EventPress = 1,
        EventRepeat = 2,
        EventRelease = 3,
    };

    // The keys the kitty protocol reports itself: held modifier keys, kept per side.
    enum HeldModifier : uint8_t {
        HeldLeftShift = 1,
        HeldRightShift = 2,
        HeldLeftCtrl = 4,
        HeldRightCtrl = 8,
        HeldLeftAlt = 16,
        HeldRightAlt = 32,
    };

    // kitty's numbers for keys outside Unicode (its private use area).
    enum KittyKey : int {
        KittyKeypadFirst = 57399, // KP_0; then 1-9, decimal, divide, multiply, subtract,
        KittyKeypadEnter = 57414, // add, enter, equal, separator
        KittyKeypadLast = 57416,
        KittyKeypadNavFirst = 57417, // KP_LEFT to KP_DELETE
        KittyKeypadNavLast = 57426,
        KittyLeftShift = 57441,
        KittyLeftCtrl = 57442,
        KittyLeftAlt = 57443,
        KittyRightShift = 57447,
        KittyRightCtrl = 57448,
        KittyRightAlt = 57449,
        KittyModifierLast = 57454, // super, hyper, meta and the level shifts lie between
        PrivateUseFirst = 0xE000,
        PrivateUseLast = 0xF8FF,
    };

    // The keys without a character, and their PC codes plain, with Shift, Ctrl and Alt
    // (Alt wins over Ctrl, Ctrl over Shift, as the BIOS has it).
    enum class Nav : uint8_t {
        Up,
        Down,
        Right,
        Left,
        Home,
        End,
        PgUp,
        PgDn,
        Ins,
        Del,
        F1,
        F2,
        F3,
        F4,
        F5,
        F6,
        F7,
        F8,
        F9,
        F10,
        F11,
        F12,
        BackTab,
    };

    struct PcCodes {
        uint16_t Plain, Shift, Ctrl, Alt;
    };

    constexpr PcCodes g_nav_codes[] = {
        { 0x4800, 0x4800, 0x8D00, 0x9800 }, // Up
        { 0x5000, 0x5000, 0x9100, 0xA000 }, // Down
        { 0x4D00, 0x4D00, 0x7400, 0x9D00 }, // Right
        { 0x4B00, 0x4B00, 0x7300, 0x9B00 }, // Left
        { 0x4700, 0x4700, 0x7700, 0x9700 }, // Home
        { 0x4F00, 0x4F00, 0x7500, 0x9F00 }, // End
        { 0x4900, 0x4900, 0x8400, 0x9900 }, // PgUp
        { 0x5100, 0x5100, 0x7600, 0xA100 }, // PgDn
        { 0x5200, 0x5200, 0x9200, 0xA200 }, // Ins
        { 0x5300, 0x5300, 0x9300, 0xA300 }, // Del
        { 0x3B00, 0x5400, 0x5E00, 0x6800 }, // F1
        { 0x3C00, 0x5500, 0x5F00, 0x6900 }, // F2
        { 0x3D00, 0x5600, 0x6000, 0x6A00 }, // F3
        { 0x3E00, 0x5700, 0x6100, 0x6B00 }, // F4
        { 0x3F00, 0x5800, 0x6200, 0x6C00 }, // F5
        { 0x4000, 0x5900, 0x6300, 0x6D00 }, // F6
        { 0x4100, 0x5A00, 0x6400, 0x6E00 }, // F7
        { 0x4200, 0x5B00, 0x6500, 0x6F00 }, // F8
        { 0x4300, 0x5C00, 0x6600, 0x7000 }, // F9
        { 0x4400, 0x5D00, 0x6700, 0x7100 }, // F10
        { 0x8500, 0x8700, 0x8900, 0x8B00 }, // F11
        { 0x8600, 0x8800, 0x8A00, 0x8C00 }, // F12
        { 0x0F00, 0x0F00, 0x0F00, 0xA500 }, // Shift+Tab, the back tab
    };

    uint16_t NavCode(Nav key, int mods)
    {
        const PcCodes& c = g_nav_codes[static_cast<int>(key)];
        if (mods & ModAlt)
            return c.Alt;
        if (mods & ModCtrl)
            return c.Ctrl;
        if (mods & ModShift)
            return c.Shift;
        return c.Plain;
    }

    // A key sent as CSI or SS3 with a final letter, and the modifiers the final implies.
    struct FinalKey {
        uint8_t Final;
        Nav Key;
        int Mods;
    };

    constexpr FinalKey g_csi_finals[] = {
        { 'A', Nav::Up, 0 }, // xterm, VTE, kitty: CSI A, with modifiers CSI 1;mod A
        { 'B', Nav::Down, 0 },
        { 'C', Nav::Right, 0 },
        { 'D', Nav::Left, 0 },
        { 'H', Nav::Home, 0 },
        { 'F', Nav::End, 0 },
        { 'P', Nav::F1, 0 }, // xterm CSI 1;mod P, kitty CSI P
        { 'Q', Nav::F2, 0 },
        { 'S', Nav::F4, 0 }, // (F3 as CSI R collides with the cursor position report)
        { 'Z', Nav::BackTab, 0 }, // Shift+Tab
        { 'a', Nav::Up, ModShift }, // rxvt: Shift+arrows
        { 'b', Nav::Down, ModShift },
        { 'c', Nav::Right, ModShift },
        { 'd', Nav::Left, ModShift },
    };

    constexpr FinalKey g_ss3_finals[] = {
        { 'A', Nav::Up, 0 }, // application cursor keys
        { 'B', Nav::Down, 0 },
        { 'C', Nav::Right, 0 },
        { 'D', Nav::Left, 0 },
        { 'H', Nav::Home, 0 },
        { 'F', Nav::End, 0 },
        { 'P', Nav::F1, 0 }, // F1-F4 of xterm, VTE and kitty
        { 'Q', Nav::F2, 0 },
        { 'R', Nav::F3, 0 },
        { 'S', Nav::F4, 0 },
        { 'a', Nav::Up, ModCtrl }, // rxvt: Ctrl+arrows
        { 'b', Nav::Down, ModCtrl },
        { 'c', Nav::Right, ModCtrl },
        { 'd', Nav::Left, ModCtrl },
    };

    constexpr FinalKey g_linux_console_finals[] = {
        { 'A', Nav::F1, 0 }, // Linux console: CSI [ A to CSI [ E
        { 'B', Nav::F2, 0 },
        { 'C', Nav::F3, 0 },
        { 'D', Nav::F4, 0 },
        { 'E', Nav::F5, 0 },
    };

    struct TildeKey {
        int Number;
        Nav Key;
        int Mods;
    };

    constexpr TildeKey g_tilde_keys[] = {
        { 1, Nav::Home, 0 }, // Linux console, screen, tmux
        { 2, Nav::Ins, 0 },
        { 3, Nav::Del, 0 },
        { 4, Nav::End, 0 }, // Linux console, screen, tmux
        { 5, Nav::PgUp, 0 },
        { 6, Nav::PgDn, 0 },
        { 7, Nav::Home, 0 }, // rxvt, kitty
        { 8, Nav::End, 0 }, // rxvt, kitty
        { 11, Nav::F1, 0 }, // rxvt and old xterm F1-F4, kitty F1 F2 F4
        { 12, Nav::F2, 0 },
        { 13, Nav::F3, 0 }, // also kitty's F3
        { 14, Nav::F4, 0 },
        { 15, Nav::F5, 0 },
        { 17, Nav::F6, 0 },
        { 18, Nav::F7, 0 },
        { 19, Nav::F8, 0 },
        { 20, Nav::F9, 0 },
        { 21, Nav::F10, 0 },
        { 23, Nav::F11, 0 },
        { 24, Nav::F12, 0 },
        { 25, Nav::F3, ModShift }, // rxvt and Linux console: Shift+F3 to Shift+F10
        { 26, Nav::F4, ModShift },
        { 28, Nav::F5, ModShift },
        { 29, Nav::F6, ModShift },
        { 31, Nav::F7, ModShift },
        { 32, Nav::F8, ModShift },
        { 33, Nav::F9, ModShift },
        { 34, Nav::F10, ModShift },
    };

    // The numeric keypad as the PC gives it with Num Lock on, in kitty's order (KP_0 to
    // KP_SEPARATOR); the SS3 application keypad maps onto the same rows.
    constexpr uint16_t g_keypad_codes[] = {
        0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, // 0-4
        0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939, // 5-9
        0x532E, // decimal
        0x352F, // divide
        0x372A, // multiply
        0x4A2D, // subtract
        0x4E2B, // add
        0x1C0D, // enter
        0x0D3D, // equal (no such key on the PC: the main "=")
        0x332C, // separator (the main ",")
    };

    struct Ss3Keypad {
        uint8_t Final;
        int Index; // into g_keypad_codes
    };

    constexpr Ss3Keypad g_ss3_keypad[] = {
        { 'p', 0 }, // application keypad: SS3 p to SS3 y are 0-9
        { 'q', 1 }, { 'r', 2 }, { 's', 3 }, { 't', 4 }, { 'u', 5 }, { 'v', 6 }, { 'w', 7 },
        { 'x', 8 }, { 'y', 9 }, { 'n', 10 }, // decimal
        { 'o', 11 }, // divide
        { 'j', 12 }, // multiply
        { 'm', 13 }, // subtract
        { 'k', 14 }, // add
        { 'M', 15 }, // enter
        { 'X', 16 }, // equal
        { 'l', 17 }, // separator
    };

    constexpr Nav g_kitty_keypad_nav[] = {
        Nav::Left, Nav::Right, Nav::Up, Nav::Down, Nav::PgUp, Nav::PgDn, Nav::Home, Nav::End,
        Nav::Ins,
        Nav::Del, // KP_LEFT to KP_DELETE
    };

    constexpr std::string_view g_paste_end = "\x1b[201~";

    // The parameters of a control sequence: up to 8 fields of up to 4 colon-separated
    // sub-fields; -1 where a field was left empty.
    struct Params {
        static constexpr int MaxFields = 8;
        static constexpr int MaxSubFields = 4;
        static constexpr int MaxValue = 1'000'000;
        int Value[MaxFields][MaxSubFields];
        int Count = 0;
        uint8_t Marker = 0; // < = > ? right after CSI
        bool Intermediate = false;
        bool Valid = true;

        int Get(int field, int sub = 0, int fallback = -1) const
        {
            if (field >= Count || Value[field][sub] < 0)
                return fallback;
            return Value[field][sub];
        }
    };

    Params ParseParams(const uint8_t* s, size_t n)
    {
        Params p;
        for (auto& field : p.Value)
            std::fill(std::begin(field), std::end(field), -1);
        size_t i = 0;
        if (n > 0 && s[0] >= '<' && s[0] <= '?')
            p.Marker = s[i++];
        int field = 0;
        int sub = 0;
        bool any = false;
        for (; i < n; ++i) {
            const uint8_t c = s[i];
            if (p.Intermediate && c >= 0x30) {
                p.Valid = false; // parameters after an intermediate byte
            } else if (c >= '0' && c <= '9') {
                any = true;
                if (field < Params::MaxFields && sub < Params::MaxSubFields) {
                    int& v = p.Value[field][sub];
                    if (v < Params::MaxValue)
                        v = std::max(v, 0) * 10 + (c - '0');
                }
            } else if (c == ':') {
                any = true;
                ++sub;
            } else if (c == ';') {
                any = true;
                ++field;
                sub = 0;
            } else if (c >= 0x20 && c <= 0x2F) {
                p.Intermediate = true;
            } else {
                p.Valid = false; // a private marker in the middle
            }
        }
        p.Count = any ? std::min(field + 1, Params::MaxFields) : 0;
        return p;
    }

    // The modifiers (as bits) and the event type of a key sequence's modifier field.
    struct KeyMods {
        int Mods;
        int Type;
    };

    KeyMods ModsOf(const Params& p, int field)
    {
        return { std::max(p.Get(field, 0, 1) - 1, 0), p.Get(field, 1, EventPress) };
    }

    uint16_t EnterKey(int mods)
    {
        if (mods & ModAlt)
            return 0x1C00;
        return mods & ModCtrl ? 0x1C0A : KeyEnter;
    }

    uint16_t TabKey(int mods)
    {
        if (mods & ModAlt)
            return 0xA500; // not AltKeyForChar's 0F00h, which would read as Shift+Tab
        if (mods & ModCtrl)
            return 0x9400;
        return mods & ModShift ? KeyShiftTab : KeyTab;
    }

    uint16_t BackspaceKey(int mods)
    {
        if (mods & ModAlt)
            return 0x0E00;
        return mods & ModCtrl ? 0x0E7F : KeyBackspace;
    }

    // A character of code page 437 as typed. The control-code glyphs (a smiling face,
    // a house) come without a scan code, as the PC's Alt+keypad entry gives them, so that
    // they never read as Ctrl+letter, Enter or Backspace.
    uint16_t GlyphKey(int code)
    {
        if (code < 0)
            return 0;
        if (code < 0x20 || code == 0x7F)
            return static_cast<uint16_t>(code);
        return KeyForChar(static_cast<uint8_t>(code));
    }

    // A control byte from the terminal (Ctrl+letter and the keys that send C0 codes).
    uint16_t ControlKey(uint8_t b)
    {
        switch (b) {
        case 0x00:
            return 0x0300; // Ctrl+Space, Ctrl+2, Ctrl+@: the PC's Ctrl+2
        case 0x08:
        case 0x7F:
            return KeyBackspace; // terminals send either for Backspace
        case 0x1C:
            return 0x2B1C; // Ctrl+Backslash
        case 0x1D:
            return 0x1B1D; // Ctrl+]
        case 0x1E:
            return 0x071E; // Ctrl+6
        case 0x1F:
            return 0x0C1F; // Ctrl+-
        default:
            return KeyForChar(b); // Ctrl+A to Ctrl+Z, Tab, Enter, Ctrl+Enter
        }
    }

    // ESC + a byte in the same breath: Alt + that key (metaSendsEscape).
    uint16_t AltKey(uint8_t c)
    {
        if (c == 0x7F)
            return BackspaceKey(ModAlt);
        if (c == '\t')
            return TabKey(ModAlt);
        return AltKeyForChar(c);
    }

    // A key pressed with Ctrl as kitty reports it: the key itself, not a control byte.
    uint16_t CtrlKey(char32_t c)
    {
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c >= 'a' && c <= 'z') {
            const auto letter = static_cast<uint8_t>(c);
            return static_cast<uint16_t>(ScanCodeOf(letter) << 8 | (letter - 0x60));
        }
        switch (c) {
        case ' ':
            return 0x3920;
        case '2':
            return 0x0300;
        case '6':
            return 0x071E;
        case '-':
            return 0x0C1F;
        case '[':
            return 0x1A1B;
        case '\\':
            return 0x2B1C;
        case ']':
            return 0x1B1D;
        default:
            return 0; // Ctrl with other keys gives nothing on the PC
        }
    }

    bool IsLowerLetter(char32_t c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
    }

    // The shifted character of a key on a US layout, for a kitty report that names the key
    // but neither its shifted form nor its text. Latin-1 letters (ä ö ü) get upper case.
    char32_t ShiftedOf(char32_t c)
    {
        constexpr std::string_view plain = "`1234567890-=[]\\;',./";
        constexpr std::string_view shifted = "~!@#$%^&*()_+{}|:\"<>?";
        if (IsLowerLetter(c))
            return c - 0x20;
        if (c < 0x80) {
            const size_t i = plain.find(static_cast<char>(c));
            if (i != std::string_view::npos)
                return static_cast<unsigned char>(shifted[i]);
        }
        return c;
    }

    char32_t TypedChar(char32_t code, char32_t shifted, int mods)
    {
        char32_t c = code;
        if (mods & ModShift)
            c = shifted > 0 ? shifted : ShiftedOf(code);
        if ((mods & ModCapsLock) && IsLowerLetter(code))
            c = c == code ? ShiftedOf(code) : code; // Caps Lock with Shift gives lower case
        return c;
    }

    // CSI code[:shifted];mods[;text] u: kitty's key report, for a key that is not a
    // modifier key.
    uint16_t KittyKeyCode(int code, int shifted, int text, int mods)
    {
        switch (code) {
        case 27:
            return mods & ModAlt ? 0x0100 : KeyEsc;
        case 13:
            return EnterKey(mods);
        case 9:
            return TabKey(mods);
        case 8:
        case 127:
            return BackspaceKey(mods);
        default:
            break;
        }
        if (code >= KittyKeypadFirst && code <= KittyKeypadLast) {
            if (code == KittyKeypadEnter)
                return EnterKey(mods);
            return mods & (ModAlt | ModCtrl) ? 0 : g_keypad_codes[code - KittyKeypadFirst];
        }
        if (code >= KittyKeypadNavFirst && code <= KittyKeypadNavLast)
            return NavCode(g_kitty_keypad_nav[code - KittyKeypadNavFirst], mods);
        if (code >= PrivateUseFirst && code <= PrivateUseLast)
            return 0; // F13 and up, media keys, lock keys: the PC has none
        if ((mods & ModCtrl) && (mods & ModAlt))
            return 0;
        if (mods & ModCtrl)
            return CtrlKey(static_cast<char32_t>(code));
        if (mods & ModAlt) {
            const int c = Cp437FromUnicode(static_cast<char32_t>(code));
            return c < 0 ? 0 : AltKey(static_cast<uint8_t>(c));
        }
        const char32_t typed = text > 0 ? static_cast<char32_t>(text)
                                        : TypedChar(static_cast<char32_t>(code),
                                            static_cast<char32_t>(std::max(shifted, 0)), mods);
        if (typed == 0)
            return 0;
        return GlyphKey(Cp437FromUnicode(typed));
    }

    uint16_t FinalKeyCode(const FinalKey* table, size_t n, uint8_t final_byte, int mods)
    {
        for (size_t i = 0; i < n; ++i) {
            if (table[i].Final == final_byte)
                return NavCode(table[i].Key, mods | table[i].Mods);
        }
        return 0;
    }

    template <size_t N>
    uint16_t FinalKeyCode(const FinalKey (&table)[N], uint8_t final_byte, int mods)
    {
        return FinalKeyCode(table, N, final_byte, mods);
    }

    // CSI n;mods ~ and rxvt's CSI n ^, CSI n @, CSI n $.
    uint16_t TildeKeyCode(int number, uint8_t final_byte, int mods)
    {
        if (final_byte == '^')
            mods |= ModCtrl;
        else if (final_byte == '@')
            mods |= ModCtrl | ModShift;
        else if (final_byte == '$')
            mods |= ModShift;
        for (const auto& k : g_tilde_keys) {
            if (k.Number == number)
                return NavCode(k.Key, mods | k.Mods);
        }
        return 0;
    }

    // CSI < b;x;y M (press, motion, wheel) or m (release), 1-based cells.
    std::optional<MouseReport> SgrMouse(const Params& p, uint8_t final_byte)
    {
        const int b = p.Get(0);
        if (p.Count < 3 || b < 0 || (b & 128))
            return std::nullopt; // buttons 8 to 11 have no INT 33h bit
        MouseReport r;
        r.Column = std::max(p.Get(1, 0, 1), 1) - 1;
        r.Row = std::max(p.Get(2, 0, 1), 1) - 1;
        r.Modifiers = static_cast<uint8_t>(
            (b & 4 ? KeyLeftShift : 0) | (b & 8 ? KeyAlt : 0) | (b & 16 ? KeyCtrl : 0));
        const bool release = final_byte == 'm';
        if (b & 64) {
            if (release || (b & 3) > 1)
                return std::nullopt; // a wheel has no release; 66 and 67 tilt sideways
            r.Action = (b & 3) == 0 ? MouseReport::Kind::WheelUp : MouseReport::Kind::WheelDown;
        } else if (b & 32) {
            r.Action = MouseReport::Kind::Motion;
            r.Button = static_cast<uint8_t>(b & 3);
        } else {
            if ((b & 3) == 3)
                return std::nullopt;
            r.Action = release ? MouseReport::Kind::Release : MouseReport::Kind::Press;
            r.Button = static_cast<uint8_t>(b & 3);
        }
        return r;
    }

    // A paste that stops arriving ends after this long without a byte, so that a lost end
    // marker does not keep every later key inside it. It is longer than the Alt timeout
    // because a large paste over a slow link arrives in pieces.
    constexpr Ms g_paste_stall { 1000 };

} // namespace

InputParser::InputParser(Ms alt_timeout)
    : m_alt_timeout(alt_timeout)
{
    m_keys.reserve(64);
}

void InputParser::Feed(std::string_view bytes, Ms now)
{
    if (bytes.empty())
        return Flush(now);
    Flush(now);
    for (char c : bytes)
        Byte(static_cast<uint8_t>(c));
    if (Pending())
        m_last_byte = now;
}

void InputParser::Flush(Ms now)
{
    if (Pending() && now >= m_last_byte + StallLimit())
        ResolveStall();
}

std::optional<Ms> InputParser::Deadline() const
{
    if (!Pending())
        return std::nullopt;
    return m_last_byte + StallLimit();
}

std::vector<uint16_t> InputParser::TakeKeys()
{
    // The copy leaves the member its capacity, so feeding does not allocate again.
    std::vector<uint16_t> keys(m_keys.begin(), m_keys.end());
    m_keys.clear();
    return keys;
}

std::vector<MouseReport> InputParser::TakeMouse()
{
    std::vector<MouseReport> reports(m_mouse.begin(), m_mouse.end());
    m_mouse.clear();
    return reports;
}

std::vector<uint16_t> InputParser::TakeReleases()
{
    std::vector<uint16_t> keys(m_releases.begin(), m_releases.end());
    m_releases.clear();
    return keys;
}

std::optional<uint8_t> InputParser::ReportedShiftFlags() const
{
    if (!m_modifiers_reported)
        return std::nullopt;
    const uint8_t h = m_held_modifiers;
    return static_cast<uint8_t>((h & HeldRightShift ? KeyRightShift : 0)
        | (h & HeldLeftShift ? KeyLeftShift : 0)
        | (h & (HeldLeftCtrl | HeldRightCtrl) ? KeyCtrl : 0)
        | (h & (HeldLeftAlt | HeldRightAlt) ? KeyAlt : 0));
}

std::optional<int> InputParser::KittyFlags() const
{
    return m_kitty_flags;
}

bool InputParser::DeviceAttributesSeen() const
{
    return m_device_attributes;
}

bool InputParser::Pending() const
{
    return m_state != State::Ground || m_paste;
}

Ms InputParser::StallLimit() const
{
    return m_paste ? g_paste_stall : m_alt_timeout;
}

void InputParser::ResolveStall()
{
    switch (m_state) {
    case State::Escape:
        Key(KeyEsc); // nothing followed the ESC: it was the Esc key
        break;
    case State::Csi:
    case State::Ss3:
    case State::String:
        // ESC [, ESC O, ESC P, ESC ] and ESC _ that stay alone were typed: Alt+[ and Alt+O
        // (with Caps Lock) and so on. A terminal writes a whole sequence at once.
        if (m_length == 0)
            Key(AltKeyForChar(m_state == State::Csi ? '['
                    : m_state == State::Ss3         ? 'O'
                                                    : m_introducer));
        break;
    default:
        break; // an unfinished sequence is dropped, never typed
    }
    m_state = State::Ground;
    m_length = 0;
    m_paste = false;
}

void InputParser::Key(uint16_t key)
{
    if (key != 0)
        m_keys.push_back(key);
}

void InputParser::Byte(uint8_t b)
{
    switch (m_state) {
    case State::Ground:
        return m_paste ? PasteByte(b) : GroundByte(b);
    case State::Escape:
        return EscapeByte(b);
    case State::Csi:
    case State::Ss3:
    case State::Swallow:
        return SequenceByte(b);
    case State::X10Mouse:
        return X10MouseByte(b);
    case State::String:
    case State::StringEscape:
        return StringByte(b);
    case State::Utf8:
        return Utf8Byte(b);
    case State::PasteEnd:
        return PasteEndByte(b);
    }
}

void InputParser::GroundByte(uint8_t b)
{
    if (b >= 0x20 && b < 0x7F)
        return Key(KeyForChar(b));
    if (b == 0x1B) {
        m_state = State::Escape;
        return;
    }
    if (b < 0x80)
        return Key(ControlKey(b));
    StartUtf8(b, false);
}

void InputParser::EscapeByte(uint8_t b)
{
    m_length = 0;
    switch (b) {
    case 0x1B:
        Key(KeyEsc); // ESC ESC: the first was the Esc key, the second starts anew
        return;
    case '[':
        m_state = State::Csi;
        return;
    case 'O':
        m_state = State::Ss3;
        return;
    case 'P': // DCS
    case ']': // OSC
    case '_': // APC
        m_state = State::String;
        m_introducer = b;
        return;
    default:
        break;
    }
    m_state = State::Ground;
    if (b >= 0x80)
        return StartUtf8(b, true);
    Key(AltKey(b));
}

void InputParser::SequenceByte(uint8_t b)
{
    if (b == 0x1B) {
        m_state = State::Escape; // a new sequence cuts the unfinished one, which is dropped
        return;
    }
    if (b < 0x20 || b >= 0x7F) {
        m_state = State::Ground; // so does a control or non-ASCII byte, which then counts
        return Byte(b);
    }
    const bool csi = m_state == State::Csi;
    if (csi && m_length == 0 && b == '[') {
        m_sequence[m_length++] = b; // Linux console F1-F5: CSI [ A to CSI [ E
        return;
    }
    const bool rxvt_shift = csi && b == '$' && m_length > 0
        && std::all_of(m_sequence.begin(), m_sequence.begin() + m_length,
            [](uint8_t c) { return c >= '0' && c <= '9'; });
    if ((b >= 0x40 && b <= 0x7E) || rxvt_shift) {
        const State state = m_state;
        m_state = State::Ground;
        if (state == State::Csi)
            DispatchCsi(b);
        else if (state == State::Ss3)
            DispatchSs3(b);
        return; // a swallowed sequence ends here, unread
    }
    if (m_state == State::Swallow)
        return;
    if (m_length == MaxSequence) {
        m_state = State::Swallow;
        return;
    }
    m_sequence[m_length++] = b;
}

void InputParser::X10MouseByte(uint8_t b)
{
    m_sequence[m_length++] = b;
    if (m_length < 3)
        return;
    m_state = State::Ground;
    const int cb = std::max(m_sequence[0] - 32, 0);
    MouseReport r;
    r.Column = std::max(m_sequence[1] - 33, 0);
    r.Row = std::max(m_sequence[2] - 33, 0);
    r.Modifiers = static_cast<uint8_t>(
        (cb & 4 ? KeyLeftShift : 0) | (cb & 8 ? KeyAlt : 0) | (cb & 16 ? KeyCtrl : 0));
    if (cb & 64) {
        if ((cb & 3) > 1)
            return;
        r.Action = (cb & 3) == 0 ? MouseReport::Kind::WheelUp : MouseReport::Kind::WheelDown;
    } else if (cb & 32) {
        r.Action = MouseReport::Kind::Motion;
        r.Button = static_cast<uint8_t>(cb & 3);
    } else if ((cb & 3) == 3) {
        // X10 does not say which button went up: the one that went down last.
        if (m_x10_button == 3)
            return;
        r.Action = MouseReport::Kind::Release;
        r.Button = m_x10_button;
        m_x10_button = 3;
    } else {
        r.Action = MouseReport::Kind::Press;
        r.Button = static_cast<uint8_t>(cb & 3);
        m_x10_button = r.Button;
    }
    m_mouse.push_back(r);
}

void InputParser::EndString()
{
    m_state = State::Ground;
    // Only the start of a string is kept: enough for the answer about palette entry 255.
    constexpr std::string_view entry_255 = "4;255;";
    if (m_introducer == ']' && m_length > entry_255.size()
        && std::string_view(reinterpret_cast<const char*>(m_sequence.data()), entry_255.size())
            == entry_255)
        m_palette_entry_255 = true;
}

bool InputParser::PaletteEntry255Seen() const
{
    return m_palette_entry_255;
}

void InputParser::StringByte(uint8_t b)
{
    if (m_state == State::StringEscape) {
        if (b == '\\')
            return EndString(); // ESC \ ends the string
        m_state = State::Escape; // any other ESC starts a new sequence
        return EscapeByte(b);
    }
    if (b == 0x07)
        return EndString(); // BEL ends an OSC
    if (b == 0x1B) {
        m_state = State::StringEscape;
        return;
    }
    if (m_length < MaxSequence)
        m_sequence[m_length++] = b; // the start of the contents is kept, the rest counted
}

void InputParser::StartUtf8(uint8_t lead, bool alt)
{
    // A byte that cannot start UTF-8 (a stray continuation byte, C0, C1, F5-FF) is dropped;
    // it is not taken as an 8-bit Meta key, since the terminal is told to send ESC for Alt.
    if (lead >= 0xC2 && lead <= 0xDF) {
        m_utf8_length = 2;
        m_code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        m_utf8_length = 3;
        m_code_point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        m_utf8_length = 4;
        m_code_point = lead & 0x07;
    } else {
        return;
    }
    m_utf8_missing = static_cast<uint8_t>(m_utf8_length - 1);
    m_utf8_alt = alt;
    m_state = State::Utf8;
}

void InputParser::Utf8Byte(uint8_t b)
{
    if ((b & 0xC0) != 0x80) {
        m_state = State::Ground; // the character broke off: drop it, read the byte anew
        return Byte(b);
    }
    m_code_point = m_code_point << 6 | (b & 0x3F);
    if (--m_utf8_missing > 0)
        return;
    m_state = State::Ground;
    const char32_t c = m_code_point;
    constexpr char32_t shortest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (c < shortest[m_utf8_length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return; // overlong forms and surrogates are not characters
    const int code = Cp437FromUnicode(c);
    if (code < 0)
        return; // no code page 437 glyph: dropped, not replaced by a look-alike
    Key(m_utf8_alt ? AltKey(static_cast<uint8_t>(code)) : GlyphKey(code));
}

void InputParser::PasteByte(uint8_t b)
{
    // Pasted text is typed; its control characters are not commands (a pasted Ctrl+C
    // copies nothing). A line break is Enter, whether it came as CR, LF or CR LF.
    const bool after_cr = m_paste_after_cr;
    m_paste_after_cr = b == '\r';
    if (b == 0x1B) {
        m_state = State::PasteEnd;
        m_length = 1;
    } else if (b == '\r' || (b == '\n' && !after_cr)) {
        Key(KeyEnter);
    } else if (b == '\t') {
        Key(KeyTab);
    } else if (b >= 0x20 && b < 0x7F) {
        Key(KeyForChar(b));
    } else if (b >= 0x80) {
        StartUtf8(b, false);
    }
}

void InputParser::PasteEndByte(uint8_t b)
{
    if (b == static_cast<uint8_t>(g_paste_end[m_length])) {
        if (++m_length == g_paste_end.size()) {
            m_state = State::Ground;
            m_paste = false;
        }
        return;
    }
    // Not the end of the paste: the ESC is dropped, what followed it was text.
    m_state = State::Ground;
    const size_t matched = m_length;
    for (size_t i = 1; i < matched; ++i)
        PasteByte(static_cast<uint8_t>(g_paste_end[i]));
    Byte(b);
}

void InputParser::DispatchCsi(uint8_t final_byte)
{
    if (m_length > 0 && m_sequence[0] == '[') {
        if (m_length == 1)
            Key(FinalKeyCode(g_linux_console_finals, final_byte, 0));
        return;
    }
    if (final_byte == 'M' && m_length == 0) {
        m_state = State::X10Mouse;
        return;
    }
    const Params p = ParseParams(m_sequence.data(), m_length);
    if (!p.Valid)
        return;
    if (p.Marker == '<') {
        if ((final_byte == 'M' || final_byte == 'm') && !p.Intermediate) {
            if (auto report = SgrMouse(p, final_byte))
                m_mouse.push_back(*report);
        }
        return;
    }
    if (p.Marker == '?' && !p.Intermediate) {
        if (final_byte == 'u')
            m_kitty_flags = p.Get(0, 0, 0);
        else if (final_byte == 'c')
            m_device_attributes = true;
        return;
    }
    if (p.Marker != 0 || p.Intermediate)
        return; // other answers (secondary attributes, mode reports): consumed
    const KeyMods m = ModsOf(p, 1);
    switch (final_byte) {
    case 'u': {
        const int code = p.Get(0, 0, 0);
        if (code >= KittyLeftShift && code <= KittyModifierLast)
            return ModifierKeyEvent(code, m.Mods, m.Type);
        return KeyEvent(KittyKeyCode(code, p.Get(0, 1, 0), p.Get(2, 0, 0), m.Mods), m.Mods, m.Type);
    }
    case '~': {
        const int number = p.Get(0, 0, 0);
        if (number == 200) {
            m_paste = true;
            m_paste_after_cr = false;
            return;
        }
        if (number == 27 && p.Count >= 3) // xterm modifyOtherKeys: CSI 27;mods;code ~
            return KeyEvent(KittyKeyCode(p.Get(2, 0, 0), 0, 0, m.Mods), m.Mods, m.Type);
        return KeyEvent(TildeKeyCode(number, final_byte, m.Mods), m.Mods, m.Type);
    }
    case '^':
    case '@':
    case '$':
        return KeyEvent(TildeKeyCode(p.Get(0, 0, 0), final_byte, 0), 0, EventPress);
    case 'R':
        // CSI row;col R is a cursor position report, consumed. Shift+F3 of xterm (CSI 1;2 R)
        // cannot be told from it; kitty's F3 carries an event type, which a report never has.
        if (p.Get(1, 1) >= 0)
            return KeyEvent(NavCode(Nav::F3, m.Mods), m.Mods, m.Type);
        return;
    default:
        return KeyEvent(FinalKeyCode(g_csi_finals, final_byte, m.Mods), m.Mods, m.Type);
    }
}

void InputParser::DispatchSs3(uint8_t final_byte)
{
    const Params p = ParseParams(m_sequence.data(), m_length);
    if (!p.Valid || p.Marker != 0 || p.Intermediate)
        return;
    // Old xterm and konsole put the modifier alone (SS3 2 P) or after a 1 (SS3 1;2 P).
    const int mods = p.Count == 0 ? 0 : ModsOf(p, p.Count >= 2 ? 1 : 0).Mods;
    for (const auto& k : g_ss3_keypad) {
        if (k.Final == final_byte)
            return Key(k.Index == 15 ? EnterKey(mods) : g_keypad_codes[k.Index]);
    }
    Key(FinalKeyCode(g_ss3_finals, final_byte, mods));
}

void InputParser::KeyEvent(uint16_t key, int mods, int type)
{
    if (key == 0)
        return; // a key the PC does not have, or no key at all: no state changes either
    ForgetReleasedModifiers(mods);
    if (type == EventRelease)
        m_releases.push_back(key);
    else
        m_keys.push_back(key); // a press, or a repeat as the PC's typematic gives it
}

void InputParser::ModifierKeyEvent(int code, int mods, int type)
{
    uint8_t bit = 0;
    switch (code) {
    case KittyLeftShift:
        bit = HeldLeftShift;
        break;
    case KittyRightShift:
        bit = HeldRightShift;
        break;
    case KittyLeftCtrl:
        bit = HeldLeftCtrl;
        break;
    case KittyRightCtrl:
        bit = HeldRightCtrl;
        break;
    case KittyLeftAlt:
        bit = HeldLeftAlt;
        break;
    case KittyRightAlt:
        bit = HeldRightAlt;
        break;
    default:
        return; // super, hyper, meta and AltGr's level shift have no BIOS bit
    }
    m_modifiers_reported = true;
    // The report's own modifier field first: kitty versions differ in whether it holds the
    // state before or after this event, so it may only clear, and the key itself decides.
    ForgetReleasedModifiers(mods);
    if (type == EventRelease)
        m_held_modifiers &= static_cast<uint8_t>(~bit);
    else
        m_held_modifiers |= bit;
}

void InputParser::ForgetReleasedModifiers(int mods)
{
    // A key report that lacks a modifier means it is up, even when its release went to
    // another window: Alt must not stay held for ever after Alt+Tab.
    if (!m_modifiers_reported)
        return;
    if (!(mods & ModShift))
        m_held_modifiers &= static_cast<uint8_t>(~(HeldLeftShift | HeldRightShift));
    if (!(mods & ModCtrl))
        m_held_modifiers &= static_cast<uint8_t>(~(HeldLeftCtrl | HeldRightCtrl));
    if (!(mods & ModAlt))
        m_held_modifiers &= static_cast<uint8_t>(~(HeldLeftAlt | HeldRightAlt));
}

} // namespace pc
