// The bytes the terminal is sent when a message box opens over a full screen and closes
// again, in both colour modes. Only the cells of the box, its shadow and what they covered
// change, and each changed cell costs at most 8 bytes on average.
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/pc/terminal_writer.h"
#include "platform/pc/video.h"
#include "toolkit/dialogs.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/windows.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<uint8_t> g_open_screen;

void TakeOpenScreen(uint16_t, uint16_t, uint16_t)
{
    g_open_screen.assign(pc::VideoMemory(0), pc::VideoMemory(0) + pc::VideoMemorySize());
}

// A screen like the file manager's: a title line, two blue panels of names, a status line.
void FillFileManagerLikeScreen()
{
    uint8_t* mem = pc::VideoMemory(0);
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 80; ++x) {
            uint8_t* cell = mem + (y * 80 + x) * 2;
            cell[0]
                = (x % 13 != 0 && y > 1 && y < 24) ? static_cast<uint8_t>('A' + (x + y) % 26) : ' ';
            cell[1] = y == 0 ? 0x9F : y == 24 ? 0x70 : (x == 40 ? 0x1B : 0x1F);
        }
    }
}

pc::Frame FrameOf(const std::vector<uint8_t>& cells)
{
    pc::Frame f;
    f.Cells = cells;
    for (int i = 0; i < 16; ++i)
        f.Colours[static_cast<size_t>(i)] = pc::AttributeColour(i);
    return f;
}

size_t ChangedCells(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t n = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2)
        n += (a[i] != b[i] || a[i + 1] != b[i + 1]) ? 1 : 0;
    return n;
}

void BM_MessageBoxOpenAndClose(benchmark::State& state)
{
    size_t bytes = 0;
    size_t cells = 0;
    for (auto _ : state) {
        pc::headless::Start(80, 25);
        pc::SetMouseHardware(pc::MouseHardware::Present);
        tk::ResetScreen();
        tk::ResetInput();
        tk::InitMouse();
        tk::InitWindows();
        tk::InitDialogs();
        tk::SetIntenseBackground(tk::Bit7::BrightBackground);
        tk::AddMouseHandler(pc::MouseMoved, &TakeOpenScreen);
        FillFileManagerLikeScreen();
        const std::vector<uint8_t> before(
            pc::VideoMemory(0), pc::VideoMemory(0) + pc::VideoMemorySize());
        pc::TerminalWriter writer;
        writer.SetColourMode(state.range(0) ? pc::ColourMode::TrueColour : pc::ColourMode::Ansi16);
        writer.Render(FrameOf(before));

        // The picture of the open box is taken at interrupt time, while it waits.
        pc::headless::PushPause(1);
        pc::headless::PushMouse(
            { .Action = pc::MouseReport::Kind::Motion, .Button = 3, .Column = 0, .Row = 0 });
        pc::headless::PushPause(1);
        pc::headless::PushKey(pc::KeyEsc);
        tk::MessageBox(tk::ButtonsOkCancel, tk::PictureQuestion,
            "Datei l\x94schen?|Sie ist dann weg.", "Frage");
        const std::vector<uint8_t> after(
            pc::VideoMemory(0), pc::VideoMemory(0) + pc::VideoMemorySize());

        bytes = writer.Render(FrameOf(g_open_screen)).size() + writer.Render(FrameOf(after)).size();
        cells = ChangedCells(before, g_open_screen) + ChangedCells(g_open_screen, after);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel(state.range(0) ? "24-bit" : "16 colours");
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["changed_cells"] = static_cast<double>(cells);
    const double per_cell = cells ? static_cast<double>(bytes) / static_cast<double>(cells) : 0;
    state.counters["bytes_per_cell"] = per_cell;
    if (per_cell > 8)
        state.SkipWithError("more than 8 bytes per changed cell");
}
BENCHMARK(BM_MessageBoxOpenAndClose)->Arg(0)->Arg(1);

} // namespace
