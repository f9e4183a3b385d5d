/*
 * Copies, moves, deletes and renames panel entries and copies or moves whole directory trees,
 * working on host files that the panels show under DOS names. CopyCommand and MoveCommand pick the
 * way: a directory under the cursor goes through RunTree and CopyTree to the recursive TreeWalk,
 * files go through RunFileOperation to the question loop of FileOperationRun. Both ways end in the
 * same helpers, CopyEntry and MoveAcross, for the bytes of one file. A failure travels as
 * DosFailed with a pending text, set by FailWith, and a cancel as CancelRequested in the shared
 * state; a helper returning false has set one of the two. The progress window lies in that state
 * too, so it has to be open before a tree is walked if the walk is to show anything or be
 * cancelled.
 */
#include "filemanager/file_operations.h"

#include "filemanager/file_commands.h"
#include "filemanager/macros.h"
#include "filemanager/panel_loop.h"
#include "filemanager/panels.h"
#include "filemanager/startup.h"
#include "platform/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"
#include "platform/dos/file_copy.h"
#include "platform/pc/backend.h"
#include "platform/pc/keyboard.h"
#include "toolkit/dialogs.h"
#include "toolkit/dos.h"
#include "toolkit/input.h"
#include "toolkit/input_lines.h"
#include "toolkit/screen.h"
#include "toolkit/string_library.h"
#include "toolkit/strings.h"
#include "toolkit/windows.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

namespace fm {

namespace {
    // Shared by the tree walk, the question loop and, through FileOperations, by other code. There
    // is one state, so operations cannot be nested: a second one would overwrite the cancel flag
    // and the progress window of the first.
    FileOperationsState g_ops;

    // The controls of the question loop.
    constexpr uint16_t IdYes = 100;
    constexpr uint16_t IdNo = 102;
    constexpr uint16_t IdAll = 103;
    constexpr uint16_t IdWipe = 104;
    constexpr uint16_t IdNewName = 105;

    // These numbers repeat those of the question loop. That works because each dialog has its own
    // event loop, which compares ids against its own set; ids must be distinct within one form.
    constexpr uint16_t IdOverwrite = 100;
    constexpr uint16_t IdKeep = 102;
    constexpr uint16_t IdAlways = 103;

    constexpr uint16_t IdTreeOk = 100;
    constexpr uint16_t IdTarget = 102;
    constexpr uint16_t IdCreateNamed = 103;

    // The bar's empty and filled cells, which take these attributes instead of the
    // dialog's text colour.
    constexpr uint8_t BarEmptyAttr = 0x11;
    constexpr uint8_t BarFilledAttr = 0xFF;

    // --- failures ---

    void ClearFailure()
    {
        tk::DosServices().DosFailed = 0;
    }

    bool Failed()
    {
        return tk::DosFailed();
    }

    // --- paths ---

    bool SameTextUpper(std::string_view a, std::string_view b)
    {
        // Compares text, not directories: "c:\tmp" equals "C:\TMP", but "C:\TMP\" does not, since
        // no trailing "\" is removed first.
        return tk::UpperCopy(a) == tk::UpperCopy(b);
    }

    // What one run knows of its target directory's DOS names: listed once, then told of
    // every name the run adds, so the run does not list the directory again after each file.
    class TargetNames {
    public:
        // The host name the directory shows under a DOS name (upper-case), or nullptr.
        const std::string* Find(const pc::HostDirectory& to, const std::string& dos_name)
        {
            // The listing waits for the first question, and the flag is set before the attempt. A
            // listing that fails is therefore not tried again for each file; the map stays empty
            // and names count as not there.
            if (!m_listed) {
                m_listed = true;
                auto entries = pc::ListEntries(to);
                if (!entries.Failed()) {
                    m_host_names.reserve(entries.Value.size());
                    for (pc::HostEntry& entry : entries.Value)
                        m_host_names.emplace(std::move(entry.DosName), std::move(entry.HostName));
                }
            }
            const auto found = m_host_names.find(dos_name);
            return found == m_host_names.end() ? nullptr : &found->second;
        }
        void Add(const std::string& dos_name, const std::string& host_name)
        {
            // Before the listing there is nothing to keep up to date, as the listing will show the
            // new file itself. After it, emplace leaves a key that is already there alone, which
            // is right for a replaced file, since that one keeps its host name.
            if (m_listed)
                m_host_names.emplace(dos_name, host_name);
        }

    private:
        bool m_listed = false;
        std::unordered_map<std::string, std::string> m_host_names;
    };

    // The host name a copy or move writes. Under the source's own DOS name: the source's
    // host name, unless the target directory shows that DOS name for another host name (a
    // case twin such as file1.txt for FILE1.TXT), which DOS sees as the same name: that file
    // is the one replaced, keeping its host name. Under any other name: the host name of
    // what that DOS name finds there, else the name as typed. 3 for a name that is no DOS
    // name. A run passes what it knows of the target's names.
    pc::DosError TargetHostName(const pc::HostDirectory& to, std::string_view target_name,
        const pc::HostEntry& source, std::string& host_name, TargetNames* names = nullptr)
    {
        const std::string dos_name = pc::NormalizeDosName(target_name);
        if (dos_name.empty())
            return pc::DosPathNotFound;
        std::optional<std::string> existing;
        if (names) {
            if (const std::string* found = names->Find(to, dos_name))
                existing = *found;
        } else if (auto found = pc::FindEntry(to, target_name); !found.Failed()) {
            // A lookup that fails for whatever reason counts as "nothing there". The name then
            // comes from the source or from what was typed, and a real trouble with the directory
            // is left for the write to meet.
            existing = std::move(found.Value.HostName);
        }
        // Say the source is FILE1.TXT and the target directory holds file1.txt alone: existing is
        // "file1.txt", no FILE1.TXT exists there, so "file1.txt" is written to. If both twins are
        // there, the source's own host name wins, whichever of them the directory shows under the
        // DOS name.
        if (dos_name == source.DosName) {
            // Only a twin found needs the look for the source's own host name there.
            const bool same_host_name = existing && *existing != source.HostName
                && pc::StatusOf(to, source.HostName).Exists;
            host_name = same_host_name || !existing ? source.HostName : *existing;
            return pc::DosOk;
        }
        // Cp437ToUtf8 is needed because names typed in the dialogs are CP437 bytes, while host
        // names are UTF-8. An umlaut is one byte in the first and two in the second.
        host_name = existing ? *existing : pc::Cp437ToUtf8(pc::DosNameAsGiven(target_name));
        return pc::DosOk;
    }

    // Turns a failed result into the DosFailed state, so that callers can simply return. The
    // result's Value may be used only when this gives true.
    template <class T> bool Opened(const pc::DosResult<T>& result)
    {
        if (result.Failed())
            FailWith(result.Error);
        return !result.Failed();
    }

    // --- drawing ---

    void WriteCells(tk::DialogForm* form, int column, int row, std::string_view text, uint8_t attr)
    {
        if (!form)
            return;
        // CurrentAttr belongs to the whole screen, so it is put back afterwards; otherwise later
        // text elsewhere would take this colour. The mouse is hidden during the write so that its
        // pointer and the new cells do not disturb each other.
        const uint8_t saved = tk::Screen().CurrentAttr;
        tk::Screen().CurrentAttr = attr;
        tk::HideMouse();
        tk::WriteInWindow(column, row, text, form->Window);
        tk::ShowMouse();
        tk::Screen().CurrentAttr = saved;
    }

    // The count must not be negative: the cast would make a huge length of it and the string's
    // construction would throw.
    void ClearRow(tk::DialogForm* form, int column, int row, int blanks)
    {
        WriteDialogRow(form, column, row, std::string(static_cast<size_t>(blanks), ' '));
    }

    // Fills up with blanks by the length of the name, so that lines with the same wording end up
    // equally long and a short name covers the rest of a long one. "Datei A.TXT wird kopiert" has
    // 24 characters and gets 15 blanks; with a name of 12 characters it has 31 and gets 8: both
    // make 39. Names of 20 or more get none.
    std::string Padded(std::string_view text, std::string_view name)
    {
        std::string s(text);
        s.append(static_cast<size_t>(std::max<int>(0, 20 - static_cast<int>(name.size()))), ' ');
        return s;
    }

    // The sound is optional twice over: nothing happens when no player is installed or when the
    // setting names no sample.
    void PlaySample(const PathString& sample)
    {
        if (g_ops.PlaySound && !sample.Empty())
            g_ops.PlaySound(sample.View());
    }

    // Takes what the terminal holds into the keyboard buffer and the dialogs' mouse queue,
    // at once and without sleeping: long work looks after every block and every file, so a
    // cancel is seen within one block.
    void PumpInput()
    {
        pc::PresentIfDue();
        pc::PollInput();
    }

    // --- one file's copy by host names ---

    bool CopyEntry(const pc::HostDirectory& from, std::string_view from_name,
        const pc::HostDirectory& to, std::string_view to_name, pc::CopyRules rules,
        tk::DialogForm* dialog)
    {
        // The copy lives in this one object and becomes complete only with Finish. Every way out
        // before that leaves an unfinished copy, which the object drops when it goes out of scope,
        // so no return path here needs a clean-up of its own.
        pc::FileCopy copy;
        if (pc::DosError error = copy.Open(from, from_name, to, to_name, rules)) {
            FailWith(error);
            return false;
        }
        const auto total = static_cast<int64_t>(copy.Total());
        ShowProgress(dialog, 2, 3, 20, total, 0);
        for (;;) {
            auto step = copy.Step();
            if (step.Failed()) {
                FailWith(step.Error); // the copy goes with what it wrote
                return false;
            }
            // Total is asked for again after each step instead of using the value from the start,
            // so the bar follows the copy's current figure.
            ShowProgress(dialog, 2, 3, 20, static_cast<int64_t>(copy.Total()),
                static_cast<int64_t>(copy.Done()));
            // The end is tested before the cancel. A key pressed during the last block thus no
            // longer throws away a file whose bytes are all there.
            if (step.Value)
                break;
            // A cancel gives false without DosFailed, so callers must look at CancelRequested to
            // tell it from an error. Without a dialog CancelAsked gives false and the copy runs to
            // its end.
            if (CancelAsked(dialog)) {
                g_ops.CancelRequested = true;
                return false;
            }
        }
        // An error here counts as a failed copy like any other. MoveAcross relies on it: after a
        // false it leaves the source where it is.
        if (pc::DosError error = copy.Finish()) {
            FailWith(error);
            return false;
        }
        return true;
    }

    // A move the host cannot do by renaming: the copy, and the source's delete only after
    // the copy succeeded. A link moves as a link.
    bool MoveAcross(const pc::HostDirectory& from, const pc::HostEntry& entry,
        const pc::HostDirectory& to, std::string_view to_name, tk::DialogForm* dialog)
    {
        switch (entry.Kind) {
        case pc::EntryKind::Link:
            if (pc::DosError error = pc::CopyLink(from, entry.HostName, to, to_name, false)) {
                FailWith(error);
                return false;
            }
            break;
        case pc::EntryKind::File:
            if (!CopyEntry(from, entry.HostName, to, to_name,
                    { .FollowSourceLink = false, .ReplaceExisting = false }, dialog))
                return false;
            break;
        default:
            // Directories and special files are refused. TreeWalk handles both before it gets
            // here, but MoveEntryTo can pass on an entry of such a kind.
            FailWith(pc::DosAccessDenied);
            return false;
        }
        // When this delete fails, the target is complete and the source is still there too. The
        // result is false, so the move is reported as failed although nothing was lost.
        if (pc::DosError error = pc::RemoveEntry(from, entry.HostName, entry.Kind)) {
            FailWith(error);
            return false;
        }
        return true;
    }

    // A copy or move of an entry of an open directory to a name in another.
    void CopyEntryTo(const pc::HostDirectory& from, const pc::HostEntry& entry,
        const pc::HostDirectory& to, std::string_view target_name, tk::DialogForm* dialog,
        TargetNames* names = nullptr)
    {
        std::string host_name;
        if (pc::DosError error = TargetHostName(to, target_name, entry, host_name, names)) {
            FailWith(error);
            return;
        }
        // The run's list of names learns of the file only after success. A cancelled or failed
        // copy must not be entered, or the next file with that DOS name would be matched with a
        // host name that does not exist.
        if (CopyEntry(from, entry.HostName, to, host_name, {}, dialog) && names)
            names->Add(pc::NormalizeDosName(target_name), host_name);
    }

    void MoveEntryTo(const pc::HostDirectory& from, const pc::HostEntry& entry,
        const pc::HostDirectory& to, std::string_view target_name, tk::DialogForm* dialog,
        TargetNames* names = nullptr)
    {
        std::string host_name;
        if (pc::DosError error = TargetHostName(to, target_name, entry, host_name, names)) {
            FailWith(error);
            return;
        }
        pc::DosError moved = pc::MoveEntry(from, entry.HostName, to, host_name);
        // The rename is tried first and its answer decides, not a comparison of drives beforehand.
        // Only "not the same device" leads to copying and deleting; any other error ends the move
        // with the source in place.
        if (moved == pc::DosNotSameDevice) {
            if (!MoveAcross(from, entry, to, host_name, dialog))
                return;
        } else if (moved) {
            FailWith(moved);
            return;
        }
        if (names)
            names->Add(pc::NormalizeDosName(target_name), host_name);
    }

    // Declared ahead because FileOperationRun calls it before its body appears. The default for
    // names stands here and must not be repeated at the definition.
    bool AskOverwriteFor(const pc::HostDirectory& from, const pc::HostEntry& entry,
        const pc::HostDirectory& to, std::string_view name, bool& always,
        TargetNames* names = nullptr);

    // The host side of one run over panel entries: the target directory and the source
    // directory are opened once and the source is listed once, so a run over N files costs
    // O(N) host calls however much it changes the directories on its way.
    class RunPlaces {
    public:
        // The directory of a DOS path; nullptr (and DosFailed) when it cannot be opened.
        const pc::HostDirectory* Target(std::string_view dos_dir)
        {
            return Open(m_target, dos_dir);
        }
        const pc::HostDirectory* Source(std::string_view dos_dir)
        {
            return Open(m_source, dos_dir);
        }
        // What the run knows of the target's names (after Target).
        TargetNames* Names() { return &m_target.Names; }

        // The host entry of the source directory a panel entry stood for: its bound host
        // file, or, for an entry bound to none, what the run's one listing of the directory
        // gave for its DOS name; a name that listing lacks is looked up on its own.
        pc::DosResult<pc::HostEntry> SourceEntry(
            std::string_view dos_name, const pc::HostIdentity& host)
        {
            // Source has to have succeeded before this is called, since the lookups work on the
            // directory it left open in m_source.
            Place& place = m_source;
            // A bound entry is looked up on the host each time and not taken from the run's
            // listing, which may be older than the last change: a file replaced meanwhile must not
            // be mistaken for the one the panel showed.
            if (host.Known())
                return pc::FindBoundEntry(place.Dir, dos_name, host);
            // As in TargetNames, the flag goes up before the attempt, so a directory that cannot
            // be listed is not listed anew for each entry; the single lookup below then answers.
            if (!place.Listed) {
                place.Listed = true;
                auto entries = pc::ListEntries(place.Dir);
                if (!entries.Failed()) {
                    place.ByDosName.reserve(entries.Value.size());
                    for (pc::HostEntry& entry : entries.Value) {
                        // The key is a copy, because the stored entry still needs its own DosName:
                        // TargetHostName compares it with the target name.
                        std::string key = entry.DosName;
                        place.ByDosName.emplace(std::move(key), std::move(entry));
                    }
                }
            }
            const auto found = place.ByDosName.find(pc::DosUpperCopy(dos_name));
            if (found != place.ByDosName.end())
                return { .Value = found->second };
            // Catches files that appeared after the listing was made, for instance ones the run
            // itself brought about.
            return pc::FindEntry(place.Dir, dos_name);
        }

    private:
        // One directory with everything learnt about it. The parts belong together: a listing or a
        // set of names kept while Dir changes would answer for the wrong directory.
        struct Place {
            std::string DosDir;
            // Means that an attempt was made, not that it succeeded; Error holds its result. A
            // directory that failed to open thus fails again at once, without another host call.
            bool Opened = false;
            pc::DosError Error = pc::DosOk;
            pc::HostDirectory Dir;
            bool Listed = false;
            std::unordered_map<std::string, pc::HostEntry> ByDosName;
            TargetNames Names;
        };

        // The pointer leads into the run's own Place, so it lasts as long as the run. Asking for
        // another path fills the same Place anew, and a pointer handed out earlier then shows the
        // new directory.
        static const pc::HostDirectory* Open(Place& place, std::string_view dos_dir)
        {
            const std::string wanted = DosDirectoryPath(dos_dir);
            // Tagged entries may come from different directories, as NextTaggedEntry gives a
            // directory with each name. Entries in a row from the same one share the open
            // directory; a change of path discards it with its listing.
            if (!place.Opened || place.DosDir != wanted) {
                place = Place {};
                place.DosDir = wanted;
                place.Opened = true;
                auto dir = pc::OpenDirectory(wanted);
                place.Error = dir.Error;
                if (!dir.Failed())
                    place.Dir = std::move(dir.Value);
            }
            if (place.Error) {
                FailWith(place.Error);
                return nullptr;
            }
            return &place.Dir;
        }

        Place m_target, m_source;
    };

    // --- trees ---

    class TreeWalk {
    public:
        // The walk is a recursion: Contents hands each entry to Entry, which sends a directory
        // through Subdirectory and Directory back to Contents. A false from any depth ends all
        // levels at once. What has been copied or moved by then stays, as nothing is rolled back.
        explicit TreeWalk(int operation)
            : m_move(operation == TreeMove)
        {
        }

        // The contents of src into dst; false when it stopped (DosFailed or a cancel).
        bool Contents(const pc::HostDirectory& src, const pc::HostDirectory& dst)
        {
            ShowTarget(dst);
            // The directory is read completely before the first entry is touched. A move removes
            // entries from it along the way, which could upset a listing still in progress.
            auto entries = pc::ListEntries(src);
            if (!Opened(entries))
                return false;
            for (const pc::HostEntry& entry : entries.Value) {
                tk::CloseDosWindow();
                // The look between entries covers links, empty files and directories, for which no
                // block loop would notice a cancel.
                if (PollCancel()) {
                    g_ops.CancelRequested = true;
                    return false;
                }
                if (!Entry(src, dst, entry))
                    return false;
            }
            return true;
        }

        // A directory into a new one of the same name in dst.
        bool Directory(const pc::HostDirectory& src, const pc::HostDirectory& dst,
            std::string_view host_name, std::string_view dos_name)
        {
            // An empty DOS name means the name typed for the new directory is no DOS name. It is
            // refused before anything is made on the host.
            if (dos_name.empty()) {
                FailWith(pc::DosPathNotFound);
                return false;
            }
            if (pc::DosError error = pc::MakeSubdirectory(dst, host_name, src.Mode())) {
                // This ends the whole tree, not just this directory: without the new directory
                // there is no place for what lies below.
                FailWith(error);
                return false;
            }
            // Both names are needed: the host name finds the directory, the DOS name builds the
            // DosPath that the progress window and the report of skipped files show.
            auto into = pc::OpenSubdirectory(dst, host_name, dos_name);
            return Opened(into) && Contents(src, into.Value);
        }

    private:
        bool Entry(
            const pc::HostDirectory& src, const pc::HostDirectory& dst, const pc::HostEntry& entry)
        {
            if (m_move && src.Device() == dst.Device()) {
                // Nested in a tree on another file system, this part may be one rename.
                pc::DosError error = pc::MoveEntry(src, entry.HostName, dst, entry.HostName);
                // Equal devices do not promise that a rename works, so this answer still leads on
                // to copying. With any other result the entry is dealt with: moved as a whole, or
                // failed and the walk ends.
                if (error != pc::DosNotSameDevice) {
                    if (error)
                        FailWith(error);
                    return !error;
                }
            }
            switch (entry.Kind) {
            case pc::EntryKind::Directory:
                return Subdirectory(src, dst, entry);
            case pc::EntryKind::Special:
                // Never opened: passed by and reported when the tree is done.
                if (g_ops.SkippedSpecials++ == 0)
                    g_ops.SkippedSpecial = JoinDosPath(src.DosPath(), entry.DosName);
                // True, because a passed-by entry is no failure: the rest of the tree is still
                // done.
                return true;
            default:
                return FileOrLink(src, dst, entry);
            }
        }

        bool Subdirectory(
            const pc::HostDirectory& src, const pc::HostDirectory& dst, const pc::HostEntry& entry)
        {
            auto from = pc::OpenSubdirectory(src, entry.HostName, entry.DosName);
            // The count is remembered before going down. If it was 2 and is 3 afterwards,
            // something below was passed by, the source directory is not empty and removing it
            // would fail.
            const int skipped = g_ops.SkippedSpecials;
            if (!Opened(from) || !Directory(from.Value, dst, entry.HostName, entry.DosName))
                return false;
            // A directory of a move that still holds what was passed by stays.
            if (m_move && g_ops.SkippedSpecials == skipped) {
                // By now the walk has taken each entry out of this directory, files by MoveAcross
                // and directories by this very step one level deeper. It can go only after its
                // contents.
                if (pc::DosError error
                    = pc::RemoveEntry(src, entry.HostName, pc::EntryKind::Directory)) {
                    FailWith(error);
                    return false;
                }
            }
            // The levels below wrote their own directories into the window; the following entries
            // go into this one again.
            ShowTarget(dst);
            return true;
        }

        bool FileOrLink(
            const pc::HostDirectory& src, const pc::HostDirectory& dst, const pc::HostEntry& entry)
        {
            const std::string line
                = "Datei " + entry.DosName + " wird " + (m_move ? "verschoben" : "kopiert");
            WriteDialogRow(g_ops.ProgressWindow, 2, 2, Padded(line, entry.DosName));
            // A move goes through MoveAcross, which does not replace an existing file, while the
            // copy below does. In both, a link inside the tree is carried over as a link, not as
            // the file it points to.
            if (m_move)
                return MoveAcross(src, entry, dst, entry.HostName, g_ops.ProgressWindow);
            if (entry.Kind == pc::EntryKind::Link) {
                pc::DosError error = pc::CopyLink(src, entry.HostName, dst, entry.HostName, true);
                if (error)
                    FailWith(error);
                return !error;
            }
            return CopyEntry(src, entry.HostName, dst, entry.HostName,
                { .FollowSourceLink = false, .ReplaceExisting = true }, g_ops.ProgressWindow);
        }

        void ShowTarget(const pc::HostDirectory& dst)
        {
            // Blanks first, since paths differ in length and the end of a longer one would stay
            // visible.
            ClearRow(g_ops.ProgressWindow, 1, 4, 70);
            WriteDialogRow(g_ops.ProgressWindow, 2, 4, "nach " + dst.DosPath());
        }

        bool m_move;
    };

    void RefuseIntoItself(int operation)
    {
        // DosFailed is not set here: the user has been told, and RunTree would otherwise put a
        // second box on top of this one.
        const bool move = operation == TreeMove;
        tk::MessageBox(tk::ButtonsOk, tk::PictureStop,
            std::string("Ein Verzeichnis kann nicht in sich|selbst ")
                + (move ? "verschoben" : "kopiert") + " werden !",
            move ? "Verzeichnis verschieben" : "Verzeichnis kopieren");
    }

    // --- the question loop ---

    class FileOperationRun {
    public:
        FileOperationRun(int panel, int selector, std::string_view title, std::string_view verb,
            std::string_view target, OperationKind kind)
            : m_panel(panel)
            , m_selector(selector)
            , m_title(title)
            , m_verb(verb)
            , m_target(target)
            , m_kind(kind)
        {
        }

        // The outer loop takes one item after another, the inner one repeats the question for the
        // same item. The inner loop goes round again only when Act wants another answer, which
        // happens for a directory's empty new name; a skip or a stop leaves it.
        void Execute()
        {
            Open();
            bool stop = false;
            while (!stop) {
                tk::CloseDosWindow();
                if (!NextItem())
                    break;
                for (;;) {
                    const Answer answer = Ask();
                    if (answer == Answer::Stop)
                        stop = true;
                    if (answer != Answer::Act)
                        break;
                    const Outcome outcome = Act();
                    if (outcome == Outcome::AskAgain)
                        continue;
                    stop = outcome == Outcome::Stop;
                    break;
                }
                // A single entry or a directory ends the run after one round, whatever the answer
                // was. Only tagged entries go on to the next item.
                if (Single())
                    stop = true;
            }
            tk::CloseDialog(m_form);
        }

    private:
        enum class Answer { Act, Skip, Stop };
        enum class Outcome { Next, Stop, AskAgain };

        Panel& ThePanel() { return Panels().Panels[m_panel]; }
        // An index of 0 or more is one entry and DirectorySelector is the directory. What remains
        // is TaggedSelector, the one case with several items.
        bool Single() const { return m_selector >= 0 || m_selector == DirectorySelector; }
        bool ForDirectory() const { return m_selector == DirectorySelector; }

        void Open()
        {
            ClearFailure();
            g_ops.CancelRequested = false;
            const bool single_entry = m_selector >= 0;
            m_form = tk::OpenDialog(12, 9, 54, 7, 0x77, 0x70, 0x9F, m_title);
            // Enter is to fit the usual case: "~Ja" is the default for one entry, "All~e" for
            // several. For one entry or a rename "All~e" is off, since each rename needs its own
            // name.
            const auto flag = [](bool on, uint16_t bit) { return on ? bit : uint16_t(0); };
            tk::AddButton(2, 7, 10, "~Ja", IdYes | flag(single_entry, tk::ControlDefault), m_form);
            tk::AddButton(16, 7, 10, "~Nein", IdNo, m_form);
            tk::AddButton(30, 7, 10, "All~e",
                IdAll | flag(!single_entry, tk::ControlDefault)
                    | flag(single_entry || m_kind == OpRename, tk::ControlDisabled),
                m_form);
            tk::AddButton(44, 7, 10, "~Abbruch", CancelButtonId, m_form);
            // Has to mirror the state of the button, because Enter on the default button delivers
            // IdAll even when the button is off. Ask then takes it as a plain yes.
            m_all_enabled = !single_entry && m_kind != OpRename;
            const Settings& s = Startup().Setting;
            if (m_kind == OpCopy) {
                PlaySample(s.CopyReq);
            } else if (m_kind == OpDelete || m_kind == OpDeleteDir) {
                tk::AddCheckBox(
                    2, 5, 18, s.ProtectErase ? 1 : 0, IdWipe, "S~icherheitslöschen"_cp437, m_form);
                PlaySample(s.DelReq);
            } else if (m_kind == OpRename) {
                tk::AddItem(m_new_name, "");
                tk::AddInputLine(2, 5, 13, 1, 13, NameCharacters(), m_new_name, "N~euer Name",
                    IdNewName, m_form);
                tk::FocusControl(IdNewName, m_form);
            }
        }

        bool NextItem()
        {
            Panel& p = ThePanel();
            if (m_selector == TaggedSelector) {
                // NextTaggedEntry moves m_index on and fills in name and directory; an empty name
                // marks the end of the tagged entries.
                NextTaggedEntry(m_panel, m_index, m_name, m_dir);
                // The identity has to be fetched anew for each item. A value left from the
                // previous one would make the lookup refuse a perfectly good file.
                m_host = m_index >= 0 ? p.Entries[static_cast<size_t>(m_index)].Host
                                      : pc::HostIdentity {};
                return !m_name.Empty();
            }
            // Without this the same entry would come up again and again, since only tagged entries
            // have a natural end.
            if (m_started)
                return false;
            m_started = true;
            m_dir = p.Dir;
            if (ForDirectory()) {
                // For a directory the name comes in through the target parameter. The cursor's
                // host identity is taken only if the entry there has that very name; otherwise the
                // identity stays unknown.
                m_name = m_target;
                if (CursorOnDirectory(p) && CursorEntry(p).Name == m_name)
                    m_host = CursorEntry(p).Host;
                // Open treats a directory like a group and makes "All~e" the default. Switching it
                // off here, together with m_all_enabled, turns Enter into a yes for this one
                // directory.
                tk::DisableControl(IdNo, m_form);
                tk::DisableControl(IdAll, m_form);
                m_all_enabled = false;
            } else if (m_selector <= p.Last) {
                // The index is checked against p.Last first. With an index beyond the end the name
                // stays empty and the run ends without a question.
                m_name = p.Entries[static_cast<size_t>(m_selector)].Name.View();
                m_host = p.Entries[static_cast<size_t>(m_selector)].Host;
            }
            return !m_name.Empty();
        }

        void ShowQuestion()
        {
            ClearRow(m_form, 2, 2, 50);
            if (ForDirectory()) {
                WriteDialogRow(m_form, 2, 2, "Verzeichnis: " + m_name.Str());
                if (m_kind == OpDeleteDir)
                    WriteDialogRow(m_form, 2, 3,
                        "Soll das Verzeichnis wirklich " + m_verb.Str() + " werden ?");
            } else {
                WriteDialogRow(m_form, 2, 2, "Datei: " + m_name.Str());
                if (m_kind != OpRename) {
                    WriteDialogRow(m_form, 2, 3, "Soll die Datei " + m_verb.Str() + " werden ?");
                    if (!m_target.Empty())
                        WriteDialogRow(m_form, 2, 5, "Zielverzeichnis: " + m_target.Str() + "\\");
                }
            }
            if (m_kind == OpRename) {
                if (!ForDirectory()) {
                    // The line starts with the old name, so a small change needs little typing.
                    // For a directory it is left as it is.
                    tk::SetItemText(m_new_name, 0, m_name);
                    tk::RedrawControl(IdNewName, m_form);
                }
                tk::FocusControl(IdNewName, m_form);
            }
        }

        void ToggleWipe()
        {
            // Changes the setting itself, not a copy for this run: the delete reads ProtectErase
            // for each file, so the choice holds from the next file on and remains after the
            // dialog is closed.
            tk::ToggleCheck(IdWipe, m_form);
            Startup().Setting.ProtectErase = tk::IsChecked(IdWipe, m_form);
        }

        void EnterAllMode()
        {
            m_all = true;
            const Settings& s = Startup().Setting;
            if (m_kind == OpCopy)
                PlaySample(s.CopyAll);
            else if (m_kind == OpDelete)
                PlaySample(s.DelAll);
            // "~Abbruch" and the wiping check box stay usable: these are the two things LookOnce
            // still reacts to.
            tk::DisableControl(IdYes, m_form);
            tk::DisableControl(IdNo, m_form);
            tk::DisableControl(IdAll, m_form);
        }

        // All-mode: one look for an event without waiting; the action follows unless it
        // is a cancel.
        Answer LookOnce()
        {
            // RunDialog is entered only when input is waiting, so the files follow one another
            // without a pause. Switching the wiping here takes effect for the file that comes
            // next, as the action follows directly.
            if (!InputForDialog())
                return Answer::Act;
            tk::DialogEvent event;
            if (tk::RunDialog(m_form, event) != tk::ResultCommand)
                return Answer::Act;
            if (event.Id == CancelButtonId || event.Id == tk::IdEsc)
                return Answer::Stop;
            if (event.Id == IdWipe)
                ToggleWipe();
            return Answer::Act;
        }

        Answer Ask()
        {
            if (m_all)
                return LookOnce();
            ShowQuestion();
            for (;;) {
                tk::DialogEvent event;
                if (tk::RunDialog(m_form, event) != tk::ResultCommand)
                    continue; // nothing, or a mere move of the focus
                switch (event.Id) {
                case IdAll:
                    if (!m_all_enabled)
                        return Answer::Act; // Enter on the default button that is off
                    EnterAllMode();
                    return Answer::Act;
                case IdWipe:
                    ToggleWipe();
                    ShowQuestion();
                    continue;
                case IdNewName:
                    // A click outside the field ends the line too, but is no yes. The loop goes on
                    // so that the click can reach the button it was meant for.
                    if (EnterEndedTheLine())
                        return Answer::Act;
                    continue;
                case CancelButtonId:
                case tk::IdEsc:
                    return Answer::Stop;
                case IdYes:
                    return Answer::Act;
                case IdNo:
                    // For one entry "no" ends the run. Among tagged entries it passes over this
                    // one and the next is asked about.
                    return m_selector >= 0 ? Answer::Stop : Answer::Skip;
                default:
                    continue;
                }
            }
        }

        Outcome Act()
        {
            ClearRow(m_form, 2, 3, 50);
            PathString new_name;
            if (m_kind == OpRename) {
                tk::GetItemText(m_new_name, 0, new_name);
                // An empty name is no rename. A directory is asked about again, a single file ends
                // the run, and among tagged files this one keeps its name and the next follows.
                if (new_name.Empty()) {
                    if (ForDirectory())
                        return Outcome::AskAgain;
                    return m_selector >= 0 ? Outcome::Stop : Outcome::Next;
                }
            }
            ClearRow(m_form, 2, 2, 50);
            WriteDialogRow(m_form, 2, 2,
                (ForDirectory() ? "Verzeichnis " : "Datei ") + m_name.Str() + " wird "
                    + m_verb.Str());
            switch (m_kind) {
            case OpCopy:
            case OpMove:
            case OpDelete:
                ActOnEntry();
                break;
            case OpDeleteDir:
                DeleteDirectoryAction(m_dir, m_name, m_host);
                break;
            case OpRename:
                RenameAction(m_dir, m_name, new_name, m_host);
                tk::FocusControl(IdNewName, m_form);
                break;
            }
            // Looked at before Failed, so that a cancel ends the run without an error box.
            if (g_ops.CancelRequested)
                return Outcome::Stop;
            // The first error ends the run for the remaining tagged entries as well; those already
            // done stay done.
            if (Failed()) {
                tk::ShowDosError(m_name);
                return Outcome::Stop;
            }
            return ForDirectory() ? Outcome::Stop : Outcome::Next;
        }

        // Copy, move and delete of the item through the run's open directories.
        void ActOnEntry()
        {
            // The flag may still stand from the previous item. Cleared here, Failed in Act speaks
            // of this item alone.
            ClearFailure();
            const pc::HostDirectory* from = m_places.Source(m_dir);
            if (!from)
                return;
            auto entry = m_places.SourceEntry(m_name, m_host);
            if (!Opened(entry))
                return;
            // The delete leaves before the target is opened, as it needs none and m_target may be
            // empty.
            if (m_kind == OpDelete) {
                DeleteEntry(*from, entry.Value);
                return;
            }
            const pc::HostDirectory* to = m_places.Target(m_target);
            if (!to)
                return;
            TargetNames* names = m_places.Names();
            // A move puts no question about an existing file. For a copy the question is skipped
            // once "~Immer überschreiben" was chosen; a "~Nein" copies nothing and sets no
            // failure, so the run goes on with the next item.
            if (m_kind == OpMove) {
                MoveEntryTo(*from, entry.Value, *to, m_name, m_form, names);
            } else if (m_always
                || AskOverwriteFor(*from, entry.Value, *to, m_name, m_always, names)) {
                ClearFailure();
                CopyEntryTo(*from, entry.Value, *to, m_name, m_form, names);
            }
        }

        int m_panel;
        int m_selector;
        PathString m_title, m_verb, m_target;
        OperationKind m_kind;
        tk::DialogForm* m_form = nullptr;
        tk::ListItem* m_new_name = nullptr; // freed with the form
        bool m_all = false;
        bool m_all_enabled = false;
        bool m_always = false; // "~Immer überschreiben"
        bool m_started = false;
        // Starts before the first entry. NextTaggedEntry advances it, and NextItem reads a
        // negative value as "no entry, no host file".
        int m_index = -1;
        PathString m_name, m_dir;
        pc::HostIdentity m_host; // the host file the entry stood for
        RunPlaces m_places;
    };

    // --- the commands ---

    // A path for one row of the "DOS-Fehler" box: a longer one keeps its drive and its end,
    // from a "\" on, so the name itself shows.
    std::string FittingPath(const std::string& path)
    {
        constexpr size_t Width = 48;
        if (path.size() <= Width || path.size() < 3)
            return path;
        // For a path of 60 characters the head is "C:\..." with 6, so the last 42 are taken as the
        // tail. The tail then loses what stands before its first "\", so that it does not begin in
        // the middle of a name; the result has at most 48 characters.
        const std::string head = path.substr(0, 3) + "...";
        std::string tail = path.substr(path.size() - (Width - head.size()));
        const size_t cut = tail.find('\\');
        // A "\" in the last place does not count: cutting there would leave nothing of the name.
        if (cut != std::string::npos && cut + 1 < tail.size())
            tail = tail.substr(cut);
        return head + tail;
    }

    // The FIFOs, sockets and devices a tree operation passed by, in one "DOS-Fehler" box: the
    // first one's path, how many others there were, and why.
    void ReportSkippedSpecials()
    {
        const std::string denied = tk::DosErrorText(pc::DosAccessDenied).Str();
        // Three passed by give "und 2 weitere: " before the reason; a single one gives the reason
        // alone. The count must be at least 1 here, which RunTree checks before the call.
        const int others = g_ops.SkippedSpecials - 1;
        tk::SetPendingErrorText(
            others > 0 ? "und " + std::to_string(others) + " weitere: " + denied : denied);
        tk::ShowDosError(FittingPath(g_ops.SkippedSpecial));
    }

    // Runs the tree operation in its progress window and reports what went wrong.
    // The source is the directory under the cursor: when it has gone or another one holds
    // its name, that is said for it and nothing is copied or moved.
    void RunTree(std::string_view source, std::string_view target, TreeMode mode, int operation)
    {
        const FileEntry& entry = CursorEntry(ActivePanelRecord());
        // Checked before the progress window opens, so that the error names the directory itself
        // and no window flashes up. CopyTree checks the identity once more, as things may change
        // in between.
        if (entry.Host.Known()) {
            auto bound = pc::DosPathOfEntry(DosDirectoryPath(ActivePanelRecord().Dir), entry.Host);
            if (bound.Failed()) {
                // "File not found" becomes "path not found", since the entry is a directory.
                ShowEntryError(entry.Name.View(),
                    bound.Error == pc::DosFileNotFound ? pc::DosError(pc::DosPathNotFound)
                                                       : bound.Error);
                return;
            }
        }
        OpenProgressWindow(
            operation == TreeMove ? "Verzeichnis verschieben" : "Verzeichnis kopieren");
        // CopyTree draws and looks for a cancel through the window opened just above. The window
        // is closed before the results are looked at, so an error box does not stand over it.
        CopyTree(source, target, mode, operation, entry.Host);
        CloseProgressWindow();
        if (Failed()) {
            tk::ShowDosError(target);
        } else if (g_ops.SkippedSpecials > 0 && !g_ops.CancelRequested) {
            ReportSkippedSpecials();
        }
    }

    bool IsSearchResult(const Panel& p)
    {
        // The field holds either the free space or, for a list of search results, a marker value.
        // Anything that computes with FreeBytes has to rule out the marker first.
        return p.FreeBytes == SearchResultMarker;
    }
} // namespace

tk::CharSet PathCharacters()
{
    tk::CharSet allowed
        = tk::CharRange('A', 'Z') | tk::CharRange('a', 'z') | tk::CharRange('0', '9');
    for (char c : std::string_view("!$&()-_@,.:\\"))
        allowed.set(static_cast<uint8_t>(c));
    // CP437 holds each of these letters in one byte above 127. Where char is signed such a byte is
    // negative, and without the cast it would become an index far outside the set.
    for (char c : "äöüÄÖÜß"_cp437)
        allowed.set(static_cast<uint8_t>(c));
    return allowed;
}

// The names typed for a rename: no dot, no path.
tk::CharSet NameCharacters()
{
    tk::CharSet allowed = PathCharacters();
    for (char c : std::string_view(",.:\\"))
        allowed.reset(static_cast<uint8_t>(c));
    return allowed;
}

// The host copy services keep no DOS error of their own for function 59h, so the text
// of their error goes to the next "DOS-Fehler" box directly.
void FailWith(pc::DosError error)
{
    auto& dos = tk::DosServices();
    dos.DosFailed = 1;
    // The first text stays: a cause found deep down is not covered by a more general one on the
    // way up. The flag is set before this, so the failure counts in either case.
    if (!dos.PendingErrorText.Empty())
        return;
    if (error == pc::DosDiskFull)
        tk::SetPendingErrorText("Diskette/Platte voll");
    else
        tk::SetPendingErrorText(tk::DosErrorText(error).View());
}

// A directory as the DOS services take it: a root is "C:\", since "C:" is the drive's
// current directory.
std::string DosDirectoryPath(std::string_view dir)
{
    std::string d(dir);
    if (d.size() == 2 && d[1] == ':')
        d += '\\';
    return d;
}

// One trailing "\" removed, but a root keeps it.
std::string WithoutTrailingSlash(std::string_view path)
{
    std::string p(path);
    // "C:\TMP\" becomes "C:\TMP", while "C:\" stays, because "C:" would mean the drive's current
    // directory. A lone "\" is kept as well.
    if (p.size() > 1 && p.back() == '\\' && !(p.size() == 3 && p[1] == ':'))
        p.pop_back();
    return p;
}

void SplitDosPath(std::string_view path, std::string& dir, std::string& name)
{
    // "C:\TMP\A.TXT" gives "C:\TMP" and "A.TXT", "C:\A.TXT" gives "C:\" and "A.TXT". Without a
    // "\", "C:A.TXT" gives "C:" and "A.TXT", and plain "A.TXT" gives "." as its directory. A path
    // ending in "\" gives an empty name, so callers with directories strip it first.
    const size_t cut = path.find_last_of('\\');
    if (cut == std::string_view::npos) {
        const bool drive = path.size() >= 2 && path[1] == ':';
        dir = drive ? std::string(path.substr(0, 2)) : std::string(".");
        name = std::string(path.substr(drive ? 2 : 0));
        return;
    }
    dir = std::string(path.substr(0, cut));
    if (dir.size() == 2 && dir[1] == ':')
        dir += '\\';
    name = std::string(path.substr(cut + 1));
}

// Text in the dialog's own colour.
void WriteDialogRow(tk::DialogForm* form, int column, int row, std::string_view text)
{
    if (form)
        WriteCells(form, column, row, text, tk::FrameOf(*form).FillAttr);
}

bool InputForDialog()
{
    // The terminal is read first; the two counts would otherwise show only what an earlier look
    // had fetched.
    PumpInput();
    return pc::KeysWaiting() > 0 || tk::Dialogs().MouseQueued > 0;
}

// After an input line ended with its own command: true when Enter ended it, false for a
// click outside its field, whose release is still to come.
bool EnterEndedTheLine()
{
    uint16_t buttons = 0, x = 0, y = 0;
    // A button still held shows in the state, one already let go shows as queued mouse events;
    // only when there is neither was it Enter. Without a mouse, buttons stays 0 and Enter is the
    // one possibility.
    if (tk::Input().MousePresent)
        tk::GetMouseState(buttons, x, y);
    return buttons == 0 && tk::Dialogs().MouseQueued == 0;
}

FileOperationsState& FileOperations()
{
    return g_ops;
}

void ResetFileOperations()
{
    // Puts every field back, the sound player included, so PlaySound has to be set again
    // afterwards. A progress window must be closed before this: its pointer would be lost with the
    // form still on the screen.
    g_ops = {};
}

void ShowProgress(
    tk::DialogForm* dialog, int column, int row, int width, int64_t total, int64_t done)
{
    if (!dialog)
        return;
    // A total of 0, as for an empty file, becomes 1 to avoid a division by zero; with nothing done
    // the bar then stands at 0%.
    const double t = total <= 0 ? 1.0 : static_cast<double>(total);
    const double d = done <= 0 ? 0.0 : static_cast<double>(done);
    // The bar counts in half cells. Four columns of the width are set aside for the figures, so a
    // width of 20 gives 16 cells or 32 steps.
    const int steps = std::max(0, (width - 4) * 2);
    const int percent = static_cast<int>(std::clamp(std::lround(d / (t / 100.0)), 0L, 100L));
    // With 33 of 100 done and 32 steps this is 33 * 0.32 = 10.56, rounded to 11: five whole cells
    // and one half. The clamp holds the bar within its width when done runs past total.
    const int filled = static_cast<int>(
        std::clamp(std::lround(d * (steps / 100.0) / (t / 100.0)), 0L, static_cast<long>(steps)));
    // Three digits, "%" and a blank make five columns, which is why the bar begins at column + 5.
    WriteDialogRow(dialog, column, row, tk::IntToStr(percent, 3).Str() + "% ");
    // The whole bar is drawn empty before the filled part goes over it, so a bar that starts again
    // at 0 for the next file leaves nothing of the old one.
    WriteCells(
        dialog, column + 5, row, std::string(static_cast<size_t>(steps / 2), '\xDB'), BarEmptyAttr);
    WriteCells(dialog, column + 5, row, std::string(static_cast<size_t>(filled / 2), '\xDB'),
        BarFilledAttr);
    // CP437 character DD is the left half block, so the odd half step fills the left side of the
    // next cell.
    if (filled % 2)
        WriteCells(dialog, column + 5 + filled / 2, row, "\xDD", BarFilledAttr);
}

bool CancelAsked(tk::DialogForm* dialog)
{
    if (!dialog)
        return false;
    // Takes everything that is waiting, not just one event: a cancel behind some other keys is
    // found in the same look. Events other than a cancel are used up here and have no further
    // effect.
    while (dialog && InputForDialog()) {
        tk::DialogEvent event;
        if (tk::RunDialog(dialog, event) == tk::ResultCommand
            && (event.Id == tk::IdEsc || event.Id == CancelButtonId))
            return true;
    }
    return false;
}

bool PollCancel()
{
    return CancelAsked(g_ops.ProgressWindow);
}

void CopyFile(std::string_view source, std::string_view target, tk::DialogForm* dialog,
    const pc::HostIdentity& source_host)
{
    // Puts no question about a file already there; a caller that wants one calls AskOverwrite
    // first. Both directories are opened for this one file, so a run over many files goes through
    // RunPlaces instead.
    ClearFailure();
    const PathString src = source, tgt = target;
    if (src.Empty() || tgt.Empty()) {
        FailWith(pc::DosPathNotFound);
        return;
    }
    std::string src_dir, src_name, tgt_dir, tgt_name;
    SplitDosPath(src, src_dir, src_name);
    SplitDosPath(tgt, tgt_dir, tgt_name);
    auto from = pc::OpenDirectory(src_dir);
    if (!Opened(from))
        return;
    auto entry = pc::FindBoundEntry(from.Value, src_name, source_host);
    if (!Opened(entry))
        return;
    auto to = pc::OpenDirectory(tgt_dir);
    if (!Opened(to))
        return;
    CopyEntryTo(from.Value, entry.Value, to.Value, tgt_name, dialog);
}

void MoveFile(std::string_view source, std::string_view target, tk::DialogForm* dialog,
    bool /*same_drive*/, const pc::HostIdentity& source_host)
{
    // The flag for the same drive is not used: MoveEntryTo tries the rename and learns from the
    // host whether copying is necessary.
    ClearFailure();
    const PathString src = source, tgt = target;
    std::string src_dir, src_name, tgt_dir, tgt_name;
    SplitDosPath(src, src_dir, src_name);
    SplitDosPath(tgt, tgt_dir, tgt_name);
    auto from = pc::OpenDirectory(src_dir);
    if (!Opened(from))
        return;
    auto entry = pc::FindBoundEntry(from.Value, src_name, source_host);
    if (!Opened(entry))
        return;
    auto to = pc::OpenDirectory(tgt_dir);
    if (!Opened(to))
        return;
    MoveEntryTo(from.Value, entry.Value, to.Value, tgt_name, dialog);
}

namespace {
    std::string FileInfo(const pc::EntryStatus& status)
    {
        // The upper half is the DOS date, the lower the DOS time. 5A2F hex splits into day 15,
        // month 1 and year 45 after 1980, 73C0 hex into hour 14 and minute 30, which shows as
        // "15.01.25 14:30".
        const uint16_t date = static_cast<uint16_t>(status.PackedTime >> 16);
        const uint16_t time = static_cast<uint16_t>(status.PackedTime);
        auto two = [](int value) {
            std::string s = std::to_string(value % 100);
            return s.size() < 2 ? "0" + s : s;
        };
        // Right-aligned to seven places, so that the two files' lines stand below each other and
        // their sizes can be compared. The line then has 29 characters; a size of more than eight
        // digits pushes the end of the time past the limit of 30.
        std::string size = std::to_string(status.Size);
        if (size.size() < 7)
            size.insert(0, 7 - size.size(), ' ');
        std::string text = " " + size + " Bytes " + two(date & 31) + "." + two((date >> 5) & 15)
            + "." + two(1980 + (date >> 9)) + " " + two(time >> 11) + ":" + two((time >> 5) & 63);
        return text.substr(0, 30);
    }
} // namespace

bool AskOverwrite(std::string_view source_dir, std::string_view target_dir, std::string_view name,
    bool& always, const pc::HostIdentity& source_host)
{
    auto from = pc::OpenDirectory(DosDirectoryPath(source_dir));
    auto to = pc::OpenDirectory(DosDirectoryPath(target_dir));
    // The source is searched only if its directory opened; otherwise that error is carried on, so
    // one test below covers both.
    auto entry = from.Failed() ? pc::DosResult<pc::HostEntry> { .Error = from.Error }
                               : pc::FindBoundEntry(from.Value, name, source_host);
    if (to.Failed() || entry.Failed()) {
        ClearFailure();
        return true; // the copy reports it
    }
    return AskOverwriteFor(from.Value, entry.Value, to.Value, name, always);
}

namespace {
    bool AskOverwriteFor(const pc::HostDirectory& from, const pc::HostEntry& entry,
        const pc::HostDirectory& to, std::string_view name, bool& always, TargetNames* names)
    {
        // A destructor does this so that each return, early or late, leaves DosFailed clear:
        // asking is no operation and must not look like a failed one.
        struct ClearAtEnd {
            ~ClearAtEnd() { ClearFailure(); }
        } clear_at_end;
        std::string host_name;
        // True here means "go on", not "overwrite": the copy works out the same name, meets the
        // same error and reports it.
        if (TargetHostName(to, name, entry, host_name, names))
            return true;
        // The name comes from the same function the copy uses, so the question is about exactly
        // the file that would be replaced, a case twin included.
        const pc::EntryStatus existing = pc::StatusOf(to, host_name);
        if (!existing.Exists)
            return true;
        const pc::EntryStatus incoming = pc::StatusOf(from, entry.HostName);
        tk::DialogForm* form
            = tk::OpenDialog(11, 8, 58, 6, 0x77, 0x70, 0x9F, "Datei überschreiben"_cp437);
        tk::AddButton(3, 6, 10, "~Ja", IdOverwrite | tk::ControlDefault, form);
        tk::AddButton(17, 6, 10, "~Nein", IdKeep, form);
        tk::AddButton(31, 6, 25, "~Immer überschreiben"_cp437, IdAlways, form);
        tk::AddText(2, 2, "ACHTUNG !!", form);
        tk::AddText(2, 3, std::string("Überschreibe "_cp437) + FileInfo(existing), form);
        tk::AddText(2, 4, "         mit " + FileInfo(incoming), form);
        bool go_ahead = false;
        // Only the three buttons end the loop; Esc does nothing, so replacing or keeping is a
        // deliberate answer.
        for (;;) {
            tk::DialogEvent event;
            if (tk::RunDialog(form, event) != tk::ResultCommand)
                continue;
            if (event.Id == IdOverwrite || event.Id == IdAlways) {
                go_ahead = true;
                // Raised but never lowered, as the caller keeps the flag across many files and
                // skips the question once it is set.
                always = always || event.Id == IdAlways;
                break;
            }
            if (event.Id == IdKeep)
                break;
        }
        tk::CloseDialog(form);
        return go_ahead;
    }
} // namespace

void CopyTree(std::string_view source, std::string_view target, TreeMode mode, int operation,
    const pc::HostIdentity& source_host)
{
    ClearFailure();
    // The walk counts upwards and RunTree reads the count afterwards, so it must start at 0 for
    // each tree, even when this call ends early.
    g_ops.SkippedSpecial.clear();
    g_ops.SkippedSpecials = 0;
    const PathString src_text = source, tgt_text = target;
    // The trailing "\" has to go before the split, or the name of the source directory would come
    // out empty.
    const std::string src_path = WithoutTrailingSlash(src_text),
                      tgt_path = WithoutTrailingSlash(tgt_text);
    std::string parent_dir, name;
    SplitDosPath(src_path, parent_dir, name);
    std::string into_dir = DosDirectoryPath(tgt_path), new_name;
    if (mode == TreeCreateTarget)
        SplitDosPath(tgt_path, into_dir, new_name); // the target itself is made
    auto parent = pc::OpenDirectory(parent_dir);
    if (!Opened(parent))
        return;
    auto entry = pc::FindBoundEntry(parent.Value, name, source_host);
    if (entry.Error == pc::DosFileNotFound) {
        FailWith(pc::DosPathNotFound); // the directory the panel showed is gone
        return;
    }
    if (!Opened(entry))
        return;
    auto into = pc::OpenDirectory(into_dir);
    if (!Opened(into))
        return;
    auto src = pc::OpenDirectory(DosDirectoryPath(src_path)); // a link chosen by itself is followed
    if (!Opened(src))
        return;
    // The name was checked above, but the directory was opened by its path a moment later. A link
    // is left out of the comparison: opening follows it, so the identity found is that of the
    // directory behind it.
    if (source_host.Known() && entry.Value.Kind == pc::EntryKind::Directory
        && (src.Value.Device() != source_host.Device || src.Value.Inode() != source_host.Inode)) {
        FailWith(pc::DosPathNotFound); // another directory took the name meanwhile
        return;
    }
    // Must come before anything is made. Otherwise the walk would list the directory it had just
    // created inside the source and go on copying it into itself without end.
    if (pc::IsSameOrBelow(into.Value, src.Value)) {
        RefuseIntoItself(operation);
        return;
    }
    const bool move = operation == TreeMove;
    std::string host_name = entry.Value.HostName, dos_name = entry.Value.DosName;
    if (mode == TreeCreateTarget) {
        host_name = pc::Cp437ToUtf8(pc::DosNameAsGiven(new_name));
        // May come out empty for a name that is no DOS name; TreeWalk::Directory refuses that.
        dos_name = pc::NormalizeDosName(new_name);
    }
    if (move && mode != TreeIntoTarget) {
        // One rename where the host can; a link moves as a link.
        pc::DosError error
            = pc::MoveEntry(parent.Value, entry.Value.HostName, into.Value, host_name);
        // A link must not reach the walk below: src is the directory it points to, and the walk
        // would empty that one instead of moving the link.
        if (error == pc::DosNotSameDevice && entry.Value.Kind == pc::EntryKind::Link)
            MoveAcross(parent.Value, entry.Value, into.Value, host_name, g_ops.ProgressWindow);
        else if (error != pc::DosNotSameDevice && error)
            FailWith(error);
        // Only a real directory whose target lies on another device goes on from here; in all
        // other cases the rename has settled the matter, well or badly.
        if (error != pc::DosNotSameDevice || entry.Value.Kind == pc::EntryKind::Link)
            return;
    }
    TreeWalk walk(operation);
    const bool done = mode == TreeIntoTarget
        ? walk.Contents(src.Value, into.Value)
        : walk.Directory(src.Value, into.Value, host_name, dos_name);
    // The top directory goes last, and only if the walk finished with nothing passed by: a skipped
    // file is still somewhere below it.
    if (done && move && g_ops.SkippedSpecials == 0) {
        pc::DosError error
            = pc::RemoveEntry(parent.Value, entry.Value.HostName, pc::EntryKind::Directory);
        if (error)
            FailWith(error);
    }
}

void RunFileOperation(int panel, int selector, std::string_view title, std::string_view verb,
    std::string_view target, OperationKind kind)
{
    FileOperationRun run(panel, selector, title, verb, target, kind);
    run.Execute();
}

PathString AskTreeTarget(std::string_view directory, int operation, TreeMode& mode)
{
    const bool copy = operation == TreeCopy;
    const std::string word = copy ? "kopieren" : "verschieben";
    tk::DialogForm* form = tk::OpenDialog(7, 8, 66, 6, 0x77, 0x70, 0x9F, "Verzeichnis " + word);
    tk::AddText(2, 1, word + " aller Dateien und Verzeichnise von", form);
    tk::AddText(2, 2, std::string(directory) + "\\", form);
    tk::ListItem* list = nullptr;
    tk::AddItem(list, OtherPanelRecord().Dir);
    // The toolkit's longest input line: a path as long as the panels show fits.
    tk::AddInputLine(2, 4, 64, 1, tk::InputLineCapacity, PathCharacters(), list, "~Zielverzeichnis",
        IdTarget, form);
    if (copy)
        tk::AddCheckBox(2, 6, 23, 1, IdCreateNamed, "erstelle ~Verzeichnis", form);
    tk::AddButton(38, 6, 10, "O~K", IdTreeOk | tk::ControlDefault, form);
    tk::AddButton(54, 6, 10, "~Abbruch", CancelButtonId, form);
    tk::FocusControl(IdTarget, form);
    bool ok = false;
    for (;;) {
        tk::DialogEvent event;
        if (tk::RunDialog(form, event) != tk::ResultCommand)
            continue;
        // Enter in the input line counts as "O~K", a click elsewhere does not.
        if (event.Id == IdTreeOk || (event.Id == IdTarget && EnterEndedTheLine())) {
            ok = true;
            break;
        }
        if (event.Id == CancelButtonId || event.Id == tk::IdEsc)
            break;
        if (event.Id == IdCreateNamed)
            tk::ToggleCheck(IdCreateNamed, form);
    }
    PathString chosen;
    if (ok) {
        // Text and check box are read before CloseDialog, since they belong to the form. After a
        // cancel chosen stays empty and mode is untouched, so callers test the path first.
        tk::GetItemText(list, 0, chosen);
        // A move has no check box, and the order of the test keeps it from being asked for: a move
        // is a TreeCreateNamed in any case.
        mode = !copy || tk::IsChecked(IdCreateNamed, form) ? TreeCreateNamed : TreeIntoTarget;
    }
    tk::CloseDialog(form);
    return chosen;
}

tk::DialogForm* OpenProgressWindow(std::string_view title)
{
    tk::DialogForm* form = tk::OpenDialog(7, 11, 66, 4, 0x33, 0x30, 0x9F, title);
    tk::AddButton(tk::AlignRight | 2, 2, 10, "~Abbruch",
        static_cast<uint16_t>(CancelButtonId | tk::ControlDefault), form);
    // Every call needs its CloseProgressWindow before the next one, since a second window would
    // replace the pointer to the first. Setting up the window also clears a cancel left from an
    // earlier operation.
    g_ops.ProgressWindow = form;
    g_ops.CancelRequested = false;
    return form;
}

void CloseProgressWindow()
{
    tk::CloseDialog(g_ops.ProgressWindow);
    // The drawing and cancel functions take nullptr as "no window" and do nothing; an old pointer
    // would lead them into a closed form.
    g_ops.ProgressWindow = nullptr;
}

bool CopyCommand()
{
    Panel& p = ActivePanelRecord();
    const Panel& other = OtherPanelRecord();
    const int self = Panels().ActivePanel;
    PathString target;
    // A directory under the cursor goes first, even when files are tagged; the tags count only
    // with the cursor elsewhere.
    if (CursorOnDirectory(p)) {
        TreeMode mode = TreeCreateNamed;
        const std::string source = JoinDosPath(p.Dir, CursorEntry(p).Name);
        target = AskTreeTarget(source, TreeCopy, mode);
        // Copying into the directory the panel shows would put the tree onto itself. An empty
        // target means that the dialog was cancelled.
        if (target.Empty() || SameTextUpper(target, p.Dir))
            return false;
        RunTree(source, target, mode, TreeCopy);
    } else if (IsFileEntry() || p.TaggedCount > 0) {
        target = AskFileName("Datetei(en) kopieren", "~Zielverzeichnis", other.Dir);
        if (target.Empty() || SameTextUpper(target, p.Dir))
            return false;
        RunFileOperation(
            self, FileSelector(p), CountTitle(p, " Datei(en) kopieren"), "kopiert", target, OpCopy);
    } else {
        return false;
    }
    if (SameTextUpper(target, other.Dir))
        RedrawOtherPanel();
    return false; // the current panel keeps its listing and its tags
}

bool MoveCommand()
{
    if (SameDirectory())
        return false;
    Panel& p = ActivePanelRecord();
    const int self = Panels().ActivePanel;
    if (CursorOnDirectory(p)) {
        TreeMode mode = TreeCreateNamed;
        const std::string source = JoinDosPath(p.Dir, CursorEntry(p).Name);
        const PathString target = AskTreeTarget(source, TreeMove, mode);
        // Compared with the directory itself, where the copy compares with the directory it lies
        // in.
        if (target.Empty() || SameTextUpper(target, source))
            return false;
        RunTree(source, target, TreeCreateNamed, TreeMove);
        if (SameTextUpper(target, OtherPanelRecord().Dir))
            RedrawOtherPanel();
        PushPosition(p, 0, 0);
        return true;
    }
    if (!IsFileEntry() && p.TaggedCount == 0)
        return false;
    // Files go to the other panel's directory without a question for the target; only the question
    // loop follows.
    const PathString target = OtherPanelRecord().Dir;
    RunFileOperation(self, FileSelector(p), CountTitle(p, " Datei(en) verschieben"), "verschoben",
        target, OpMove);
    RedrawOtherPanel();
    // The files have moved, but a list of search results is no directory that could be read anew,
    // so it stays as it is.
    if (IsSearchResult(p))
        return false;
    PushPosition(p, 0, 0);
    return true;
}

int FileSelector(const Panel& p)
{
    // Tags win over the cursor. Otherwise the index is the first visible entry plus the cursor's
    // row: Top 10 and Cursor 3 give entry 13.
    return p.TaggedCount > 0 ? TaggedSelector : p.Top + p.Cursor;
}

std::string CountTitle(const Panel& p, std::string_view what)
{
    // No tags means the one file under the cursor, so the count is at least 1. The blank between
    // number and word has to come with the text passed in.
    return tk::IntToStr(std::max(p.TaggedCount, 1)).Str() + std::string(what);
}

} // namespace fm
