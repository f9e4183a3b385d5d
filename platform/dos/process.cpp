/*
 * Starts host programs, either as a child that is waited for or in place of this process, and
 * keeps a watch that deletes one file when a signal ends the program. The watch's state is in
 * g_watch, which the signal handler reads, so its path and the saved handlers must be in place
 * before Armed is set.
 */
#include "platform/dos/process.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {
    // The file to remove, in plain storage that a signal handler may read.
    struct EndingSignalWatch {
        char Path[4096] {};
        volatile sig_atomic_t Armed = 0;
        // Indexed by the signal number itself; 65 entries cover Linux's signals 1 to 64.
        struct sigaction Previous[65] {};
    };
    EndingSignalWatch g_watch;

    const int EndingSignals[]
        = { SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };

    void OnEndingSignal(int sig)
    {
        const int saved_errno = errno;
        if (g_watch.Armed)
            ::unlink(g_watch.Path);
        g_watch.Armed = 0;
        // The handler that was there before (the terminal's restore, a sanitizer's report, the
        // default action) runs once this one returns.
        ::sigaction(sig, &g_watch.Previous[sig], nullptr);
        ::raise(sig);
        errno = saved_errno;
    }

    // The pointers lead into the caller's strings, which must outlive the result. The closing
    // nullptr is the end mark execv needs.
    std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        return argv;
    }
} // namespace

int RunHostProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& host_dir)
{
    std::vector<char*> argv = ArgumentVector(arguments);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    // A failed exec ends the child with 127, so the caller sees that as an exit code; a failed
    // fork gives -1. _exit leaves the stream buffers copied from the parent alone.
    if (pid == 0) {
        if (!host_dir.empty() && ::chdir(host_dir.c_str()) != 0) { }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // The child owns the terminal while it runs: keyboard signals are its business.
    struct sigaction ignore {
    }, old_int {}, old_quit {};
    // Ignored only after the fork, since the child would keep an ignored signal across exec and
    // could not be interrupted from the keyboard.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by SIGTERM, signal 15, gives 143.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

void ReplaceProcess(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv = ArgumentVector(arguments);
    ::execv(program.c_str(), argv.data());
}

void RemoveFileOnEndingSignal(const std::string& host_path)
{
    if (host_path.empty() || host_path.size() >= sizeof g_watch.Path) {
        if (g_watch.Armed) {
            g_watch.Armed = 0;
            for (int sig : EndingSignals)
                ::sigaction(sig, &g_watch.Previous[sig], nullptr);
        }
        return;
    }
    std::memcpy(g_watch.Path, host_path.c_str(), host_path.size() + 1);
    // With the watch already on, only the path changes. Installing again would save OnEndingSignal
    // as its own predecessor, and the signal would never reach its usual course.
    if (g_watch.Armed)
        return;
    struct sigaction watch { };
    watch.sa_handler = OnEndingSignal;
    sigemptyset(&watch.sa_mask);
    for (int sig : EndingSignals)
        ::sigaction(sig, &watch, &g_watch.Previous[sig]);
    g_watch.Armed = 1;
}

bool HostFileExists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

void SetEnvironment(const char* name, const std::string& value)
{
    ::setenv(name, value.c_str(), 1);
}

} // namespace pc
