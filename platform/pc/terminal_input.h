#pragma once
// The terminal input parser: bytes from the terminal in, PC key codes and mouse reports
// out. Every key arrives, none is invented, nothing waits unbounded. Time is passed in,
// never read, so that tests decide it.

#include "platform/pc/mouse.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

using Ms = std::chrono::milliseconds;

class InputParser {
public:
    // ESC followed by a key within alt_timeout is Alt + that key; a lone ESC older than
    // that is the Esc key.
    explicit InputParser(Ms alt_timeout = Ms(50));

    // Bytes as they came from one read, at time now.
    void Feed(std::string_view bytes, Ms now);
    // Nothing more arrived until now: a pending lone ESC (or an unfinished sequence) that
    // is older than the timeout is resolved.
    void Flush(Ms now);
    // When Flush must be called at the latest, if something is pending.
    std::optional<Ms> Deadline() const;

    // PC key codes (scan code x 256 + character) in the order they were typed.
    std::vector<uint16_t> TakeKeys();
    std::vector<MouseReport> TakeMouse();
    // Key releases, where the terminal reports them (kitty's event types).
    std::vector<uint16_t> TakeReleases();

    // The modifier state (KeyboardFlag bits) as the terminal last reported it through the
    // kitty protocol's modifier key events; nothing when it never did.
    std::optional<uint8_t> ReportedShiftFlags() const;

    // Terminal answers: the kitty keyboard flags reply (CSI ? flags u), the primary device
    // attributes reply (CSI ? ... c), a cursor position report (CSI row ; col R).
    std::optional<int> KittyFlags() const;
    bool DeviceAttributesSeen() const;
    // The answer to OSC 4 for palette entry 255 (OSC 4 ; 255 ; rgb:... ): the terminal has
    // 256 colours.
    bool PaletteEntry255Seen() const;

private:
    // Where the parser stands inside the byte stream. Every state but Ground holds an
    // unfinished sequence that the stall rule (Deadline) resolves.
    enum class State : uint8_t {
        Ground,
        Escape, // ESC seen
        Csi, // ESC [ and the bytes after it
        Ss3, // ESC O and the bytes after it
        Swallow, // a control sequence too long to keep, dropped up to its final byte
        X10Mouse, // ESC [ M and up to three raw report bytes
        String, // ESC P, ESC ] or ESC _ up to BEL or ESC backslash; dropped
        StringEscape, // ESC inside such a string
        Utf8, // a UTF-8 lead byte and some of its continuation bytes
        PasteEnd, // inside a paste: ESC and part of ESC [ 201 ~
    };
    // A control sequence is kept up to this length; a longer one is swallowed.
    static constexpr size_t MaxSequence = 64;

    void Byte(uint8_t b);
    void GroundByte(uint8_t b);
    void EscapeByte(uint8_t b);
    void SequenceByte(uint8_t b);
    void StringByte(uint8_t b);
    void EndString();
    void X10MouseByte(uint8_t b);
    void PasteByte(uint8_t b);
    void PasteEndByte(uint8_t b);
    void StartUtf8(uint8_t lead, bool alt);
    void Utf8Byte(uint8_t b);
    void DispatchCsi(uint8_t final_byte);
    void DispatchSs3(uint8_t final_byte);
    void KeyEvent(uint16_t key, int mods, int type);
    void ModifierKeyEvent(int code, int mods, int type);
    void ForgetReleasedModifiers(int mods);
    void Key(uint16_t key);
    bool Pending() const;
    Ms StallLimit() const;
    void ResolveStall();

    Ms m_alt_timeout;
    State m_state = State::Ground;
    Ms m_last_byte { 0 }; // when the pending sequence last grew
    std::array<uint8_t, MaxSequence> m_sequence {};
    size_t m_length = 0; // bytes kept (or, in a string, counted) after the introducer
    uint8_t m_introducer = 0; // P, ] or _ of a string
    char32_t m_code_point = 0;
    uint8_t m_utf8_missing = 0;
    uint8_t m_utf8_length = 0;
    bool m_utf8_alt = false; // the character came after ESC
    bool m_paste = false;
    bool m_paste_after_cr = false;
    uint8_t m_x10_button = 3; // the button of the last X10 press, for its release
    uint8_t m_held_modifiers = 0; // left/right shift, ctrl, alt keys held (kitty)
    bool m_modifiers_reported = false;
    std::optional<int> m_kitty_flags;
    bool m_device_attributes = false;
    bool m_palette_entry_255 = false;
    std::vector<uint16_t> m_keys;
    std::vector<uint16_t> m_releases;
    std::vector<MouseReport> m_mouse;
};

} // namespace pc
