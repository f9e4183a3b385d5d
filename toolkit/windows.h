#pragma once
// A stack of overlapping, numbered text windows. Opening a window saves what lies under it
// and under its shadow, draws a framed box with an optional title bar and casts a shadow;
// closing it puts the screen back exactly as it was. Any window can be brought to the
// front, and text can be written into a window that others partly cover: the covered part
// goes into the covering window's saved background and shows when that window closes.
// Dialog forms are windows of this stack; pop-up menus keep their own background instead.

#include "platform/short_string.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tk {

struct Window {
    Window* Up = nullptr; // the next newer window, nullptr for the top one
    Window* Down = nullptr; // the next older window, nullptr for the bottom one
    int Number = 0;
    int Style = 0; // frame style, as DrawFrame takes it
    uint8_t FrameAttr = 0;
    uint8_t FillAttr = 0;
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0; // frame included, 1-based
    std::vector<uint8_t> Background; // ScreenSave of what lay under the window
    std::vector<uint8_t> ShadowSave; // the attributes under its shadow
};

struct WindowRectangle {
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    friend bool operator==(const WindowRectangle&, const WindowRectangle&) = default;
};

// Title placement: centred, or from the column after the left frame corner.
enum WindowTitleMode : int {
    TitleCentred = 0,
    TitleLeft = 1,
};

struct WindowsState {
    Window* Top = nullptr; // the newest window; Down links reach the oldest
    uint8_t ShadowAttr = 0x08;
    // The title armed for the next OpenWindow.
    pc::ShortString<80> PendingTitle;
    uint8_t PendingTitleAttr = 0;
    int PendingTitleMode = TitleCentred;
    bool TitlePending = false;
};

WindowsState& Windows();
// Frees every window (without touching the screen) and starts over: for tests.
void ResetWindows();
// Program start: the shadow colour, an empty stack, no title pending.
void InitWindows();

// The smallest number no open window has, trying 0 to 100; 101 when all are taken.
int NewWindowNumber();
// Arms a title (cut to 80 characters) for the next OpenWindow.
void SetWindowTitle(std::string_view title, uint8_t attr, int mode);
// Opens a window on top of the stack and returns its number.
int OpenWindow(int x1, int y1, int x2, int y2, int style, uint8_t frame_attr, uint8_t fill_attr);
// Brings the window to the front and closes it; nothing for a number no window has.
void CloseWindowNumber(int number);
// Re-stacks the window on top; the visible screen changes in one copy.
void BringToFront(int number);
Window* FindWindow(int number);
// The window's rectangle, or the whole screen when no window has the number.
WindowRectangle WindowRect(int number);

// Relative coordinates count from the window's top-left corner: (1, 1) is the first
// interior cell, row 0 the top frame row.
// Writes s in CurrentAttr inside the window, never over its right or bottom frame; cells
// that newer windows cover go into their saved backgrounds.
void WriteInWindow(int x, int y, std::string_view s, int number);
void WriteCentred(int y, std::string_view s, int number);
// Blanks every interior row, in attr or (with -1) the window's fill attribute.
void ClearWindow(int number, int attr = -1);
// Sets the attribute of count cells, clipped like WriteInWindow; characters stay.
void SetAttrInWindow(int x, int y, uint8_t attr, int count, int number);

} // namespace tk
