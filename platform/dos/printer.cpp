/*
 * Collects what is printed to a port in memory and delivers it as one job when the port is closed.
 * The two jobs in g_jobs are the shared state: opening starts one, writing appends to it, and
 * closing takes the bytes out and passes them to a shell command or a file. A failed delivery goes
 * to the critical-error handler, whose answer decides whether the same bytes are sent again,
 * dropped or reported as an error.
 */
#include "platform/dos/printer.h"

#include "platform/runtime.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

extern char** environ;

namespace pc {

namespace {
    struct PrinterJob {
        bool Open = false;
        std::string Bytes;
    };
    std::array<PrinterJob, 2> g_jobs;

    char Upper(char c)
    {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }

    // A write may take only part of the bytes, so the rest is offered again until nothing is left.
    // An empty job succeeds without a write.
    bool WriteAllTo(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // The job goes to the command's standard input; the command's own output goes where
    // the program's goes (into the console-output catcher while the program has the
    // screen).
    bool RunPrintCommand(const std::string& command, std::string_view job)
    {
        int fds[2];
        // Close-on-exec matters for the write end: a command that inherited it would hold its own
        // input open and never see the end of the job. The copy made as standard input below does
        // not carry the flag.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        std::string shell = "/bin/sh";
        std::string dash_c = "-c";
        std::string text = command;
        char* argv[] = { shell.data(), dash_c.data(), text.data(), nullptr };
        // Puts out what this program still has buffered before the command can write to the same
        // place.
        std::fflush(nullptr);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        if (spawned != 0) {
            ::close(fds[1]);
            return false;
        }
        // A command that stops reading early must not end this program.
        struct sigaction ignore {
        }, old {};
        // Set only after the command was started, because an ignored signal stays ignored across
        // exec and the command would inherit it. A broken pipe now shows as a failed write.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &old);
        const bool written = WriteAllTo(fds[1], job);
        ::close(fds[1]);
        ::sigaction(SIGPIPE, &old, nullptr);
        // The write end is closed by now, which is the command's end of input. Waiting before that
        // close could block both sides for good.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        // Exit code 0 alone is not enough: if the command closed its input while the job was still
        // being written, the job counts as undelivered.
        return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool AppendToFile(const std::string& path, std::string_view job)
    {
        // O_APPEND puts each job after the earlier ones, and O_NOCTTY keeps a terminal device
        // named as target from becoming this program's controlling terminal.
        const int fd
            = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0)
            return false;
        const bool written = WriteAllTo(fd, job);
        // The close comes first in the condition so that it also runs after a failed write; an
        // error it reports fails the job too.
        return ::close(fd) == 0 && written;
    }

    bool Deliver(int port, std::string_view job)
    {
        const std::string target = PrinterTarget(port);
        if (!target.empty() && target[0] == '|')
            return RunPrintCommand(target.substr(1), job);
        return !target.empty() && AppendToFile(target, job);
    }

    // Doubles as the check of the port number: the callers treat nullptr as no such port.
    PrinterJob* JobOf(int port)
    {
        return port == 1 || port == 2 ? &g_jobs[static_cast<size_t>(port - 1)] : nullptr;
    }
} // namespace

// Strips the directory, then everything from the first dot, and compares without regard to case:
// C:\TEXT\lpt1.txt becomes lpt1.txt, then LPT1, and gives 1.
int PrinterPortOf(std::string_view dos_name)
{
    const size_t slash = dos_name.find_last_of("\\:");
    if (slash != std::string_view::npos)
        dos_name.remove_prefix(slash + 1);
    dos_name = dos_name.substr(0, dos_name.find('.'));
    std::string name;
    for (char c : dos_name)
        name += Upper(c);
    if (name == "LPT1" || name == "PRN")
        return 1;
    if (name == "LPT2")
        return 2;
    return 0;
}

std::string PrinterTarget(int port)
{
    const std::string value = Environment(port == 2 ? "KARULPT2" : "KARULPT1");
    return value.empty() ? "|lp" : value;
}

void OpenPrinter(int port)
{
    if (PrinterJob* job = JobOf(port))
        *job = { .Open = true, .Bytes = {} };
}

void WritePrinter(int port, std::string_view bytes)
{
    if (PrinterJob* job = JobOf(port); job && job->Open)
        job->Bytes += bytes;
}

DosError ClosePrinter(int port)
{
    PrinterJob* job = JobOf(port);
    if (!job || !job->Open)
        return DosInvalidHandle;
    // The job leaves its slot before delivery, so the port is closed whatever the handler answers,
    // and the local copy serves each retry. A port closed without any writing still delivers an
    // empty job.
    const std::string bytes = std::move(job->Bytes);
    *job = {};
    for (;;) {
        if (Deliver(port, bytes))
            return DosOk;
        // The port number stands where a disk error has its drive.
        const auto answer = AskCriticalErrorHandler(static_cast<uint8_t>(port - 1),
            CriticalWriting | CriticalDevice | CriticalFailAllowed | CriticalRetryAllowed
                | CriticalIgnoreAllowed,
            DosWriteFault);
        if (!answer)
            return DosWriteFault;
        switch (*answer) {
        case CriticalRetry:
            continue;
        case CriticalIgnore:
            return DosOk;
        case CriticalTerminate:
            Exit(0);
        default:
            return DosFailOnInt24;
        }
    }
}

void ResetPrinters()
{
    g_jobs = {};
}

} // namespace pc
