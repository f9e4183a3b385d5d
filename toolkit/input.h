#pragma once
// The mouse as the programs use it: one dispatcher owns the driver's single event handler
// and fans each event out to up to ten handlers of the program (the panels, the dialogs,
// the menu bar's click zones), remembering the last event, position and buttons for anyone
// to test. Handlers run at interrupt time, which here is the platform's input pump: they
// only record what happened or put keys into the BIOS keyboard buffer, and never draw.
// Mouse actions reach keyboard-driven code as keystrokes: a click on a click zone puts a
// key into the keyboard buffer, and whoever waits for keys acts as if it had been typed.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tk {

// A handler of the table, called with BX = the event mask, CX = x and DX = y (driver
// units).
using MouseHandler = void (*)(uint16_t event, uint16_t x, uint16_t y);

// A rectangle of 1-based cells (inclusive) and the key a left press on it types: scan
// code in the high byte, character in the low byte.
struct ClickZone {
    uint16_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    uint16_t Key = 0;
};

// Whom a handler hears. Every handler hears the events while no pull-down, dialog or
// message box is open. While one is open the mouse is its own: a handler of what lies
// beneath it (the panels) hears nothing of it, so a click that chose a menu item never
// moves the panel's cursor bar.
enum class MouseScope : uint8_t {
    Always, // the toolkit's own handlers: the dialogs' recorder, the menu bar's zones
    Background, // a program's handler of its main screen
};

struct MouseHandlerEntry {
    uint16_t Mask = 0;
    MouseHandler Handler = nullptr;
    MouseScope Scope = MouseScope::Always;
};

inline constexpr int MouseHandlerSlots = 10;

struct InputState {
    uint8_t MousePresent = 0; // FFh when the driver answered the reset
    // The last event the driver delivered, in driver units: column = MouseX div 8 + 1,
    // row = MouseY div 8 + 1.
    uint16_t MouseEvent = 0;
    uint16_t MouseX = 0;
    uint16_t MouseY = 0;
    uint16_t MouseButtons = 0;
    std::array<MouseHandlerEntry, MouseHandlerSlots> Handlers {};
    int HandlerCount = -1; // index of the last used entry, -1 when the table is empty
    bool Busy = false; // set while the dispatcher runs
    // The open pull-downs and dialogs that own the mouse, innermost last, each by a number
    // never used again; 0 stands for none. A release belongs to whoever owned the mouse
    // when its button went down: one that comes after its owner closed (or after another
    // one opened) is heard by nobody.
    std::vector<uint32_t> Captures;
    uint32_t LastCapture = 0;
    std::array<uint32_t, 3> PressOwner {}; // left, right, middle
    // The click zones in use: those of the current menu bar.
    std::span<const ClickZone> Zones;
};

InputState& Input();
void ResetInput(); // the state before InitMouse; the driver is left alone

// Program start: resets the driver; with one, registers the exit procedure that resets it
// again (and stops the host's mouse reports) at every end.
void InitMouse();

// Hide and show the pointer; the driver counts the calls. Nothing without a driver.
void HideMouse();
void ShowMouse();

// Adds a handler; a handler already in the table gets the new mask, and mask 0 removes
// it. An eleventh handler is ignored.
void AddMouseHandler(uint16_t mask, MouseHandler handler, MouseScope scope = MouseScope::Always);
// A pull-down, dialog or message box takes the mouse when it opens and gives it back when it
// closes; the two calls pair up.
void CaptureMouse();
void ReleaseMouse();
// True when the cell of the last event lies in the rectangle (1-based cells).
bool MouseInRect(int x1, int y1, int x2, int y2);
// The driver's current buttons and position (driver units).
void GetMouseState(uint16_t& buttons, uint16_t& x, uint16_t& y);
void SetMousePos(uint16_t x, uint16_t y);
void SetMouseRowRange(uint16_t min, uint16_t max);
void SetMickeyRatio(uint16_t horizontal, uint16_t vertical);
// After a command that ran in place may have reset the driver: resets it and adds every
// handler again.
void ReinstallMouse();
// Puts the key (scan code x 256 + character) into the BIOS keyboard buffer; a key that
// does not fit is lost.
void StuffKey(uint16_t code);

// The handler the menu bar adds for left presses: the first zone under the last event
// types its key.
void ClickZoneHandler(uint16_t event, uint16_t x, uint16_t y);
void SetClickZones(std::span<const ClickZone> zones);

// Waits until input arrives (a key or a mouse report), sleeping; the screen is shown
// first. Handlers run while it waits.
void WaitForInput();

} // namespace tk
