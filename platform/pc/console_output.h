#pragma once
// The console-output catcher: while the program owns the screen, whatever is written to its
// standard output and standard error (by itself or by a program it starts) goes into a pipe
// instead of spoiling the screen. The input pump reads the pipe when the program polls and
// hands each character, in code page 437, to the hook the toolkit registered: the same
// "interrupt time" at which mouse handlers run.
//
// The back end gives the original descriptors back whenever it gives the terminal back (a
// program run in place, a suspend, every end of the program, a fatal signal), so those see
// the real terminal, and takes them again when it takes the terminal again. What the pipe
// still holds when the descriptors go back is written to the original standard output, so
// nothing written is lost.

#include <functional>
#include <string_view>

namespace pc {

// Starts (true) or ends (false) catching. False when the pipe cannot be made.
bool CatchConsoleOutput(bool on);
bool CatchingConsoleOutput();

// Called with each caught character. Returns the hook that was registered before.
using ConsoleOutputHook = std::function<void(char)>;
ConsoleOutputHook SetConsoleOutputHook(ConsoleOutputHook hook);

// For the back ends' input pump: the descriptor to poll, -1 while nothing is caught.
int ConsoleOutputDescriptor();
// Reads what the pipe holds without waiting and calls the hook for each character. Text
// arrives as UTF-8 from host programs and becomes code page 437 here (a character code page
// 437 lacks becomes "?"); bytes that are no UTF-8 pass unchanged.
void PumpConsoleOutput();
// Feeds bytes as if they had come through the pipe (the headless back end's script).
void FeedConsoleOutput(std::string_view bytes);

// The back end's side. Both are safe in a signal handler and do nothing twice.
void ReleaseConsoleDescriptors(); // the original descriptors back
void RetakeConsoleDescriptors(); // into the pipe again, while catching is on

// Ends catching and forgets the hook: for tests.
void ResetConsoleOutput();

} // namespace pc
