/*
 * Keeps the mouse's last cell and held buttons in one global state, updated from reports.
 */
#include "platform/mouse.h"

namespace pc {

namespace {
    MouseState g_mouse;
}

MouseState& Mouse()
{
    return g_mouse;
}

void ResetMouse()
{
    g_mouse = {};
}

void FeedMouseReport(const MouseReport& report)
{
    g_mouse.Column = report.Column;
    g_mouse.Row = report.Row;
    // Reports number the middle button 1 and the right 2, but the right has bit 1; other numbers
    // change nothing.
    const uint8_t bit = report.Button == 0 ? 1 : report.Button == 2 ? 2 : report.Button == 1 ? 4 : 0;
    if (report.Action == MouseReport::Kind::Press)
        g_mouse.Buttons |= bit;
    else if (report.Action == MouseReport::Kind::Release)
        g_mouse.Buttons &= static_cast<uint8_t>(~bit);
}

} // namespace pc
