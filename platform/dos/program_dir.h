#pragma once
// Where the program keeps its own files (settings, definition files, state, batch and swap
// files): the host directory behind ProgramDir.

#include <string>

namespace pc {

// KARUHOME when set (it must name a writable directory); else the directory of the
// executable when it is a build tree; else, for an installed program, the user's data
// directory ($XDG_DATA_HOME/karu, or ~/.local/share/karu), filled from the installed
// defaults (<prefix>/share/karu beside the executable's bin directory) at every start. The
// result ends in "/". On failure returns false and sets why to a German sentence.
bool FindHostProgramDir(std::string& host_dir, std::string& why);
// The same, and its DOS form through the drive map, ending in "\" ("C:\SRV\KARU\"), as
// ProgramDir is kept. False, with why, also when the DOS form would be too long.
bool FindProgramDir(std::string& host_dir, std::string& dos_dir, std::string& why);

// The build writes this file beside the programs it builds and never installs it: a
// directory that holds it is a build tree, which is its own program directory. Without it
// the executable's directory is never written to, even where it is writable (root and
// /usr/bin, a packager's DESTDIR).
inline constexpr const char* g_build_tree_marker = ".karu-build-tree";
bool IsBuildTree(const std::string& dir);

// Copies the default files of defaults/ into target/ that target/ lacks, and replaces a
// default the user never changed by its newer version (an upgrade). What the user changed
// stays as it is. Which default each file was given is recorded in target/.karu-defaults.
void FillFromDefaults(const std::string& defaults, const std::string& target);

// The directory of the running executable, ending in "/", and the executable itself.
std::string ExecutableDir();
std::string ExecutablePath();

} // namespace pc
