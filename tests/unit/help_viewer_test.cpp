// The help viewer program's services: HELP.INI over its defaults, the help file found in
// the current directory or the program directory, printing a topic to a file and to the
// printer ports (a print command, a host file, a failing command for the critical-error
// handler), and the drive and file selector on real directories.

#include "platform/pc/keyboard.h"
#include "platform/pc/pc_keys.h"
#include "toolkit/dos.h"
#include "unit/help_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace help_test {
namespace {

    // These tests run the viewer's services against a real host directory that serves as drive V:,
    // and check the results through the host's own file calls. Input is scripted: keys and typed
    // text are queued before the call that waits for them, and Pictures() afterwards holds the
    // screen at each wait, so picture 0 shows the state before the first key. The printing tests
    // need no help file, because they fill the page's line list that printing reads. The file
    // selector tests add a small directory tree on top of the same fixture.
    std::string ReadHost(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        // A file that cannot be opened inserts nothing and gives an empty string, the same as an
        // empty file, so comparing with expected text fails without a separate check.
        s << in.rdbuf();
        return s.str();
    }

    // Printer ports are redirected by environment variables, which belong to the whole process.
    // They are cleared on both sides of a test so that neither the calling shell nor an earlier
    // test decides where a job goes.
    class HelpViewerTest : public HelpTest {
    protected:
        void SetUp() override
        {
            HelpTest::SetUp();
            // This must follow the base SetUp, which resets the viewer and its settings.
            hv::HelpViewer().ProgramDir = "V:\\";
            ::unsetenv("KARULPT1");
            ::unsetenv("KARULPT2");
        }
        void TearDown() override
        {
            ::unsetenv("KARULPT1");
            ::unsetenv("KARULPT2");
            // A test may install a handler that captures its local variables by reference and then
            // leave early on a failed ASSERT. Clearing it here keeps a later error from calling
            // into variables that no longer exist.
            pc::SetCriticalErrorHandler({});
            HelpTest::TearDown();
        }

        // A topic of count lines "Zeile n" on the page, as the page loop holds it.
        static void TopicOnPage(int count)
        {
            std::vector<pc::String255> lines;
            // Every line carries a colour code and a reference, so "~14~Zeile~ #IDX(2,5)" must
            // come out as "Zeile 5". Comparing with Printed thus also proves that the markup is
            // removed in print.
            for (int i = 1; i <= count; ++i)
                lines.emplace_back("~14~Zeile~ #IDX(2," + std::to_string(i) + ")");
            hv::HelpPages().Lines = hv::LayOutTopic(lines, 23);
        }

        static std::string Printed(int first, int last)
        {
            // Both ends are included, and each line ends in CR LF as the printer gets it.
            std::string s;
            for (int i = first; i <= last; ++i)
                s += "Zeile " + std::to_string(i) + "\r\n";
            return s;
        }
    };

    TEST_F(HelpViewerTest, SettingsOverTheirDefaults)
    {
        // The cases cover a missing and an empty file, blanks around "=", hexadecimal with "$" and
        // decimal colours (14 is 0Eh), a comment after a value, and a key in another section. An
        // empty name or a value that is no number leaves the default: "Lines=viele" stays 30.
        const struct {
            const char* ini; // nullptr: no HELP.INI
            const char* help;
            int lines;
            uint8_t bk, index;
            bool beep;
        } cases[] = {
            { nullptr, "NOTAVIS", 30, 0x70, 0x1E, false },
            { "", "NOTAVIS", 30, 0x70, 0x1E, false },
            { "[Init]\nHelp = KARU\nLines=50\nBkColor=$1F\nIndexColor=14\nBeep=1\n", "KARU", 50,
                0x1F, 0x0E, true },
            { "[Init]\nHelp=\nLines=viele\nBkColor=blau\nBeep=0\n", "NOTAVIS", 30, 0x70, 0x1E,
                false },
            { "[Andere]\nHelp=X\n[Init]\nLines=25 ; Kommentar\n", "NOTAVIS", 25, 0x70, 0x1E,
                false },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.ini ? c.ini : "(none)");
            std::filesystem::remove(Host("HELP.INI"));
            if (c.ini)
                Write("HELP.INI", c.ini);
            // Without the reset a value read in one case would stay for the next and could pass
            // for a default. It is followed by setting the program directory again, as in SetUp.
            hv::ResetHelpViewer();
            hv::HelpViewer().ProgramDir = "V:\\";
            hv::ReadHelpSettings();
            const auto& v = hv::HelpViewer();
            EXPECT_EQ(v.HelpName.View(), c.help);
            EXPECT_EQ(v.Lines, c.lines);
            EXPECT_EQ(v.BkColor, c.bk);
            EXPECT_EQ(v.IndexColor, c.index);
            EXPECT_EQ(v.Beep, c.beep);
        }
    }

    TEST_F(HelpViewerTest, HelpFileFromTheCurrentDirectoryThenTheProgramDirectory)
    {
        std::filesystem::create_directory(Host("PROG"));
        hv::HelpViewer().ProgramDir = "V:\\PROG\\";
        Compile("PROG\\NOTAVIS", ".title Programmverzeichnis\n.textname Text\n.topic 1 A\nA\n");
        // On the host a backslash is an ordinary character in a file name, so Compile leaves a
        // file named "PROG\NOTAVIS.HLP" beside the directory. The rename moves it into PROG.
        std::filesystem::rename(Host("PROG\\NOTAVIS.HLP"), Host("PROG/NOTAVIS.HLP"));
        ASSERT_TRUE(hv::OpenConfiguredHelpFile());
        EXPECT_EQ(hv::CurrentHelpFile().Title.View(), "Programmverzeichnis");
        EXPECT_EQ(hv::ClosingLines(), "NOTAVIS V1.1\nHelptext: Text\n");
        // Now both directories hold a NOTAVIS.HLP, and the one in the current directory has to
        // win. It has no ".textname", so the closing text loses its second line.
        Compile("NOTAVIS", ".title Aktuelles Verzeichnis\n.topic 1 A\nA\n");
        ASSERT_TRUE(hv::OpenConfiguredHelpFile());
        EXPECT_EQ(hv::CurrentHelpFile().Title.View(), "Aktuelles Verzeichnis");
        EXPECT_EQ(hv::ClosingLines(), "NOTAVIS V1.1\n");
        hv::HelpViewer().HelpName = "FEHLT";
        EXPECT_FALSE(hv::OpenConfiguredHelpFile());
    }

    TEST_F(HelpViewerTest, TopicPrintsInPagesOf67LinesToAFile)
    {
        // The old file is longer than the new print, about 1500 bytes, so a file overwritten
        // without being cut would show leftover "x" at its end.
        Write("THEMA.TXT", std::string(5000, 'x')); // an older one is replaced
        TopicOnPage(150);
        ASSERT_TRUE(hv::PrintTopicTo("THEMA.TXT"));
        // The 150 lines split into 67 + 67 + 16. A form feed with its own line end stands between
        // pages, and none follows the last.
        EXPECT_EQ(ReadHost(Host("THEMA.TXT")),
            Printed(1, 67) + "\x0C\r\n" + Printed(68, 134) + "\x0C\r\n" + Printed(135, 150));
        EXPECT_FALSE(hv::HelpViewer().Printing);
    }

    TEST_F(HelpViewerTest, PrintDialogToAFileByKeys)
    {
        TopicOnPage(2);
        // "in Da~tei" moves the focus to the file name; Enter there prints.
        Keys({ pc::AltKeyForChar('t'), pc::KeyEnter });
        // The file name is never typed, so THEMA.TXT is the dialog's own suggestion.
        EXPECT_TRUE(hv::PrintTopic());
        EXPECT_EQ(ReadHost(Host("THEMA.TXT")), Printed(1, 2));
        const Picture& dialog = Pictures()[0];
        // The search starts at offset 15 of the row, so 17 means offset 32, screen column 33: the
        // 16 characters are centred on 80 columns.
        EXPECT_EQ(dialog.Text(7).substr(15, 50).find("Thema ausdrucken"), 17u);
        // This picture is from before the first key. The printer is the preset target, so it was
        // Alt-T that sent the job to the file.
        EXPECT_EQ(dialog.Text(10, 21, 15), "(*) auf Drucker");
        EXPECT_EQ(tk::Windows().Top, nullptr);
    }

    TEST_F(HelpViewerTest, PrinterPortsGoToTheirCommandOrFile)
    {
        TopicOnPage(3);
        // A value starting with "|" is a shell command that receives the job; a value without it
        // is the path of a host file. The quotes keep a path with blanks in one piece.
        const std::string spooled = Host("spool.txt");
        ::setenv("KARULPT1", ("|cat > '" + spooled + "'").c_str(), 1);
        ::setenv("KARULPT2", Host("lpt2.txt").c_str(), 1);
        // The spooled file is read straight after the call, so the command must have finished by
        // the time PrintTopicTo returns.
        ASSERT_TRUE(hv::PrintTopicTo("LPT1"));
        EXPECT_EQ(ReadHost(spooled), Printed(1, 3));
        ASSERT_TRUE(hv::PrintTopicTo("LPT2"));
        // Port names are recognised in either case; the second job lands in the same file.
        ASSERT_TRUE(hv::PrintTopicTo("lpt2"));
        EXPECT_EQ(ReadHost(Host("lpt2.txt")), Printed(1, 3) + Printed(1, 3)); // jobs append
        EXPECT_FALSE(std::filesystem::exists(Host("LPT1"))); // a device, never a file
    }

    TEST_F(HelpViewerTest, FailingPrinterIsAPrinterErrorForTheCriticalErrorHandler)
    {
        TopicOnPage(1);
        // The command adds one line to this file at each run and then exits with 3, so the number
        // of lines is the number of times the job was delivered.
        const std::string marker = Host("runs");
        ::setenv("KARULPT2", ("|echo x >> '" + marker + "'; exit 3").c_str(), 1);
        std::vector<std::tuple<int, int, int>> asked;
        // The call is recorded before the size is tested, so the first error sees size 1 and
        // answers retry, and the second answers fail. That gives two runs and a false result.
        pc::SetCriticalErrorHandler([&](uint8_t drive, uint8_t flags, uint8_t code) -> uint8_t {
            asked.emplace_back(drive, flags, code);
            return asked.size() == 1 ? pc::CriticalRetry : pc::CriticalFail;
        });
        EXPECT_FALSE(hv::PrintTopicTo("LPT2"));
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(std::get<0>(asked[0]), 1); // the port, LPT2
        EXPECT_TRUE(std::get<1>(asked[0]) & pc::CriticalDevice);
        EXPECT_TRUE(std::get<1>(asked[0]) & pc::CriticalWriting);
        EXPECT_EQ(std::get<2>(asked[0]), pc::CriticalWriteFault);
        EXPECT_EQ(ReadHost(marker), "x\nx\n"); // retry delivered the job again

        // The program's own box names the port; Esc answers ignore, and the job is dropped.
        pc::SetCriticalErrorHandler({});
        tk::InstallCriticalErrorHandler();
        Keys({ pc::KeyEsc });
        // Ignoring the error counts as success, unlike the fail answer above, which made the same
        // call return false. The single picture shows that the user was asked just once.
        EXPECT_TRUE(hv::PrintTopicTo("LPT2"));
        ASSERT_EQ(Pictures().size(), 1u);
        bool named = false;
        // The test does not depend on where the box stands, so it looks through all 25 rows.
        for (int row = 1; row <= 25; ++row)
            named |= Pictures()[0].Text(row).find("Fehler beim schreiben auf LPT2: !")
                != std::string::npos;
        EXPECT_TRUE(named);
        tk::RemoveCriticalErrorHandler();
    }

    // The tree gives the selector something for each list: a help file and a text file at the top,
    // and a directory with a help file of its own.
    class FileSelectorTest : public HelpViewerTest {
    protected:
        void SetUp() override
        {
            HelpViewerTest::SetUp();
            std::filesystem::create_directory(Host("SUB"));
            Write("A.HLP", "a");
            Write("X.TXT", "x");
            Write("SUB/B.HLP", "b");
            // SUB was made by a host call that the emulated DOS does not see, so the directory is
            // invalidated before the selector lists it.
            pc::InvalidateDirectory(m_dir);
        }
        // The selector's directory line: row 1 of its interior.
        static std::string DirLine(const Picture& p)
        {
            std::string s = p.Text(7, 19, 51);
            // For a blank line find_last_not_of gives npos, and adding 1 wraps to 0, so the whole
            // string is erased and the result is empty.
            return s.erase(s.find_last_not_of(' ') + 1);
        }
        // Rows count from 0 at screen row 9, and 12 characters are the width of a full 8.3 name.
        // Expected names are therefore padded with blanks.
        static std::string FileRow(const Picture& p, int row) { return p.Text(9 + row, 20, 12); }
        static std::string DirRow(const Picture& p, int row) { return p.Text(9 + row, 38, 12); }
    };

    TEST_F(FileSelectorTest, EnterOnTheHighlightedFileChoosesIt)
    {
        Keys({ pc::KeyHome, pc::KeyEnter });
        EXPECT_EQ(hv::ChooseFile("*.HLP", "", "Neue Hilfedatei laden").View(), "V:\\A.HLP");
        EXPECT_EQ(DirLine(Pictures()[0]), "V:");
        EXPECT_EQ(FileRow(Pictures()[0], 0), "A.HLP       ");
        EXPECT_EQ(DirRow(Pictures()[0], 0), "SUB         ");
        EXPECT_EQ(DirRow(Pictures()[0], 1).substr(0, 3), "C: "); // the drives after the directories
        EXPECT_EQ(DirRow(Pictures()[0], 2).substr(0, 3), "V: ");
    }

    TEST_F(FileSelectorTest, SpaceChangesDirectoryAndDotDotGoesUp)
    {
        // Alt-I goes to the directory list and Space enters the highlighted entry. Picture 2
        // follows the first Space and shows SUB; the last is the wait that Esc ends, back at the
        // top. Cancelling gives an empty name.
        Keys({ pc::AltKeyForChar('i'), pc::KeySpace, pc::AltKeyForChar('i'), pc::KeySpace,
            pc::KeyEsc });
        EXPECT_TRUE(hv::ChooseFile("*.HLP", "", "Titel").Empty());
        ASSERT_GE(Pictures().size(), 4u);
        const Picture& in_sub = Pictures()[2];
        EXPECT_EQ(DirLine(in_sub), "V:\\SUB");
        EXPECT_EQ(FileRow(in_sub, 0), "B.HLP       ");
        EXPECT_EQ(DirRow(in_sub, 0), "..          ");
        EXPECT_EQ(DirLine(Pictures().back()), "V:");
    }

    TEST_F(FileSelectorTest, TypedMaskListsOtherFilesAndATypedNameEndsIt)
    {
        Keys({ pc::AltKeyForChar('d') });
        viewer_test::TypeAtWaits("*.TXT");
        Keys({ pc::KeyEnter, pc::AltKeyForChar('d') });
        viewer_test::TypeAtWaits("NEU.TXT");
        Keys({ pc::KeyEnter });
        // The extension passed to ChooseFile replaces the one typed, so NEU.TXT becomes NEU.HLP.
        // No such file exists, which shows that a typed name is returned without having to be
        // present.
        EXPECT_EQ(hv::ChooseFile("*.HLP", "HLP", "Titel").View(), "V:\\NEU.HLP");
        bool listed = false;
        for (const Picture& p : Pictures())
            listed |= FileRow(p, 0) == "X.TXT       ";
        EXPECT_TRUE(listed);
    }

    TEST_F(FileSelectorTest, DriveLineChangesToThatDrivesCurrentDirectory)
    {
        // Up to V:, then the drive line of V: gives the drive's current directory, V:\SUB.
        ASSERT_EQ(pc::DosChangeDirectory("V:\\SUB"), pc::DosOk);
        // At the top the list reads SUB, C:, V:, so two Downs reach the drive line of V:. Going up
        // through ".." moved only the selector; DOS still has V:\SUB as the drive's current
        // directory, and the drive line returns there.
        Keys({ pc::AltKeyForChar('i'), pc::KeySpace, pc::AltKeyForChar('i'), pc::KeyDown,
            pc::KeyDown, pc::KeySpace, pc::KeyEsc });
        hv::ChooseFile("*.HLP", "", "Titel");
        EXPECT_EQ(DirLine(Pictures()[0]), "V:\\SUB");
        EXPECT_EQ(DirLine(Pictures()[2]), "V:");
        EXPECT_EQ(DirLine(Pictures().back()), "V:\\SUB");
    }

    TEST_F(FileSelectorTest, AnotherFileReplacesTheShownOneOnlyWhenItIsAHelpFile)
    {
        CompileAndOpen(".title Alt\n.topic 1 A\nA\n");
        Compile("NEU", ".title Neu\n.topic 1 A\nA\n");
        Write("KAPUTT.HLP", "keine Hilfedatei");
        Keys({ pc::AltKeyForChar('d') });
        viewer_test::TypeAtWaits("KAPUTT.HLP");
        Keys({ pc::KeyEnter, pc::KeyEnter /* the message box */ });
        // The refused file must leave the old one current, and the message has to name it by its
        // full path.
        EXPECT_FALSE(hv::LoadOtherHelpFile());
        EXPECT_EQ(hv::CurrentHelpFile().Title.View(), "Alt");
        bool told = false;
        for (const Picture& p : Pictures()) {
            for (int row = 1; row <= 25; ++row)
                told |= p.Text(row).find("V:\\KAPUTT.HLP") != std::string::npos;
        }
        EXPECT_TRUE(told);
        // A name without a dot keeps its name; ".HLP" is added.
        Keys({ pc::AltKeyForChar('d') });
        viewer_test::TypeAtWaits("NEU");
        Keys({ pc::KeyEnter });
        EXPECT_TRUE(hv::LoadOtherHelpFile());
        EXPECT_EQ(hv::CurrentHelpFile().Title.View(), "Neu");
    }

} // namespace
} // namespace help_test
