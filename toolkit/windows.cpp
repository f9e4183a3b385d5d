#include "toolkit/windows.h"

#include "platform/pc/bios_data.h"
#include "platform/pc/video.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

#include <algorithm>
#include <cstring>

namespace tk {

namespace {
    WindowsState g_windows;

    // BIOS data area fields of the active video page, set while the off-screen page is in
    // use.
    constexpr uint16_t BiosPageOffset = 0x4E; // word: start of the active page in bytes
    constexpr uint16_t BiosActivePage = 0x62; // byte

    Window* Bottom()
    {
        Window* w = g_windows.Top;
        while (w && w->Down)
            w = w->Down;
        return w;
    }

    void Unlink(Window* w)
    {
        if (w->Up)
            w->Up->Down = w->Down;
        if (w->Down)
            w->Down->Up = w->Up;
        if (g_windows.Top == w)
            g_windows.Top = w->Down;
        w->Up = w->Down = nullptr;
    }

    void PushOnTop(Window* w)
    {
        w->Down = g_windows.Top;
        w->Up = nullptr;
        if (g_windows.Top)
            g_windows.Top->Up = w;
        g_windows.Top = w;
    }

    void CloseTopWindow()
    {
        Window* w = g_windows.Top;
        if (!w)
            return;
        HideMouse();
        // The rectangle first, then the shadow attributes.
        RestoreRect(w->X1, w->Y1, w->X2, w->Y2, w->Background);
        RestoreShadow(w->X1, w->Y1, w->X2, w->Y2, w->ShadowSave);
        Unlink(w);
        delete w;
        ShowMouse();
    }

    // The off-screen page lies behind the visible one, in whole paragraphs.
    uint16_t OffScreenPageOffset()
    {
        const auto& s = Screen();
        return static_cast<uint16_t>(((s.ScreenRows + 2) * s.ScreenCols * 2) & ~0xF);
    }

    void UseOffScreenPage()
    {
        std::memcpy(pc::VideoMemory(1), pc::VideoMemory(0), pc::VideoMemorySize());
        Screen().VideoSegment = VideoPage::OffScreen;
        pc::SetBiosWord(BiosPageOffset, OffScreenPageOffset());
        pc::SetBiosByte(BiosActivePage, 1);
    }

    void ShowOffScreenPage()
    {
        std::memcpy(pc::VideoMemory(0), pc::VideoMemory(1), pc::VideoMemorySize());
        Screen().VideoSegment = VideoPage::Visible;
        pc::SetBiosByte(BiosActivePage, 0);
        pc::SetBiosWord(BiosPageOffset, 0);
    }

    // Where cell (c, r) of a window lives now: in the background of the first newer
    // window that covers it (frame included, shadow not), or on the screen.
    uint8_t* CoveredCell(const Window& w, int c, int r)
    {
        for (Window* above = w.Up; above; above = above->Up) {
            if (c < above->X1 || c > above->X2 || r < above->Y1 || r > above->Y2)
                continue;
            const size_t index = static_cast<size_t>(
                (r - above->Y1) * (above->X2 - above->X1 + 1) + (c - above->X1));
            if (index * 2 + 1 >= above->Background.size())
                return nullptr;
            return above->Background.data() + index * 2;
        }
        return nullptr;
    }

    // The part of a run of cells from relative (x, y) that WriteInWindow may touch: never
    // the right frame column, never the bottom frame row. Length 0 when nothing.
    struct Clip {
        int Column = 0;
        int Row = 0;
        int Length = 0;
    };
    Clip ClipToWindow(const Window& w, int x, int y, int length)
    {
        const int room = (w.X2 - w.X1) - x;
        if (room <= 0 || length <= 0)
            return {};
        const int row = w.Y1 + y;
        if (row >= w.Y2)
            return {};
        return { w.X1 + x, row, std::min(length, room) };
    }
} // namespace

WindowsState& Windows()
{
    return g_windows;
}

void ResetWindows()
{
    Window* w = g_windows.Top;
    while (w) {
        Window* down = w->Down;
        delete w;
        w = down;
    }
    g_windows = {};
}

void InitWindows()
{
    ResetWindows();
    g_windows.ShadowAttr = 0x08;
}

int NewWindowNumber()
{
    for (int n = 0; n <= 100; ++n) {
        if (!FindWindow(n))
            return n;
    }
    return 101;
}

void SetWindowTitle(std::string_view title, uint8_t attr, int mode)
{
    g_windows.PendingTitle = title;
    g_windows.PendingTitleAttr = attr;
    g_windows.PendingTitleMode = mode;
    g_windows.TitlePending = true;
}

int OpenWindow(int x1, int y1, int x2, int y2, int style, uint8_t frame_attr, uint8_t fill_attr)
{
    const int n = NewWindowNumber();
    HideMouse();
    auto* w = new Window;
    PushOnTop(w);
    // The shadow primitives' buffer, but never less than the window record reserves.
    const size_t shadow_size = std::max(ShadowBufferSize(x1, y1, x2, y2),
        static_cast<size_t>(std::max(0, (x2 - x1) + 2 * (y2 - y1) + 7)));
    w->ShadowSave.assign(shadow_size, 0);
    SaveShadow(x1, y1, x2, y2, w->ShadowSave);
    w->Background.assign(RectBufferSize(x1, y1, x2, y2), 0);
    SaveRect(x1, y1, x2, y2, w->Background);
    DrawFrame(x1, y1, x2, y2, style, frame_attr, fill_attr);
    DrawShadow(x1, y1, x2, y2, g_windows.ShadowAttr);
    w->Number = n;
    w->X1 = x1;
    w->Y1 = y1;
    w->X2 = x2;
    w->Y2 = y2;
    w->Style = style;
    w->FrameAttr = frame_attr;
    w->FillAttr = fill_attr;
    if (g_windows.TitlePending) {
        const uint8_t saved_attr = Screen().CurrentAttr;
        Screen().CurrentAttr = g_windows.PendingTitleAttr;
        // The title bar replaces the whole top frame line, corners included.
        WriteAt(x1, y1, std::string(static_cast<size_t>(std::max(0, x2 - x1 + 1)), ' '));
        if (g_windows.PendingTitleMode == TitleCentred)
            WriteCentred(0, g_windows.PendingTitle, n);
        else
            WriteAt(x1 + 1, y1, g_windows.PendingTitle);
        Screen().CurrentAttr = saved_attr;
        g_windows.TitlePending = false;
    }
    ShowMouse();
    return n;
}

void CloseWindowNumber(int number)
{
    BringToFront(number);
    if (FindWindow(number))
        CloseTopWindow();
}

void BringToFront(int number)
{
    Window* w = FindWindow(number);
    if (!w || w == g_windows.Top)
        return;
    HideMouse();
    UseOffScreenPage();
    // Peel: each window from the top down to w gives back what lay under it and keeps
    // its own image in its background buffer.
    for (Window* r = g_windows.Top; r; r = r->Down) {
        SwapRect(r->X1, r->Y1, r->X2, r->Y2, r->Background);
        RestoreShadow(r->X1, r->Y1, r->X2, r->Y2, r->ShadowSave);
        if (r == w)
            break;
    }
    Window* first_above = w->Up;
    Unlink(w);
    PushOnTop(w);
    // Re-stack from the window that was directly above w up to w itself, now on top.
    for (Window* s = first_above; s; s = s->Up) {
        SaveShadow(s->X1, s->Y1, s->X2, s->Y2, s->ShadowSave);
        DrawShadow(s->X1, s->Y1, s->X2, s->Y2, g_windows.ShadowAttr);
        SwapRect(s->X1, s->Y1, s->X2, s->Y2, s->Background);
    }
    ShowOffScreenPage();
    ShowMouse();
}

Window* FindWindow(int number)
{
    for (Window* w = Bottom(); w; w = w->Up) {
        if (w->Number == number)
            return w;
    }
    return nullptr;
}

WindowRectangle WindowRect(int number)
{
    if (const Window* w = FindWindow(number))
        return { w->X1, w->Y1, w->X2, w->Y2 };
    return { 1, 1, Screen().ScreenCols, Screen().ScreenRows };
}

void WriteInWindow(int x, int y, std::string_view s, int number)
{
    const Window* w = FindWindow(number);
    if (s.empty() || !w)
        return;
    const Clip clip = ClipToWindow(*w, x, y, static_cast<int>(s.size()));
    if (clip.Length == 0)
        return;
    s = s.substr(0, static_cast<size_t>(clip.Length));
    HideMouse();
    if (w == g_windows.Top) {
        WriteAt(clip.Column, clip.Row, s);
    } else {
        for (int i = 0; i < clip.Length; ++i) {
            const int c = clip.Column + i;
            if (uint8_t* cell = CoveredCell(*w, c, clip.Row)) {
                cell[0] = static_cast<uint8_t>(s[static_cast<size_t>(i)]);
                cell[1] = Screen().CurrentAttr;
            } else {
                WriteAt(c, clip.Row, s.substr(static_cast<size_t>(i), 1));
            }
        }
    }
    ShowMouse();
}

void WriteCentred(int y, std::string_view s, int number)
{
    const WindowRectangle r = WindowRect(number);
    const int column = (r.X2 - r.X1 + 1) / 2 - static_cast<int>(s.size()) / 2;
    WriteInWindow(column, y, s, number);
}

void ClearWindow(int number, int attr)
{
    const Window* w = FindWindow(number);
    if (!w)
        return;
    const uint8_t saved_attr = Screen().CurrentAttr;
    Screen().CurrentAttr = attr == -1 ? w->FillAttr : static_cast<uint8_t>(attr);
    const std::string blanks(static_cast<size_t>(std::max(0, w->X2 - w->X1 - 1)), ' ');
    for (int k = 1; k <= w->Y2 - w->Y1 - 1; ++k)
        WriteInWindow(1, k, blanks, number);
    Screen().CurrentAttr = saved_attr;
}

void SetAttrInWindow(int x, int y, uint8_t attr, int count, int number)
{
    const Window* w = FindWindow(number);
    if (!w)
        return;
    const Clip clip = ClipToWindow(*w, x, y, count);
    if (clip.Length == 0)
        return;
    HideMouse();
    for (int i = 0; i < clip.Length; ++i) {
        const int c = clip.Column + i;
        if (w != g_windows.Top) {
            if (uint8_t* cell = CoveredCell(*w, c, clip.Row)) {
                cell[1] = attr;
                continue;
            }
        }
        SetAttrRun(c, clip.Row, attr, 1);
    }
    ShowMouse();
}

} // namespace tk
