// The swap of a command run in place: the whole memory block out to XMS or to the swap file
// KARU$SWP, released, taken again and back in, checked, as RunInPlace does around the
// command (without the command). Beside it, a plain copy of the same bytes in memory.
#include "filemanager/run_in_place.h"
#include "filemanager/startup.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"
#include "platform/dos/memory_arena.h"
#include "platform/dos/xms.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Drive T: on a fresh directory of the usual temporary file system.
void StartDrive()
{
    static fs::path dir;
    if (dir.empty()) {
        dir = fs::temp_directory_path() / "karu-bench-swap";
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::atexit([] { fs::remove_all(dir); });
    }
    pc::ResetDos();
    pc::ResetDosNames();
    pc::ResetDriveMap();
    pc::ConfigureDrives("T=" + dir.string());
}

void SwapRoundTrip(benchmark::State& state, int32_t xms_kb)
{
    StartDrive();
    pc::ResetExtendedMemory(xms_kb);
    for (auto _ : state) {
        fm::ArenaSwap swap("T:\\KARU$SWP");
        if (!swap.Choose() || !swap.Out([](std::string_view) {}) || !pc::ReleaseArena()
            || !pc::RetakeArena() || !swap.In([](std::string_view) {}) || !swap.Intact()) {
            state.SkipWithError("the swap failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pc::ArenaBytes * 2);
    state.counters["arena_KiB"] = pc::ArenaBytes / 1024;
    pc::ResetExtendedMemory();
}

void BM_SwapThroughXms(benchmark::State& state)
{
    SwapRoundTrip(state, 16384);
}
BENCHMARK(BM_SwapThroughXms)->Unit(benchmark::kMillisecond);

void BM_SwapThroughTheSwapFile(benchmark::State& state)
{
    SwapRoundTrip(state, 0);
}
BENCHMARK(BM_SwapThroughTheSwapFile)->Unit(benchmark::kMillisecond);

// The floor: the same bytes copied out and back in memory.
void BM_MemcpyOfTheArenaBothWays(benchmark::State& state)
{
    std::vector<uint8_t> copy(pc::ArenaBytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), pc::ArenaBase(), pc::ArenaBytes);
        benchmark::ClobberMemory();
        std::memcpy(pc::ArenaBase(), copy.data(), pc::ArenaBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pc::ArenaBytes * 2);
}
BENCHMARK(BM_MemcpyOfTheArenaBothWays)->Unit(benchmark::kMillisecond);

} // namespace
