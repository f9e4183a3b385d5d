/*
 * Receives the mouse driver's events in one dispatcher, stores the latest in g_input and passes it
 * to the handlers whose mask and scope fit. The stack of captures decides who owns the mouse,
 * which silences background handlers and drops releases that belong to another owner. The driver
 * calls the dispatcher only while the handler table has entries: AddMouseHandler registers it with
 * the first and takes it out with the last. Clicks on zones become keystrokes through StuffKey.
 */
#include "toolkit/input.h"

#include "platform/pc/backend.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/runtime.h"

namespace tk {

namespace {
    InputState g_input;

    constexpr uint16_t AllDriverEvents = 0x7F;

    uint32_t CurrentCapture()
    {
        return g_input.Captures.empty() ? 0 : g_input.Captures.back();
    }

    // The driver's press and release bits of the left, right and middle button.
    constexpr uint16_t PressBits[3] = { 0x02, 0x08, 0x20 };
    // Parallel to PressBits: the same index means the same button in both and in PressOwner.
    constexpr uint16_t ReleaseBits[3] = { 0x04, 0x10, 0x40 };

    // Notes who owns each press; false for a release whose press another owner took.
    bool OwnedHere(uint16_t event)
    {
        const uint32_t owner = CurrentCapture();
        for (size_t b = 0; b < 3; ++b) {
            if (event & PressBits[b])
                g_input.PressOwner[b] = owner;
            // A button pressed with no capture has owner 0. If a dialog then opens as capture 1,
            // the release finds 0 against 1 and the whole event is dropped, before position and
            // buttons are stored.
            if ((event & ReleaseBits[b]) && g_input.PressOwner[b] != owner)
                return false;
        }
        return true;
    }

    // Called by the driver at interrupt time. An event that arrives while the handlers of
    // the previous one still run is dropped.
    void Dispatcher(uint16_t event, uint16_t buttons, uint16_t x, uint16_t y)
    {
        if (g_input.Busy || !OwnedHere(event))
            return;
        // Read once before the handlers run, so one that opens or closes a capture does not change
        // who hears this event.
        const bool captured = CurrentCapture() != 0;
        g_input.Busy = true;
        g_input.MouseEvent = event;
        g_input.MouseButtons = buttons;
        g_input.MouseX = x;
        g_input.MouseY = y;
        // The newest handler hears the event first.
        for (int i = g_input.HandlerCount; i >= 0; --i) {
            const MouseHandlerEntry& entry = g_input.Handlers[static_cast<size_t>(i)];
            if ((entry.Mask & event) != 0 && entry.Handler
                && !(captured && entry.Scope == MouseScope::Background))
                entry.Handler(event, x, y);
        }
        g_input.Busy = false;
    }

    void ResetDriver()
    {
        g_input.MousePresent = static_cast<uint8_t>(pc::MouseResetDriver() & 0xFF);
        // The reset also takes the dispatcher out of the driver. An empty table makes the next
        // AddMouseHandler register it again.
        g_input.HandlerCount = -1;
    }
} // namespace

InputState& Input()
{
    return g_input;
}

void ResetInput()
{
    g_input = {};
}

void InitMouse()
{
    ResetDriver();
    if (!g_input.MousePresent)
        return;
    // At every end the driver is reset again, which removes the event handler and stops
    // the host's mouse reports.
    pc::AddExitProcedure([] { pc::MouseShutdownDriver(); });
    g_input.Handlers.fill({});
    g_input.MouseEvent = g_input.MouseX = g_input.MouseY = g_input.MouseButtons = 0;
}

void HideMouse()
{
    if (g_input.MousePresent)
        pc::MouseHidePointer();
}

void ShowMouse()
{
    if (g_input.MousePresent)
        pc::MouseShowPointer();
}

void AddMouseHandler(uint16_t mask, MouseHandler handler, MouseScope scope)
{
    for (int i = g_input.HandlerCount; i >= 0; --i) {
        MouseHandlerEntry& entry = g_input.Handlers[static_cast<size_t>(i)];
        if (entry.Handler != handler)
            continue;
        // A known handler keeps its slot, and with it its place in the calling order.
        if (mask != 0) {
            entry.Mask = mask;
            entry.Scope = scope;
            return;
        }
        // The last used entry takes the place of the removed one.
        entry = g_input.Handlers[static_cast<size_t>(g_input.HandlerCount)];
        g_input.Handlers[static_cast<size_t>(g_input.HandlerCount)] = {};
        // Removing slot 0 of three moves slot 2 into it and leaves index 1 as the last. When the
        // table runs empty, the driver stops calling the dispatcher.
        if (--g_input.HandlerCount < 0)
            pc::MouseSetEventHandler(0, nullptr);
        return;
    }
    // Removing an unknown handler does nothing; with the last index at 9 all ten slots are taken.
    if (mask == 0 || g_input.HandlerCount + 1 >= MouseHandlerSlots)
        return;
    ++g_input.HandlerCount;
    g_input.Handlers[static_cast<size_t>(g_input.HandlerCount)] = { mask, handler, scope };
    if (g_input.HandlerCount == 0)
        pc::MouseSetEventHandler(AllDriverEvents, &Dispatcher);
}

bool MouseInRect(int x1, int y1, int x2, int y2)
{
    // A cell is 8 driver units wide and high. MouseX 80 gives column 10 counted from 0, which
    // matches x1 = 11.
    const int column = g_input.MouseX / 8;
    const int row = g_input.MouseY / 8;
    return x1 - 1 <= column && column <= x2 - 1 && y1 - 1 <= row && row <= y2 - 1;
}

void GetMouseState(uint16_t& buttons, uint16_t& x, uint16_t& y)
{
    // Asks the driver for the present state, which may be newer than the last event kept in
    // g_input.
    const pc::MouseStatus status = pc::MouseGetStatus();
    buttons = status.Buttons;
    x = status.X;
    y = status.Y;
}

void SetMousePos(uint16_t x, uint16_t y)
{
    pc::MouseSetPosition(x, y);
}

void SetMouseRowRange(uint16_t min, uint16_t max)
{
    pc::MouseSetVerticalRange(min, max);
}

void SetMickeyRatio(uint16_t horizontal, uint16_t vertical)
{
    pc::MouseSetMickeyRatio(horizontal, vertical);
}

void ReinstallMouse()
{
    const int count = g_input.HandlerCount;
    // Copied before the reset, because the adds below write into the same table. Going from the
    // oldest entry up keeps the order in which handlers are called.
    const auto entries = g_input.Handlers;
    ResetDriver();
    if (!g_input.MousePresent)
        return;
    for (int i = 0; i <= count; ++i)
        AddMouseHandler(entries[static_cast<size_t>(i)].Mask,
            entries[static_cast<size_t>(i)].Handler, entries[static_cast<size_t>(i)].Scope);
    SetMickeyRatio(25, 25);
}

void CaptureMouse()
{
    // Incremented first, so the first capture is 1 and 0 stays free for no owner.
    g_input.Captures.push_back(++g_input.LastCapture);
}

void ReleaseMouse()
{
    if (!g_input.Captures.empty())
        g_input.Captures.pop_back();
}

void StuffKey(uint16_t code)
{
    pc::StoreKey(code);
}

void ClickZoneHandler(uint16_t /*event*/, uint16_t /*x*/, uint16_t /*y*/)
{
    // Tests the position the dispatcher stored before calling the handlers. Where zones overlap,
    // the earlier one wins.
    for (const ClickZone& zone : g_input.Zones) {
        if (MouseInRect(zone.X1, zone.Y1, zone.X2, zone.Y2)) {
            StuffKey(zone.Key);
            return;
        }
    }
}

void SetClickZones(std::span<const ClickZone> zones)
{
    // Only a view is kept, so the caller's array must live as long as its zones are in use.
    g_input.Zones = zones;
}

void WaitForInput()
{
    pc::ActiveBackend().WaitInput(-1);
}

} // namespace tk
