// The terminal input parser: bytes in, PC key codes out, at every split of the read. The
// byte strings are what the named terminals send (xterm, VTE, kitty, rxvt, the Linux
// console), as their documentation and key-report tools show them. Time is an argument.

#include "platform/pc/bios_data.h"
#include "platform/pc/terminal_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::literals;
using pc::InputParser;
using pc::MouseReport;
using pc::Ms;
using Keys = std::vector<uint16_t>;
using Kind = MouseReport::Kind;

std::string Printable(std::string_view bytes)
{
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        }
    }
    return out;
}

std::string Hex(const Keys& keys)
{
    std::string out;
    for (uint16_t k : keys) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X ", k);
        out += hex;
    }
    return out;
}

std::string Describe(const std::vector<MouseReport>& reports)
{
    static const char* const kinds[] = { "press", "release", "motion", "wheel-up", "wheel-down" };
    std::string out;
    for (const auto& r : reports) {
        out += kinds[static_cast<int>(r.Action)];
        out += " b" + std::to_string(r.Button) + " " + std::to_string(r.Column) + ","
            + std::to_string(r.Row) + " m" + std::to_string(r.Modifiers) + "; ";
    }
    return out;
}

// Everything a parser handed out, written so that a failure shows it readably.
std::string Taken(InputParser& parser)
{
    return "keys " + Hex(parser.TakeKeys()) + "| releases " + Hex(parser.TakeReleases())
        + "| mouse " + Describe(parser.TakeMouse());
}

std::string Expected(
    const Keys& keys, const Keys& releases = {}, const std::vector<MouseReport>& mouse = {})
{
    return "keys " + Hex(keys) + "| releases " + Hex(releases) + "| mouse " + Describe(mouse);
}

// Feeds the bytes whole, split in two at every point, and a byte at a time, each piece
// within the Alt timeout of the one before: every way must give the same.
void ExpectAtEverySplit(std::string_view bytes, const std::string& want)
{
    {
        SCOPED_TRACE(Printable(bytes) + " in one read");
        InputParser parser;
        parser.Feed(bytes, Ms(0));
        EXPECT_EQ(Taken(parser), want);
    }
    for (size_t split = 1; split < bytes.size(); ++split) {
        SCOPED_TRACE(Printable(bytes) + " split after byte " + std::to_string(split));
        InputParser parser;
        parser.Feed(bytes.substr(0, split), Ms(0));
        parser.Feed(bytes.substr(split), Ms(1));
        EXPECT_EQ(Taken(parser), want);
    }
    {
        SCOPED_TRACE(Printable(bytes) + " a byte at a time");
        InputParser parser;
        for (size_t i = 0; i < bytes.size(); ++i)
            parser.Feed(bytes.substr(i, 1), Ms(static_cast<int>(i)));
        EXPECT_EQ(Taken(parser), want);
    }
}

struct KeyCase {
    std::string_view Bytes;
    Keys Want;
};

TEST(InputParser, KeySequencesAtEverySplit)
{
    const KeyCase cases[] = {
        // xterm and VTE
        { "\x1bOP", { 0x3B00 } }, // F1, SS3 form
        { "\x1bOQ", { 0x3C00 } }, // F2
        { "\x1bOR", { 0x3D00 } }, // F3
        { "\x1bOS", { 0x3E00 } }, // F4
        { "\x1b[15~", { 0x3F00 } }, // F5
        { "\x1b[17~", { 0x4000 } }, // F6
        { "\x1b[21~", { 0x4400 } }, // F10
        { "\x1b[23~", { 0x8500 } }, // F11
        { "\x1b[24~", { 0x8600 } }, // F12
        { "\x1b[1;2P", { 0x5400 } }, // Shift+F1
        { "\x1b[21;2~", { 0x5D00 } }, // Shift+F10
        { "\x1b[1;5P", { 0x5E00 } }, // Ctrl+F1
        { "\x1b[21;5~", { 0x6700 } }, // Ctrl+F10
        { "\x1b[1;3P", { 0x6800 } }, // Alt+F1
        { "\x1b[21;3~", { 0x7100 } }, // Alt+F10
        { "\x1b[23;2~", { 0x8700 } }, // Shift+F11
        { "\x1b[24;5~", { 0x8A00 } }, // Ctrl+F12
        { "\x1b[24;3~", { 0x8C00 } }, // Alt+F12
        { "\x1b[A", { 0x4800 } }, // Up
        { "\x1b[B", { 0x5000 } }, // Down
        { "\x1b[C", { 0x4D00 } }, // Right
        { "\x1b[D", { 0x4B00 } }, // Left
        { "\x1bOA", { 0x4800 } }, // Up in application cursor mode
        { "\x1b[H", { 0x4700 } }, // Home
        { "\x1b[F", { 0x4F00 } }, // End
        { "\x1bOH", { 0x4700 } }, // Home, application mode
        { "\x1bOF", { 0x4F00 } }, // End, application mode
        { "\x1b[5~", { 0x4900 } }, // PgUp
        { "\x1b[6~", { 0x5100 } }, // PgDn
        { "\x1b[2~", { 0x5200 } }, // Ins
        { "\x1b[3~", { 0x5300 } }, // Del
        { "\x1b[1;2A", { 0x4800 } }, // Shift+Up is Up on the PC
        { "\x1b[1;5D", { 0x7300 } }, // Ctrl+Left
        { "\x1b[1;5C", { 0x7400 } }, // Ctrl+Right
        { "\x1b[1;5H", { 0x7700 } }, // Ctrl+Home
        { "\x1b[1;5F", { 0x7500 } }, // Ctrl+End
        { "\x1b[5;5~", { 0x8400 } }, // Ctrl+PgUp
        { "\x1b[6;5~", { 0x7600 } }, // Ctrl+PgDn
        { "\x1b[1;3A", { 0x9800 } }, // Alt+Up
        { "\x1b[1;3B", { 0xA000 } }, // Alt+Down
        { "\x1b[1;3D", { 0x9B00 } }, // Alt+Left
        { "\x1b[1;3C", { 0x9D00 } }, // Alt+Right
        { "\x1b[1;7D", { 0x9B00 } }, // Ctrl+Alt+Left: Alt wins, as on the PC
        { "\x1b[Z", { 0x0F00 } }, // Shift+Tab
        { "\x1bO2P", { 0x5400 } }, // Shift+F1 of old xterm and konsole, modifier in SS3
        { "\x1b[27;5;13~", { 0x1C0A } }, // Ctrl+Enter, xterm modifyOtherKeys
        // Application keypad
        { "\x1bOM", { 0x1C0D } }, // keypad Enter
        { "\x1bOp", { 0x5230 } }, // keypad 0
        { "\x1bOk", { 0x4E2B } }, // keypad +
        // rxvt and the Linux console
        { "\x1b[11~", { 0x3B00 } }, // F1
        { "\x1b[14~", { 0x3E00 } }, // F4
        { "\x1b[[A", { 0x3B00 } }, // F1, Linux console
        { "\x1b[[C", { 0x3D00 } }, // F3, Linux console
        { "\x1b[[E", { 0x3F00 } }, // F5, Linux console
        { "\x1b[1~", { 0x4700 } }, // Home
        { "\x1b[4~", { 0x4F00 } }, // End
        { "\x1b[7~", { 0x4700 } }, // Home, rxvt
        { "\x1b[8~", { 0x4F00 } }, // End, rxvt
        { "\x1b[25~", { 0x5600 } }, // Shift+F3
        { "\x1b[34~", { 0x5D00 } }, // Shift+F10
        { "\x1b[11^", { 0x5E00 } }, // Ctrl+F1, rxvt
        { "\x1b[23$", { 0x8700 } }, // Shift+F11, rxvt
        { "\x1bOd", { 0x7300 } }, // Ctrl+Left, rxvt
        { "\x1b[d", { 0x4B00 } }, // Shift+Left, rxvt
        // kitty keyboard protocol
        { "\x1b[97;3u", { 0x1E00 } }, // Alt+A
        { "\x1b[97;4u", { 0x1E00 } }, // Alt+Shift+A
        { "\x1b[97u", { 0x1E61 } }, // a, all keys as escape codes
        { "\x1b[97;2u", { 0x1E41 } }, // Shift+A, shifted form worked out
        { "\x1b[97:65;2u", { 0x1E41 } }, // Shift+A with the alternate key
        { "\x1b[50:34;2u", { 0x2822 } }, // Shift+2 on a German layout: the reported "
        { "\x1b[50;2;34u", { 0x2822 } }, // the same, as associated text
        { "\x1b[49;2u", { 0x0221 } }, // Shift+1: !
        { "\x1b[97;65u", { 0x1E41 } }, // a with Caps Lock
        { "\x1b[97;66u", { 0x1E61 } }, // Shift+a with Caps Lock
        { "\x1b[228u", { 0x2884 } }, // ä
        { "\x1b[228;2u", { 0x288E } }, // Ä
        { "\x1b[99;5u", { 0x2E03 } }, // Ctrl+C is a key
        { "\x1b[104;5u", { 0x2308 } }, // Ctrl+H, told apart from Backspace
        { "\x1b[49;3u", { 0x7800 } }, // Alt+1
        { "\x1b[48;3u", { 0x8100 } }, // Alt+0
        { "\x1b[27u", { 0x011B } }, // Esc, disambiguated
        { "\x1b[13u", { 0x1C0D } }, // Enter
        { "\x1b[13;3u", { 0x1C00 } }, // Alt+Enter
        { "\x1b[9u", { 0x0F09 } }, // Tab
        { "\x1b[9;2u", { 0x0F00 } }, // Shift+Tab
        { "\x1b[127u", { 0x0E08 } }, // Backspace
        { "\x1b[32u", { 0x3920 } }, // Space
        { "\x1b[57399u", { 0x5230 } }, // keypad 0
        { "\x1b[57414u", { 0x1C0D } }, // keypad Enter
        { "\x1b[57417;5u", { 0x7300 } }, // Ctrl + keypad Left
        { "\x1b[1;5:1D", { 0x7300 } }, // Ctrl+Left, press event given
        { "\x1b[1;1:2A", { 0x4800 } }, // Up, repeat event
        { "\x1b[1;1:1R", { 0x3D00 } }, // F3 of older kitty: an event type, so not a report
        { "\x1b[13~", { 0x3D00 } }, // F3 of kitty
        { "\x1b[57376u", {} }, // F13: the PC has none
        { "\x1b[57358u", {} }, // Caps Lock key
        // Control bytes and text
        { "\r", { 0x1C0D } }, // Enter
        { "\t", { 0x0F09 } }, // Tab
        { "\x7f", { 0x0E08 } }, // Backspace
        { "\x08", { 0x0E08 } }, // Backspace as Ctrl+H
        { "\x03", { 0x2E03 } }, // Ctrl+C is a key, not a signal
        { "\x1a", { 0x2C1A } }, // Ctrl+Z likewise
        { "\x01", { 0x1E01 } }, // Ctrl+A
        { "\0"sv, { 0x0300 } }, // Ctrl+Space
        { "\x1c", { 0x2B1C } }, // Ctrl+Backslash
        { "a", { 0x1E61 } },
        { " ", { 0x3920 } },
        { "ab\x1b[Ac", { 0x1E61, 0x3062, 0x4800, 0x2E63 } }, // keys around a sequence
        // Alt as ESC + key in one read (metaSendsEscape)
        { "\x1b"
          "a",
            { 0x1E00 } }, // Alt+A
        { "\x1bx", { 0x2D00 } }, // Alt+X
        { "\x1b"
          "A",
            { 0x1E00 } }, // Alt+Shift+A
        { "\x1b"
          "1",
            { 0x7800 } }, // Alt+1
        { "\x1b"
          "0",
            { 0x8100 } }, // Alt+0
        { "\x1b\x7f", { 0x0E00 } }, // Alt+Backspace
        { "\x1b\r", { 0x1C00 } }, // Alt+Enter
        { "\x1b\t", { 0xA500 } }, // Alt+Tab, not Shift+Tab
        { "\x1bX", { 0x2D00 } }, // Alt+X with Caps Lock: not a string introducer
        { "\x1b\xc3\xa4", { 0x2800 } }, // Alt+ä
        { "\x1b\x1b[A", { 0x011B, 0x4800 } }, // ESC ESC: Esc, then what follows
        { "\x1b\x01", {} }, // Alt+Ctrl+A has no PC code
        // UTF-8, whatever the locale
        { "\xc3\xa4", { 0x2884 } }, // ä
        { "\xc3\xb6", { 0x2794 } }, // ö
        { "\xc3\xbc", { 0x1A81 } }, // ü
        { "\xc3\x84", { 0x288E } }, // Ä
        { "\xc3\x96", { 0x2799 } }, // Ö
        { "\xc3\x9c", { 0x1A9A } }, // Ü
        { "\xc3\x9f", { 0x0CE1 } }, // ß
        { "\xc3\xa9", { 0x0082 } }, // é, a character without a key of its own
        { "\xe2\x96\x91", { 0x00B0 } }, // light shade, a box drawing glyph
        { "\xe2\x98\xba", { 0x0001 } }, // smiling face: the glyph of 01h, not Ctrl+A
        { "\xe2\x82\xac", {} }, // euro sign: no code page 437 glyph, dropped
        { "\xf0\x9f\x98\x80", {} }, // emoji, dropped
        { "x\xffy", { 0x2D78, 0x1579 } }, // a byte that is not UTF-8 is dropped
        { "x\x80y", { 0x2D78, 0x1579 } }, // a stray continuation byte likewise
        { "\xc0\xaf", {} }, // overlong form of "/"
        { "\xe0\x80\xaf", {} }, // overlong form of "/", three bytes
        { "\xed\xa0\x80", {} }, // a surrogate
        { "\xc3"
          "a",
            { 0x1E61 } }, // a character cut off by the next key: the key counts
        { "\xe4"
          "a",
            { 0x1E61 } }, // 8-bit Meta+d is not taken as Alt
        // Bracketed paste: the text is typed, ESC and control characters are not keys
        { "\x1b[200~a\xc3\xa4\r\nb\nc\x1b[201~",
            { 0x1E61, 0x2884, 0x1C0D, 0x3062, 0x1C0D, 0x2E63 } },
        { "\x1b[200~\x03\x1b[A\x1b[201~\x03", { 0x1A5B, 0x1E41, 0x2E03 } },
        { "\x1b[200~\x1b[20x\x1b[201~", { 0x1A5B, 0x0332, 0x0B30, 0x2D78 } },
    };
    for (const auto& c : cases)
        ExpectAtEverySplit(c.Bytes, Expected(c.Want));
}

TEST(InputParser, AnswersAndUnknownSequencesAreNeverTyped)
{
    const std::string overlong_csi = "\x1b[" + std::string(100, '1') + ";5A";
    const std::string overlong_osc = "\x1b]52;c;" + std::string(5000, 'Q') + "\x07";
    const std::string_view cases[] = {
        "\x1b[?1u", // kitty flags
        "\x1b[?62;22c", // primary device attributes
        "\x1b[>1;4000;0c", // secondary device attributes
        "\x1b[12;40R", // cursor position report
        "\x1b[1;2R", // cursor position report in row 1, column 2 (not Shift+F3)
        "\x1b[?2026;2$y", // mode report
        "\x1b]11;rgb:0000/0000/0000\x07", // OSC colour answer, BEL form
        "\x1b]11;rgb:0000/0000/0000\x1b\\", // the same, ST form
        "\x1bP>|xterm(380)\x1b\\", // XTVERSION
        "\x1b_Gi=1;OK\x1b\\", // kitty graphics answer
        "\x1b[I", // focus in
        "\x1b[O", // focus out
        "\x1b[99~", // a tilde key nobody has
        "\x1b[1;5Y", // an unknown final
        "\x1bO~", // an unknown SS3 key
        "\x1b[<0;5M", // a mouse report that lacks a field
        "\x1b[?5;1;2;3;4;5;6;7;8;9;10u", // too many fields
        "\x1b[1<A", // a marker in the middle
        "\x1b[201~", // paste end outside a paste
        overlong_csi,
        overlong_osc,
    };
    for (const auto& bytes : cases) {
        const std::string framed = "x"s.append(bytes).append("y");
        ExpectAtEverySplit(framed, Expected({ 0x2D78, 0x1579 }));
    }
}

TEST(InputParser, SequenceCutShortIsDroppedAndTheCuttingByteCounts)
{
    const KeyCase cases[] = {
        { "\x1b[1;5\r", { 0x1C0D } }, // cut by Enter
        { "\x1b[1;\x1b[B", { 0x5000 } }, // cut by a new sequence
        { "\x1bO1\x7f", { 0x0E08 } }, // SS3 cut by Backspace
        { "\x1b[<0;1\xc3\xa4", { 0x2884 } }, // cut by a UTF-8 character
        { "\x1b]0;title\x1b[A", { 0x4800 } }, // an OSC ended by a new sequence
    };
    for (const auto& c : cases)
        ExpectAtEverySplit(c.Bytes, Expected(c.Want));
}

TEST(InputParser, MouseReportsAtEverySplit)
{
    struct MouseCase {
        std::string_view Bytes;
        std::vector<MouseReport> Want;
    };
    using pc::KeyAlt;
    using pc::KeyCtrl;
    using pc::KeyLeftShift;
    const MouseCase cases[] = {
        { "\x1b[<0;5;3M", { { Kind::Press, 0, 0, 4, 2 } } }, // left press, 1-based cells
        { "\x1b[<0;5;3m", { { Kind::Release, 0, 0, 4, 2 } } }, // left release
        { "\x1b[<1;10;10M", { { Kind::Press, 1, 0, 9, 9 } } }, // middle
        { "\x1b[<2;1;1M", { { Kind::Press, 2, 0, 0, 0 } } }, // right, top left cell
        { "\x1b[<32;6;3M", { { Kind::Motion, 0, 0, 5, 2 } } }, // motion, left held
        { "\x1b[<35;7;4M", { { Kind::Motion, 3, 0, 6, 3 } } }, // motion, no button
        { "\x1b[<64;1;1M", { { Kind::WheelUp, 0, 0, 0, 0 } } },
        { "\x1b[<65;3;2M", { { Kind::WheelDown, 0, 0, 2, 1 } } },
        { "\x1b[<4;2;2M", { { Kind::Press, 0, KeyLeftShift, 1, 1 } } }, // Shift+click
        { "\x1b[<8;2;2M", { { Kind::Press, 0, KeyAlt, 1, 1 } } }, // Alt+click
        { "\x1b[<16;2;2M", { { Kind::Press, 0, KeyCtrl, 1, 1 } } }, // Ctrl+click
        { "\x1b[<30;2;2M", { { Kind::Press, 2, KeyLeftShift | KeyAlt | KeyCtrl, 1, 1 } } },
        { "\x1b[<0;300;200M", { { Kind::Press, 0, 0, 299, 199 } } }, // beyond X10's 223
        { "\x1b[<66;1;1M", {} }, // wheel tilted sideways
        { "\x1b[<128;1;1M", {} }, // button 8
        { "\x1b[M !!\x1b[M#\"#", // X10: left press at 0,0, release at 1,2
            { { Kind::Press, 0, 0, 0, 0 }, { Kind::Release, 0, 0, 1, 2 } } },
    };
    for (const auto& c : cases)
        ExpectAtEverySplit(c.Bytes, Expected({}, {}, c.Want));
}

TEST(InputParser, KittyReleasesAtEverySplit)
{
    struct ReleaseCase {
        std::string_view Bytes;
        Keys Pressed;
        Keys Released;
    };
    const ReleaseCase cases[] = {
        { "\x1b[32u\x1b[32;1:3u", { 0x3920 }, { 0x3920 } }, // Space down and up
        { "\x1b[97;1:3u", {}, { 0x1E61 } }, // a up
        { "\x1b[1;1:3A", {}, { 0x4800 } }, // Up up, legacy form
        { "\x1b[21;1:3~", {}, { 0x4400 } }, // F10 up
        { "\x1b[57441;1:3u", {}, {} }, // Shift up: no key of its own
    };
    for (const auto& c : cases)
        ExpectAtEverySplit(c.Bytes, Expected(c.Pressed, c.Released));
}

TEST(InputParser, ModifierKeyEventsGiveTheShiftFlags)
{
    InputParser parser;
    EXPECT_FALSE(parser.ReportedShiftFlags().has_value()) << "never reported";
    parser.Feed("\x1b[97;1u", Ms(0)); // an ordinary key says nothing of modifier keys
    EXPECT_FALSE(parser.ReportedShiftFlags().has_value());

    struct Step {
        std::string_view Bytes;
        uint8_t Flags;
    };
    // The modifier field here holds the state after the event, as current kitty sends it;
    // the state-before form of older versions is the last rows.
    const Step steps[] = {
        { "\x1b[57443;3u", 0x08 }, // left Alt down
        { "\x1b[57441;4u", 0x0A }, // left Shift down
        { "\x1b[57447;4u", 0x0B }, // right Shift down
        { "\x1b[57441;4:3u", 0x09 }, // left Shift up, right still down
        { "\x1b[57443;2:3u", 0x01 }, // Alt up
        { "\x1b[57448;6u", 0x05 }, // right Ctrl down
        { "\x1b[57448;2:3u", 0x01 }, // right Ctrl up
        { "\x1b[57447;1:3u", 0x00 }, // right Shift up
        { "\x1b[57449;1u", 0x08 }, // right Alt down, state before the event
        { "\x1b[57449;3:3u", 0x00 }, // right Alt up, state before the event
        { "\x1b[57443;3u", 0x08 }, // left Alt down
        { "\x1b[97;1u", 0x00 }, // a without Alt: its release went elsewhere (Alt+Tab)
        { "\x1b[57442;5u", 0x04 }, // left Ctrl down
        { "\x1b[57444;5u", 0x04 }, // Super down: no BIOS bit
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(Printable(s.Bytes));
        parser.Feed(s.Bytes, Ms(0));
        EXPECT_EQ(parser.ReportedShiftFlags(), s.Flags);
    }
    EXPECT_EQ(Hex(parser.TakeKeys()), Hex({ 0x1E61, 0x1E61 }));
}

TEST(InputParser, TerminalAnswersAreRecorded)
{
    InputParser parser;
    EXPECT_FALSE(parser.KittyFlags().has_value());
    EXPECT_FALSE(parser.DeviceAttributesSeen());
    parser.Feed("\x1b[?0u", Ms(0)); // kitty with no flags set yet
    EXPECT_EQ(parser.KittyFlags(), 0);
    parser.Feed("\x1b[?11u\x1b[?62;22c", Ms(1));
    EXPECT_EQ(parser.KittyFlags(), 11);
    EXPECT_TRUE(parser.DeviceAttributesSeen());
    EXPECT_TRUE(parser.TakeKeys().empty());

    InputParser no_kitty; // a terminal without the protocol answers only the attributes
    no_kitty.Feed("\x1b[?64;1;2;6;9;15;18;21;22c", Ms(0));
    EXPECT_TRUE(no_kitty.DeviceAttributesSeen());
    EXPECT_FALSE(no_kitty.KittyFlags().has_value());
}

TEST(InputParser, TheAnswerForPaletteEntry255)
{
    struct Case {
        const char* What;
        std::string_view Bytes;
        bool Seen;
    };
    const Case cases[] = {
        { "ended by ST, in two reads", "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\", true },
        { "ended by BEL", "\x1b]4;255;rgb:ee/ee/ee\x07", true },
        { "another entry", "\x1b]4;15;rgb:ffff/ffff/ffff\x1b\\", false },
        { "entry 2550", "\x1b]4;2550;rgb:ffff/ffff/ffff\x07", false },
        { "a title report", "\x1b]l4;255;\x1b\\", false },
        { "a DCS with the same text", "\x1bP4;255;rgb:0/0/0\x1b\\", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        InputParser parser;
        const size_t half = c.Bytes.size() / 2;
        parser.Feed(c.Bytes.substr(0, half), Ms(0));
        parser.Feed(c.Bytes.substr(half), Ms(1));
        parser.Feed("x", Ms(2));
        EXPECT_EQ(parser.PaletteEntry255Seen(), c.Seen);
        EXPECT_EQ(Hex(parser.TakeKeys()), Hex({ 0x2D78 })) << "the answer is no key";
    }
}

TEST(InputParser, TimeDecidesBetweenAltAndEsc)
{
    struct Feed {
        std::string_view Bytes;
        int At;
    };
    struct TimeCase {
        const char* What;
        std::vector<Feed> Feeds;
        std::optional<int> FlushAt;
        Keys Want;
        int Timeout = 50;
    };
    const TimeCase cases[] = {
        { "key within the timeout", { { "\x1b", 0 }, { "a", 10 } }, {}, { 0x1E00 } },
        { "key after it", { { "\x1b", 0 }, { "a", 500 } }, {}, { 0x011B, 0x1E61 } },
        { "key just within", { { "\x1b", 0 }, { "a", 49 } }, {}, { 0x1E00 } },
        { "key at the deadline", { { "\x1b", 0 }, { "a", 50 } }, {}, { 0x011B, 0x1E61 } },
        { "flush before the deadline", { { "\x1b", 0 } }, 49, {} },
        { "flush at the deadline", { { "\x1b", 0 } }, 50, { 0x011B } },
        { "ESC ESC alone", { { "\x1b\x1b", 0 } }, 100, { 0x011B, 0x011B } },
        { "sequence after a late ESC", { { "\x1b", 0 }, { "\x1b[A", 60 } }, {},
            { 0x011B, 0x4800 } },
        { "longer timeout", { { "\x1b", 0 }, { "a", 80 } }, {}, { 0x1E00 }, 100 },
        { "ESC [ alone is Alt+[", { { "\x1b[", 0 } }, 100, { 0x1A00 } },
        { "ESC O alone is Alt+O (Caps Lock)", { { "\x1bO", 0 } }, 100, { 0x1800 } },
        { "ESC P alone is Alt+P", { { "\x1bP", 0 } }, 100, { 0x1900 } },
        { "stalled sequence dropped", { { "\x1b[1;5", 0 } }, 100, {} },
        { "stalled, the rest comes late", { { "\x1b[1;5", 0 }, { "D", 100 } }, {}, { 0x2044 } },
        { "stall counts from the last byte", { { "\x1b[1", 0 }, { ";5", 40 }, { "D", 80 } }, {},
            { 0x7300 } },
        { "stalled mouse report dropped", { { "\x1b[<0;5", 0 } }, 100, {} },
        { "stalled string dropped", { { "\x1b]11;rgb:00", 0 } }, 100, {} },
        { "UTF-8 split within the timeout", { { "\xc3", 0 }, { "\xa4", 10 } }, {}, { 0x2884 } },
        { "UTF-8 cut by a stall", { { "\xc3", 0 }, { "\xa4", 100 } }, {}, {} },
        { "paste goes on through a short stall", { { "\x1b[200~a", 0 }, { "\x03", 500 } }, {},
            { 0x1E61 } },
        { "paste ends after a long stall", { { "\x1b[200~a", 0 }, { "\x03", 2000 } }, {},
            { 0x1E61, 0x2E03 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        InputParser parser { Ms(c.Timeout) };
        for (const auto& f : c.Feeds)
            parser.Feed(f.Bytes, Ms(f.At));
        if (c.FlushAt)
            parser.Flush(Ms(*c.FlushAt));
        EXPECT_EQ(Hex(parser.TakeKeys()), Hex(c.Want));
        EXPECT_TRUE(parser.TakeMouse().empty());
    }
}

TEST(InputParser, DeadlineSaysWhenFlushIsDue)
{
    InputParser parser;
    EXPECT_FALSE(parser.Deadline().has_value());
    parser.Feed("abc", Ms(3));
    EXPECT_FALSE(parser.Deadline().has_value()) << "plain keys leave nothing pending";
    parser.Feed("\x1b", Ms(7));
    EXPECT_EQ(parser.Deadline(), Ms(57));
    parser.Flush(Ms(56));
    EXPECT_EQ(parser.Deadline(), Ms(57));
    parser.Flush(Ms(57));
    EXPECT_FALSE(parser.Deadline().has_value());
    EXPECT_EQ(Hex(parser.TakeKeys()), Hex({ 0x1E61, 0x3062, 0x2E63, 0x011B }));

    parser.Feed("\x1b[1;", Ms(100));
    parser.Feed("5", Ms(130));
    EXPECT_EQ(parser.Deadline(), Ms(180)) << "a stall counts from the last byte";
    parser.Feed("D", Ms(131));
    EXPECT_FALSE(parser.Deadline().has_value());

    parser.Feed("\x1b[200~x", Ms(200));
    EXPECT_EQ(parser.Deadline(), Ms(1200)) << "an open paste ends after a second of silence";
    parser.Feed("\x1b[201~", Ms(300));
    EXPECT_FALSE(parser.Deadline().has_value());
    EXPECT_EQ(Hex(parser.TakeKeys()), Hex({ 0x7300, 0x2D78 }));
}

} // namespace
