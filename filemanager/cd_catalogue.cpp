/*
 * Keeps the titles of audio CDs in numbered files, one per disc, in the directory set in the
 * configuration. A file is a header (ten bytes of disc id, the title count, the disc title with
 * its length) followed by title records of fixed size. Loading, listing and saving share one walk
 * over these files and recognise a disc by comparing the id bytes. CdCatalogueDialog shows the
 * list, gets an id from the chosen entry or from the disc in the drive, and passes it to
 * EditCdTexts, which loads, edits and saves. Then the list is read afresh.
 */
#include "filemanager/cd_catalogue.h"

#include "filemanager/cd_audio.h"
#include "filemanager/cd_player.h"
#include "filemanager/startup.h"
#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/pc/keyboard.h"
#include "toolkit/dialogs.h"
#include "toolkit/dos.h"
#include "toolkit/input_lines.h"
#include "toolkit/list_boxes.h"
#include "toolkit/string_library.h"
#include "toolkit/strings.h"

#include <cstring>
#include <string>

namespace fm {

namespace {
    // The files are created hidden and system, and DOS finds such files only when the search asks
    // for these attributes.
    constexpr uint16_t CatalogueSearch = 0x26; // hidden, system, archive
    constexpr uint16_t CatalogueAttr = 0x06; // hidden, system
    constexpr std::string_view CataloguePrefix = "KARU@CD.";
    constexpr std::string_view NoEntry = "kein Entrag";

    // One catalogue file after the other, in the order DOS finds them; visit gets the
    // file's name, its header and its open handle (closed afterwards) and returns false to
    // stop. A file that cannot be opened or read ends the walk: visit gets no header then,
    // and the walk returns false.
    template <typename Visit> bool ForEachCatalogueFile(std::string_view path, Visit visit)
    {
        pc::DosFindData found;
        const std::string pattern = std::string(path) + std::string(CataloguePrefix) + "???";
        for (pc::DosError e = pc::DosFindFirst(pattern, CatalogueSearch, found); e == pc::DosOk;
             e = pc::DosFindNext(found)) {
            const std::string name(found.Name.View());
            const std::string file = std::string(path) + name;
            const uint16_t handle = tk::DosOpen(file, 0);
            if (tk::DosFailed())
                return false;
            // Starts as zeros, so a file shorter than the header leaves zeros for what is missing;
            // only an empty read or an error ends the walk.
            std::array<uint8_t, CatalogueHeaderSize> header {};
            const uint16_t read = tk::DosRead(handle, CatalogueHeaderSize, header.data());
            if (tk::DosFailed() || read == 0) {
                tk::DosClose(handle);
                return false;
            }
            // The handle stands right behind the header, so visit can go on reading the records.
            // It must not close the handle.
            const bool go_on = visit(name, header, handle);
            tk::DosClose(handle);
            // A walk stopped by visit returns true like a complete one; false means a file failed.
            if (!go_on)
                return true;
        }
        return true;
    }

    void SaveFailed()
    {
        tk::MessageBox(2, 3,
            std::string("CD-Texte konnten nicht gesichert werden !|") + std::string(tk::DosErrorText(-1).View()),
            "CD-Texte sichern");
    }

    // The length byte is limited to the 45 bytes of the field, whatever the file says. The result
    // points into the header and is valid no longer than it.
    std::string_view HeaderTitle(const std::array<uint8_t, CatalogueHeaderSize>& header)
    {
        const size_t length = std::min<size_t>(header[11], 45);
        return { reinterpret_cast<const char*>(header.data() + 12), length };
    }

    // Accepts leading spaces and then digits up to the end: "  7" gives 7, while "12a", blanks
    // alone and an empty text give 0.
    int NumberText(std::string_view text)
    {
        size_t i = 0;
        while (i < text.size() && text[i] == ' ')
            ++i;
        int n = 0;
        bool digits = false;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9')
                return 0;
            n = n * 10 + (text[i] - '0');
            digits = true;
        }
        return digits ? n : 0;
    }
} // namespace

// Byte 1 holds the length and the text starts at byte 2. The view points into the record, so a
// later SetText changes what it shows.
std::string_view TitleRecord::Text() const
{
    const size_t length = std::min<size_t>(Bytes[1], 45);
    return { reinterpret_cast<const char*>(Bytes.data() + 2), length };
}

// The record is cleared first, so no rest of a longer old text reaches the file. For the same
// reason text must not be a view of this very record.
void TitleRecord::SetText(std::string_view text)
{
    Bytes.fill(0);
    text = text.substr(0, 45);
    Bytes[1] = static_cast<uint8_t>(text.size());
    std::memcpy(Bytes.data() + 2, text.data(), text.size());
}

// The id stays all zero when no disc can be opened; CdCatalogueDialog tests for that.
void ComputeDiscId(DiscId& id)
{
    id.fill(0);
    for (int i = 0; i < 20; ++i)
        if (MediaChanged() < 0x80)
            break;
    if (MediaChanged() > 0x80)
        return;
    if (OpenAudioCd() < 0)
        return;
    uint8_t disc[7] = { 0x0A };
    IoctlInput(CdAudio().CdDrive, 0, disc, 7);
    // The track in the middle tells apart discs with the same track numbers and total length: for
    // tracks 1 to 12 it is 13 / 2 = 6.
    uint8_t track[7] = { 0x0B, static_cast<uint8_t>((disc[1] + disc[2]) / 2) };
    IoctlInput(CdAudio().CdDrive, 0, track, 7);
    // Bytes 0 and 1 are the lowest and highest track, 2 to 4 the lead-out, 6 to 8 the start of the
    // middle track. Bytes 5 and 9 stand for the highest byte of each address, which is 0. Changing
    // this layout would make saved files unrecognisable.
    id[0] = disc[1];
    id[1] = disc[2];
    std::memcpy(id.data() + 2, disc + 3, 3);
    id[5] = 0;
    std::memcpy(id.data() + 6, track + 2, 3);
    id[9] = 0;
}

void LoadCdTexts(std::string_view path, const DiscId& id, pc::ShortString<45>& title, int& count,
    std::array<TitleRecord, 10>& records)
{
    // Cleared before the search, so an unknown disc comes back with no title and a count of 0.
    records = {};
    title = "";
    count = 0;
    ForEachCatalogueFile(path, [&](const std::string&, const auto& header, uint16_t handle) {
        if (std::memcmp(header.data(), id.data(), id.size()) != 0)
            return true;
        // The buffer below holds nine records, so a larger count from the file must be cut before
        // it sets the size of the read.
        count = std::min<int>(header[10], 9);
        title = HeaderTitle(header);
        uint8_t bytes[9 * TitleRecordSize] = {};
        const uint16_t read = tk::DosRead(handle, static_cast<uint16_t>(count * TitleRecordSize), bytes);
        // What a short file does not hold stays empty.
        for (int r = 0; r < count; ++r)
            if (static_cast<size_t>(r + 1) * TitleRecordSize <= read)
                std::memcpy(records[static_cast<size_t>(r)].Bytes.data(), bytes + r * TitleRecordSize,
                    TitleRecordSize);
        return false;
    });
}

// Both lists are filled in step, so an index in the title list finds the id of the same disc. The
// ids are raw bytes that may contain zeros, hence the explicit length of 10.
void ListCatalogue(std::string_view path, tk::ListItem*& titles, tk::ListItem*& ids, int& count)
{
    count = 0;
    ForEachCatalogueFile(path, [&](const std::string&, const auto& header, uint16_t) {
        tk::AddItem(titles, HeaderTitle(header));
        tk::AddItem(ids, std::string_view(reinterpret_cast<const char*>(header.data()), 10));
        ++count;
        return true;
    });
}

// A disc already in the catalogue keeps its file number; a new one gets the highest number plus
// one. With files 000 and 004 that is 5, and in an empty directory 0.
bool SaveCdTexts(std::string_view path, const DiscId& id, std::string_view title, int count,
    const std::array<TitleRecord, 10>& records)
{
    int next = 0;
    std::string number;
    const bool walked = ForEachCatalogueFile(path, [&](const std::string& name, const auto& header, uint16_t) {
        // The start is limited to the length of the name because substr throws when it lies beyond
        // the end.
        const std::string_view digits = std::string_view(name).substr(std::min(name.size(), CataloguePrefix.size()), 3);
        if (std::memcmp(header.data(), id.data(), id.size()) == 0) {
            number = digits;
            return false;
        }
        next = std::max(next, NumberText(digits) + 1);
        return true;
    });
    // After a broken walk the highest number is not known, and a new number could hit the file of
    // another disc.
    if (!walked) {
        SaveFailed();
        return false;
    }
    if (number.empty())
        number = std::to_string(next);
    const std::string file = std::string(path) + std::string(CataloguePrefix) + number;
    const uint16_t handle = tk::DosCreate(file, CatalogueAttr);
    if (tk::DosFailed()) {
        SaveFailed();
        return false;
    }
    std::array<uint8_t, CatalogueHeaderSize> header {};
    std::memcpy(header.data(), id.data(), id.size());
    header[10] = static_cast<uint8_t>(count & 0xFF);
    title = title.substr(0, 45);
    header[11] = static_cast<uint8_t>(title.size());
    std::memcpy(header.data() + 12, title.data(), title.size());
    tk::DosWrite(handle, CatalogueHeaderSize, header.data());
    count = std::min(count, 9);
    for (int r = 0; r < count; ++r) {
        const uint16_t written = tk::DosWrite(handle, TitleRecordSize, records[static_cast<size_t>(r)].Bytes.data());
        if (tk::DosFailed() || written < TitleRecordSize) {
            // A full disk shows as a short write. The file is closed and then deleted, so that
            // none with missing records stays behind.
            tk::DosClose(handle);
            tk::DosDelete(file);
            SaveFailed();
            return false;
        }
    }
    tk::DosClose(handle);
    return true;
}

void EditCdTexts(const DiscId& id, pc::ShortString<45>& title, int& count,
    std::array<TitleRecord, 10>& records)
{
    enum : uint16_t { Save = 110, Cancel = 111, TitleLine = 112, Titles = 108, TextLine = 109 };
    // A count of -1 marks a new disc. It has to be noted here, since LoadCdTexts overwrites count.
    const bool fresh = count == -1;
    LoadCdTexts(Startup().Setting.CDPath.View(), id, title, count, records);
    // A disc without stored titles gets a row for each of the player's tracks, at most ten, the
    // size of records: 14 tracks give 10 rows.
    int n = count == 0 || fresh ? Player().TrackCount : count;
    if (n > 9)
        n = 10;
    tk::ListItem* title_list = nullptr;
    tk::ListItem* text_list = nullptr;
    tk::ListItem* titles_list = nullptr;
    tk::AddItem(title_list, title.View());
    tk::AddItem(text_list, records[0].Text());
    for (int r = 0; r < count; ++r)
        tk::AddItem(titles_list, records[static_cast<size_t>(r)].Text());
    // The filler text goes into the list alone; the records stay empty, so it is not saved as a
    // title.
    for (int r = count; r < n; ++r)
        tk::AddItem(titles_list, NoEntry);

    tk::DialogForm* form = tk::OpenDialog(15, 4, 50, 17, 0x77, 0x70, 0x9F,
        std::string("CD-Texte ändern ["_cp437) + std::string(tk::IntToStr(n, 2).View()) + " Titel]");
    tk::AddButton(7, 17, 10, "~Sichern", Save, form);
    tk::AddButton(34, 17, 10, "~Abbruch", Cancel, form);
    tk::AddInputLine(3, 2, 45, 1, 45, tk::CharRange(0x20, 0xFF), title_list, "~CD-Titel", TitleLine, form);
    tk::AddListBox(3, 4, 45, 10, titles_list, "~Titeltexte", Titles, form);
    tk::AddInputLine(3, 15, 45, 1, 45, tk::CharRange(0x20, 0xFF), text_list, "T~ext", TextLine, form);
    tk::FocusControl(Titles, form);
    int cur = 0;
    bool save = false;
    for (;;) {
        tk::DialogEvent event;
        const int result = tk::RunDialog(form, event);
        if (result == -1)
            continue;
        if (result == tk::ResultListMoved) {
            // The edit line follows the selection. Setting the item does not show it, so the
            // control is redrawn. The limit of 9 keeps the index inside the ten records.
            cur = std::max(0, tk::CurrentItemIndex(form, Titles));
            tk::SetItemText(text_list, 0, records[static_cast<size_t>(std::min(cur, 9))].Text());
            tk::RedrawControl(TextLine, form);
            continue;
        }
        if (result == tk::ResultFocusMoved)
            continue;
        // Typed text reaches the record here, and the records are what gets saved. The list is
        // updated as well, and the focus returns to it for the next title.
        if (event.Id == TextLine) {
            pc::ShortString<127> text;
            tk::GetItemText(text_list, 0, text);
            tk::SetItemText(titles_list, cur, text.View());
            records[static_cast<size_t>(std::min(cur, 9))].SetText(text.View());
            tk::FocusControl(Titles, form);
            tk::RedrawControl(Titles, form);
        } else if (event.Id == Titles && result == tk::ResultListSpace) {
            // Empties the keyboard buffer, so that further spaces from a held key are not typed
            // into the edit line.
            while (pc::KeysWaiting() > 0)
                pc::ReadKey();
            cur = std::max(0, tk::CurrentItemIndex(form, Titles));
            tk::SetItemText(text_list, 0, records[static_cast<size_t>(std::min(cur, 9))].Text());
            tk::RedrawControl(TextLine, form);
            tk::FocusControl(TextLine, form);
        } else if (event.Id == tk::IdEsc || event.Id == Cancel) {
            break;
        } else if (event.Id == Save) {
            save = true;
            break;
        }
    }
    if (save) {
        // The titles are stored up to the last one that is filled, so that every title comes
        // back at its own track even with an empty one before it.
        count = 0;
        // Titles in rows 0 and 3 alone give a count of 4.
        for (int r = 0; r < 10; ++r)
            if (!records[static_cast<size_t>(r)].Text().empty())
                count = r + 1;
        pc::ShortString<127> line;
        // The title is read back from the list item, which must happen before CloseDialog frees
        // it.
        tk::GetItemText(title_list, 0, line);
        title = line.View().substr(0, 45);
        SaveCdTexts(Startup().Setting.CDPath.View(), id, title.View(), count, records);
    }
    tk::CloseDialog(form); // frees the controls' item lists with them
}

void CdCatalogueDialog()
{
    enum : uint16_t { Load = 100, Cancel = 101, New = 102, List = 103 };
    // Each round reads the catalogue again, so a disc just saved appears in the list. Cancel or
    // Esc ends it.
    for (;;) {
        tk::ListItem* titles = nullptr;
        tk::ListItem* ids = nullptr;
        int number = 0;
        ListCatalogue(Startup().Setting.CDPath.View(), titles, ids, number);
        tk::DialogForm* form = tk::OpenDialog(15, 4, 50, 17, 0x77, 0x70, 0x9F, "CD-Verwaltung");
        tk::AddButton(3, 17, 10, "~Laden", Load, form);
        tk::AddButton(21, 17, 10, "~Abbruch", Cancel, form);
        tk::AddButton(38, 17, 10, "~Neu", New, form);
        tk::AddListBox(3, 2, 45, 13, titles, "CD-~Title", List, form);
        tk::FocusControl(List, form);
        int choice = Cancel;
        for (;;) {
            tk::DialogEvent event;
            const int result = tk::RunDialog(form, event);
            if (result == -1 || result == tk::ResultFocusMoved)
                continue;
            if (event.Id == Load || event.Id == Cancel || event.Id == New || event.Id == tk::IdEsc) {
                choice = event.Id == tk::IdEsc ? Cancel : event.Id;
                break;
            }
        }
        DiscId id {};
        pc::ShortString<45> title;
        if (choice == Load) {
            // An empty catalogue has no disc to load: the choice counts as a cancel.
            pc::ShortString<127> text;
            // The selection is asked for while the form still exists, and the id is copied before
            // its list is freed below.
            const int index = tk::CurrentItemIndex(form, List);
            if (number == 0 || index < 0 || !tk::ItemAt(ids, index))
                choice = Cancel;
            else {
                tk::GetItemText(ids, index, text);
                std::memcpy(id.data(), text.View().data(), std::min<size_t>(10, text.Length()));
            }
        } else if (choice == New) {
            ComputeDiscId(id);
        }
        // The ids belong to no control, so closing the dialog does not free them.
        tk::FreeItems(ids);
        tk::CloseDialog(form); // frees the titles with the list box
        if (choice == Cancel)
            return;
        // Byte 0 is the lowest track number, which is at least 1 on a disc; 0 means ComputeDiscId
        // gave up.
        if (choice == New && id[0] == 0)
            continue; // no disc to catalogue: the catalogue is shown again
        std::array<TitleRecord, 10> records {};
        // The -1 tells EditCdTexts to offer a row per track of the disc in the drive; after a load
        // the stored count decides.
        int count = choice == Load ? 0 : -1;
        EditCdTexts(id, title, count, records);
    }
}

} // namespace fm
