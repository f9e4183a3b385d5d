// The terminal writer and parser: bytes and time of a full 80 x 25 frame, of one changed
// cell, and of a window opened over a full screen; parser throughput.
#include "platform/pc/terminal_input.h"
#include "platform/pc/terminal_writer.h"
#include "platform/pc/video.h"

#include <benchmark/benchmark.h>

namespace {

// A screen like the file manager's: a title line, two blue panels, a grey status line.
pc::Frame FileManagerLikeFrame(int columns = 80, int rows = 25)
{
    pc::Frame f;
    f.Columns = columns;
    f.Rows = rows;
    // Two bytes a cell, character then attribute: 80 x 25 takes 4000 bytes.
    f.Cells.resize(static_cast<size_t>(columns) * rows * 2);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            uint8_t* cell = &f.Cells[(static_cast<size_t>(y) * columns + x) * 2];
            // Letters stand in every 13th column between the second row and the last: at 80
            // columns that is 0, 13 and so on to 78, seven a row, with 'C' in row 2.
            cell[0] = (x % 13 == 0 && y > 1 && y < rows - 1) ? 'A' + (y % 26) : ' ';
            cell[1] = y == 0 ? 0x9F : y == rows - 1 ? 0x70 : 0x1F;
        }
    }
    // Sixteen distinct colours; the largest red value, 15 * 16 = 240, still fits the byte.
    for (int i = 0; i < 16; ++i)
        f.Colours[i] = { static_cast<uint8_t>(i * 16), static_cast<uint8_t>(i * 8), 0xAA };
    return f;
}

void ModeArg(benchmark::State& state, pc::TerminalWriter& writer)
{
    writer.SetColourMode(state.range(0) ? pc::ColourMode::TrueColour : pc::ColourMode::Ansi16);
    state.SetLabel(state.range(0) ? "24-bit" : "16 colours");
}

// Each iteration builds its own writer, so no Render here follows an earlier one. Building it and
// setting the mode are part of the time.
void BM_FirstFrame(benchmark::State& state)
{
    pc::Frame frame = FileManagerLikeFrame();
    size_t bytes = 0;
    for (auto _ : state) {
        pc::TerminalWriter writer;
        ModeArg(state, writer);
        bytes = writer.Render(frame).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FirstFrame)->Arg(0)->Arg(1);

void BM_OneCellChange(benchmark::State& state)
{
    pc::Frame frame = FileManagerLikeFrame();
    pc::TerminalWriter writer;
    ModeArg(state, writer);
    // The full frame goes out before the timing, so the loop measures only what follows it.
    writer.Render(frame);
    size_t bytes = 0;
    uint8_t glyph = 'x';
    for (auto _ : state) {
        // Row 5, column 20, at bytes 840 and 841. The glyph alternates between x and y, so each
        // frame differs from the one before; the attribute changes only the first time.
        frame.Cells[(5 * 80 + 20) * 2] = glyph;
        frame.Cells[(5 * 80 + 20) * 2 + 1] = 0x1E;
        glyph = glyph == 'x' ? 'y' : 'x';
        bytes = writer.Render(frame).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OneCellChange)->Arg(0)->Arg(1);

// The same frame again and again, with nothing changed between the calls.
void BM_IdleFrame(benchmark::State& state)
{
    pc::Frame frame = FileManagerLikeFrame();
    pc::TerminalWriter writer;
    writer.Render(frame);
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = writer.Render(frame).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_IdleFrame);

void BM_ParserThroughput(benchmark::State& state)
{
    std::string input;
    // Plain letters, cursor and function keys, a mouse press and release, and a two-byte UTF-8
    // letter: 37 bytes a round, 37,000 in all.
    for (int i = 0; i < 1000; ++i)
        input += "abc\x1b[A\x1b[1;5D\x1b[<0;10;5M\x1b[<0;10;5m\x1bOP\xc3\xa4";
    int64_t t = 0;
    for (auto _ : state) {
        pc::InputParser parser;
        // The whole input arrives at one time stamp, which moves on by 1 ms per iteration.
        parser.Feed(input, pc::Ms(t++));
        benchmark::DoNotOptimize(parser.TakeKeys());
        benchmark::DoNotOptimize(parser.TakeMouse());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ParserThroughput);

} // namespace
