// The help viewer on a help file of 1 MiB: opening it (header, index and all) and following
// a reference to the topic whose record comes last in the directory, each against the 16 ms
// of one frame. The file is compiled once: 2,000 topics of 14 lines of markup (1.1 MB), an index of
// 200 entries, every topic referring to the next.

#include "helpviewer/help_file.h"
#include "helpviewer/help_pages.h"
#include "platform/dos/drives.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "toolkit/dialogs.h"
#include "toolkit/resources.h"
#include "toolkit/screen.h"
#include "toolkit/windows.h"
#include "tools/help_source.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int TopicCount = 2000;

const std::string& HelpDir()
{
    static const std::string dir = [] {
        std::string pattern = "/tmp/karu-help-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        std::string source = ".title Messung\n";
        for (int i = 1; i <= 200; ++i)
            source += ".index " + std::to_string(i) + " Eintrag " + std::to_string(i) + "\n";
        for (int t = 1; t <= TopicCount; ++t) {
            source += ".topic " + std::to_string(t) + " Thema " + std::to_string(t) + "\n";
            const int next = t == 1 ? TopicCount : t % TopicCount + 1;
            source += "~14~Weiter~ mit #IDX(" + std::to_string(next)
                + ",dem n\xc3\xa4"
                  "chsten Thema) "
                + std::string(20, '-') + "\n";
            for (int i = 0; i < 13; ++i)
                source += "#REP(196,-1) Zeile\tund ~1~Farbe~\n";
        }
        helpc::HelpSource parsed;
        std::string bytes, error;
        if (!helpc::ParseSource(source, parsed, error) || !helpc::CompileHelp(parsed, bytes, error))
            std::abort();
        std::ofstream(pattern + "/BENCH.HLP", std::ios::binary) << bytes;
        static const std::string made = pattern;
        std::atexit([] { std::filesystem::remove_all(made); });
        if (pc::ConfigureDrives("W=" + pattern).size())
            std::abort();
        return pattern;
    }();
    return dir;
}

void FreshScreen()
{
    pc::headless::Start(80, 25);
    tk::ResetScreen();
    tk::ResetWindows();
    tk::InitWindows();
    tk::ResetDialogs();
    tk::InitDialogs();
    hv::ResetHelpPages();
}

void BM_OpenOneMegabyteHelpFile(benchmark::State& state)
{
    HelpDir();
    tk::ResetResources();
    for (auto _ : state) {
        if (hv::OpenHelpFile("W:\\BENCH") != hv::OpenOk)
            state.SkipWithError("no help file");
    }
    state.counters["bytes"]
        = static_cast<double>(std::filesystem::file_size(HelpDir() + "/BENCH.HLP"));
    hv::CloseHelpFile();
}
BENCHMARK(BM_OpenOneMegabyteHelpFile)->Unit(benchmark::kMillisecond);

// The page loop from the start topic, with and without Enter on its reference (to the topic
// that comes last in the directory): the difference is the reference followed and its page
// drawn.
void PageLoop(benchmark::State& state, bool follow)
{
    HelpDir();
    tk::ResetResources();
    if (hv::OpenHelpFile("W:\\BENCH") != hv::OpenOk)
        state.SkipWithError("no help file");
    for (auto _ : state) {
        FreshScreen();
        if (follow)
            pc::headless::PushKey(pc::KeyEnter);
        pc::headless::PushKey(pc::KeyEsc);
        hv::ShowHelp(-1, false);
    }
    hv::CloseHelpFile();
}

void BM_PageLoopStartOnly(benchmark::State& state)
{
    PageLoop(state, false);
}
BENCHMARK(BM_PageLoopStartOnly)->Unit(benchmark::kMillisecond);

void BM_PageLoopFollowingAReference(benchmark::State& state)
{
    PageLoop(state, true);
}
BENCHMARK(BM_PageLoopFollowingAReference)->Unit(benchmark::kMillisecond);

} // namespace
