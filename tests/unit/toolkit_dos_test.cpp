/*
 * Tests the toolkit's DOS layer: file services, error boxes, the window that catches console
 * output, and drive detection. The fixture gives each test a headless screen and freshly reset
 * services, with the message texts read from karuexe on drive B:. Boxes and key reads wait for
 * input, so a test queues its keys, and the picture it wants of the screen, before the call that
 * waits, and checks the pictures afterwards. Host errors are injected beneath the services to
 * bring up the critical-error box.
 */
#include "platform/pc/console_output.h"
#include "platform/cp437.h"
#include "platform/dos/drive_kinds.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc_keys.h"
#include "platform/runtime.h"
#include "temp_drive.h"
#include "toolkit/dos.h"
#include "toolkit/resources.h"
#include "toolkit/string_library.h"
#include "toolkit_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using toolkit_test::EnablePictures;
using toolkit_test::Pictures;
using toolkit_test::PushPicture;

// Key codes carry the scan code in the high byte and the character in the low one: 1Ch with 0Dh
// here, 01h with 1Bh for Esc.
constexpr uint16_t Enter = 0x1C0D;
constexpr uint16_t Esc = 0x011B;

// A toolkit on the headless screen, drive T: a fresh directory, and the DOS error texts of
// the built karuexe, as the file manager reads them.
class ToolkitDos : public TempDrive {
protected:
    // The resets come before the mapping and InitResources, since this state is global and would
    // carry over from the test before. InitResources needs B: mapped already, as it opens its file
    // by a DOS path.
    void SetUp() override
    {
        TempDrive::SetUp();
        toolkit_test::StartToolkit();
        tk::ResetDosServices();
        pc::ResetDriveKinds();
        tk::ResetStringLibraries();
        tk::ResetResources();
        // The error texts are looked for beside the running test binary, whatever the current
        // directory is. The drive index counts from zero, so B: is 1.
        auto build = std::filesystem::canonical("/proc/self/exe").parent_path();
        ASSERT_TRUE(std::filesystem::exists(build / "karuexe")) << "build karuexe first";
        ASSERT_EQ(pc::MapDrive('B' - 'A', build.string()), pc::DosOk);
        tk::InitResources("B:\\KARUEXE");
    }
    // The toolkit's state goes first and the temporary drive last, the reverse of SetUp.
    void TearDown() override
    {
        tk::ResetDosServices();
        tk::ResetStringLibraries();
        tk::ResetResources();
        pc::ResetDriveKinds();
        pc::ResetConsoleOutput();
        TempDrive::TearDown();
    }
};

TEST_F(ToolkitDos, ServicesSetTheFlagAndGiveTheErrorCode)
{
    WriteHost("A.TXT", "abc");
    EXPECT_EQ(tk::DosOpen("T:\\NONE.TXT", 0), pc::DosFileNotFound);
    EXPECT_TRUE(tk::DosFailed());
    EXPECT_EQ(tk::LastDosError(), pc::DosFileNotFound);
    uint16_t handle = tk::DosOpen("T:\\A.TXT", 2);
    EXPECT_FALSE(tk::DosFailed());
    EXPECT_EQ(tk::LastDosError(), 0) << "clear flag: no error, whatever DOS kept";
    // A duplicated handle shares the file position. Seeking the twin to the end (origin 2, offset
    // 0) gives 3, the length of "abc", and the write through the first handle then appends, which
    // makes the 4 bytes checked further down.
    uint16_t twin = tk::DosDup(handle);
    EXPECT_EQ(tk::DosSeek(twin, 2, 0), 3);
    EXPECT_EQ(tk::DosWrite(handle, 1, "d"), 1);
    tk::DosClose(twin);
    tk::DosClose(handle);
    EXPECT_FALSE(tk::DosFailed());
    tk::DosClose(handle);
    EXPECT_TRUE(tk::DosFailed()) << "closed twice";

    // Bit 15 asks for a new file: an existing name fails; without it the file is truncated.
    tk::DosCreate("T:\\A.TXT", 0x8020);
    EXPECT_TRUE(tk::DosFailed());
    EXPECT_EQ(std::filesystem::file_size(Host("A.TXT")), 4u);
    tk::DosClose(tk::DosCreate("T:\\A.TXT", 0x20));
    EXPECT_FALSE(tk::DosFailed());
    EXPECT_EQ(std::filesystem::file_size(Host("A.TXT")), 0u);

    // A name beyond 127 characters is never cut to another name.
    WriteHost(std::string(8, 'B'), "b");
    // Each pass puts another ".\" behind the root, which lengthens the path by 2 without changing
    // the file it names: from 11 characters to 127, still within the limit, and then to 129. A
    // delete that accepted the path would remove the existing file.
    std::string too_long = "T:\\" + std::string(8, 'B');
    while (too_long.size() <= 127)
        too_long = "T:\\.\\" + too_long.substr(3);
    tk::DosDelete(too_long);
    EXPECT_TRUE(tk::DosFailed());
    EXPECT_EQ(tk::LastDosError(), pc::DosPathNotFound);
    EXPECT_TRUE(std::filesystem::exists(Host(std::string(8, 'B'))));
}

TEST_F(ToolkitDos, ShowDosErrorAfterAFailedOpen)
{
    tk::DosOpen("T:\\NONE.TXT", 0);
    ASSERT_TRUE(tk::DosFailed());
    EnablePictures();
    PushPicture();
    // Queued before the call, because ShowDosError returns only after a key has closed the box.
    pc::headless::PushKey(Enter);
    tk::ShowDosError("Datei T:\\NONE.TXT");
    ASSERT_EQ(Pictures().size(), 1u);
    const auto& box = Pictures()[0];
    // The window from column 15, row 10, 52 wide: the title on its frame.
    EXPECT_NE(box.Text(15, 10, 52).find("DOS-Fehler"), std::string::npos);
    EXPECT_EQ(box.Text(17, 12, 17), "Datei T:\\NONE.TXT");
    EXPECT_EQ(box.Text(17, 13, 20), "Datei nicht gefunden");
    EXPECT_NE(box.Text(15, 15, 52).find("OK"), std::string::npos);
    // RowText takes the row first, whereas a picture's Text and AttributeAt take the column first.
    // This is the same place as the box's first text line, now blank.
    EXPECT_EQ(pc::headless::RowText(12, 17, 17), std::string(17, ' ')) << "closed again";

    // A pending text is shown once instead of the DOS error's.
    tk::SetPendingErrorText("Diskette/Platte voll");
    PushPicture();
    pc::headless::PushKey(Esc);
    tk::ShowDosError("Datei kopieren");
    ASSERT_EQ(Pictures().size(), 2u);
    EXPECT_EQ(Pictures()[1].Text(17, 13, 20), "Diskette/Platte voll");
    // Showing the text uses it up; otherwise it would also replace the message of the next error.
    EXPECT_TRUE(tk::DosServices().PendingErrorText.Empty());
}

// The message box of a critical error, pictured while it waits, and the service's outcome.
struct BoxCase {
    const char* What;
    int Errno;
    bool Create; // else an open for reading
    // The key is the first letter of a button's caption: w for Wiederholen, ü for Übergehen.
    uint16_t Key;
    std::string Line1;
    std::string Line2;
    bool Succeeds;
};

TEST_F(ToolkitDos, CriticalErrorsAskWithTheButtonsTheFlagsAllow)
{
    WriteHost("A.TXT", "abc");
    tk::InstallCriticalErrorHandler();
    const BoxCase cases[] = {
        { "no medium, retried after the disk is in", ENOMEDIUM, false, pc::KeyForChar('w'),
            "Fehler beim lesen auf Laufwerk T: !", "Laufwerk nicht bereit.", true },
        { "no medium, passed over", ENOMEDIUM, false, pc::KeyForChar(0x81) /* ü */,
            "Fehler beim lesen auf Laufwerk T: !", "Laufwerk nicht bereit.", false },
        { "no medium, Esc: ignore, which an open does not take", ENOMEDIUM, false, Esc,
            "Fehler beim lesen auf Laufwerk T: !", "Laufwerk nicht bereit.", false },
        { "write protection", EROFS, true, pc::KeyForChar('w'),
            "Fehler beim schreiben auf Laufwerk T: !", "Schreibschutz ist aktive.", true },
        { "a device failure", EIO, false, pc::KeyForChar('w'),
            "Fehler beim lesen auf Laufwerk T: !", "Allgemeiner Fehler.", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EnablePictures();
        // The count of 1 makes a single host call fail. After "w" the service tries again, meets
        // no error and succeeds; with the other keys the failure is passed on to the caller.
        pc::InjectHostError(c.Errno, 1);
        PushPicture();
        pc::headless::PushKey(c.Key);
        uint16_t handle
            = c.Create ? tk::DosCreate("T:\\NEW.TXT", 0x20) : tk::DosOpen("T:\\A.TXT", 0);
        EXPECT_EQ(tk::DosFailed(), !c.Succeeds);
        // A failed call returns the DOS error code in place of a handle, so the value may be
        // closed only after success.
        if (c.Succeeds)
            tk::DosClose(handle);
        else
            EXPECT_EQ(handle, pc::DosFailOnInt24);
        ASSERT_EQ(Pictures().size(), 1u);
        const auto& box = Pictures()[0];
        // The whole picture is searched because the box's position isn't under test. The line feed
        // after each row keeps a match from running across two rows.
        std::string screen;
        for (int row = 1; row <= 25; ++row)
            screen += box.Text(1, row, 80) + "\n";
        EXPECT_NE(screen.find(c.Line1), std::string::npos) << screen;
        EXPECT_NE(screen.find(c.Line2), std::string::npos) << screen;
        EXPECT_NE(screen.find("DOS-Fehler"), std::string::npos);
        EXPECT_NE(screen.find("Abbrechen"), std::string::npos);
        // Searched without its first letter, the umlaut, whose byte on the screen depends on the
        // code page.
        EXPECT_NE(screen.find("bergehen"), std::string::npos);
        EXPECT_NE(screen.find("Wiederholen"), std::string::npos);
        EXPECT_EQ(screen.find("Ignorieren"), std::string::npos) << "not offered here";
        // Keys or pictures left over would be taken by the next case.
        EXPECT_TRUE(pc::headless::ScriptDone());
    }
    tk::RemoveCriticalErrorHandler();
    // Without the handler the error comes straight back as the return value, so no key is queued.
    pc::InjectHostError(EROFS, 1);
    EXPECT_EQ(tk::DosCreate("T:\\OTHER.TXT", 0x20), pc::DosWriteProtected) << "removed: no box";
}

TEST_F(ToolkitDos, AbbrechenEndsTheProgramWithCodeZero)
{
    // The threadsafe style starts the test binary anew for the child instead of going on from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteHost("A.TXT", "abc");
    // The statement runs in a child process. "a" chooses Abbrechen, which must end the program
    // inside DosOpen; if the call returned, abort would end the child by a signal and the exit
    // code check would fail. The text on standard error shows that the exit procedures ran.
    EXPECT_EXIT(
        {
            pc::AddExitProcedure([] { std::fputs("exit chain ran\n", stderr); });
            tk::InstallCriticalErrorHandler();
            pc::InjectHostError(ENOMEDIUM, 1);
            pc::headless::PushKey(pc::KeyForChar('a'));
            tk::DosOpen("T:\\A.TXT", 0);
            std::abort();
        },
        ::testing::ExitedWithCode(0), "exit chain ran");
}

TEST_F(ToolkitDos, TheDosWindowOpensOnTheFirstCharacterAndKeepsTheRest)
{
    // A filled screen makes any cell that isn't restored show up in the comparison at the end.
    toolkit_test::FillPattern();
    const auto before = toolkit_test::VisiblePage();
    // Colour, window and cursor are set to values unlike the defaults, so that a catcher which
    // merely reset them would be noticed.
    tk::Screen().CurrentAttr = 0x4E;
    tk::SetWindow(2, 2, 30, 8);
    tk::AnsiGotoXY(5, 5);
    const int ansi_col = tk::AnsiCol();
    const int ansi_row = tk::AnsiRow();
    const tk::ConsoleRect window = tk::Screen().ConsoleWindow;
    tk::InstallConsoleCatcher();

    pc::headless::PushConsoleOutput("Hallo\n");
    pc::headless::PushKey(Enter);
    // Reading a key is what brings the waiting output to the screen; the window opens during this
    // call.
    pc::ReadKey();
    ASSERT_NE(tk::DosServices().DosWindow, -1);
    const int number = tk::DosServices().DosWindow;
    EXPECT_EQ(pc::headless::RowText(5, 11, 11), "DOS-Fenster") << "left-aligned title";
    EXPECT_EQ(pc::headless::RowText(6, 11, 6), "Hallo ");
    EXPECT_EQ(pc::headless::AttributeAt(11, 6), 0x07) << "the default colours";
    EXPECT_EQ(pc::headless::AttributeAt(69, 14), 0x07) << "the window cleared to its corner";

    // The line feed after "Hallo" left the window's cursor on row 7, so this text lands there. The
    // escape sequence switches on bold, which turns attribute 07h into 0Fh.
    pc::headless::PushConsoleOutput("\x1b[1mWelt");
    pc::headless::PushKey(Enter);
    pc::ReadKey();
    EXPECT_EQ(tk::DosServices().DosWindow, number) << "the same window";
    EXPECT_EQ(pc::headless::RowText(7, 11, 4), "Welt");
    EXPECT_EQ(pc::headless::AttributeAt(11, 7), 0x0F);
    // What the catcher interrupted is as it was.
    EXPECT_EQ(tk::Screen().CurrentAttr, 0x4E);
    EXPECT_EQ(tk::Screen().ConsoleWindow.TopLeft, window.TopLeft);
    EXPECT_EQ(tk::Screen().ConsoleWindow.BottomRight, window.BottomRight);
    EXPECT_EQ(tk::AnsiCol(), ansi_col);
    EXPECT_EQ(tk::AnsiRow(), ansi_row);

    tk::CloseDosWindow();
    EXPECT_EQ(tk::DosServices().DosWindow, -1);
    EXPECT_EQ(toolkit_test::VisiblePage(), before) << "the screen as it was";
    // Closing sets the console window to the full screen, not back to the one set above. The
    // corners hold the row in the high byte and the column in the low, from zero: 184Fh is row 24,
    // column 79.
    EXPECT_EQ(tk::Screen().ConsoleWindow.TopLeft, 0);
    EXPECT_EQ(tk::Screen().ConsoleWindow.BottomRight, 0x184F);
    tk::CloseDosWindow(); // closed already: nothing
    tk::RemoveConsoleCatcher();
}

TEST_F(ToolkitDos, AChildsOutputArrivesInTheDosWindow)
{
    // Standard output and error really go into the pipe: nothing of the test may be written
    // until the catcher is removed again.
    tk::InstallConsoleCatcher();
    const int status = std::system("echo Ausgabe; echo Fehler >&2");
    pc::headless::PushKey(Enter);
    pc::ReadKey();
    // Kept in a variable so that its check can wait until the catcher is gone; a failure message
    // printed earlier would go into the pipe.
    const int window = tk::DosServices().DosWindow;
    tk::RemoveConsoleCatcher();
    EXPECT_EQ(status, 0);
    ASSERT_NE(window, -1);
    // Removing the catcher leaves the window's contents on the screen, so they can still be read
    // here.
    EXPECT_EQ(pc::headless::RowText(6, 11, 7), "Ausgabe");
    EXPECT_EQ(pc::headless::RowText(7, 11, 6), "Fehler");
    EXPECT_FALSE(pc::CatchingConsoleOutput());
}

TEST_F(ToolkitDos, TheDriveScanAndDriveKindOfAsTheIoctlsAnswer)
{
    using K = pc::HostDriveKind;
    struct Drive {
        char Letter;
        K Kind;
    };
    const Drive drives[] = {
        { 'A', K::Removable },
        { 'C', K::Fixed },
        { 'D', K::CdRom },
        { 'E', K::CdRom },
        { 'F', K::Remote },
        { 'G', K::Removable },
        { 'H', K::Ram },
    };
    std::string config;
    for (const auto& d : drives) {
        std::filesystem::create_directory(Host(std::string(1, d.Letter)));
        config += std::string(1, d.Letter) + "=" + Host(std::string(1, d.Letter)) + ";";
    }
    // An empty result means that the configuration was accepted. It replaces the fixture's drives:
    // the scan below finds neither B: nor T:.
    ASSERT_TRUE(pc::ConfigureDrives(config).empty());
    for (const auto& d : drives)
        pc::SetDriveKind(static_cast<uint8_t>(d.Letter - 'A'), d.Kind);
    // Must follow the drive kinds, since it looks for the CD-ROM drives and keeps the first one,
    // counted from zero (3 is D:), and their number. E: is counted here although the scan reports
    // it as a network drive.
    tk::InitDosServices();
    EXPECT_EQ(tk::DosServices().FirstCdDrive, 3);
    EXPECT_EQ(tk::DosServices().CdDriveCount, 2);

    std::vector<std::pair<char, int>> scanned;
    tk::DriveScan scan;
    for (tk::FirstDrive(scan); !scan.Done; tk::NextDrive(scan))
        scanned.emplace_back(static_cast<char>('A' + scan.Drive), scan.Kind);
    // A: and G: are of the same host kind, yet the scan calls the one a floppy and the other a
    // removable drive.
    const std::vector<std::pair<char, int>> expected = {
        { 'A', tk::DriveFloppy }, { 'C', tk::DriveFixed },
        { 'D', tk::DriveCdRom }, // the drive before it, C:, is a local one
        // The logical-drive query goes to D:, a redirected drive, and fails: E: stays a
        // network drive, as the scan has it.
        { 'E', tk::DriveNetwork }, { 'F', tk::DriveNetwork }, { 'G', tk::DriveRemovable },
        { 'H', tk::DriveFixed }, // the scan knows no RAM drives
    };
    EXPECT_EQ(scanned, expected);
    EXPECT_TRUE(scan.Dos4);

    struct Case {
        char Letter;
        uint8_t Kind;
    };
    // DriveKindOf has a numbering of its own: 0 removable, 1 fixed, 2 CD-ROM or remote, 3 RAM
    // disk. Lower-case letters count too. An unknown drive gives a DOS error code through the same
    // return value, so a caller must test for it before using the kind.
    const Case cases[] = {
        { 'A', 0 }, { 'g', 0 }, { 'C', 1 }, { 'D', 2 }, { 'F', 2 }, { 'H', 3 },
        { 'Q', pc::DosInvalidDrive }, // a letter that names no drive
    };
    for (const auto& c : cases)
        EXPECT_EQ(tk::DriveKindOf(c.Letter), c.Kind) << c.Letter;
}

} // namespace
