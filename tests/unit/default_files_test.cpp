// The definition files shipped beside the programs, read as the file manager reads them:
// the menus offer every internal command (the path for keys a terminal keeps for itself),
// no menu's Alt key hides a key of the panels, and every line fits its fields.

#include "filemanager/commands.h"
#include "filemanager/macros.h"
#include "unit/commands_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

using commands_test::CommandsTest;

// Copies the four shipped definition files into the host directory behind drive T: before each
// test, so that the tests read them by DOS path through the file manager's own readers. The
// results land in the shared fm::Commands(), and the tests check them there. Collect flattens a
// menu with its submenus into one set of command strings.
class DefaultFiles : public CommandsTest {
protected:
    void SetUp() override
    {
        // Host() and m_dir come from the base fixture, so it has to be set up before a file can be
        // copied into its directory.
        CommandsTest::SetUp();
        const char* source = std::getenv("KARU_SOURCE_DIR");
        // This has to stop the test here: building a std::string from a null pointer below would
        // be undefined behaviour.
        ASSERT_NE(source, nullptr) << "the tests run with KARU_SOURCE_DIR set";
        for (const char* name : { "KARU.MNU", "KARU.LNK", "KARU.USR", "KARU.PTH" })
            std::filesystem::copy_file(
                std::string(source) + "/resources/defaults/" + name, Host(name));
        // The copies were made by std::filesystem, past the pc layer, so that layer is told that
        // the directory has changed.
        pc::InvalidateDirectory(m_dir);
    }

    // Every command of a menu and its submenus, an internal one without the ";" it may
    // stand before. A command runs cut to 127 characters, so none may be longer.
    static void Collect(const fm::MenuDef& def, std::set<std::string>& commands)
    {
        // Items, Menu.Commands and def.Commands run in parallel: index i means the same entry in
        // all three.
        for (size_t i = 0; i < def.Menu.Items.size(); ++i) {
            // An entry that opens a submenu adds no command here; the submenu's own commands come
            // in through the recursion below.
            if (def.Menu.Commands[i].SubMenu)
                continue;
            const std::string& command = def.Commands[i];
            EXPECT_LE(command.size(), 127u) << command;
            // "*DOSCMD;" goes in as "*DOSCMD". Without a ";" find returns npos and substr keeps
            // the whole string. Commands offered twice fold into one element of the set.
            commands.insert(
                command.starts_with('*') ? command.substr(0, command.find(';')) : command);
        }
        if (def.SubMenu)
            Collect(*def.SubMenu, commands);
    }
};

TEST_F(DefaultFiles, MenusOfferEveryInternalCommand)
{
    ASSERT_TRUE(fm::ReadMenuFile());
    EXPECT_EQ(fm::Commands().LastMenuNumber, 4);
    std::set<std::string> commands;
    for (const auto& menu : fm::Commands().Menus)
        Collect(*menu, commands);
    // The two loops check opposite directions: here that each command of the table is offered by
    // some menu, below that each "*" command in a menu is one the program knows.
    for (const auto& entry : fm::InternalCommandTable)
        EXPECT_TRUE(commands.count("*" + std::string(entry.Name)))
            << entry.Name << " is in no menu";
    EXPECT_TRUE(commands.count("*DOSCMD"));
    for (const std::string& command : commands) {
        // InternalCommand hands a key back through this argument; only its return value matters to
        // the test.
        int key = 0;
        if (command.starts_with('*')) {
            EXPECT_TRUE(command == "*DOSCMD" || fm::InternalCommand(command, key)) << command;
        }
    }
}

TEST_F(DefaultFiles, MenuKeysLeaveThePanelKeysAlone)
{
    ASSERT_TRUE(fm::ReadMenuFile());
    toolkit_test::StartToolkit();
    fm::DrawMenuBar();
    // Alt and these letters are commands of the panels; the bar would take them first.
    const std::set<uint8_t> panel_keys
        = { 0x1E, 0x30, 0x2E, 0x12, 0x21, 0x32, 0x13, 0x1F, 0x2F, 0x2D };
    const auto& bar = fm::Commands().Bar;
    // Last is an index, so 4 means five menus. The loop below indexes ExitKeys up to it, hence an
    // assertion that ends the test.
    ASSERT_EQ(bar.Last, 4);
    std::set<uint8_t> seen;
    for (int i = 0; i <= bar.Last; ++i) {
        const uint8_t scan = bar.ExitKeys[static_cast<size_t>(i)];
        EXPECT_NE(scan, 0) << "menu " << i << " has a hot key";
        EXPECT_FALSE(panel_keys.count(scan)) << "menu " << i;
        // insert reports false for a scan code already in the set, so two menus sharing one Alt
        // key fail here.
        EXPECT_TRUE(seen.insert(scan).second) << "menu " << i;
    }
    EXPECT_LE(fm::MenuBarTextLength(), 80) << "the bar fits one line";
}

TEST_F(DefaultFiles, LinksForCommonExtensions)
{
    fm::ReadLinkFile("T:\\KARU.LNK");
    // Joins the commands of all links for one extension, each followed by "|", and gives an empty
    // string when there is none. Comparing with "&OPEN|" therefore also proves that there is
    // exactly one link, while a search with find allows others beside it.
    auto command_of = [](std::string_view extension) {
        std::string commands;
        for (const auto& link : fm::Commands().Links) {
            if (link.Extension.View() == extension)
                commands += link.Command.Str() + "|";
        }
        return commands;
    };
    for (const char* ext : { "TXT", "C", "H", "CPP", "MD" })
        EXPECT_NE(command_of(ext).find("&EDIT $FILE"), std::string::npos) << ext;
    EXPECT_NE(command_of("ZIP").find("unzip -l $FILE"), std::string::npos);
    for (const char* ext : { "TAR", "GZ" })
        EXPECT_NE(command_of(ext).find("tar -tvf $FILE"), std::string::npos) << ext;
    for (const char* ext : { "HTM", "PDF", "PNG", "JPG" })
        EXPECT_EQ(command_of(ext), "&OPEN|") << ext;
    std::set<std::string> names;
    for (const auto& v : fm::Commands().Variables)
        names.insert(v.Name.Str());
    // Comparing whole sets also catches a variable too many, not just a missing one.
    EXPECT_EQ(names, (std::set<std::string> { "&EDIT", "&SHOW", "&OPEN" }));
    for (const auto& link : fm::Commands().Links)
        EXPECT_EQ(link.Directory, "$SDIR") << link.Title.Str();
}

TEST_F(DefaultFiles, UserMenuAndDirectoryList)
{
    fm::ReadUserMenuFile("T:\\KARU.USR");
    ASSERT_TRUE(fm::UserMenuPresent());
    for (const auto& entry : fm::Commands().UserMenu) {
        int key = 0;
        EXPECT_TRUE(entry.Command == "*DOSCMD" || fm::InternalCommand(entry.Command.View(), key))
            << entry.Command.Str();
        EXPECT_FALSE(entry.Title.Empty());
    }
    const std::string home = Host("heim");
    // HOME is pointed into drive T: so that the home entry has a predictable DOS path: the host's
    // "heim" shows up as T:\HEIM.
    std::filesystem::create_directory(home);
    const char* old_home = std::getenv("HOME");
    // The value is copied before setenv runs, since the pointer from getenv may no longer be valid
    // after it.
    const std::string saved = old_home ? old_home : "";
    setenv("HOME", home.c_str(), 1);
    fm::ReadDirListFile("T:\\KARU.PTH");
    // Restored before the assertions: a failing ASSERT leaves the function at once, and later
    // tests would then run with the wrong HOME.
    setenv("HOME", saved.c_str(), 1);
    ASSERT_EQ(fm::Commands().DirList.size(), 2u);
    EXPECT_EQ(fm::Commands().DirList[0].Directory, "T:\\HEIM") << "the user's home";
    EXPECT_EQ(fm::Commands().DirList[1].Directory, "C:") << "the root";
}

} // namespace
