/*
 * Moves a clock chip's BCD time registers forward by arithmetic, not one second at a time.
 * advanceClock carries through seconds, minutes and hours. Whole days become a day index within
 * the 100-year calendar cycle, the days are added, and the index is turned back into a date.
 * advanceClockBy first reduces a count of any size into the chip's full cycle, and runClock keeps
 * the unfinished chip second between calls in the caller's `fraction`.
 */
#include "ClockCalendar.h"

#include "Bcd.h"

#include <algorithm>
#include <cmath>

namespace kkm::sim {

namespace {

// Years 00 to 99 hold 25 leap years of 366 days and 75 of 365, which is 36525 days.
constexpr int kCycleDays = 36525;

bool leap(int year) {
    return year % 4 == 0;
}

int monthDays(int month, int year) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

// Days from 01.01.00 to the first of `year`.
int daysBefore(int year) {
    // Year 00 counts as a leap year. For example, daysBefore(5) = 1825 + (8 / 4) = 1827, since 00
    // and 04 both have 366 days.
    return 365 * year + (year + 3) / 4;
}

} // namespace

void advanceClock(uint8_t* regs, int64_t seconds) {
    if (seconds <= 0)
        return;
    // Seconds, minutes and hours, each rewritten only when something reaches it.
    const int64_t s = std::min(fromBcd(regs[0] & 0x7F), 59) + seconds;
    // Bit 7 is kept and only the seconds digits change. For example, 58 plus 5 gives 63, so the
    // register holds 03 and one minute is carried.
    regs[0] = static_cast<uint8_t>((regs[0] & 0x80) | toBcd(static_cast<int>(s % 60)));
    int64_t carry = s / 60;
    if (carry == 0)
        return;
    const int64_t m = std::min(fromBcd(regs[1] & 0x7F), 59) + carry;
    regs[1] = toBcd(static_cast<int>(m % 60));
    carry = m / 60;
    if (carry == 0)
        return;
    const int64_t h = std::min(fromBcd(regs[2] & 0x3F), 23) + carry;
    regs[2] = toBcd(static_cast<int>(h % 24));
    const int64_t days = h / 24;
    if (days == 0)
        return;

    // A weekday out of 1..7 is counted on as if it were 7.
    const int weekday = regs[3] >= 1 && regs[3] <= 7 ? regs[3] : 7;
    // For example, weekday 7 plus 3 days gives (6 + 3) % 7 + 1 = 3.
    regs[3] = static_cast<uint8_t>((weekday - 1 + days % 7) % 7 + 1);

    const int year = std::min(fromBcd(regs[6]), 99);
    const int month = std::clamp(fromBcd(regs[5] & 0x1F), 1, 12);
    // A date of 0 gives dayOfYear -1, and on 00.01 that makes the index negative. The wrap below
    // handles that case.
    const int date = std::min(fromBcd(regs[4] & 0x3F), monthDays(month, year));
    int dayOfYear = date - 1;
    for (int k = 1; k < month; ++k)
        dayOfYear += monthDays(k, year);
    // The days are reduced modulo the cycle before they are added, so the sum stays well inside
    // int.
    int index = static_cast<int>((daysBefore(year) + dayOfYear + days % kCycleDays) % kCycleDays);
    if (index < 0)
        index += kCycleDays;

    // Back to year, month and date: four-year spans begin with their leap year.
    const int span = index / 1461;
    // For example, index 1827 gives span 1 and rest 366. Since rest >= 366, rest becomes 0 and y =
    // 4 + 1 + 0 = 5, which decodes as 01.01.05.
    int rest = index % 1461;
    int y = span * 4;
    if (rest >= 366) {
        rest -= 366;
        y += 1 + rest / 365;
        rest %= 365;
    }
    int mo = 1;
    while (rest >= monthDays(mo, y)) {
        rest -= monthDays(mo, y);
        ++mo;
    }
    regs[4] = toBcd(rest + 1);
    regs[5] = toBcd(mo);
    regs[6] = toBcd(y);
}

void advanceClockBy(uint8_t* regs, double seconds) {
    // The negated comparison also rejects NaN. The fmod keeps the value below kClockCycleSeconds,
    // so the cast to int64_t cannot overflow.
    if (!(seconds >= 1) || !std::isfinite(seconds))
        return;
    advanceClock(regs, static_cast<int64_t>(std::fmod(std::floor(seconds),
                                                      static_cast<double>(kClockCycleSeconds))));
}

void runClock(uint8_t* regs, double& fraction, double elapsedMs, double rate) {
    if (!(elapsedMs > 0))
        return;
    // For example, 1500 ms at rate 1 adds 1.5 seconds. One second is counted now and 0.5 is kept
    // for the next call.
    fraction += elapsedMs * rate / 1000.0;
    const double whole = std::floor(fraction);
    fraction -= whole;
    advanceClockBy(regs, whole);
}

} // namespace kkm::sim
