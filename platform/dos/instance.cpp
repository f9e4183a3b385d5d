/*
 * Gives a running program a private directory for its hand-off files, named after a process id
 * below the program directory. The starter puts the path of its directory into an environment
 * variable; the file manager shares that directory when the path matches its parent's id, and
 * otherwise makes one of its own. Making a directory first clears away those of ended processes,
 * so nothing has to run when a process dies.
 */
#include "platform/dos/instance.h"

#include "platform/dos/dos_attributes.h"
#include "platform/dos/process.h"
#include "platform/runtime.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pc {

namespace {
    constexpr uint8_t HiddenAttribute = 0x02;

    std::string InstancesDir(const std::string& program_dir)
    {
        // No separator is put before the name; the closing slash lets callers append an entry
        // directly.
        return program_dir + std::string(InstancesDirName) + "/";
    }

    bool AllDigits(std::string_view name)
    {
        // Nine digits at most: 999999999 still fits a 32-bit pid_t, so the later std::stol neither
        // throws nor gets cut.
        if (name.empty() || name.size() > 9)
            return false;
        for (char c : name) {
            if (c < '0' || c > '9')
                return false;
        }
        return true;
    }

    bool MakeDirectory(const std::string& path)
    {
        if (::mkdir(path.c_str(), 0700) == 0)
            return true;
        struct stat st { };
        // An existing directory counts as success, but a symbolic link of that name does not,
        // since lstat looks at the link itself.
        return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    // Instances whose process has ended leave their directory behind (a crash, a closed
    // terminal): the next start removes it.
    void RemoveEndedInstances(const std::string& instances, pid_t self)
    {
        DIR* dir = ::opendir(instances.c_str());
        if (!dir)
            return;
        while (dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (!AllDigits(name))
                continue;
            const auto id = static_cast<pid_t>(std::stol(std::string(name)));
            if (id != self && !ProcessRuns(id))
                RemoveInstanceDir(instances + std::string(name) + "/");
        }
        ::closedir(dir);
    }

    // A new directory for id, empty of hand-off files whatever an ended process of the
    // same number left in it.
    bool NewInstanceDir(
        const std::string& program_dir, pid_t id, std::string& dir, std::string& why)
    {
        const std::string instances = InstancesDir(program_dir);
        // Asked before MakeDirectory, which also succeeds for an existing directory: only a newly
        // made one gets the attribute.
        const bool made = ::access(instances.c_str(), F_OK) != 0;
        if (!MakeDirectory(instances)) {
            why = "Das Verzeichnis " + instances + " l\xc3\xa4sst sich nicht anlegen.";
            return false;
        }
        if (made)
            SetHostDosAttributes(instances, HiddenAttribute); // where the file system can
        RemoveEndedInstances(instances, id);
        dir = InstanceDirFor(program_dir, id);
        // A leftover with foreign entries survives this, and MakeDirectory then accepts it,
        // without its hand-off files.
        RemoveInstanceDir(dir);
        if (!MakeDirectory(dir)) {
            why = "Das Verzeichnis " + dir + " l\xc3\xa4sst sich nicht anlegen.";
            return false;
        }
        return true;
    }

    bool IsDirectory(const std::string& path)
    {
        struct stat st { };
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
} // namespace

std::string InstanceDirFor(const std::string& program_dir, pid_t id)
{
    return InstancesDir(program_dir) + std::to_string(id) + "/";
}

bool ProcessRuns(pid_t id)
{
    // Signal 0 only probes. EPERM means the process exists under another user; 0 and negative ids
    // would address process groups.
    return id > 0 && (::kill(id, 0) == 0 || errno == EPERM);
}

bool StarterInstanceDir(const std::string& program_dir, std::string& dir, std::string& why)
{
    const pid_t self = ::getpid();
    const std::string mine = InstanceDirFor(program_dir, self);
    // An exec keeps both process id and environment, so a restarted starter finds its directory
    // here with the hand-off files intact.
    if (Environment(InstanceVariable) == mine && IsDirectory(mine)) {
        dir = mine; // the restart this process's hand-off asked for
        return true;
    }
    if (!NewInstanceDir(program_dir, self, dir, why))
        return false;
    SetEnvironment(InstanceVariable, dir);
    return true;
}

bool FileManagerInstanceDir(
    const std::string& program_dir, std::string& dir, bool& own, std::string& why)
{
    // The variable alone is not enough: it may be inherited from a starter further up, whose id is
    // not the parent's.
    const std::string starters = InstanceDirFor(program_dir, ::getppid());
    if (Environment(InstanceVariable) == starters && IsDirectory(starters)) {
        dir = starters;
        own = false;
        return true;
    }
    own = true;
    return NewInstanceDir(program_dir, ::getpid(), dir, why);
}

void RemoveInstanceDir(const std::string& dir)
{
    // Missing files are ignored, so this also works on a directory that does not exist.
    for (std::string_view name : HandOffFileNames)
        ::unlink((dir + std::string(name)).c_str());
    ::rmdir(dir.c_str()); // stays when it holds anything else
}

} // namespace pc
