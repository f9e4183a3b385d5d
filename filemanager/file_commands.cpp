/*
 * Deletes, renames and creates entries, changes attributes, and starts these jobs for the active
 * panel. The commands at the end choose between the directory under the cursor and files, then
 * hand over to RunFileOperation, the attribute dialog or a DOS call. The delete and rename actions
 * work on one entry: they open its directory, look the entry up by name and host identity, and act
 * relative to that open directory. They return no result; they clear DosFailed first and report
 * errors through FailWith or Note. Deleting a whole tree also needs the shared progress window and
 * can be cancelled between entries.
 */
#include "filemanager/file_commands.h"

#include "filemanager/file_operations.h"
#include "filemanager/macros.h"
#include "filemanager/panel_loop.h"
#include "filemanager/panels.h"
#include "filemanager/startup.h"
#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/file_copy.h"
#include "toolkit/dialogs.h"
#include "toolkit/dos.h"
#include "toolkit/input_lines.h"
#include "toolkit/strings.h"

#include <algorithm>
#include <string>

namespace fm {

namespace {
    constexpr uint16_t IdTreeYes = 100;
    constexpr uint16_t IdTreeNo = 102;

    constexpr uint16_t IdAttrOk = 100;
    constexpr uint16_t IdAttrNo = 102;
    constexpr uint16_t IdAttrGlobal = 103;
    constexpr uint16_t IdAttrFile = 104;
    constexpr uint16_t IdAttrSystem = 105;
    constexpr uint16_t IdAttrReadOnly = 106;
    constexpr uint16_t IdAttrHidden = 107;
    constexpr uint16_t IdAttrArchive = 108;

    constexpr uint16_t IdNewOk = 100;
    constexpr uint16_t IdNewName = 102;

    // The table creates the boxes, shows an entry's attributes in them and collects the ticks
    // again, so the three cannot disagree about which box means which bit.
    struct AttributeBox {
        int Id;
        uint8_t Bit;
        int Row;
        std::string_view Label;
    };
    // In the order of the dialog: System, Read Only, Hidden, Archive.
    constexpr AttributeBox g_boxes[] = {
        { IdAttrSystem, AttrSystem, 3, "~System" },
        { IdAttrReadOnly, AttrReadOnly, 4, "~Read Only" },
        { IdAttrHidden, AttrHidden, 5, "~Hidden" },
        { IdAttrArchive, AttrArchive, 6, "Ar~chive" },
    };

    // Called at the start of an action, so that a failure left by an earlier one is not taken for
    // its own.
    void ClearFailure()
    {
        tk::DosServices().DosFailed = 0;
    }

    // A DOS service that keeps its own error for function 59h.
    void Note(pc::DosError error)
    {
        tk::DosServices().DosFailed = error != pc::DosOk ? 1 : 0;
    }

    // Fills up by the length of the name, not of the whole text: "Lösche ABC.TXT" has a name of 7
    // and gets 13 blanks, 27 characters in all. Names of up to 20 characters thus give equally
    // long rows, and a short one overwrites a longer one before it. The max keeps a longer name
    // from turning into a huge unsigned count.
    std::string Padded(std::string_view text, std::string_view name)
    {
        std::string s(text);
        s.append(static_cast<size_t>(std::max<int>(0, 20 - static_cast<int>(name.size()))), ' ');
        return s;
    }

    void ClearRow(tk::DialogForm* form, int row)
    {
        WriteDialogRow(form, 1, row, std::string(70, ' '));
    }

    // Turns a host error into a yes or no and reports it on the way; the rename uses it for its
    // move as well. True means the step succeeded.
    bool Removed(pc::DosError error)
    {
        if (error)
            FailWith(error);
        return !error;
    }

    // Deletes what a directory holds, level by level, by host name: links go as links, and
    // nothing outside the directory is touched.
    class TreeDelete {
    public:
        // Empties dir but leaves dir itself to the caller. The listing is taken in full before the
        // first removal, so deleting does not disturb the walk. The first error or a cancel ends
        // all levels at once; what was deleted by then stays deleted. An empty directory gives
        // true.
        bool Contents(const pc::HostDirectory& dir)
        {
            ShowPlace(dir);
            auto entries = pc::ListEntries(dir);
            if (entries.Failed()) {
                FailWith(entries.Error);
                return false;
            }
            for (const pc::HostEntry& entry : entries.Value) {
                tk::CloseDosWindow();
                // Asked before each entry, so a cancel never stops halfway through one. This false
                // comes without FailWith; CancelRequested is what tells it from an error.
                if (PollCancel()) {
                    FileOperations().CancelRequested = true;
                    return false;
                }
                if (!Entry(dir, entry))
                    return false;
            }
            return true;
        }

    private:
        bool Entry(const pc::HostDirectory& dir, const pc::HostEntry& entry)
        {
            if (entry.Kind == pc::EntryKind::Directory) {
                // Opened from the parent already held and by host name, not by a path put together
                // again, so the descent stays inside the tree.
                auto sub = pc::OpenSubdirectory(dir, entry.HostName, entry.DosName);
                if (sub.Failed()) {
                    FailWith(sub.Error);
                    return false;
                }
                if (!Contents(sub.Value))
                    return false;
                // Lets go of the subdirectory before it is removed, so it is not still held open
                // at that moment.
                sub = {};
                if (!Removed(pc::RemoveEntry(dir, entry.HostName, entry.Kind)))
                    return false;
                // The recursion left the subdirectory's path in the window; the remaining entries
                // belong to this one again.
                ShowPlace(dir);
                return true;
            }
            WriteDialogRow(FileOperations().ProgressWindow, 2, 2,
                Padded(std::string("Lösche "_cp437) + entry.DosName, entry.DosName));
            // The wipe has to come before the removal, while the name still leads to the data.
            // Links are not wiped, and the wipe's result is not looked at.
            if (entry.Kind == pc::EntryKind::File && Startup().Setting.ProtectErase)
                pc::WipeEntry(dir, entry.HostName);
            return Removed(pc::RemoveEntry(dir, entry.HostName, entry.Kind));
        }

        void ShowPlace(const pc::HostDirectory& dir)
        {
            tk::DialogForm* window = FileOperations().ProgressWindow;
            ClearRow(window, 3);
            WriteDialogRow(window, 2, 3, "in " + JoinDosPath(dir.DosPath(), ""));
        }
    };

    // A panel filled by a search carries a marker value in FreeBytes instead of a flag of its own.
    // Delete and rename ask for it so as not to read such a panel anew.
    bool IsSearchResult(const Panel& p)
    {
        return p.FreeBytes == SearchResultMarker;
    }

    // The part of a name before its last dot, and the extension behind it; dots in front
    // of a host name are no extension's.
    std::pair<std::string_view, std::string_view> SplitExtension(std::string_view name)
    {
        // Position of the first character that is not a dot. "REPORT.TXT" gives "REPORT" and
        // "TXT"; ".profile" has its last dot at 0, before lead = 1, and stays whole; "..." has no
        // such character and stays whole too. The results are views into name, which must outlive
        // them.
        const size_t lead = name.find_first_not_of('.');
        const size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || lead == std::string_view::npos || dot < lead)
            return { name, {} };
        return { name.substr(0, dot), name.substr(dot + 1) };
    }

    // The host name a rename gives: as typed, unless the entry shows under an alias and the
    // new name keeps the alias before its dot and changes only the extension, which then
    // goes onto the long host stem.
    std::string RenamedHostName(const pc::HostDirectory& dir, const pc::HostEntry& entry,
        std::string_view shown, std::string_view new_name)
    {
        const std::string typed = pc::Cp437ToUtf8(pc::DosNameAsGiven(new_name));
        auto found = pc::FindDosName(dir.HostPath(), shown);
        if (found.Failed() || !found.Value.Alias || found.Value.HostName != entry.HostName)
            return typed; // a plain name: nothing long to keep
        // Kept as named strings because the stems and extensions below are views into them.
        const std::string shown_upper = found.Value.DosName;
        const auto [shown_stem, shown_ext] = SplitExtension(shown_upper);
        const std::string new_upper = pc::NormalizeDosName(new_name);
        const auto [new_stem, new_ext] = SplitExtension(new_upper);
        // With "long report.text" shown as "LONGRE~1.TEX", typing "longre~1.doc" keeps the stem
        // and changes the extension, so the host name becomes "long report.doc". Typing
        // "REPORT.DOC" changes the stem and is taken as typed.
        if (new_stem != shown_stem || new_ext == shown_ext)
            return typed;
        const auto [host_stem, host_ext] = SplitExtension(entry.HostName);
        const std::string ext
            = pc::Cp437ToUtf8(SplitExtension(pc::DosNameAsGiven(new_name)).second);
        // An extension typed away leaves the bare stem, without a dot at its end.
        return ext.empty() ? std::string(host_stem) : std::string(host_stem) + "." + ext;
    }

    // After a delete or rename: the other panel when it shows the same directory, and this
    // one read anew from its top.
    bool RereadAfterChange(Panel& p, bool reread)
    {
        // Comes before the test of reread: the other panel is redrawn even when this one keeps its
        // list. The result is reread itself, which the commands pass on to their caller.
        if (SameDirectory())
            RedrawOtherPanel();
        if (!reread)
            return false;
        PushPosition(p, 0, 0);
        return true;
    }

    // The attribute dialog's answer for one entry.
    enum class AttributeAnswer { Apply, Skip, End };

    // Collects only the four bits that have a box; other bits come out as 0.
    uint8_t TickedBits(tk::DialogForm* form)
    {
        uint8_t bits = 0;
        for (const auto& box : g_boxes) {
            if (tk::IsChecked(box.Id, form))
                bits = static_cast<uint8_t>(bits | box.Bit);
        }
        return bits;
    }
} // namespace

// Resolves the path to an open directory and an entry in it, then leaves the deletion to
// DeleteEntry. A name that no longer belongs to host ends here with the look-up's error.
void DeleteFile(std::string_view path, const pc::HostIdentity& host)
{
    ClearFailure();
    const PathString kept = path;
    std::string dir, name;
    SplitDosPath(kept, dir, name);
    auto from = pc::OpenDirectory(dir);
    if (from.Failed()) {
        FailWith(from.Error);
        return;
    }
    auto entry = pc::FindBoundEntry(from.Value, name, host);
    if (entry.Failed()) {
        FailWith(entry.Error);
        return;
    }
    DeleteEntry(from.Value, entry.Value);
}

void DeleteEntry(const pc::HostDirectory& dir, const pc::HostEntry& entry)
{
    ClearFailure();
    if (entry.Kind == pc::EntryKind::Directory) {
        FailWith(pc::DosAccessDenied); // as function 41h answers for a directory
        return;
    }
    // A wipe that cannot be done does not stop the delete.
    if (entry.Kind == pc::EntryKind::File && Startup().Setting.ProtectErase)
        pc::WipeEntry(dir, entry.HostName);
    Removed(pc::RemoveEntry(dir, entry.HostName, entry.Kind));
}

// Empties the directory, then removes it. Progress goes to FileOperations().ProgressWindow, which
// DeleteDirectoryAction opens beforehand. After an error or a cancel the directory stays, with
// whatever had not been deleted yet.
void DeleteTree(std::string_view directory)
{
    ClearFailure();
    const PathString kept = directory;
    const std::string path = WithoutTrailingSlash(kept);
    {
        // The inner block ends the life of the open directory before DosRemoveDirectory is called
        // on the same path.
        auto dir = pc::OpenDirectory(DosDirectoryPath(path));
        if (dir.Failed()) {
            FailWith(dir.Error);
            return;
        }
        if (!TreeDelete().Contents(dir.Value))
            return;
    }
    Note(pc::DosRemoveDirectory(path));
}

// "~Nein" is the default button, so a hasty Enter does not delete. Only the two buttons' Ids end
// the loop; any other event goes round again.
bool AskDeleteTree(std::string_view full_path)
{
    tk::DialogForm* form = tk::OpenDialog(
        15, 8, 50, 7, 0x77, 0x70, 0x4F, "Kompletten Verzeichnisbaum löschen"_cp437);
    tk::AddButton(9, 7, 10, "~Ja", IdTreeYes, form);
    tk::AddButton(32, 7, 10, "~Nein", IdTreeNo | tk::ControlDefault, form);
    // The texts start in the first column: the last one only just fits the box.
    tk::AddText(1, 2, "ACHTUNG !!", form);
    tk::AddText(1, 3, "Das Verzeichnis " + std::string(full_path), form);
    tk::AddText(1, 4, "enthält noch Dateien und/oder Verzeichnise !"_cp437, form);
    tk::AddText(1, 5, "Soll der komplette Verzeichnisbaum gelöscht werden ?"_cp437, form);
    bool yes = false;
    for (;;) {
        tk::DialogEvent event;
        if (tk::RunDialog(form, event) != tk::ResultCommand)
            continue;
        if (event.Id == IdTreeYes || event.Id == IdTreeNo) {
            yes = event.Id == IdTreeYes;
            break;
        }
    }
    tk::CloseDialog(form);
    return yes;
}

void DeleteAction(std::string_view source_dir, std::string_view name, const pc::HostIdentity& host)
{
    // The attributes are not cleared first: the host deletes read-only, hidden and system
    // files as they are (see DeleteFile).
    DeleteFile(JoinDosPath(source_dir, name), host);
}

// Tries the mildest way first: a link is removed as a link, an empty directory goes without a
// question, and only when the plain removal fails is the user asked about the whole tree.
// panel_dir must begin with the drive, as its first two characters ("C:" of "C:\TOOLS") select the
// root to change to.
void DeleteDirectoryAction(
    std::string_view panel_dir, std::string_view name, const pc::HostIdentity& host)
{
    ClearFailure();
    // The drive's root becomes its current directory, so the directory is not in use.
    if (pc::DosError error = pc::DosChangeDirectory(DosDirectoryPath(panel_dir.substr(0, 2)))) {
        Note(error);
        return;
    }
    // The path by the panel's name is only a start; with a known identity it is replaced below by
    // the path the directory has now, which the question and the deletion then use.
    std::string full = JoinDosPath(panel_dir, name);
    auto parent = pc::OpenDirectory(DosDirectoryPath(panel_dir));
    if (host.Known()) {
        // The directory the panel showed, under the name it has now; gone or replaced, it is
        // a missing path and nothing is removed.
        auto bound = parent.Failed() ? pc::DosResult<pc::HostEntry> { .Error = parent.Error }
                                     : pc::FindBoundEntry(parent.Value, name, host);
        if (bound.Failed()) {
            FailWith(bound.Error == pc::DosFileNotFound ? pc::DosError(pc::DosPathNotFound)
                                                        : bound.Error);
            return;
        }
        auto now = pc::DosPathOfEntry(DosDirectoryPath(panel_dir), host);
        if (!now.Failed())
            full = now.Value;
    }
    // A link to a directory goes as a link; what it points to stays.
    if (!parent.Failed()) {
        // Also runs when the identity is unknown. A failed look-up is not reported here; the path
        // simply goes on to DosRemoveDirectory.
        auto entry = pc::FindBoundEntry(parent.Value, name, host);
        if (!entry.Failed() && entry.Value.Kind == pc::EntryKind::Link) {
            Removed(pc::RemoveEntry(parent.Value, entry.Value.HostName, entry.Value.Kind));
            return;
        }
    }
    // The error of this attempt is not recorded, since it only leads to the question. Answering
    // "~Nein" therefore leaves DosFailed at 0.
    if (pc::DosRemoveDirectory(full) == pc::DosOk)
        return;
    if (!AskDeleteTree(full))
        return;
    OpenProgressWindow("Verzeichnis löschen"_cp437);
    DeleteTree(full);
    CloseProgressWindow();
}

// Renames within one directory: source and target of the move are the same open directory. The
// entry is looked up by identity first, then the new name is checked for validity and for being
// taken, and only then is the host name formed.
void RenameAction(std::string_view source_dir, std::string_view name, std::string_view new_name,
    const pc::HostIdentity& host)
{
    ClearFailure();
    auto dir = pc::OpenDirectory(DosDirectoryPath(source_dir));
    if (dir.Failed()) {
        FailWith(dir.Error);
        return;
    }
    auto entry = pc::FindBoundEntry(dir.Value, name, host);
    if (entry.Failed()) {
        FailWith(entry.Error);
        return;
    }
    // Serves the validity check alone; the name given to the host is formed from new_name as it
    // was typed.
    const std::string dos_name = pc::NormalizeDosName(new_name);
    if (dos_name.empty()) {
        FailWith(pc::DosPathNotFound); // as DOS answers an invalid name
        return;
    }
    // DOS sees one name whatever its case and whoever has it: also the file itself.
    if (!pc::FindEntry(dir.Value, new_name).Failed()) {
        FailWith(pc::DosAccessDenied);
        return;
    }
    const std::string host_name = RenamedHostName(dir.Value, entry.Value, name, new_name);
    Removed(pc::MoveEntry(dir.Value, entry.Value.HostName, dir.Value, host_name));
}

namespace {
    // One dialog for one entry or for a run of tagged ones. selector is either TaggedSelector or
    // the index of a single entry. Execute fetches an entry, gets an answer for it and applies it,
    // until the entries run out or the user ends. After "~Global" the remaining entries get the
    // same bits without a question.
    class AttributeDialog {
    public:
        AttributeDialog(int panel, int selector)
            : m_panel(panel)
            , m_selector(selector)
        {
        }

        void Execute()
        {
            Open();
            for (;;) {
                if (!NextItem())
                    break;
                // m_global is set inside Ask, so the entry on which "~Global" was pressed is still
                // applied in this round and LookOnce takes over from the next.
                const AttributeAnswer answer = m_global ? LookOnce() : Ask();
                if (answer == AttributeAnswer::End)
                    break;
                if (answer == AttributeAnswer::Apply)
                    Apply();
                // A single entry is finished after one round, whether it was changed or not.
                if (m_selector >= 0)
                    break;
            }
            tk::CloseDialog(m_form);
        }

    private:
        Panel& ThePanel() { return Panels().Panels[m_panel]; }

        void Open()
        {
            m_form = tk::OpenDialog(16, 7, 49, 8, 0x77, 0x70, 0x9F, "Dateiattribute ändern"_cp437);
            tk::AddButton(2, 8, 10, "~OK", IdAttrOk | tk::ControlDefault, m_form);
            tk::AddButton(14, 8, 10, "~Nein", IdAttrNo, m_form);
            tk::AddButton(26, 8, 10, "~Global", IdAttrGlobal, m_form);
            tk::AddButton(38, 8, 10, "~Abbruch", CancelButtonId, m_form);
            for (const auto& box : g_boxes)
                tk::AddCheckBox(22, box.Row, 12, 0, box.Id, box.Label, m_form);
            tk::AddItem(m_file, "");
            // A field to read: it takes neither the focus nor any typing.
            tk::AddInputLine(5, 3, 13, 1, 13, tk::CharSet {}, m_file, "Datei",
                IdAttrFile | tk::ControlNoFocus, m_form);
            // With one entry there is nothing to skip to and no rest to apply the ticks to, so
            // both buttons are off.
            if (m_selector >= 0) {
                tk::DisableControl(IdAttrNo, m_form);
                tk::DisableControl(IdAttrGlobal, m_form);
            }
        }

        bool NextItem()
        {
            Panel& p = ThePanel();
            // m_index starts at -1 and is passed in again each time, so the search goes on behind
            // the entry found last. An empty name means there are no more.
            if (m_selector == TaggedSelector) {
                NextTaggedEntry(m_panel, m_index, m_name, m_dir);
                return !m_name.Empty();
            }
            // An index already set means the single entry was handed out before; a selector behind
            // the panel's last entry gives nothing.
            if (m_index >= 0 || m_selector > p.Last)
                return false;
            m_index = m_selector;
            m_name = p.Entries[static_cast<size_t>(m_index)].Name.View();
            m_dir = p.Dir;
            return !m_name.Empty();
        }

        FileEntry& Entry() { return ThePanel().Entries[static_cast<size_t>(m_index)]; }

        void ShowEntry()
        {
            const uint8_t attr = Entry().Attr;
            // The form is reused for each entry, so boxes must be cleared as well as set;
            // otherwise the ticks of the previous entry would remain.
            for (const auto& box : g_boxes) {
                if (attr & box.Bit)
                    tk::SetCheck(box.Id, m_form);
                else
                    tk::ClearCheck(box.Id, m_form);
            }
            tk::SetItemText(m_file, 0, m_name);
            tk::RedrawControl(IdAttrFile, m_form);
        }

        AttributeAnswer Ask()
        {
            ShowEntry();
            for (;;) {
                tk::DialogEvent event;
                if (tk::RunDialog(m_form, event) != tk::ResultCommand)
                    continue; // nothing, or a mere move of the focus
                switch (event.Id) {
                case IdAttrOk:
                    m_value = TickedBits(m_form);
                    return AttributeAnswer::Apply;
                case IdAttrGlobal:
                    m_global = true;
                    // The ticks are kept in m_value for the rest of the run, because LookOnce does
                    // not read the boxes again.
                    m_value = TickedBits(m_form);
                    return AttributeAnswer::Apply;
                case IdAttrNo:
                    // For a run "~Nein" passes over this entry only.
                    return m_selector >= 0 ? AttributeAnswer::End : AttributeAnswer::Skip;
                case CancelButtonId:
                case tk::IdEsc:
                    return AttributeAnswer::End;
                case IdAttrSystem:
                case IdAttrReadOnly:
                case IdAttrHidden:
                case IdAttrArchive:
                    tk::ToggleCheck(event.Id, m_form);
                    continue;
                default:
                    continue;
                }
            }
        }

        // Global mode: one look for Esc or "~Abbruch" without waiting.
        AttributeAnswer LookOnce()
        {
            // Asked first because RunDialog could wait for a key and stop the run. Other events
            // are swallowed, so a box used now does not change m_value.
            if (InputForDialog()) {
                tk::DialogEvent event;
                if (tk::RunDialog(m_form, event) == tk::ResultCommand
                    && (event.Id == CancelButtonId || event.Id == tk::IdEsc))
                    return AttributeAnswer::End;
            }
            return AttributeAnswer::Apply;
        }

        void Apply()
        {
            // The file the entry stood for, under the name it shows now.
            std::string path = JoinDosPath(m_dir, m_name);
            // Guards against an entry renamed or replaced since the panel was read. With a known
            // identity the path is looked up anew; if that fails, the error is shown and the run
            // goes on with the next entry.
            if (const pc::HostIdentity& host = Entry().Host; host.Known()) {
                auto bound = pc::DosPathOfEntry(DosDirectoryPath(m_dir), host);
                if (bound.Failed()) {
                    FailWith(bound.Error);
                    tk::ShowDosError("Ändern der Dateiattribute nicht möglich"_cp437);
                    return;
                }
                path = bound.Value;
            }
            tk::DosSetAttr(path, m_value);
            if (tk::DosFailed()) {
                tk::ShowDosError("Ändern der Dateiattribute nicht möglich"_cp437);
                return;
            }
            // Only after success, so the panel's list agrees with the disk without being read
            // again. The new value replaces the old one whole; bits without a box are not carried
            // over.
            Entry().Attr = m_value;
        }

        int m_panel;
        int m_selector;
        tk::DialogForm* m_form = nullptr;
        tk::ListItem* m_file = nullptr; // freed with the form
        bool m_global = false;
        uint8_t m_value = 0;
        // -1 until the first entry has been fetched; Entry() must not be called before that.
        int m_index = -1;
        PathString m_name, m_dir;
    };
} // namespace

void ChangeAttributes(int panel, int selector)
{
    AttributeDialog dialog(panel, selector);
    dialog.Execute();
}

// Gives the name in upper case without a trailing "\". Cancelling and confirming an empty line
// both give an empty name, so the caller has one case to test.
PathString AskNewDirectory()
{
    tk::DialogForm* form = tk::OpenDialog(7, 11, 66, 4, 0x77, 0x70, 0x9F, "Verzeichnis erstellen");
    tk::AddButton(54, 2, 10, "O~K", IdNewOk | tk::ControlDefault, form);
    tk::AddButton(54, 4, 10, "~Abbruch", CancelButtonId, form);
    tk::AddText(2, 1, "erstellen in:" + ActivePanelRecord().Dir.Str(), form);
    tk::ListItem* list = nullptr;
    tk::AddItem(list, "");
    tk::AddInputLine(2, 3, 14, 1, 13, NameCharacters(), list, "~Verzeichnisname", IdNewName, form);
    tk::FocusControl(IdNewName, form);
    bool ok = false;
    for (;;) {
        tk::DialogEvent event;
        if (tk::RunDialog(form, event) != tk::ResultCommand)
            continue;
        // Enter in the input line counts as "OK"; leaving the line in another way, such as moving
        // the focus, does not.
        if (event.Id == IdNewOk || (event.Id == IdNewName && EnterEndedTheLine())) {
            ok = true;
            break;
        }
        if (event.Id == CancelButtonId || event.Id == tk::IdEsc)
            break;
    }
    PathString name;
    if (ok) {
        PathString typed;
        // The text belongs to the form and has to be fetched before CloseDialog.
        tk::GetItemText(list, 0, typed);
        tk::UpperCopy(name, WithoutTrailingSlash(typed));
    }
    tk::CloseDialog(form);
    return name;
}

// A directory under the cursor comes first, even when files are tagged. True asks the caller to
// read the panel again; false means there was nothing to delete or the panel holds search results.
bool DeleteCommand()
{
    Panel& p = ActivePanelRecord();
    const int self = Panels().ActivePanel;
    if (CursorOnDirectory(p)) {
        RunFileOperation(self, DirectorySelector, " Verzeichnis löschen"_cp437, "gelöscht"_cp437,
            CursorEntry(p).Name, OpDeleteDir);
    } else if (IsFileEntry() || p.TaggedCount > 0) {
        RunFileOperation(self, FileSelector(p), CountTitle(p, " Datei(en) löschen"_cp437),
            "gelöscht"_cp437, "", OpDelete);
        // Reset whatever the outcome, since the operation's result is not looked at here.
        p.TaggedCount = 0;
    } else {
        return false;
    }
    return RereadAfterChange(p, !IsSearchResult(p));
}

// Chooses its target as DeleteCommand does. The fifth argument differs by case: the directory's
// own name when a directory is renamed, the panel's directory for files.
bool RenameCommand()
{
    Panel& p = ActivePanelRecord();
    const int self = Panels().ActivePanel;
    if (CursorOnDirectory(p)) {
        RunFileOperation(self, DirectorySelector, " Verzeichnis umbennenen", "umbenannt",
            CursorEntry(p).Name, OpRename);
    } else if (IsFileEntry() || p.TaggedCount > 0) {
        RunFileOperation(self, FileSelector(p), CountTitle(p, " Datei(en) umbennenen"), "umbenannt",
            p.Dir, OpRename);
    } else {
        return false;
    }
    return RereadAfterChange(p, !IsSearchResult(p));
}

// Needs no re-read, because the dialog updates the panel's entries itself. With the cursor on a
// directory it still works on tagged files, if there are any.
void AttributesCommand()
{
    const Panel& p = ActivePanelRecord();
    if (IsFileEntry() || p.TaggedCount > 0)
        ChangeAttributes(Panels().ActivePanel, FileSelector(p));
}

bool NewDirectoryCommand()
{
    Panel& p = ActivePanelRecord();
    const PathString name = AskNewDirectory();
    if (name.Empty())
        return false;
    // A failure is shown at once and the panels stay as they are; only a directory really made
    // leads to the re-read.
    if (pc::DosError error = pc::DosMakeDirectory(JoinDosPath(p.Dir, name))) {
        Note(error);
        tk::ShowDosError("Verzeichnis erstellen");
        return false;
    }
    return RereadAfterChange(p, true);
}

} // namespace fm
