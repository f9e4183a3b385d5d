// The mouse driver model and the toolkit's dispatcher, click zones and key stuffing, on the
// headless back end with scripted mouse reports.

#include "platform/pc/backend.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/pc/video.h"
#include "platform/runtime.h"
#include "toolkit/input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using pc::MouseReport;
using Kind = pc::MouseReport::Kind;

// The order matters: the headless screen comes first, then the driver is declared present, then
// the toolkit's state is cleared, and InitMouse comes last because it looks for the driver set up
// before it. The toolkit's handler table is global, so a test that skipped this would inherit the
// handlers of the one before.
void StartWithMouse(int columns = 80, int rows = 25)
{
    pc::headless::Start(columns, rows);
    pc::SetMouseHardware(pc::MouseHardware::Present);
    tk::ResetInput();
    tk::InitMouse();
}

// Column and row count from 0 here, while click zones and MouseInRect count cells from 1. Buttons
// are 0 left, 1 middle, 2 right; the tests send 3 with a motion that holds no button.
MouseReport At(Kind kind, int column, int row, uint8_t button = 0)
{
    return { .Action = kind, .Button = button, .Column = column, .Row = row };
}

// Runs the input pump once over everything scripted so far.
void Pump()
{
    // Handlers run inside WaitInput, so once the whole script is used up a test can look at
    // g_calls and the driver state directly.
    while (!pc::headless::ScriptDone())
        pc::ActiveBackend().WaitInput(0);
}

// The log shared by both handlers, which gives the order between them as well. StartWithMouse does
// not clear it, so a test clears it itself before the events it wants to count.
std::vector<std::string> g_calls;
// Logs its letter and the event bit it was called with: "A2" is a left press heard by A, "A4" the
// release.
void HandlerA(uint16_t event, uint16_t, uint16_t)
{
    g_calls.push_back("A" + std::to_string(event));
}
void HandlerB(uint16_t event, uint16_t, uint16_t)
{
    g_calls.push_back("B" + std::to_string(event));
}

TEST(MouseHandlers, TheSameHandlerTwiceKeepsOneEntryWithTheSecondMask)
{
    StartWithMouse();
    tk::AddMouseHandler(2, &HandlerA);
    tk::AddMouseHandler(4, &HandlerA);
    // HandlerCount is the index of the last used entry, not a number of entries: 0 means one
    // handler, -1 means none.
    EXPECT_EQ(tk::Input().HandlerCount, 0);
    // The new mask replaces the old one. Were the two combined, this would be 2 + 4 = 6.
    EXPECT_EQ(tk::Input().Handlers[0].Mask, 4);
    EXPECT_EQ(pc::Mouse().HandlerMask, 0x7F) << "the dispatcher hears every event";

    // A mask of 0 removes the handler.
    tk::AddMouseHandler(0, &HandlerA);
    EXPECT_EQ(tk::Input().HandlerCount, -1);
    EXPECT_EQ(pc::Mouse().Handler, nullptr) << "the last handler gone, the driver hook goes";
}

// The dispatcher goes through the table from the last entry to the first. B, added later, has mask
// 6 = 2 + 4 and hears press and release; A has mask 2 and misses the release, event 4. Hence B2,
// A2, B4.
TEST(MouseHandlers, NewerHandlersHearAnEventFirstAndOnlyForTheirMask)
{
    StartWithMouse();
    tk::AddMouseHandler(2, &HandlerA);
    tk::AddMouseHandler(6, &HandlerB);
    g_calls.clear();
    pc::headless::PushMouse(At(Kind::Press, 40, 12));
    pc::headless::PushMouse(At(Kind::Release, 40, 12));
    Pump();
    EXPECT_EQ(g_calls, (std::vector<std::string> { "B2", "A2", "B4" }));
}

// While a pull-down or dialog holds the mouse a background handler (the panels') hears
// nothing, and a release belongs to whoever held the mouse when its button went down.
TEST(MouseHandlers, WhatAMenuOrDialogTookIsNeverHeardAgain)
{
    // C: a menu or dialog opens, X: it closes, p and u: a left press and release at (40, 12),
    // |: the program looks for input (so "pu" come in one read, "p|u" apart).
    struct Case {
        const char* Name;
        const char* Script;
        std::vector<std::string> Calls; // A hears always, B in the background
    };
    // A release is passed on when the mouse is held by the same owner as at the press. In
    // "Cp|X|u|" the press goes to A under the capture, and the release after it has ended reaches
    // neither handler, not even A. In "p|Cu|X|" both hear the press and neither the release. A
    // second capture counts as a new owner, so "XC" between press and release drops the release
    // too.
    const Case cases[] = {
        { "nothing open: both hear both", "pu|", { "B2", "A2", "B4", "A4" } },
        { "a click in one read inside", "Cpu|X|", { "A2", "A4" } },
        { "press and release apart inside", "Cp|u|X|", { "A2", "A4" } },
        { "released after it closed", "Cp|X|u|", { "A2" } },
        { "released after it closed, in the same read", "Cp|Xu|", { "A2" } },
        { "released in the next one to open", "Cp|XCu|X|", { "A2" } },
        { "pressed before it opened", "p|Cu|X|", { "B2", "A2" } },
        { "a click after it closed", "Cp|u|Xpu|", { "A2", "A4", "B2", "A2", "B4", "A4" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starting again for each case puts A in entry 0 and B in entry 1, so B is called first
        // whenever both hear an event.
        StartWithMouse();
        tk::AddMouseHandler(6, &HandlerA);
        tk::AddMouseHandler(6, &HandlerB, tk::MouseScope::Background);
        g_calls.clear();
        // C and X act at once, while p and u merely queue a report that is delivered at the next
        // |. In "Cp|Xu|" the capture has therefore ended before the release is read.
        for (const char* op = c.Script; *op; ++op) {
            switch (*op) {
            case 'C':
                tk::CaptureMouse();
                break;
            case 'X':
                tk::ReleaseMouse();
                break;
            case 'p':
                pc::headless::PushMouse(At(Kind::Press, 40, 12));
                break;
            case 'u':
                pc::headless::PushMouse(At(Kind::Release, 40, 12));
                break;
            case '|':
                Pump();
                break;
            }
        }
        EXPECT_EQ(g_calls, c.Calls);
        // Holds even where no handler was told of the release: the driver follows the buttons on
        // its own, and a dropped event must not leave one stuck down.
        EXPECT_EQ(pc::Mouse().Buttons, 0) << "the driver knows the button is up";
    }
}

// Three handlers fill entries 0 to 2. Removing A from entry 0 moves the click zone handler from
// entry 2 into the gap, B stays in entry 1, and HandlerCount drops from 2 to 1. After a removal
// the table order is thus no longer the order of adding, and with it the order in which handlers
// are called changes.
TEST(MouseHandlers, RemovingAnEntryMovesTheLastIntoItsPlace)
{
    StartWithMouse();
    tk::AddMouseHandler(1, &HandlerA);
    tk::AddMouseHandler(2, &HandlerB);
    tk::AddMouseHandler(4, &tk::ClickZoneHandler);
    tk::AddMouseHandler(0, &HandlerA);
    const auto& in = tk::Input();
    ASSERT_EQ(in.HandlerCount, 1);
    EXPECT_EQ(in.Handlers[0].Handler, &tk::ClickZoneHandler);
    EXPECT_EQ(in.Handlers[1].Handler, &HandlerB);
}

// Eight separate functions are needed to fill the table, since adding one handler again would just
// change the mask of its entry.
void Nop1(uint16_t, uint16_t, uint16_t)
{
}
void Nop2(uint16_t, uint16_t, uint16_t)
{
}
void Nop3(uint16_t, uint16_t, uint16_t)
{
}
void Nop4(uint16_t, uint16_t, uint16_t)
{
}
void Nop5(uint16_t, uint16_t, uint16_t)
{
}
void Nop6(uint16_t, uint16_t, uint16_t)
{
}
void Nop7(uint16_t, uint16_t, uint16_t)
{
}
void Nop8(uint16_t, uint16_t, uint16_t)
{
}

// The eight empty handlers, A and B take entries 0 to 9. The eleventh is dropped without a report
// and pushes none of the others out, so HandlerCount stays 9 and B keeps the last entry.
TEST(MouseHandlers, AnEleventhHandlerIsIgnored)
{
    StartWithMouse();
    for (tk::MouseHandler h : { &Nop1, &Nop2, &Nop3, &Nop4, &Nop5, &Nop6, &Nop7, &Nop8 })
        tk::AddMouseHandler(1, h);
    tk::AddMouseHandler(1, &HandlerA);
    tk::AddMouseHandler(1, &HandlerB);
    tk::AddMouseHandler(1, &tk::ClickZoneHandler);
    EXPECT_EQ(tk::Input().HandlerCount, 9);
    EXPECT_EQ(tk::Input().Handlers[9].Handler, &HandlerB);
}

TEST(MouseHandlers, ReinstallAddsEveryHandlerAgainInTableOrder)
{
    StartWithMouse();
    tk::AddMouseHandler(2, &HandlerA);
    tk::AddMouseHandler(6, &HandlerB);
    pc::MouseResetDriver(); // a program run in place reset the driver
    // The driver has lost its settings, but the toolkit's own table survives and serves as the
    // source for the new installation. The count must still be 1 afterwards: adding the entries
    // again may not double them.
    tk::ReinstallMouse();
    const auto& in = tk::Input();
    ASSERT_EQ(in.HandlerCount, 1);
    EXPECT_EQ(in.Handlers[0].Handler, &HandlerA);
    EXPECT_EQ(in.Handlers[1].Mask, 6);
    EXPECT_EQ(pc::Mouse().MickeysX, 25);
    EXPECT_EQ(pc::Mouse().MickeysY, 25);
    // The table alone does not prove that the driver calls the dispatcher again, so a real press
    // is sent. Its move to another cell is not logged, as neither mask holds bit 1.
    g_calls.clear();
    pc::headless::PushMouse(At(Kind::Press, 1, 1));
    Pump();
    EXPECT_EQ(g_calls, (std::vector<std::string> { "B2", "A2" }));
}

// MouseInRect works on the position stored in Input(), so the test writes it there without sending
// a report. Both corners belong to the rectangle: the cell (10, 2) lies inside 1,1 to 10,2 as its
// far corner.
TEST(MouseInRect, TheCellOfTheLastEventIsTested)
{
    StartWithMouse();
    auto& in = tk::Input();
    in.MouseX = 79;
    in.MouseY = 15;
    struct Case {
        int X1, Y1, X2, Y2;
        bool Inside;
    };
    const Case cases[] = {
        { 10, 2, 10, 2, true }, // column 79 div 8 + 1 = 10, row 15 div 8 + 1 = 2
        { 11, 2, 20, 2, false },
        { 1, 1, 10, 2, true },
        { 1, 3, 80, 25, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tk::MouseInRect(c.X1, c.Y1, c.X2, c.Y2), c.Inside) << c.X1 << "," << c.Y1;
}

TEST(ClickZones, APressOnAZoneTypesItsKey)
{
    StartWithMouse();
    // Corners are cells counted from 1, followed by the key to type. The report at column 4 gives
    // x = 32, and 32 / 8 + 1 = 5 falls between 2 and 7.
    const tk::ClickZone zones[] = {
        { 2, 1, 7, 1, 0x2000 }, // Alt+D
        { 9, 1, 14, 1, 0x1E00 },
    };
    tk::SetClickZones(zones);
    // With mask 2 the handler hears left presses alone, so the release types no second key.
    tk::AddMouseHandler(2, &tk::ClickZoneHandler);
    pc::headless::PushMouse(At(Kind::Press, 4, 0)); // column 5, row 1
    pc::headless::PushMouse(At(Kind::Release, 4, 0));
    pc::headless::PushMouse(At(Kind::Press, 30, 0)); // no zone
    Pump();
    // Count before reading, because ReadKey takes the key out of the buffer.
    EXPECT_EQ(pc::KeysWaiting(), 1);
    EXPECT_EQ(pc::ReadKey(), 0x2000);
}

// Stuffed keys go into the same buffer as typed ones, which holds fifteen. The sixteenth is
// dropped, and the caller has to reckon with that.
TEST(ClickZones, AKeyThatDoesNotFitIsLost)
{
    StartWithMouse();
    for (int i = 0; i < 15; ++i)
        tk::StuffKey(0x1E61);
    tk::StuffKey(0x2000);
    EXPECT_EQ(pc::KeysWaiting(), 15);
}

// One report can cause two events. The press at a new cell first gives the move, event 1, and then
// the press, event 2; a handler that hears the press thus already knows the new position. The cell
// (9, 1) becomes 9 * 8 = 72 and 1 * 8 = 8.
TEST(MouseDriver, EventsCarryTheCellInUnitsOfEightAndAMoveComesBeforeThePress)
{
    StartWithMouse();
    tk::AddMouseHandler(0x1F, &HandlerA);
    g_calls.clear();
    pc::headless::PushMouse(At(Kind::Press, 9, 1));
    Pump();
    EXPECT_EQ(g_calls, (std::vector<std::string> { "A1", "A2" }));
    const auto& in = tk::Input();
    EXPECT_EQ(in.MouseX, 72);
    EXPECT_EQ(in.MouseY, 8);
    EXPECT_EQ(in.MouseButtons, 1);
    uint16_t buttons = 0, x = 0, y = 0;
    // Asking for the state must agree with what the last event stored in Input().
    tk::GetMouseState(buttons, x, y);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(x, 72);
    EXPECT_EQ(y, 8);
}

TEST(MouseDriver, ButtonBitsAndEventBitsOfEachButton)
{
    StartWithMouse();
    tk::AddMouseHandler(0x7F, &HandlerA);
    // Brings the pointer to (0, 0) first. Otherwise the first press below would also log a move,
    // "A1", and its case would fail.
    pc::headless::PushMouse(At(Kind::Motion, 0, 0, 3));
    Pump();
    struct Case {
        MouseReport Report;
        std::string Event;
        uint16_t Buttons;
    };
    // These cases build on each other and must run in this order. The right button is bit 2 with
    // events 8 and 16, the middle one bit 4 with events 32 and 64. The held buttons go 2, then 2 +
    // 4 = 6, then 4 once the right one is up, then 0.
    const Case cases[] = {
        { At(Kind::Press, 0, 0, 2), "A8", 2 }, // right pressed
        { At(Kind::Press, 0, 0, 1), "A32", 6 }, // middle pressed, right still held
        { At(Kind::Release, 0, 0, 2), "A16", 4 },
        { At(Kind::Release, 0, 0, 1), "A64", 0 },
    };
    for (const auto& c : cases) {
        g_calls.clear();
        pc::headless::PushMouse(c.Report);
        Pump();
        EXPECT_EQ(g_calls, std::vector<std::string> { c.Event });
        EXPECT_EQ(tk::Input().MouseButtons, c.Buttons);
    }
}

TEST(MouseDriver, TheWheelIsCountedAndReachesNoHandlerOfTheClassicMask)
{
    StartWithMouse();
    tk::AddMouseHandler(0x7F, &HandlerA);
    pc::headless::PushMouse(At(Kind::Motion, 40, 12, 3));
    Pump();
    // Drops whatever the move logged, so that an empty log really speaks for the wheel.
    g_calls.clear();
    pc::headless::PushMouse(At(Kind::WheelDown, 40, 12, 0));
    pc::headless::PushMouse(At(Kind::WheelDown, 40, 12, 0));
    pc::headless::PushMouse(At(Kind::WheelUp, 40, 12, 0));
    Pump();
    EXPECT_TRUE(g_calls.empty());
    // Steps down count as +1 and steps up as -1: 1 + 1 - 1 = 1. Reading takes the count, so the
    // order of these two checks matters.
    EXPECT_EQ(pc::MouseGetStatus().Wheel, 1);
    EXPECT_EQ(pc::MouseGetStatus().Wheel, 0) << "function 3 reports the steps once";
}

// The pointer is the driver's text pointer: the cell's attribute XORed with 77h.
TEST(MousePointer, ShowsAsTheCellAttributeXoredAndFollowsTheMouse)
{
    StartWithMouse();
    uint8_t* mem = pc::VideoMemory(0);
    // Takes cells counted from 1. Each cell is two bytes, character then attribute: column 41, row
    // 12 is byte (11 * 80 + 40) * 2 + 1 = 1841.
    auto attr = [&](int column, int row) { return mem[((row - 1) * 80 + column - 1) * 2 + 1]; };
    mem[((12 - 1) * 80 + 40) * 2 + 1] = 0x1E; // column 41, row 12
    // Positions are in units of eight from 0, so column 41 is 40 * 8 and row 12 is 11 * 8.
    pc::MouseSetPosition(40 * 8, 11 * 8);
    EXPECT_EQ(attr(41, 12), 0x1E) << "hidden after the reset";
    tk::ShowMouse();
    EXPECT_EQ(attr(41, 12), 0x1E ^ 0x77);

    pc::headless::PushMouse(At(Kind::Motion, 41, 11, 0));
    Pump();
    EXPECT_EQ(attr(41, 12), 0x1E) << "the old cell is given back";
    EXPECT_EQ(attr(42, 12), 0x07 ^ 0x77);

    // Show and hide move a counter, and the pointer is visible at 0. It stands at 0 here; two
    // hides give -2, the first show -1, the second 0. A further show leaves it at 0, so the single
    // hide after it is enough to take the pointer away.
    tk::HideMouse();
    tk::HideMouse();
    tk::ShowMouse();
    EXPECT_EQ(attr(42, 12), 0x07) << "two hides need two shows";
    tk::ShowMouse();
    EXPECT_EQ(attr(42, 12), 0x70);
    tk::ShowMouse();
    tk::HideMouse();
    EXPECT_EQ(attr(42, 12), 0x07) << "the counter never goes above 0";
}

// When the pointer leaves a cell, the driver must not put back an attribute that is out of date.
// Restoring the saved one would give 07h, XORing again 4Fh ^ 77h = 38h; both would spoil what the
// program wrote in the meantime.
TEST(MousePointer, ACellTheProgramWroteUnderThePointerKeepsWhatWasWritten)
{
    StartWithMouse();
    uint8_t* mem = pc::VideoMemory(0);
    pc::MouseSetPosition(0, 0);
    tk::ShowMouse();
    mem[0] = 'X';
    mem[1] = 0x4F;
    pc::headless::PushMouse(At(Kind::Motion, 5, 5, 0));
    Pump();
    EXPECT_EQ(mem[0], 'X');
    EXPECT_EQ(mem[1], 0x4F);
}

TEST(MouseDriver, RangesLimitThePosition)
{
    StartWithMouse(80, 50);
    // The file manager's start: every row reachable, the pointer in the bottom right corner.
    tk::SetMouseRowRange(0, 49 * 8);
    // One cell beyond the last in both directions, so the position has to be pulled back into
    // column 80 and row 50.
    tk::SetMousePos(80 * 8, 50 * 8);
    uint16_t buttons = 0, x = 0, y = 0;
    tk::GetMouseState(buttons, x, y);
    EXPECT_EQ(x / 8 + 1, 80);
    EXPECT_EQ(y / 8 + 1, 50);

    tk::SetMouseRowRange(10 * 8, 2 * 8); // either way round
    // Row 30 would be y = 240, but the range, put in order, is 16 to 80, so y stops at 80. The
    // column range is untouched and x is 3 * 8 = 24.
    pc::headless::PushMouse(At(Kind::Press, 3, 30));
    Pump();
    tk::GetMouseState(buttons, x, y);
    EXPECT_EQ(y, 80);
    EXPECT_EQ(x, 24);
}

TEST(MouseDriver, AModeChangeGivesRangesOfTheNewScreen)
{
    StartWithMouse(80, 25);
    // The ranges have to grow with the screen. With those of the 80 by 25 screen the press at (93,
    // 49) would be held at column 79 and row 24.
    pc::SetTextMode(94, 50);
    pc::headless::PushMouse(At(Kind::Press, 93, 49));
    Pump();
    EXPECT_EQ(pc::MouseGetStatus().X, 93 * 8);
    EXPECT_EQ(pc::MouseGetStatus().Y, 49 * 8);
}

// Every toolkit call must be accepted without a driver, so that callers need not ask first.
// MousePresent is 0 instead of FFh, the handler hears nothing, and the top left cell keeps 07h,
// since ShowMouse draws no pointer.
TEST(MouseDriver, WithoutADriverNothingHappens)
{
    pc::headless::Start();
    pc::SetMouseHardware(pc::MouseHardware::Absent);
    tk::ResetInput();
    tk::InitMouse();
    EXPECT_EQ(tk::Input().MousePresent, 0);
    EXPECT_FALSE(pc::Mouse().Reporting);
    tk::AddMouseHandler(2, &HandlerA);
    g_calls.clear();
    tk::ShowMouse();
    pc::headless::PushMouse(At(Kind::Press, 0, 0));
    Pump();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(pc::VideoMemory(0)[1], 0x07);
}

TEST(MouseDriver, TheResetAsksForReportsAndEveryEndStopsThem)
{
    StartWithMouse();
    EXPECT_EQ(tk::Input().MousePresent, 0xFF);
    EXPECT_TRUE(pc::Mouse().Reporting);
    // Registered before the toolkit's, so it runs after it and sees what the end left.
    auto end_of_program = [] {
        pc::headless::Start();
        pc::SetMouseHardware(pc::MouseHardware::Present);
        tk::ResetInput();
        // Turns the driver state into an exit code: 7 when reports are off, 1 when they are still
        // on. _Exit ends the process at once, so this code stands instead of the 0 given to
        // pc::Exit.
        pc::AddExitProcedure([] { std::_Exit(pc::Mouse().Reporting ? 1 : 7); });
        tk::InitMouse();
        tk::ShowMouse();
        pc::Exit(0);
    };
    // EXPECT_EXIT runs the function in a child process, as pc::Exit would otherwise end the whole
    // test run.
    EXPECT_EXIT(end_of_program(), testing::ExitedWithCode(7), "");
}

} // namespace
