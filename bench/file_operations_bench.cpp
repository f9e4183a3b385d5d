// The file operations of the real file manager beside cp, mv, rm and find, in one run: one
// 1 GiB file copied, a sparse file of 1 GiB copied, a tree of 20,000 files of 4 KiB copied
// and deleted, and 5,000 and 50,000 tagged files copied, moved and deleted. The file manager
// runs in a pseudo-terminal with its progress on screen, driven by its own keys (F8, F3,
// Alt+M, F7, the answers); a run ends when the last byte of the operation is on the disk
// side: the copy's last file complete with its date, the last file moved, the tree or the
// last file gone.
//
// bench/file_operations_bench.sh sets the environment:
//   KARU_BENCH_OPS_DIR   an empty directory for the data (made here)
//   KARU_BENCH_KARUEXE   the karuexe to run
//   KARU_BENCH_HOME      a program directory for it (KARUHOME)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t LargeFileBytes = 1ull << 30;
constexpr int TreeDirectories = 100;
constexpr int TreeFilesPerDirectory = 200; // 20,000 files
constexpr size_t TreeFileBytes = 4096;
constexpr int Runs = 5;

// Keys as the terminal sends them.
constexpr const char* F3 = "\x1bOR";
constexpr const char* F7 = "\x1b[18~";
constexpr const char* F8 = "\x1b[19~";
constexpr const char* AltM = "\x1bm";
constexpr const char* Down = "\x1b[B";
constexpr const char* Right = "\x1b[C";
constexpr const char* Home = "\x1b[H";
constexpr const char* CtrlA = "\x01";

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs a command to its end in cwd (empty: here); its time in seconds, -1 when it could not
// start or failed.
double TimeCommand(const std::vector<std::string>& argv, const std::string& cwd = {})
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = Seconds(start, Clock::now());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void RemoveAndSync(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
    sync();
}

struct Times {
    int64_t Seconds = 0;
    int64_t Nanoseconds = 0;
    uint64_t Size = 0;
    bool Exists = false;
    friend bool operator==(const Times&, const Times&) = default;
};

Times TimesOf(const fs::path& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return { st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<uint64_t>(st.st_size), true };
}

// The file manager in a pseudo-terminal of 80 x 25. Its output is read all the time, so it
// never waits for the terminal, and the queries a terminal answers are answered.
class FileManager {
public:
    FileManager(const std::string& program, const std::string& home, const fs::path& cwd)
    {
        winsize ws {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        m_pid = forkpty(&m_master, nullptr, nullptr, &ws);
        if (m_pid == 0) {
            if (chdir(cwd.c_str()) != 0)
                _exit(126);
            setenv("KARUHOME", home.c_str(), 1);
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("COLORTERM");
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        WaitForOutput("markiert:");
    }
    ~FileManager()
    {
        Keys("\x1bx"); // Alt+X
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline && waitpid(m_pid, nullptr, WNOHANG) == 0)
            Pump(10);
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        close(m_master);
    }
    bool Running() const { return m_pid > 0; }

    void Keys(std::string_view keys)
    {
        if (write(m_master, keys.data(), keys.size()) < 0)
            return;
    }
    // Keys, then a short settling time in which the program reads them and draws.
    void Step(std::string_view keys, int settle_ms = 150)
    {
        Keys(keys);
        const auto until = Clock::now() + std::chrono::milliseconds(settle_ms);
        while (Clock::now() < until)
            Pump(5);
    }
    // Reads output until the condition holds; false after five minutes.
    bool WaitFor(const std::function<bool()>& done)
    {
        const auto deadline = Clock::now() + std::chrono::minutes(5);
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            Pump(1);
        }
        return true;
    }
    bool WaitForOutput(std::string_view text)
    {
        m_seen.clear();
        return WaitFor([&] { return m_seen.find(text) != std::string::npos; });
    }

private:
    void Pump(int wait_ms)
    {
        pollfd p { m_master, POLLIN, 0 };
        if (poll(&p, 1, wait_ms) <= 0)
            return;
        char buffer[65536];
        const ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return;
        const std::string_view chunk(buffer, static_cast<size_t>(n));
        if (chunk.find("\x1b[c") != std::string_view::npos)
            Keys("\x1b[?62;22c"); // primary device attributes
        if (m_seen.size() < (1u << 20))
            m_seen.append(chunk);
    }

    pid_t m_pid = -1;
    int m_master = -1;
    std::string m_seen;
};

// The data: BIG.BIN, the tree SRC (D000 to D099, each F000.DAT to F199.DAT) and the
// empty target directory A, which sorts first.
struct Data {
    fs::path Dir;
    std::string Program, Home;

    bool Make(benchmark::State& state)
    {
        Dir = Env("KARU_BENCH_OPS_DIR");
        Program = Env("KARU_BENCH_KARUEXE");
        Home = Env("KARU_BENCH_HOME");
        if (Dir.empty() || Program.empty() || Home.empty()) {
            state.SkipWithError("run bench/file_operations_bench.sh");
            return false;
        }
        fs::create_directories(Dir / "A");
        if (!fs::exists(Dir / "BIG.BIN")) {
            std::ofstream big(Dir / "BIG.BIN", std::ios::binary);
            std::mt19937_64 random(1);
            std::vector<uint64_t> block(1 << 17);
            for (uint64_t done = 0; done < LargeFileBytes; done += block.size() * 8) {
                for (auto& word : block)
                    word = random();
                big.write(reinterpret_cast<const char*>(block.data()),
                    static_cast<std::streamsize>(block.size() * 8));
            }
        }
        if (!fs::exists(Dir / "SRC")) {
            std::mt19937 random(2);
            std::string bytes(TreeFileBytes, '\0');
            for (int d = 0; d < TreeDirectories; ++d) {
                const fs::path sub = Dir / "SRC" / Name("D", d, "");
                fs::create_directories(sub);
                for (int f = 0; f < TreeFilesPerDirectory; ++f) {
                    for (char& c : bytes)
                        c = static_cast<char>(random());
                    std::ofstream(sub / Name("F", f, ".DAT"), std::ios::binary) << bytes;
                }
            }
        }
        sync();
        return true;
    }

    static std::string Name(const char* prefix, int n, const char* extension)
    {
        char name[16];
        std::snprintf(name, sizeof name, "%s%03d%s", prefix, n, extension);
        return name;
    }

    // The file a tree copy writes last: the walk goes in host-name order, depth first.
    fs::path LastOfTree(const fs::path& root) const
    {
        return root / Name("D", TreeDirectories - 1, "")
            / Name("F", TreeFilesPerDirectory - 1, ".DAT");
    }
};

void Report(
    benchmark::State& state, const std::vector<double>& karu, const std::vector<double>& other)
{
    state.counters["karu_s"] = Median(karu);
    state.counters["other_s"] = Median(other);
    state.counters["ratio"] = Median(karu) / Median(other);
}

// The right panel goes into A, the left one is read anew with the cursor on the n-th entry.
void Prepare(FileManager& karu, int entry)
{
    karu.Step("\t");
    karu.Step(Home);
    karu.Step(Right);
    karu.Step("\t");
    karu.Step(CtrlA);
    karu.Step(Home);
    for (int i = 0; i < entry; ++i)
        karu.Step(Down, 20);
}

void BM_FileOpsCopyLargeFile(benchmark::State& state)
{
    Data data;
    if (!data.Make(state))
        return;
    std::vector<double> karu_times, cp_times;
    const fs::path target = data.Dir / "A" / "BIG.BIN";
    const Times source = TimesOf(data.Dir / "BIG.BIN");
    for (auto _ : state) {
        for (int run = 0; run < Runs; ++run) {
            RemoveAndSync(target);
            cp_times.push_back(
                TimeCommand({ "cp", "-a", (data.Dir / "BIG.BIN").string(), target.string() }));
            RemoveAndSync(target);
            FileManager karu(data.Program, data.Home, data.Dir);
            Prepare(karu, 2); // A, SRC, BIG.BIN
            karu.Step(F3);
            karu.Step("\r\r"); // the target preset with the right panel's directory; OK
            const auto start = Clock::now();
            karu.Keys("j");
            const Times expected { source.Seconds, source.Nanoseconds, LargeFileBytes, true };
            if (!karu.WaitFor([&] { return TimesOf(target) == expected; })) {
                state.SkipWithError("the copy did not arrive");
                return;
            }
            karu_times.push_back(Seconds(start, Clock::now()));
        }
        state.SetIterationTime(Median(karu_times));
    }
    RemoveAndSync(target);
    Report(state, karu_times, cp_times);
}
BENCHMARK(BM_FileOpsCopyLargeFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FileOpsCopyTree(benchmark::State& state)
{
    Data data;
    if (!data.Make(state))
        return;
    std::vector<double> karu_times, cp_times;
    const fs::path target = data.Dir / "A" / "SRC";
    const fs::path last = data.LastOfTree(target);
    const Times source = TimesOf(data.LastOfTree(data.Dir / "SRC"));
    for (auto _ : state) {
        for (int run = 0; run < Runs; ++run) {
            RemoveAndSync(target);
            cp_times.push_back(
                TimeCommand({ "cp", "-a", (data.Dir / "SRC").string(), target.string() }));
            RemoveAndSync(target);
            FileManager karu(data.Program, data.Home, data.Dir);
            Prepare(karu, 1); // A, SRC
            karu.Step(F3); // the directory dialog
            const auto start = Clock::now();
            karu.Keys("\r"); // the preset target, a directory of its own
            if (!karu.WaitFor([&] { return TimesOf(last) == source; })) {
                state.SkipWithError("the tree did not arrive");
                return;
            }
            karu_times.push_back(Seconds(start, Clock::now()));
        }
        state.SetIterationTime(Median(karu_times));
    }
    RemoveAndSync(target);
    Report(state, karu_times, cp_times);
}
BENCHMARK(BM_FileOpsCopyTree)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FileOpsDeleteTree(benchmark::State& state)
{
    Data data;
    if (!data.Make(state))
        return;
    std::vector<double> karu_times, rm_times;
    const fs::path doomed = data.Dir / "DEL";
    for (auto _ : state) {
        for (int run = 0; run < Runs; ++run) {
            RemoveAndSync(doomed);
            TimeCommand({ "cp", "-a", (data.Dir / "SRC").string(), doomed.string() });
            sync();
            rm_times.push_back(TimeCommand({ "rm", "-rf", doomed.string() }));
            TimeCommand({ "cp", "-a", (data.Dir / "SRC").string(), doomed.string() });
            sync();
            FileManager karu(data.Program, data.Home, data.Dir);
            Prepare(karu, 1); // A, DEL
            karu.Step(F7);
            karu.Step("j"); // the question, then the warning about its contents
            const auto start = Clock::now();
            karu.Keys("j");
            if (!karu.WaitFor([&] { return !fs::exists(doomed); })) {
                state.SkipWithError("the tree is still there");
                return;
            }
            karu_times.push_back(Seconds(start, Clock::now()));
        }
        state.SetIterationTime(Median(karu_times));
    }
    RemoveAndSync(doomed);
    Report(state, karu_times, rm_times);
}
BENCHMARK(BM_FileOpsDeleteTree)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A sparse file of 1 GiB with 1 MiB of data at its start, middle and end: the copy takes
// the data only and stays as sparse as the source.
void BM_FileOpsCopySparseFile(benchmark::State& state)
{
    Data data;
    if (!data.Make(state))
        return;
    const fs::path source = data.Dir / "SPARSE.BIN";
    if (!fs::exists(source)) {
        std::ofstream out(source, std::ios::binary);
        const std::string mib(1 << 20, 'x');
        for (uint64_t at : { uint64_t(0), LargeFileBytes / 2, LargeFileBytes - mib.size() }) {
            out.seekp(static_cast<std::streamoff>(at));
            out << mib;
        }
    }
    sync();
    std::vector<double> karu_times, cp_times;
    const fs::path target = data.Dir / "A" / "SPARSE.BIN";
    const Times times = TimesOf(source);
    uint64_t karu_blocks = 0, cp_blocks = 0;
    auto blocks = [](const fs::path& path) {
        struct stat st { };
        return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_blocks) : 0;
    };
    for (auto _ : state) {
        for (int run = 0; run < Runs; ++run) {
            RemoveAndSync(target);
            cp_times.push_back(TimeCommand({ "cp", "-a", source.string(), target.string() }));
            cp_blocks = blocks(target);
            RemoveAndSync(target);
            FileManager karu(data.Program, data.Home, data.Dir);
            Prepare(karu, 3); // A, SRC, BIG.BIN, SPARSE.BIN
            karu.Step(F3);
            karu.Step("\r\r");
            const auto start = Clock::now();
            karu.Keys("j");
            if (!karu.WaitFor([&] { return TimesOf(target) == times; })) {
                state.SkipWithError("the copy did not arrive");
                return;
            }
            karu_times.push_back(Seconds(start, Clock::now()));
            karu_blocks = blocks(target);
        }
        state.SetIterationTime(Median(karu_times));
    }
    RemoveAndSync(target);
    Report(state, karu_times, cp_times);
    state.counters["karu_MiB_on_disk"] = static_cast<double>(karu_blocks) * 512 / (1 << 20);
    state.counters["cp_MiB_on_disk"] = static_cast<double>(cp_blocks) * 512 / (1 << 20);
}
BENCHMARK(BM_FileOpsCopySparseFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// N tagged files of 100 bytes in BULK, whose first entry is the target directory A: F8 tags
// them all, and the operation runs with "All~e".
class Bulk {
public:
    Bulk(const Data& data, int count)
        : m_dir(data.Dir / "BULK")
        , m_count(count)
    {
    }
    const fs::path& Dir() const { return m_dir; }
    fs::path Target() const { return m_dir / "A"; }
    std::string File(int i) const
    {
        char name[24];
        std::snprintf(name, sizeof name, "F%05d.DAT", i);
        return name;
    }
    std::string Last() const { return File(m_count - 1); }

    // The files afresh, the target empty.
    void Make() const
    {
        RemoveAndSync(m_dir);
        fs::create_directories(Target());
        const std::string bytes(100, 'b');
        for (int i = 0; i < m_count; ++i)
            std::ofstream(m_dir / File(i), std::ios::binary) << bytes;
        sync();
    }
    // The source names, then the given tail: an argument list for cp, mv or rm run in the
    // directory (50,000 full paths would pass the kernel's limit for arguments).
    std::vector<std::string> Command(
        std::vector<std::string> head, const std::vector<std::string>& tail = {}) const
    {
        for (int i = 0; i < m_count; ++i)
            head.push_back(File(i));
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }
    // The right panel into A, the left one with every file tagged and the cursor on the
    // first file (on A, a command would take the directory).
    void Prepare(FileManager& karu) const
    {
        karu.Step("\t");
        karu.Step(Home);
        karu.Step(Right);
        karu.Step("\t");
        karu.Step(F8);
        karu.Step(Down);
    }

private:
    fs::path m_dir;
    int m_count;
};

enum class BulkKind { Copy, Move, Delete };

void BM_FileOpsTagged(benchmark::State& state, BulkKind kind)
{
    Data data;
    if (!data.Make(state))
        return;
    const int count = static_cast<int>(state.range(0));
    const int runs = count > 10000 ? 3 : Runs;
    const Bulk bulk(data, count);
    const fs::path last_source = bulk.Dir() / bulk.Last();
    const fs::path last_target = bulk.Target() / bulk.Last();
    std::vector<double> karu_times, host_times, find_times;
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            bulk.Make();
            const std::string here = bulk.Dir().string();
            switch (kind) {
            case BulkKind::Copy:
                host_times.push_back(TimeCommand(bulk.Command({ "cp", "-p" }, { "A" }), here));
                break;
            case BulkKind::Move:
                host_times.push_back(TimeCommand(bulk.Command({ "mv" }, { "A" }), here));
                break;
            case BulkKind::Delete:
                host_times.push_back(TimeCommand(bulk.Command({ "rm" }), here));
                bulk.Make();
                find_times.push_back(TimeCommand(
                    { "find", bulk.Dir().string(), "-maxdepth", "1", "-type", "f", "-delete" }));
                break;
            }
            bulk.Make();
            const Times times = TimesOf(last_source);
            FileManager karu(data.Program, data.Home, bulk.Dir());
            bulk.Prepare(karu);
            std::function<bool()> done;
            switch (kind) {
            case BulkKind::Copy:
                karu.Step(F3);
                karu.Step("\r\r"); // the target preset with the right panel's directory; OK
                done = [&] { return TimesOf(last_target) == times; };
                break;
            case BulkKind::Move:
                karu.Step(AltM);
                done = [&] { return TimesOf(last_target) == times && !fs::exists(last_source); };
                break;
            case BulkKind::Delete:
                karu.Step(F7);
                done = [&] { return !fs::exists(last_source); };
                break;
            }
            const auto start = Clock::now();
            karu.Keys("e"); // All~e
            if (!karu.WaitFor(done)) {
                state.SkipWithError("the operation did not end");
                return;
            }
            karu_times.push_back(Seconds(start, Clock::now()));
        }
        state.SetIterationTime(Median(karu_times));
    }
    RemoveAndSync(bulk.Dir());
    Report(state, karu_times, host_times);
    if (!find_times.empty())
        state.counters["find_s"] = Median(find_times);
}
BENCHMARK_CAPTURE(BM_FileOpsTagged, Copy, BulkKind::Copy)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileOpsTagged, Move, BulkKind::Move)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileOpsTagged, Delete, BulkKind::Delete)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
