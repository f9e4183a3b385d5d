// The viewers on large files, each beside what it is measured against, in one run:
//
// - text viewer: PgDn and PgUp near the end of a 1 GiB text file, and PgUp done the old way
//   (the file read again from its start and the lines before the page skipped);
// - hex search: the scan over the whole file, beside grep -c -F for the same pattern, and
//   the whole search through the real viewer in a pseudo-terminal (Esc polling included);
// - ANSI viewer: a 1 MiB ANSI file written through the real viewer in a pseudo-terminal,
//   beside cat sending it through one, and the viewer on an empty file (its start alone).
//
// The files come from the environment (bench/viewers_bench.sh makes them):
//   KARU_BENCH_TEXT     a large text file (host path), warm in the page cache
//   KARU_BENCH_PATTERN  text that occurs in it once, near its end
//   KARU_BENCH_ANSI     an ANSI file without line feeds that ends with "ENDE-MARKE"
//   KARU_BENCH_EMPTY    an empty file
//   KARU_BENCH_VIEWER   the viewer_demo program

#include "filemanager/hex_viewer.h"
#include "filemanager/viewers.h"
#include "platform/dos/drives.h"
#include "platform/pc/headless.h"
#include "platform/pc/timer.h"
#include "toolkit/ansi.h"
#include "toolkit/screen.h"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The headless PC with the host's clock, so that work paced by the clock paces itself as
// it does at the terminal.
bool StartPc(benchmark::State& state, std::string& dos_path)
{
    const std::string host = Env("KARU_BENCH_TEXT");
    if (host.empty()) {
        state.SkipWithError("KARU_BENCH_TEXT is not set (bench/viewers_bench.sh sets it)");
        return false;
    }
    pc::headless::Start(80, 25);
    pc::SetClockSource(nullptr);
    tk::ResetScreen();
    tk::InitAnsi();
    auto dos = pc::DosPathOf(host);
    if (dos.Failed()) {
        state.SkipWithError("the text file has no DOS path");
        return false;
    }
    dos_path = dos.Value;
    return true;
}

// Opens the text file and pages down to its last page; the pages are counted.
bool ToTheEnd(benchmark::State& state)
{
    std::string path;
    if (!StartPc(state, path))
        return false;
    fm::ResetViewers();
    if (!fm::OpenTextFile(path)) {
        state.SkipWithError("the text file does not open");
        return false;
    }
    fm::DrawTextHeader();
    fm::ShowTextPage();
    int64_t pages = 1;
    const auto start = Clock::now();
    while (fm::TextPageDown())
        ++pages;
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["s_to_end"] = Seconds(start, Clock::now());
    return true;
}

void BM_ViewerTextPgUpNearTheEnd(benchmark::State& state)
{
    if (!ToTheEnd(state))
        return;
    for (auto _ : state) {
        const auto start = Clock::now();
        fm::TextPageUp();
        state.SetIterationTime(Seconds(start, Clock::now()));
        fm::TextPageDown();
    }
    fm::ResetViewers();
}
BENCHMARK(BM_ViewerTextPgUpNearTheEnd)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ViewerTextPgDnNearTheEnd(benchmark::State& state)
{
    if (!ToTheEnd(state))
        return;
    for (auto _ : state) {
        fm::TextPageUp();
        const auto start = Clock::now();
        fm::TextPageDown();
        state.SetIterationTime(Seconds(start, Clock::now()));
    }
    fm::ResetViewers();
}
BENCHMARK(BM_ViewerTextPgDnNearTheEnd)->UseManualTime()->Unit(benchmark::kMillisecond);

// PgUp as the file manager did it on DOS: without remembered page starts the file is read
// again from its start and the lines before the page are skipped.
void BM_ViewerTextPgUpFromTheStart(benchmark::State& state)
{
    if (!ToTheEnd(state))
        return;
    for (auto _ : state) {
        fm::Viewers().Text.PageStarts.clear();
        const auto start = Clock::now();
        fm::TextPageUp();
        state.SetIterationTime(Seconds(start, Clock::now()));
        fm::TextPageDown();
    }
    fm::ResetViewers();
}
BENCHMARK(BM_ViewerTextPgUpFromTheStart)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int64_t FileSize(const std::string& host)
{
    std::FILE* f = std::fopen(host.c_str(), "rb");
    if (!f)
        return 0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

void BM_ViewerHexScan(benchmark::State& state)
{
    std::string path;
    if (!StartPc(state, path))
        return;
    fm::ResetHexViewer();
    if (!fm::OpenHexFile(path, 23)) {
        state.SkipWithError("the text file does not open");
        return;
    }
    fm::HexView().Pattern = Env("KARU_BENCH_PATTERN");
    for (auto _ : state) {
        const fm::HexScanResult result = fm::ScanForPattern(0);
        if (result.End != fm::HexScanEnd::Found)
            state.SkipWithError("the pattern was not found");
        benchmark::DoNotOptimize(result.Offset);
    }
    state.SetBytesProcessed(state.iterations() * fm::HexView().Size);
    fm::ResetHexViewer();
}
BENCHMARK(BM_ViewerHexScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Runs a program to its end with its output thrown away.
bool RunQuietly(const std::vector<std::string>& argv)
{
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status);
}

void BM_ViewerGrepCountFixed(benchmark::State& state)
{
    const std::string host = Env("KARU_BENCH_TEXT");
    if (host.empty()) {
        state.SkipWithError("KARU_BENCH_TEXT is not set");
        return;
    }
    for (auto _ : state) {
        if (!RunQuietly({ "grep", "-c", "-F", Env("KARU_BENCH_PATTERN"), host }))
            state.SkipWithError("grep did not run");
    }
    state.SetBytesProcessed(state.iterations() * FileSize(host));
}
BENCHMARK(BM_ViewerGrepCountFixed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A program in a pseudo-terminal of 80 x 25 whose output is read and thrown away; the
// queries a terminal answers are answered.
class PtyRun {
public:
    explicit PtyRun(const std::vector<std::string>& argv)
    {
        winsize ws {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        m_pid = forkpty(&m_master, nullptr, nullptr, &ws);
        if (m_pid == 0) {
            setenv("TERM", "xterm-256color", 1);
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~PtyRun()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            close(m_master);
    }
    bool Started() const { return m_pid > 0; }

    // Reads until the output holds marker (true) or the program closes the terminal or 60 s
    // pass (false). With an empty marker, reads to the end of the output.
    bool ReadUntil(std::string_view marker)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            pollfd p { m_master, POLLIN, 0 };
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[65536];
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                return marker.empty();
            std::string_view chunk(buffer, static_cast<size_t>(n));
            if (chunk.find("\x1b[c") != std::string_view::npos)
                Send("\x1b[?62;22c"); // primary device attributes
            if (chunk.find("\x1b[6n") != std::string_view::npos)
                Send("\x1b[1;1R"); // cursor position
            if (marker.empty())
                continue;
            m_tail += chunk;
            if (m_tail.find(marker) != std::string::npos)
                return true;
            if (m_tail.size() > marker.size())
                m_tail.erase(0, m_tail.size() - marker.size());
        }
        return false;
    }
    void Send(std::string_view bytes)
    {
        [[maybe_unused]] auto n = write(m_master, bytes.data(), bytes.size());
    }
    bool WaitForExit()
    {
        ReadUntil("");
        int status = 0;
        const bool ended = waitpid(m_pid, &status, 0) == m_pid;
        m_pid = -1;
        return ended;
    }

private:
    pid_t m_pid = -1;
    int m_master = -1;
    std::string m_tail;
};

// The ANSI file through the viewer: from the start of the program until its last byte is
// on the screen (the marker written last appears in the frame), then Esc and a key end it.
void AnsiThroughViewer(benchmark::State& state, const char* file_variable)
{
    const std::string viewer = Env("KARU_BENCH_VIEWER");
    const std::string file = Env(file_variable);
    if (viewer.empty() || file.empty()) {
        state.SkipWithError("KARU_BENCH_VIEWER or the ANSI file is not set");
        return;
    }
    const std::string marker
        = file_variable == std::string("KARU_BENCH_EMPTY") ? "[AnsiViewer]" : "ENDE-MARKE";
    for (auto _ : state) {
        const auto start = Clock::now();
        PtyRun run({ viewer, "ansi", file });
        if (!run.Started() || !run.ReadUntil(marker)) {
            state.SkipWithError("the viewer did not show the file");
            return;
        }
        state.SetIterationTime(Seconds(start, Clock::now()));
        run.Send("\x1b");
        run.ReadUntil("Hintergrund");
        run.Send("q");
        run.WaitForExit();
    }
}

void BM_ViewerAnsiThroughPty(benchmark::State& state)
{
    AnsiThroughViewer(state, "KARU_BENCH_ANSI");
}
BENCHMARK(BM_ViewerAnsiThroughPty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ViewerAnsiEmptyThroughPty(benchmark::State& state)
{
    AnsiThroughViewer(state, "KARU_BENCH_EMPTY");
}
BENCHMARK(BM_ViewerAnsiEmptyThroughPty)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_ViewerCatThroughPty(benchmark::State& state)
{
    const std::string file = Env("KARU_BENCH_ANSI");
    if (file.empty()) {
        state.SkipWithError("KARU_BENCH_ANSI is not set");
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        PtyRun run({ "cat", file });
        if (!run.Started() || !run.WaitForExit()) {
            state.SkipWithError("cat did not run");
            return;
        }
        state.SetIterationTime(Seconds(start, Clock::now()));
    }
}
BENCHMARK(BM_ViewerCatThroughPty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The whole search in the real viewer: from Enter after the pattern until the match is on
// the screen, with the viewer looking for Esc at the terminal as it goes.
void BM_ViewerHexSearchThroughPty(benchmark::State& state)
{
    const std::string viewer = Env("KARU_BENCH_VIEWER");
    const std::string file = Env("KARU_BENCH_TEXT");
    if (viewer.empty() || file.empty()) {
        state.SkipWithError("KARU_BENCH_VIEWER or KARU_BENCH_TEXT is not set");
        return;
    }
    for (auto _ : state) {
        PtyRun run({ viewer, "hex", file });
        if (!run.Started() || !run.ReadUntil("[HEXDISP]")) {
            state.SkipWithError("the viewer did not start");
            return;
        }
        run.Send("sa");
        run.ReadUntil("ASCII-Code:");
        run.Send(Env("KARU_BENCH_PATTERN"));
        run.ReadUntil(Env("KARU_BENCH_PATTERN"));
        const auto start = Clock::now();
        run.Send("\r");
        if (!run.ReadUntil("weitersuchen")) {
            state.SkipWithError("the viewer did not find the pattern");
            return;
        }
        state.SetIterationTime(Seconds(start, Clock::now()));
        run.Send("\x1b");
        run.ReadUntil("ttern");
        run.Send("\x1b");
        run.ReadUntil("Hintergrund");
        run.Send("q");
        run.WaitForExit();
    }
    state.SetBytesProcessed(state.iterations() * FileSize(file));
}
BENCHMARK(BM_ViewerHexSearchThroughPty)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
