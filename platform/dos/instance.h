#pragma once
// The hand-off files of each running file manager. Several may run at once with one
// program directory (terminal tabs): the settings and definition files are shared, but the
// batch file, the panel state files, the program directory's tagged-file list and the swap
// file belong to one starter each. They keep their names and formats and lie in a
// directory of that starter's own, ProgramDir/KARURUN/<number>/, where the number is the
// starter's process id. The starter's process stays the same through the whole hand-off
// (starter, command interpreter, starter again, each replacing the one before), so the
// restart that a hand-off asked for finds the directory again, and nothing else does.
//
// The starter names its directory in the environment (KARU_INSTANCE) for the file manager
// it runs and for its own restart. A file manager takes that directory only when its
// parent is the starter that owns it; otherwise (started by itself, or from a command in
// another file manager) it keeps a directory of its own, removed when it ends. A new
// directory is always empty, and a directory whose process is gone is removed by the next
// start.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace pc {

inline constexpr const char* InstanceVariable = "KARU_INSTANCE";
inline constexpr std::string_view InstancesDirName = "KARURUN";

// The hand-off files an instance directory may hold.
inline constexpr std::string_view HandOffFileNames[]
    = { "KARUDO.BAT", "KARU0.DIR", "KARU1.DIR", "TAGED.LST", "KARU$SWP" };

// ProgramDir/KARURUN/<id>/ for a host program directory ending in "/".
std::string InstanceDirFor(const std::string& program_dir, pid_t id);

// The starter's directory: the one its environment names when that is this process's
// (the restart after a hand-off, kept as it is), else a new empty one, then named in the
// environment. Removes the directories of instances that are gone. False (and why, a German
// sentence) when it cannot be made.
bool StarterInstanceDir(const std::string& program_dir, std::string& dir, std::string& why);

// The file manager's directory: its starter's (own = false), or a new empty one of its own
// (own = true).
bool FileManagerInstanceDir(
    const std::string& program_dir, std::string& dir, bool& own, std::string& why);

// Removes the hand-off files and the directory; what else it holds stays.
void RemoveInstanceDir(const std::string& dir);

// Whether the process still runs (one of another user counts as running).
bool ProcessRuns(pid_t id);

} // namespace pc
