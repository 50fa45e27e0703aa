#pragma once

#include <cstdint>

namespace kkm::sim {

// Seconds after which a clock chip's registers are as they were: its calendar of two-digit years
// (every fourth one a leap year, 00 among them) repeats every 36525 days, and with the weekday
// every seven such spans.
inline constexpr int64_t kClockCycleSeconds = int64_t(7) * 36525 * 86400;

// Moves the seven time registers of a clock chip (seconds, minutes, hours, weekday, date, month,
// year; BCD) on by `seconds`, as the chip counts them one by one: a register changes only when a
// carry reaches it, the weekday runs 1 to 7, the date by the month's days (29 in February of a
// year divisible by 4), the year from 99 to 00. The count is arithmetic, however far it goes. A
// register the carry reaches with a value out of its range (a chip set to nonsense) counts on
// from the nearest value in range; a date of 0 is the day before the 1st. Bit 7 of the seconds
// (the clock-halt bit) is left to the caller.
void advanceClock(uint8_t* regs, int64_t seconds);

// The same for `seconds` as a count of any size (a chip that runs a billion times too fast): the
// whole seconds of it, taken in the calendar's cycle.
void advanceClockBy(uint8_t* regs, double seconds);

// A running chip's count over `elapsedMs` of bench time at `rate` chip seconds a second;
// `fraction` keeps the part of a second not counted yet.
void runClock(uint8_t* regs, double& fraction, double elapsedMs, double rate);

} // namespace kkm::sim
