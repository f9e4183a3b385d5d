// Commands on the headless PC: internal command names, variables, every "$" macro, the
// parameter prompt, the tagged-file list, the batch file line by line, and the panel state
// across a hand-off. Names and paths inserted into a command are never scanned again.

#include "platform/cp437.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "unit/commands_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using commands_test::CommandsTest;
using commands_test::EndCodes;
using pc::headless::PushKey;
using pc::headless::PushText;
using Strings = std::vector<std::string>;

// An answer typed into the file-name prompt: the first key replaces the preset, Enter ends
// the input line, Enter again is "O~K".
void Answer(std::string_view text)
{
    // With an empty text just the two Enters remain, and they take the preset as it stands.
    PushText(text);
    PushKey(pc::KeyEnter);
    PushKey(pc::KeyEnter);
}

// Gives each test the panel directories TEXTE and ZIEL on drive T: and short ways to define
// variables and expand a command.
class MacrosTest : public CommandsTest {
protected:
    // The base class goes first, since it sets up the host directory in which the two new ones are
    // made. They are created on the host directly, past the PC layer, so what that layer remembers
    // of the directory has to be dropped afterwards.
    void SetUp() override
    {
        CommandsTest::SetUp();
        std::filesystem::create_directory(Host("TEXTE"));
        std::filesystem::create_directory(Host("ZIEL"));
        pc::InvalidateDirectory(m_dir);
    }

    // Appends in the order given. That order counts, because substitution takes the first variable
    // whose name occurs.
    void Variables(std::vector<std::pair<std::string, std::string>> variables)
    {
        for (auto& [name, value] : variables)
            fm::Commands().Variables.push_back(
                { fm::ShortString<30>(name), fm::PathString(value) });
    }

    // The text of a command after ExpandMacros; "cancelled" when a prompt was.
    std::string Expanded(std::string_view command, std::string_view file = "T:\\TEXTE\\README.TXT",
        std::string_view directory = "T:\\TEXTE")
    {
        // ExpandMacros changes the text in place and returns true when a prompt was cancelled. The
        // directory is that of the command, where a tagged-file list is put by default.
        fm::CommandText text(command);
        if (fm::ExpandMacros(directory, text, file))
            return "cancelled";
        return text.Text();
    }
};

TEST_F(MacrosTest, InternalCommandNames)
{
    struct Case {
        const char* Text;
        bool Internal;
        int Key;
    };
    // The name must match to its end, in any case: "*CD-" and "*CD-Player" are different commands,
    // and a trailing blank makes "*Copy " unknown. A text that is not internal sets the key to -1,
    // unless it is empty.
    const Case cases[] = {
        { "*Copy", true, 0x3D }, { "*cOPY", true, 0x3D }, // any case
        { "*RmDir", true, 0x41 }, // the same key as Erase
        { "*CD+", true, 0x4D }, { "*cd-", true, 0x4B }, { "*CD-Player", true, 0x2E },
        { "*Exit", true, 0x2D }, { "*Copy ", false, -1 }, // the whole rest is the name
        { "*Kopieren", false, -1 }, { "*", false, -1 },
        { "Copy", false, -1 }, // no "*": a command line
    };
    for (const Case& c : cases) {
        // Begins at 0, so that a -1 afterwards shows the function wrote it.
        int key = 0;
        EXPECT_EQ(fm::InternalCommand(c.Text, key), c.Internal) << c.Text;
        EXPECT_EQ(key, c.Key) << c.Text;
    }
    int key = 99;
    EXPECT_FALSE(fm::InternalCommand("", key));
    EXPECT_EQ(key, 99) << "an empty text leaves the key alone";
    // Every name in the table must lead back to its own scan code. Two names may share a code, as
    // RmDir and Erase do, but a repeated name with another code would fail here.
    for (const auto& entry : fm::InternalCommandTable) {
        EXPECT_TRUE(fm::InternalCommand("*" + std::string(entry.Name), key)) << entry.Name;
        EXPECT_EQ(key, entry.ScanCode) << entry.Name;
    }
}

TEST_F(MacrosTest, VariableSubstitution)
{
    // &EDIT stands before &ED on purpose: in "&EDITOR" it is found first and gives "viOR". In the
    // reverse order &ED would match first and leave "edITOR".
    Variables({ { "&EDIT", "vi" }, { "&ED", "ed" }, { "&LOOP", "x&LOOP" }, { "&A", "&B" },
        { "&B", "b" } });
    struct Case {
        const char* Command;
        const char* Expected;
    };
    const Case cases[] = {
        { "&EDIT $FILE", "vi $FILE" },
        { "&edit &Ed", "vi ed" }, // any case
        { "&EDIT &UNDEFINIERT", "vi &UNDEFINIERT" }, // an undefined word stays
        { "&EDITOR", "viOR" }, // the first variable in file order whose name occurs
        { "&A", "b" }, // a value is searched again: it is definition text too
        { "a && b", "a && b" },
    };
    for (const Case& c : cases) {
        fm::CommandText text(c.Command);
        fm::SubstituteVariables(text);
        EXPECT_EQ(text.Text(), c.Expected) << c.Command;
    }
    // Each replacement adds one x and brings the name back, so the search would find it again
    // without end. After VariableSubstitutionLimit rounds it stops and the name stays in the text.
    fm::CommandText loop("&LOOP");
    fm::SubstituteVariables(loop);
    EXPECT_EQ(loop.Text(), std::string(fm::VariableSubstitutionLimit, 'x') + "&LOOP")
        << "a value holding its own name stops at the limit";
}

TEST_F(MacrosTest, MacrosWithoutPrompts)
{
    struct Case {
        const char* Name;
        const char* Command;
        const char* File;
        const char* Expected;
        bool Pause;
        bool InPlace;
    };
    const char* readme = "T:\\TEXTE\\README.TXT";
    // Some macros are replaced wherever they occur, such as $FILE and $SDIR, others once, such as
    // $P and $LNK, and a second one stays as text. $P and $ICMD leave nothing in the command but
    // set a flag; the blanks around them remain, hence two in "a  b $P". After an inserted name
    // the scan goes on behind it: with a file called $FILE, the second $FILE in the command is
    // still replaced, the one in the name is not.
    const Case cases[] = {
        { "file", "edit $FILE", readme, "edit T:\\TEXTE\\README.TXT", false, false },
        { "any case, both panels", "cp $file $DDir", readme, "cp T:\\TEXTE\\README.TXT T:\\ZIEL",
            false, false },
        { "every $SDIR", "x $SDIR $sdir", readme, "x T:\\TEXTE T:\\TEXTE", false, false },
        { "program directory", "$START\\TOOL", readme, "T:\\PROG\\TOOL", false, false },
        { "$P after an inserted name", "less $P$FILE", readme, "less T:\\TEXTE\\README.TXT", true,
            false },
        { "a second $P stays", "a $P b $P", readme, "a  b $P", true, false },
        { "$ICMD", "$ICMD x", readme, " x", false, true },
        { "first of each file macro", "$LNK $INI $MNU $DIR $lnk", readme,
            "T:\\KARU.LNK T:\\KARU.INI T:\\KARU.MNU T:\\KARU.PTH $lnk", false, false },
        { "$TAG is the other panel's list", "tar -T $TAG", readme, "tar -T T:\\TEXTE\\TAGED.LST",
            false, false },
        { "$TAGSRC and $TAGDST name the same file", "$TAGSRC $tagdst", readme,
            "T:\\TEXTE\\TAGED.LST T:\\TEXTE\\TAGED.LST", false, false },
        { "$TAG before other letters", "$TAGX", readme, "T:\\TEXTE\\TAGED.LSTX", false, false },
        // Names are never scanned again: they stay as the directory shows them.
        { "a file named $P.TXT", "cat $FILE", "T:\\TEXTE\\$P.TXT", "cat T:\\TEXTE\\$P.TXT", false,
            false },
        { "a file named $SDIR", "cat $FILE", "T:\\TEXTE\\$SDIR", "cat T:\\TEXTE\\$SDIR", false,
            false },
        { "a file named $TAG.X", "cat $FILE", "T:\\TEXTE\\$TAG.X", "cat T:\\TEXTE\\$TAG.X", false,
            false },
        { "a file named $INI", "cat $FILE $INI", "T:\\TEXTE\\$INI",
            "cat T:\\TEXTE\\$INI T:\\KARU.INI", false, false },
        { "a file named $FILE", "cat $FILE $FILE", "T:\\$FILE", "cat T:\\$FILE T:\\$FILE", false,
            false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Expanded(c.Command, c.File), c.Expected) << c.Name;
        // A case without $P or $ICMD follows one that had it, so each expansion has to begin with
        // both flags down.
        EXPECT_EQ(fm::Macros().PauseFlag, c.Pause) << c.Name;
        EXPECT_EQ(fm::Macros().InPlaceFlag, c.InPlace) << c.Name;
    }
}

// Both directories bear the names of macros. Scanned again, the first would turn into the second,
// and $NEW would then open a prompt for which no key is scripted.
TEST_F(MacrosTest, DirectoryNamesAreNeverScannedAgain)
{
    SetPanel(0, "T:\\$DDIR");
    SetPanel(1, "T:\\$NEW");
    EXPECT_EQ(Expanded("ls $SDIR $DDIR"), "ls T:\\$DDIR T:\\$NEW") << "and no prompt opened";
}

TEST_F(MacrosTest, ParameterPrompts)
{
    struct Case {
        const char* Name;
        const char* Command;
        std::vector<std::string> Answers; // typed one prompt after the other; "" for Esc
        const char* Expected;
        Strings Titles; // of the prompts, in order
    };
    // Prompts open from the inside out. For "$NEW(Aussen,$NEW)" the inner answer "a" becomes the
    // preset "A" of the outer prompt, which Enter takes. With "$NEW(Aussen,$NEW(Innen)) x" the
    // inner prompt takes the first closing parenthesis and the outer one the next part of its text
    // as far as it is closed, leaving "A) x" as the result. Answers are put into upper case and
    // then treated as plain text.
    const Case cases[] = {
        { "the answer in upper case", "cp $FILE $NEW", { "ziel.txt" },
            "cp T:\\TEXTE\\README.TXT ZIEL.TXT", { "Parametereingabe" } },
        { "title and a preset from $SDIR, taken with Enter", "cp $NEW(Wohin,$SDIR) x", { "\r" },
            "cp T:\\TEXTE x", { "Wohin" } },
        { "a $NEW in the preset is asked first", "$NEW(Aussen,$NEW)", { "a", "\r" }, "A",
            { "Parametereingabe", "Aussen" } },
        { "the preset ends at the first parenthesis", "$NEW(Aussen,$NEW(Innen)) x", { "a", "\r" },
            "A) x", { "Innen", "Aussen" } },
        { "without a closing parenthesis the rest is the title", "x $NEW(Titel ohne Ende", { "b" },
            "x B", { "Titel ohne Ende" } },
        { "the answer is not scanned again", "$NEW $P", { "$p$sdir" }, "$P$SDIR ", {} },
        { "Esc cancels the whole command", "a $NEW b $NEW", { "" }, "cancelled", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        toolkit_test::EnablePictures();
        // ExpandMacros runs its prompts itself, so everything is scripted in advance: a picture of
        // each prompt, then its answer.
        for (const std::string& answer : c.Answers) {
            toolkit_test::PushPicture();
            if (answer.empty())
                PushKey(pc::KeyEsc);
            else if (answer == "\r")
                pc::headless::PushKeys({ pc::KeyEnter, pc::KeyEnter });
            else
                Answer(answer);
        }
        EXPECT_EQ(Expanded(c.Command), c.Expected);
        // One picture per answer means that as many prompts opened as expected.
        EXPECT_EQ(toolkit_test::Pictures().size(), c.Answers.size());
        // The form's title stands in its top frame row, row 11.
        for (size_t i = 0; i < c.Titles.size() && i < toolkit_test::Pictures().size(); ++i) {
            const std::string row = toolkit_test::Pictures()[i].Text(1, 11, 80);
            EXPECT_NE(row.find(c.Titles[i]), std::string::npos) << row;
        }
        // Nothing may be left over. After Esc in the first of two $NEW, the second must not open.
        EXPECT_TRUE(pc::headless::ScriptDone());
    }
}

TEST_F(MacrosTest, AskFileName)
{
    struct Case {
        const char* Name;
        const char* Preset;
        std::vector<uint16_t> Keys;
        const char* Expected;
    };
    // An empty result stands for a cancelled prompt, whether by Esc or by the button. In the last
    // case Enter leaves the input line first, and then 1E00h, Alt+A, presses Abbruch.
    const Case cases[] = {
        { "typed text upper case, one trailing backslash removed", "",
            { 'c', ':', '\\', 'z', '\\', pc::KeyEnter, pc::KeyEnter }, "C:\\Z" },
        { "the preset taken", "T:\\ZIEL", { pc::KeyEnter, pc::KeyEnter }, "T:\\ZIEL" },
        { "blanks and wildcards are not taken", "",
            { 'a', ' ', '*', 'b', pc::KeyEnter, pc::KeyEnter }, "AB" },
        { "Esc", "T:\\ZIEL", { pc::KeyEsc }, "" },
        { "Abbruch by its hot key after the input line", "T:\\ZIEL", { pc::KeyEnter, 0x1E00 }, "" },
    };
    for (const Case& c : cases) {
        for (uint16_t k : c.Keys)
            PushKey(k);
        EXPECT_EQ(fm::AskFileName("Datei(en) kopieren", "~Zielverzeichnis", c.Preset), c.Expected)
            << c.Name;
    }
}

TEST_F(MacrosTest, BatchFileLines)
{
    // The value holds a macro, to show that variables are replaced before macros are expanded: its
    // $P ends up as a Pause line.
    Variables({ { "&VIEW", "less $P" } });
    struct Case {
        const char* Name;
        const char* Directory;
        const char* Command;
        const char* File;
        bool Debug;
        Strings Lines;
    };
    // A batch goes to the drive and directory if there are any, runs the command, then returns to
    // the program directory and starts the program again with its settings file. $P puts Pause
    // right after the command. A ^ parts lines in the command text but not in an inserted name.
    // With $ICMD the lines for returning are left out.
    const Case cases[] = {
        { "a link with its directory", "$SDIR", "EDIT $FILE", "T:\\TEXTE\\README.TXT", false,
            { "@Echo Off", "REM KARU-Batch", "T:", "CD T:\\TEXTE", "EDIT T:\\TEXTE\\README.TXT",
                "CD T:\\PROG", "KARU /I:T:\\KARU.INI" } },
        { "a drive alone gets its backslash", "T:", "dir", "", false,
            { "@Echo Off", "REM KARU-Batch", "T:", "CD T:\\", "dir", "CD T:\\PROG",
                "KARU /I:T:\\KARU.INI" } },
        { "a directory without a drive, $P, several lines and /DEBUG", "TEXTE",
            "echo eins^echo zwei $P", "", true,
            { "@Echo Off", "REM KARU-Batch", "CD TEXTE", "echo eins", "echo zwei ", "Pause",
                "CD T:\\PROG", "KARU /I:T:\\KARU.INI /DEBUG" } },
        { "a ^ in a file name stays in its line", "", "cat $FILE", "T:\\TEXTE\\A^B.TXT", false,
            { "@Echo Off", "REM KARU-Batch", "cat T:\\TEXTE\\A^B.TXT", "CD T:\\PROG",
                "KARU /I:T:\\KARU.INI" } },
        { "a variable's value is expanded like the command", "", "&VIEW $FILE", "T:\\TEXTE\\A.TXT",
            false,
            { "@Echo Off", "REM KARU-Batch", "less  T:\\TEXTE\\A.TXT", "Pause", "CD T:\\PROG",
                "KARU /I:T:\\KARU.INI" } },
        { "$ICMD: the batch runs in place and ends with the command", "", "x $ICMD", "", false,
            { "@Echo Off", "REM KARU-Batch", "x " } },
    };
    for (const Case& c : cases) {
        // Set for every case, so that /DEBUG from one does not show up in the next.
        fm::Startup().Debug = c.Debug;
        EXPECT_EQ(fm::WriteHandOffBatch(c.Directory, c.Command, c.File), fm::BatchOutcome::Written)
            << c.Name;
        EXPECT_EQ(BatchLines(), c.Lines) << c.Name;
    }
}

TEST_F(MacrosTest, CancelledPromptLeavesNoBatchAndNoList)
{
    SetPanel(0, "T:\\TEXTE", { "A.TXT" }, { "A.TXT" });
    PushKey(pc::KeyEsc);
    // The command holds a prompt and a list. Esc must leave no trace of either, so the list may be
    // written only once all prompts have been answered.
    EXPECT_EQ(
        fm::WriteHandOffBatch("$SDIR", "tar cf $NEW $TAGSRC", ""), fm::BatchOutcome::Cancelled);
    EXPECT_FALSE(HostExists("PROG/KARUDO.BAT"));
    EXPECT_FALSE(HostExists("TEXTE/TAGED.LST")) << "no list written after the prompt";

    Answer("");
    // The same rule through RunCommand: the program does not end, and neither the batch nor the
    // saved panel state is left behind.
    fm::RunCommand("", "x $NEW", "");
    EXPECT_TRUE(EndCodes().empty()) << "an empty answer cancels too";
    EXPECT_FALSE(HostExists("PROG/KARUDO.BAT"));
    EXPECT_FALSE(HostExists("PROG/KARU0.DIR"));
}

// The batch belongs in the program directory, which does not exist here. RunCommand shows a
// message and goes on without ending the program, since there would be nothing to hand over to.
TEST_F(MacrosTest, BatchThatCannotBeCreated)
{
    fm::Startup().ProgramDir = "T:\\FEHLT\\";
    PushKey(pc::KeyEnter); // closes the message
    fm::RunCommand("", "ls", "");
    EXPECT_TRUE(EndCodes().empty());
    EXPECT_TRUE(pc::headless::ScriptDone()) << "the message was shown and closed";
}

TEST_F(MacrosTest, TaggedFileLists)
{
    struct Case {
        const char* Name;
        bool TagWithPath;
        bool TagedPath;
        const char* Command;
        const char* ListFile; // host name
        const char* Contents;
    };
    // TagWithPath writes full paths, and TagedPath moves the list from the command's directory to
    // the program's. $TAGSRC lists the active panel, $TAG and $TAGDST the other one. All use one
    // file name, so with two lists in a command the later replaces the earlier.
    const Case cases[] = {
        { "names of the active panel beside the command's directory", false, false, "$TAGSRC",
            "TEXTE/TAGED.LST", "A.TXT\r\nC.TXT\r\n" },
        { "with paths; a search result keeps its own directory", true, false, "$TAGSRC",
            "TEXTE/TAGED.LST", "T:\\TEXTE\\A.TXT\r\nT:\\ANDERS\\C.TXT\r\n" },
        { "$TAG lists the other panel, in the program directory", false, true, "$TAG",
            "PROG/TAGED.LST", "X.DOC\r\n" },
        { "two lists in one command: the file holds the last", false, false, "$TAGSRC $TAGDST",
            "TEXTE/TAGED.LST", "X.DOC\r\n" },
    };
    for (const Case& c : cases) {
        SetPanel(0, "T:\\TEXTE", { "A.TXT", "B.TXT", "C.TXT" }, { "A.TXT", "C.TXT" });
        // Entry 2 is C.TXT. As a search result it carries its own directory, which with paths
        // switched on takes the place of the panel's.
        fm::Panels().Panels[0].Entries[2].FoundDir = std::make_unique<fm::PathString>("T:\\ANDERS");
        SetPanel(1, "T:\\ZIEL", { "X.DOC", "Y.DOC" }, { "X.DOC" });
        fm::Startup().Setting.TagWithPath = c.TagWithPath;
        fm::Startup().Setting.TagedPath = c.TagedPath;
        // The expanded text does not matter here; the list is written as a side effect of the
        // expansion.
        Expanded(c.Command);
        EXPECT_EQ(ReadHost(c.ListFile), c.Contents) << c.Name;
    }
    SetPanel(1, "T:\\ZIEL", { "X.DOC" });
    fm::Startup().Setting.TagedPath = true;
    Expanded("$TAG");
    // Checked by itself, so that a missing list cannot pass for an empty one. The file held X.DOC
    // from an earlier case and must now have been overwritten.
    EXPECT_TRUE(HostExists("PROG/TAGED.LST"));
    EXPECT_EQ(ReadHost("PROG/TAGED.LST"), "") << "no tagged entries: an empty list";
}

// The search begins behind the index, so -1 starts at the first entry. It finds B at 1; the next
// call finds no more and gives an empty name and -1. A loop has to stop there, since another call
// would begin again from the front. An index past the end finds nothing either.
TEST_F(MacrosTest, NextTaggedEntryWalksToTheEnd)
{
    SetPanel(0, "T:\\TEXTE", { "A", "B", "C" }, { "B" });
    int index = -1;
    fm::PathString name, dir;
    fm::NextTaggedEntry(0, index, name, dir);
    EXPECT_EQ(name, "B");
    EXPECT_EQ(dir, "T:\\TEXTE");
    EXPECT_EQ(index, 1);
    fm::NextTaggedEntry(0, index, name, dir);
    EXPECT_EQ(name, "");
    EXPECT_EQ(index, -1);
    index = 7;
    fm::NextTaggedEntry(0, index, name, dir);
    EXPECT_EQ(name, "") << "beyond the last entry";
}

TEST_F(MacrosTest, PanelStateRoundTrip)
{
    SetPanel(0, "T:\\TEXTE");
    SetPanel(1, "T:\\ZIEL");
    auto& panels = fm::Panels();
    panels.ActivePanel = 1;
    panels.Panels[0].Mask = "*.TXT,*.DOC";
    panels.Panels[0].Top = 3;
    panels.Panels[0].Cursor = 4;
    panels.Panels[0].History.Nodes = { { 0, 0 }, { 5, 6 } };
    panels.Panels[1].Top = 0;
    panels.Panels[1].Cursor = 1;
    // Stands for a list left over from the command, which restoring is to clear away.
    WriteBelow("PROG/TAGED.LST", "A.TXT\r\n");
    fm::SavePanelState();
    // One file per panel: the active panel, directory, mask, then top and cursor parted by a tab,
    // and after these one line for each position of the history. Both files begin with 1, because
    // that line names the active panel and not the panel of the file.
    EXPECT_EQ(
        ReadHost("PROG/KARU0.DIR"), "1\r\nT:\\TEXTE\r\n*.TXT,*.DOC\r\n3\t4\r\n0\t0\r\n5\t6\r\n");
    EXPECT_EQ(ReadHost("PROG/KARU1.DIR"), "1\r\nT:\\ZIEL\r\n*.*\r\n0\t1\r\n");

    // Clears the panels in memory, so that the values below can come from nowhere but the files.
    fm::ResetPanels();
    fm::RestorePanelState();
    EXPECT_EQ(panels.ActivePanel, 1);
    EXPECT_EQ(panels.Panels[0].Dir, "T:\\TEXTE");
    EXPECT_EQ(panels.Panels[0].Mask, "*.TXT,*.DOC");
    EXPECT_EQ(panels.Panels[0].Top, 3);
    EXPECT_EQ(panels.Panels[0].Cursor, 4);
    EXPECT_EQ(
        panels.Panels[0].History.Nodes, (decltype(fm::PositionHistory::Nodes) { { 0, 0 }, { 5, 6 } }));
    EXPECT_EQ(panels.Panels[1].Dir, "T:\\ZIEL");
    EXPECT_EQ(panels.Panels[1].Cursor, 1);
    EXPECT_TRUE(panels.Panels[1].History.Nodes.empty());
    // The state is good for one return: restoring removes both files and the list, so a later
    // start does not pick up old positions.
    EXPECT_FALSE(HostExists("PROG/KARU0.DIR"));
    EXPECT_FALSE(HostExists("PROG/KARU1.DIR"));
    EXPECT_FALSE(HostExists("PROG/TAGED.LST"));
}

TEST_F(MacrosTest, DamagedOrPartialPanelState)
{
    struct Case {
        const char* Name;
        std::string Panel0; // empty: no file
        std::string Panel1;
        int Active;
        const char* Dir0;
        const char* Dir1;
        std::pair<int, int> Position0;
        size_t History0;
    };
    // A damaged file must not stop the restore. In the second case 7 is no panel and gives 0, "x"
    // and "-5" give 0 and 0, and the two bad lines after them still count as two history
    // positions. The file cut short supplies active panel 1 and the directory, and the rest keeps
    // its values.
    const Case cases[] = {
        { "without the first file the second is not read", "", "1\r\nT:\\B\r\n*.*\r\n1\t1\r\n", 0,
            "T:\\TEXTE", "T:\\ZIEL", { 0, 0 }, 0 },
        { "numbers that are none, or out of range, read as 0",
            "7\r\nT:\\A\r\n*.*\r\nx\t-5\r\n\t\r\nzz\r\n", "", 0, "T:\\A", "T:\\ZIEL", { 0, 0 }, 2 },
        { "a file cut short keeps the rest", "1\r\nT:\\A", "", 1, "T:\\A", "T:\\ZIEL", { 0, 0 },
            0 },
        { "an empty file", "\r\n", "", 0, "T:\\TEXTE", "T:\\ZIEL", { 0, 0 }, 0 },
    };
    for (const Case& c : cases) {
        // Both panels and the files go back to a known state for each case, as a restore would
        // otherwise build on the directories of the case before.
        SetPanel(0, "T:\\TEXTE");
        SetPanel(1, "T:\\ZIEL");
        fm::Panels().ActivePanel = 0;
        fm::Panels().Panels[0].History.Nodes.clear();
        std::filesystem::remove(Host("PROG/KARU0.DIR"));
        std::filesystem::remove(Host("PROG/KARU1.DIR"));
        if (!c.Panel0.empty())
            WriteBelow("PROG/KARU0.DIR", c.Panel0);
        if (!c.Panel1.empty())
            WriteBelow("PROG/KARU1.DIR", c.Panel1);
        // The files were changed on the host, so the remembered directory must be dropped before
        // the restore looks for them.
        pc::InvalidateDirectory(Host("PROG"));
        fm::RestorePanelState();
        const auto& p = fm::Panels();
        EXPECT_EQ(p.ActivePanel, c.Active) << c.Name;
        EXPECT_EQ(p.Panels[0].Dir, c.Dir0) << c.Name;
        EXPECT_EQ(p.Panels[1].Dir, c.Dir1) << c.Name;
        EXPECT_EQ(std::make_pair(p.Panels[0].Top, p.Panels[0].Cursor), c.Position0) << c.Name;
        EXPECT_EQ(p.Panels[0].History.Nodes.size(), c.History0) << c.Name;
    }
}

TEST_F(MacrosTest, RunCommandHandsOffWithThePanelState)
{
    fm::RunCommand("$SDIR", "ls $FILE", "T:\\TEXTE\\A.TXT");
    // Handing off means ending the program with code 1, and exactly once.
    EXPECT_EQ(EndCodes(), std::vector<int> { 1 });
    // The fifth line is the command, after the two fixed lines, the drive and the directory.
    EXPECT_EQ(BatchLines().at(4), "ls T:\\TEXTE\\A.TXT");
    EXPECT_TRUE(HostExists("PROG/KARU0.DIR"));
    EXPECT_TRUE(HostExists("PROG/KARU1.DIR"));
}

TEST_F(MacrosTest, MenuItems)
{
    // Items count from 0 in file order, so A is 0 and D is 3. Behind a ";" stands the directory in
    // which the command runs.
    WriteHost("KARU.MNU", "MENU M\nA,*Unbekannt\nB,*move\nC,ls $FILE;$SDIR\nD,*CD+;\nEND\n");
    ASSERT_TRUE(fm::ReadMenuFile());
    // For an internal command the scan code is returned and the caller carries it out. A -1 says
    // that there is nothing left to do: the name was unknown, as here, or the command has been
    // handed off, as for item 2.
    EXPECT_EQ(fm::RunMenuItem(0, "T:\\TEXTE\\A.TXT"), -1);
    EXPECT_TRUE(EndCodes().empty()) << "an unknown internal command does nothing";
    EXPECT_FALSE(HostExists("PROG/KARUDO.BAT"));
    EXPECT_EQ(fm::RunMenuItem(1, "T:\\TEXTE\\A.TXT"), 0x32);
    EXPECT_EQ(fm::RunMenuItem(3, "T:\\TEXTE\\A.TXT"), 0x4D)
        << "an internal command before a \";\", since a \"+\" at the end continues the line";
    // This is the item that ends the program, so the single end code checked next must come from
    // it.
    EXPECT_EQ(fm::RunMenuItem(2, "T:\\TEXTE\\A.TXT"), -1);
    EXPECT_EQ(EndCodes(), std::vector<int> { 1 });
    EXPECT_EQ(BatchLines(),
        (Strings { "@Echo Off", "REM KARU-Batch", "T:", "CD T:\\TEXTE", "ls T:\\TEXTE\\A.TXT",
            "CD T:\\PROG", "KARU /I:T:\\KARU.INI" }));
}

} // namespace
