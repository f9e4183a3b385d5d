/*
 * Serves a replaceable monotonic millisecond clock, BIOS ticks counted from it, and a delay that
 * waits in the back end until its deadline passes.
 */
#include "platform/pc/timer.h"

#include "platform/pc/backend.h"

#include <time.h>

namespace pc {

namespace {
    ClockFunction g_clock = nullptr;
    int64_t g_epoch = -1;
} // namespace

int64_t HostMonotonicMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t MonotonicMs()
{
    return g_clock ? g_clock() : HostMonotonicMs();
}

void SetClockSource(ClockFunction clock)
{
    g_clock = clock;
    // BiosTicks restarts from 0, as readings of two clocks cannot be compared.
    g_epoch = -1;
}

uint32_t BiosTicks()
{
    int64_t now = MonotonicMs();
    if (g_epoch < 0)
        g_epoch = now;
    // 1193182 / 65536 ticks per second, so ticks = ms * 1193182 / 65536000.
    return static_cast<uint32_t>((now - g_epoch) * 1193182 / 65536000);
}

void Delay(uint32_t ms)
{
    int64_t deadline = MonotonicMs() + ms;
    for (;;) {
        int64_t now = MonotonicMs();
        if (now >= deadline)
            break;
        // The wait may end early, so the loop reads the clock again.
        ActiveBackend().WaitInput(deadline - now);
    }
}

} // namespace pc
