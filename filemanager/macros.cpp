/*
 * Turns a command line with variables and "$" macros into KARUDO.BAT and gets it run. The line
 * travels as CommandText, which keeps a flag per character, so that text marked as inserted is
 * never read as a macro or line break. Variables are substituted first, then file, prompt and
 * tagged-list macros; a cancelled prompt or vanished file deletes the batch again. With "$ICMD"
 * the batch runs in place. Otherwise the panels are saved to files, the program ends and the
 * batch's last line starts it anew; RestorePanelState reads those files back and deletes them.
 */
#include "filemanager/macros.h"

#include "filemanager/commands.h"
#include "filemanager/panels.h"
#include "filemanager/run_in_place.h"
#include "filemanager/startup.h"
#include "filemanager/viewers.h"
#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/text_file.h"
#include "platform/runtime.h"
#include "toolkit/dialogs.h"
#include "toolkit/input_lines.h"
#include "toolkit/strings.h"

#include <algorithm>
#include <charconv>

namespace fm {

namespace {
    MacrosState g_macros;

    constexpr std::string_view PromptTitle = "Parametereingabe";
    constexpr size_t PromptTitleLimit = 80;
    constexpr size_t PromptDefaultLimit = 127;
    constexpr size_t CommandLimit = 127;
    constexpr int FileNameLength = 50;
    constexpr int FileNameId = 102;

    // The drive and directory of a panel become the current ones; one that cannot be
    // entered leaves them as they are.
    void EnterPanelDirectory(std::string_view dir)
    {
        // A path without a drive letter is left alone, since the drive has to be selected before
        // the directory.
        if (dir.size() < 2 || dir[1] != ':')
            return;
        const auto drive = static_cast<uint8_t>(tk::UpperChar(dir[0]) - 'A');
        if (pc::DosSelectDrive(drive) != pc::DosOk)
            return;
        // "C:" alone means the current directory of that drive in DOS, not its root, so it becomes
        // "C:\" here.
        std::string path(dir);
        if (path.size() == 2)
            path += '\\';
        pc::DosChangeDirectory(path);
    }

    std::string_view WithoutTrailingBackslash(std::string_view dir)
    {
        if (!dir.empty() && dir.back() == '\\')
            dir.remove_suffix(1);
        return dir;
    }

    // Continues behind each inserted value, so a value that contains the name itself cannot make
    // the loop run forever. The name must be given in capitals, as CommandText::Find compares
    // capitalised text with it.
    void ReplaceEvery(CommandText& text, std::string_view upper_name, std::string_view value)
    {
        size_t from = 0;
        for (size_t pos; (pos = text.Find(upper_name, from)) != std::string::npos;) {
            text.Replace(pos, upper_name.size(), value);
            from = pos + value.size();
        }
    }

    // Removes the first occurrence; true when there was one.
    bool RemoveFirst(CommandText& text, std::string_view upper_name)
    {
        const size_t pos = text.Find(upper_name);
        if (pos == std::string::npos)
            return false;
        text.Erase(pos, upper_name.size());
        return true;
    }

    // Later occurrences stay in the command as they are, unlike with ReplaceEvery.
    void ReplaceFirst(CommandText& text, std::string_view upper_name, std::string_view value)
    {
        const size_t pos = text.Find(upper_name);
        if (pos != std::string::npos)
            text.Replace(pos, upper_name.size(), value);
    }

    // One "$NEW" at pos (already removed from text): its parenthesised title and default,
    // the prompt, and the answer in its place. True when cancelled.
    bool AskForParameter(CommandText& text, size_t pos)
    {
        ShortString<PromptTitleLimit> title = PromptTitle;
        CommandText preset;
        // Only a written "(" directly behind the macro opens the title. Example: "COPY
        // $NEW(Ziel,A.TXT) B" arrives as "COPY (Ziel,A.TXT) B" with pos 5; comma is 10 and close
        // 16, so the title is "Ziel", the default "A.TXT", and 12 characters are erased before the
        // answer goes in at 5.
        if (pos < text.Size() && text.WrittenAt(pos) && text.At(pos) == '(') {
            const size_t close = text.FindWritten(')', pos + 1);
            const size_t comma = text.FindWritten(',', pos + 1);
            // A comma behind the closing parenthesis belongs to the rest of the command, not to
            // this prompt. With no ")" at all close is npos, so any comma counts and the title or
            // default runs to the end of the text.
            const bool has_default = comma != std::string::npos && comma < close;
            const size_t title_end = has_default ? comma : std::min(close, text.Size());
            title = std::string_view(text.Text()).substr(pos + 1, title_end - pos - 1);
            size_t end = std::min(close, text.Size()); // the closing ")", or the end
            if (has_default) {
                // Part takes the flags along, so a "$NEW" written inside the default is still
                // recognised. It is asked first, and its answer becomes the default of this
                // prompt; cancelling it cancels the whole command.
                preset = text.Part(comma + 1, std::min(end - comma - 1, PromptDefaultLimit));
                if (ExpandPromptMacros(preset))
                    return true;
            }
            text.Erase(pos, end == text.Size() ? end - pos : end - pos + 1);
        }
        const PathString answer = AskFileName(title, "~Dateiname:", preset.Text());
        // AskFileName returns an empty name both for a cancelled dialog and for OK on an empty
        // field, so an empty answer also stops the command.
        if (answer.Empty())
            return true;
        text.Replace(pos, 0, answer);
        return false;
    }

    void EndForHandOff()
    {
        // EndProgram, when set, replaces the real exit and may return; HandOff then carries on to
        // its own return.
        if (g_macros.EndProgram)
            g_macros.EndProgram(1);
        else
            pc::Exit(1);
    }

    // Builds the batch in memory and writes it only once every expansion has succeeded. The file
    // itself is created before any prompt appears, so a batch that cannot be written is reported
    // before the user has typed anything; from then on each early return must go through cancel,
    // which closes and deletes it.
    BatchOutcome WriteBatch(CommandText directory, CommandText command, std::string_view file)
    {
        const PathString batch_path = HandOffBatchPath();
        pc::TextFileWriter batch;
        if (batch.Create(batch_path) != pc::DosOk) {
            tk::MessageBox(tk::ButtonsOk, tk::PictureStop,
                "KARUDO.BAT kann nicht erstellt werden !", "Befehl ausführen"_cp437);
            return BatchOutcome::NotCreated;
        }
        std::vector<std::string> lines = { "@Echo Off", "REM KARU-Batch" };
        const auto cancel = [&] {
            batch.Close();
            pc::DosDelete(batch_path);
            return BatchOutcome::Cancelled;
        };
        // Variables come before the macros because their values may contain macros, which the
        // expansions below then find. The directory gets only the prompt macros; "$FILE" and
        // "$TAG" are expanded in the command alone.
        SubstituteVariables(directory);
        SubstituteVariables(command);
        if (ExpandPromptMacros(directory))
            return cancel();
        const std::string& dir = directory.Text();
        // CD does not change the current drive, so the drive gets a line of its own first:
        // "C:\TEXTE" gives "C:" and "CD C:\TEXTE", while "C:" gives "C:" and "CD C:\". An empty
        // directory adds neither line.
        if (!dir.empty()) {
            if (dir.size() >= 2 && dir[1] == ':')
                lines.push_back(dir.substr(0, 2));
            lines.push_back("CD " + dir + (dir.size() == 2 ? "\\" : ""));
        }
        // Has to run before the two flags are looked at below, as it sets both from this command.
        // It also needs the expanded directory, where the tagged list may be placed.
        if (ExpandMacros(dir, command, file))
            return cancel();
        for (std::string& line : command.Lines())
            lines.push_back(std::move(line));
        if (g_macros.PauseFlag)
            lines.push_back("Pause");
        // A batch run in place returns to the file manager by itself.
        if (!g_macros.InPlaceFlag) {
            const StartupState& start = Startup();
            lines.push_back("CD " + std::string(WithoutTrailingBackslash(start.ProgramDir)));
            // Starts the file manager again with the same settings file and debug mode once the
            // command is done.
            lines.push_back("KARU /I:" + start.SettingsPath.Str() + (start.Debug ? " /DEBUG" : ""));
        }
        for (const std::string& line : lines)
            batch.WriteLine(line);
        batch.Close();
        return BatchOutcome::Written;
    }

    // Reaches the save and the program end only for a written batch that does not run in place;
    // after a cancelled or failed one the panels and the program go on unchanged.
    BatchOutcome HandOff(CommandText directory, CommandText command, std::string_view file)
    {
        const BatchOutcome outcome = WriteBatch(std::move(directory), std::move(command), file);
        if (outcome != BatchOutcome::Written)
            return outcome;
        if (Startup().Debug)
            TextViewer(HandOffBatchPath());
        if (g_macros.InPlaceFlag) {
            // The batch stays on disk; the file manager keeps everything meanwhile.
            RunInPlace("/C" + HandOffBatchPath().Str());
            return outcome;
        }
        // Must come before the program ends, since directories, masks and cursor positions survive
        // only in these files.
        SavePanelState();
        EndForHandOff();
        return outcome;
    }

    // Reads the leading number and ignores what follows it: "12x" gives 12. Empty text, a negative
    // number, one too large for int or no number at all gives 0, so damaged lines of a state file
    // end up as position 0.
    int ParseNumber(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        int value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        (void)end;
        return error == std::errc() && value > 0 ? value : 0;
    }

    // The reverse of PositionLine: "3", a tab and "17" give top 3 and cursor 17. Without a tab the
    // whole line is the top and the cursor is 0.
    std::pair<int, int> ParsePosition(std::string_view line)
    {
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            return { ParseNumber(line), 0 };
        return { ParseNumber(line.substr(0, tab)), ParseNumber(line.substr(tab + 1)) };
    }

    std::string PositionLine(int top, int cursor)
    {
        return std::to_string(top) + "\t" + std::to_string(cursor);
    }

    // Wildcards, spaces and "/" are not in the set, so the input line is given a set for one plain
    // DOS path.
    tk::CharSet FileNameCharacters()
    {
        tk::CharSet allowed
            = tk::CharRange('A', 'Z') | tk::CharRange('a', 'z') | tk::CharRange('0', '9');
        for (char c : std::string_view("!$&()-_@,.:\\"))
            allowed.set(static_cast<uint8_t>(c));
        // The umlauts lie above 127 in code page 437 and are negative where char is signed; the
        // cast keeps the index into the set in range.
        for (char c : "äöüÄÖÜß"_cp437)
            allowed.set(static_cast<uint8_t>(c));
        return allowed;
    }
} // namespace

// Marks the whole text as written. m_chars and m_written must have the same length at all times,
// since every search reads both at the same index; whatever changes one has to change the other.
CommandText::CommandText(std::string_view written)
    : m_chars(written)
    , m_written(written.size(), 1)
{
    Cut();
}

// Ignores the case of the text but not of the name, so a name passed with small letters never
// matches. One inserted character inside the span is enough to refuse it, so a macro cannot arise
// half from typed and half from inserted text.
bool CommandText::WrittenMatchAt(size_t pos, std::string_view upper_name) const
{
    if (pos + upper_name.size() > m_chars.size())
        return false;
    for (size_t k = 0; k < upper_name.size(); ++k) {
        if (!m_written[pos + k] || tk::UpperChar(m_chars[pos + k]) != upper_name[k])
            return false;
    }
    return true;
}

size_t CommandText::Find(std::string_view upper_name, size_t from) const
{
    // An empty name would match at every position; a variable without a name would then be
    // "replaced" again and again.
    if (upper_name.empty())
        return std::string::npos;
    for (size_t pos = from; pos + upper_name.size() <= m_chars.size(); ++pos) {
        if (WrittenMatchAt(pos, upper_name))
            return pos;
    }
    return std::string::npos;
}

size_t CommandText::FindWritten(char c, size_t from) const
{
    for (size_t pos = from; pos < m_chars.size(); ++pos) {
        if (m_written[pos] && m_chars[pos] == c)
            return pos;
    }
    return std::string::npos;
}

// Clamps both values, so a position behind the end erases nothing and a count that is too large
// erases up to the end.
void CommandText::Erase(size_t pos, size_t count)
{
    pos = std::min(pos, m_chars.size());
    count = std::min(count, m_chars.size() - pos);
    m_chars.erase(pos, count);
    m_written.erase(m_written.begin() + static_cast<ptrdiff_t>(pos),
        m_written.begin() + static_cast<ptrdiff_t>(pos + count));
}

// With count 0 this is a plain insertion. The written flag decides whether macros, variables and
// "^" in the new text take effect later. When the result exceeds CommandTextLimit, its end is
// lost, not the inserted text as such.
void CommandText::Replace(size_t pos, size_t count, std::string_view text, bool written)
{
    Erase(pos, count);
    pos = std::min(pos, m_chars.size());
    m_chars.insert(pos, text);
    m_written.insert(m_written.begin() + static_cast<ptrdiff_t>(pos), text.size(), written ? 1 : 0);
    Cut();
}

CommandText CommandText::Part(size_t pos, size_t count) const
{
    CommandText part;
    pos = std::min(pos, m_chars.size());
    count = std::min(count, m_chars.size() - pos);
    part.m_chars = m_chars.substr(pos, count);
    part.m_written.assign(m_written.begin() + static_cast<ptrdiff_t>(pos),
        m_written.begin() + static_cast<ptrdiff_t>(pos + count));
    return part;
}

// A written "^" separates batch lines: "DIR^PAUSE" gives two. A "^" that came in with an inserted
// file name stays an ordinary character. There is at least one line, empty for an empty text.
std::vector<std::string> CommandText::Lines() const
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < m_chars.size(); ++i) {
        if (m_written[i] && m_chars[i] == '^')
            lines.emplace_back();
        else
            lines.back() += m_chars[i];
    }
    return lines;
}

void CommandText::Cut()
{
    if (m_chars.size() > CommandTextLimit) {
        m_chars.resize(CommandTextLimit);
        m_written.resize(CommandTextLimit);
    }
}

MacrosState& Macros()
{
    return g_macros;
}

// Also drops an EndProgram that was set, so it has to be set again afterwards.
void ResetMacros()
{
    g_macros = {};
}

// True means the command was recognised, with key as the scan code to act on, or -1 when it was
// "*DOSCMD" and has already run here. An empty text returns false without touching key, so callers
// set it beforehand.
bool InternalCommand(std::string_view text, int& key)
{
    if (text.empty())
        return false;
    if (text.front() != '*') {
        key = -1;
        return false;
    }
    const PathString name = text.substr(1);
    const pc::String255 upper = tk::UpperCopy(name.View());
    if (upper == "DOSCMD") {
        // The interpreter for the user, in the active panel's directory, until they leave it.
        key = -1;
        EnterPanelDirectory(ActivePanelRecord().Dir);
        RunInPlace({});
        return true;
    }
    for (const InternalCommandName& entry : InternalCommandTable) {
        if (tk::UpperCopy(entry.Name) == upper) {
            key = entry.ScanCode;
            return true;
        }
    }
    key = -1;
    return false;
}

// Returns the key the caller is to act on, or -1 when there is none. The whole text is tried as an
// internal command first; then it is split at the first ";": "DIR;C:\TEXTE" runs "DIR" in
// "C:\TEXTE".
int RunMenuItem(int code, std::string_view cursor_file)
{
    const PathString text = MenuItemCommand(code);
    int key = -1;
    if (InternalCommand(text, key))
        return key;
    const size_t semicolon = text.View().find(';');
    const std::string_view command = text.View().substr(0, semicolon);
    const std::string_view directory = semicolon == std::string_view::npos
        ? std::string_view()
        : text.View().substr(semicolon + 1);
    // An internal command may stand before a ";": "*CD+" cannot end a line of the menu
    // file, where a "+" at the end continues the line. A name that is not in the table
    // does nothing; it is no command line either.
    if (command.starts_with('*')) {
        InternalCommand(command, key);
        return key;
    }
    RunCommand(directory, command, cursor_file);
    return -1;
}

BatchOutcome WriteHandOffBatch(
    std::string_view directory, std::string_view command, std::string_view file)
{
    return WriteBatch(CommandText(directory.substr(0, CommandLimit)),
        CommandText(command.substr(0, CommandLimit)), file.substr(0, CommandLimit));
}

void RunCommand(std::string_view directory, std::string_view command, std::string_view file)
{
    HandOff(CommandText(directory.substr(0, CommandLimit)),
        CommandText(command.substr(0, CommandLimit)), file.substr(0, CommandLimit));
}

// Each round replaces one occurrence and starts again with the first variable, so values may refer
// to other variables. VariableSubstitutionLimit ends the rounds for a value that contains its own
// name; what is left then stays in the text.
void SubstituteVariables(CommandText& text)
{
    const auto& variables = Commands().Variables;
    for (int n = 0; n < VariableSubstitutionLimit; ++n) {
        if (text.FindWritten('&') == std::string::npos)
            return;
        bool replaced = false;
        for (const LinkVariable& variable : variables) {
            const size_t pos = text.Find(variable.Name.View());
            if (pos == std::string::npos)
                continue;
            // The value is inserted as written, so "&" names, "$" macros and "^" inside it work as
            // if typed.
            text.Replace(pos, variable.Name.Length(), variable.Value.View(), true);
            replaced = true;
            break;
        }
        if (!replaced)
            return;
    }
}

// True means cancelled, and the caller must give up the command. The directories are replaced
// before the prompts, so they can also stand in the title or default of a "$NEW".
bool ExpandPromptMacros(CommandText& text)
{
    ReplaceEvery(text, "$START", WithoutTrailingBackslash(Startup().ProgramDir));
    ReplaceEvery(text, "$SDIR", ActivePanelRecord().Dir);
    ReplaceEvery(text, "$DDIR", OtherPanelRecord().Dir);
    for (size_t pos; (pos = text.Find("$NEW")) != std::string::npos;) {
        text.Erase(pos, 4);
        if (AskForParameter(text, pos))
            return true;
    }
    return false;
}

namespace {
    // The file under the cursor as "$FILE" names it: the host file the entry was read from,
    // under the name it shows now. Empty when it has gone or another file holds its name,
    // which the user is told.
    PathString CheckedCursorFile(std::string_view file)
    {
        const Panel& p = ActivePanelRecord();
        if (!CursorOnEntry(p))
            return PathString(file);
        const FileEntry& entry = CursorEntry(p);
        PathString shown = p.Dir;
        shown += "\\";
        shown += entry.Name.View();
        // Only a name equal to the shown path of the entry under the cursor can be checked against
        // that entry.
        if (shown.View() != file)
            return PathString(file); // not the panel's file: nothing to check it against
        return CheckedEntryPath(p, entry);
    }
} // namespace

bool ExpandMacros(std::string_view directory, CommandText& text, std::string_view file)
{
    // Comes before the prompts because a default such as "$NEW(Ziel,$FILE)" is cut out of the text
    // there, and ExpandPromptMacros does not know "$FILE". An empty file name is no error: the
    // macro then disappears.
    if (text.Find("$FILE") != std::string::npos) {
        const PathString checked = CheckedCursorFile(file);
        if (checked.Empty() && !file.empty())
            return true; // the file is gone: nothing runs
        ReplaceEvery(text, "$FILE", checked);
    }
    if (ExpandPromptMacros(text))
        return true;
    for (size_t pos; (pos = text.Find("$TAG")) != std::string::npos;) {
        // "$TAG" alone names the panel without the cursor, as "$TAGDST" does.
        int panel = 1 - Panels().ActivePanel;
        size_t length = 4;
        // The longer names are tested at the "$TAG" found, so that "SRC" or "DST" is removed with
        // it and does not stay behind the path.
        if (text.WrittenMatchAt(pos + 4, "SRC")) {
            panel = Panels().ActivePanel;
            length = 7;
        } else if (text.WrittenMatchAt(pos + 4, "DST")) {
            length = 7;
        }
        text.Replace(pos, length, TaggedListPath(directory));
        if (!WriteTaggedList(directory, panel))
            return true; // a tagged file is gone: nothing runs
    }
    // The flags are set only when all prompts and lists went through; after a cancelled expansion
    // they keep the values of an earlier command. Both macros are removed because the interpreter
    // could not run them.
    g_macros.PauseFlag = RemoveFirst(text, "$P");
    g_macros.InPlaceFlag = RemoveFirst(text, "$ICMD");
    const Settings& setting = Startup().Setting;
    ReplaceFirst(text, "$LNK", setting.LinkFile);
    ReplaceFirst(text, "$INI", Startup().SettingsPath);
    ReplaceFirst(text, "$MNU", setting.MenuFile);
    ReplaceFirst(text, "$DIR", setting.DirFile);
    return false;
}

PathString AskFileName(
    std::string_view title, std::string_view label, std::string_view default_text)
{
    tk::DialogForm* form = tk::OpenDialog(7, 11, 66, 4, 0x77, 0x70, 0x9F, title.substr(0, 80));
    tk::AddButton(54, 2, 10, "O~K", static_cast<uint16_t>(tk::IdOk) | tk::ControlDefault, form);
    tk::AddButton(54, 4, 10, "~Abbruch", tk::IdCancel, form);
    tk::ListItem* list = nullptr;
    tk::AddItem(list, default_text);
    tk::AddInputLine(2, 3, FileNameLength, 1, FileNameLength, FileNameCharacters(), list, label,
        FileNameId, form);
    tk::FocusControl(FileNameId, form);
    bool ok = false;
    // Only OK, Abbruch and Esc end the dialog; other results and commands keep it running.
    for (;;) {
        tk::DialogEvent event;
        if (tk::RunDialog(form, event) != tk::ResultCommand)
            continue;
        if (event.Id == tk::IdOk) {
            ok = true;
            break;
        }
        if (event.Id == tk::IdCancel || event.Id == tk::IdEsc)
            break;
    }
    PathString typed;
    tk::GetItemText(list, 0, typed);
    tk::CloseDialog(form);
    if (!ok)
        return {};
    // "c:\texte\" is returned as "C:\TEXTE". A single "\" becomes empty, which callers take as
    // cancelled.
    if (!typed.Empty() && typed[typed.Length() - 1] == '\\')
        typed.SetLength(typed.Length() - 1);
    PathString upper;
    tk::UpperCopy(upper, typed.View());
    return upper;
}

// The TagedPath setting puts the list in the hand-off directory, otherwise it goes to the
// directory of the command. With an empty directory the name stays relative.
PathString TaggedListPath(std::string_view directory)
{
    PathString path = Startup().Setting.TagedPath ? HandOffDirectory() : directory;
    if (!path.Empty() && path[path.Length() - 1] != '\\')
        path += '\\';
    path += "TAGED.LST";
    return path;
}

// Start with index -1 and pass the same index back each time. With entries 1 and 3 tagged, the
// calls give 1, then 3, then an empty name and index -1, from where the next call would start
// over. The directory keeps its last value at the end.
void NextTaggedEntry(int panel, int& index, PathString& name, PathString& directory)
{
    const Panel& p = Panels().Panels[panel];
    const int last = std::min(p.Last, static_cast<int>(p.Entries.size()) - 1);
    name = "";
    if (index > last)
        return;
    for (++index; index <= last; ++index) {
        const FileEntry& entry = p.Entries[static_cast<size_t>(index)];
        if (!entry.Tagged)
            continue;
        name = entry.Name.View();
        // An entry with a directory of its own is listed under that one, not under the panel's.
        directory = entry.FoundDir ? *entry.FoundDir : p.Dir;
        return;
    }
    index = -1;
}

bool WriteTaggedList(std::string_view directory, int panel)
{
    // Every tagged file is checked against the host file it was read from before anything
    // is written, and listed under the name it shows now.
    std::vector<std::string> lines;
    const Panel& p = Panels().Panels[panel];
    if (p.TaggedCount > 0) {
        int index = -1;
        PathString name, dir;
        for (NextTaggedEntry(panel, index, name, dir); !name.Empty();
             NextTaggedEntry(panel, index, name, dir)) {
            const FileEntry& entry = p.Entries[static_cast<size_t>(index)];
            if (entry.Host.Known()) {
                std::string dos_dir = dir.Str();
                if (dos_dir.size() == 2 && dos_dir[1] == ':')
                    dos_dir += '\\';
                auto bound = pc::DosPathOfEntry(dos_dir, entry.Host);
                if (bound.Failed()) {
                    ShowEntryError(name, bound.Error);
                    return false;
                }
                // Takes the part behind the last backslash; without one, rfind gives npos, and
                // adding 1 wraps to 0, which keeps the whole name.
                name = std::string_view(bound.Value).substr(bound.Value.rfind('\\') + 1);
            }
            std::string line;
            if (Startup().Setting.TagWithPath) {
                line = dir.Str();
                if (line.empty() || line.back() != '\\')
                    line += '\\';
            }
            line += name.View();
            lines.push_back(std::move(line));
        }
    }
    // Created even when nothing is tagged, so the command finds an empty list and not one from an
    // earlier command.
    pc::TextFileWriter list;
    if (list.Create(TaggedListPath(directory)) != pc::DosOk)
        return true; // the command still names the list
    for (const std::string& line : lines)
        list.WriteLine(line);
    list.Close();
    return true;
}

// The name is appended as it is, so HandOffDirectory has to supply the backslash at its end.
PathString PanelStateFilePath(int panel)
{
    PathString path = HandOffDirectory();
    path += "KARU";
    path += static_cast<char>('0' + panel);
    path += ".DIR";
    return path;
}

PathString HandOffBatchPath()
{
    PathString path = HandOffDirectory();
    path += "KARUDO.BAT";
    return path;
}

// Line order is the file format RestorePanelState relies on: active panel, directory, mask, top
// and cursor, then one line per history position. Both files carry the active panel.
void SavePanelState()
{
    for (int i = 0; i < 2; ++i) {
        pc::TextFileWriter file;
        if (file.Create(PanelStateFilePath(i)) != pc::DosOk) {
            tk::MessageBox(tk::ButtonsOk, tk::PictureStop,
                "Temporäre Datei kann nicht erstellt werden !"_cp437, "Verzeichnis sichern");
            return;
        }
        const Panel& p = Panels().Panels[i];
        file.WriteLine(std::to_string(Panels().ActivePanel));
        file.WriteLine(p.Dir);
        file.WriteLine(p.Mask);
        file.WriteLine(PositionLine(p.Top, p.Cursor));
        for (const auto& [top, cursor] : p.History.Nodes)
            file.WriteLine(PositionLine(top, cursor));
        file.Close();
    }
}

void RestorePanelState()
{
    for (int i = 0; i < 2; ++i) {
        const PathString path = PanelStateFilePath(i);
        pc::TextFileReader file;
        if (file.Open(path) != pc::DosOk)
            break; // without the first panel's file the second is not read either
        Panel& p = Panels().Panels[i];
        pc::String255 line;
        if (file.ReadLine(line)) {
            const int active = ParseNumber(line);
            // Anything but 1 selects panel 0, so the value can always index the two panels.
            Panels().ActivePanel = active == 1 ? 1 : 0;
        }
        // An empty or absent line leaves the panel's present directory in force; the mask below is
        // treated the same way.
        if (file.ReadLine(line) && !line.Empty())
            p.Dir = line.View();
        if (file.ReadLine(line) && !line.Empty())
            p.Mask = line.View();
        if (file.ReadLine(line))
            std::tie(p.Top, p.Cursor) = ParsePosition(line);
        // The history has no count; it runs to the end of the file, so nothing else can be added
        // behind it.
        while (file.ReadLine(line)) {
            const auto [top, cursor] = ParsePosition(line);
            PushPosition(p, top, cursor);
        }
        file.Close();
        // Deleted once read, so the same state is not applied again at a later start.
        pc::DosDelete(path);
    }
    PathString list = HandOffDirectory();
    list += "TAGED.LST";
    pc::DosDelete(list); // a missing file is no error
}

} // namespace fm
