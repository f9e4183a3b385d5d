#pragma once
// Time: a monotonic millisecond clock, the BIOS timer ticks (18.2 per second) derived from
// it, and delays that sleep. Back ends may replace the clock (the headless one keeps a
// virtual clock so that tests never wait for real time).

#include <cstdint>

namespace pc {

using ClockFunction = int64_t (*)();

int64_t MonotonicMs();
void SetClockSource(ClockFunction clock); // nullptr: the host's monotonic clock
int64_t HostMonotonicMs();

// Ticks at 1193182 / 65536 per second since the program started.
uint32_t BiosTicks();

// Waits ms milliseconds. The screen is shown first, and keys typed meanwhile are kept.
void Delay(uint32_t ms);

} // namespace pc
