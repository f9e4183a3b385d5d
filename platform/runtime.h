#pragma once
// The language run-time as the programs know it: the program's arguments and environment,
// and the chain of exit procedures that runs at every end of the program, most recently
// registered first.

#include <functional>
#include <string>
#include <vector>

namespace pc {

void SetProgramArguments(int argc, char** argv);
// Argument 0 is the program's own path in DOS form once the drive map knows it; the
// others are the arguments as given.
const std::vector<std::string>& ProgramArguments();

// Registers a procedure that runs at every end of the program, before the ones
// registered earlier.
void AddExitProcedure(std::function<void()> procedure);
void ResetExitProcedures();

// Ends the program: runs the exit procedures, gives the terminal back, and ends the
// process with code.
[[noreturn]] void Exit(int code);

// "--help" or "--version" as the one and only argument: the host's usual question, which
// the programs answer on standard output before they take the terminal. The programs' own
// switches begin with "/", so neither can be one of them. Returns true when it answered;
// the program then ends with 0.
bool AnswerHostQuery(int argc, char** argv, const char* version, const char* help);

// A host environment variable, or empty.
std::string Environment(const char* name);

} // namespace pc
