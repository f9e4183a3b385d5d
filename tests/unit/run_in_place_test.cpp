// Commands run in place on the headless PC: the XMS driver model, the swap of the whole
// memory block byte for byte through extended memory and through the swap file, a full
// disk for the swap file, and RunInPlace with a command interpreter that is a small script:
// the panels, tags and screen come back as they were, whatever the child did, and memory
// that came back changed ends the program.

#include "filemanager/run_in_place.h"
#include "platform/dos/memory_arena.h"
#include "platform/dos/process.h"
#include "platform/dos/xms.h"
#include "platform/pc/keyboard.h"
#include "platform/runtime.h"
#include "toolkit/dos.h"
#include "unit/commands_fixture.h"
#include "unit/temp_mount.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

namespace {

using commands_test::CommandsTest;
using commands_test::EndCodes;

// Follows one memory through its steps, so the order counts: 1024 KB less 64 KB of high memory
// area are 960, and 513 taken from them leave 447. Each call returns whether it worked and puts
// the reason in error.
TEST(XmsDriver, CallsAnswerAsTheDriverDoes)
{
    pc::ResetExtendedMemory(1024);
    ASSERT_TRUE(pc::XmsInstalled());
    uint8_t error = 0xFF;
    uint16_t total = 0;
    EXPECT_EQ(pc::XmsQueryFree(total, error), 960) << "the high memory area is not handed out";
    EXPECT_EQ(total, 960);
    EXPECT_EQ(error, pc::XmsOk);

    uint16_t a = 0, b = 0;
    ASSERT_TRUE(pc::XmsAllocate(513, a, error));
    EXPECT_FALSE(pc::XmsAllocate(448, b, error)) << "447 KB are left";
    EXPECT_EQ(error, pc::XmsOutOfMemory);
    ASSERT_TRUE(pc::XmsAllocate(447, b, error));
    // With nothing left, the query reports XmsOutOfMemory along with the 0.
    EXPECT_EQ(pc::XmsQueryFree(total, error), 0);
    EXPECT_EQ(error, pc::XmsOutOfMemory);

    uint32_t linear = 0;
    ASSERT_TRUE(pc::XmsLock(a, linear, error));
    // The first block starts behind the high memory area: 0x100000 + 64 KB.
    EXPECT_EQ(linear, 0x110000u);
    pc::XmsHandleInfo info;
    ASSERT_TRUE(pc::XmsGetHandleInformation(a, info, error));
    EXPECT_EQ(info.SizeKb, 513);
    EXPECT_EQ(info.LockCount, 1);
    // a and b hold one handle each; the refused request for 448 KB took none.
    EXPECT_EQ(info.FreeHandles, pc::XmsHandleCount - 2);
    // A locked block cannot be freed, as its linear address may be in use. Unlocking once more
    // than locking is refused too.
    EXPECT_FALSE(pc::XmsFree(a, error));
    EXPECT_EQ(error, pc::XmsBlockLocked);
    ASSERT_TRUE(pc::XmsUnlock(a, error));
    EXPECT_FALSE(pc::XmsUnlock(a, error));
    EXPECT_EQ(error, pc::XmsBlockNotLocked);
    ASSERT_TRUE(pc::XmsFree(a, error));
    EXPECT_FALSE(pc::XmsFree(a, error));
    EXPECT_EQ(error, pc::XmsInvalidHandle);
    EXPECT_EQ(pc::XmsQueryFree(total, error), 513) << "the freed block is free again";

    // Handles run out.
    pc::ResetExtendedMemory(1024);
    // Blocks of 1 KB, so that the handles run out before the memory does.
    for (int i = 0; i < pc::XmsHandleCount; ++i)
        ASSERT_TRUE(pc::XmsAllocate(1, a, error));
    EXPECT_FALSE(pc::XmsAllocate(1, a, error));
    EXPECT_EQ(error, pc::XmsOutOfHandles);

    pc::ResetExtendedMemory(0);
    EXPECT_FALSE(pc::XmsInstalled());
    // The driver's state belongs to the whole process; the call without a size leaves the default
    // to the next test.
    pc::ResetExtendedMemory();
}

// Moves a pattern out and back with the buffer zeroed in between, so only two working moves can
// restore it. The length counts 16-bit words: 2048 of them are the 4096 bytes.
TEST(XmsDriver, TheBlockMoveReachesConventionalAndExtendedMemory)
{
    pc::ResetExtendedMemory(1024);
    uint8_t error = 0;
    uint16_t handle = 0;
    uint32_t linear = 0;
    ASSERT_TRUE(pc::XmsAllocate(64, handle, error));
    ASSERT_TRUE(pc::XmsLock(handle, linear, error));
    std::vector<uint8_t> conventional(4096);
    for (size_t i = 0; i < conventional.size(); ++i)
        conventional[i] = static_cast<uint8_t>(i * 13 + 1);
    pc::MapConventionalMemory(0x90000, conventional.data(), 4096);
    std::array<uint8_t, 48> table {};
    pc::FillMoveDescriptors(table, 0x90000, linear + 100);
    // The table is six descriptors of 8 bytes. The source's starts at 0x10, and its byte 5 holds
    // the access rights: 0x92 is a present, writable data segment.
    EXPECT_EQ(table[0x15], 0x92);
    EXPECT_EQ(pc::BiosMoveBlock(table, 2048), 0);
    const std::vector<uint8_t> copy = conventional;
    std::fill(conventional.begin(), conventional.end(), 0);
    pc::FillMoveDescriptors(table, linear + 100, 0x90000);
    EXPECT_EQ(pc::BiosMoveBlock(table, 2048), 0);
    EXPECT_EQ(conventional, copy);

    // Beyond the mapped memory or the end of extended memory: the move fails.
    pc::FillMoveDescriptors(table, 0x90000, 0x100000 + 1024 * 1024 - 2);
    // Extended memory ends at 0x200000. Two words are 4 bytes, so a move to 2 bytes before that
    // end runs 2 bytes over, and so does the next one, from byte 4094 of the 4096 mapped.
    EXPECT_EQ(pc::BiosMoveBlock(table, 2), 0x02);
    pc::FillMoveDescriptors(table, 0x90000 + 4094, linear);
    EXPECT_EQ(pc::BiosMoveBlock(table, 2), 0x02);
    // The mapping has to end while the vector still lives, or the address would lead to freed
    // memory.
    pc::MapConventionalMemory(0x90000, nullptr, 0);
    pc::ResetExtendedMemory();
}

// The whole arena with a pattern, out, released, back: byte for byte, through each medium.
// The pattern overwrites what the arena holds (the panels' entries among it): a test takes
// an image just before and puts it back right after, with nothing allocated in between.
class ArenaSwapTest : public CommandsTest {
protected:
    void TearDown() override
    {
        pc::ResetExtendedMemory();
        CommandsTest::TearDown();
    }

    // The byte at i is taken from bits 13 to 20 of a product that wraps at 32 bits, so neighbours
    // differ and a chunk put back at the wrong place is noticed. The arena starts with 00, BB, 77.
    static void FillArena()
    {
        uint8_t* arena = pc::ArenaBase();
        for (uint32_t i = 0; i < pc::ArenaBytes; ++i)
            arena[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    }
    // Has to use the formula of FillArena. It gives one answer for the whole arena instead of a
    // failure for each wrong byte.
    static bool ArenaHoldsPattern()
    {
        const uint8_t* arena = pc::ArenaBase();
        for (uint32_t i = 0; i < pc::ArenaBytes; ++i) {
            if (arena[i] != static_cast<uint8_t>((i * 2654435761u) >> 13))
                return false;
        }
        return true;
    }
};

TEST_F(ArenaSwapTest, RoundTripThroughXmsAndTheSwapFile)
{
    // The swap file's text has one dot for each SwapChunk of the arena, the XMS text has four.
    const std::string dots(pc::ArenaBytes / fm::SwapChunk, '.');
    struct Case {
        const char* Name;
        int32_t XmsKb;
        bool Xms;
        uint8_t XmsError;
        std::string Out, In;
    };
    // The arena asks for 513 blocks of 1 KB. Of 512 KB, 448 are left behind the high memory area,
    // so that case goes to disk and keeps the driver's error; having no driver leaves 0. The byte
    // 0x94 is the o umlaut of code page 437, and the literal is split because the c behind it
    // would count as a hex digit.
    const Case cases[] = {
        { "XMS", 16384, true, 0,
            "Lagere Speicher in XMS-Speicher (513 Bl\x94"
            "cke/1KB) aus....Fertig\n",
            "Restauriere Speicher aus XMS-Speicher....Fertig\n" },
        { "no XMS driver", 0, false, 0, "Lagere Speicher auf Platte aus" + dots + "Fertig\n",
            "Restauriere Speicher von Platte" + dots + "Fertig\n" },
        { "too little XMS", 512, false, pc::XmsOutOfMemory,
            "Lagere Speicher auf Platte aus" + dots + "Fertig\n",
            "Restauriere Speicher von Platte" + dots + "Fertig\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        pc::ResetExtendedMemory(c.XmsKb);
        const pc::ArenaImage saved = pc::SaveArenaImage();
        FillArena();
        fm::ArenaSwap swap("T:\\PROG\\KARU$SWP");
        ASSERT_TRUE(swap.Choose());
        EXPECT_EQ(swap.UsesXms(), c.Xms);
        EXPECT_EQ(swap.XmsLastError(), c.XmsError);
        std::string out, in;
        ASSERT_TRUE(swap.Out([&](std::string_view text) { out += text; }));
        EXPECT_EQ(out, c.Out);
        if (!c.Xms) {
            struct stat st { };
            ASSERT_EQ(::stat(Host("PROG/KARU$SWP").c_str(), &st), 0);
            EXPECT_EQ(static_cast<uint32_t>(st.st_size), pc::ArenaBytes) << "no header";
            auto attributes = pc::DosGetAttributes("T:\\PROG\\KARU$SWP");
            // Bit 0x02 is the DOS hidden attribute. A host that gives no attributes passes as
            // well.
            EXPECT_TRUE(attributes.Failed() || (attributes.Value & 0x02)) << "hidden";
        }
        // Out must be finished before the release, and the arena retaken before In writes to it,
        // since a released arena cannot be accessed.
        ASSERT_TRUE(pc::ReleaseArena());
        EXPECT_TRUE(pc::ArenaReleased());
        ASSERT_TRUE(pc::RetakeArena());
        ASSERT_TRUE(swap.In([&](std::string_view text) { in += text; }));
        EXPECT_EQ(in, c.In);
        EXPECT_TRUE(swap.Intact());
        EXPECT_TRUE(ArenaHoldsPattern());
        pc::RestoreArenaImage(saved);
        // swap still exists here, so the file was removed by the way back and not by a destructor.
        // The same holds for the XMS block below.
        EXPECT_FALSE(HostExists("PROG/KARU$SWP"));
        uint8_t error = 0;
        uint16_t total = 0;
        if (c.XmsKb > 64) {
            EXPECT_EQ(pc::XmsQueryFree(total, error), c.XmsKb - 64) << "the block is given back";
        }
    }
}

// EXPECT_DEATH runs its block in a child process, so only the child's arena is released, as the
// last line checks. The volatile read keeps the compiler from dropping the access.
TEST_F(ArenaSwapTest, AReleasedArenaCannotBeTouched)
{
    EXPECT_DEATH(
        {
            pc::ReleaseArena();
            std::printf("%d\n", *static_cast<volatile uint8_t*>(pc::ArenaBase()));
        },
        "");
    EXPECT_FALSE(pc::ArenaReleased());
}

TEST_F(ArenaSwapTest, AFullDiskTakesNoSwapFile)
{
    auto small = TempMount::Make("tmpfs", "size=256k");
    if (!small)
        GTEST_SKIP() << "no tmpfs of our own without root";
    pc::MapDrive('U' - 'A', small->Dir());
    pc::ResetExtendedMemory(0);
    fm::ArenaSwap swap("U:\\KARU$SWP");
    // Choose only settles on the medium and succeeds here; the lack of space shows when Out
    // writes. Discard then removes the part that was written.
    ASSERT_TRUE(swap.Choose());
    EXPECT_FALSE(swap.Out([](std::string_view) {}));
    EXPECT_EQ(swap.Error(), pc::DosDiskFull);
    swap.Discard();
    EXPECT_TRUE(std::filesystem::is_empty(small->Dir()));
}

// RunInPlace with COMSPEC a script that writes what it got into CHILD.TXT.
class RunInPlaceTest : public ArenaSwapTest {
protected:
    void SetUp() override
    {
        ArenaSwapTest::SetUp();
        fm::ResetInPlace();
        // Both hooks keep the test running: one records the end code instead of ending the
        // process, the other returns without waiting for a key. They are set after ResetInPlace so
        // that it cannot undo them.
        fm::InPlace().EndProgram = &commands_test::RecordEnd;
        fm::InPlace().WaitKey = [] {};
        m_comspec = pc::Environment("COMSPEC");
        // Runs go through the swap file unless a test asks for extended memory.
        pc::ResetExtendedMemory(0);
        SetPanel(0, "T:\\TEXTE", { "A.TXT", "B.TXT", "C.TXT" }, { "B.TXT" });
        std::filesystem::create_directory(Host("TEXTE"));
        // ExpectEverythingBack repeats these values, so cursor, tag and history have to be changed
        // in both places.
        fm::Panels().Panels[0].Cursor = 2;
        fm::PushPosition(fm::Panels().Panels[0], 0, 1);
        fm::PushPosition(fm::Panels().Panels[0], 4, 7);
        toolkit_test::FillPattern();
        // The order matters: this copy is taken before the pointer is shown, m_screen after it.
        m_plain_screen = Screen();
        tk::ShowMouse(); // as in the panel loop: the pointer is back afterwards too
        m_screen = Screen();
    }
    void TearDown() override
    {
        tk::RemoveDosHandlers();
        // The environment belongs to the process; left alone, COMSPEC would still name this test's
        // script in later tests.
        pc::SetEnvironment("COMSPEC", m_comspec);
        ArenaSwapTest::TearDown();
    }

    // Makes a script the command interpreter. It first writes its arguments and its working
    // directory as one line with a bar between them, then runs the given text. printf takes them
    // through %s, so the backslashes of DOS paths stay as they are. COMSPEC gets a host path here.
    void Child(const std::string& script)
    {
        WriteHost("child.sh",
            "#!/bin/sh\nprintf '%s|%s\\n' \"$*\" \"$(pwd)\" > " + Host("CHILD.TXT") + "\n"
                + script);
        ::chmod(Host("child.sh").c_str(), 0755);
        pc::SetEnvironment("COMSPEC", Host("child.sh"));
    }

    // What runs and writes on the DOS screen (and the child's output), with the program's
    // handlers installed as they are in the panel loop.
    static std::string Captured(const std::function<void()>& what)
    {
        // The capture works on the file descriptor, so the output of a child process lands in the
        // same text as the program's messages, in the order it was written.
        testing::internal::CaptureStdout();
        tk::InstallDosHandlers();
        what();
        tk::RemoveDosHandlers();
        return testing::internal::GetCapturedStdout();
    }
    static std::string Run(std::string_view command_line)
    {
        return Captured([&] { fm::RunInPlace(command_line); });
    }

    void ExpectEverythingBack()
    {
        EXPECT_EQ(Screen(), m_screen) << "the screen as it was";
        const fm::Panel& p = fm::Panels().Panels[0];
        // Guards the indexes below. It leaves only this helper; the calling test goes on.
        ASSERT_EQ(p.Entries.size(), 3u);
        EXPECT_EQ(p.Entries[1].Name, "B.TXT");
        EXPECT_EQ(p.Entries[1].Tagged, 1);
        EXPECT_EQ(p.Entries[0].Tagged, 0);
        EXPECT_EQ(p.TaggedCount, 1);
        EXPECT_EQ(p.Cursor, 2);
        EXPECT_EQ(p.History.Nodes, (decltype(p.History.Nodes) { { 0, 1 }, { 4, 7 } }));
        EXPECT_FALSE(pc::ArenaReleased());
        EXPECT_FALSE(HostExists("PROG/KARU$SWP"));
        EXPECT_EQ(pc::DosCurrentDirectory(0).Value, "PROG") << "the program directory";
        EXPECT_TRUE(EndCodes().empty());
    }

    // The cells of the 80 x 25 screen.
    static std::vector<uint8_t> Screen()
    {
        const uint8_t* cells = pc::VideoMemory(0);
        // Character and attribute for each cell, 4000 bytes. A copy, since the video memory
        // changes afterwards.
        return { cells, cells + 80 * 25 * 2 };
    }

    std::string m_comspec;
    std::vector<uint8_t> m_screen;
    std::vector<uint8_t> m_plain_screen; // without the mouse pointer
};

TEST_F(RunInPlaceTest, TheCommandRunsAndEverythingComesBack)
{
    const std::string dots(pc::ArenaBytes / fm::SwapChunk, '.');
    const std::string by_disk = "Lagere Speicher auf Platte aus" + dots + "Fertig\n";
    // On standard output the umlaut is UTF-8, C3 B6, while ArenaSwap hands its text on with the
    // code page byte 94.
    const std::string by_xms = "Lagere Speicher in XMS-Speicher (513 Bl\xc3\xb6"
                               "cke/1KB) aus....Fertig\n";
    const std::string back_by_disk = "Restauriere Speicher von Platte" + dots + "Fertig\n";
    const std::string back_by_xms = "Restauriere Speicher aus XMS-Speicher....Fertig\n";
    struct Case {
        const char* Name;
        int32_t XmsKb;
        const char* Script; // empty: no child at all
        const char* Comspec; // instead of the script, when given
        bool Ran;
        std::string Shown; // on the DOS screen, in this order
    };
    // Memory goes out and comes back even when no child can be started, and a child killed by a
    // signal counts as run. Too little XMS is announced in front; a missing driver is passed over
    // silently.
    const Case cases[] = {
        { "a command", 0, "echo aus dem Kind\n", nullptr, true,
            by_disk + "aus dem Kind\n" + back_by_disk },
        { "through XMS", 16384, "", nullptr, true, by_xms + back_by_xms },
        { "too little XMS", 512, "", nullptr, true,
            "XMS: nicht gen\xc3\xbcgend Speicher frei.\n" + by_disk + back_by_disk },
        { "killed by a signal", 0, "kill -9 $$\n", nullptr, true, by_disk + back_by_disk },
        { "no COMSPEC", 0, "", "", false, by_disk + back_by_disk },
        { "an interpreter that does not start", 0, "", "/nonexistent/karucmd", false,
            by_disk + back_by_disk },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        pc::ResetExtendedMemory(c.XmsKb);
        // The round before ended in PROG, so the directory is set anew; the child must find itself
        // in TEXTE.
        EXPECT_EQ(pc::DosChangeDirectory("T:\\TEXTE"), pc::DosOk);
        // The script writes its line before the given text runs, so an empty Script still leaves
        // CHILD.TXT. The two cases with a Comspec bypass the script, and the file must stay
        // absent.
        Child(c.Script);
        if (c.Comspec)
            pc::SetEnvironment("COMSPEC", c.Comspec);
        // Otherwise the line of the round before would pass for this one's.
        std::filesystem::remove(Host("CHILD.TXT"));
        EXPECT_EQ(Run("/CT:\\PROG\\KARUDO.BAT"), c.Shown);
        EXPECT_EQ(HostExists("CHILD.TXT") ? ReadHost("CHILD.TXT") : "",
            c.Ran ? "/CT:\\PROG\\KARUDO.BAT|" + Host("TEXTE") + "\n" : "");
        EXPECT_TRUE(pc::headless::ScriptDone()) << "nothing is reported";
        ExpectEverythingBack();
    }
}

TEST_F(RunInPlaceTest, DosCmdAndICmdRunInPlace)
{
    Child("");
    int key = 0;
    Captured([&] { EXPECT_TRUE(fm::InternalCommand("*DosCmd", key)); });
    EXPECT_EQ(key, -1);
    EXPECT_EQ(ReadHost("CHILD.TXT"), "|" + Host("TEXTE") + "\n")
        << "no argument, in the active panel's directory";
    ExpectEverythingBack();

    // $ICMD is taken out of the line and the blank before it stays, hence "echo x " in the batch.
    // The script only notes the batch's path and does not execute it.
    Captured([] { fm::RunCommand("", "echo x $ICMD", ""); });
    EXPECT_EQ(ReadHost("CHILD.TXT"), "/CT:\\PROG\\KARUDO.BAT|" + Host("PROG") + "\n");
    EXPECT_EQ(BatchLines(), (std::vector<std::string> { "@Echo Off", "REM KARU-Batch", "echo x " }))
        << "the batch stays";
    EXPECT_FALSE(HostExists("PROG/KARU0.DIR")) << "no panel state";
    ExpectEverythingBack();
}

// The child spoils the swap file while the arena is out. Run returns only because EndProgram is
// the recorder, which lets the test look at the end code, 0 in both cases.
TEST_F(RunInPlaceTest, MemoryThatComesBackChangedEndsTheProgram)
{
    struct Case {
        const char* Name;
        std::string Script;
        const char* Shown;
    };
    // The first script sets four bytes at the start to FF, and conv=notrunc keeps the length, so
    // reading succeeds and only the check of the contents can notice. In the second the open fails
    // with DOS error 2, file not found.
    const Case cases[] = {
        { "the swap file changed",
            "printf '\\377\\377\\377\\377' | dd of='" + Host("PROG/KARU$SWP")
                + "' conv=notrunc 2>/dev/null\n",
            "DATA-Seg corruptet.\nVAR Startup is <T:\\PROG\\>\npress key...\n" },
        { "the swap file gone", "rm '" + Host("PROG/KARU$SWP") + "'\n",
            ":Swapdatei kann nicht ge\xc3\xb6"
            "ffnet werden !\nDOS-Error 2\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EndCodes().clear();
        Child(c.Script);
        // Taken before the run because changed bytes are read back over the panels in the arena;
        // the good image must return before anything uses them.
        const pc::ArenaImage saved = pc::SaveArenaImage();
        const std::string dos = Run("/C");
        pc::RestoreArenaImage(saved); // what the swap file gave back is given up
        EXPECT_NE(dos.find(c.Shown), std::string::npos) << dos;
        EXPECT_EQ(EndCodes(), std::vector<int> { 0 });
        EXPECT_FALSE(HostExists("PROG/KARU$SWP"));
    }
}

TEST_F(RunInPlaceTest, AFullDiskForTheSwapFileRunsNothing)
{
    auto small = TempMount::Make("tmpfs", "size=256k");
    if (!small)
        GTEST_SKIP() << "no tmpfs of our own without root";
    pc::MapDrive('U' - 'A', small->Dir());
    // Sends the swap file to the 256 KB drive, where it does not fit. Out fails, so no child is
    // started.
    fm::Startup().HandOffDir = "U:\\";
    Child("");
    toolkit_test::EnablePictures();
    // Queued ahead of Enter, so the picture is taken while the message is still on the screen;
    // Enter then answers it.
    toolkit_test::PushPicture();
    pc::headless::PushKey(pc::KeyEnter);
    Run("/C");
    EXPECT_FALSE(HostExists("CHILD.TXT")) << "nothing ran";
    ASSERT_EQ(toolkit_test::Pictures().size(), 1u);
    const auto& p = toolkit_test::Pictures()[0];
    std::string shown;
    // Rows and columns count from 1. The rows are joined so that the message is found wherever it
    // stands.
    for (int row = 1; row <= 25; ++row)
        shown += p.Text(1, row, 80) + "\n";
    EXPECT_NE(shown.find("Swapdatei kann nicht erstellt werden !"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Diskette/Platte voll"), std::string::npos) << shown;
    EXPECT_TRUE(std::filesystem::is_empty(small->Dir()));
    tk::HideMouse(); // the picture moved it
    EXPECT_EQ(Screen(), m_plain_screen) << "the screen as it was";
    EXPECT_FALSE(pc::ArenaReleased());
}

} // namespace
