#include "e2e/pty_app.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace e2e {

namespace {

    using Clock = std::chrono::steady_clock;

    // How long one quiet poll lasts while a condition that output does not announce (a file,
    // the end of the program) is watched.
    constexpr Ms g_slice { 10 };
    // A program that wrote nothing for this long after it ended has handed its terminal to a
    // child that keeps it open; its output is then taken as complete.
    constexpr Ms g_drain_limit { 2000 };

    // Everything the child needs is built before fork, so that it only calls async-signal-safe
    // functions between fork and exec.
    struct ExecPlan {
        std::vector<std::string> Strings;
        std::vector<char*> Argv;
        std::vector<char*> Envp;
        std::string Cwd;
    };

    std::vector<std::string> Environment(const std::vector<EnvEntry>& overrides)
    {
        std::vector<EnvEntry> env;
        const char* path = std::getenv("PATH");
        env.emplace_back("PATH", path ? path : "/usr/local/bin:/usr/bin:/bin");
        const char* home = std::getenv("HOME");
        env.emplace_back("HOME", home ? home : "/");
        env.emplace_back("SHELL", "/bin/sh");
        env.emplace_back("TERM", "xterm-256color");
        env.emplace_back("LANG", "C.UTF-8");
        env.emplace_back("LC_ALL", "C.UTF-8");
        if (CurrentColourMode() == ColourMode::TrueColour)
            env.emplace_back("COLORTERM", "truecolor");
        if (CurrentColourMode() == ColourMode::Ansi16)
            env.emplace_back("KARU_COLORS", "16");
        // A sanitizer build of the programs keeps the options the test run was given.
        for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" }) {
            if (const char* value = std::getenv(name))
                env.emplace_back(name, value);
        }
        for (const auto& entry : overrides) {
            auto same = [&](const EnvEntry& e) { return e.first == entry.first; };
            env.erase(std::remove_if(env.begin(), env.end(), same), env.end());
            if (entry.second)
                env.push_back(entry);
        }
        std::vector<std::string> out;
        for (const auto& [name, value] : env)
            out.push_back(name + "=" + *value);
        return out;
    }

    ExecPlan MakePlan(const std::string& program, const PtyOptions& options)
    {
        ExecPlan plan;
        plan.Strings.push_back(program);
        for (const auto& arg : options.Args)
            plan.Strings.push_back(arg);
        const size_t argc = plan.Strings.size();
        for (auto& entry : Environment(options.Env))
            plan.Strings.push_back(std::move(entry));
        for (size_t i = 0; i < plan.Strings.size(); ++i)
            (i < argc ? plan.Argv : plan.Envp).push_back(plan.Strings[i].data());
        plan.Argv.push_back(nullptr);
        plan.Envp.push_back(nullptr);
        plan.Cwd = options.Cwd;
        return plan;
    }

    // In the child: a clean signal state, then the program; on failure errno goes to the
    // parent through report_fd (closed on exec, so a successful exec reports nothing).
    [[noreturn]] void ExecChild(const ExecPlan& plan, int report_fd)
    {
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP)
                ::signal(sig, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int error = 0;
        if (!plan.Cwd.empty() && ::chdir(plan.Cwd.c_str()) != 0)
            error = errno;
        if (error == 0) {
            ::execve(plan.Argv[0], plan.Argv.data(), plan.Envp.data());
            error = errno;
        }
        [[maybe_unused]] auto written = ::write(report_fd, &error, sizeof error);
        ::_exit(127);
    }

    // The exec result the child reported: 0 when the program runs.
    int ReadExecReport(int report_fd)
    {
        int error = 0;
        ssize_t n;
        do {
            n = ::read(report_fd, &error, sizeof error);
        } while (n < 0 && errno == EINTR);
        ::close(report_fd);
        return n == sizeof error ? error : 0;
    }

    void SetNonBlocking(int fd)
    {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    ExitStatus StatusFromWait(int wait_status)
    {
        if (WIFSIGNALED(wait_status))
            return ExitStatus::KilledBy(WTERMSIG(wait_status));
        return ExitStatus::Exited(WEXITSTATUS(wait_status));
    }

    // Reads what a non-blocking descriptor holds; false once it reached its end.
    bool ReadInto(int fd, std::string& out)
    {
        char buffer[65536];
        while (true) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                out.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // EAGAIN: nothing more for now. EIO on a pty master: every slave is closed.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    Ms Remaining(Clock::time_point deadline)
    {
        auto left = std::chrono::duration_cast<Ms>(deadline - Clock::now());
        return std::max(left, Ms(0));
    }

} // namespace

std::ostream& operator<<(std::ostream& out, const ExitStatus& status)
{
    if (status.Signal != 0)
        return out << "killed by signal " << status.Signal << " (" << strsignal(status.Signal)
                   << ")";
    return out << "exit code " << status.Code;
}

PtyApp PtyApp::Start(const std::string& program, PtyOptions options)
{
    PtyApp app;
    app.m_screen = std::make_unique<VtScreen>(options.Rows, options.Columns);
    ExecPlan plan = MakePlan(program, options);

    int report[2];
    int err[2] = { -1, -1 };
    if (::pipe2(report, O_CLOEXEC) != 0
        || (options.SeparateStderr && ::pipe2(err, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return app;
    }
    winsize size {};
    size.ws_row = static_cast<unsigned short>(options.Rows);
    size.ws_col = static_cast<unsigned short>(options.Columns);
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return app;
    }
    if (pid == 0) {
        if (err[1] >= 0)
            ::dup2(err[1], STDERR_FILENO);
        ExecChild(plan, report[1]);
    }
    ::close(report[1]);
    if (err[1] >= 0)
        ::close(err[1]);
    app.m_pid = pid;
    app.m_master = master;
    SetNonBlocking(master);
    if (err[0] >= 0) {
        app.m_stderr = err[0];
        SetNonBlocking(err[0]);
    }
    if (int error = ReadExecReport(report[0]); error != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(error);
        app.Reap(true);
    }
    return app;
}

PtyApp::PtyApp(PtyApp&& other) noexcept
{
    *this = std::move(other);
}

PtyApp& PtyApp::operator=(PtyApp&& other) noexcept
{
    if (this != &other) {
        Release();
        m_pid = std::exchange(other.m_pid, -1);
        m_master = std::exchange(other.m_master, -1);
        m_stderr = std::exchange(other.m_stderr, -1);
        m_master_closed = other.m_master_closed;
        m_status = other.m_status;
        m_screen = std::move(other.m_screen);
        m_output = std::move(other.m_output);
        m_bytes_received = other.m_bytes_received;
        m_stderr_text = std::move(other.m_stderr_text);
    }
    return *this;
}

PtyApp::~PtyApp()
{
    Release();
}

void PtyApp::Release()
{
    if (m_pid > 0 && !m_status) {
        // The whole process group: forkpty made the program a session and group leader,
        // so a child it started (the starter's file manager) goes with it.
        ::kill(-m_pid, SIGKILL);
        Reap(true);
    }
    m_pid = -1;
    CloseFds();
}

void PtyApp::CloseFds()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_stderr >= 0)
        ::close(m_stderr);
    m_master = m_stderr = -1;
}

bool PtyApp::Reap(bool block)
{
    if (m_status)
        return true;
    if (m_pid <= 0)
        return false;
    int wait_status = 0;
    pid_t got;
    do {
        got = ::waitpid(m_pid, &wait_status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got != m_pid)
        return false;
    m_status = StatusFromWait(wait_status);
    return true;
}

void PtyApp::Feed(std::string_view bytes)
{
    m_bytes_received += bytes.size();
    m_output.append(bytes);
    m_screen->Feed(bytes);
    // The terminal answers queries at once, as a real one does.
    std::string answers = m_screen->TakeAnswers();
    if (!answers.empty() && m_master >= 0 && !m_master_closed) {
        [[maybe_unused]] auto written = ::write(m_master, answers.data(), answers.size());
    }
}

void PtyApp::ReadAvailable()
{
    if (m_master >= 0 && !m_master_closed) {
        std::string bytes;
        bool open = ReadInto(m_master, bytes);
        Feed(bytes);
        m_master_closed = !open;
    }
    if (m_stderr >= 0) {
        if (!ReadInto(m_stderr, m_stderr_text)) {
            ::close(m_stderr);
            m_stderr = -1;
        }
    }
}

void PtyApp::Pump(Ms wait)
{
    pollfd fds[2];
    nfds_t count = 0;
    if (m_master >= 0 && !m_master_closed)
        fds[count++] = { .fd = m_master, .events = POLLIN, .revents = 0 };
    if (m_stderr >= 0)
        fds[count++] = { .fd = m_stderr, .events = POLLIN, .revents = 0 };
    int ready = ::poll(fds, count, static_cast<int>(wait.count()));
    if (ready > 0)
        ReadAvailable();
}

bool PtyApp::WaitUntil(const std::function<bool(const VtScreen&)>& condition, Ms timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (true) {
        ReadAvailable();
        if (condition(*m_screen))
            return true;
        // An ended program whose output is all read changes the screen no more.
        if (Clock::now() >= deadline || (m_master_closed && Reap(false)))
            return false;
        // Output wakes the poll at once; the slice only bounds how late a condition that
        // no output announces is seen.
        Pump(std::min(Remaining(deadline), Ms(50)));
    }
}

void PtyApp::DrainAfterExit(Clock::time_point deadline)
{
    // Once the last slave descriptor is closed the master reports EIO, but only after all
    // the output that was still on its way has been read.
    auto limit = std::min(deadline, Clock::now() + g_drain_limit);
    while (m_master >= 0 && !m_master_closed && Clock::now() < limit)
        Pump(std::min(Remaining(limit), Ms(100)));
    ReadAvailable();
    while (m_stderr >= 0 && Clock::now() < limit)
        Pump(std::min(Remaining(limit), Ms(100)));
}

std::optional<ExitStatus> PtyApp::WaitForExit(Ms timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!Reap(false)) {
        if (Clock::now() >= deadline)
            return std::nullopt;
        Pump(std::min(Remaining(deadline), g_slice));
    }
    DrainAfterExit(deadline + Seconds(1));
    return m_status;
}

std::optional<ExitStatus> PtyApp::Status()
{
    Reap(false);
    return m_status;
}

std::string PtyApp::Describe()
{
    std::ostringstream out;
    if (auto status = Status())
        out << "the program ended with " << *status;
    else
        out << "the program runs";
    out << "; the screen:" << m_screen->Dump();
    return out.str();
}

void PtyApp::SendKeys(std::string_view bytes)
{
    if (m_master < 0)
        return;
    const auto deadline = Clock::now() + Seconds(10);
    while (!bytes.empty()) {
        ssize_t n = ::write(m_master, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            ADD_FAILURE() << "writing to the terminal: " << std::strerror(errno);
            return;
        }
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "the program reads no input; " << bytes.size() << " bytes left";
            return;
        }
        // The input queue is full: read its output meanwhile, so that a program blocked on
        // writing can go on to read.
        pollfd fd { .fd = m_master, .events = POLLOUT | POLLIN, .revents = 0 };
        ::poll(&fd, 1, 50);
        ReadAvailable();
    }
}

void PtyApp::SendMouse(int button, int column, int row, bool press)
{
    SendKeys("\x1b[<" + std::to_string(button) + ";" + std::to_string(column) + ";"
        + std::to_string(row) + (press ? "M" : "m"));
}

void PtyApp::Click(int column, int row)
{
    SendMouse(0, column, row, true);
    SendMouse(0, column, row, false);
}

void PtyApp::Resize(int rows, int columns)
{
    m_screen->Resize(rows, columns);
    winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // A new size on the master makes the kernel send SIGWINCH to the terminal's foreground
    // process group, as a terminal emulator's resize does.
    if (m_master >= 0 && ::ioctl(m_master, TIOCSWINSZ, &size) != 0)
        ADD_FAILURE() << "TIOCSWINSZ: " << std::strerror(errno);
}

void PtyApp::Signal(int signal)
{
    if (m_pid > 0 && !Reap(false))
        ::kill(m_pid, signal);
}

std::string PtyApp::OutputSince(uint64_t mark) const
{
    uint64_t start = m_bytes_received - m_output.size();
    if (mark <= start)
        return m_output;
    return m_output.substr(static_cast<size_t>(std::min<uint64_t>(mark - start, m_output.size())));
}

std::optional<DetachedRun> RunWithoutTerminal(
    const std::string& program, const PtyOptions& options, Ms timeout)
{
    ExecPlan plan = MakePlan(program, options);
    int report[2], out[2], err[2];
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0
        || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return std::nullopt;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return std::nullopt;
    }
    if (pid == 0) {
        // A new session has no controlling terminal: opening /dev/tty fails.
        ::setsid();
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ExecChild(plan, report[1]);
    }
    ::close(report[1]);
    ::close(out[1]);
    ::close(err[1]);
    if (int error = ReadExecReport(report[0]); error != 0)
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(error);
    SetNonBlocking(out[0]);
    SetNonBlocking(err[0]);

    DetachedRun run;
    const auto deadline = Clock::now() + timeout;
    bool out_open = true, err_open = true;
    std::optional<ExitStatus> status;
    while (!status || out_open || err_open) {
        if (!status) {
            int wait_status = 0;
            if (::waitpid(pid, &wait_status, WNOHANG) == pid)
                status = StatusFromWait(wait_status);
        }
        if (Clock::now() >= deadline) {
            if (!status) {
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                ::close(out[0]);
                ::close(err[0]);
                return std::nullopt;
            }
            break; // ended, but a child of its own keeps the pipes open
        }
        pollfd fds[2] = {
            { .fd = out_open ? out[0] : -1, .events = POLLIN, .revents = 0 },
            { .fd = err_open ? err[0] : -1, .events = POLLIN, .revents = 0 },
        };
        ::poll(fds, 2, static_cast<int>(std::min(Remaining(deadline), g_slice).count()));
        if (out_open)
            out_open = ReadInto(out[0], run.Stdout);
        if (err_open)
            err_open = ReadInto(err[0], run.Stderr);
    }
    ::close(out[0]);
    ::close(err[0]);
    run.Status = *status;
    return run;
}

} // namespace e2e
