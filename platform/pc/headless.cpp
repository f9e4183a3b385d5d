/*
 * Plays a script of input events to the program in place of a terminal and lets tests look at the
 * resulting screen. The Push functions append to a queue; WaitInput and PollInput take events from
 * its front and pass them to the keyboard, the mouse and the console-output catcher. Time is a
 * counter that moves when a wait passes a pause or finds nothing to deliver, so runs do not depend
 * on the host's clock. Start empties the queue, so a test has to call it before it pushes events.
 */
#include "platform/pc/headless.h"

#include "platform/pc/backend.h"
#include "platform/pc/console_output.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc_keys.h"
#include "platform/pc/timer.h"
#include "platform/pc/video.h"
#include "platform/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <variant>

namespace pc::headless {

namespace {
    struct Pause {
        int64_t Ms;
    };
    struct Flags {
        uint8_t Value;
    };
    struct ConsoleText {
        std::string Bytes;
    };
    using Event = std::variant<uint16_t, MouseReport, Pause, Flags, ConsoleText>;

    struct HeadlessState {
        std::deque<Event> Script;
        int64_t Clock = 0;
        // The virtual time of the last delivery or passed pause, from which the waiting limit is
        // measured.
        int64_t LastEvent = 0;
        int Presents = 0;
        int Bells = 0;
    };
    HeadlessState g_state;

    int64_t VirtualClock()
    {
        return g_state.Clock;
    }

    // A program that waits with nothing left in the script would wait for ever: after a
    // virtual hour of waiting the test fails instead of hanging.
    constexpr int64_t StuckAfterMs = 3600 * 1000;

    class HeadlessBackend final : public Backend {
    public:
        void WaitInput(int64_t timeout_ms) override
        {
            PumpConsoleOutput(); // what the program wrote to its standard output
            Present();
            // When something was delivered the clock gets no timeout added, and the caller looks
            // at once whether its input has come.
            if (Deliver())
                return;
            // A negative timeout, as ReadKey passes, has no end of its own, so it counts as one
            // second per call. With an empty script the 3601st such call in a row exceeds the
            // limit. A timeout of 0 leaves the clock where it is.
            if (timeout_ms < 0)
                timeout_ms = 1000;
            g_state.Clock += timeout_ms;
            if (g_state.Clock - g_state.LastEvent > StuckAfterMs) {
                std::fputs(
                    "headless: the program waits for input the script does not hold\n", stderr);
                std::abort();
            }
        }
        // Work takes no virtual time: a look during it takes what is due now, the events
        // before the next pause, and never reaches a pause, which only a wait lets pass.
        void PollInput() override
        {
            PumpConsoleOutput();
            Deliver(false);
        }
        void Bell() override { ++g_state.Bells; }
        void Present() override
        {
            ++g_state.Presents;
            NotePresented();
        }

    private:
        // Delivers events up to the next pause, or lets a pause pass when it comes first and
        // time may pass; true when anything was delivered or passed.
        bool Deliver(bool time_passes = true)
        {
            bool delivered = false;
            while (!g_state.Script.empty()) {
                Event& e = g_state.Script.front();
                if (auto* pause = std::get_if<Pause>(&e)) {
                    // A pause behind delivered events stays for the next wait. With a key, a pause
                    // of 50 and another key, the first wait stores a key, the second moves the
                    // clock by 50 and the third stores the other key.
                    if (delivered || !time_passes)
                        break;
                    g_state.Clock += pause->Ms;
                    g_state.Script.pop_front();
                    g_state.LastEvent = g_state.Clock;
                    return true;
                }
                if (auto* key = std::get_if<uint16_t>(&e)) {
                    // When the keyboard buffer is full the key stays at the front, and the events
                    // behind it wait too, so their order is kept.
                    if (!StoreKey(*key))
                        break;
                } else if (auto* report = std::get_if<MouseReport>(&e)) {
                    FeedMouseReport(*report);
                } else if (auto* flags = std::get_if<Flags>(&e)) {
                    SetShiftFlags(flags->Value);
                } else if (auto* text = std::get_if<ConsoleText>(&e)) {
                    FeedConsoleOutput(text->Bytes);
                }
                // Removed only after use, since the pointers above refer to the element itself. A
                // mouse handler or output hook may push events meanwhile: appending to a deque
                // keeps references to its elements valid, and this loop then reaches the new
                // events.
                g_state.Script.pop_front();
                delivered = true;
            }
            if (delivered)
                g_state.LastEvent = g_state.Clock;
            return delivered;
        }
    };
} // namespace

void Start(int columns, int rows)
{
    g_state = {};
    ResetConsoleOutput();
    SetClockSource(&VirtualClock);
    ResetExitProcedures();
    InstallBackend(std::make_unique<HeadlessBackend>());
    SetTextMode(columns, rows);
}

void PushKey(uint16_t key)
{
    g_state.Script.emplace_back(key);
}

void PushKeys(std::initializer_list<uint16_t> keys)
{
    for (uint16_t k : keys)
        PushKey(k);
}

void PushText(std::string_view cp437_text)
{
    // The cast keeps characters from 0x80 up positive where char is signed.
    for (char c : cp437_text)
        PushKey(KeyForChar(static_cast<uint8_t>(c)));
}

void PushMouse(const MouseReport& report)
{
    g_state.Script.emplace_back(report);
}

void PushPause(int64_t ms)
{
    g_state.Script.emplace_back(Pause { ms });
}

void PushShiftFlags(uint8_t flags)
{
    g_state.Script.emplace_back(Flags { flags });
}

void PushConsoleOutput(std::string_view bytes)
{
    // The bytes are copied, so the caller's buffer need not last until delivery.
    g_state.Script.emplace_back(ConsoleText { std::string(bytes) });
}

bool ScriptDone()
{
    return g_state.Script.empty();
}

std::string RowText(int row, int column, int length)
{
    const auto& v = Video();
    std::string s;
    const uint8_t* mem = VideoMemory(0);
    // A cell is two bytes, character then attribute: row 2, column 3 of an 80-column screen is at
    // (80 + 2) * 2 = 164. The text ends at the right edge and may be shorter than length.
    for (int x = column; x < column + length && x <= v.Columns; ++x)
        s += static_cast<char>(mem[((row - 1) * v.Columns + (x - 1)) * 2]);
    return s;
}

std::string RowText(int row)
{
    return RowText(row, 1, Video().Columns);
}

std::vector<uint8_t> RowAttributes(int row)
{
    const auto& v = Video();
    std::vector<uint8_t> attrs;
    const uint8_t* mem = VideoMemory(0);
    // Here x counts from 0, while row counts from 1.
    for (int x = 0; x < v.Columns; ++x)
        attrs.push_back(mem[((row - 1) * v.Columns + x) * 2 + 1]);
    return attrs;
}

uint8_t AttributeAt(int column, int row)
{
    // Position 1, 1 is byte 1, the attribute of the first cell. Nothing checks the position, so
    // the caller must stay on the screen.
    return VideoMemory(0)[((row - 1) * Video().Columns + (column - 1)) * 2 + 1];
}

char CharAt(int column, int row)
{
    return static_cast<char>(VideoMemory(0)[((row - 1) * Video().Columns + (column - 1)) * 2]);
}

int BellCount()
{
    return g_state.Bells;
}

int PresentCount()
{
    return g_state.Presents;
}

int64_t Now()
{
    return g_state.Clock;
}

} // namespace pc::headless
