#pragma once
// The mouse as the back ends report it. The INT 33h driver model builds on these reports.

#include <cstdint>

namespace pc {

// One mouse report of the terminal, in 0-based cells.
struct MouseReport {
    enum class Kind : uint8_t { Press, Release, Motion, WheelUp, WheelDown };
    Kind Action = Kind::Motion;
    uint8_t Button = 0; // 0 left, 1 middle, 2 right; for motion the button held, 3 none
    uint8_t Modifiers = 0; // KeyboardFlag bits: shift, ctrl, alt
    int Column = 0;
    int Row = 0;
    friend bool operator==(const MouseReport&, const MouseReport&) = default;
};

struct MouseState {
    bool Reporting = false;
    int Column = 0; // last reported cell
    int Row = 0;
    uint8_t Buttons = 0; // bit 0 left, bit 1 right, bit 2 middle, as INT 33h reports them
};

MouseState& Mouse();
void ResetMouse();

// Called by the back end for each report, at "interrupt time": when the program polls.
void FeedMouseReport(const MouseReport& report);

} // namespace pc
