/*
 * Emulates a text-mode mouse driver on top of the back end's mouse reports. FeedMouseReport turns
 * a report into a position, button state and wheel count, and calls the program's handler for the
 * resulting events; the other public functions set or query the same g_mouse state. Where the host
 * shows no pointer, one is drawn by inverting the attribute of a cell in video memory and saving
 * what was there. Apart from reset and shutdown, the driver functions do nothing until
 * MouseResetDriver has found a mouse.
 */
#include "platform/pc/mouse.h"

#include "platform/pc/backend.h"
#include "platform/pc/video.h"

#include <algorithm>

namespace pc {

namespace {
    MouseState g_mouse;

    // The default text pointer: (cell AND FFFFh) XOR 7700h, the attribute XORed with 77h.
    constexpr uint8_t PointerXor = 0x77;
    // Positions are in units of an eighth of a cell, in both directions: column 10 covers X 80 to
    // 87.
    constexpr uint16_t UnitsPerCell = 8;

    // A setting of Present or Absent overrides the back end, which is asked only for FromBackend.
    bool DriverLoaded()
    {
        switch (g_mouse.Hardware) {
        case MouseHardware::Present:
            return true;
        case MouseHardware::Absent:
            return false;
        case MouseHardware::FromBackend:
            break;
        }
        return ActiveBackend().MouseAvailable();
    }

    // Takes an int so that a product outside 16 bits is limited rather than cut off. min must not
    // exceed max; the range setters see to that by sorting their arguments.
    uint16_t Clamp(int value, uint16_t min, uint16_t max)
    {
        return static_cast<uint16_t>(
            std::clamp(value, static_cast<int>(min), static_cast<int>(max)));
    }

    // The byte offset of the character of the cell under the pointer, or -1 when the
    // position lies outside the visible page.
    long PointerCellOffset()
    {
        const auto& v = Video();
        const int column = g_mouse.X / UnitsPerCell;
        const int row = g_mouse.Y / UnitsPerCell;
        if (column >= v.Columns || row >= v.Rows)
            return -1;
        // Two bytes per cell: column 5 of row 2, both counted from 0, on an 80-column screen gives
        // (160 + 5) * 2 = 330.
        return (static_cast<long>(row) * v.Columns + column) * 2;
    }

    void RemovePointer()
    {
        if (!g_mouse.PointerDrawn)
            return;
        g_mouse.PointerDrawn = false;
        // The offset saved at drawing time is used, not one worked out from X and Y, which may
        // have changed since.
        const long offset = g_mouse.PointerOffset;
        if (offset < 0 || offset + 1 >= static_cast<long>(VideoMemorySize()))
            return;
        uint8_t* cell = VideoMemory(0) + offset;
        // A cell the program has written since keeps what it wrote.
        if (cell[0] == g_mouse.UnderChar && cell[1] == g_mouse.PointerAttr)
            cell[1] = g_mouse.UnderAttr;
    }

    void DrawPointer()
    {
        // Drawing twice would save the inverted attribute as the original, and removing the
        // pointer would then leave the cell inverted.
        if (g_mouse.PointerDrawn || g_mouse.ShowCounter != 0 || !g_mouse.Installed)
            return;
        // Where the host has a pointer of its own, that one is the pointer: an inverted cell
        // would stay behind beside it.
        if (ActiveBackend().HasOwnPointer())
            return;
        const long offset = PointerCellOffset();
        if (offset < 0 || offset + 1 >= static_cast<long>(VideoMemorySize()))
            return;
        uint8_t* cell = VideoMemory(0) + offset;
        g_mouse.PointerOffset = offset;
        g_mouse.UnderChar = cell[0];
        g_mouse.UnderAttr = cell[1];
        // Light grey on black, 0x07, becomes 0x70, black on light grey.
        g_mouse.PointerAttr = static_cast<uint8_t>(cell[1] ^ PointerXor);
        cell[1] = g_mouse.PointerAttr;
        g_mouse.PointerDrawn = true;
    }

    void FullScreenRanges()
    {
        const auto& v = Video();
        g_mouse.MinX = 0;
        // An 80 x 25 screen gives X 0 to 639 and Y 0 to 199.
        g_mouse.MaxX = static_cast<uint16_t>(v.Columns * UnitsPerCell - 1);
        g_mouse.MinY = 0;
        g_mouse.MaxY = static_cast<uint16_t>(v.Rows * UnitsPerCell - 1);
        // The geometry these ranges were made for, which FollowScreenGeometry compares with the
        // current one.
        g_mouse.RangeColumns = v.Columns;
        g_mouse.RangeRows = v.Rows;
    }

    // A mode set cleared video memory and changed the geometry: the pointer image is gone
    // and the ranges cover the new screen.
    void FollowScreenGeometry()
    {
        const auto& v = Video();
        if (v.Columns == g_mouse.RangeColumns && v.Rows == g_mouse.RangeRows)
            return;
        // The flag is dropped without restoring the cell, because the saved offset belongs to the
        // old layout.
        g_mouse.PointerDrawn = false;
        FullScreenRanges();
        g_mouse.X = Clamp(g_mouse.X, g_mouse.MinX, g_mouse.MaxX);
        g_mouse.Y = Clamp(g_mouse.Y, g_mouse.MinY, g_mouse.MaxY);
        DrawPointer();
    }

    void MoveTo(uint16_t x, uint16_t y)
    {
        if (x == g_mouse.X && y == g_mouse.Y)
            return;
        // The old image has to go first: DrawPointer does nothing while one is marked as drawn.
        RemovePointer();
        g_mouse.X = x;
        g_mouse.Y = y;
        DrawPointer();
    }

    void Dispatch(uint16_t event)
    {
        // An event that arrives while the handler runs is dropped, not queued, which keeps the
        // handler from being entered again. The position and buttons are still updated by the
        // callers.
        if (!g_mouse.Handler || (g_mouse.HandlerMask & event) == 0 || g_mouse.InHandler)
            return;
        g_mouse.InHandler = true;
        g_mouse.Handler(event, g_mouse.Buttons, g_mouse.X, g_mouse.Y);
        g_mouse.InHandler = false;
    }

    struct ButtonBits {
        uint16_t State;
        uint16_t Pressed;
        uint16_t Released;
    };
    // Indexed by the button number of a report: 0 left, 1 middle, 2 right.
    constexpr ButtonBits Buttons[3] = {
        { MouseLeftButton, MouseLeftPressed, MouseLeftReleased },
        { MouseMiddleButton, MouseMiddlePressed, MouseMiddleReleased },
        { MouseRightButton, MouseRightPressed, MouseRightReleased },
    };

    void Press(uint8_t button)
    {
        if (button > 2)
            return;
        const ButtonBits& b = Buttons[button];
        // A repeated press of a button already held causes no second event.
        if (g_mouse.Buttons & b.State)
            return;
        // The state changes before the handler is called, so the handler sees the button as down;
        // Release likewise clears it first.
        g_mouse.Buttons |= b.State;
        Dispatch(b.Pressed);
    }

    // A release that does not say which button releases every button held.
    void Release(uint8_t button)
    {
        for (uint8_t i = 0; i < 3; ++i) {
            if (button <= 2 && i != button)
                continue;
            const ButtonBits& b = Buttons[i];
            if ((g_mouse.Buttons & b.State) == 0)
                continue;
            g_mouse.Buttons &= static_cast<uint16_t>(~b.State);
            Dispatch(b.Released);
        }
    }

    // The state after function 0: the pointer hidden in the middle of the screen, the
    // ranges the whole screen, no handler. Which hardware and whether the host reports
    // stay.
    void ResetDriverState()
    {
        // This must precede the clearing of g_mouse, which would forget which cell is inverted and
        // what its attribute was.
        RemovePointer();
        const MouseHardware hardware = g_mouse.Hardware;
        const bool reporting = g_mouse.Reporting;
        g_mouse = {};
        g_mouse.Hardware = hardware;
        g_mouse.Reporting = reporting;
        FullScreenRanges();
        // On an 80 x 25 screen this is X 320, Y 96, the start of column 40 and row 12 counted from
        // 0.
        g_mouse.X = static_cast<uint16_t>(Video().Columns / 2 * UnitsPerCell);
        g_mouse.Y = static_cast<uint16_t>(Video().Rows / 2 * UnitsPerCell);
    }
} // namespace

MouseState& Mouse()
{
    return g_mouse;
}

void ResetMouse()
{
    // Unlike ResetDriverState, this also forgets the hardware setting and the reporting flag, and
    // it neither restores the cell under the pointer nor tells the back end.
    g_mouse = {};
}

void SetMouseHardware(MouseHardware hardware)
{
    g_mouse.Hardware = hardware;
}

uint16_t MouseResetDriver()
{
    ResetDriverState();
    g_mouse.Installed = DriverLoaded();
    if (!g_mouse.Installed)
        return 0;
    // The back end is told only when reporting changes, so repeated resets do not switch it on
    // again.
    if (!g_mouse.Reporting) {
        g_mouse.Reporting = true;
        ActiveBackend().SetMouseReporting(true);
    }
    return 0xFFFF;
}

void MouseShutdownDriver()
{
    ResetDriverState();
    // The flag survives ResetDriverState, so it still tells whether the back end has to be
    // switched off.
    if (g_mouse.Reporting) {
        g_mouse.Reporting = false;
        ActiveBackend().SetMouseReporting(false);
    }
}

void MouseShowPointer()
{
    if (!g_mouse.Installed)
        return;
    FollowScreenGeometry();
    // The counter stops at 0, so extra calls do not add up. After two hides from 0 it is at -2,
    // and it takes two shows before the pointer is drawn.
    if (g_mouse.ShowCounter < 0)
        ++g_mouse.ShowCounter;
    DrawPointer();
}

void MouseHidePointer()
{
    if (!g_mouse.Installed)
        return;
    FollowScreenGeometry();
    RemovePointer();
    --g_mouse.ShowCounter;
}

MouseStatus MouseGetStatus()
{
    if (!g_mouse.Installed)
        return {};
    FollowScreenGeometry();
    // The wheel count is limited to what the status field holds, so 300 is reported as 127.
    // Reading clears the whole count, including the part cut off.
    MouseStatus status { g_mouse.Buttons, g_mouse.X, g_mouse.Y,
        static_cast<int8_t>(std::clamp<int>(g_mouse.WheelCount, -128, 127)) };
    g_mouse.WheelCount = 0;
    return status;
}

void MouseSetPosition(uint16_t x, uint16_t y)
{
    if (!g_mouse.Installed)
        return;
    FollowScreenGeometry();
    MoveTo(Clamp(x, g_mouse.MinX, g_mouse.MaxX), Clamp(y, g_mouse.MinY, g_mouse.MaxY));
}

void MouseSetHorizontalRange(uint16_t min, uint16_t max)
{
    if (!g_mouse.Installed)
        return;
    FollowScreenGeometry();
    // The bounds may come in either order.
    g_mouse.MinX = std::min(min, max);
    g_mouse.MaxX = std::max(min, max);
    // A pointer outside the new range is pulled to its edge. This calls no handler, since MoveTo
    // itself sends no event.
    MoveTo(Clamp(g_mouse.X, g_mouse.MinX, g_mouse.MaxX), g_mouse.Y);
}

void MouseSetVerticalRange(uint16_t min, uint16_t max)
{
    if (!g_mouse.Installed)
        return;
    FollowScreenGeometry();
    g_mouse.MinY = std::min(min, max);
    g_mouse.MaxY = std::max(min, max);
    MoveTo(g_mouse.X, Clamp(g_mouse.Y, g_mouse.MinY, g_mouse.MaxY));
}

void MouseSetEventHandler(uint16_t mask, MouseEventHandler handler)
{
    if (!g_mouse.Installed)
        return;
    // A zero mask or a null handler clears both fields, which removes the handler.
    g_mouse.HandlerMask = handler ? mask : 0;
    g_mouse.Handler = mask ? handler : nullptr;
}

void MouseSetMickeyRatio(uint16_t horizontal, uint16_t vertical)
{
    if (!g_mouse.Installed)
        return;
    // The ratio is only stored here; FeedMouseReport works out positions from cells without it.
    g_mouse.MickeysX = horizontal;
    g_mouse.MickeysY = vertical;
}

void FeedMouseReport(const MouseReport& report)
{
    if (!g_mouse.Installed)
        return;
    FollowScreenGeometry();
    // The position is the first unit of the reported cell, so column 79 gives 632, before the
    // program's range is applied.
    const uint16_t x = Clamp(report.Column * UnitsPerCell, g_mouse.MinX, g_mouse.MaxX);
    const uint16_t y = Clamp(report.Row * UnitsPerCell, g_mouse.MinY, g_mouse.MaxY);
    // The move comes before the button, so a press handler gets the position of the click. A
    // report within the same cell sends no move event.
    if (x != g_mouse.X || y != g_mouse.Y) {
        MoveTo(x, y);
        Dispatch(MouseMoved);
    }
    switch (report.Action) {
    case MouseReport::Kind::Press:
        Press(report.Button);
        break;
    case MouseReport::Kind::Release:
        Release(report.Button);
        break;
    case MouseReport::Kind::Motion:
        break;
    case MouseReport::Kind::WheelUp:
    case MouseReport::Kind::WheelDown:
        // Up counts as -1 and down as +1; the steps add up until MouseGetStatus takes them.
        g_mouse.WheelCount = static_cast<int16_t>(
            g_mouse.WheelCount + (report.Action == MouseReport::Kind::WheelUp ? -1 : 1));
        Dispatch(MouseWheelMoved);
        break;
    }
}

} // namespace pc
