/*
 * Shows a drive's directories as a tree to pick one from, and offers a quick change to the
 * directories of the list file. ShowTree uses the tree still in memory, else one from
 * LoadTreeCache, else a fresh scan: StartScan, ScanTree, BuildBranchCodes and, if trees are to be
 * kept, SaveTreeCache, in that order. BrowseTree then returns the choice. All of this works on
 * g_tree, whose DirTree and FullPaths run in parallel up to TreeLast; InitDirectoryTree has to
 * size both first. QuickChange stands apart and uses only the list in Commands().
 */
#include "filemanager/directory_tree.h"

#include "filemanager/commands.h"
#include "filemanager/file_operations.h"
#include "filemanager/panel_loop.h"
#include "filemanager/panels.h"
#include "filemanager/startup.h"
#include "platform/cp437.h"
#include "platform/dos/dir_walk.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/pc/backend.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/pc/timer.h"
#include "toolkit/dialogs.h"
#include "toolkit/dos.h"
#include "toolkit/input.h"
#include "toolkit/menus.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/windows.h"

#include <algorithm>
#include <cctype>

namespace fm {

namespace {
    DirectoryTreeState g_tree;

    // A key code holds the scan code in its high byte and the character in its low byte. Extended
    // keys such as the arrows have character 0, so BrowseTree compares their scan codes alone.
    constexpr uint16_t KeyEnter = 0x1C0D;
    constexpr uint16_t KeyEsc = 0x011B;
    constexpr uint8_t ScanAltN = 0x31;
    constexpr uint8_t ScanHome = 0x47, ScanEnd = 0x4F, ScanUp = 0x48, ScanDown = 0x50;
    constexpr uint8_t ScanPageUp = 0x49, ScanPageDown = 0x51;
    constexpr uint8_t ScanLeft = 0x4B, ScanRight = 0x4D;
    constexpr uint8_t PathLineAttr = 0x0F;
    constexpr uint8_t LabelAttr = 0xCF;
    constexpr int LabelColumn = 38;
    // A read of the cache file in whole records, below the 16-bit count of a DOS read.
    constexpr uint16_t CacheReadBytes = static_cast<uint16_t>(TreeRecordBytes * 600);

    int Columns()
    {
        return tk::Screen().ScreenCols;
    }

    int Rows()
    {
        return tk::Screen().ScreenRows;
    }

    // Loading and saving the cache report through this flag instead of a return value; ShowTree
    // tests it right after LoadTreeCache to decide whether to scan.
    void SetFailed(bool failed)
    {
        tk::DosServices().DosFailed = failed ? 1 : 0;
    }

    void WriteIn(int x, int y, std::string_view text, uint8_t attr)
    {
        const uint8_t saved = tk::Screen().CurrentAttr;
        tk::Screen().CurrentAttr = attr;
        tk::WriteAt(x, y, text);
        tk::Screen().CurrentAttr = saved;
    }

    char UpperLetter(char c)
    {
        return static_cast<char>(tk::UpperChar(c));
    }

    std::string RootOf(char letter)
    {
        return std::string(1, UpperLetter(letter)) + ":\\";
    }

    // Sets both marks that TreeIsEmpty looks at. The old records stay in the arrays, but with
    // TreeLast at -1 no loop reaches them.
    void MarkEmpty()
    {
        if (!g_tree.DirTree.empty())
            g_tree.DirTree[0].Path = "";
        g_tree.TreeLast = -1;
    }

    // Fills the codes up to TreeCodeCount with '0', so that every column can be indexed even for
    // the root, whose codes are empty.
    std::string PaddedCodes(const TreeEntry& entry)
    {
        std::string codes(entry.Codes.View());
        codes.resize(TreeCodeCount, '0');
        return codes;
    }

    // --- scanning ---

    // Esc gives a long scan up; the screen is shown at the frame rate meanwhile.
    constexpr int64_t ScanInputPollMs = 200;
    class ScanProgress {
    public:
        // Called for each entry the walk meets, so it has to be cheap: the keyboard is looked at
        // on the first call and then at most once every 200 ms.
        bool Cancelled()
        {
            pc::PresentIfDue();
            const int64_t now = pc::MonotonicMs();
            if (m_polled && now - m_last < ScanInputPollMs)
                return false;
            m_polled = true;
            m_last = now;
            // Only an Esc at the head is taken; keys typed ahead stay for the window.
            if (auto key = pc::CheckKey(); key && *key == KeyEsc) {
                // The Esc is taken out of the queue, otherwise whatever reads the keyboard next
                // would act on it again.
                pc::ReadKey();
                return true;
            }
            return false;
        }

    private:
        int64_t m_last = 0;
        bool m_polled = false;
    };

    // Appends a directory found by the scan. The codes are one 'b' per level above it and a 't'
    // for itself: depth 1 gives "t", depth 3 gives "bbt". Below level 12 the cut drops the 't' and
    // leaves only 'b's. BuildBranchCodes later refines the letters.
    void AddRecord(std::string_view dos_path, std::string_view name, int depth)
    {
        TreeEntry& e = g_tree.DirTree[static_cast<size_t>(++g_tree.TreeLast)];
        e = {};
        e.Path = dos_path; // cut to 66 characters
        e.Name = name;
        std::string codes(static_cast<size_t>(std::min(depth - 1, TreeCodeCount)), 'b');
        codes += 't';
        e.Codes = std::string_view(codes).substr(0, TreeCodeCount);
        // Path above may have been cut, so the whole path is kept beside the record; it is what
        // ShowTree returns.
        g_tree.FullPaths[static_cast<size_t>(g_tree.TreeLast)] = dos_path;
    }

    // Makes the root record 0. It gets no codes, so it is drawn without branches, and ScanTree
    // appends behind it.
    void StartScan(std::string_view root)
    {
        g_tree.TreeLast = 0;
        TreeEntry& e = g_tree.DirTree[0];
        e = {};
        e.Path = root;
        e.Name = root;
        g_tree.FullPaths[0] = root;
    }

    // --- the cache file ---

    ShortString<13> HeaderLabel(const uint8_t* header)
    {
        // The label is stored as a length byte followed by its characters. The length comes from a
        // file, so it is held to the 13 that the string can take.
        const size_t length = std::min<size_t>(header[0], 13);
        return std::string_view(reinterpret_cast<const char*>(header + 1), length);
    }

    // Opens a cache file and reads its header; false when either fails.
    bool ReadHeader(std::string_view path, uint16_t& handle, ShortString<13>& label)
    {
        auto opened = pc::DosOpen(path, pc::DosOpenRead);
        if (opened.Failed())
            return false;
        uint8_t header[TreeHeaderBytes] {};
        auto got = pc::DosRead(opened.Value, header, TreeHeaderBytes);
        if (got.Failed() || got.Value < TreeHeaderBytes) {
            pc::DosClose(opened.Value);
            return false;
        }
        handle = opened.Value;
        label = HeaderLabel(header);
        return true;
    }

    // Reads what follows the header until the file ends or MaxTree records are there. The last
    // block may go past that limit; TakeTreeRecords uses no more than fit. A read error ends the
    // data the same way as the end of the file.
    std::vector<uint8_t> ReadRest(uint16_t handle)
    {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> block(CacheReadBytes);
        const size_t limit = static_cast<size_t>(g_tree.MaxTree) * TreeRecordBytes;
        for (;;) {
            auto got = pc::DosRead(handle, block.data(), CacheReadBytes);
            if (got.Failed() || got.Value == 0)
                break;
            bytes.insert(bytes.end(), block.begin(), block.begin() + got.Value);
            // A short block means the end of the file, which saves a further read that would
            // return nothing.
            if (got.Value < CacheReadBytes || bytes.size() >= limit)
                break;
        }
        return bytes;
    }

    // The cache files of a drive, as the directory search finds them.
    std::vector<std::string> CacheFiles(char letter)
    {
        std::vector<std::string> names;
        // The two "?" also match nothing, so for drive C this finds the unnumbered KARUTREE.C as
        // well as KARUTREE.C0 to KARUTREE.C99.
        std::string pattern(Startup().ProgramDir.View());
        pattern += "KARUTREE.";
        pattern += UpperLetter(letter);
        pattern += "??";
        pc::DosFindData found;
        // SaveTreeCache makes its files hidden and system, so the search attribute has to admit
        // such files.
        for (pc::DosError error = pc::DosFindFirst(pattern, 0x26, found); error == pc::DosOk;
             error = pc::DosFindNext(found))
            names.emplace_back(found.Name.View());
        return names;
    }

    // The number in characters 11 and 12 of a cache file's name; -1 when there is none.
    int CacheNumber(std::string_view name)
    {
        // "KARUTREE.C" is 10 characters long, the name used for a removable drive, and has no
        // number. In "KARUTREE.C12" the digits start at index 10 and give 12.
        if (name.size() <= 10)
            return -1;
        int number = 0;
        for (char c : name.substr(10)) {
            if (c < '0' || c > '9')
                return -1;
            number = number * 10 + (c - '0');
        }
        return number;
    }

    // The whole DOS path of each record, from the names of its ancestors: a record's Path
    // holds only 66 characters. Where the codes cannot tell the ancestor (deeper than 12
    // levels), or the two disagree, the record's own Path stands.
    void RebuildFullPaths()
    {
        // Holds the path of the latest record on each level, the root at index 0. This works
        // because a directory's descendants follow it directly in the list.
        std::vector<std::string> ancestors { g_tree.FullPaths[0] };
        for (int i = 1; i <= g_tree.TreeLast; ++i) {
            const TreeEntry& e = g_tree.DirTree[static_cast<size_t>(i)];
            const std::string codes = PaddedCodes(e);
            const int depth = static_cast<int>(
                std::count_if(codes.begin(), codes.end(), [](char c) { return c != '0'; }));
            std::string& full = g_tree.FullPaths[static_cast<size_t>(i)];
            full = e.Path.View();
            // Levels 12 and deeper all fill every code and cannot be told apart by counting, and a
            // depth beyond the known ancestors means a level is missing. Such records keep the
            // stored path.
            if (depth < 1 || depth >= TreeCodeCount || depth > static_cast<int>(ancestors.size()))
                continue;
            // Drops everything from this level down, so the parent is last. With root, C:\A and
            // C:\A\X held, a record of depth 1 cuts the list back to the root before its own path
            // is added.
            ancestors.resize(static_cast<size_t>(depth));
            std::string rebuilt = pc::JoinDosPath(ancestors.back(), e.Name.View());
            // The rebuilt path is used only if it agrees with the stored one: equal, or beginning
            // with the 66 characters that were kept of a longer path.
            if (rebuilt == full || (full.size() == 66 && rebuilt.compare(0, 66, full) == 0))
                full = rebuilt;
            ancestors.push_back(full);
        }
    }

    // --- drawing ---

    std::string_view Piece(char code)
    {
        switch (code) {
        case 'b':
            return "    ";
        case 'i':
            return "\xB3   ";
        case 't':
            return "\xC3\xC4\xC4\xC4";
        case 'l':
            return "\xC0\xC4\xC4\xC4";
        default:
            return {};
        }
    }

    // The resize cuts a long path to the line and pads a short one, so nothing of the previously
    // shown path remains.
    void WritePathLine(int x, int y, int width, int record)
    {
        std::string line = g_tree.FullPaths[static_cast<size_t>(record)];
        line.resize(static_cast<size_t>(width), ' ');
        WriteIn(x, y, line, PathLineAttr);
    }

    // The selected record's name in attr, where it was drawn.
    void ColourName(int x, int y, int width, int record, uint8_t attr)
    {
        const TreeEntry& e = g_tree.DirTree[static_cast<size_t>(record)];
        // Row is 0 until DrawTree has placed the record. The width test is the same as in
        // DrawTree, so a name that was left out there is not coloured here either.
        if (e.Row == 0 || e.Column + static_cast<int>(e.Name.Length()) >= width)
            return;
        tk::SetAttrRun(x + e.Column, y + e.Row, attr, static_cast<int>(e.Name.Length()));
    }

    // A key, or a click turned into one: a click on a record selects it, a click on the one
    // selected chooses it, the right button leaves the window.
    uint16_t WaitForTreeKey(int x, int y, int rows, int width, int top, int& selection)
    {
        for (;;) {
            if (pc::KeysWaiting() > 0)
                return pc::ReadKey();
            tk::RecordedMouse event;
            while (tk::PeekMouseEvent(event)) {
                tk::DropMouseEvent();
                if (event.Event & pc::MouseRightPressed)
                    return KeyEsc;
                if (!(event.Event & pc::MouseLeftPressed))
                    continue;
                // Row 0 is the path line; the records begin on row 1, so row 1 stands for record
                // top.
                const int row = event.Row - y;
                if (event.Column < x || event.Column >= x + width || row < 1 || row > rows)
                    continue;
                const int record = top + row - 1;
                if (record > g_tree.TreeLast)
                    continue;
                if (record == top + selection)
                    return KeyEnter;
                // BrowseTree sees the new selection through the reference. The 0 returned matches
                // no key there, so its loop just comes round and highlights the new record.
                selection = row - 1;
                return 0; // only the selection moved
            }
            tk::WaitForInput();
        }
    }

    bool Exists(std::string_view dos_path)
    {
        std::string path(dos_path);
        // To DOS "C:" means the current directory of the drive, not its root. ShowTree strips the
        // backslash from a chosen root, so it is put back for the test.
        if (path.size() == 2 && path[1] == ':')
            path += '\\';
        return !pc::ResolveDosPath(path, pc::PathUse::Directory).Failed();
    }

    // --- the quick change ---

    void SendToPanel(int panel, const DirListEntry& entry)
    {
        // Meant for the panel without the keyboard, as RedrawOtherPanel suggests; QuickChange
        // makes sure of that before calling.
        Panel& p = Panels().Panels[panel];
        p.Dir = entry.Directory.View();
        tk::UpperCopy(p.Mask, entry.Mask.View());
        // History, scroll position, cursor and tag count all refer to the old directory and would
        // be wrong for the new one; clearing ContentCurrent marks the listing as out of date.
        ClearHistory(p);
        p.Top = 0;
        p.Cursor = 0;
        p.TaggedCount = 0;
        p.ContentCurrent = false;
        RedrawOtherPanel();
    }
} // namespace

DirectoryTreeState& DirectoryTree()
{
    return g_tree;
}

void ResetDirectoryTree()
{
    g_tree = {};
}

void InitDirectoryTree(int max_tree)
{
    // At least one record, so that the root always has a place. Both arrays get the same size
    // because one index serves both.
    g_tree.MaxTree = std::max(1, max_tree);
    g_tree.DirTree.assign(static_cast<size_t>(g_tree.MaxTree), {});
    g_tree.FullPaths.assign(static_cast<size_t>(g_tree.MaxTree), {});
    g_tree.TreeLabel = "";
    MarkEmpty();
}

bool TreeIsEmpty()
{
    return g_tree.DirTree.empty() || g_tree.TreeLast < 0 || g_tree.DirTree[0].Path.Empty();
}

// The label in upper case, or an empty one if the search finds none. An empty label is compared
// with the cache files like any other.
ShortString<13> VolumeLabel(char drive_letter)
{
    std::string pattern = RootOf(drive_letter) + "*.*";
    pc::DosFindData found;
    if (pc::DosFindFirst(pattern, 0x08, found) != pc::DosOk)
        return {};
    ShortString<13> label;
    tk::UpperCopy(label, found.Name.View());
    return label;
}

// Appends the directories below root to the record StartScan made. False only when Esc gave the
// scan up; a list that fills up ends the walk too but returns true, so the part read so far is
// shown and stored.
bool ScanTree(std::string_view root, int window)
{
    ScanProgress progress;
    g_tree.Cancelled = false;
    pc::WalkVisitor visitor;
    visitor.Entry = [&](const pc::WalkDirectory& dir, const pc::WalkEntry& entry) {
        if (progress.Cancelled()) {
            g_tree.Cancelled = true;
            return pc::WalkStep::Stop;
        }
        if (entry.Kind != pc::WalkKind::Directory || entry.DosName.empty())
            return pc::WalkStep::Next;
        // Hidden and system directories are not found, and what a DOS path cannot name
        // cannot be chosen.
        if (pc::WalkEntryAttributes(dir, entry) & (AttrHidden | AttrSystem))
            return pc::WalkStep::Next;
        const std::string path = pc::JoinDosPath(dir.DosPath, entry.DosName);
        if (path.size() > pc::DosPathLimit)
            return pc::WalkStep::Next;
        AddRecord(path, entry.DosName, dir.Depth + 1);
        std::string shown = entry.DosName;
        // Padding to 15 characters wipes out the rest of a longer name shown before it.
        shown.resize(15, ' ');
        const uint8_t saved = tk::Screen().CurrentAttr;
        tk::Screen().CurrentAttr
            = tk::FindWindow(window) ? tk::FindWindow(window)->FillAttr : saved;
        tk::WriteInWindow(1, 2, shown, window);
        tk::Screen().CurrentAttr = saved;
        if (g_tree.TreeLast >= g_tree.MaxTree - 1)
            return pc::WalkStep::Stop;
        return pc::WalkStep::Enter;
    };
    pc::WalkTree(root, visitor);
    return !g_tree.Cancelled;
}

// Turns the raw 'b' and 't' codes into line pieces, column by column from the last record up, so
// that later siblings are known when a record is reached. For A, A\X and B the codes "t", "bt",
// "t" become "t", "il", "l": B is the last on its level, and A's line runs past X down to B.
void BuildBranchCodes()
{
    std::vector<std::string> codes(static_cast<size_t>(g_tree.TreeLast + 1));
    for (int i = 0; i <= g_tree.TreeLast; ++i)
        codes[static_cast<size_t>(i)] = PaddedCodes(g_tree.DirTree[static_cast<size_t>(i)]);
    for (int k = 0; k < TreeCodeCount; ++k) {
        bool inside = false;
        bool no_later_sibling = true;
        for (int i = g_tree.TreeLast; i >= 0; --i) {
            char& code = codes[static_cast<size_t>(i)][static_cast<size_t>(k)];
            if (code == 'b') {
                // A sibling of this column's ancestor follows further down, so the vertical line
                // has to pass through this row.
                if (inside)
                    code = 'i';
            } else if (code == 't') {
                if (no_later_sibling)
                    code = 'l';
                inside = true;
                // A 't' was seen, so records above it in the same group have a later sibling and
                // keep their tee.
                no_later_sibling = false;
            } else if (code == '0') {
                // This record lies above the column's level, so the group of siblings ends here;
                // rows further up belong to another parent and start afresh.
                inside = false;
                no_later_sibling = true;
            }
        }
    }
    for (int i = 0; i <= g_tree.TreeLast; ++i)
        g_tree.DirTree[static_cast<size_t>(i)].Codes = codes[static_cast<size_t>(i)];
}

// Lays a record out at fixed places: path from byte 0, name from 67 and codes from 80, each a
// length byte and its characters, then column and row with the low byte first. DecodeTreeEntry
// reads the same places, so both must change together, and existing cache files would no longer
// fit.
void EncodeTreeEntry(const TreeEntry& entry, uint8_t* bytes)
{
    std::fill(bytes, bytes + TreeRecordBytes, 0);
    auto put = [&](size_t at, std::string_view text) {
        bytes[at] = static_cast<uint8_t>(text.size());
        std::copy(text.begin(), text.end(), bytes + at + 1);
    };
    put(0, entry.Path.View());
    put(67, entry.Name.View());
    put(80, entry.Codes.View());
    bytes[93] = static_cast<uint8_t>(entry.Column);
    bytes[94] = static_cast<uint8_t>(entry.Column >> 8);
    bytes[95] = static_cast<uint8_t>(entry.Row);
    bytes[96] = static_cast<uint8_t>(entry.Row >> 8);
}

TreeEntry DecodeTreeEntry(const uint8_t* bytes)
{
    // A damaged length byte is held to the field's capacity, so the text cannot run into the next
    // field.
    auto text = [&](size_t at, size_t capacity) {
        const size_t length = std::min<size_t>(bytes[at], capacity);
        return std::string_view(reinterpret_cast<const char*>(bytes + at + 1), length);
    };
    TreeEntry e;
    e.Path = text(0, 66);
    e.Name = text(67, 12);
    e.Codes = text(80, 12);
    // The display words are set again when the record is drawn.
    return e;
}

// Replaces the tree in memory with the records of a cache file. A partial record at the end is
// ignored by the division, and records beyond MaxTree are left out. If the file is refused the
// tree is empty, since the old records have been overwritten by then.
bool TakeTreeRecords(const std::vector<uint8_t>& records, char drive_letter)
{
    const size_t count
        = std::min(records.size() / TreeRecordBytes, static_cast<size_t>(g_tree.MaxTree));
    MarkEmpty();
    if (count == 0)
        return false;
    for (size_t i = 0; i < count; ++i)
        g_tree.DirTree[i] = DecodeTreeEntry(records.data() + i * TreeRecordBytes);
    // A file that is not a tree of this drive is not taken.
    const std::string root = RootOf(drive_letter);
    ShortString<66> path;
    tk::UpperCopy(path, g_tree.DirTree[0].Path.View());
    if (path.View() != root) {
        MarkEmpty();
        return false;
    }
    g_tree.DirTree[0].Path = root;
    g_tree.TreeLast = static_cast<int>(count) - 1;
    // The root path has to stand before the rebuild, which starts every other path from it.
    g_tree.FullPaths[0] = root;
    RebuildFullPaths();
    return true;
}

// Looks for the drive's cache file whose header has the label in TreeLabel, so ShowTree sets that
// label first. The first match decides: if its records are refused, or a header cannot be read
// before it, no further file is tried.
void LoadTreeCache(char drive_letter)
{
    SetFailed(false);
    for (const std::string& name : CacheFiles(drive_letter)) {
        uint16_t handle = 0;
        ShortString<13> label;
        const std::string path = std::string(Startup().ProgramDir.View()) + name;
        if (!ReadHeader(path, handle, label)) {
            SetFailed(true);
            return;
        }
        if (label == g_tree.TreeLabel) {
            const std::vector<uint8_t> records = ReadRest(handle);
            pc::DosClose(handle);
            SetFailed(!TakeTreeRecords(records, drive_letter));
            return;
        }
        pc::DosClose(handle);
    }
    SetFailed(true);
}

// A removable drive has one file, replaced for each disk. Other drives have a numbered file per
// label: a matching label reuses its number, otherwise the highest plus one is taken, so 0 and 3
// in use give 4, and none gives 0. An empty name means a header could not be read or the numbers
// have run out.
std::string TreeCacheName(char drive_letter, bool removable)
{
    std::string name = std::string(Startup().ProgramDir.View()) + "KARUTREE.";
    name += UpperLetter(drive_letter);
    if (removable)
        return name;
    int highest = -1;
    for (const std::string& file : CacheFiles(drive_letter)) {
        const int number = CacheNumber(file);
        if (number < 0)
            continue;
        uint16_t handle = 0;
        ShortString<13> label;
        if (!ReadHeader(std::string(Startup().ProgramDir.View()) + file, handle, label))
            return {};
        pc::DosClose(handle);
        if (label == g_tree.TreeLabel)
            return name + std::to_string(number);
        highest = std::max(highest, number);
    }
    if (highest >= 99)
        return {}; // two digits are all a name holds
    return name + std::to_string(highest + 1);
}

void SaveTreeCache(char drive_letter, bool removable)
{
    SetFailed(false);
    const std::string name = TreeCacheName(drive_letter, removable);
    if (name.empty()) {
        SetFailed(true);
        return;
    }
    auto created = pc::DosCreate(name, pc::DosAttrHidden | pc::DosAttrSystem);
    if (created.Failed()) {
        SetFailed(true);
        return;
    }
    const uint16_t handle = created.Value;
    uint8_t header[TreeHeaderBytes] {};
    header[0] = static_cast<uint8_t>(g_tree.TreeLabel.Length());
    std::copy(g_tree.TreeLabel.View().begin(), g_tree.TreeLabel.View().end(), header + 1);
    // After the first short write the loop stops, and the file is deleted below.
    bool complete = pc::DosWrite(handle, header, TreeHeaderBytes).Value == TreeHeaderBytes;
    uint8_t record[TreeRecordBytes];
    for (int i = 0; complete && i <= g_tree.TreeLast; ++i) {
        EncodeTreeEntry(g_tree.DirTree[static_cast<size_t>(i)], record);
        complete = pc::DosWrite(handle, record, TreeRecordBytes).Value == TreeRecordBytes;
    }
    pc::DosClose(handle);
    if (!complete) {
        pc::DosDelete(name); // no half-written tree is read back
        SetFailed(true);
        return;
    }
    // The host's create keeps only the read-only bit; hidden and system are set here.
    pc::DosSetAttributes(name, pc::DosAttrHidden | pc::DosAttrSystem);
}

// Draws the records from first on into the rows below y and notes in each where its name stands,
// for ColourName. Rows past the end of the tree are only blanked.
void DrawTree(int x, int y, int rows, int width, int first, uint8_t attr)
{
    tk::HideMouse();
    const std::string blanks(static_cast<size_t>(width), ' ');
    for (int row = 1; row <= rows; ++row) {
        WriteIn(x, y + row, blanks, attr);
        const int record = first + row - 1;
        if (record < 0 || record > g_tree.TreeLast)
            continue;
        TreeEntry& e = g_tree.DirTree[static_cast<size_t>(record)];
        // Names start one column in, and each level adds 4: a record with codes "il" has its name
        // at column 9. At level 12 the column is 49, so in a width of 60 a name of 12 characters
        // does not fit and is left out.
        int p = 1;
        for (char code : PaddedCodes(e)) {
            const std::string_view piece = Piece(code);
            if (!piece.empty() && p + static_cast<int>(piece.size()) < width)
                WriteIn(x + p, y + row, piece, attr);
            if (code != '0')
                p += 4;
        }
        e.Column = static_cast<uint16_t>(p);
        e.Row = static_cast<uint16_t>(row);
        if (p + static_cast<int>(e.Name.Length()) < width)
            WriteIn(x + p, y + row, e.Name.View(), attr);
    }
    tk::ShowMouse();
}

// The selected record is top + selection, with selection counted from the first visible row.
// Moving within the page only recolours two names; the list is redrawn when it scrolls.
BrowseResult BrowseTree(
    int x, int y, int rows, int width, uint8_t normal, uint8_t selected, int& chosen)
{
    int top = 0;
    int selection = 0;
    DrawTree(x, y, rows, width, top, normal);
    for (;;) {
        const int record = top + selection;
        tk::HideMouse();
        WritePathLine(x, y, width, record);
        ColourName(x, y, width, record, selected);
        tk::ShowMouse();
        // A click may change selection during the wait, while record still names the old one, so
        // the right name loses its highlight afterwards.
        const uint16_t key = WaitForTreeKey(x, y, rows, width, top, selection);
        tk::HideMouse();
        ColourName(x, y, width, record, normal);
        tk::ShowMouse();
        // By character, so the keypad's Enter counts too.
        if ((key & 0xFF) == 0x0D) {
            chosen = top + selection;
            return BrowseResult::Chosen;
        }
        if ((key & 0xFF) == 0x1B)
            return BrowseResult::Cancelled;
        if ((key & 0xFF) != 0)
            continue;
        const int old_top = top;
        switch (key >> 8) {
        case ScanAltN:
            return BrowseResult::Rescan;
        case ScanHome:
            top = 0;
            selection = 0;
            break;
        case ScanEnd:
            // Puts the last record on the bottom row: with TreeLast 49 and 20 rows, top is 30 and
            // selection 19. A tree of 5 records would give a negative top, so it starts at 0 with
            // record 4 selected.
            top = g_tree.TreeLast - rows + 1;
            selection = rows - 1;
            if (top < 0) {
                top = 0;
                selection = g_tree.TreeLast;
            }
            break;
        case ScanUp:
            // At the top row the selection stays and the list scrolls by one instead; record 0
            // stops both.
            if (top + selection > 0 && --selection < 0) {
                selection = 0;
                --top;
            }
            break;
        case ScanDown:
            if (top + selection < g_tree.TreeLast && ++selection >= rows) {
                selection = rows - 1;
                ++top;
            }
            break;
        case ScanPageUp:
            top -= rows;
            if (top < 0) {
                top = 0;
                selection = 0;
            }
            break;
        case ScanPageDown:
            if (top + rows <= g_tree.TreeLast) {
                top += rows;
                // The last page may be shorter than the window: with TreeLast 49 and top 40 the
                // selection is held to 9 at most.
                selection = std::min(selection, g_tree.TreeLast - top);
            }
            break;
        default:
            break;
        }
        if (top != old_top || (key >> 8) == ScanHome || (key >> 8) == ScanEnd
            || (key >> 8) == ScanPageUp)
            DrawTree(x, y, rows, width, top, normal);
    }
}

// Returns the chosen directory without a closing backslash, so the root of C comes back as "C:",
// or an empty string when the user leaves or gives up the scan.
std::string ShowTree(std::string_view root_path)
{
    const std::string root = RootOf(root_path.empty() ? 'C' : root_path[0]);
    const char letter = root[0];
    const Settings& s = Startup().Setting;
    const int rows = Rows();
    // The list stands below the path line and above the bottom frame line, so it is one
    // row shorter than the window's inner area.
    const int list_rows = rows - 5;
    std::string title = "Verzeichnisbaum von " + root + "[            ]\xB3 Alt-N=neu einlesen";
    tk::DialogForm* form = tk::OpenDialog(11, 2, 60, rows - 4, 0x77, 0x7F, 0xCF, title);
    auto reading = [&] {
        tk::HideMouse();
        tk::ClearWindow(form->Window);
        WriteDialogRow(form, 1, 1, "Lese Verzeichnisbaum...");
        tk::ShowMouse();
    };
    reading();
    bool removable = false;
    if (s.SaveTree) {
        auto answer = pc::DosIoctlRemovable(static_cast<uint8_t>(letter - 'A' + 1));
        // The DOS call takes 1 for drive A, so C is 3, and answers 0 for a removable drive. If it
        // fails the drive counts as fixed.
        removable = !answer.Failed() && answer.Value == 0;
        const ShortString<13> label = VolumeLabel(letter);
        // Another label means another disk in the same drive, so the tree in memory no longer
        // applies. Without SaveTree no label is read, and the tree stays until Alt+N or a change
        // of drive.
        if (label != g_tree.TreeLabel)
            MarkEmpty();
        g_tree.TreeLabel = label;
    }
    bool scan = false;
    // The test for an empty tree comes first because the second one reads the first character of
    // the root's path.
    if (TreeIsEmpty() || UpperLetter(g_tree.DirTree[0].Path[0]) != letter) {
        if (s.SaveTree) {
            LoadTreeCache(letter);
            scan = tk::DosFailed();
        } else {
            scan = true;
        }
    }
    std::string result;
    for (;;) {
        if (scan) {
            StartScan(root);
            if (!ScanTree(root, form->Window)) {
                MarkEmpty(); // a tree given up half-way is neither kept nor stored
                break;
            }
            BuildBranchCodes();
            if (s.SaveTree)
                SaveTreeCache(letter, removable);
            SetFailed(false); // a cache that cannot be written still shows the tree
        }
        tk::HideMouse();
        WriteIn(LabelColumn, 2, g_tree.TreeLabel.View(), LabelAttr);
        tk::ShowMouse();
        int chosen = 0;
        const BrowseResult browsed = BrowseTree(12, 3, list_rows, 60, 0x70, 0x9F, chosen);
        if (browsed == BrowseResult::Rescan) {
            reading();
            scan = true;
            continue;
        }
        if (browsed == BrowseResult::Cancelled)
            break;
        std::string path = g_tree.FullPaths[static_cast<size_t>(chosen)];
        if (path.size() == 3 && path.back() == '\\')
            path.pop_back();
        // A tree older than the disk never sends the panel into a directory that is gone:
        // the drive is read again and shown as it is.
        if (path.empty() || UpperLetter(path[0]) != letter || !Exists(path)) {
            reading();
            scan = true;
            continue;
        }
        result = path;
        break;
    }
    tk::CloseDialog(form);
    return result;
}

// True with dir and mask set when the active panel is to change; the caller carries that out.
// False when nothing was chosen, and also when the other panel was changed here, with dir and mask
// left as they were.
bool QuickChange(std::string& dir, std::string& mask)
{
    const auto& list = Commands().DirList;
    if (list.empty())
        return false;
    // Static so that the highlighted entry is kept between openings; the items are therefore
    // cleared and filled again each time.
    static tk::PopupMenu menu;
    const Colours& c = Startup().Setting.Colour;
    menu.Items.clear();
    size_t longest = 0;
    for (const DirListEntry& entry : list) {
        const std::string_view text = entry.Title.View().substr(0, 40);
        menu.Items.push_back({ text, false });
        longest = std::max(longest, text.size());
    }
    menu.Title = "Quickchange Directory";
    menu.Style = 0;
    menu.FrameAttr = c.PopText;
    menu.ItemAttr = c.PopText;
    menu.SelectAttr = c.PopSelect;
    menu.HotAttr = c.PopHotKey;
    menu.DisabledAttr = c.PopText;
    menu.Commands.clear();
    menu.ExitKeys = { ScanLeft, ScanRight };
    // The remembered entry may lie beyond the end if the list has been read again and is now
    // shorter.
    if (menu.Current < 0 || menu.Current > menu.Last())
        menu.Current = 0;
    // Centres the menu by its longest title: 80 columns and a title of 20 give column 30.
    menu.X = std::max(2, Columns() / 2 - static_cast<int>(longest) / 2);
    menu.Y = std::max(2, (Rows() - 1) / 2 - static_cast<int>(list.size()) / 2);
    const int chosen = tk::PopupMenuSelect(menu);
    if (chosen >= 0 && chosen < static_cast<int>(list.size())) {
        dir = list[static_cast<size_t>(chosen)].Directory.View();
        mask = list[static_cast<size_t>(chosen)].Mask.View();
        return true;
    }
    // Left and Right leave the menu without a choice but name the panel for the highlighted entry.
    // The exit key then has 0xF0 in its high byte and the scan code in the low one, so Left gives
    // 0xF04B and panel 0.
    const uint16_t exit_key = tk::Menus().MenuExitKey;
    if ((exit_key & 0xFF00) != 0xF000 || menu.Current < 0 || menu.Current > menu.Last())
        return false;
    const uint8_t scan = static_cast<uint8_t>(exit_key & 0xFF);
    const int panel = scan == ScanLeft ? 0 : scan == ScanRight ? 1 : -1;
    if (panel < 0)
        return false;
    const DirListEntry& entry = list[static_cast<size_t>(menu.Current)];
    if (panel == Panels().ActivePanel) {
        // The panel that has the keyboard is read by the loop itself.
        dir = entry.Directory.View();
        mask = entry.Mask.View();
        return true;
    }
    SendToPanel(panel, entry);
    return false;
}

} // namespace fm
