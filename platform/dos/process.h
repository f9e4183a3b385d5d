#pragma once
// Starting host programs: the starter runs the file manager and the command interpreter
// with them, and commands run in place use them.

#include <string>
#include <vector>

namespace pc {

// Runs program (a host path) with the arguments (argument 0 included) and waits for it.
// Returns its exit code, 128 + the signal when a signal ended it, or -1 when it could not
// be started.
// host_dir, when given, is the directory it starts in (one that cannot be entered leaves
// it where this program is).
int RunHostProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& host_dir = {});

// Replaces this process with program; returns only when that failed.
void ReplaceProcess(const std::string& program, const std::vector<std::string>& arguments);

bool HostFileExists(const std::string& path);

// While a command runs in place, its swap file must not outlive the program: a signal that
// ends the program (from outside, a hang-up, a crash) removes the file first and then takes
// its usual course. An empty path ends the watch.
void RemoveFileOnEndingSignal(const std::string& host_path);

// Sets a variable of this process's environment, which the programs started from here
// inherit.
void SetEnvironment(const char* name, const std::string& value);

} // namespace pc
