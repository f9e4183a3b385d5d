/*
 * Walks one or more directory trees and either lists the files whose DOS name fits a mask in a
 * panel or deletes them. SearchCommand drives it: the dialog yields places, mask and delete flag,
 * the progress window opens, and GlobalSearch makes the pattern and hands the comma-separated
 * places one by one to PlaceSearch. The pattern must exist before a walk starts, since matching
 * reads it from the shared state, which also gathers the counts for the closing message. DosFailed
 * and CancelRequested carry a stop out of the walk, and either one keeps the next place from being
 * searched.
 */
#include "filemanager/global_search.h"

#include "filemanager/file_operations.h"
#include "filemanager/panel_loop.h"
#include "filemanager/panels.h"
#include "filemanager/startup.h"
#include "platform/cp437.h"
#include "platform/dos/dir_walk.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "toolkit/dialogs.h"
#include "toolkit/dos.h"
#include "toolkit/input_lines.h"
#include "toolkit/strings.h"

#include <algorithm>
#include <string>

namespace fm {

namespace {
    GlobalSearchState g_search;

    constexpr uint16_t IdSearch = 100;
    // The same value as CancelButtonId, which the shared dialog helpers look for.
    constexpr uint16_t IdCancel = 101;
    constexpr uint16_t IdMask = 102;
    constexpr uint16_t IdPlaces = 103;
    constexpr uint16_t IdErase = 104;
    constexpr uint16_t IdWipe = 105;

    // These reuse 100 and 101: the question is a dialog of its own, open only after the search
    // dialog has closed.
    constexpr uint16_t IdYes = 100;
    constexpr uint16_t IdNo = 101;

    // NameCharacters leaves out the dot, which a mask needs between base name and extension.
    tk::CharSet MaskCharacters()
    {
        tk::CharSet allowed = NameCharacters();
        allowed.set('*');
        allowed.set('.');
        return allowed;
    }

    // Pads by the length of the name, not of the text, so lines with the same prefix come out
    // equally long and overwrite each other fully. "gefunden: A.TXT" gets 20 - 5 = 15 blanks and
    // is 30 characters long, as it would be with a longer name.
    std::string Padded(std::string_view text, std::string_view name)
    {
        std::string s(text);
        s.append(static_cast<size_t>(std::max<int>(0, 20 - static_cast<int>(name.size()))), ' ');
        return s;
    }

    void ShowSearchPlace(const std::string& dos_dir)
    {
        tk::DialogForm* window = FileOperations().ProgressWindow;
        // Blanks go first, or a short path would leave the end of a longer one standing.
        WriteDialogRow(window, 2, 3, std::string(70, ' '));
        WriteDialogRow(window, 2, 3, "suche in " + JoinDosPath(dos_dir, ""));
    }

    // The directory a found file stands in, as FoundDir keeps it: a root as "C:".
    std::string FoundDirOf(const std::string& dos_dir)
    {
        // "C:\" becomes "C:", while "C:\TEMP" stays as it is.
        if (dos_dir.size() == 3 && dos_dir.back() == '\\')
            return dos_dir.substr(0, 2);
        return dos_dir;
    }

    void ResetTable(Panel& panel)
    {
        FileOperations().CancelRequested = false;
        for (FileEntry& e : panel.Entries)
            e = {}; // releases every FoundDir text
        // -1 is the empty list: List raises Last before it stores, so the first match lands in
        // entry 0.
        panel.Last = -1;
        panel.DirCount = 0;
        panel.TaggedCount = 0;
        panel.TotalBytes = 0;
        // Marks the panel as holding a search result instead of a directory.
        panel.FreeBytes = SearchResultMarker;
    }

    // One place's walk, in either mode.
    class PlaceSearch {
    public:
        PlaceSearch(Panel& panel, bool erase)
            : m_panel(panel)
            , m_erase(erase)
        {
        }

        // Brings a place into the form the walk starts from: "C:\TEMP\" loses its last backslash,
        // "C:" gains one, and "C:\" and "\" stay because there the backslash is the root itself.
        void Run(std::string_view place)
        {
            std::string dir(place);
            if (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':')
                dir.pop_back();
            if (dir.empty())
                dir = "\\"; // an empty place is the root of the current drive
            else if (dir.size() == 2 && dir[1] == ':')
                dir += '\\';
            pc::WalkVisitor visitor;
            visitor.Entry = [this](const pc::WalkDirectory& d, const pc::WalkEntry& e) {
                return Entry(d, e);
            };
            // m_shown is compared by address, so it is dropped with the directory it points to;
            // the next entry then draws the row again, wherever its directory record lies.
            visitor.Leave = [this](const pc::WalkDirectory&) { m_shown = nullptr; };
            // The matches' sizes, dates and attributes are read with their directories, in
            // parallel over a cold disk; the pattern does not change during the walk.
            if (!m_erase) {
                visitor.WantDetails = [](const pc::WalkEntry& e) {
                    return !e.DosName.empty() && MatchSearchPattern(e.DosName);
                };
            }
            pc::WalkCounts counts;
            pc::WalkTree(dir, visitor, &counts);
            // Added up, not assigned: GlobalSearch clears the count once for all places.
            g_search.Unreadable += counts.Skipped;
        }

    private:
        // Called by the walk for one entry at a time. Directories are entered whatever their name,
        // as the mask applies to files: "*.TXT" still descends into SRC.
        pc::WalkStep Entry(const pc::WalkDirectory& dir, const pc::WalkEntry& entry)
        {
            if (PollCancel()) {
                // Stop ends just this tree; the flag makes GlobalSearch skip the remaining places
                // too.
                FileOperations().CancelRequested = true;
                return pc::WalkStep::Stop;
            }
            // The row is drawn once per directory, not once per file.
            if (m_shown != &dir) {
                ShowSearchPlace(dir.DosPath);
                m_shown = &dir;
            }
            if (entry.Kind == pc::WalkKind::Directory) {
                m_shown = nullptr; // the row shows this level again when the walk is back
                return pc::WalkStep::Enter;
            }
            // An entry without a DOS name can neither match nor be addressed, so it is passed by.
            if (entry.DosName.empty() || !MatchSearchPattern(entry.DosName))
                return pc::WalkStep::Next;
            return m_erase ? Delete(dir, entry) : List(dir, entry);
        }

        pc::WalkStep Delete(const pc::WalkDirectory& dir, const pc::WalkEntry& entry)
        {
            if (entry.Kind != pc::WalkKind::File)
                return pc::WalkStep::Next; // links and special files are never deleted here
            WriteDialogRow(FileOperations().ProgressWindow, 2, 2,
                Padded(std::string("Lösche "_cp437) + entry.DosName, entry.DosName));
            const pc::DosError error
                = pc::DeleteWalkEntry(dir, entry, Startup().Setting.ProtectErase);
            if (error) {
                // The error's text has to be set before the box that shows it.
                FailWith(error);
                const PathString path(JoinDosPath(dir.DosPath, entry.DosName));
                tk::ShowDosError(path.View());
                // Left standing, the flag would also make GlobalSearch skip the places still to
                // come.
                tk::DosServices().DosFailed = 0; // the walk goes on with the next entry
            } else {
                ++g_search.Deleted;
            }
            return pc::WalkStep::Next;
        }

        // Sorts out what cannot be listed before Last is raised, so a rejected entry takes no slot
        // in the table. Special files, entries whose status cannot be read, and links that lead to
        // no regular file are passed by silently; paths that are too long are counted.
        pc::WalkStep List(const pc::WalkDirectory& dir, const pc::WalkEntry& entry)
        {
            pc::WalkEntryStatus status;
            if (entry.Kind == pc::WalkKind::Special || !pc::StatWalkEntry(dir, entry, status))
                return pc::WalkStep::Next;
            if (entry.Kind == pc::WalkKind::Link && !LinksToFile(dir, entry, status))
                return pc::WalkStep::Next;
            // The limit applies to directory and name together: a directory of 120 characters with
            // "README.TXT" is beyond 127, though the directory alone would do.
            if (JoinDosPath(dir.DosPath, entry.DosName).size() > pc::DosPathLimit) {
                ++g_search.LeftOut;
                return pc::WalkStep::Next;
            }
            WriteDialogRow(FileOperations().ProgressWindow, 2, 2,
                Padded("gefunden: " + entry.DosName, entry.DosName));
            const int limit = static_cast<int>(m_panel.Entries.size());
            // With n entries the last valid index is n - 1. One match more sets Last back to it,
            // so the full table stays a valid result, and DosFailed ends the search over the other
            // places as well. SearchCommand clears the flag afterwards.
            if (++m_panel.Last > limit - 1) {
                m_panel.Last = limit - 1;
                ShowTooManyEntries(m_panel);
                tk::DosServices().DosFailed = 1;
                return pc::WalkStep::Stop;
            }
            FileEntry& e = m_panel.Entries[static_cast<size_t>(m_panel.Last)];
            // Kept per entry, since neighbours in the result may come from different directories.
            e.FoundDir = std::make_unique<PathString>(FoundDirOf(dir.DosPath));
            e.Name = entry.DosName;
            e.Time = status.PackedTime;
            e.Size = static_cast<int64_t>(status.Size);
            // The directory bit is masked out, so what is listed here counts as a file.
            e.Attr = static_cast<uint8_t>(pc::WalkEntryAttributes(dir, entry) & ~AttrDirectory);
            e.Tagged = 0;
            // The entry stands for the file found, so what the user does with it acts on
            // that file (a link's own name) and on no other.
            e.Host = { entry.HostName, status.Device, status.Inode };
            m_panel.TotalBytes += e.Size;
            return pc::WalkStep::Next;
        }

        // A link is listed as the file it points to, as the directory search shows it.
        static bool LinksToFile(
            const pc::WalkDirectory& dir, const pc::WalkEntry& entry, pc::WalkEntryStatus& status)
        {
            pc::WalkEntryStatus target;
            if (!pc::StatWalkTarget(dir, entry, target) || !target.Regular)
                return false;
            // Only size and time come from the target. Device and inode in status remain the
            // link's own, and List stores them as the entry's identity.
            status.Size = target.Size;
            status.PackedTime = target.PackedTime;
            return true;
        }

        Panel& m_panel;
        bool m_erase = false;
        // The directory whose path is on the row; null forces a redraw. Used for comparison alone,
        // not read through.
        const pc::WalkDirectory* m_shown = nullptr;
    };
    // What the search could not list or read, said once at its end.
    void ReportPassedBy()
    {
        // Both counts share one message, its parts separated by "|"; with both at zero no box
        // appears.
        std::string text;
        if (g_search.LeftOut > 0)
            text += std::to_string(g_search.LeftOut)
                + std::string(
                    " Datei(en) nicht aufgelistet:|der Pfad wäre länger als 127 Zeichen."_cp437);
        if (g_search.Unreadable > 0) {
            if (!text.empty())
                text += "|";
            text += std::to_string(g_search.Unreadable)
                + std::string(" Verzeichnis(se) nicht lesbar, übergangen."_cp437);
        }
        if (!text.empty())
            tk::MessageBox(tk::ButtonsOk, tk::PictureInformation, text, "Dateien suchen");
    }
} // namespace

GlobalSearchState& GlobalSearchData()
{
    return g_search;
}

void ResetGlobalSearch()
{
    g_search = {};
}

void MakeSearchPattern(std::string_view mask)
{
    pc::DosFcbName fcb;
    std::string text(mask);
    // A string_view need not end in a zero byte, so one is added to mark the end for the parser.
    text += '\0';
    pc::DosParseFileName(text, 0x01, fcb);
    std::copy(fcb.Name.begin(), fcb.Name.end(), g_search.SearchPattern.begin());
    std::copy(fcb.Extension.begin(), fcb.Extension.end(), g_search.SearchPattern.begin() + 8);
}

// Lays the name out like the pattern and compares place by place. README.C becomes "README  C  "
// and fits "R*.C"; README.CPP does not, as its P meets a blank. "?" also accepts a blank, so "*.*"
// takes names without an extension. Case counts, so name and pattern must use the same one.
bool MatchSearchPattern(std::string_view name)
{
    std::array<char, 11> form;
    form.fill(' ');
    // Without a dot, find gives npos and substr takes the whole name as base; the extension stays
    // blank.
    const size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    for (size_t i = 0; i < base.size() && i < 8; ++i)
        form[i] = base[i];
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot + 1);
        for (size_t i = 0; i < extension.size() && i < 3; ++i)
            form[8 + i] = extension[i];
    }
    for (size_t i = 0; i < form.size(); ++i) {
        const char p = g_search.SearchPattern[i];
        if (p != '?' && p != form[i])
            return false;
    }
    return true;
}

bool AskGlobalSearch(PathString& places, ShortString<13>& mask)
{
    tk::DialogForm* form = tk::OpenDialog(15, 10, 50, 7, 0x77, 0x70, 0x9F, "Datei global suchen");
    tk::AddButton(39, 2, 10, "~Suchen", IdSearch | tk::ControlDefault, form);
    tk::AddButton(39, 5, 10, "~Abbruch", IdCancel, form);
    tk::ListItem* mask_list = nullptr;
    tk::AddItem(mask_list, "");
    tk::AddInputLine(2, 3, 13, 1, 13, MaskCharacters(), mask_list, "~Dateimaske", IdMask, form);
    tk::ListItem* place_list = nullptr;
    tk::AddItem(place_list, places.View());
    tk::AddInputLine(2, 5, 30, 1, 80, PathCharacters(), place_list, "suche ~in", IdPlaces, form);
    tk::AddCheckBox(2, 7, 16, 0, IdErase, "~Lösche Datei(en)"_cp437, form);
    tk::AddCheckBox(25, 7, 18, Startup().Setting.ProtectErase ? 1 : 0, IdWipe,
        "S~icherheitslöschen"_cp437, form);
    tk::FocusControl(IdMask, form);
    // The wiping box is usable only while deleting is ticked; the IdErase branch below keeps the
    // two in step.
    tk::DisableControl(IdWipe, form);
    bool erase = false;
    mask = "";
    for (;;) {
        tk::DialogEvent event;
        const int result = tk::RunDialog(form, event);
        if (result == tk::ResultNothing || result == tk::ResultFocusMoved)
            continue;
        // Enter in either line counts as "~Suchen". A click outside the field ends the line too,
        // but then no branch applies and the dialog goes on.
        const bool enter_in_line
            = (event.Id == IdMask || event.Id == IdPlaces) && EnterEndedTheLine();
        if (event.Id == IdSearch || enter_in_line) {
            ShortString<13> typed;
            PathString where;
            tk::GetItemText(mask_list, 0, typed);
            tk::GetItemText(place_list, 0, where);
            // Without a mask, or without a place, there is nothing to search.
            ShortString<13> typed_trimmed = typed;
            PathString where_trimmed = where;
            tk::Trim(typed_trimmed);
            tk::Trim(where_trimmed);
            if (typed_trimmed.Empty() || where_trimmed.Empty())
                continue;
            // The text goes out as typed; the trimmed copies served only the test for emptiness.
            mask = typed;
            places = where;
            erase = tk::IsChecked(IdErase, form);
            // Stored on acceptance alone, so a cancel leaves the setting unchanged. Delete reads
            // it from there for each file.
            Startup().Setting.ProtectErase = tk::IsChecked(IdWipe, form);
            break;
        }
        if (event.Id == IdErase) {
            tk::ToggleCheck(IdErase, form);
            if (tk::IsChecked(IdErase, form))
                tk::EnableControl(IdWipe, form);
            else
                tk::DisableControl(IdWipe, form);
        } else if (event.Id == IdWipe) {
            tk::ToggleCheck(IdWipe, form);
        } else if (event.Id == tk::IdEsc || event.Id == IdCancel) {
            // The empty mask is how the caller learns of the cancel, as the return value is just
            // the delete flag.
            mask = "";
            erase = false;
            break;
        }
    }
    tk::CloseDialog(form);
    return erase;
}

// Other events than the two buttons keep the question open, and "~Nein" is the default one.
bool AskGlobalDelete()
{
    tk::DialogForm* form
        = tk::OpenDialog(15, 10, 42, 5, 0x77, 0x70, 0x9F, "Globales löschen von Dateien"_cp437);
    tk::AddText(2, 2, "Es werden alle gefunden Dateien gelöscht"_cp437, form);
    tk::AddText(2, 3, "Wollen Sie das wirklich ?", form);
    tk::AddButton(6, 5, 10, "~Ja", IdYes, form);
    tk::AddButton(23, 5, 10, "~Nein", IdNo | tk::ControlDefault, form);
    bool yes = false;
    for (;;) {
        tk::DialogEvent event;
        if (tk::RunDialog(form, event) != tk::ResultCommand)
            continue;
        if (event.Id == IdYes || event.Id == IdNo) {
            yes = event.Id == IdYes;
            break;
        }
    }
    tk::CloseDialog(form);
    return yes;
}

// Splits the places at commas: "C:\TEMP,D:" is searched as "C:\TEMP", then "D:". An empty part, as
// after a trailing comma, means the root of the current drive. A refused delete also returns 1,
// with nothing touched.
int GlobalSearch(Panel& panel, std::string_view places_in, std::string_view mask, bool erase)
{
    std::string places(places_in.substr(0, pc::DosPathLimit));
    tk::DosServices().DosFailed = 0;
    // Cleared before the question, so after a "~Nein" the closing message does not repeat an
    // earlier search's counts.
    g_search.LeftOut = 0;
    g_search.Unreadable = 0;
    g_search.Deleted = 0;
    if (erase && !AskGlobalDelete())
        return 1;
    // The delete mode lists nothing, so the panel keeps what it shows.
    if (!erase)
        ResetTable(panel);
    FileOperations().CancelRequested = false;
    MakeSearchPattern(mask.substr(0, 13));
    PlaceSearch search(panel, erase);
    bool more = true;
    while (more) {
        const size_t comma = places.find(',');
        std::string element = places.substr(0, comma);
        more = comma != std::string::npos;
        places = more ? places.substr(comma + 1) : std::string();
        PathString upper;
        tk::UpperCopy(upper, element);
        search.Run(upper.View());
        if (tk::DosFailed() || FileOperations().CancelRequested)
            break;
    }
    // Reached after a cancel or a full table too, so a partial result is sorted as well. Fewer
    // than two entries need no sorting.
    if (!erase && Startup().Setting.FileSort && panel.Last >= 1)
        SortEntries(panel.Entries, 0, panel.Last);
    return erase ? 1 : 0;
}

bool SearchCommand()
{
    Panel& p = ActivePanelRecord();
    // The other panel's directory is the preset; the copy leaves that panel as it is while the
    // user edits.
    PathString places = OtherPanelRecord().Dir;
    ShortString<13> mask;
    const bool erase = AskGlobalSearch(places, mask);
    if (mask.Empty())
        return false;
    // Must be open before GlobalSearch, whose walk writes its rows into this window.
    OpenProgressWindow("Dateien suchen");
    const int result = GlobalSearch(p, places.View(), mask.View(), erase);
    CloseProgressWindow();
    // The flag that ended the search at the limit is no failure for what comes next.
    tk::DosServices().DosFailed = 0;
    ReportPassedBy();
    // The list is drawn here and false returned, because reading the panel anew would replace the
    // result with a directory.
    if (result == 0) {
        ClearHistory(p);
        PopPosition(p);
        DrawEntries(p);
        DrawStatusLine();
        return false;
    }
    // After a global delete both panels show what is left.
    RedrawOtherPanel();
    PushPosition(p, p.Top, p.Cursor);
    return true;
}

} // namespace fm
