/*
 * Keeps the two panels in one global record, fills a panel's table from its directory and draws it
 * in its half of the screen. The panel drawing takes its column from ActivePanel, even where a
 * Panel is passed in, so the other panel must be made active before it can be drawn. ReadDirectory
 * puts directories before files, and Last, DirCount, Top and Cursor are indexes or offsets into
 * that order. ComputePanelGeometry comes first, then InitPanel, which sizes the table, and only
 * then can a directory be read.
 */
#include "filemanager/panels.h"

#include "filemanager/startup.h"
#include "platform/dos/dos.h"
#include "toolkit/dialogs.h"
#include "toolkit/dos.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/string_library.h"
#include "toolkit/strings.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace fm {

namespace {
    PanelsState g_panels;

    int Columns()
    {
        return tk::Screen().ScreenCols;
    }

    int Rows()
    {
        return tk::Screen().ScreenRows;
    }

    // Writes text at (x, y) in attr, keeping CurrentAttr.
    void WriteIn(int x, int y, std::string_view text, uint8_t attr)
    {
        uint8_t saved = tk::Screen().CurrentAttr;
        tk::Screen().CurrentAttr = attr;
        tk::WriteAt(x, y, text);
        tk::Screen().CurrentAttr = saved;
    }

    // A value wider than width comes back whole, not cut; CountText relies on this to find its
    // excess digits.
    std::string RightAligned(int64_t value, int width)
    {
        std::string text = std::to_string(value);
        if (static_cast<int>(text.size()) < width)
            text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
        return text;
    }

    std::string TwoDigits(int value)
    {
        char text[8];
        std::snprintf(text, sizeof text, "%02d", value % 100);
        return text;
    }

    // The size text and its unit letter.
    std::pair<std::string, char> SizeParts(int64_t bytes)
    {
        // Up to and including 1024 K the size is rounded to whole kilobytes, above that it is
        // megabytes with two decimals: 1048576 bytes give "1024" and K, 1572864 give "1.50" and M,
        // and 500 bytes round to "0" and K.
        double k = static_cast<double>(bytes) / 1024.0;
        if (k <= 1024.0)
            return { std::to_string(static_cast<int64_t>(std::round(k))), 'K' };
        char text[40];
        std::snprintf(text, sizeof text, "%.2f", k / 1024.0);
        return { text, 'M' };
    }
} // namespace

PanelsState& Panels()
{
    return g_panels;
}

void ResetPanels()
{
    // This empties both tables and puts MaxEntries back to 300, so InitPanel has to run again
    // before a read: a table of size 0 counts as full at once.
    g_panels = {};
}

Panel& ActivePanelRecord()
{
    return g_panels.Panels[g_panels.ActivePanel];
}

Panel& OtherPanelRecord()
{
    return g_panels.Panels[1 - g_panels.ActivePanel];
}

// With 80 columns the panels start at 0 and 41, and their text two columns further on, at 2 and
// 43.
int PanelX(int panel)
{
    return (Columns() / 2 + 1) * panel;
}

int EntryWidth()
{
    return Columns() / 2 - 3;
}

// With 25 rows this gives 22 entries on rows 2 to 23; row 24 is left for the path line and row 25
// for the status line.
int ListRows()
{
    return Rows() - 3;
}

// The rectangle covers the cells DrawEntry writes: with 80 columns and 25 rows, x + 2 to x + 38
// and rows 2 to 23. A change to either layout must be made in both.
void ComputePanelGeometry()
{
    for (int p = 0; p < 2; ++p) {
        const int x = PanelX(p);
        g_panels.Panels[p].ClickRect = { x + 2, 2, x + Columns() / 2 - 2, Rows() - 2 };
    }
}

void InitPanel(
    int panel, std::string_view dir, std::string_view mask, uint8_t attr_filter, int show_time)
{
    Panel& p = g_panels.Panels[panel];
    const ClickRectangle click_rect = p.ClickRect; // the geometry is computed before
    p = {};
    p.ClickRect = click_rect;
    p.Dir = dir;
    tk::UpperCopy(p.Mask, mask);
    p.AttrFilter = attr_filter;
    p.ShowTime = show_time;
    // The table gets its full size here, so MaxEntries must be set before. Reading fills these
    // slots in place, and Last, not the vector's size, tells how many are in use.
    p.Entries.resize(static_cast<size_t>(g_panels.MaxEntries));
}

void PushPosition(Panel& panel, int top, int cursor)
{
    panel.History.Nodes.emplace_back(top, cursor);
}

// With no saved position the panel goes to its first entry, so a caller need not test the history
// first.
void PopPosition(Panel& panel)
{
    if (panel.History.Nodes.empty()) {
        panel.Top = 0;
        panel.Cursor = 0;
        return;
    }
    std::tie(panel.Top, panel.Cursor) = panel.History.Nodes.back();
    panel.History.Nodes.pop_back();
}

void ClearHistory(Panel& panel)
{
    panel.History.Nodes.clear();
}

namespace {
    // The box that stands while a directory is read; the entries drawn next clear it.
    void ShowWaitBox(int x)
    {
        tk::HideMouse();
        tk::DrawFrame(x + 2, 10, x + 32, 12, tk::FrameSingle, WaitBoxAttr, WaitBoxAttr);
        WriteIn(x + 3, 11, "einen Moment bitte...", WaitBoxAttr);
        tk::ShowMouse();
    }

    // The slots are blanked rather than removed because their number is the table's capacity. Top,
    // Cursor and FreeBytes stay as they were and are left to the caller.
    void ClearTable(Panel& panel)
    {
        for (auto& e : panel.Entries)
            e = {};
        panel.Last = -1;
        panel.TotalBytes = 0;
        panel.DirCount = 0;
        panel.TaggedCount = 0;
    }

    bool TableFull(const Panel& panel)
    {
        return panel.Last + 1 >= static_cast<int>(panel.Entries.size());
    }

    // The index is raised without a check, so TableFull must have been asked first. Size, Attr and
    // Time are left to the caller, as directories and files set Size differently.
    FileEntry& NextEntry(Panel& panel, const pc::DosFindData& found)
    {
        FileEntry& e = panel.Entries[static_cast<size_t>(++panel.Last)];
        e.Name = found.Name.View();
        e.Tagged = 0;
        e.Host = found.Host;
        return e;
    }

    // The directories; false when the directory could not be read at all.
    bool ReadDirectories(Panel& panel)
    {
        PathString pattern = panel.Dir;
        pattern += "\\*.*";
        pc::DosFindData found;
        pc::DosError error = pc::DosFindFirst(pattern, AttrDirectory, found);
        // These codes mean that nothing was found, not that the read failed: the loop below is
        // then skipped and the result is true, with no entries added.
        if (error != pc::DosOk && error != pc::DosNoMoreFiles && error != pc::DosPathNotFound
            && error != pc::DosFileNotFound) {
            // An unreadable directory says why; the panel stays empty and usable.
            tk::ShowDosError(panel.Dir.View());
            return false;
        }
        for (; error == pc::DosOk; error = pc::DosFindNext(found)) {
            // A DOS search with the directory bit returns ordinary files as well, so they are
            // dropped here; ReadFiles collects them later.
            if (!(found.Attribute & AttrDirectory) || found.Name == "." || found.Name == "..")
                continue;
            if (TableFull(panel))
                break;
            FileEntry& e = NextEntry(panel, found);
            // IsDirectory looks at this -1 and not at Attr, so drawing and the cursor tests depend
            // on it.
            e.Size = -1;
            e.Attr = found.Attribute;
            e.Time = found.PackedTime();
        }
        return true;
    }

    // The files of every pattern of the mask, in order; false when the table ran full.
    bool ReadFiles(Panel& panel)
    {
        std::string_view rest = panel.Mask.View();
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            PathString pattern = panel.Dir;
            pattern += "\\";
            // "*.CPP,*.H" makes two searches, one for each side of the comma. Without a comma find
            // gives npos, the minimum is then 13 characters, and rest becomes empty, which ends
            // the loop. An empty mask lists no files.
            pattern += rest.substr(0, std::min<size_t>(comma, 13));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            pc::DosFindData found;
            const uint8_t mask = AttrReadOnly | AttrHidden | AttrSystem | AttrVolume | AttrArchive;
            for (pc::DosError error = pc::DosFindFirst(pattern, mask, found); error == pc::DosOk;
                 error = pc::DosFindNext(found)) {
                // A file is listed when it shares a bit with the filter or has no attributes at
                // all. With the filter 0x20, a file with 0x21 passes and one with 0x01 is skipped.
                if ((found.Attribute & panel.AttrFilter) == 0 && found.Attribute != 0)
                    continue;
                // The test comes after the filter, so only a file that would have been listed
                // counts as too many; a table filled exactly to its end still returns true.
                if (TableFull(panel))
                    return false;
                FileEntry& e = NextEntry(panel, found);
                e.Size = static_cast<int64_t>(found.Size);
                e.Time = found.PackedTime();
                e.Attr = found.Attribute;
                panel.TotalBytes += e.Size;
            }
        }
        return true;
    }
} // namespace

void ShowTooManyEntries(const Panel& panel)
{
    tk::DialogForm* form = tk::OpenDialog(15, 10, 50, 5, 0x77, 0x74, 0x9F, "Dateiliste");
    tk::AddText(2, 1, panel.Dir.View(), form);
    tk::AddText(2, 2, "Zu viele Dateien im aktuellen Verzeichnis", form);
    tk::AddText(2, 3,
        "Es werden nur " + std::to_string(g_panels.MaxEntries) + " Dateien aufgelistet.", form);
    tk::AddButton(20, 5, 10, "~OK", 100 | tk::ControlDefault, form);
    for (;;) {
        tk::DialogEvent event;
        int result = tk::RunDialog(form, event);
        // The form is run again until the event has the button's id 100 or the id 3, with a result
        // other than -1 and 1.
        if (result != -1 && result != 1 && (event.Id == 100 || event.Id == 3))
            break;
    }
    tk::CloseDialog(form);
}

void ReadDirectory(Panel& panel)
{
    // The box stands in the active panel's half, whichever panel is passed in.
    ShowWaitBox(PanelX(g_panels.ActivePanel));
    ClearTable(panel);
    // The drive must answer a search for its label before anything is listed.
    PathString probe;
    probe += panel.Dir.Empty() ? 'C' : panel.Dir[0];
    probe += ":\\*.*";
    pc::DosFindData label;
    pc::DosError error = pc::DosFindFirst(probe, AttrVolume, label);
    // A drive without a label answers with no more files, which still shows that it is ready. On
    // another error FreeBytes becomes 0 and not -1, since -1 marks a search result.
    if (error != pc::DosOk && error != pc::DosNoMoreFiles) {
        panel.FreeBytes = 0;
        return;
    }
    // DOS counts drives from 1 for A, so 'C' (0x43) gives 3.
    const uint8_t drive = static_cast<uint8_t>(tk::UpperChar(probe[0]) - 0x40);
    auto space = pc::DosDiskSpaceOf(drive);
    panel.FreeBytes = space.Failed() ? 0 : static_cast<int64_t>(space.Value.FreeBytes);
    if (!ReadDirectories(panel))
        return;
    // This has to be taken before ReadFiles moves Last on; it is also the index of the first file.
    panel.DirCount = panel.Last + 1;
    const int last_directory = panel.Last;
    // ReadFiles stands first in the condition, so the files are read whatever the setting says;
    // ErrorOnMax 1 only suppresses the message.
    if (!ReadFiles(panel) && Startup().Setting.ErrorOnMax != 1)
        ShowTooManyEntries(panel);
    // Files and directories are sorted as separate ranges, which keeps the directories in front.
    // Each range needs at least two entries to be sorted.
    if (Startup().Setting.FileSort && panel.Last - panel.DirCount >= 1)
        SortEntries(panel.Entries, panel.DirCount, panel.Last);
    if (Startup().Setting.DirSort && last_directory >= 1)
        SortEntries(panel.Entries, 0, last_directory);
}

// Sorts the inclusive range by name, in place; first must not exceed last. The pivot is a copy
// because the swaps can move the entry it came from. For C, A, B the pivot is A: one swap gives A,
// C, B, then the range 1 to 2 is sorted to B, C.
void SortEntries(EntryTable& table, int first, int last)
{
    // The quicksort of the original, so that equal names keep its order.
    const ShortString<13> pivot = table[static_cast<size_t>((first + last) / 2)].Name;
    int i = first;
    int j = last;
    do {
        // Both scans stop at a name equal to the pivot, so they need no bounds test: the pivot
        // stops them in the first pass, and entries already swapped do so later.
        while (table[static_cast<size_t>(i)].Name.View() < pivot.View())
            ++i;
        while (pivot.View() < table[static_cast<size_t>(j)].Name.View())
            --j;
        // Equal positions are swapped too, so that both indexes move on and the loop ends.
        if (i <= j) {
            std::swap(table[static_cast<size_t>(i)], table[static_cast<size_t>(j)]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (first < j)
        SortEntries(table, first, j);
    if (i < last)
        SortEntries(table, i, last);
}

std::string SizeText(int64_t bytes)
{
    auto [text, unit] = SizeParts(bytes);
    return text + " " + unit;
}

std::string DateText(uint32_t packed)
{
    // The high word holds the day in bits 0 to 4, the month in bits 5 to 8 and the years since
    // 1980 above them: 0x1E65 is day 5, month 3, year 15, shown as "05/03/1995".
    const unsigned date = packed >> 16;
    const int day = date & 0x1F;
    const int month = (date >> 5) & 0x0F;
    const int year = 1980 + static_cast<int>(date >> 9);
    return TwoDigits(day) + "/" + TwoDigits(month) + "/" + std::to_string(year);
}

std::string TimeAttrText(uint32_t packed, uint8_t attr)
{
    const unsigned time = packed & 0xFFFF;
    std::string field = "....";
    if (attr & AttrSystem)
        field[0] = 'S';
    if (attr & AttrReadOnly)
        field[1] = 'R';
    if (attr & AttrHidden)
        field[2] = 'H';
    if (attr & AttrArchive)
        field[3] = 'A';
    // Hours start at bit 11 and minutes at bit 5; the seconds in the low five bits are not shown.
    // A time of 0x6440 with attributes 0x21 gives "12:34 .R.A".
    return TwoDigits(static_cast<int>(time >> 11)) + ":"
        + TwoDigits(static_cast<int>((time >> 5) & 0x3F)) + " " + field;
}

// Writes in the current colour and leaves the mouse pointer alone, so the caller sets the colour
// and hides the pointer, as DrawEntries does. The row is a screen row, the first entry being on
// row 2.
void DrawEntry(int row, const FileEntry& e)
{
    const int x = PanelX(g_panels.ActivePanel);
    const Panel& panel = ActivePanelRecord();
    tk::WriteAt(x + 2, row, std::string(static_cast<size_t>(EntryWidth()), ' '));
    tk::WriteAt(x + 3, row, e.Name.View());
    if (e.IsDirectory()) {
        tk::WriteAt(x + 16, row, "<VERZEICHNIS>");
        return;
    }
    // A name of 12 characters ends at x + 14, the size fills x + 15 to x + 24, and the date or
    // time with attributes takes ten columns from x + 28. Another ShowTime value leaves that last
    // column blank.
    tk::WriteAt(x + 15, row, RightAligned(e.Size, 10));
    if (panel.ShowTime == 0)
        tk::WriteAt(x + 28, row, DateText(e.Time));
    else if (panel.ShowTime == 1)
        tk::WriteAt(x + 28, row, TimeAttrText(e.Time, e.Attr));
    tk::WriteAt(x + 2, row, e.Tagged ? ">" : " ");
}

void DrawEntries(Panel& panel)
{
    const int x = PanelX(g_panels.ActivePanel);
    tk::HideMouse();
    uint8_t saved = tk::Screen().CurrentAttr;
    tk::Screen().CurrentAttr = Startup().Setting.Colour.FileColor;
    tk::ScrollRect(x + 1, 1, x + Columns() / 2 - 3, Rows() - 3, tk::ScrollClear);
    if (panel.Last != -1) {
        const int v = ListRows();
        // The first row is tried even if Top lies past Last, which is why the index is checked
        // against the table below.
        for (int i = 0; i <= v - 1 && (i == 0 || panel.Top + i <= panel.Last); ++i) {
            const int index = panel.Top + i;
            if (index >= 0 && index < static_cast<int>(panel.Entries.size()))
                DrawEntry(i + 2, panel.Entries[static_cast<size_t>(index)]);
        }
    }
    tk::Screen().CurrentAttr = saved;
    tk::ShowMouse();
}

void DrawPathLine(std::string_view text)
{
    const Panel& panel = ActivePanelRecord();
    std::string shown(text);
    // With 80 columns, text over 36 characters is shortened to the drive, ".." and the part of its
    // last 33 characters that starts at a backslash, so no directory name is shown half. That is
    // at most 37 characters, the entry width. The drive comes from the panel's Dir, not from the
    // text.
    if (static_cast<int>(shown.size()) > Columns() / 2 - 4) {
        std::string tail = shown.substr(shown.size() - 33);
        size_t slash = tail.find('\\');
        tail = slash == std::string::npos ? std::string() : tail.substr(slash);
        shown = std::string(panel.Dir.View().substr(0, 2)) + ".." + tail;
    }
    const int x = PanelX(g_panels.ActivePanel);
    tk::HideMouse();
    const uint8_t attr = Startup().Setting.Colour.DirColor;
    WriteIn(x + 2, Rows() - 1, std::string(static_cast<size_t>(EntryWidth()), ' '), attr);
    WriteIn(x + 2, Rows() - 1, shown, attr);
    tk::ShowMouse();
}

namespace {
    // The fields of the status line, from their fixed columns to the next field: each is
    // cleared to its width when drawn, and nothing of it reaches into the next one. The last
    // reaches column C, so a count of four or five digits fits it.
    constexpr int DirsField = 2, FilesField = 21, FreeField = 47, TaggedField = 67;

    void WriteField(int from, int to, std::string text)
    {
        const auto width = static_cast<size_t>(to - from + 1);
        // resize pads a short text and cuts a long one, so old characters are wiped and the next
        // field is not touched.
        text.resize(width, ' ');
        WriteIn(from, Rows(), text, Startup().Setting.Colour.ScreenColor);
    }

    // A label and a count right-aligned in width; a count wider than that takes the blanks
    // that end the label, so the text after it stays in its column.
    std::string CountText(std::string label, int64_t count, int width)
    {
        const std::string digits = RightAligned(count, width);
        // RightAligned returns at least width characters, so this cannot wrap below zero. For
        // "Dateien: " and 1234 in width 3 the excess is 1: one blank goes and "Dateien:1234" is 12
        // characters long, as with a smaller count.
        size_t excess = digits.size() - static_cast<size_t>(width);
        while (excess > 0 && !label.empty() && label.back() == ' ') {
            label.pop_back();
            --excess;
        }
        return label + digits;
    }

    std::string TaggedText(const Panel& panel)
    {
        return CountText("markiert: ", panel.TaggedCount, 3);
    }
} // namespace

// Redraws just the last field, so a changed tag does not need the whole status line.
void DrawTaggedCount()
{
    const Panel& panel = ActivePanelRecord();
    tk::HideMouse();
    WriteField(TaggedField, Columns(), TaggedText(panel));
    tk::ShowMouse();
}

void DrawStatusLine()
{
    const Panel& panel = ActivePanelRecord();
    const uint8_t attr = Startup().Setting.Colour.ScreenColor;
    const int r = Rows();
    tk::HideMouse();
    WriteIn(2, r, std::string(static_cast<size_t>(Columns() - 2), ' '), attr);
    // The files are what follows the directories: Last 9 and DirCount 4 give 6. An empty panel,
    // with Last -1 and DirCount 0, gives 0.
    const int files = std::max(0, panel.Last - panel.DirCount + 1);
    auto [total, total_unit] = SizeParts(panel.TotalBytes);
    WriteField(FilesField, FreeField - 1,
        CountText("Dateien: ", files, 3) + " [" + total + " " + total_unit + "B]");
    if (panel.FreeBytes == SearchResultMarker) {
        WriteField(DirsField, FilesField - 1, "Suchergebnis:");
        WriteField(TaggedField, Columns(), ""); // column C loses what a count left there
    } else {
        WriteField(DirsField, FilesField - 1, CountText("Verzeichnisse: ", panel.DirCount, 2));
        auto [free, free_unit] = SizeParts(panel.FreeBytes);
        std::string drive(panel.Dir.View().substr(0, 1));
        WriteField(FreeField, TaggedField - 1, drive + ": " + free + " " + free_unit + "B frei");
        WriteField(TaggedField, Columns(), TaggedText(panel));
    }
    tk::ShowMouse();
}

// Only the colours change, not the text. To move the bar, take it off with the normal colour while
// Cursor still has its old value, then set it again after the change.
void SetCursorBar(uint8_t attr)
{
    const Panel& panel = ActivePanelRecord();
    tk::HideMouse();
    tk::SetAttrRun(PanelX(g_panels.ActivePanel) + 2, panel.Cursor + 2, attr, EntryWidth());
    tk::ShowMouse();
}

bool IsFileEntry()
{
    const Panel& panel = ActivePanelRecord();
    const int index = panel.Top + panel.Cursor;
    if (panel.Last < 0 || index < 0 || index > panel.Last)
        return false;
    return !panel.Entries[static_cast<size_t>(index)].IsDirectory();
}

// Top is the entry on the first list row and Cursor the offset from it. In an empty panel Last is
// -1 and the result is false.
bool CursorOnEntry(const Panel& panel)
{
    const int index = panel.Top + panel.Cursor;
    return panel.Last >= 0 && index >= 0 && index <= panel.Last;
}

bool CursorOnDirectory(const Panel& panel)
{
    return CursorOnEntry(panel) && CursorEntry(panel).IsDirectory();
}

// There is no range check, so ask CursorOnEntry first. The reference is to a slot of the table; a
// new read or a sort can put another entry in it.
FileEntry& CursorEntry(Panel& panel)
{
    return panel.Entries[static_cast<size_t>(panel.Top + panel.Cursor)];
}

const FileEntry& CursorEntry(const Panel& panel)
{
    return panel.Entries[static_cast<size_t>(panel.Top + panel.Cursor)];
}

// An empty result means that the error has already been shown, so the caller only has to stop.
PathString CheckedEntryPath(const Panel& panel, const FileEntry& entry)
{
    PathString path = panel.Dir;
    path += "\\";
    path += entry.Name.View();
    if (!entry.Host.Known())
        return path; // an entry from elsewhere: its name is all there is
    std::string dir(panel.Dir.View());
    if (dir.size() == 2 && dir[1] == ':')
        dir += '\\'; // "C:" alone is the drive's current directory
    auto bound = pc::DosPathOfEntry(dir, entry.Host);
    // The path returned is the one found for the host file, not the one put together above.
    if (!bound.Failed())
        return PathString(bound.Value);
    ShowEntryError(entry.Name.View(), bound.Error);
    return {};
}

void ShowEntryError(std::string_view name, pc::DosError error)
{
    // The flag and the error text are set before the box opens, because ShowDosError itself is
    // given only the name.
    tk::DosServices().DosFailed = 1;
    tk::SetPendingErrorText(tk::DosErrorText(error).View());
    tk::ShowDosError(name);
}

} // namespace fm
