// The window back end's drawing: a full 80 x 50 frame and one changed cell, drawn from the
// character generator into 32-bit pixels at scale 1 and 2 (what the back end then copies to
// the window is only the rectangles drawn).
#include "platform/pc/video.h"
#include "platform/pc/window_renderer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A screen like the file manager's in 50 rows: a title line, two blue panels with names, a
// grey status line, in the 8-line ROM set.
struct Screen {
    // Two bytes per cell, the character and then the attribute, row after row. Text.Cells points
    // into this buffer, so it must not be resized, and a copied Screen would still point at the
    // first one's bytes.
    std::vector<uint8_t> Cells;
    pc::TextScreen Text;
};

Screen FileManagerLikeScreen(int columns = 80, int rows = 50)
{
    Screen s;
    s.Cells.resize(static_cast<size_t>(columns) * rows * 2);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            uint8_t* cell = &s.Cells[(static_cast<size_t>(y) * columns + x) * 2];
            // Columns 0, 13, 26 and so on hold 0xB3, and so do rows 0 and 1 and the last row in
            // full; the other cells run through the letters, so neighbours differ.
            cell[0] = (x % 13 != 0 && y > 1 && y < rows - 1) ? 'A' + (x + y) % 26 : 0xB3;
            cell[1] = y == 0 ? 0x9F : y == rows - 1 ? 0x70 : 0x1F;
        }
    }
    pc::ResetVideo();
    // Static because Text.Font keeps a pointer to it after the return. A character has a slot of
    // 32 bytes: the 8 ROM lines of 'A' (65) go from offset 520 to offset 2080, and the other 24
    // bytes of the slot stay zero.
    static std::vector<uint8_t> font(256 * 32);
    const uint8_t* rom = pc::RomFont(8);
    for (int c = 0; c < 256; ++c)
        std::copy(rom + c * 8, rom + c * 8 + 8, font.begin() + c * 32);
    s.Text.Columns = columns;
    s.Text.Rows = rows;
    s.Text.CharHeight = 8;
    s.Text.Dots = 9;
    s.Text.Cells = s.Cells.data();
    s.Text.Font = font.data();
    for (int i = 0; i < 16; ++i)
        s.Text.Colours[i] = pc::AttributeColour(i);
    return s;
}

void BM_WindowFullFrame(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    Screen s = FileManagerLikeScreen();
    std::vector<uint32_t> pixels(static_cast<size_t>(pc::WindowRenderer::PixelWidth(s.Text, scale))
        * pc::WindowRenderer::PixelHeight(s.Text, scale));
    pc::PixelTarget target { pixels.data(), pc::WindowRenderer::PixelWidth(s.Text, scale),
        pc::WindowRenderer::PixelWidth(s.Text, scale),
        pc::WindowRenderer::PixelHeight(s.Text, scale) };
    pc::WindowRenderer renderer;
    for (auto _ : state) {
        // The cells stay the same from pass to pass; without this call the loop would measure what
        // BM_WindowUnchangedFrame measures.
        renderer.Invalidate();
        auto rects = renderer.Render(s.Text, scale, {}, target);
        benchmark::DoNotOptimize(rects.data());
    }
    state.SetLabel("80 x 50, scale " + std::to_string(scale));
}
BENCHMARK(BM_WindowFullFrame)->Arg(1)->Arg(2);

void BM_WindowOneCell(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    Screen s = FileManagerLikeScreen();
    std::vector<uint32_t> pixels(static_cast<size_t>(pc::WindowRenderer::PixelWidth(s.Text, scale))
        * pc::WindowRenderer::PixelHeight(s.Text, scale));
    pc::PixelTarget target { pixels.data(), pc::WindowRenderer::PixelWidth(s.Text, scale),
        pc::WindowRenderer::PixelWidth(s.Text, scale),
        pc::WindowRenderer::PixelHeight(s.Text, scale) };
    pc::WindowRenderer renderer;
    // The first full drawing is done before the timed loop.
    renderer.Render(s.Text, scale, {}, target);
    uint8_t glyph = 'x';
    size_t drawn = 0;
    for (auto _ : state) {
        // Cell 1640, byte 3280: the character of column 40 in row 20, counted with the default 80
        // columns. It starts as 'I', so even the first 'x' is a change, and the swap below keeps
        // the later passes changing too.
        s.Cells[(20 * 80 + 40) * 2] = glyph;
        glyph = glyph == 'x' ? 'y' : 'x';
        drawn = renderer.Render(s.Text, scale, {}, target).size();
        benchmark::DoNotOptimize(drawn);
    }
    state.counters["rects"] = static_cast<double>(drawn);
    state.SetLabel("80 x 50, scale " + std::to_string(scale));
}
BENCHMARK(BM_WindowOneCell)->Arg(1)->Arg(2);

void BM_WindowUnchangedFrame(benchmark::State& state)
{
    Screen s = FileManagerLikeScreen();
    // 80 columns x 9 dots = 720, 50 rows x 8 lines = 400.
    std::vector<uint32_t> pixels(static_cast<size_t>(720) * 400);
    pc::PixelTarget target { pixels.data(), 720, 720, 400 };
    pc::WindowRenderer renderer;
    renderer.Render(s.Text, 1, {}, target);
    for (auto _ : state) {
        auto rects = renderer.Render(s.Text, 1, {}, target);
        benchmark::DoNotOptimize(rects.data());
    }
}
BENCHMARK(BM_WindowUnchangedFrame);

} // namespace
