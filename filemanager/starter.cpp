// The starter: runs the file manager; when it ends with exit code 1 (the batch hand-off)
// the batch file it left in this starter's hand-off directory runs through the command
// interpreter, whose last line starts the starter again. Any other exit code ends the
// starter with it.

#include "filemanager/host_query.h"
#include "platform/dos/instance.h"
#include "platform/dos/process.h"
#include "platform/dos/program_dir.h"
#include "platform/pc/backend.h"
#include "platform/runtime.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The terminal emulators that take "-e program arguments": Debian's choice of the user's
// terminal, then xterm, wherever PATH has them.
std::vector<std::string> TerminalEmulators()
{
    std::vector<std::string> found;
    std::istringstream path(pc::Environment("PATH"));
    std::string dir;
    std::vector<std::string> dirs;
    while (std::getline(path, dir, ':'))
        dirs.push_back(dir.empty() ? "." : dir);
    for (const char* name : { "x-terminal-emulator", "xterm" }) {
        for (const std::string& d : dirs)
            found.push_back(d + "/" + name);
    }
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    if (pc::AnswerHostQuery(argc, argv, fm::g_version_answer, fm::g_karu_help))
        return 0;
    pc::SetProgramArguments(argc, argv);
    const std::string dir = pc::ExecutableDir();
    // COMSPEC names the command interpreter for the file manager and everything the batch
    // starts, unless the environment names another already.
    if (pc::Environment("COMSPEC").empty())
        pc::SetEnvironment("COMSPEC", dir + "karucmd");
    std::string program_dir, instance, why;
    if (!pc::FindHostProgramDir(program_dir, why)
        || !pc::StarterInstanceDir(program_dir, instance, why)) {
        std::fprintf(stderr, "karu: %s\n", why.c_str());
        return 2;
    }
    std::vector<std::string> arguments { dir + "karuexe" };
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    int code = pc::RunHostProgram(arguments[0], arguments);
    if (code != 1) {
        pc::RemoveInstanceDir(instance);
        return code < 0 ? 2 : code;
    }

    const std::string batch = instance + "KARUDO.BAT";
    std::string interpreter = pc::Environment("COMSPEC");
    if (!pc::HostFileExists(interpreter))
        interpreter = dir + "karucmd";
    if (!pc::HostFileExists(batch) || !pc::HostFileExists(interpreter)) {
        std::fprintf(stderr, "karu: KARUDO.BAT oder der Befehlsinterpreter fehlt.\n");
        pc::RemoveInstanceDir(instance);
        return 2;
    }
    // In a window started from the desktop there is no terminal for the host command: the
    // batch then runs in a terminal emulator's window, and the starter it starts again
    // opens the file manager's window from there.
    std::string no_terminal;
    if (pc::WindowWanted() && !pc::TerminalAvailable(no_terminal)) {
        for (const std::string& emulator : TerminalEmulators()) {
            if (pc::HostFileExists(emulator))
                pc::ReplaceProcess(emulator, { emulator, "-e", interpreter, "/C", batch });
        }
        std::fprintf(stderr,
            "karu: kein Terminal f\xc3\xbcr den Befehl (x-terminal-emulator oder "
            "xterm fehlt).\n");
        pc::RemoveInstanceDir(instance);
        return 2;
    }
    pc::ReplaceProcess(interpreter, { interpreter, "/C", batch });
    std::fprintf(stderr, "karu: der Befehlsinterpreter l\xc3\xa4sst sich nicht starten.\n");
    pc::RemoveInstanceDir(instance);
    return 2;
}
