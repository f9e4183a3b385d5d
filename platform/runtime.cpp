/*
 * Keeps the program's arguments and its exit procedures in two lists shared by the functions here,
 * and ends the process in a fixed order. Exit runs the procedures while the back end is still up,
 * then presents, shuts it down and flushes the open output streams.
 */
#include "platform/runtime.h"

#include "platform/pc/backend.h"

#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {
    std::vector<std::string> g_arguments;
    std::vector<std::function<void()>> g_exit_procedures;
} // namespace

void SetProgramArguments(int argc, char** argv)
{
    g_arguments.assign(argv, argv + argc);
}

const std::vector<std::string>& ProgramArguments()
{
    return g_arguments;
}

void AddExitProcedure(std::function<void()> procedure)
{
    g_exit_procedures.push_back(std::move(procedure));
}

void ResetExitProcedures()
{
    g_exit_procedures.clear();
}

void Exit(int code)
{
    // An exit procedure that ends the program itself must not run the chain twice.
    while (!g_exit_procedures.empty()) {
        // Taken off the list before the call, so a procedure that calls Exit continues with those
        // left.
        auto procedure = std::move(g_exit_procedures.back());
        g_exit_procedures.pop_back();
        procedure();
    }
    ActiveBackend().Present();
    ActiveBackend().Shutdown();
    std::fflush(nullptr);
    std::exit(code);
}

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable and one set to nothing look the same to the caller.
    return value ? value : "";
}

bool AnswerHostQuery(int argc, char** argv, const char* version, const char* help)
{
    if (argc != 2)
        return false;
    const std::string argument = argv[1];
    if (argument == "--version")
        std::fputs(version, stdout);
    else if (argument == "--help")
        std::fputs(help, stdout);
    else
        return false;
    std::fflush(stdout);
    return true;
}

} // namespace pc
