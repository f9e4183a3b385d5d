/*
 * Runs two modal choosers on the toolkit's menus and dialogs and hands the outcome back to the
 * caller. The drive menu is built anew from a drive scan on each call, and the chosen letter is
 * cut out of the item's own text. The mask dialog works on the active panel's record: it loads the
 * form from the panel, loops over dialog events, and writes mask and filter back only after "~OK".
 */
#include "filemanager/drive_select.h"

#include "filemanager/panels.h"
#include "platform/cp437.h"
#include "toolkit/dialogs.h"
#include "toolkit/dos.h"
#include "toolkit/input_lines.h"
#include "toolkit/menus.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"

namespace fm {

namespace {
    enum MaskControl : int {
        MaskOk = 100,
        MaskCancel = 101,
        MaskInput = 102,
        MaskSystem = 103,
        MaskReadOnly = 104,
        MaskHidden = 105,
        MaskArchive = 106,
    };

    // One row per check box. The same table places the boxes, sets their first ticks and is read
    // again on "~OK", so a new attribute needs a row here and an Id between MaskSystem and
    // MaskArchive, the range the event loop toggles.
    struct AttributeBox {
        int Id;
        uint8_t Bit;
        int Row;
        std::string_view Label;
    };
    constexpr AttributeBox g_boxes[] = {
        { MaskSystem, AttrSystem, 3, "~System" },
        { MaskReadOnly, AttrReadOnly, 4, "~Read Only" },
        { MaskHidden, AttrHidden, 5, "~Hidden" },
        { MaskArchive, AttrArchive, 6, "Ar~chive" },
    };
} // namespace

std::string_view DriveKindName(int kind)
{
    static constexpr std::string_view names[] = {
        "Diskette",
        "Festplatte",
        "Netzwerk",
        "RAM-Drive",
        "CD-ROM",
        "Wechsel-HD",
    };
    // A kind outside 0 to 5 gets the fallback name, so an unexpected value never indexes past the
    // table.
    if (kind >= 0 && kind < 6)
        return names[kind];
    return "unbekannt";
}

char ChooseDrive()
{
    tk::PopupMenu menu;
    menu.Title = "Laufwerk wechseln";
    menu.Style = tk::FrameSingle;
    menu.FrameAttr = 0x70;
    menu.ItemAttr = 0x70;
    menu.SelectAttr = 0x0F;
    menu.HotAttr = 0x74;
    menu.DisabledAttr = 0x78;
    tk::DriveScan scan;
    for (tk::FirstDrive(scan); !scan.Done; tk::NextDrive(scan)) {
        // The ">" makes the letter the item's hot key and is not shown.
        pc::ShortString<20> item = " >";
        item += static_cast<char>('A' + scan.Drive);
        item += ":   ";
        item += DriveKindName(scan.Kind);
        menu.Items.push_back({ pc::ShortString<80>(item.View()), false });
    }
    if (menu.Items.empty())
        return 0;
    const int n = menu.Last();
    menu.Current = 0;
    menu.X = tk::Screen().ScreenCols / 2 - 10;
    // Centres the list vertically: with 25 rows and n = 3, Y is 12 - 2 = 10.
    menu.Y = (tk::Screen().ScreenRows - 1) / 2 - (n + 1) / 2;
    tk::OpenPopup(menu);
    const int chosen = tk::RunPopup(menu);
    tk::ClosePopup(menu);
    if (chosen < 0 || chosen > n)
        return 0;
    // The text reads " >C:   Festplatte", so index 2, behind the blank and the ">", is the letter.
    // Changing the item's prefix means changing this index.
    return menu.Items[static_cast<size_t>(chosen)].Text[2];
}

bool MaskDialog()
{
    Panel& panel = ActivePanelRecord();
    tk::DialogForm* form = tk::OpenDialog(15, 12, 50, 7, 0x77, 0x70, 0x9F, "Dateimaske definieren");
    tk::AddButton(39, 3, 10, "~OK", static_cast<int>(MaskOk) | tk::ControlDefault, form);
    tk::AddButton(39, 6, 10, "~Abbruch", MaskCancel, form);
    tk::ListItem* list = nullptr;
    tk::AddItem(list, panel.Mask.View());
    tk::AddInputLine(
        2, 3, 13, 1, 127, tk::CharRange(0x20, 0xFF), list, "~Dateimaske", MaskInput, form);
    tk::AddText(19, 2, "Attribut", form);
    for (const auto& box : g_boxes)
        tk::AddCheckBox(
            19, box.Row, 12, (panel.AttrFilter & box.Bit) ? 1 : 0, box.Id, box.Label, form);
    tk::FocusControl(MaskInput, form);
    bool confirmed = false;
    for (;;) {
        tk::DialogEvent event;
        int result = tk::RunDialog(form, event);
        if (result == -1 || result == 1)
            continue;
        if (event.Id == 3 || event.Id == MaskCancel)
            break;
        if (event.Id == MaskOk) {
            confirmed = true;
            break;
        }
        // The dialog only reports that a box was used; the tick itself is changed here.
        if (event.Id >= MaskSystem && event.Id <= MaskArchive)
            tk::ToggleCheck(event.Id, form);
    }
    // Must run before CloseDialog, because the text and the ticks are read from the open form.
    if (confirmed) {
        pc::PathString mask;
        tk::GetItemText(list, 0, mask);
        tk::UpperCopy(panel.Mask, mask.View());
        // Built from zero, so a bit without a check box does not survive a confirmed dialog.
        uint8_t filter = 0;
        for (const auto& box : g_boxes) {
            if (tk::IsChecked(box.Id, form))
                filter |= box.Bit;
        }
        panel.AttrFilter = filter;
    }
    tk::CloseDialog(form);
    return confirmed;
}

} // namespace fm
