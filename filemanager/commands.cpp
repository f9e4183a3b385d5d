/*
 * Reads the program's text files for the menu bar, file links, directory list and user menu into
 * one shared record, and offers and runs the menu, link and user menu choices. Each reader empties
 * its part of the record before it opens its file, so a file that cannot be opened leaves that
 * part empty. Choices come back as menu codes or list positions, which are traced to the stored
 * command text and handed on to be run. Pop-ups and the bar refer to data inside the record, so
 * the readers must not run while one is open.
 */
#include "filemanager/commands.h"

#include "filemanager/macros.h"
#include "filemanager/panel_loop.h"
#include "filemanager/startup.h"
#include "platform/cp437.h"
#include "platform/dos/drives.h"
#include "platform/dos/text_file.h"
#include "platform/runtime.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"

#include <algorithm>

namespace fm {

namespace {
    CommandsState g_commands;

    constexpr uint8_t ListMenuDisabledAttr = 0x78;
    constexpr int MenuTitleLimit = 40;
    constexpr size_t MenuBarTextLimit = 255;
    constexpr int MenuBarColumn = 2;
    constexpr int MenuBarGap = 2;

    // Where a definition file has its comments: in the menu file a "//" line is skipped
    // as if it were not there; in the directory list it is skipped too but counts as a
    // line of its own towards the limit; in the link file "//" starts a comment anywhere.
    enum class CommentForm {
        SkippedLine,
        CountedLine,
        Anywhere,
    };

    bool StartsWith(std::string_view text, std::string_view prefix)
    {
        return text.substr(0, prefix.size()) == prefix;
    }

    bool EndsWith(std::string_view text, char c)
    {
        return !text.empty() && text.back() == c;
    }

    template <size_t N> void TrimView(std::string_view& v, pc::ShortString<N>& out)
    {
        out = v;
        tk::Trim(out);
    }

    // A logical line: physical lines ending in "+" continue with the next one, joined by
    // one blank. False at the end of the file when no line was read.
    bool ReadLogicalLine(pc::TextFileReader& file, CommentForm form, pc::String255& logical)
    {
        // A true result does not promise text: comments and blank lines can leave the line empty,
        // so callers test for that.
        logical.SetLength(0);
        bool any = false;
        bool continuing = false;
        pc::String255 line;
        while (file.ReadLine(line)) {
            any = true;
            tk::Trim(line);
            if (form == CommentForm::Anywhere) {
                // The cut comes before the test for "+", so a "+" inside a comment does not
                // continue the line. A line that is all comment becomes empty, which also ends a
                // continued entry.
                const size_t comment = line.View().find("//");
                if (comment != std::string_view::npos) {
                    line.SetLength(comment);
                    tk::Trim(line);
                }
            } else if (StartsWith(line, "//")) {
                // An empty line is returned so that the caller's count goes up by one. Between the
                // parts of a continued line the comment is skipped without counting.
                if (form == CommentForm::CountedLine && !continuing)
                    return true;
                continue;
            }
            logical += ' ';
            logical += line.View();
            // "edit +" followed by "file" gives "edit file": the mark and the blanks before it go,
            // and the next round adds one blank.
            if (EndsWith(logical, '+')) {
                logical.SetLength(logical.Length() - 1);
                tk::Trim(logical);
                continuing = true;
                continue;
            }
            break;
        }
        // Removes the blank that was put before the first part. If the file ends after a "+", the
        // text read so far is still returned.
        tk::Trim(logical);
        return any;
    }

    // Allows a comma between title and text: "#Work#,c:\work" leaves ",c:\work" after the split.
    void RemoveLeadingComma(pc::String255& text)
    {
        if (StartsWith(text, ","))
            text = text.View().substr(1);
    }

    int TitleWidthLimit()
    {
        // 76 on a screen of 80 columns. It must not be negative, because the callers compare it as
        // an unsigned size, where a negative number would be huge and cut nothing.
        return std::max(0, tk::Screen().ScreenCols - 4);
    }

    // --- the menu file ---

    // Copies the settings' pull-down colours into a fresh menu record.
    std::unique_ptr<MenuDef> NewMenuDef(bool submenu)
    {
        const Colours& c = Startup().Setting.Colour;
        auto def = std::make_unique<MenuDef>();
        def->IsSubMenu = submenu;
        tk::PopupMenu& m = def->Menu;
        m.Style = 0;
        m.FrameAttr = c.PopText;
        m.ItemAttr = c.PopText;
        m.SelectAttr = c.PopSelect;
        m.HotAttr = c.PopHotKey;
        m.DisabledAttr = ListMenuDisabledAttr;
        return def;
    }

    // An item title: a first "~" makes a separator; a "~" later in the title marks the hot
    // key letter as ">" does, unless the title has a ">" mark already.
    pc::ShortString<80> ItemTitle(std::string_view title)
    {
        // Cut first, so a mark beyond the 40th character has no effect. "E~xit" becomes "E>xit".
        pc::ShortString<80> text = title.substr(0, MenuTitleLimit);
        const size_t tilde = text.View().find('~', 1);
        if (!StartsWith(text, "~") && tilde != std::string_view::npos
            && text.View().find('>') == std::string_view::npos)
            text[tilde] = '>';
        return text;
    }

    // Reads items up to END, the item limit or the end of the file. The lines of a submenu are
    // read by a nested call from the same reader, which leaves the file just behind the submenu's
    // END for this menu to go on.
    void ReadMenuItems(pc::TextFileReader& file, MenuDef& menu, int first_code, int depth)
    {
        std::array<pc::ShortString<80>, MenuItemLimit> titles {};
        std::array<tk::MenuCommand, MenuItemLimit> codes {};
        int index = 0;
        bool submenu_allowed = true;
        pc::String255 line;
        while (index < MenuItemLimit && ReadLogicalLine(file, CommentForm::SkippedLine, line)) {
            if (line.Empty())
                continue;
            if (tk::UpperCopy(line.View()) == "END")
                break;
            // "Title,command" is split at the first comma, so a command may have commas of its
            // own. Without a comma the command is empty.
            std::string_view text = line.View();
            const size_t comma = text.find(',');
            const std::string_view title = text.substr(0, comma);
            const std::string_view item
                = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
            if (tk::UpperCopy(item) == "SUBMENU") {
                // One submenu per menu; a second one is dropped and the next item takes
                // its place.
                if (!submenu_allowed || depth >= SubMenuDepthLimit)
                    continue;
                // The menu owns its submenu through a pointer, so the address stored in the code
                // below stays good while the menu lives.
                menu.SubMenu = NewMenuDef(true);
                // Submenu codes start at 0 and so overlap those of the first menu; MenuItemCommand
                // tells them apart by the menu the choice was made in.
                ReadMenuItems(file, *menu.SubMenu, 0, depth + 1);
                codes[index] = { .SubMenu = &menu.SubMenu->Menu, .Value = 0 };
                submenu_allowed = false;
            } else {
                menu.Commands[index] = std::string(item);
                // The code is the menu number times 256 plus the item: item 3 of menu 2 is 515.
                codes[index]
                    = { .SubMenu = nullptr, .Value = static_cast<uint16_t>(first_code + index) };
            }
            titles[index] = ItemTitle(title);
            ++index;
        }
        menu.Menu.Items.clear();
        menu.Menu.Commands.clear();
        // Titles and codes are added together, so an item and its code have the same position.
        for (int i = 0; i < index; ++i) {
            menu.Menu.Items.push_back({ titles[i], false });
            menu.Menu.Commands.push_back(codes[i]);
        }
    }

    // A menu has at most one submenu, so the submenus form a chain and following it finds them
    // all. Null when the pop-up is not below this menu.
    const MenuDef* FindSubMenu(const MenuDef& def, const tk::PopupMenu* menu)
    {
        for (const MenuDef* d = def.SubMenu.get(); d; d = d->SubMenu.get()) {
            if (&d->Menu == menu)
                return d;
        }
        return nullptr;
    }

    // --- pop-ups of the list menus ---

    void PrepareListPopup(tk::PopupMenu& m, std::string_view title)
    {
        // The items must be filled in before the call, because the old selection is checked
        // against their number.
        const Colours& c = Startup().Setting.Colour;
        m.Title = title;
        m.Style = 0;
        m.FrameAttr = c.PopText;
        m.ItemAttr = c.PopText;
        m.SelectAttr = c.PopSelect;
        m.HotAttr = c.PopHotKey;
        m.DisabledAttr = ListMenuDisabledAttr;
        m.Commands.clear();
        // A selection that still fits is kept, so the list opens where it was left.
        if (m.Current > static_cast<int>(m.Items.size()) - 1 || m.Current < 0)
            m.Current = 0;
    }

    // The row of a centred list of count entries, moved down when its frame and title would
    // stand above the first row, and up when its bottom frame would leave the screen.
    int ListRow(int count)
    {
        const int rows = tk::Screen().ScreenRows;
        // With 25 rows, 5 entries start at 12 - 2 = 10. With 22 entries 12 - 11 = 1 is raised to
        // 2, leaving row 1 for the frame and title.
        int y = (rows - 1) / 2 - count / 2;
        y = std::min(y, rows - count);
        return std::max(y, 2);
    }

    // --- the directory list ---

    // "~" at the start of a directory stands for the user's home directory, so one shipped
    // list works for every user.
    void ExpandHome(PathString& dir)
    {
        // Only "~" alone or before a backslash counts; a name such as "~OLD" stays as it is.
        if (!(dir == "~" || StartsWith(dir, "~\\")))
            return;
        const std::string home = pc::Environment("HOME");
        if (home.empty())
            return;
        // When HOME is not set or has no DOS path, the directory keeps its "~".
        auto dos_home = pc::DosPathOf(home);
        if (dos_home.Failed())
            return;
        // A root such as "C:\" ends in a backslash and the rest begins with one; dropping it makes
        // "~\DOCS" into "C:\DOCS" without a double one.
        std::string_view root = dos_home.Value;
        if (EndsWith(root, '\\'))
            root.remove_suffix(1);
        PathString expanded = root;
        expanded += dir.View().substr(1);
        dir = expanded;
    }
} // namespace

CommandsState& Commands()
{
    return g_commands;
}

void ResetCommands()
{
    g_commands = {};
}

// "#Edit#e.exe" gives title "Edit" and rest "e.exe". A line without "#" serves as both, so the
// list shows the text itself. With "#" in any other place the title stays empty and the whole line
// is the rest.
TitleSplit SplitTitle(std::string_view line)
{
    TitleSplit split;
    const size_t second = line.size() > 1 ? line.find('#', 1) : std::string_view::npos;
    if (StartsWith(line, "#") && second != std::string_view::npos) {
        split.Title = line.substr(1, second - 1);
        split.Rest = line.substr(second + 1);
    } else if (line.find('#') == std::string_view::npos) {
        split.Title = line;
        split.Rest = line;
    } else {
        split.Rest = line;
    }
    return split;
}

bool ReadMenuFile()
{
    CommandsState& s = g_commands;
    // The old menus go before the file is opened, so after a failure MenusLoaded is false and the
    // bar is neither drawn nor asked for keys.
    for (auto& menu : s.Menus)
        menu.reset();
    s.LastMenuNumber = -1;
    s.MenusLoaded = false;
    s.Bar = {};
    const Colours& c = Startup().Setting.Colour;
    s.Bar.Row = 1;
    s.Bar.Gap = MenuBarGap;
    s.Bar.NormalAttr = c.MainText;
    s.Bar.SelectAttr = c.MainSelect;
    s.Bar.HotAttr = c.MainHotKey;

    pc::TextFileReader file;
    if (file.Open(Startup().Setting.MenuFile) != pc::DosOk)
        return false;
    pc::String255 line;
    while (file.ReadLine(line)) {
        tk::Trim(line);
        if (line.Empty() || StartsWith(line, "//"))
            continue;
        // Any line that begins with MENU in either case opens a menu; the rest of it is the title.
        // The items up to END are taken by ReadMenuItems and do not come back here.
        if (!StartsWith(tk::UpperCopy(line.View()), "MENU"))
            continue; // stray lines, "END" among them, are ignored at this level
        if (s.LastMenuNumber + 1 >= MenuLimit)
            break; // a sixth menu and everything after it are ignored
        // Slots are filled from 0 without gaps, so every menu up to LastMenuNumber exists.
        const int m = ++s.LastMenuNumber;
        pc::String255 title = line.View().substr(4);
        tk::Trim(title);
        // A "|" ends a name of the bar, so inside a title it would make more names than
        // menus.
        std::string name(title.View());
        std::erase(name, '|');
        // Each name ends with "|", the last one too: "File|Edit|".
        s.Bar.Text += name + "|";
        if (s.Bar.Text.size() > MenuBarTextLimit)
            s.Bar.Text.resize(MenuBarTextLimit);
        s.Menus[m] = NewMenuDef(false);
        // Each menu has 256 codes to itself, so the high byte of a code names the menu.
        ReadMenuItems(file, *s.Menus[m], m * 256, 0);
    }
    s.MenusLoaded = s.LastMenuNumber >= 0;
    return s.MenusLoaded;
}

int MenuBarTextLength()
{
    return static_cast<int>(g_commands.Bar.Text.size());
}

void DrawMenuBar()
{
    CommandsState& s = g_commands;
    if (!s.MenusLoaded)
        return;
    const auto& screen = tk::Screen();
    // A text longer than the screen is wide needs a second row; both are cleared before the bar is
    // built.
    const int lines = MenuBarTextLength() > screen.ScreenCols ? 2 : 1;
    const uint8_t saved = screen.CurrentAttr;
    tk::Screen().CurrentAttr = s.Bar.NormalAttr;
    const std::string blanks(static_cast<size_t>(screen.ScreenCols), ' ');
    for (int row = 1; row <= lines; ++row)
        tk::WriteAt(1, row, blanks);
    tk::Screen().CurrentAttr = saved;
    std::vector<tk::PopupMenu*> menus;
    // The pop-ups go in the order of the names in the bar text, since name and menu are matched by
    // position.
    for (int m = 0; m <= s.LastMenuNumber; ++m)
        menus.push_back(&s.Menus[static_cast<size_t>(m)]->Menu);
    tk::BuildMenuBar(MenuBarColumn, s.Bar, menus);
}

// The result points into the stored menus and is good only until ReadMenuFile runs again. It is
// empty for a code that belongs to no item.
std::string_view MenuItemCommand(int code)
{
    const int m = code / 256;
    // Item numbers must fit in five bits, so the item limit may not exceed 32. 515 gives menu 2
    // and item 3.
    const int i = code & 0x1F;
    if (i >= MenuItemLimit)
        return {};
    // Asked before the menu number, because a submenu's code 3 would otherwise name item 3 of the
    // first menu.
    const tk::PopupMenu* chosen_in = tk::Menus().LastMenu;
    for (const auto& top : g_commands.Menus) {
        if (!top)
            continue;
        if (const MenuDef* sub = FindSubMenu(*top, chosen_in))
            return sub->Commands[static_cast<size_t>(i)];
    }
    if (m < 0 || m > g_commands.LastMenuNumber || !g_commands.Menus[static_cast<size_t>(m)])
        return {};
    return g_commands.Menus[static_cast<size_t>(m)]->Commands[static_cast<size_t>(i)];
}

// Returns 0 when the key is not the bar's, -1 when it was used up and nothing follows, and
// otherwise a key code the caller still has to handle.
int MenuBarInspect(uint16_t key, std::string_view cursor_file)
{
    if (!g_commands.MenusLoaded || !tk::IsMenuBarKey(g_commands.Bar, key))
        return 0;
    // While a pull-down of the bar is open, line 1 shows the bar, however it was opened.
    MenuBarToggle(0x08);
    int result = -1;
    if (tk::MenuBarHotKey(g_commands.Bar, result) != 0)
        return 0;
    // The bar was opened and left without a choice: the key is used up, but there is nothing to
    // run.
    if (result < 0)
        return -1;
    const int scan = RunMenuItem(result, cursor_file);
    // The scan code goes into the high byte with a low byte of 0, the form of an extended key: 60
    // gives 15360.
    return scan > 0 ? scan * 256 : -1;
}

void ReadLinkFile(std::string_view dos_path)
{
    CommandsState& s = g_commands;
    s.Variables.clear();
    s.Links.clear();
    pc::TextFileReader file;
    if (file.Open(dos_path) != pc::DosOk)
        return;
    pc::String255 line;
    while (ReadLogicalLine(file, CommentForm::Anywhere, line)) {
        if (line.Empty())
            continue;
        std::string_view text = line.View();
        // "&ED c:\edit.exe" defines a variable. The name keeps its "&" and is stored in capitals;
        // the value keeps its case. A line without a value is skipped.
        if (text.front() == '&') {
            size_t separator = text.find(' ');
            if (separator == std::string_view::npos)
                separator = text.find('\t');
            if (separator == std::string_view::npos)
                continue;
            LinkVariable variable;
            pc::ShortString<255> name = text.substr(0, separator);
            tk::Trim(name);
            tk::UpperCopy(variable.Name, name.View());
            pc::String255 value = text.substr(separator + 1);
            tk::Trim(value);
            variable.Value = value.View();
            s.Variables.push_back(variable);
            continue;
        }
        // A link is "#title#extensions=command;directory". A line without "=" is skipped; without
        // ";" the directory is empty.
        TitleSplit split = SplitTitle(text);
        tk::Trim(split.Rest);
        const std::string_view rest = split.Rest.View();
        const size_t equals = rest.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view extensions = rest.substr(0, equals);
        const std::string_view after = rest.substr(equals + 1);
        const size_t semicolon = after.find(';');
        LinkEntry entry;
        entry.Title = split.Title.View();
        entry.Command = after.substr(0, semicolon);
        entry.Directory = semicolon == std::string_view::npos ? std::string_view()
                                                              : after.substr(semicolon + 1);
        // One entry is stored for each extension: "TXT,DOC=edit" gives two with the same command.
        // Nothing before the "=" gives an empty extension, which RunLinks matches to a path
        // without a dot.
        size_t from = 0;
        for (;;) {
            const size_t comma = extensions.find(',', from);
            // At the last extension comma is npos, the length becomes huge and substr takes all
            // that is left.
            tk::UpperCopy(entry.Extension, extensions.substr(from, comma - from));
            s.Links.push_back(entry);
            if (comma == std::string_view::npos)
                break;
            from = comma + 1;
        }
    }
}

void ReadDirListFile(std::string_view dos_path)
{
    CommandsState& s = g_commands;
    s.DirList.clear();
    pc::TextFileReader file;
    if (file.Open(dos_path) != pc::DosOk)
        return;
    pc::String255 line;
    // Blank lines and comment lines use up the limit too; a continued line counts once.
    for (int n = 0; n < DirListLineLimit && ReadLogicalLine(file, CommentForm::CountedLine, line);
         ++n) {
        if (line.Empty())
            continue;
        TitleSplit split = SplitTitle(line.View());
        split.Title.SetLength(std::min<size_t>(split.Title.Length(), TitleWidthLimit()));
        tk::Trim(split.Rest);
        RemoveLeadingComma(split.Rest);
        std::string_view rest = split.Rest.View();
        const size_t semicolon = rest.find(';');
        DirListEntry entry;
        pc::String255 dir = rest.substr(0, semicolon);
        // "c:\work;*.txt" gives the directory "c:\work" and the mask "*.txt"; without a semicolon
        // all files are shown.
        entry.Mask = semicolon == std::string_view::npos ? std::string_view("*.*")
                                                         : rest.substr(semicolon + 1);
        // A line without "#" is its own title, so the mask has to be cut off there as well.
        const size_t title_semicolon = split.Title.View().find(';');
        if (title_semicolon != std::string_view::npos)
            split.Title.SetLength(title_semicolon);
        entry.Title = split.Title.View();
        tk::Trim(dir);
        RemoveLeadingComma(dir);
        entry.Directory = dir.View();
        // Done after the title is taken, so the list still shows "~" where the file has it.
        ExpandHome(entry.Directory);
        s.DirList.push_back(entry);
    }
}

void ReadUserMenuFile(std::string_view dos_path)
{
    CommandsState& s = g_commands;
    s.UserMenu.clear();
    s.UserMenuPresent = false;
    pc::TextFileReader file;
    if (file.Open(dos_path) == pc::DosOk) {
        pc::String255 line;
        // Physical lines are read here, so a "+" at the end does not continue a line and a "//"
        // line becomes an entry like any other. Blank lines count towards the limit.
        for (int n = 0; n < UserMenuLineLimit && file.ReadLine(line); ++n) {
            tk::Trim(line);
            if (line.Empty())
                continue;
            TitleSplit split = SplitTitle(line.View());
            split.Title.SetLength(std::min<size_t>(split.Title.Length(), TitleWidthLimit()));
            tk::Trim(split.Rest);
            RemoveLeadingComma(split.Rest);
            UserMenuEntry entry;
            entry.Title = split.Title.View();
            entry.Command = split.Rest.View();
            s.UserMenu.push_back(entry);
        }
    }
    s.UserMenuPresent = !s.UserMenu.empty();
}

void ReadDefinitionFiles()
{
    const Settings& setting = Startup().Setting;
    ReadLinkFile(setting.LinkFile);
    ReadDirListFile(setting.DirFile);
    ReadUserMenuFile(setting.UsrFile);
    RestorePanelState();
}

bool UserMenuPresent()
{
    return g_commands.UserMenuPresent;
}

// Returns the chosen command without running it; empty when there is no user menu or nothing was
// chosen.
ShortString<20> ShowUserMenu()
{
    CommandsState& s = g_commands;
    if (s.UserMenu.empty())
        return {};
    tk::PopupMenu& m = s.UserMenuPopup;
    m.Items.clear();
    size_t longest = 0;
    for (const UserMenuEntry& entry : s.UserMenu) {
        // One item for each entry in the same order, so the chosen position is also the index of
        // the command.
        m.Items.push_back({ entry.Title.View(), false });
        longest = std::max(longest, entry.Title.Length());
    }
    PrepareListPopup(m, "Benutzermenü"_cp437);
    m.X = std::max(2, tk::Screen().ScreenCols / 2 - static_cast<int>(longest) / 2);
    m.Y = ListRow(static_cast<int>(s.UserMenu.size()));
    const int chosen = tk::PopupMenuSelect(m);
    if (chosen < 0 || chosen >= static_cast<int>(s.UserMenu.size()))
        return {};
    return s.UserMenu[static_cast<size_t>(chosen)].Command;
}

uint16_t RunUserMenu()
{
    const ShortString<20> command = ShowUserMenu();
    int key = -1;
    // Only a command that yields a key gives a result, with the key in the high byte; anything
    // else, an empty command included, gives 0.
    if (InternalCommand(command.View(), key) && key > 0)
        return static_cast<uint16_t>(key * 256);
    return 0;
}

void RunLinks(std::string_view dos_path)
{
    const pc::String255 path = dos_path;
    const size_t dot = path.View().rfind('.');
    // At most three characters after the last dot. The entries hold capitals and are compared
    // exactly, so a path in small letters finds no link.
    const std::string_view extension
        = dot == std::string_view::npos ? std::string_view() : path.View().substr(dot + 1, 3);
    // The pointers lead into the stored links, so those must not be read again before the choice
    // is made. Matches beyond the limit are left out.
    std::vector<const LinkEntry*> matches;
    for (const LinkEntry& entry : g_commands.Links) {
        if (entry.Extension.View() == extension && matches.size() < LinkChoiceLimit)
            matches.push_back(&entry);
    }
    if (matches.empty())
        return;
    const LinkEntry* chosen = matches.front();
    // A single match is run at once; the list opens only when there is something to choose.
    if (matches.size() > 1) {
        tk::PopupMenu& m = g_commands.LinkChoicePopup;
        m.Items.clear();
        size_t longest = 0;
        for (const LinkEntry* entry : matches) {
            // A link without a title is listed by its command, so no row is blank for want of a
            // title.
            const std::string_view title
                = entry->Title.Empty() ? entry->Command.View() : entry->Title.View();
            m.Items.push_back({ title.substr(0, MenuTitleLimit), false });
            longest = std::max(longest, std::min<size_t>(title.size(), MenuTitleLimit));
        }
        // The title shows the path cut to 40 characters; the menu is centred as wide as
        // it is drawn.
        const std::string_view title = path.View().substr(0, MenuTitleLimit);
        PrepareListPopup(m, title);
        // The title counts with two columns more than its text. A title of 20 with entries up to
        // 15 gives 22, so on 80 columns the menu starts at 40 - 11 = 29.
        const int width = static_cast<int>(std::max(longest, title.size() + 2));
        m.X = std::max(2, tk::Screen().ScreenCols / 2 - width / 2);
        m.Y = ListRow(static_cast<int>(matches.size()));
        const int index = tk::PopupMenuSelect(m);
        if (index < 0 || index >= static_cast<int>(matches.size()))
            return;
        chosen = matches[static_cast<size_t>(index)];
    }
    RunCommand(chosen->Directory, chosen->Command, path.View());
}

} // namespace fm
