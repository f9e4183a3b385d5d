// The definition files on the headless PC: the menu file with its menus, items and
// submenus, the link file with its variables, the directory list and the user menu, each
// on good, empty, damaged and oversized files; the user menu and the link choice on the
// screen; the menu bar running an item.

#include "platform/cp437.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "toolkit/menus.h"
#include "toolkit/screen.h"
#include "unit/commands_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

using commands_test::CommandsTest;
using commands_test::EndCodes;
using pc::headless::PushKey;
using pc::headless::RowText;

// A menu as text: its items separated by " | ", each "title=command" or "title{submenu}".
std::string Outline(const fm::MenuDef& def)
{
    // Items, their codes and the command texts are parallel lists with one index. The at() calls
    // make a list that is too short throw instead of reading past its end.
    std::string text;
    const auto& items = def.Menu.Items;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += " | ";
        text += items[i].Text.Str();
        const tk::MenuCommand& code = def.Menu.Commands.at(i);
        if (code.SubMenu) {
            // A menu holds at most one submenu, so an item's pointer must lead to the one its own
            // definition owns. The check is an EXPECT because a fatal one can't be used in a
            // function that returns a value.
            EXPECT_EQ(code.SubMenu, &def.SubMenu->Menu);
            text += "{" + Outline(*def.SubMenu) + "}";
        } else {
            text += "=" + def.Commands.at(i);
        }
    }
    return text;
}

std::vector<std::string> MenuOutlines()
{
    std::vector<std::string> outlines;
    // LastMenuNumber is an index, not a count: with two menus it is 1, and with none it is below
    // 0, so the loop yields the empty list that the empty file's row expects.
    for (int m = 0; m <= fm::Commands().LastMenuNumber; ++m)
        outlines.push_back(Outline(*fm::Commands().Menus.at(static_cast<size_t>(m))));
    return outlines;
}

using Strings = std::vector<std::string>;

TEST_F(CommandsTest, MenuFileForms)
{
    struct Case {
        const char* Name;
        std::string File;
        // One outline for each menu. An empty string is a menu without items, which differs from
        // an empty list, where no menu was found.
        Strings Menus;
        std::string BarText;
    };
    // A menu takes five items and then returns without waiting for its END. In the row with the
    // full submenu, s "1,a" to "5,e" fill it, "6,f" becomes an item of M, the first END closes M,
    // and "7,g" is left outside. In the junk row the explicit length 10 keeps the zero byte in the
    // text, and the byte 0x1A ends the file, so MENU B adds neither a menu nor an item.
    const Case cases[] = {
        { "two menus with commands and a stray END between them",
            "MENU >Datei\r\nKopieren,*Copy\r\nEditor,vi $FILE;$SDIR\r\nEND\r\nEND\r\n"
            "menu >Extras\r\nEnde,*Exit\r\nEND\r\n",
            { "Kopieren=*Copy | Editor=vi $FILE;$SDIR", "Ende=*Exit" }, ">Datei|>Extras|" },
        { "a sixth menu and everything after it are ignored",
            "MENU A\nEND\nMENU B\nEND\nMENU C\nEND\nMENU D\nEND\nMENU E\nEND\nMENU F\nx,y\nEND\n",
            { "", "", "", "", "" }, "A|B|C|D|E|" },
        { "seven items: the sixth and seventh and the END are read at the top level",
            "MENU M\n1,a\n2,b\n3,c\n4,d\n5,e\n6,f\n7,g\nEND\nMENU N\n8,h\nEND\n",
            { "1=a | 2=b | 3=c | 4=d | 5=e", "8=h" }, "M|N|" },
        { "a second submenu is dropped and the next item takes its place",
            "MENU M\nmehr,SUBMENU\ns1,x\nEND\nnoch mehr,SUBMENU\nletzt,z\nEND\n",
            { "mehr{s1=x} | letzt=z" }, "M|" },
        { "submenu in lower case opens one; with a blank before it is a command",
            "MENU M\na,submenu\nb,c\nEND\nd, SUBMENU\nEND\n", { "a{b=c} | d= SUBMENU" }, "M|" },
        { "a full submenu returns at once: its END ends the enclosing menu too",
            "MENU M\nsub,SUBMENU\n1,a\n2,b\n3,c\n4,d\n5,e\n6,f\nEND\n7,g\nEND\n",
            { "sub{1=a | 2=b | 3=c | 4=d | 5=e} | 6=f" }, "M|" },
        { "continued lines joined by one blank, a comment line skipped in between",
            "MENU M\nEditor,vi +\n// Kommentar\n  $FILE  \nEND\n", { "Editor=vi $FILE" }, "M|" },
        { "a // inside an item line stays", "MENU M\nWeb,xdg-open http://x\nEND\n",
            { "Web=xdg-open http://x" }, "M|" },
        { "an item without a comma has no command; a separator keeps its ~",
            "MENU M\nnur Titel\n~~~~\nEND\n", { "nur Titel= | ~~~~=" }, "M|" },
        { "a later ~ marks the hot key like >, unless a > is there",
            "MENU M\nKo~pieren,*Copy\n>Neu ~x,n\nEND\n", { "Ko>pieren=*Copy | >Neu ~x=n" }, "M|" },
        { "a word beginning with MENU opens a menu; a bar in a title is dropped",
            "MENUE Da|tei\nx,y\nEND\n", { "x=y" }, "E Datei|" },
        { "empty file", "", {}, "" },
        { "lines outside menus only", "Kopieren,*Copy\nEND\n// MENU\n", {}, "" },
        { "a menu at the end of the file without END", "MENU M\na,b", { "a=b" }, "M|" },
        { "binary junk",
            std::string("MENU \x01\x02\xff\0x", 10)
                + "\n\x1a"
                  "MENU B\n",
            { "" }, std::string("\x01\x02\xff", 3) + std::string(1, '\0') + "x|" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each row overwrites the same file and reads it again in the same process, so a menu left
        // over from the row before would show up as a mismatch.
        WriteHost("KARU.MNU", c.File);
        // The result says whether at least one menu was found, even one without items.
        EXPECT_EQ(fm::ReadMenuFile(), !c.Menus.empty());
        EXPECT_EQ(MenuOutlines(), c.Menus);
        EXPECT_EQ(fm::Commands().Bar.Text, c.BarText);
    }
}

TEST_F(CommandsTest, MenuItemCodesAndCommandTables)
{
    WriteHost("KARU.MNU",
        "MENU A\na0,cmd a0\nEND\nMENU B\nb0,cmd b0\nb1,cmd b1\nmehr,SUBMENU\ns0,cmd s0\ns1,cmd s1\n"
        "END\nEND\n");
    // Fatal, because the next lines reach into the second menu and its submenu without a check.
    ASSERT_TRUE(fm::ReadMenuFile());
    auto& b = *fm::Commands().Menus[1];
    // A top-level code holds the menu number in the high byte and the item number in the low byte:
    // 1 * 256 + 1 = 0x101.
    EXPECT_EQ(b.Menu.Commands[1].Value, 0x101) << "menu 1, item 1";
    EXPECT_EQ(b.SubMenu->Menu.Commands[1].Value, 1) << "a submenu's codes are its item numbers";
    // The code alone does not tell a submenu's item from a top-level one: the menu the
    // choice was made in does.
    tk::Menus().LastMenu = &b.SubMenu->Menu;
    EXPECT_EQ(fm::MenuItemCommand(1), "cmd s1");
    // With a top-level menu as the last one, the code's high byte picks the menu again. The two
    // codes after this one have to give an empty text, not read outside the lists.
    tk::Menus().LastMenu = &b.Menu;
    EXPECT_EQ(fm::MenuItemCommand(0x101), "cmd b1");
    EXPECT_EQ(fm::MenuItemCommand(0x001), "") << "menu A has no second item";
    EXPECT_EQ(fm::MenuItemCommand(0x400), "") << "there is no menu 4";
}

TEST_F(CommandsTest, MissingAndOversizedMenuFiles)
{
    // The fixture names the menu file in the settings but doesn't write it, so this first read
    // finds nothing.
    EXPECT_FALSE(fm::ReadMenuFile()) << "no file: no menu bar";
    EXPECT_FALSE(fm::Commands().MenusLoaded);

    // Thousands of nested submenus: reading stops nesting at the limit instead of running
    // out of stack. Long titles make a bar text that is cut at 255 characters.
    std::string file
        = "MENU " + std::string(200, 'A') + "\nEND\nMENU " + std::string(200, 'B') + "\n";
    // None of these submenus is closed, so each line opens one more level inside the last. The
    // recursion would go 20000 deep without a limit.
    for (int i = 0; i < 20000; ++i)
        file += "tiefer,SUBMENU\n";
    WriteHost("KARU.MNU", file);
    ASSERT_TRUE(fm::ReadMenuFile());
    int depth = 0;
    // The walk starts at the second menu, since the first is closed by its END before the submenus
    // begin. It counts the links down to the level that has no submenu.
    for (const fm::MenuDef* d = fm::Commands().Menus[1].get(); d->SubMenu; d = d->SubMenu.get())
        ++depth;
    EXPECT_EQ(depth, fm::SubMenuDepthLimit);
    // Uncut, the two titles of 200 letters and the bar after each would make 402 characters.
    EXPECT_EQ(fm::Commands().Bar.Text.size(), 255u);
}

// A link copied into plain strings, so that whole lists can be compared at once and a mismatch
// shows all four fields.
struct LinkRow {
    std::string Extension, Command, Directory, Title;
    friend bool operator==(const LinkRow&, const LinkRow&) = default;
};
// The test library finds this operator through the row's namespace and prints [TXT|vi
// $FILE|$SDIR|Bearbeiten] where it would otherwise dump bytes.
std::ostream& operator<<(std::ostream& out, const LinkRow& r)
{
    return out << "[" << r.Extension << "|" << r.Command << "|" << r.Directory << "|" << r.Title
               << "]";
}

std::vector<LinkRow> LinkRows()
{
    std::vector<LinkRow> rows;
    for (const fm::LinkEntry& e : fm::Commands().Links)
        rows.push_back({ e.Extension.Str(), e.Command.Str(), e.Directory.Str(), e.Title.Str() });
    return rows;
}

TEST_F(CommandsTest, LinkFileForms)
{
    struct Case {
        const char* Name;
        std::string File;
        // In file order, one row for each extension: "C,H=vi $FILE" gives two links with the same
        // command and title.
        std::vector<LinkRow> Links;
    };
    // Extensions are split at the commas, put in upper case and cut to three characters, without
    // trimming. So html becomes HTM, and the blank in "EXE, COM" uses up one of the three places
    // and leaves " CO", which a COM file doesn't match.
    const Case cases[] = {
        { "title group, command and directory", "#Bearbeiten#txt=vi $FILE;$SDIR",
            { { "TXT", "vi $FILE", "$SDIR", "Bearbeiten" } } },
        { "without a title group the whole line is the title", "C,H=vi $FILE",
            { { "C", "vi $FILE", "", "C,H=vi $FILE" }, { "H", "vi $FILE", "", "C,H=vi $FILE" } } },
        { "a single # gives an empty title and keeps the text", "#TXT=less $FILE",
            { { "#TX", "less $FILE", "", "" } } },
        { "blanks stay in the pieces, which are cut to three", "EXE, COM=x\nhtml=y",
            { { "EXE", "x", "", "EXE, COM=x" }, { " CO", "x", "", "EXE, COM=x" },
                { "HTM", "y", "", "html=y" } } },
        { "an empty piece matches files without an extension", "=run $FILE\nA,,B=z",
            { { "", "run $FILE", "", "=run $FILE" }, { "A", "z", "", "A,,B=z" },
                { "", "z", "", "A,,B=z" }, { "B", "z", "", "A,,B=z" } } },
        { "a // comment is removed, also before the + of a continued line",
            "TXT=vi + // Editor\n $FILE // Datei\n// ganze Zeile\nMD=x",
            { { "TXT", "vi $FILE", "", "TXT=vi $FILE" }, { "MD", "x", "", "MD=x" } } },
        { "lines without = are ignored", "TXT vi $FILE\n\n   \n", {} },
        { "the last line ends a logical line even with a +", "TXT=a +",
            { { "TXT", "a", "", "TXT=a" } } },
        { "empty file", "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteHost("KARU.LNK", c.File);
        fm::ReadLinkFile("T:\\KARU.LNK");
        EXPECT_EQ(LinkRows(), c.Links);
    }
}

TEST_F(CommandsTest, LinkVariables)
{
    // The &ZWEI line has extra blanks around its value and a comment behind it; both are gone from
    // the result, while the single blank inside "a b" stays.
    WriteHost("KARU.LNK",
        "&edit vi -p\n&TAB\tmit Tab\n&LEER\n&ZWEI  a b  // Kommentar\nTXT=&EDIT $FILE\n");
    fm::ReadLinkFile("T:\\KARU.LNK");
    std::vector<std::pair<std::string, std::string>> variables;
    for (const auto& v : fm::Commands().Variables)
        variables.emplace_back(v.Name.Str(), v.Value.Str());
    const std::vector<std::pair<std::string, std::string>> expected = {
        { "&EDIT", "vi -p" }, // the name upper case, the value as written
        { "&TAB\tMIT", "Tab" }, // the first blank separates, even after a tab
        { "&ZWEI", "a b" },
    };
    EXPECT_EQ(variables, expected) << "a \"&\" line without a separator defines nothing";
    // The "&" lines define variables and add no links, so only the TXT line counts.
    EXPECT_EQ(LinkRows().size(), 1u);
}

TEST_F(CommandsTest, OversizedLinkFile)
{
    // It has no "=", so it must be skipped as a whole. If it were split into pieces or stopped the
    // reading, the links after it would be wrong or missing.
    std::string file(100000, 'x'); // one line without an end
    file += "\n";
    for (int i = 0; i < 5000; ++i)
        file += "TXT=cmd" + std::to_string(i) + "\n";
    WriteHost("KARU.LNK", file);
    fm::ReadLinkFile("T:\\KARU.LNK");
    // Fatal, since back() on an empty list is undefined. The exact count also shows that the long
    // line added no link.
    ASSERT_EQ(fm::Commands().Links.size(), 5000u);
    EXPECT_EQ(fm::Commands().Links.back().Command, "cmd4999");
}

// The same kind of plain copy as LinkRow, for an entry of the directory list.
struct DirRow {
    std::string Directory, Mask, Title;
    friend bool operator==(const DirRow&, const DirRow&) = default;
};
std::ostream& operator<<(std::ostream& out, const DirRow& r)
{
    return out << "[" << r.Directory << "|" << r.Mask << "|" << r.Title << "]";
}

std::vector<DirRow> DirRows()
{
    std::vector<DirRow> rows;
    for (const fm::DirListEntry& e : fm::Commands().DirList)
        rows.push_back({ e.Directory.Str(), e.Mask.Str(), e.Title.Str() });
    return rows;
}

TEST_F(CommandsTest, DirectoryListForms)
{
    struct Case {
        const char* Name;
        std::string File;
        std::vector<DirRow> Entries;
    };
    std::string lines24;
    // One line more than the list considers: D0 to D22 are expected below, and D23 must be
    // missing.
    for (int i = 0; i < 24; ++i)
        lines24 += "C:\\D" + std::to_string(i) + "\n";
    std::vector<DirRow> first23;
    for (int i = 0; i < 23; ++i)
        first23.push_back({ "C:\\D" + std::to_string(i), "*.*", "C:\\D" + std::to_string(i) });
    const Case cases[] = {
        { "directory and mask; the title is the directory", "C:\\TEXTE;*.TXT",
            { { "C:\\TEXTE", "*.TXT", "C:\\TEXTE" } } },
        { "without a mask *.*", "C:\\TEXTE", { { "C:\\TEXTE", "*.*", "C:\\TEXTE" } } },
        { "title group and leading commas", "#Texte#, ,C:\\TEXTE;*.DOC",
            { { "C:\\TEXTE", "*.DOC", "Texte" } } },
        { "continued line", "#Quellen# +\nC:\\SRC;*.C", { { "C:\\SRC", "*.C", "Quellen" } } },
        { "only 23 lines are considered", lines24, first23 },
        { "empty and comment lines count towards the 23",
            std::string(20, '\n') + "// eins\n// zwei\nC:\\A\nC:\\B\n",
            { { "C:\\A", "*.*", "C:\\A" } } },
        { "empty file", "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteHost("KARU.PTH", c.File);
        fm::ReadDirListFile("T:\\KARU.PTH");
        EXPECT_EQ(DirRows(), c.Entries);
    }
}

TEST_F(CommandsTest, DirectoryListHomeDirectory)
{
    // The home directory lies on drive T:, so that its host path can be turned back into a DOS
    // path, T:\HOME.
    std::filesystem::create_directory(Host("home"));
    const char* old_home = getenv("HOME");
    // The text is copied before the variable is set, because setenv may invalidate what getenv
    // returned. Afterwards the old pointer only tells whether HOME was set at all.
    const std::string saved = old_home ? old_home : "";
    setenv("HOME", Host("home").c_str(), 1);
    WriteHost("KARU.PTH", "#Heim#~\n~\\SUB;*.TXT\n~X\n");
    fm::ReadDirListFile("T:\\KARU.PTH");
    // The "~" is replaced while the file is read, so HOME can be put back here, before the check.
    // A variable that was not set is removed again, not left empty.
    if (old_home)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
    // Only the directory is expanded; without a title group the title keeps the text as written,
    // "~\SUB".
    const std::vector<DirRow> expected = {
        { "T:\\HOME", "*.*", "Heim" }, { "T:\\HOME\\SUB", "*.TXT", "~\\SUB" },
        { "~X", "*.*", "~X" }, // only "~" alone or before "\" is the home directory
    };
    EXPECT_EQ(DirRows(), expected);
}

TEST_F(CommandsTest, UserMenuFileForms)
{
    struct Case {
        const char* Name;
        std::string File;
        std::vector<std::pair<std::string, std::string>> Entries; // title, command
    };
    std::string lines24, blank_then;
    std::vector<std::pair<std::string, std::string>> first23;
    for (int i = 0; i < 24; ++i) {
        lines24 += "*C" + std::to_string(i) + "\n";
        if (i < 23)
            first23.emplace_back("*C" + std::to_string(i), "*C" + std::to_string(i));
    }
    const Case cases[] = {
        { "title group and command", "#Kopieren F3#,*Copy\n", { { "Kopieren F3", "*Copy" } } },
        { "without # the text is title and command", "*Erase", { { "*Erase", "*Erase" } } },
        { "no continuation and no comments", "*Copy +\n// x\n",
            { { "*Copy +", "*Copy +" }, { "// x", "// x" } } },
        { "the command is cut to 20 characters", "#T#*abcdefghijklmnopqrstuvwxyz",
            { { "T", "*abcdefghijklmnopqrs" } } },
        { "24 lines: the first 23", lines24, first23 },
        { "empty lines count towards the 23", std::string(22, '\n') + "*A\n*B\n",
            { { "*A", "*A" } } },
        { "empty file", "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteHost("KARU.USR", c.File);
        fm::ReadUserMenuFile("T:\\KARU.USR");
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& e : fm::Commands().UserMenu)
            entries.emplace_back(e.Title.Str(), e.Command.Str());
        EXPECT_EQ(entries, c.Entries);
        // The last row is empty and follows one with an entry, so this also shows that reading
        // replaces the old menu.
        EXPECT_EQ(fm::UserMenuPresent(), !c.Entries.empty());
    }
}

TEST_F(CommandsTest, ReadDefinitionFilesReadsAllThreeAndRestoresThePanels)
{
    WriteHost("KARU.LNK", "TXT=x\n");
    WriteHost("KARU.PTH", "C:\\A\n");
    WriteHost("KARU.USR", "*Copy\n");
    // The saved state of the panels: the active panel, then directory, mask and two numbers for
    // the first panel.
    WriteBelow("PROG/KARU0.DIR", "1\r\nT:\\ALT\r\n*.C\r\n3\t4\r\n");
    fm::ReadDefinitionFiles();
    EXPECT_EQ(fm::Commands().Links.size(), 1u);
    EXPECT_EQ(fm::Commands().DirList.size(), 1u);
    EXPECT_TRUE(fm::UserMenuPresent());
    EXPECT_EQ(fm::Panels().ActivePanel, 1);
    EXPECT_EQ(fm::Panels().Panels[0].Dir, "T:\\ALT");
    // The state is used up by the restore, so a later start can't apply it again.
    EXPECT_FALSE(HostExists("PROG/KARU0.DIR"));
}

// The user menu of 23 entries would put its frame and title above the screen: it is moved
// down so that it stays whole. Its column centres the longest title.
TEST_F(CommandsTest, UserMenuStaysOnTheScreenAndReturnsTheChosenCommand)
{
    std::string file;
    for (int i = 0; i < 23; ++i)
        file += "#Eintrag " + std::string(1, static_cast<char>('A' + i)) + "#*Cmd"
            + std::to_string(i) + "\n";
    // The third entry gets a command that is known internally. Both texts are 7 characters long
    // with their line end, so the other lines stay intact.
    file.replace(file.find("#*Cmd2\n"), 7, "#*copy\n");
    WriteHost("KARU.USR", file);
    fm::ReadUserMenuFile("T:\\KARU.USR");
    toolkit_test::EnablePictures();
    // The picture is queued ahead of the keys, so it shows the menu as it opens, before the
    // highlight moves.
    toolkit_test::PushPicture();
    PushKey(pc::KeyDown);
    PushKey(pc::KeyDown);
    PushKey(pc::KeyEnter);
    // Two steps down from entry 0 reach entry 2. An extended key has its scan code in the high
    // byte and 0 in the low byte, and F3 has the scan code 0x3D.
    EXPECT_EQ(fm::RunUserMenu(), 0x3D00) << "*copy is F3 as an extended key";
    ASSERT_EQ(toolkit_test::Pictures().size(), 1u);
    const auto& p = toolkit_test::Pictures()[0];
    const auto& m = fm::Commands().UserMenuPopup;
    // The 23 entries take rows 2 to 24, which leaves row 1 for the top of the frame and row 25 for
    // the bottom.
    EXPECT_EQ(m.Y, 2);
    // The longest title has 9 characters and 9 / 2 is cut to 4, so the entries begin in column 36.
    EXPECT_EQ(m.X, 40 - 9 / 2);
    EXPECT_EQ(p.Text(m.X, 1, 9), "[Benutzer") << "the title in the frame on row 1";
    EXPECT_EQ(p.Text(m.X, 2, 9), "Eintrag A");
    EXPECT_EQ(p.Text(m.X, 24, 9), "Eintrag W");
    EXPECT_EQ(p.Text(m.X - 1, 25, 1), "\xC0") << "the bottom frame on the last row";

    PushKey(pc::KeyEsc);
    EXPECT_EQ(fm::RunUserMenu(), 0) << "cancelled";
    // Enter alone chooses entry 2 again, so the highlight has outlived the cancelled opening as
    // well.
    PushKey(pc::KeyEnter);
    EXPECT_EQ(fm::RunUserMenu(), 0x3D00) << "the highlighted entry is kept between openings";
    PushKey(pc::KeyDown);
    PushKey(pc::KeyEnter);
    // An unknown command gives the same 0 as a cancelled menu, so the caller can't tell the two
    // apart.
    EXPECT_EQ(fm::RunUserMenu(), 0) << "*Cmd3 is no internal command";
}

TEST_F(CommandsTest, LinksRunTheMatchOrOfferAChoice)
{
    WriteHost("KARU.LNK",
        "#Bearbeiten#TXT=vi $FILE\n#Anzeigen#TXT=less $FILE\nDIR=dirlink $FILE\nLOG=tail $FILE\n");
    fm::ReadLinkFile("T:\\KARU.LNK");

    // This call comes first, while no batch file exists yet, so the check for the missing file
    // means something.
    fm::RunLinks("T:\\TEXTE\\A.BAK");
    EXPECT_TRUE(EndCodes().empty()) << "no link for BAK";
    EXPECT_FALSE(HostExists("PROG/KARUDO.BAT"));

    fm::RunLinks("T:\\TEXTE\\SYS.LOG");
    EXPECT_EQ(EndCodes(), std::vector<int> { 1 }) << "one match runs without asking";
    EXPECT_EQ(BatchLines().at(2), "tail T:\\TEXTE\\SYS.LOG");

    // The text behind the last dot is "DIR\README", of which the first three characters count. The
    // file therefore matches DIR although its own name has no extension.
    fm::RunLinks("T:\\MY.DIR\\README");
    EXPECT_EQ(BatchLines().at(2), "dirlink T:\\MY.DIR\\README")
        << "the last dot of the path counts";

    // The two runs before this have each recorded an end, which would hide whether the cancelled
    // choice adds one.
    EndCodes().clear();
    toolkit_test::EnablePictures();
    toolkit_test::PushPicture();
    PushKey(pc::KeyEsc);
    fm::RunLinks("T:\\TEXTE\\README.TXT");
    EXPECT_TRUE(EndCodes().empty()) << "the choice was cancelled";
    ASSERT_EQ(toolkit_test::Pictures().size(), 1u);
    const auto& m = fm::Commands().LinkChoicePopup;
    EXPECT_EQ(toolkit_test::Pictures()[0].Text(m.X, m.Y, 10), "Bearbeiten");
    // The blank behind the shorter title is compared too, so the row must be filled up to the
    // width of "Bearbeiten".
    EXPECT_EQ(toolkit_test::Pictures()[0].Text(m.X, m.Y + 1, 9), "Anzeigen ");
    EXPECT_EQ(m.Title, "T:\\TEXTE\\README.TXT");

    PushKey(pc::KeyDown);
    PushKey(pc::KeyEnter);
    fm::RunLinks("T:\\TEXTE\\README.TXT");
    // Exactly one end: the cancelled call left none, and the second choice ran once.
    EXPECT_EQ(EndCodes(), std::vector<int> { 1 });
    EXPECT_EQ(BatchLines().at(2), "less T:\\TEXTE\\README.TXT");
}

// Alt+D waiting, then the key for the pull-down. They come apart, since the bar empties
// the keyboard buffer when it takes its key.
void PushBarKeys(uint16_t key_in_menu)
{
    // Alt+D as an extended key: scan code 0x20 in the high byte and no character.
    PushKey(0x2000);
    pc::headless::PushPause(1);
    PushKey(key_in_menu);
    // Brings the first key into the waiting state that MenuBarInspect looks for. A failure here
    // leaves only this helper, not the test that called it.
    ASSERT_TRUE(pc::CheckKey());
}

TEST_F(CommandsTest, MenuBarRunsTheChosenItem)
{
    WriteHost("KARU.MNU", "MENU >Datei\r\n>Kopieren,*Copy\r\n>Editor,vi $FILE\r\nEND\r\n");
    ASSERT_TRUE(fm::ReadMenuFile());
    fm::DrawMenuBar();
    EXPECT_EQ(RowText(1).substr(0, 8), " Datei  ");
    // Columns and rows count from 1. The title starts with a blank, so its D stands in column 2;
    // the ">" of the file marks it and isn't drawn.
    EXPECT_EQ(pc::headless::AttributeAt(2, 1), 0x34) << "the hot key letter in MainHotKey";
    EXPECT_EQ(pc::headless::AttributeAt(3, 1), 0x30);
    EXPECT_EQ(pc::headless::AttributeAt(10, 1), 0x30) << "the rest of the line in MainText";

    // 0x1E00 is Alt+A. The key passed in is not enough: without one waiting in the keyboard the
    // bar does nothing.
    EXPECT_EQ(fm::MenuBarInspect(0x1E00, "T:\\TEXTE\\A.TXT"), 0) << "no key is waiting";
    PushKey(0x1E00);
    ASSERT_TRUE(pc::CheckKey());
    EXPECT_EQ(fm::MenuBarInspect(0x1E00, "T:\\TEXTE\\A.TXT"), 0) << "Alt+A is no menu's key";
    EXPECT_EQ(pc::ReadKey(), 0x1E00) << "and stays waiting";

    PushBarKeys('k');
    // An internal command comes back as its key code for the caller to carry out, and no program
    // end is recorded.
    EXPECT_EQ(fm::MenuBarInspect(0x2000, "T:\\TEXTE\\A.TXT"), 0x3D00) << "*Copy is F3";

    PushBarKeys(pc::KeyEsc);
    // The result -1 means that the key is used up and nothing is left to do, while 0 leaves it to
    // the caller.
    EXPECT_EQ(fm::MenuBarInspect(0x2000, "T:\\TEXTE\\A.TXT"), -1) << "the bar took the key";

    PushBarKeys('e');
    EXPECT_EQ(fm::MenuBarInspect(0x2000, "T:\\TEXTE\\A.TXT"), -1);
    // Only the editor item has ended the program; *Copy and the cancelled menu before it added no
    // code to the list.
    EXPECT_EQ(EndCodes(), std::vector<int> { 1 });
    EXPECT_EQ(BatchLines().at(2), "vi T:\\TEXTE\\A.TXT");
}

} // namespace
