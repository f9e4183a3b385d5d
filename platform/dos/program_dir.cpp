#include "platform/dos/program_dir.h"

#include "platform/runtime.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

namespace pc {

namespace {
    bool IsWritableDirectory(const std::string& path)
    {
        struct stat st { };
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
            && ::access(path.c_str(), W_OK | X_OK) == 0;
    }

    std::string WithSlash(std::string path)
    {
        if (path.empty() || path.back() != '/')
            path += '/';
        return path;
    }

    bool CopyFile(const std::string& from, const std::string& to)
    {
        int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return false;
        int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0) {
            ::close(in);
            return false;
        }
        char buffer[65536];
        bool ok = true;
        for (;;) {
            ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            if (::write(out, buffer, static_cast<size_t>(n)) != n) {
                ok = false;
                break;
            }
        }
        ::close(in);
        ok = ::close(out) == 0 && ok;
        return ok;
    }

    // Copies the installed default files that the user's directory lacks.
    void FillFromDefaults(const std::string& defaults, const std::string& target)
    {
        DIR* dir = ::opendir(defaults.c_str());
        if (!dir)
            return;
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            std::string from = defaults + name;
            struct stat st { };
            if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            std::string to = target + name;
            if (::access(to.c_str(), F_OK) != 0)
                CopyFile(from, to);
        }
        ::closedir(dir);
    }

    bool MakeDirectories(const std::string& path)
    {
        for (size_t i = 1; i <= path.size(); ++i) {
            if (i == path.size() || path[i] == '/') {
                std::string part = path.substr(0, i);
                if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                    return false;
            }
        }
        return true;
    }
} // namespace

std::string ExecutablePath()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string ExecutableDir()
{
    std::string path = ExecutablePath();
    if (path.empty())
        return "./";
    return path.substr(0, path.rfind('/') + 1);
}

bool FindHostProgramDir(std::string& host_dir, std::string& why)
{
    std::string home = Environment("KARUHOME");
    if (!home.empty()) {
        char resolved[PATH_MAX];
        if (!::realpath(home.c_str(), resolved) || !IsWritableDirectory(resolved)) {
            why = "KARUHOME (" + home + ") ist kein beschreibbares Verzeichnis.";
            return false;
        }
        host_dir = WithSlash(resolved);
        return true;
    }
    std::string exe_dir = ExecutableDir();
    if (IsWritableDirectory(exe_dir)) {
        host_dir = exe_dir;
        return true;
    }
    std::string data = Environment("XDG_DATA_HOME");
    if (data.empty()) {
        std::string user_home = Environment("HOME");
        if (user_home.empty()) {
            why = "Kein Programmverzeichnis: weder KARUHOME noch HOME ist gesetzt.";
            return false;
        }
        data = WithSlash(user_home) + ".local/share";
    }
    std::string dir = WithSlash(data) + "karu/";
    if (!MakeDirectories(dir.substr(0, dir.size() - 1)) || !IsWritableDirectory(dir)) {
        why = "Das Programmverzeichnis " + dir + " l\xc3\xa4sst sich nicht anlegen.";
        return false;
    }
    FillFromDefaults(exe_dir + "../share/karu/", dir);
    host_dir = dir;
    return true;
}

} // namespace pc
