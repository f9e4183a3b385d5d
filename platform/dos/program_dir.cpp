/*
 * Finds the directory the program works in and, for one in the user's data directory, fills it
 * with the default files. FindHostProgramDir tries KARUHOME, then the executable's own directory
 * in a build tree, then the user's data directory; FindProgramDir adds the DOS form of the result.
 * A record of fingerprints beside the files tells an untouched default, which a newer one may
 * replace, from a file the user changed. Directories are passed around with a closing slash,
 * because file names are simply appended to them.
 */
#include "platform/dos/program_dir.h"

#include "platform/dos/drives.h"
#include "platform/runtime.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>

namespace pc {

namespace {
    // Needs both write and search permission, since files are created inside the directory.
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

    // Accepts regular files only and refuses a symbolic link as the last part of the path.
    bool ReadWholeFile(const std::string& path, std::string& data)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return false;
        struct stat st { };
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return false;
        }
        data.clear();
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            data.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        // The last read gives 0 at the end of the file and -1 on an error, so a file read in part
        // is not taken for a whole one.
        return n == 0;
    }

    // The file is written beside its place and renamed over it, so the user never finds
    // half a default file, whatever interrupts the copy.
    bool WriteWholeFile(const std::string& path, const std::string& data, mode_t mode)
    {
        // The temporary name lies in the same directory, because a rename replaces the target in
        // one step only within one file system.
        std::string temporary = path + ".neu~";
        int fd = ::open(
            temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0)
            return false;
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        // The data must be on disk before the rename, or a crash could leave the final name on an
        // incomplete file.
        bool ok = done == data.size() && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        if (ok && ::rename(temporary.c_str(), path.c_str()) == 0)
            return true;
        ::unlink(temporary.c_str());
        return false;
    }

    // FNV-1a, 64 bits: enough to tell whether a file still holds the default it was given.
    std::string Fingerprint(const std::string& data)
    {
        uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : data)
            hash = (hash ^ c) * 1099511628211ull;
        // Sixteen digits, padded with zeros, and the end mark. ReadDefaultsRecord relies on this
        // fixed width to recognize a line.
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        return text;
    }

    // The record of which default each file of the user's directory was given, one
    // "fingerprint name" line per file.
    constexpr const char* g_defaults_record = ".karu-defaults";

    // A missing or unreadable record gives an empty map, and FillFromDefaults then takes each file
    // already present for the user's own.
    std::map<std::string, std::string> ReadDefaultsRecord(const std::string& dir)
    {
        std::map<std::string, std::string> record;
        std::string data;
        if (!ReadWholeFile(dir + g_defaults_record, data))
            return record;
        size_t at = 0;
        while (at < data.size()) {
            size_t end = data.find('\n', at);
            if (end == std::string::npos)
                end = data.size();
            std::string line = data.substr(at, end - at);
            size_t blank = line.find(' ');
            // The first blank must stand right after the 16 digits, and the name starts at
            // position 17. Later blanks belong to the name; a line of another form is skipped.
            if (blank == 16 && blank + 1 < line.size())
                record[line.substr(blank + 1)] = line.substr(0, blank);
            at = end + 1;
        }
        return record;
    }

    void WriteDefaultsRecord(
        const std::string& dir, const std::map<std::string, std::string>& record)
    {
        std::string data;
        for (const auto& [name, fingerprint] : record)
            data += fingerprint + ' ' + name + '\n';
        WriteWholeFile(dir + g_defaults_record, data, 0644);
    }
} // namespace

// Copies defaults that are missing in the target and renews those still unchanged. A file the user
// deleted counts as missing and comes back. Without a defaults directory nothing happens.
void FillFromDefaults(const std::string& defaults, const std::string& target)
{
    DIR* dir = ::opendir(defaults.c_str());
    if (!dir)
        return;
    std::map<std::string, std::string> record = ReadDefaultsRecord(target);
    bool changed = false;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        // Leaves out the directory's own two entries and hidden files, so no default can overwrite
        // the record, whose name starts with a dot.
        if (name.empty() || name[0] == '.')
            continue;
        std::string fresh;
        struct stat st { };
        if (::stat((defaults + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)
            || !ReadWholeFile(defaults + name, fresh))
            continue;
        const std::string fresh_print = Fingerprint(fresh);
        const std::string to = target + name;
        std::string present;
        bool exists = ::access(to.c_str(), F_OK) == 0;
        if (exists) {
            // A file the user changed, or one that was there before any default was
            // recorded, is the user's: it stays as it is.
            auto given = record.find(name);
            // Say the record holds A and the new default is B: a present file with A is replaced,
            // one with C is left. If the new default is A as well, the second test ends the matter
            // without reading the present file.
            if (given == record.end() || given->second == fresh_print || !ReadWholeFile(to, present)
                || Fingerprint(present) != given->second)
                continue;
        }
        if (WriteWholeFile(to, fresh, st.st_mode & 0777)) {
            // Recorded only after the file was written, so after a failed copy the record still
            // describes the file that is there.
            record[name] = fresh_print;
            changed = true;
        }
    }
    ::closedir(dir);
    if (changed)
        WriteDefaultsRecord(target, record);
}

namespace {
    // Creates each level in turn: /home/u/karu tries /home, /home/u and /home/u/karu. Starting at
    // 1 keeps the leading slash from giving an empty name. Something that exists counts as success
    // even if it is no directory, so the caller checks the result.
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

bool IsBuildTree(const std::string& dir)
{
    struct stat st { };
    // lstat does not follow links, so a symbolic link with the marker's name does not make a build
    // tree.
    return ::lstat((WithSlash(dir) + g_build_tree_marker).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExecutablePath()
{
    char buffer[PATH_MAX];
    // readlink sets no end mark, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string ExecutableDir()
{
    std::string path = ExecutablePath();
    if (path.empty())
        return "./";
    // Keeps the slash: /opt/bin/prog gives /opt/bin/.
    return path.substr(0, path.rfind('/') + 1);
}

// The first choice that applies is final: a KARUHOME that is set but unusable is an error and does
// not fall through to the next one. On failure why holds the sentence for the user.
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
    if (IsBuildTree(exe_dir)) {
        if (!IsWritableDirectory(exe_dir)) {
            why = "Das Programmverzeichnis " + exe_dir + " ist nicht beschreibbar.";
            return false;
        }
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
    // Once per process: the program directory is asked for again later (the CD-ROM drives,
    // the starter after a hand-off), and the defaults are all read to fill it.
    static std::set<std::string> filled;
    // insert reports true only for a directory not seen before. The defaults are looked for
    // relative to the executable, so /usr/bin/ leads to /usr/share/karu/.
    if (filled.insert(dir).second)
        FillFromDefaults(exe_dir + "../share/karu/", dir);
    host_dir = dir;
    return true;
}

// host_dir is already set when the DOS form fails, so a caller must go by the result and not by
// whether host_dir is filled.
bool FindProgramDir(std::string& host_dir, std::string& dos_dir, std::string& why)
{
    if (!FindHostProgramDir(host_dir, why))
        return false;
    auto dos = DosDirectoryOf(host_dir);
    if (dos.Failed()) {
        why = "Das Programmverzeichnis " + host_dir + " liegt zu tief (mehr als 127 Zeichen).";
        return false;
    }
    dos_dir = dos.Value;
    // A drive's root may already end in a backslash, and a second one must not be added.
    if (dos_dir.empty() || dos_dir.back() != '\\')
        dos_dir += '\\';
    return true;
}

} // namespace pc
