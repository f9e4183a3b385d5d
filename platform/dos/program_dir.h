#pragma once
// Where the program keeps its own files (settings, definition files, state, batch and swap
// files): the host directory behind ProgramDir.

#include <string>

namespace pc {

// KARUHOME when set (it must name a writable directory); else the directory of the
// executable when it is writable (the build); else the user's data directory
// ($XDG_DATA_HOME/karu, or ~/.local/share/karu), filled from the installed defaults
// (<prefix>/share/karu beside the executable's bin directory) at first start. The result
// ends in "/". On failure returns false and sets why to a German sentence.
bool FindHostProgramDir(std::string& host_dir, std::string& why);

// The directory of the running executable, ending in "/", and the executable itself.
std::string ExecutableDir();
std::string ExecutablePath();

} // namespace pc
