#pragma once
// The terminal input parser: bytes from the terminal in, PC key codes and mouse reports
// out. Every key arrives, none is invented, nothing waits unbounded. Time is passed in,
// never read, so that tests decide it.

#include "platform/mouse.h"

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
};

} // namespace pc
