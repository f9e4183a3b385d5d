// The directory tree and the global search over a big host tree beside find and fd, in one
// run: the tree of the whole place (MaxTree high enough for every directory) and the
// search of "*.H" (MaxEntries high enough for every match), both with their progress rows
// drawn, with and without the helpers that read listings ahead; then find and fdfind
// looking for the same files; and the tree window opened from its cache file.
//
// bench/tree_search_bench.sh sets the environment:
//   KARU_BENCH_TREE_DIR   the host directory to walk (default /usr)
//   KARU_BENCH_TREE_COLD  a command run before each iteration to make the caches cold
//                         (for instance a remount of the file system under the place)

#include "filemanager/directory_tree.h"
#include "filemanager/file_operations.h"
#include "filemanager/global_search.h"
#include "filemanager/panels.h"
#include "filemanager/startup.h"
#include "platform/dos/dir_walk.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"
#include "platform/pc/headless.h"
#include "toolkit/dialogs.h"
#include "toolkit/dos.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/windows.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

const std::string& Place()
{
    static const std::string place = Env("KARU_BENCH_TREE_DIR", "/usr");
    return place;
}

// The caches made cold before an iteration, outside its time.
void MakeCold(benchmark::State& state)
{
    const std::string command = Env("KARU_BENCH_TREE_COLD", "");
    if (command.empty())
        return;
    state.PauseTiming();
    if (std::system(command.c_str()) != 0)
        state.SkipWithError("the command for cold caches failed");
    state.ResumeTiming();
}

void StartPc(int threads)
{
    pc::headless::Start(80, 25);
    tk::ResetScreen();
    tk::ResetInput();
    tk::InitWindows();
    tk::InitDialogs();
    tk::ResetDosServices();
    pc::ResetDriveMap();
    pc::ResetDosNames();
    pc::ConfigureDrives("U=" + Place());
    pc::ResetDirWalks();
    pc::DirWalks().ReadAheadThreads = threads;
    pc::DirWalks().ReadAheadAtOnce = threads > 0;
    fm::ResetStartup();
    fm::ResetPanels();
    fm::ResetFileOperations();
    fm::ResetGlobalSearch();
    fm::ResetDirectoryTree();
}

void BM_Tree(benchmark::State& state)
{
    StartPc(static_cast<int>(state.range(0)));
    fm::InitDirectoryTree(10'000'000);
    tk::DialogForm* form = tk::OpenDialog(11, 2, 60, 21, 0x77, 0x7F, 0xCF, "Verzeichnisbaum");
    for (auto _ : state) {
        MakeCold(state);
        auto& tree = fm::DirectoryTree();
        tree.TreeLast = 0;
        tree.DirTree[0].Path = "U:\\";
        tree.DirTree[0].Name = "U:\\";
        tree.FullPaths[0] = "U:\\";
        fm::ScanTree("U:\\", form->Window);
        fm::BuildBranchCodes();
    }
    tk::CloseDialog(form);
    state.counters["directories"] = fm::DirectoryTree().TreeLast;
    state.counters["threads"] = static_cast<double>(pc::DirWalks().ReadAheadThreads);
}
BENCHMARK(BM_Tree)
    ->Arg(0)
    ->Arg(8)
    ->Arg(-1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void BM_Search(benchmark::State& state)
{
    StartPc(static_cast<int>(state.range(0)));
    fm::Panels().MaxEntries = 1'000'000;
    fm::InitPanel(0, "U:", "*.*", fm::AttrArchive, 0);
    for (auto _ : state) {
        MakeCold(state);
        fm::OpenProgressWindow("Dateien suchen");
        fm::GlobalSearch(fm::Panels().Panels[0], "U:\\", "*.H", false);
        fm::CloseProgressWindow();
    }
    state.counters["found"] = fm::Panels().Panels[0].Last + 1;
    state.counters["left_out"] = fm::GlobalSearchData().LeftOut;
    state.counters["threads"] = static_cast<double>(pc::DirWalks().ReadAheadThreads);
}
BENCHMARK(BM_Search)
    ->Arg(0)
    ->Arg(8)
    ->Arg(-1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void RunTool(benchmark::State& state, std::vector<std::string> argv)
{
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        MakeCold(state);
        pid_t pid = 0;
        if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
            state.SkipWithError("not installed");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
            state.SkipWithError("not installed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void BM_Find(benchmark::State& state)
{
    RunTool(state, { "find", Place(), "-name", "*.h" });
}
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Fdfind(benchmark::State& state)
{
    RunTool(state, { "fdfind", "-u", "-g", "*.h", Place() });
}
BENCHMARK(BM_Fdfind)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The tree window's first frame from the cache file: the file read and the tree drawn.
void BM_TreeFromCache(benchmark::State& state)
{
    StartPc(-1);
    const fs::path program = fs::temp_directory_path() / "karu-tree-bench";
    fs::create_directories(program);
    pc::MapDrive('P' - 'A', program.string());
    fm::Startup().ProgramDir = "P:\\";
    fm::InitDirectoryTree(static_cast<int>(state.range(0)));
    tk::DialogForm* form = tk::OpenDialog(11, 2, 60, 21, 0x77, 0x7F, 0xCF, "Verzeichnisbaum");
    auto& tree = fm::DirectoryTree();
    tree.TreeLast = 0;
    tree.DirTree[0].Path = "U:\\";
    tree.DirTree[0].Name = "U:\\";
    tree.FullPaths[0] = "U:\\";
    fm::ScanTree("U:\\", form->Window);
    fm::BuildBranchCodes();
    fm::SaveTreeCache('U', false);
    const int records = tree.TreeLast + 1;
    for (auto _ : state) {
        fm::InitDirectoryTree(static_cast<int>(state.range(0)));
        fm::LoadTreeCache('U');
        fm::DrawTree(12, 3, 20, 60, 0, 0x70);
    }
    tk::CloseDialog(form);
    fs::remove_all(program);
    state.counters["records"] = records;
}
BENCHMARK(BM_TreeFromCache)->Arg(501)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
