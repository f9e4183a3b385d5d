// Delete with wiping, rename, attributes and new directories on real files of drive T:,
// with every question answered every way.

#include "file_ops_fixture.h"
#include "platform/cp437.h"
#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"

#include <sys/stat.h>

#include <set>

namespace file_ops_test {
namespace {

    using toolkit_test::EnablePictures;
    using toolkit_test::Pictures;
    using toolkit_test::PushPicture;

    // Each test sets up files in the host directory behind T:, queues its keystrokes, starts one
    // operation and then compares the host files with what should be left. The keys have to be
    // queued before the call, because the operation reads its answers while it runs; ScriptDone
    // afterwards shows that it asked for exactly as many as were given. Two things are shared with
    // the code under test: the hooks and write list in pc::FileCopies(), which show a file between
    // its wipe and its removal, and the ProtectErase setting, which a test or a dialog can change.
    class FileCommands : public FileOpsTest {
    protected:
        // Lists one level of a directory, subdirectories included; with no argument it is the root
        // of T:. The set sorts the names, so a comparison does not depend on the order in which
        // the host returns them.
        std::set<std::string> Names(const std::string& dir = "") const
        {
            std::set<std::string> names;
            for (const auto& e : fs::directory_iterator(dir.empty() ? m_dir : Host(dir)))
                names.insert(e.path().filename().string());
            return names;
        }
        // Writes the program's own setting, the same one the box in the delete question changes,
        // so a test that relies on either state sets it first.
        static void Erase(bool on) { fm::Startup().Setting.ProtectErase = on; }
    };

    TEST_F(FileCommands, DeleteTakesEveryKindOfFileAndNeverALinksTarget)
    {
        // HIDDEN.TXT needs a host file system that can store DOS attributes; without one the test
        // stops here instead of failing later for an unrelated reason.
        ASSERT_TRUE(pc::HostTakesDosAttrib(m_dir));
        WriteHost("RO.TXT", "r");
        ::chmod(Host("RO.TXT").c_str(), 0444);
        WriteHost("HIDDEN.TXT", "h");
        // 0x26 is 0x20 + 0x04 + 0x02: archive, system and hidden together.
        ASSERT_EQ(pc::DosSetAttributes("T:\\HIDDEN.TXT", 0x26), pc::DosOk);
        // The target is made read-only as well, so a delete that cleared the write protection
        // through LINK.TXT would show up as a changed mode, even with the contents intact.
        WriteHost("KEEP/TARGET.TXT", "target");
        ::chmod(Host("KEEP/TARGET.TXT").c_str(), 0444);
        ::symlink("KEEP/TARGET.TXT", Host("LINK.TXT").c_str());
        ::symlink("/nonexistent/karu", Host("DANGLING").c_str());
        ::mkfifo(Host("FIFO").c_str(), 0644);
        // The links and the FIFO were made by direct system calls, so the directory is invalidated
        // before DOS names are looked up in it.
        pc::InvalidateDirectory(m_dir);
        for (const char* name : { "RO.TXT", "HIDDEN.TXT", "LINK.TXT", "DANGLING", "FIFO" }) {
            SCOPED_TRACE(name);
            fm::DeleteFile(std::string("T:\\") + name);
            EXPECT_FALSE(tk::DosFailed());
            EXPECT_FALSE(HostExists(name));
        }
        EXPECT_EQ(ReadHost("KEEP/TARGET.TXT"), "target");
        EXPECT_EQ(Stat("KEEP/TARGET.TXT").st_mode & 0777, 0444u) << "nothing changed on it";
        fm::DeleteFile("T:\\NONE.TXT");
        EXPECT_TRUE(tk::DosFailed());
        fm::DeleteFile("T:\\KEEP");
        EXPECT_TRUE(tk::DosFailed()) << "a directory is no file";
        EXPECT_TRUE(HostExists("KEEP/TARGET.TXT"));
    }

    TEST_F(FileCommands, WipingWritesZerosInPiecesBeforeTheDelete)
    {
        struct Case {
            const char* Name;
            size_t Size;
            mode_t Mode;
            std::vector<size_t> Writes;
        };
        // Zeros go out in pieces of at most 10000 bytes: 25000 gives 10000 + 10000 + 5000, while
        // 20000 ends exactly on a piece and must not be followed by an empty write.
        const Case cases[] = {
            { "A.BIN", 25000, 0644, { 10000, 10000, 5000 } },
            { "EXACT.BIN", 20000, 0644, { 10000, 10000 } },
            { "EMPTY.BIN", 0, 0644, { 0 } }, // one write of 0 bytes
            { "RO.BIN", 3000, 0444, { 3000 } }, // read-only is cleared for the wipe too
        };
        Erase(true);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            WriteHost(c.Name, RandomBytes(c.Size));
            ::chmod(Host(c.Name).c_str(), c.Mode);
            // A starting value no wipe can produce. For EMPTY.BIN the expected contents are an
            // empty string, so an empty start would pass even if the hook never ran.
            std::string seen = "not wiped";
            // The hook has to read the file while it still exists, after the zeros are written and
            // before the name is removed. It gets a full host path, of which ReadHost needs just
            // the file name.
            pc::FileCopies().AfterWipe = [&](const std::string& host_path) {
                seen = ReadHost(fs::path(host_path).filename().string());
            };
            fm::DeleteFile(std::string("T:\\") + c.Name);
            EXPECT_FALSE(tk::DosFailed());
            EXPECT_EQ(seen, std::string(c.Size, '\0')) << "the blocks held zeros";
            // Compared with this case's writes alone, so those of the files before it must not
            // remain in the list.
            EXPECT_EQ(pc::FileCopies().WipeWrites, c.Writes);
            EXPECT_FALSE(HostExists(c.Name));
        }
    }

    // A symbolic link and a second hard link both lead to data that another name still needs.
    // Deleting them may remove the name but must not write zeros, even with wiping switched on.
    TEST_F(FileCommands, WipingNeverReachesOtherNames)
    {
        Erase(true);
        WriteHost("DATA.TXT", "linked data");
        ::symlink("DATA.TXT", Host("LINK.TXT").c_str());
        // TWIN.TXT and HARD.TXT are two names for one inode, so zeros written through one would be
        // read through the other.
        WriteHost("TWIN.TXT", "twin data");
        ::link(Host("TWIN.TXT").c_str(), Host("HARD.TXT").c_str());
        pc::InvalidateDirectory(m_dir);
        bool wiped = false;
        pc::FileCopies().AfterWipe = [&](const std::string&) { wiped = true; };
        fm::DeleteFile("T:\\LINK.TXT");
        fm::DeleteFile("T:\\HARD.TXT");
        EXPECT_FALSE(tk::DosFailed());
        EXPECT_FALSE(wiped);
        EXPECT_FALSE(HostExists("LINK.TXT"));
        EXPECT_FALSE(HostExists("HARD.TXT"));
        EXPECT_EQ(ReadHost("DATA.TXT"), "linked data");
        EXPECT_EQ(ReadHost("TWIN.TXT"), "twin data");
    }

    TEST_F(FileCommands, TheDeleteQuestion)
    {
        struct Case {
            const char* What;
            std::vector<uint16_t> Keys;
            std::set<std::string> Left;
            bool Wiped;
        };
        const Case cases[] = {
            { "Ja, Nein, Alle", { Key('J'), Key('N'), Key('E') }, { "B.TXT" }, false },
            { "Abbruch", { Key('A') }, { "A.TXT", "B.TXT", "C.TXT", "D.TXT" }, false },
            { "Esc after the first", { Key('J'), Esc }, { "B.TXT", "C.TXT", "D.TXT" }, false },
            { "Sicherheitslöschen ticked, then Alle", { Key('I'), Key('E') }, {}, true },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.What);
            // Reset for each case, since ticking the box changes the setting itself and would
            // carry over into whatever runs next.
            Erase(false);
            for (const char* name : { "A.TXT", "B.TXT", "C.TXT", "D.TXT" })
                WriteHost(std::string("SRC/") + name, name);
            Show(0, "T:\\SRC", { "A.TXT", "B.TXT", "C.TXT", "D.TXT" });
            int wipes = 0;
            pc::FileCopies().AfterWipe = [&](const std::string&) { ++wipes; };
            PushKeys(c.Keys);
            fm::RunFileOperation(0, fm::TaggedSelector, "4 Datei(en) löschen"_cp437,
                "gelöscht"_cp437, "", fm::OpDelete);
            EXPECT_TRUE(pc::headless::ScriptDone());
            EXPECT_EQ(Names("SRC"), c.Left);
            EXPECT_EQ(wipes, c.Wiped ? 4 : 0);
            EXPECT_EQ(fm::Startup().Setting.ProtectErase, c.Wiped) << "the box changes the setting";
        }
    }

    TEST_F(FileCommands, DeletingADirectory)
    {
        MakeDir("EMPTY");
        WriteHost("FULL/SUB/DEEP.TXT", "deep");
        WriteHost("FULL/TOP.TXT", "top");
        WriteHost("OUTSIDE/KEEP.TXT", "keep");
        ::symlink("../OUTSIDE", Host("FULL/OUTLINK").c_str());
        ::symlink("OUTSIDE", Host("DIRLINK").c_str());
        pc::InvalidateDirectory(m_dir);
        // The current directory of T: is put inside FULL, away from the root, so that the check
        // after the first removal means something.
        ASSERT_EQ(pc::DosChangeDirectory("T:\\FULL\\SUB"), pc::DosOk);
        // The caller queues the answers first; this puts the cursor on the directory, runs the
        // delete and checks that no key was left over.
        const auto remove = [&](const char* name) {
            fm::Panel& p = Show(0, "T:", {}, name);
            (void)p;
            fm::RunFileOperation(0, fm::DirectorySelector, " Verzeichnis löschen"_cp437,
                "gelöscht"_cp437, name, fm::OpDeleteDir);
            EXPECT_TRUE(pc::headless::ScriptDone());
        };
        // An empty directory needs one Ja; Enter is the same here.
        PushKeys({ Enter });
        remove("EMPTY");
        EXPECT_FALSE(HostExists("EMPTY"));
        // This DOS call numbers drives from 1 for A:, with 0 for the default drive, hence the + 1.
        EXPECT_EQ(pc::DosCurrentDirectory(DriveT + 1).Value, "") << "the root is current";

        // With contents the second question; its default is Nein, and Esc does nothing.
        PushKeys({ Key('J'), Esc, Enter });
        // J answers the first question, Esc leaves the second one standing, and Enter then takes
        // its default, so the tree stays whole.
        remove("FULL");
        EXPECT_EQ(ReadHost("FULL/SUB/DEEP.TXT"), "deep");
        PushKeys({ Key('J'), Key('J') });
        remove("FULL");
        EXPECT_FALSE(tk::DosFailed());
        EXPECT_FALSE(HostExists("FULL"));
        EXPECT_EQ(ReadHost("OUTSIDE/KEEP.TXT"), "keep") << "the link went, not its target";

        // A link to a directory goes as a link, without the second question.
        PushKeys({ Key('J') });
        remove("DIRLINK");
        EXPECT_FALSE(HostExists("DIRLINK"));
        EXPECT_EQ(ReadHost("OUTSIDE/KEEP.TXT"), "keep");
    }

    TEST_F(FileCommands, CancellingATreeDeleteKeepsTheRest)
    {
        for (const char* name : { "A.TXT", "B.TXT", "C.TXT" })
            WriteHost(std::string("TREE/") + name, name);
        Show(0, "T:", {}, "TREE");
        PushKeys({ Key('J'), Key('J') });
        // The Esc comes while A is deleted: B and C stay.
        pc::FileCopies().Fault = TypeAt(pc::HostStep::Remove, 1, Esc);
        fm::RunFileOperation(0, fm::DirectorySelector, " Verzeichnis löschen"_cp437,
            "gelöscht"_cp437, "TREE", fm::OpDeleteDir);
        EXPECT_TRUE(pc::headless::ScriptDone());
        // A cancelled run is told apart from a failed one: the request stays readable after the
        // run, and no DOS error is set.
        EXPECT_TRUE(fm::FileOperations().CancelRequested);
        EXPECT_FALSE(tk::DosFailed());
        // The removal under way is completed before the run stops, so A is gone, and TREE itself
        // stays with what is left in it.
        EXPECT_EQ(Names("TREE"), (std::set<std::string> { "B.TXT", "C.TXT" }));
    }

    TEST_F(FileCommands, TheTreeDeleteWipesWhenAsked)
    {
        Erase(true);
        WriteHost("TREE/SUB/A.BIN", RandomBytes(15000));
        WriteHost("KEEP.TXT", "keep");
        ::symlink("../KEEP.TXT", Host("TREE/LINK").c_str());
        pc::InvalidateDirectory(Host("TREE"));
        std::vector<std::string> wiped;
        // The contents are checked inside the hook, as the file no longer exists once DeleteTree
        // returns. The list of names shows that LINK was removed without a wipe.
        pc::FileCopies().AfterWipe = [&](const std::string& host_path) {
            wiped.push_back(fs::path(host_path).filename().string());
            EXPECT_EQ(ReadHost("TREE/SUB/A.BIN"), std::string(15000, '\0'));
        };
        // DeleteTree is called directly here, without the questions, so the test opens and closes
        // the progress window around it.
        fm::OpenProgressWindow("Verzeichnis löschen"_cp437);
        fm::DeleteTree("T:\\TREE");
        fm::CloseProgressWindow();
        EXPECT_FALSE(tk::DosFailed());
        EXPECT_FALSE(HostExists("TREE"));
        EXPECT_EQ(wiped, std::vector<std::string> { "A.BIN" });
        EXPECT_EQ(ReadHost("KEEP.TXT"), "keep");
    }

    TEST_F(FileCommands, Renaming)
    {
        WriteHost("A.TXT", "a");
        WriteHost("B.TXT", "b");
        WriteHost("TAKEN", "taken");
        MakeDir("DIR1");
        const auto rename = [&](int selector, std::string_view target) {
            fm::RunFileOperation(
                0, selector, "x Datei(en) umbennenen", "umbenannt", target, fm::OpRename);
            EXPECT_TRUE(pc::headless::ScriptDone());
        };
        // A single file: the name as typed (the first key replaces the offered name).
        fm::Panel& p = Show(0, "T:", {}, "A.TXT");
        // The host file keeps the lower case as typed, though the panel then lists it as NEU; a
        // new directory, by contrast, is made in upper case.
        PushKeys({ Key('n'), Key('e'), Key('u'), Enter });
        rename(p.Top + p.Cursor, "T:");
        EXPECT_FALSE(tk::DosFailed());
        EXPECT_EQ(ReadHost("neu"), "a");
        EXPECT_FALSE(HostExists("A.TXT"));

        // Tagged: an emptied name passes B by and goes on with the next.
        Show(0, "T:", { "B.TXT", "NEU" });
        // X replaces the offered B.TXT, Backspace (0x0E08) empties the line and Enter confirms the
        // empty name, which skips B. Z and Enter then rename NEU.
        PushKeys({ Key('X'), 0x0E08, Enter, Key('Z'), Enter });
        rename(fm::TaggedSelector, "T:");
        EXPECT_EQ(ReadHost("B.TXT"), "b");
        EXPECT_EQ(ReadHost("Z"), "a");

        // Onto an existing name: the error, and nothing replaced.
        fm::Panel& q = Show(0, "T:", {}, "B.TXT");
        // The first Enter confirms TAKEN, the second closes the error box.
        PushKeys({ Key('T'), Key('A'), Key('K'), Key('E'), Key('N'), Enter, Enter });
        rename(q.Top + q.Cursor, "T:");
        EXPECT_TRUE(tk::DosFailed());
        EXPECT_EQ(ReadHost("TAKEN"), "taken");
        EXPECT_EQ(ReadHost("B.TXT"), "b");

        // A directory: the line starts empty, and an empty answer asks again.
        Show(0, "T:", {}, "DIR1");
        PushKeys({ Enter, Key('D'), Key('I'), Key('R'), Key('2'), Enter });
        // For a directory the last argument is its own name, where the renames of files pass the
        // drive.
        rename(fm::DirectorySelector, "DIR1");
        EXPECT_TRUE(fs::is_directory(Host("DIR2")));
        EXPECT_FALSE(HostExists("DIR1"));
    }

    TEST_F(FileCommands, TheAttributeDialog)
    {
        for (const char* name : { "A.TXT", "B.TXT", "C.TXT", "D.TXT" })
            WriteHost(name, name);
        // A single file: Read Only ticked, then OK.
        fm::Panel& p = Show(0, "T:", {}, "A.TXT");
        PushKeys({ Key('R'), Enter });
        fm::ChangeAttributes(0, p.Top + p.Cursor);
        EXPECT_TRUE(pc::headless::ScriptDone());
        EXPECT_EQ(Stat("A.TXT").st_mode & 0777, 0444u);
        // Cursor counts from the first visible row, so Top is added to get the index into Entries.
        // 0x21 is archive 0x20 plus read-only 0x01.
        EXPECT_EQ(p.Entries[static_cast<size_t>(p.Top + p.Cursor)].Attr, 0x21)
            << "the panel shows it without reading the directory";

        // Tagged: Nein passes A by; B gets Hidden; Global gives C's boxes with System ticked
        // to C and D without showing D.
        ::chmod(Host("A.TXT").c_str(), 0644);
        fm::Panel& t = Show(0, "T:", { "A.TXT", "B.TXT", "C.TXT", "D.TXT" });
        PushKeys({ Key('N'), Key('H'), Key('O'), Key('S'), Key('G') });
        fm::ChangeAttributes(0, fm::TaggedSelector);
        EXPECT_TRUE(pc::headless::ScriptDone());
        // The files start with archive set, 0x20. A is skipped and keeps it, Hidden adds 0x02 for
        // B, and System adds 0x04 for C and D.
        EXPECT_EQ(pc::DosGetAttributes("T:\\A.TXT").Value, 0x20);
        EXPECT_EQ(pc::DosGetAttributes("T:\\B.TXT").Value, 0x22);
        EXPECT_EQ(pc::DosGetAttributes("T:\\C.TXT").Value, 0x24);
        EXPECT_EQ(pc::DosGetAttributes("T:\\D.TXT").Value, 0x24);
        EXPECT_EQ(t.Entries[3].Attr, 0x24);

        // A failure is shown and the run goes on; Abbruch ends it.
        fm::Panel& u = Show(0, "T:", { "A.TXT", "B.TXT", "C.TXT" });
        // Removed after the panel was read, so A is still listed and tagged, and setting its
        // attributes must fail.
        fs::remove(Host("A.TXT"));
        pc::InvalidateDirectory(m_dir);
        EnablePictures();
        PushKeys({ Key('O') });
        // The picture is queued between the keys, so it is taken while the error box waits for the
        // Enter that closes it.
        PushPicture();
        PushKeys({ Enter, Key('C'), Key('O'), Esc });
        fm::ChangeAttributes(0, fm::TaggedSelector);
        EXPECT_TRUE(pc::headless::ScriptDone());
        ASSERT_EQ(Pictures().size(), 1u);
        EXPECT_EQ(Pictures()[0].Text(17, 12, 39), "Ändern der Dateiattribute nicht möglich"_cp437);
        // B had 0x22 from the run before; the C key takes away archive, 0x20, and leaves hidden,
        // 0x02.
        EXPECT_EQ(pc::DosGetAttributes("T:\\B.TXT").Value, 0x02) << "Archive ticked off";
        EXPECT_EQ(u.Entries[2].Attr, 0x24) << "C as it was";
    }

    TEST_F(FileCommands, NewDirectories)
    {
        fm::Panel& p = Show(0, "T:");
        Show(1, "T:");
        fm::Panels().ActivePanel = 0;
        PushKeys({ Key('n'), Key('e'), Key('u'), Enter });
        // The result tells the caller whether to read the panel again: true once a directory was
        // made, false after an error or Abbruch.
        EXPECT_TRUE(fm::NewDirectoryCommand()) << "the panel is read anew";
        EXPECT_TRUE(fs::is_directory(Host("NEU"))) << "made in upper case";
        EXPECT_EQ(p.History.Nodes.back(), std::make_pair(0, 0));
        EXPECT_EQ(fm::Panels().Panels[1].Last, 0) << "the other panel shows it too";

        // An existing name: "Verzeichnis erstellen" in the error box.
        EnablePictures();
        PushKeys({ Key('N'), Key('E'), Key('U'), Enter });
        PushPicture();
        PushKeys({ Enter });
        EXPECT_FALSE(fm::NewDirectoryCommand());
        ASSERT_EQ(Pictures().size(), 1u);
        EXPECT_EQ(Pictures()[0].Text(17, 12, 21), "Verzeichnis erstellen");

        // Abbruch makes nothing.
        PushKeys({ Key('x'), Tab, Key('A') });
        EXPECT_FALSE(fm::NewDirectoryCommand());
        EXPECT_FALSE(HostExists("X"));
        EXPECT_TRUE(pc::headless::ScriptDone());
    }

} // namespace
} // namespace file_ops_test
