// Every operation on a panel entry acts on the host file the entry was read from: another
// file appearing beside it changes nothing, and a file gone or replaced under its name is a
// "DOS-Fehler" for that file with nothing touched.

#include "file_ops_fixture.h"
#include "filemanager/macros.h"
#include "platform/cp437.h"
#include "platform/dos/dos_names.h"

#include <cstdio>
#include <functional>

namespace file_ops_test {
namespace {

    using toolkit_test::EnablePictures;
    using toolkit_test::Pictures;
    using toolkit_test::PushPicture;

    const std::string Kept = "file with spaces.txt";
    const std::string Victim = "file wibble.txt";

    class EntryBinding : public FileOpsTest {
    public:
        std::string Read(const std::string& name) const { return ReadHost(name); }
        bool Exists(const std::string& name) const { return HostExists(name); }
        struct stat StatOf(const std::string& name) const { return Stat(name); }

    protected:
        void SetUp() override
        {
            FileOpsTest::SetUp();
            WriteHost(Kept, "KEEP");
            MakeDir("ZIEL");
            Show(1, "T:\\ZIEL");
            fm::Panels().ActivePanel = 0;
        }
        fm::Panel& ShowKept() { return Show(0, "T:", { pc::AliasOf(Kept) }, pc::AliasOf(Kept)); }
        int Cursor() const
        {
            const fm::Panel& p = fm::Panels().Panels[0];
            return p.Top + p.Cursor;
        }
        // What happens meanwhile, from outside.
        void AddNeighbour() { WriteHost(Victim, "victim"); }
        // An editor's save: the new contents in a new file renamed over the old name.
        void Replace()
        {
            WriteHost("new.tmp", "replacement");
            ASSERT_EQ(std::rename(Host("new.tmp").c_str(), Host(Kept).c_str()), 0);
            pc::InvalidateDirectory(m_dir);
        }
        // The "DOS-Fehler" box the operation showed: the entry's name and the reason.
        void ExpectGoneBox(size_t picture = 0, std::string context = pc::AliasOf(Kept))
        {
            ASSERT_GT(Pictures().size(), picture);
            const auto& shot = Pictures()[picture];
            EXPECT_NE(shot.Text(16, 10, 50).find("DOS-Fehler"), std::string::npos);
            EXPECT_EQ(shot.Text(17, 12, static_cast<int>(context.size())), context);
            EXPECT_EQ(shot.Text(17, 13, 20), "Datei nicht gefunden");
        }
    };

    struct Operation {
        const char* Name;
        std::vector<uint16_t> Keys; // the answers before the operation acts
        std::string Context; // the first line of its "DOS-Fehler" box: the entry's name
        std::function<void(int cursor)> Run;
        // What the host shows once it acted on the file the panel showed.
        std::function<void(EntryBinding&)> Acted;
    };

    std::vector<Operation> Operations()
    {
        auto run = [](int cursor, std::string_view target, fm::OperationKind kind) {
            fm::RunFileOperation(0, cursor, "1 Datei(en)", "x", target, kind);
        };
        return {
            { "F7", { Key('J') }, pc::AliasOf(Kept), [=](int c) { run(c, "", fm::OpDelete); },
                [](EntryBinding& t) { EXPECT_FALSE(t.Exists(Kept)); } },
            { "F3", { Key('J') }, pc::AliasOf(Kept), [=](int c) { run(c, "T:\\ZIEL", fm::OpCopy); },
                [](EntryBinding& t) { EXPECT_EQ(t.Read("ZIEL/" + Kept), "KEEP"); } },
            { "Alt+M", { Key('J') }, pc::AliasOf(Kept),
                [=](int c) { run(c, "T:\\ZIEL", fm::OpMove); },
                [](EntryBinding& t) {
                    EXPECT_EQ(t.Read("ZIEL/" + Kept), "KEEP");
                    EXPECT_FALSE(t.Exists(Kept));
                } },
            { "Alt+R", { Key('N'), Key('E'), Key('U'), Enter }, pc::AliasOf(Kept),
                [=](int c) { run(c, "T:", fm::OpRename); },
                [](EntryBinding& t) { EXPECT_EQ(t.Read("NEU"), "KEEP"); } },
            { "Alt+A", { Key('R'), Enter },
                std::string("Ändern der Dateiattribute nicht möglich"_cp437),
                [](int c) { fm::ChangeAttributes(0, c); },
                [](EntryBinding& t) { EXPECT_EQ(t.StatOf(Kept).st_mode & 0222, 0u); } },
        };
    }

    TEST_F(EntryBinding, ANeighbourAppearingChangesNothing)
    {
        for (const Operation& op : Operations()) {
            SCOPED_TRACE(op.Name);
            fs::remove_all(Host("ZIEL"));
            MakeDir("ZIEL");
            WriteHost(Kept, "KEEP");
            ::chmod(Host(Kept).c_str(), 0644);
            ShowKept();
            AddNeighbour();
            PushKeys(op.Keys);
            op.Run(Cursor());
            EXPECT_TRUE(pc::headless::ScriptDone());
            EXPECT_FALSE(tk::DosFailed());
            op.Acted(*this);
            EXPECT_EQ(Read(Victim), "victim") << "the neighbour is untouched";
            EXPECT_FALSE(Exists("ZIEL/" + Victim));
            EXPECT_FALSE(Exists("NEU") && Read("NEU") == "victim");
        }
    }

    TEST_F(EntryBinding, AFileReplacedMeanwhileIsAnErrorAndTouchesNothing)
    {
        for (const Operation& op : Operations()) {
            SCOPED_TRACE(op.Name);
            fs::remove_all(Host("ZIEL"));
            MakeDir("ZIEL");
            WriteHost(Kept, "KEEP");
            ShowKept();
            Replace();
            const struct stat before = Stat(Kept);
            EnablePictures();
            PushKeys(op.Keys);
            PushPicture();
            PushKeys({ Enter }); // OK in "DOS-Fehler"
            op.Run(Cursor());
            EXPECT_TRUE(pc::headless::ScriptDone());
            ExpectGoneBox(0, op.Context);
            EXPECT_EQ(Read(Kept), "replacement");
            EXPECT_EQ(Stat(Kept).st_mode, before.st_mode);
            EXPECT_TRUE(fs::is_empty(Host("ZIEL"))) << "nothing copied or moved";
            EXPECT_FALSE(Exists("NEU"));
        }
    }

    // An inode number given again to a new file under the old name: the birth time tells
    // them apart where the file system keeps one.
    TEST_F(EntryBinding, ANewFileOnAnOldInodeIsAnotherFile)
    {
        fm::Panel& p = ShowKept();
        pc::HostIdentity seen = fm::CursorEntry(p).Host;
        if (seen.BirthNs < 0)
            GTEST_SKIP() << "no birth times on this file system";
        auto dir = pc::OpenDirectory("T:\\");
        ASSERT_FALSE(dir.Failed());
        EXPECT_FALSE(pc::FindBoundEntry(dir.Value, pc::AliasOf(Kept), seen).Failed());
        seen.BirthNs += 1; // as the new file's would differ
        EXPECT_EQ(
            pc::FindBoundEntry(dir.Value, pc::AliasOf(Kept), seen).Error, pc::DosFileNotFound);
        EXPECT_EQ(pc::DosPathOfEntry("T:\\", seen).Error, pc::DosFileNotFound);
    }

    TEST_F(EntryBinding, TaggedFilesStopAtTheOneThatWentAndLeaveTheRest)
    {
        WriteHost("a.txt", "a"); // listed before and after the file, in bytewise order
        WriteHost("z.txt", "z");
        Show(0, "T:", { "A.TXT", pc::AliasOf(Kept), "Z.TXT" });
        Replace();
        EnablePictures();
        PushKeys({ Key('E') }); // Alle
        PushPicture();
        PushKeys({ Enter });
        fm::RunFileOperation(
            0, fm::TaggedSelector, "3 Datei(en) löschen"_cp437, "gelöscht"_cp437, "", fm::OpDelete);
        EXPECT_TRUE(pc::headless::ScriptDone());
        ExpectGoneBox();
        EXPECT_FALSE(Exists("a.txt"));
        EXPECT_EQ(Read(Kept), "replacement");
        EXPECT_EQ(Read("z.txt"), "z") << "the run ends at the file that went";
    }

    TEST_F(EntryBinding, ViewersAndMacrosNameTheFileOrSayItWent)
    {
        fm::Panel& p = ShowKept();
        const std::string shown = "T:\\" + pc::AliasOf(Kept);
        AddNeighbour();
        EXPECT_EQ(fm::CheckedEntryPath(p, fm::CursorEntry(p)).View(), shown);
        fm::CommandText text("cat $FILE");
        ASSERT_FALSE(fm::ExpandMacros("", text, shown));
        EXPECT_EQ(text.Text(), "cat " + shown);
        EXPECT_TRUE(fm::WriteTaggedList("T:", 0));
        EXPECT_EQ(Read("TAGED.LST"), pc::AliasOf(Kept) + "\r\n");

        Replace();
        EnablePictures();
        PushPicture();
        PushKeys({ Enter });
        EXPECT_TRUE(fm::CheckedEntryPath(p, fm::CursorEntry(p)).Empty()) << "F4, F5, F6";
        PushPicture();
        PushKeys({ Enter });
        fm::CommandText again("cat $FILE");
        EXPECT_TRUE(fm::ExpandMacros("", again, shown)) << "the command does not run";
        fs::remove(Host("TAGED.LST"));
        PushPicture();
        PushKeys({ Enter });
        EXPECT_FALSE(fm::WriteTaggedList("T:", 0));
        EXPECT_FALSE(Exists("TAGED.LST"));
        EXPECT_TRUE(pc::headless::ScriptDone());
        for (size_t i = 0; i < 3; ++i)
            ExpectGoneBox(i);
    }

} // namespace
} // namespace file_ops_test

namespace file_ops_test {
namespace {

    // DOS sees one name for case twins: copying FILE1.TXT onto a directory that holds
    // file1.txt asks before it replaces that file, which keeps its host name; a move and a
    // new directory of that name are refused.
    TEST_F(EntryBinding, CaseTwinsAreOneNameForDos)
    {
        WriteHost("SRC/FILE1.TXT", "new");
        WriteHost("ZIEL/file1.txt", "old");
        fm::Panel& p = Show(0, "T:\\SRC", {}, "FILE1.TXT");
        EnablePictures();
        PushKeys({ Key('J') });
        PushPicture(); // "Datei überschreiben"
        PushKeys({ Key('N') });
        fm::RunFileOperation(
            0, p.Top + p.Cursor, "1 Datei(en) kopieren", "kopiert", "T:\\ZIEL", fm::OpCopy);
        ASSERT_EQ(Pictures().size(), 1u);
        EXPECT_NE(
            Pictures()[0].Text(12, 8, 56).find("Datei überschreiben"_cp437), std::string::npos);
        EXPECT_EQ(Read("ZIEL/file1.txt"), "old") << "Nein keeps it";

        PushKeys({ Key('J'), Key('J') });
        fm::RunFileOperation(
            0, p.Top + p.Cursor, "1 Datei(en) kopieren", "kopiert", "T:\\ZIEL", fm::OpCopy);
        EXPECT_TRUE(pc::headless::ScriptDone());
        EXPECT_FALSE(tk::DosFailed());
        EXPECT_EQ(Read("ZIEL/file1.txt"), "new");
        EXPECT_FALSE(Exists("ZIEL/FILE1.TXT")) << "one file, under the name it had";

        WriteHost("ZIEL/file1.txt", "old");
        EnablePictures();
        PushKeys({ Key('J') });
        PushPicture();
        PushKeys({ Enter });
        fm::RunFileOperation(
            0, p.Top + p.Cursor, "1 Datei(en) verschieben", "verschoben", "T:\\ZIEL", fm::OpMove);
        EXPECT_TRUE(pc::headless::ScriptDone());
        ASSERT_EQ(Pictures().size(), 1u);
        EXPECT_EQ(Pictures()[0].Text(17, 13, 18), "Zugriff verweigert");
        EXPECT_EQ(Read("ZIEL/file1.txt"), "old");
        EXPECT_FALSE(Exists("ZIEL/FILE1.TXT"));
        EXPECT_EQ(Read("SRC/FILE1.TXT"), "new");

        MakeDir("SRC/neu");
        Show(0, "T:\\SRC");
        PushKeys({ Key('N'), Key('E'), Key('U'), Enter, Enter });
        EXPECT_FALSE(fm::NewDirectoryCommand());
        EXPECT_FALSE(Exists("SRC/NEU"));
        EXPECT_TRUE(pc::headless::ScriptDone());
    }

    // The directory under the cursor: copied or moved only while it is the one shown.
    TEST_F(EntryBinding, ATreeReplacedMeanwhileIsNotCopiedOrMoved)
    {
        WriteHost("quelle/inner.txt", "shown");
        for (int operation : { fm::TreeCopy, fm::TreeMove }) {
            SCOPED_TRACE(operation);
            fm::Panel& p = Show(0, "T:", {}, "QUELLE");
            const pc::HostIdentity shown = fm::CursorEntry(p).Host;
            ASSERT_TRUE(shown.Known());
            WriteHost("neu/inner.txt", "replacement");
            ASSERT_EQ(std::rename(Host("quelle").c_str(), Host("alt").c_str()), 0);
            ASSERT_EQ(std::rename(Host("neu").c_str(), Host("quelle").c_str()), 0);
            pc::InvalidateDirectory(m_dir);
            fm::CopyTree("T:\\QUELLE", "T:\\ZIEL", fm::TreeCreateNamed, operation, shown);
            EXPECT_TRUE(tk::DosFailed());
            EXPECT_TRUE(fs::is_empty(Host("ZIEL")));
            EXPECT_EQ(Read("quelle/inner.txt"), "replacement");
            fs::remove_all(Host("quelle"));
            ASSERT_EQ(std::rename(Host("alt").c_str(), Host("quelle").c_str()), 0);
            pc::InvalidateDirectory(m_dir);
            // The one shown goes where it was asked to.
            fm::Panel& q = Show(0, "T:", {}, "QUELLE");
            fm::CopyTree(
                "T:\\QUELLE", "T:\\ZIEL", fm::TreeCreateNamed, operation, fm::CursorEntry(q).Host);
            EXPECT_FALSE(tk::DosFailed());
            EXPECT_EQ(Read("ZIEL/quelle/inner.txt"), "shown");
            if (operation == fm::TreeMove)
                ASSERT_EQ(std::rename(Host("ZIEL/quelle").c_str(), Host("quelle").c_str()), 0);
            else
                fs::remove_all(Host("ZIEL/quelle"));
            pc::InvalidateDirectory(m_dir);
        }
        // F7 on it: the same.
        fm::Panel& p = Show(0, "T:", {}, "QUELLE");
        const pc::HostIdentity shown = fm::CursorEntry(p).Host;
        WriteHost("neu/inner.txt", "replacement");
        ASSERT_EQ(std::rename(Host("quelle").c_str(), Host("alt").c_str()), 0);
        ASSERT_EQ(std::rename(Host("neu").c_str(), Host("quelle").c_str()), 0);
        pc::InvalidateDirectory(m_dir);
        fm::DeleteDirectoryAction("T:", "QUELLE", shown);
        EXPECT_TRUE(tk::DosFailed());
        EXPECT_EQ(Read("quelle/inner.txt"), "replacement");
        EXPECT_TRUE(pc::headless::ScriptDone()) << "no question asked";
    }

    // A target typed with the host name of a directory DOS shows under an alias.
    TEST_F(EntryBinding, ATargetTypedWithItsHostNameIsTaken)
    {
        MakeDir("nx-permdst");
        fm::Panel& p = ShowKept();
        PushKeys({ Key('J') });
        fm::RunFileOperation(
            0, p.Top + p.Cursor, "1 Datei(en) kopieren", "kopiert", "T:\\NX-PERMDST", fm::OpCopy);
        EXPECT_TRUE(pc::headless::ScriptDone());
        EXPECT_FALSE(tk::DosFailed());
        EXPECT_EQ(Read("nx-permdst/" + Kept), "KEEP");
    }

    // A rename that keeps an alias and changes only its extension keeps the long stem; any
    // other name is taken as typed.
    TEST_F(EntryBinding, RenamingAnAliasKeepsTheLongStemForANewExtension)
    {
        // The line offers the shown name (FI~BDKTY.TXT); a dot cannot be typed, so the
        // user edits what is there.
        constexpr uint16_t End = 0x4F00, Left = 0x4B00, Back = 0x0E08;
        struct Case {
            const char* What;
            std::vector<uint16_t> Keys;
            std::string Host; // what the file is called afterwards
        };
        const Case cases[] = {
            { "a new extension", { End, Back, Back, Back, Key('B'), Key('A'), Key('K') },
                "file with spaces.BAK" },
            { "in lower case", { End, Back, Back, Back, Key('b'), Key('a'), Key('k') },
                "file with spaces.bak" },
            { "the extension dropped", { End, Back, Back, Back, Back }, "file with spaces" },
            { "another stem", { End, Left, Left, Left, Left, Back, Key('Z') }, "FI~BDKTZ.TXT" },
            { "a new name", { Key('N'), Key('E'), Key('U') }, "NEU" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.What);
            for (const auto& e : fs::directory_iterator(m_dir))
                if (e.is_regular_file())
                    fs::remove(e.path());
            WriteHost(Kept, "KEEP");
            fm::Panel& p = ShowKept();
            std::vector<uint16_t> keys = c.Keys;
            keys.push_back(Enter);
            PushKeys(keys);
            fm::RunFileOperation(
                0, p.Top + p.Cursor, "1 Datei(en) umbennenen", "umbenannt", "T:", fm::OpRename);
            EXPECT_TRUE(pc::headless::ScriptDone());
            EXPECT_FALSE(tk::DosFailed());
            EXPECT_EQ(Read(c.Host), "KEEP");
            EXPECT_FALSE(Exists(Kept));
        }
    }

} // namespace
} // namespace file_ops_test
