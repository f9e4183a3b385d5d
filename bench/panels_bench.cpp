// Reading and drawing a panel of 300 and of 10,000 entries beside `ls -l` of the same
// directory, and the bytes one cursor step sends to the terminal.
#include "filemanager/panel_loop.h"
#include "filemanager/panels.h"
#include "filemanager/startup.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/terminal_writer.h"
#include "platform/pc/video.h"
#include "toolkit/dialogs.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

// One fixture directory per size, made once and removed at the end.
const fs::path& Fixture(int files)
{
    static std::map<int, fs::path> dirs;
    auto it = dirs.find(files);
    if (it != dirs.end())
        return it->second;
    fs::path dir = fs::temp_directory_path() / ("karu-bench-" + std::to_string(files));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < files; ++i)
        std::ofstream(dir / ("file" + std::to_string(i) + ".txt")) << i;
    // A directory as users have them: not changed in the last moments (a listing of a
    // directory changed within the last two seconds is read anew each time).
    fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(1));
    std::atexit([] {
        for (auto& [n, d] : dirs)
            fs::remove_all(d);
    });
    return dirs.emplace(files, dir).first->second;
}

void StartPanels(int files)
{
    pc::headless::Start();
    tk::ResetScreen();
    tk::InitDialogs();
    pc::ResetDos();
    fm::ResetStartup();
    fm::ResetPanels();
    fm::ResetPanelLoop();
    fm::Startup().Setting.ErrorOnMax = 1;
    fm::Startup().Setting.FileSort = true;
    fm::Panels().MaxEntries = files > 300 ? files : 300;
    pc::MapDrive(19, Fixture(files).string()); // T:
    fm::InitPanel(0, "T:", "*.*", fm::AttrArchive, 0);
    fm::InitPanel(1, "T:", "*.*", fm::AttrArchive, 0);
    fm::ComputePanelGeometry();
}

void BM_ReadAndDraw(benchmark::State& state)
{
    const int files = static_cast<int>(state.range(0));
    const bool cold = state.range(1) != 0;
    StartPanels(files);
    for (auto _ : state) {
        // Cold: the directory's listing is not known yet, as on the first visit.
        if (cold)
            pc::ResetDosNames();
        fm::Panel& p = fm::Panels().Panels[0];
        fm::ReadDirectory(p);
        fm::DrawEntries(p);
        fm::DrawStatusLine();
        benchmark::DoNotOptimize(p.Last);
    }
    state.counters["entries"] = fm::Panels().Panels[0].Last + 1;
    state.SetLabel(cold ? "first visit" : "listing known");
}
BENCHMARK(BM_ReadAndDraw)
    ->Args({ 300, 1 })
    ->Args({ 300, 0 })
    ->Args({ 10000, 1 })
    ->Args({ 10000, 0 })
    ->Unit(benchmark::kMillisecond);

void BM_LsLong(benchmark::State& state)
{
    const std::string command
        = "ls -l " + Fixture(static_cast<int>(state.range(0))).string() + " > /dev/null";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(BM_LsLong)->Arg(300)->Arg(10000)->Unit(benchmark::kMillisecond);

pc::Frame VisibleFrame()
{
    pc::Frame f;
    f.Columns = pc::Video().Columns;
    f.Rows = pc::Video().Rows;
    f.Cells.assign(pc::VideoMemory(0), pc::VideoMemory(0) + pc::VideoMemorySize());
    for (int i = 0; i < 16; ++i)
        f.Colours[i] = pc::AttributeColour(i);
    return f;
}

// The bytes the terminal gets for one Down key in a listed panel.
void BM_CursorStepBytes(benchmark::State& state)
{
    StartPanels(300);
    fm::Panel& p = fm::Panels().Panels[0];
    fm::ReadDirectory(p);
    pc::TerminalWriter writer;
    writer.SetColourMode(state.range(0) ? pc::ColourMode::TrueColour : pc::ColourMode::Ansi16);
    size_t bytes = 0;
    for (auto _ : state) {
        p.Top = 0;
        p.Cursor = 0;
        p.ContentCurrent = false;
        fm::Panels().ActivePanel = 0;
        pc::headless::PushKeys({ pc::KeyTab });
        fm::PanelLoop(false);
        fm::Panels().ActivePanel = 0;
        writer.Render(VisibleFrame());
        pc::headless::PushKeys({ pc::KeyDown, pc::KeyTab });
        p.ContentCurrent = true;
        fm::PanelLoop(false);
        // Tab left the bar in the sleeping colour; the step itself is what the Down changed.
        fm::Panels().ActivePanel = 0;
        fm::SetCursorBar(fm::Startup().Setting.Colour.FileSelect);
        bytes = writer.Render(VisibleFrame()).size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetLabel(state.range(0) ? "24-bit" : "16 colours");
}
BENCHMARK(BM_CursorStepBytes)->Arg(0)->Arg(1)->Iterations(20);

} // namespace
