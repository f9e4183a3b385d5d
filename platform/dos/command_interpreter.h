#pragma once
// The command interpreter karucmd, which COMSPEC names. "/C" with a batch file runs it line
// by line, "/C" with anything else runs that one line; without "/C" it starts the user's
// shell in the current directory. A line is "@" (no echo), ECHO (ON, OFF, a text), REM, a
// label, a drive change ("D:"), CD, PAUSE, the starter KARU (which replaces this process,
// so a batch ends with the file manager started again), or a host command, run through
// /bin/sh in the host directory of the current DOS directory.
//
// Host commands are written in DOS terms, so before the shell sees one, every DOS path in
// it becomes its host path (an alias becomes the real host name) in single quotes. The
// quoting makes every name one word, whatever characters it holds: a file or directory
// name can never add shell syntax to a command. What the user wrote around the paths goes
// to the shell as written.
//
// "/L" with a list file (the tagged-file list "TAGED.LST") writes the host path of every
// DOS path or name in it to standard output, each ended by a zero byte, for host tools
// that read such lists (xargs -0).

#include <string>
#include <string_view>
#include <vector>

namespace pc {

// One key from the terminal, taken raw and without echo (Ctrl+C is a key here too); what
// the key's sequence left behind is discarded, so it reaches no later program. Without a
// terminal, one byte of standard input.
void WaitForTerminalKey();

// text as one word for /bin/sh: in single quotes, each "'" written as '\''.
std::string ShellQuote(std::string_view text);

// Code page 437 text as the host writes it (UTF-8); control codes stay as they are.
std::string HostText(std::string_view cp437);

// A DOS command line as /bin/sh gets it. A DOS path is a drive letter, ":" and "\" followed
// by the characters DOS names may hold, "\" and "."; it ends at a blank or at any other
// character (so a "*" or "?" pattern after it reaches the shell). A drive letter and ":"
// standing alone is that drive's root, as the panels write a root directory. Each becomes
// its host path, or, when it has none, its own text, in single quotes, inside whatever
// quotes of the shell it stands in.
std::string HostCommandLine(std::string_view dos_line);

enum class BatchLineKind {
    Nothing, // empty, REM, a label
    EchoText,
    EchoSwitch, // ECHO ON or ECHO OFF; Argument "ON" or "OFF"
    EchoStatus, // ECHO alone
    DriveChange, // Argument: the letter and ":"
    ChangeDirectory, // Argument: the directory, empty to show the current one
    Pause,
    Starter, // Argument: the starter's arguments
    HostCommand, // Argument: the line
};

struct BatchLine {
    BatchLineKind Kind = BatchLineKind::Nothing;
    bool Silent = false; // "@": the line is not echoed
    std::string Argument;
};

// What a line (code page 437) asks for; blanks around it are dropped.
BatchLine ParseBatchLine(std::string_view line);

struct InterpreterState {
    bool EchoOn = true;
    int LastExitCode = 0;
    bool LastLineFailed = false; // the last line was a host command that ended with non-zero
};

InterpreterState& Interpreter();
void ResetInterpreter();

// Carries out one line (code page 437). A batch line is echoed with the prompt while ECHO
// is on; a "/C" command line is not. Returns only when the line did not replace the
// process.
void RunInterpreterLine(std::string_view line, bool from_batch);
// Runs a batch file named by its host path or its DOS path; false when it cannot be read.
// After a host command that ended with a non-zero status (or by a signal) the pause text
// is shown and a key awaited before the next line, unless that line is a "Pause" itself.
bool RunBatchFile(std::string_view path);
// The lines of a batch file as code page 437 texts (read before any line runs, so nothing
// of the file is left open for the programs it starts).
std::vector<std::string> ReadBatchLines(const std::string& host_path, bool& ok);
// "/L": the host paths of the list's entries, each ended by a zero byte.
bool WriteHostPaths(std::string_view list_path);

// karucmd's main.
int CommandInterpreterMain(int argc, char** argv);

} // namespace pc
