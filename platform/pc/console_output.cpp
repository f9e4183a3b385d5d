#include "platform/pc/console_output.h"

#include "platform/cp437.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

namespace pc {

namespace {
    // The descriptors, in plain storage that a signal handler may use.
    struct CatcherDescriptors {
        int Pipe[2] = { -1, -1 };
        int SavedOutput = -1;
        int SavedError = -1;
        volatile sig_atomic_t Wanted = 0; // catching is on
        volatile sig_atomic_t Taken = 0; // fds 1 and 2 are the pipe now
    };

    struct ConsoleOutputState {
        ConsoleOutputHook Hook;
        bool InPump = false;
        std::string Pending; // the start of a UTF-8 sequence the next read completes
    };

    CatcherDescriptors g_fds;
    ConsoleOutputState g_output;

    // Large enough that a program writing a screenful between two polls loses nothing.
    constexpr int PipeCapacity = 1 << 20;

    void WriteAll(int fd, const char* data, size_t length)
    {
        while (length > 0) {
            ssize_t n = ::write(fd, data, length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            data += n;
            length -= static_cast<size_t>(n);
        }
    }

    bool MakePipe()
    {
        if (g_fds.Pipe[0] >= 0)
            return true;
        // Writes never block: the program is the pipe's only reader, so a write that waited
        // for room would wait for ever. A full pipe drops what does not fit.
        if (::pipe2(g_fds.Pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        ::fcntl(g_fds.Pipe[1], F_SETPIPE_SZ, PipeCapacity);
        g_fds.SavedOutput = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
        g_fds.SavedError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
        return true;
    }

    void CloseDescriptor(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    void ClosePipe()
    {
        CloseDescriptor(g_fds.Pipe[0]);
        CloseDescriptor(g_fds.Pipe[1]);
        CloseDescriptor(g_fds.SavedOutput);
        CloseDescriptor(g_fds.SavedError);
    }

    // How many bytes the UTF-8 sequence led by b has, 0 for a byte that leads none.
    size_t SequenceLength(unsigned char b)
    {
        if (b < 0x80)
            return 1;
        if ((b >> 5) == 6)
            return 2;
        if ((b >> 4) == 14)
            return 3;
        if ((b >> 3) == 30)
            return 4;
        return 0;
    }

    void Deliver(char c)
    {
        if (g_output.Hook)
            g_output.Hook(c);
    }

    void Decode(std::string_view bytes)
    {
        std::string text = g_output.Pending;
        text += bytes;
        g_output.Pending.clear();
        size_t i = 0;
        while (i < text.size()) {
            auto lead = static_cast<unsigned char>(text[i]);
            size_t length = SequenceLength(lead);
            if (length == 1) {
                Deliver(text[i++]);
                continue;
            }
            if (length > 1 && text.size() - i < length) {
                bool continuation = true;
                for (size_t k = i + 1; k < text.size(); ++k)
                    continuation &= (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80;
                if (continuation) {
                    g_output.Pending = text.substr(i); // the next read completes it
                    return;
                }
            }
            size_t at = i;
            char32_t code = 0;
            if (length > 1 && detail::DecodeUtf8(text.data(), text.size(), at, code)) {
                int cp437 = Cp437FromUnicode(code);
                Deliver(cp437 > 0 ? static_cast<char>(cp437) : '?');
                i = at;
            } else {
                Deliver(text[i++]); // no UTF-8: taken as code page 437 already
            }
        }
    }
} // namespace

bool CatchConsoleOutput(bool on)
{
    if (!on) {
        ReleaseConsoleDescriptors();
        g_fds.Wanted = 0;
        ClosePipe();
        g_output.Pending.clear();
        return true;
    }
    if (!MakePipe())
        return false;
    g_fds.Wanted = 1;
    RetakeConsoleDescriptors();
    return true;
}

bool CatchingConsoleOutput()
{
    return g_fds.Wanted != 0;
}

ConsoleOutputHook SetConsoleOutputHook(ConsoleOutputHook hook)
{
    ConsoleOutputHook previous = std::move(g_output.Hook);
    g_output.Hook = std::move(hook);
    return previous;
}

int ConsoleOutputDescriptor()
{
    return g_fds.Wanted ? g_fds.Pipe[0] : -1;
}

void PumpConsoleOutput()
{
    if (g_output.InPump || g_fds.Pipe[0] < 0)
        return;
    g_output.InPump = true;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(g_fds.Pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        Decode(std::string_view(buffer, static_cast<size_t>(n)));
    }
    g_output.InPump = false;
}

void FeedConsoleOutput(std::string_view bytes)
{
    if (g_output.InPump)
        return;
    g_output.InPump = true;
    Decode(bytes);
    g_output.InPump = false;
}

void ReleaseConsoleDescriptors()
{
    if (!g_fds.Taken)
        return;
    g_fds.Taken = 0;
    // Only read, write and dup2: this runs in signal handlers too.
    char buffer[1024];
    for (;;) {
        ssize_t n = ::read(g_fds.Pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        WriteAll(g_fds.SavedOutput, buffer, static_cast<size_t>(n));
    }
    ::dup2(g_fds.SavedOutput, STDOUT_FILENO);
    ::dup2(g_fds.SavedError, STDERR_FILENO);
}

void RetakeConsoleDescriptors()
{
    if (!g_fds.Wanted || g_fds.Taken || g_fds.Pipe[1] < 0)
        return;
    // What the program wrote before is meant for the terminal, not the window.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(g_fds.Pipe[1], STDOUT_FILENO);
    ::dup2(g_fds.Pipe[1], STDERR_FILENO);
    g_fds.Taken = 1;
}

void ResetConsoleOutput()
{
    if (g_fds.Taken) {
        // Nothing of an earlier test reaches the next one's hook.
        g_output.Hook = nullptr;
        ReleaseConsoleDescriptors();
    }
    g_fds.Wanted = 0;
    ClosePipe();
    g_output = {};
}

} // namespace pc
