#pragma once
// The mouse driver of the PC (INT 33h) over the mouse reports of the back ends. It keeps
// what the driver keeps: the position in driver units (8 per cell in text mode), the
// buttons, the show/hide counter of the pointer, the ranges, the mickey ratio and the one
// event handler with its mask. The pointer is the driver's default text pointer: the cell
// under it keeps its character and shows its attribute XORed with 77h, right in video
// memory, so the user sees the cell the program means. Whoever reads, saves or draws cells
// where the pointer may be hides it first and shows it afterwards, as on the PC.
//
// "Interrupt time" is the platform's input pump: the back end feeds each report while the
// program polls for input, and the event handler runs then, synchronously, never nested.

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

// The event mask of the driver: what happened in one event.
enum MouseEventBit : uint16_t {
    MouseMoved = 0x01,
    MouseLeftPressed = 0x02,
    MouseLeftReleased = 0x04,
    MouseRightPressed = 0x08,
    MouseRightReleased = 0x10,
    MouseMiddlePressed = 0x20,
    MouseMiddleReleased = 0x40,
    MouseWheelMoved = 0x80, // the wheel extension of the driver interface
};

// The button state as function 3 reports it.
enum MouseButtonBit : uint16_t {
    MouseLeftButton = 0x01,
    MouseRightButton = 0x02,
    MouseMiddleButton = 0x04,
};

// The driver's event handler (function 0Ch): AX = event mask, BX = buttons, CX = x,
// DX = y in driver units.
using MouseEventHandler = void (*)(uint16_t event, uint16_t buttons, uint16_t x, uint16_t y);

// Whether a mouse driver is loaded: as the back end says (a host that reports the mouse),
// or fixed. The headless back end has no host mouse; tests that script mouse reports plug
// one in.
enum class MouseHardware : uint8_t { FromBackend, Present, Absent };

struct MouseState {
    MouseHardware Hardware = MouseHardware::FromBackend;
    bool Installed = false; // the last reset found a driver
    bool Reporting = false; // the host was asked for mouse reports
    int ShowCounter = -1; // the pointer shows while this is 0
    uint16_t X = 0, Y = 0; // driver units
    uint16_t Buttons = 0;
    uint16_t MinX = 0, MaxX = 639, MinY = 0, MaxY = 199;
    uint16_t MickeysX = 8, MickeysY = 16;
    uint16_t HandlerMask = 0;
    MouseEventHandler Handler = nullptr;
    bool InHandler = false;
    int16_t WheelCount = 0; // wheel steps since function 3 last reported them
    // The screen geometry the ranges belong to; a mode change resets them, as the driver
    // does when the BIOS sets a mode.
    int RangeColumns = 0, RangeRows = 0;
    // The pointer as drawn into the visible page.
    bool PointerDrawn = false;
    long PointerOffset = 0; // byte offset of the cell's character
    uint8_t UnderChar = 0;
    uint8_t UnderAttr = 0;
    uint8_t PointerAttr = 0;
};

MouseState& Mouse();
void ResetMouse(); // the power-on state: no driver reset yet, nothing installed
void SetMouseHardware(MouseHardware hardware);

// Function 0: resets the driver. Returns AX: FFFFh when a driver is loaded, else 0. The
// pointer is hidden (counter -1) and put in the middle of the screen, the ranges cover the
// screen, the handler is removed. With a driver the host is asked for mouse reports.
uint16_t MouseResetDriver();
// The program ends: the driver is reset and the host stops reporting the mouse.
void MouseShutdownDriver();
// Functions 1 and 2: the counter goes up (to 0 at most) or down; the pointer shows at 0.
void MouseShowPointer();
void MouseHidePointer();

struct MouseStatus {
    uint16_t Buttons = 0;
    uint16_t X = 0;
    uint16_t Y = 0;
    int8_t Wheel = 0; // BH of the wheel extension: steps since the last call, reset by it
};
// Function 3.
MouseStatus MouseGetStatus();
// Function 4: moves the pointer, limited to the ranges.
void MouseSetPosition(uint16_t x, uint16_t y);
// Functions 7 and 8: the limits of the position (given either way round).
void MouseSetHorizontalRange(uint16_t min, uint16_t max);
void MouseSetVerticalRange(uint16_t min, uint16_t max);
// Function 0Ch: the handler called for the events in mask; mask 0 removes it.
void MouseSetEventHandler(uint16_t mask, MouseEventHandler handler);
// Function 0Fh: mickeys per 8 pixels. The terminal reports cells, so the ratio is kept
// for the programs that ask but changes nothing.
void MouseSetMickeyRatio(uint16_t horizontal, uint16_t vertical);

// Called by the back end for each report, at "interrupt time": when the program polls.
// A report at a new cell first moves the pointer (a movement event), then the button or
// wheel event follows.
void FeedMouseReport(const MouseReport& report);

} // namespace pc
