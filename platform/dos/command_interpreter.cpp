/*
 * Runs DOS command lines and batch files on the host. CommandInterpreterMain picks the mode; a
 * line then goes through ParseBatchLine, which classifies it without side effects, and
 * RunInterpreterLine, which acts on the result. A host command first passes HostCommandLine, where
 * its DOS paths turn into quoted host paths. Line texts stay in code page 437 until HostText turns
 * them into UTF-8 on the way out. The echo switch, the last exit code and the failure flag live in
 * one process-wide state, which RunBatchFile reads after each line to decide on a pause.
 */
#include "platform/dos/command_interpreter.h"

#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"
#include "platform/dos/process.h"
#include "platform/dos/program_dir.h"
#include "platform/runtime.h"
#include "platform/dos/text_file.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace pc {

namespace {
    InterpreterState g_interpreter;

    // The DOS end-of-file mark (Ctrl+Z); ReadBatchLines drops it and whatever follows.
    constexpr char EndOfFile = 0x1A;

    bool IsBlank(char c)
    {
        return c == ' ' || c == '\t';
    }

    bool IsAsciiLetter(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }

    // The characters a DOS path holds after its drive: names, separators and dots.
    bool IsPathChar(char c)
    {
        return IsDosNameChar(c) || c == '\\' || c == '.';
    }

    // The result is a view into the caller's text, so that text has to outlive it.
    std::string_view TrimBlanks(std::string_view text)
    {
        while (!text.empty() && IsBlank(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && IsBlank(text.back()))
            text.remove_suffix(1);
        return text;
    }

    // A DOS path starts at a drive letter followed by ":\" wherever it stands, so that a
    // path the command glued to an option ("-oC:\OUT") is still quoted as a whole. A bare
    // drive ("C:") counts only as a word of its own, since "s:c:" and the like are
    // common in commands.
    bool DosPathStartsAt(std::string_view line, size_t i)
    {
        // The caller guarantees i < line.size(); the characters after it are checked here before
        // they are read.
        if (!IsAsciiLetter(line[i]) || i + 1 >= line.size() || line[i + 1] != ':')
            return false;
        if (i + 2 < line.size() && line[i + 2] == '\\')
            return true;
        // In "s:c:" the "s" fails because a path character follows its colon, and the "c" because
        // a colon stands before it, so neither is taken for a drive.
        const bool word_start = i == 0 || !(IsPathChar(line[i - 1]) || line[i - 1] == ':');
        const bool word_end
            = i + 2 == line.size() || !(IsPathChar(line[i + 2]) || line[i + 2] == ':');
        return word_start && word_end;
    }

    std::string HostPathOfToken(std::string_view token)
    {
        std::string dos(token);
        if (dos.size() == 2)
            dos += '\\'; // a bare drive is its root
        // A name without a host path goes on as its own text in UTF-8; the caller quotes it either
        // way.
        auto host = HostPathOf(dos);
        if (host.Failed())
            return HostText(token);
        // A directory written with its "\" keeps its "/", so a pattern after it still
        // looks inside it.
        if (dos.back() == '\\' && !host.Value.ends_with('/'))
            host.Value += '/';
        return host.Value;
    }

    void WriteOut(std::string_view cp437)
    {
        const std::string text = HostText(cp437);
        // Flushed at once, because a program started next writes to the same output past this
        // process's buffer and would otherwise appear before this text.
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

    void WriteLineOut(std::string_view cp437)
    {
        WriteOut(cp437);
        WriteOut("\n");
    }

    std::string CurrentDosDirectory(uint8_t drive)
    {
        std::string dir(1, static_cast<char>('A' + drive));
        dir += ":\\";
        // DosCurrentDirectory counts from 1 for A:, while drive counts from 0: drive 3 gives the
        // letter "D" and asks for 4. When the query fails, the bare root "D:\" is returned.
        auto current = DosCurrentDirectory(static_cast<uint8_t>(drive + 1));
        if (!current.Failed())
            dir += current.Value;
        return dir;
    }

    // Programs started from here run where the current DOS directory is on the host.
    std::string HostWorkingDirectory()
    {
        auto dir = CurrentHostDirectory();
        return dir.Failed() ? std::string() : dir.Value;
    }

    // Changes this process's own directory, so it is used just before the process is replaced;
    // RunShell hands the directory to RunHostProgram instead. An empty dir means the current DOS
    // directory has no known host directory, and nothing changes.
    void EnterHostDirectory(const std::string& dir)
    {
        if (!dir.empty() && ::chdir(dir.c_str()) != 0)
            return; // a directory that cannot be entered leaves the program where it was
    }

    int RunShell(const std::string& command)
    {
        return RunHostProgram("/bin/sh", { "sh", "-c", command }, HostWorkingDirectory());
    }

    void Pause()
    {
        WriteOut("Eine beliebige Taste drücken . . ."_cp437);
        WaitForTerminalKey();
        WriteOut("\n");
    }

    // Splits at blanks alone: runs of blanks give no empty words, and quotes have no meaning, so a
    // quoted text with a blank in it becomes two words.
    std::vector<std::string> SplitWords(std::string_view text)
    {
        std::vector<std::string> words;
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && IsBlank(text[i]))
                ++i;
            const size_t start = i;
            while (i < text.size() && !IsBlank(text[i]))
                ++i;
            if (i > start)
                words.emplace_back(text.substr(start, i - start));
        }
        return words;
    }

    void StartStarter(std::string_view arguments)
    {
        const std::string starter = ExecutableDir() + "karu";
        std::vector<std::string> argv = { starter };
        for (std::string& word : SplitWords(arguments))
            argv.push_back(std::move(word)); // DOS texts, as the file manager reads them
        EnterHostDirectory(HostWorkingDirectory());
        // Replacing the process discards whatever is still in the stdio buffers, so they are
        // emptied first. The message below is reached only when the replacement failed.
        std::fflush(nullptr);
        ReplaceProcess(starter, argv);
        WriteLineOut("Der Starter KARU lässt sich nicht starten."_cp437);
    }

    void StartUserShell()
    {
        EnterHostDirectory(HostWorkingDirectory());
        std::string shell = Environment("SHELL");
        if (shell.empty())
            shell = "/bin/sh";
        std::fflush(nullptr);
        ReplaceProcess(shell, { shell });
        // Reached only when the shell named by SHELL could not be started.
        ReplaceProcess("/bin/sh", { "/bin/sh" });
    }

    void ChangeDirectory(std::string_view dir)
    {
        // This also serves "CD" alone, for which ParseBatchLine leaves the argument empty.
        if (dir.empty()) {
            WriteLineOut(CurrentDosDirectory(DosCurrentDrive()));
            return;
        }
        if (dir.size() == 2 && dir[1] == ':') {
            // "CD D:" shows that drive's current directory, as DOS does.
            const auto drive = static_cast<uint8_t>(DosUpperChar(dir[0]) - 'A');
            if (!DriveExists(drive))
                WriteLineOut("Ungültige Laufwerksangabe"_cp437);
            else
                WriteLineOut(CurrentDosDirectory(drive));
            return;
        }
        if (DosChangeDirectory(dir) != DosOk)
            WriteLineOut("Ungültiges Verzeichnis"_cp437);
    }

    // Takes either kind of path: one starting with "/" is a host path and keeps its bytes
    // unchanged, anything else is decoded and resolved as a DOS path. An empty result means it
    // could not be resolved, which the callers treat like an unreadable file.
    std::string HostPathOfArgument(std::string_view path)
    {
        if (!path.empty() && path.front() == '/')
            return std::string(path);
        auto host = HostPathOf(DecodeTextLine(path).View());
        return host.Failed() ? std::string() : host.Value;
    }
} // namespace

// One key from the terminal, taken raw and without echo; Ctrl+C is a key here too.
// What the key's sequence left behind is discarded, so it reaches no later program.
void WaitForTerminalKey()
{
    // The terminal is opened by name so that a redirected standard input is neither waited on nor
    // consumed.
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    const bool own = fd >= 0;
    if (!own)
        fd = STDIN_FILENO;
    termios old = {};
    const bool terminal = ::tcgetattr(fd, &old) == 0;
    if (terminal) {
        termios raw = old;
        // Without ICANON a key arrives before Enter is pressed, and without ISIG Ctrl+C arrives as
        // a byte instead of ending the process. VMIN 1 with VTIME 0 makes the read wait for one
        // byte without a time limit.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &raw);
    }
    char c = 0;
    // A signal that interrupts the read does not count as a key; end of input or another error
    // ends the wait.
    while (::read(fd, &c, 1) < 0 && errno == EINTR) { }
    if (terminal) {
        ::tcflush(fd, TCIFLUSH);
        ::tcsetattr(fd, TCSANOW, &old);
    }
    // Standard input stays open for the programs that follow; only a handle opened here is closed.
    if (own)
        ::close(fd);
}

std::string ShellQuote(std::string_view text)
{
    // Nothing can be escaped inside single quotes, so a quote in the text closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'. An empty text still gives a
    // word, ''.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string HostText(std::string_view cp437)
{
    std::string text;
    for (char c : cp437) {
        // The cast matters where char is signed: there the upper half of the code page is negative
        // and would pass as below 0x80.
        if (static_cast<uint8_t>(c) < 0x80)
            text += c;
        else
            text += Cp437Utf8(static_cast<uint8_t>(c));
    }
    return text;
}

// Walks the line once and follows the shell's quoting state, because a path's replacement depends
// on the quotes around it. For C:\A with the host path /h/A, the line: ls "C:\A" becomes: ls
// ""'/h/A'"", still one word for the shell.
std::string HostCommandLine(std::string_view line)
{
    enum class Quote { None, Single, Double };
    Quote quote = Quote::None;
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        if (DosPathStartsAt(line, i)) {
            // Starts behind the colon, so a bare drive gives a token of two characters, which
            // HostPathOfToken recognises by that length.
            size_t end = i + 2;
            while (end < line.size() && IsPathChar(line[end]))
                ++end;
            const std::string word = ShellQuote(HostPathOfToken(line.substr(i, end - i)));
            // Inside the shell's quotes, the quotes are closed around the path's own.
            if (quote == Quote::Single)
                out += "'" + word + "'";
            else if (quote == Quote::Double)
                out += "\"" + word + "\"";
            else
                out += word;
            i = end;
            continue;
        }
        const char c = line[i];
        // A backslash and the character after it are copied as a pair, so an escaped quote does
        // not change the quoting state. Within single quotes the shell gives the backslash no
        // meaning, so there it is an ordinary character.
        const bool escape = c == '\\' && quote != Quote::Single && i + 1 < line.size();
        if (escape) {
            out += HostText(line.substr(i, 2));
            i += 2;
            continue;
        }
        // A quote of one kind inside the other kind is plain text and leaves the state alone.
        if (c == '\'' && quote != Quote::Double)
            quote = quote == Quote::Single ? Quote::None : Quote::Single;
        else if (c == '"' && quote != Quote::Single)
            quote = quote == Quote::Double ? Quote::None : Quote::Double;
        out += HostText(line.substr(i, 1));
        ++i;
    }
    return out;
}

BatchLine ParseBatchLine(std::string_view line)
{
    BatchLine parsed;
    line = TrimBlanks(line);
    if (!line.empty() && line.front() == '@') {
        parsed.Silent = true;
        line = TrimBlanks(line.substr(1));
    }
    // The default kind is Nothing, so empty lines and labels, also those behind "@", return
    // without further setup.
    if (line.empty() || line.front() == ':')
        return parsed;
    // The command word ends at the first character that is no letter, so "CD.." splits into "CD"
    // and "..", and "CD\DOS" into "CD" and "\DOS", while "CDX" stays whole and becomes a host
    // command.
    size_t word_end = 0;
    while (word_end < line.size() && IsAsciiLetter(line[word_end]))
        ++word_end;
    const std::string word = DosUpperCopy(line.substr(0, word_end));
    const std::string_view rest = line.substr(word_end);
    // When this is false, rest holds at least one character; the conditions below rely on that
    // when they read rest.front().
    const bool word_alone = rest.empty() || IsBlank(rest.front());
    if (line.size() == 2 && IsAsciiLetter(line[0]) && line[1] == ':') {
        parsed.Kind = BatchLineKind::DriveChange;
        parsed.Argument = DosUpperCopy(line);
    } else if (word == "REM" && word_alone) {
        parsed.Kind = BatchLineKind::Nothing;
    } else if ((word == "CD" || word == "CHDIR")
        && (word_alone || rest.front() == '\\' || rest.front() == '.')) {
        parsed.Kind = BatchLineKind::ChangeDirectory;
        parsed.Argument = TrimBlanks(rest);
    } else if (word == "ECHO" && (word_alone || rest.front() == '.')) {
        // "ECHO." writes an empty line; "ECHO" and a blank alone report the state.
        const std::string_view text = rest.empty() ? rest : rest.substr(1);
        const std::string upper = DosUpperCopy(TrimBlanks(text));
        parsed.Kind = BatchLineKind::EchoText;
        // The character right after ECHO decides: "ECHO ON" throws the switch, while "ECHO.ON"
        // writes "ON". Just one separator is removed, so further blanks before the text are
        // written too.
        if (rest.empty() || (rest.front() != '.' && upper.empty())) {
            parsed.Kind = BatchLineKind::EchoStatus;
        } else if (rest.front() != '.' && (upper == "ON" || upper == "OFF")) {
            parsed.Kind = BatchLineKind::EchoSwitch;
            parsed.Argument = upper;
        } else {
            parsed.Argument = text;
        }
    } else if (word == "PAUSE" && word_alone) {
        parsed.Kind = BatchLineKind::Pause;
    } else if (word == "KARU" && word_alone) {
        parsed.Kind = BatchLineKind::Starter;
        parsed.Argument = TrimBlanks(rest);
    } else {
        parsed.Kind = BatchLineKind::HostCommand;
        parsed.Argument = line;
    }
    return parsed;
}

InterpreterState& Interpreter()
{
    return g_interpreter;
}

void ResetInterpreter()
{
    g_interpreter = {};
}

void RunInterpreterLine(std::string_view line, bool from_batch)
{
    // Cleared for each line, while LastExitCode keeps its value until the next host command; an
    // ECHO after a failed command does not hide its status.
    g_interpreter.LastLineFailed = false;
    const BatchLine parsed = ParseBatchLine(line);
    // Tested before the line takes effect, so "ECHO OFF" is itself still shown unless "@" stands
    // before it.
    if (from_batch && g_interpreter.EchoOn && !parsed.Silent && !TrimBlanks(line).empty()
        && parsed.Kind != BatchLineKind::Nothing)
        WriteLineOut(CurrentDosDirectory(DosCurrentDrive()) + ">" + std::string(TrimBlanks(line)));
    switch (parsed.Kind) {
    case BatchLineKind::Nothing:
        break;
    case BatchLineKind::EchoText:
        WriteLineOut(parsed.Argument);
        break;
    case BatchLineKind::EchoSwitch:
        g_interpreter.EchoOn = parsed.Argument == "ON";
        break;
    case BatchLineKind::EchoStatus:
        WriteLineOut(g_interpreter.EchoOn ? "ECHO ist eingeschaltet" : "ECHO ist ausgeschaltet");
        break;
    case BatchLineKind::DriveChange:
        // The parser admits only a letter here and makes it a capital, so the number lies between
        // 0 and 25: "d:" gives 3.
        if (DosSelectDrive(static_cast<uint8_t>(parsed.Argument[0] - 'A')) != DosOk)
            WriteLineOut("Ungültige Laufwerksangabe"_cp437);
        break;
    case BatchLineKind::ChangeDirectory:
        ChangeDirectory(parsed.Argument);
        break;
    case BatchLineKind::Pause:
        Pause();
        break;
    case BatchLineKind::Starter:
        StartStarter(parsed.Argument);
        break;
    case BatchLineKind::HostCommand:
        g_interpreter.LastExitCode = RunShell(HostCommandLine(parsed.Argument));
        g_interpreter.LastLineFailed = g_interpreter.LastExitCode != 0;
        break;
    }
}

std::vector<std::string> ReadBatchLines(const std::string& host_path, bool& ok)
{
    std::vector<std::string> lines;
    std::ifstream in(host_path, std::ios::binary);
    ok = static_cast<bool>(in);
    if (!ok)
        return lines;
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const size_t end = contents.find(EndOfFile); end != std::string::npos)
        contents.resize(end);
    size_t start = 0;
    while (start < contents.size()) {
        // CR, LF and the pair CR LF each end one line. In "A\r\nB" the end is found at 1, moved to
        // 2 over the pair, and the next line starts at 3. Empty lines are kept, but a final line
        // end adds none.
        size_t end = contents.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = contents.size();
        lines.push_back(
            DecodeTextLine(std::string_view(contents).substr(start, end - start)).Str());
        if (end < contents.size() && contents[end] == '\r' && end + 1 < contents.size()
            && contents[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

bool RunBatchFile(std::string_view path)
{
    const std::string host = HostPathOfArgument(path);
    bool ok = false;
    const std::vector<std::string> lines
        = host.empty() ? std::vector<std::string>() : ReadBatchLines(host, ok);
    if (!ok)
        return false;
    // Asking the parser about the next line also recognises "@pause" in any case. After a failure
    // in the last line there is no next one, so the pause is shown.
    for (size_t i = 0; i < lines.size(); ++i) {
        RunInterpreterLine(lines[i], true);
        // A command that failed keeps its message on the screen until a key is pressed,
        // before the file manager comes back over it; a "Pause" next waits anyway.
        const bool pause_next
            = i + 1 < lines.size() && ParseBatchLine(lines[i + 1]).Kind == BatchLineKind::Pause;
        if (g_interpreter.LastLineFailed && !pause_next)
            Pause();
    }
    return true;
}

bool WriteHostPaths(std::string_view list_path)
{
    const std::string host = HostPathOfArgument(list_path);
    bool ok = false;
    const std::vector<std::string> lines
        = host.empty() ? std::vector<std::string>() : ReadBatchLines(host, ok);
    if (!ok)
        return false;
    for (const std::string& line : lines) {
        const std::string_view entry = TrimBlanks(line);
        if (entry.empty())
            continue;
        auto path = HostPathOf(entry);
        if (path.Failed()) {
            // Standard output carries nothing but the zero-ended paths, so the message goes to
            // standard error. A missing entry does not make the whole call fail.
            const std::string text = HostText(entry) + ": nicht gefunden\n";
            std::fwrite(text.data(), 1, text.size(), stderr);
            continue;
        }
        std::fwrite(path.Value.data(), 1, path.Value.size() + 1, stdout); // with its zero byte
    }
    std::fflush(stdout);
    return true;
}

int CommandInterpreterMain(int argc, char** argv)
{
    SetProgramArguments(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string first = args.empty() ? std::string() : DosUpperCopy(args[0]);
    if (first.starts_with("/C")) {
        // The command may be glued to the option ("/Cdir") or follow as separate arguments, which
        // are joined again with one blank each.
        std::string rest = args[0].substr(2);
        for (size_t k = 1; k < args.size(); ++k) {
            if (!rest.empty())
                rest += ' ';
            rest += args[k];
        }
        const std::string_view command = TrimBlanks(rest);
        // The end of the whole text decides, so a batch path may contain blanks.
        if (DosUpperCopy(command).ends_with(".BAT")) {
            if (!RunBatchFile(command)) {
                WriteLineOut("Stapelverarbeitungsdatei nicht gefunden");
                return 1;
            }
        } else {
            RunInterpreterLine(DecodeTextLine(command).View(), false);
        }
        // Still 0 when no host command ran; otherwise the status of the last one.
        return g_interpreter.LastExitCode;
    }
    if (first == "/L" && args.size() >= 2)
        return WriteHostPaths(args[1]) ? 0 : 1;
    // Comes back only when no shell could be started, hence the failure status.
    StartUserShell();
    return 1;
}

} // namespace pc
