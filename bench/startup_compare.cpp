// Start-up and idle figures of the file manager beside mc (where installed), in one run:
// time from start to the first complete frame, bytes of the first 80 x 25 frame, bytes and
// CPU time over 10 s of idle, and resident memory. Each program runs in its own
// pseudo-terminal; the few queries a terminal answers are answered here.
//
//   karu_startup_compare [seconds of idle, default 10]

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Filled by Measure. The idle members cover only the time after the first frame, and RssKiB is
// read at the end of it.
struct Figures {
    double FirstFrameMs = 0;
    size_t FirstFrameBytes = 0;
    size_t IdleBytes = 0;
    double IdleCpuMs = 0;
    long RssKiB = 0;
};

// User plus system time the process has used so far, or 0 when its stat entry can't be read.
double CpuMs(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    // The program name stands in parentheses and may itself hold spaces or a ')', so the fields
    // are counted from the last one.
    auto close = content.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Skipping ") " makes the first word field 3, which is why the loop starts at 3: utime is
    // field 14 and stime field 15.
    std::istringstream rest(content.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15; ++i) {
        rest >> field;
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    // Both are in clock ticks: at 100 ticks a second, 7 + 3 ticks give 100 ms.
    return (utime + stime) * 1000.0 / sysconf(_SC_CLK_TCK);
}

long RssKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number starts after the six characters of the label; strtol skips the blanks and
        // stops before the unit.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// Reads for up to wait_ms; answers device-attribute queries as a terminal would.
size_t Pump(int fd, int wait_ms, Clock::time_point* last_byte)
{
    size_t total = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        // Worked out anew each round, so steady output can't stretch the wait beyond wait_ms.
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0)
            break;
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, left) <= 0)
            break;
        char buffer[65536];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
        // Left alone when nothing arrives; Measure recognises a quiet stretch by that.
        if (last_byte)
            *last_byte = Clock::now();
        std::string_view chunk(buffer, static_cast<size_t>(n));
        if (chunk.find("\x1b[c") != std::string_view::npos
            || chunk.find("\x1b[0c") != std::string_view::npos) [[maybe_unused]]
            auto w = write(fd, "\x1b[?62;22c", 10);
        if (chunk.find("\x1b[6n") != std::string_view::npos) [[maybe_unused]]
            auto w = write(fd, "\x1b[1;1R", 6);
    }
    return total;
}

bool Measure(const std::vector<std::string>& argv, const std::vector<std::string>& env,
    int idle_seconds, Figures& f)
{
    winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    // Taken before the fork, so that starting and loading the program count towards the first
    // frame.
    auto start = Clock::now();
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0)
        return false;
    if (pid == 0) {
        for (const auto& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Not exit(), which would run the parent's exit handlers and flush its copied output
        // buffers in the child.
        _exit(127);
    }
    // The first frame is complete when the program has been quiet for half a second.
    Clock::time_point last = start;
    size_t bytes = 0;
    for (;;) {
        // Each round listens for 500 ms. With the last byte at 120 ms, the first round sees it,
        // the second stays empty and ends the loop. Until a byte has come, silence counts as
        // starting up.
        Clock::time_point before = last;
        bytes += Pump(master, 500, &last);
        if (bytes > 0 && last == before)
            break;
        // Ends the wait for a program that never falls quiet.
        if (Clock::now() - start > std::chrono::seconds(10))
            break;
    }
    // Measured to the last byte, so the quiet round isn't included: 120 ms in the example above.
    f.FirstFrameMs = std::chrono::duration<double, std::milli>(last - start).count();
    f.FirstFrameBytes = bytes;
    double cpu_before = CpuMs(pid);
    // The output must be read during the idle time too, or a full terminal buffer could block the
    // program.
    f.IdleBytes = Pump(master, idle_seconds * 1000, nullptr);
    f.IdleCpuMs = CpuMs(pid) - cpu_before;
    // Must come before the signals, as an ended process has no resident memory to report.
    f.RssKiB = RssKiB(pid);
    kill(pid, SIGTERM);
    // Takes the output of an orderly exit, so that the program doesn't block on writing it. The
    // SIGKILL after it makes sure that waitpid returns.
    Pump(master, 300, nullptr);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    return true;
}

void Print(const char* name, const Figures& f, int idle_seconds)
{
    std::printf("%-8s first frame %7.1f ms  %6zu bytes   idle %ds: %zu bytes, %.1f ms CPU   "
                "resident %.1f MiB\n",
        name, f.FirstFrameMs, f.FirstFrameBytes, idle_seconds, f.IdleBytes, f.IdleCpuMs,
        f.RssKiB / 1024.0);
}

bool OnPath(const char* program)
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    namespace fs = std::filesystem;
    const fs::path build = KARU_BUILD_DIR;
    char home_template[] = "/tmp/karu-bench-XXXXXX";
    // mkdtemp writes the final name into its argument, hence the array instead of a literal.
    const fs::path home = mkdtemp(home_template);
    // The source directory only supplies the names; the files copied are those of the same name in
    // the build directory.
    for (const auto& entry : fs::directory_iterator(KARU_SOURCE_DIR "/resources/defaults"))
        fs::copy_file(build / entry.path().filename(), home / entry.path().filename());
    const std::vector<std::string> env
        = { "TERM=xterm-256color", "COLORTERM=", "LANG=C.UTF-8", "KARUHOME=" + home.string() };

    Figures karu;
    if (Measure({ (build / "karuexe").string() }, env, idle_seconds, karu))
        Print("karuexe", karu, idle_seconds);
    // Asked beforehand because a missing program fails only in the child, after forkpty has
    // succeeded.
    if (OnPath("mc")) {
        Figures mc;
        if (Measure({ "mc", "-u" }, env, idle_seconds, mc))
            Print("mc", mc, idle_seconds);
    } else {
        std::printf("mc       not installed\n");
    }
    fs::remove_all(home);
    return 0;
}
