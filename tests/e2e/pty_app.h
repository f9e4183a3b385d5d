#pragma once
// A real program in a pseudo-terminal, seen as a user sees it: its output feeds a VtScreen,
// the terminal's answers go back to it, and keys, mouse clicks, resizes and signals come
// from the test. Every wait has a deadline and ends as soon as what it waits for is there;
// nothing sleeps a fixed time.

#include "e2e/vt_screen.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

using Ms = std::chrono::milliseconds;
using Seconds = std::chrono::seconds;

// How a program ended: by itself with an exit code, or by a signal.
struct ExitStatus {
    int Code = -1; // the exit code, -1 when a signal ended it
    int Signal = 0; // the signal that ended it, 0 when it exited

    static ExitStatus Exited(int code) { return { .Code = code, .Signal = 0 }; }
    static ExitStatus KilledBy(int signal) { return { .Code = -1, .Signal = signal }; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// One variable over the base environment; no value removes it.
using EnvEntry = std::pair<std::string, std::optional<std::string>>;

// The base environment: PATH, HOME, SHELL=/bin/sh, TERM=xterm-256color, LANG and LC_ALL
// C.UTF-8, the sanitizers' options when set, COLORTERM=truecolor in the 24-bit colour mode
// and KARU_COLORS=16 in the 16-colour mode (CurrentColourMode); nothing else of the test's
// own environment (so COLORTERM stays unset in the other modes).
struct PtyOptions {
    int Rows = 25;
    int Columns = 80;
    std::vector<EnvEntry> Env {};
    std::vector<std::string> Args {}; // after the program's own name
    std::string Cwd {}; // empty: the test's working directory
    bool SeparateStderr = false; // standard error into Stderr() instead of the terminal
};

class PtyApp {
public:
    // Starts program (a path) under a new pseudo-terminal of the given size. A program
    // that cannot be started is a test failure, and the app then has exited with 127.
    static PtyApp Start(const std::string& program, PtyOptions options = {});

    PtyApp(PtyApp&& other) noexcept;
    PtyApp& operator=(PtyApp&& other) noexcept;
    PtyApp(const PtyApp&) = delete;
    PtyApp& operator=(const PtyApp&) = delete;
    // A program still running is killed (SIGKILL to its process group) and reaped.
    ~PtyApp();

    // Reads output until condition holds on the screen (true), or until timeout passes or
    // the program has ended and all its output is read (false).
    bool WaitUntil(const std::function<bool(const VtScreen&)>& condition, Ms timeout);
    // Reads output until the program ends; then everything it wrote is on the screen.
    std::optional<ExitStatus> WaitForExit(Ms timeout);
    // Nothing when it still runs.
    std::optional<ExitStatus> Status();

    // Bytes as the terminal sends them, each call in a single write: "\x1bx" is Alt+X.
    void SendKeys(std::string_view bytes);
    // Text as typed (UTF-8).
    void Type(std::string_view text) { SendKeys(text); }
    // A left click in SGR mouse form (1006): press and release at a 1-based cell.
    void Click(int column, int row);
    // One SGR mouse report: button 0 left, 1 middle, 2 right, 64/65 wheel up/down.
    void SendMouse(int button, int column, int row, bool press);
    // The terminal window changes size: the kernel sends the program SIGWINCH.
    void Resize(int rows, int columns);
    void Signal(int signal);

    // Whether it still runs, and the screen: for failure messages.
    std::string Describe();

    const VtScreen& Screen() const { return *m_screen; }
    pid_t Pid() const { return m_pid; }
    // Every byte the program wrote to the terminal so far; a count taken now is a mark
    // for BytesReceived() - mark and OutputSince(mark).
    uint64_t BytesReceived() const { return m_bytes_received; }
    std::string OutputSince(uint64_t mark) const;
    // Standard error, with SeparateStderr.
    const std::string& Stderr() const { return m_stderr_text; }

private:
    PtyApp() = default;
    void Pump(Ms wait);
    void ReadAvailable();
    void Feed(std::string_view bytes);
    bool Reap(bool block);
    void DrainAfterExit(std::chrono::steady_clock::time_point deadline);
    void Release();
    void CloseFds();

    pid_t m_pid = -1;
    int m_master = -1;
    int m_stderr = -1;
    bool m_master_closed = false; // the slave side is gone and everything was read
    std::optional<ExitStatus> m_status;
    std::unique_ptr<VtScreen> m_screen;
    std::string m_output;
    uint64_t m_bytes_received = 0;
    std::string m_stderr_text;
};

// A program run with no controlling terminal at all (a new session, standard input from
// /dev/null, standard output and error into pipes), as from a service or cron.
struct DetachedRun {
    ExitStatus Status;
    std::string Stdout;
    std::string Stderr;
};
// Nothing when it did not end within timeout (it is then killed).
std::optional<DetachedRun> RunWithoutTerminal(
    const std::string& program, const PtyOptions& options, Ms timeout);

} // namespace e2e
