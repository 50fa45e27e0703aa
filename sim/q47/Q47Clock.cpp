/*
 * Models the board's clock chip as 64 bytes of registers that advance only when touched. Every
 * read, write, bulk get or set first calls catchUp, which measures the virtual time since the last
 * update and hands it, scaled by `rate`, to runClock together with the carried sub-second
 * fraction. The halt bit and `oscillatorDead` freeze counting without stopping the time
 * bookkeeping. Writing the seconds or replacing whole register sets clears the fraction.
 */
#include "Q47Clock.h"

#include "sim/bench/Bcd.h"
#include "sim/bench/ClockCalendar.h"

#include <QDate>

namespace kkm::sim {

namespace {

// Bit 7 of the seconds register; while it is set, neither catchUp nor runFor advances the time.
constexpr uint8_t kHalt = 0x80;

} // namespace

// lastMs_ starts at the virtual time of construction, so the first catchUp counts only what passed
// after it.
Q47Clock::Q47Clock(VirtualClock& clock) : clock_(clock), lastMs_(clock.now()) {
    // A chip fresh from the factory: 01.01.00 00:00:00, a Saturday, running.
    regs_[3] = 0x07;
    regs_[4] = 0x01;
    regs_[5] = 0x01;
}

void Q47Clock::catchUp() {
    const double now = clock_.now();
    const double elapsedMs = now - lastMs_;
    // The mark moves even while the clock is stopped, so a halted or dead chip that starts again
    // does not jump by the time it spent stopped.
    lastMs_ = now;
    if (!oscillatorDead && !(regs_[0] & kHalt))
        runClock(regs_.data(), fraction_, elapsedMs, rate);
}

uint8_t Q47Clock::read(int reg) {
    // Out-of-range reads answer FFh without bringing the registers up to date.
    if (reg < 0 || reg >= kRegisters)
        return 0xFF;
    catchUp();
    return regs_[reg];
}

void Q47Clock::write(int reg, uint8_t value) {
    if (reg < 0 || reg >= kRegisters)
        return;
    catchUp();
    regs_[reg] = value;
    if (reg == 0)
        fraction_ = 0;
}

std::array<uint8_t, 8> Q47Clock::time() {
    catchUp();
    std::array<uint8_t, 8> t{};
    for (int i = 0; i < 8; ++i)
        t[i] = regs_[i];
    return t;
}

void Q47Clock::setTime(const std::array<uint8_t, 8>& regs) {
    catchUp();
    for (int i = 0; i < 8; ++i)
        regs_[i] = regs[i];
    fraction_ = 0;
}

void Q47Clock::setDateTime(int year, int month, int day, int hour, int minute, int second) {
    // QDate gives 0 for an invalid date, which the weekday below turns into 1. Only the last two
    // digits of the year are kept, and the control byte is 00h. The seconds byte has bit 7 clear,
    // so the chip is left running.
    const int weekday = QDate(year, month, day).dayOfWeek(); // 1 Monday .. 7 Sunday
    setTime({toBcd(second), toBcd(minute), toBcd(hour),
             static_cast<uint8_t>(weekday > 0 ? weekday : 1), toBcd(day), toBcd(month),
             toBcd(year % 100), 0x00});
}

std::array<uint8_t, Q47Clock::kRegisters> Q47Clock::registers() const {
    // A copy is caught up so a const caller gets current values without moving lastMs_ or
    // fraction_ on the real chip.
    Q47Clock now = *this;
    now.catchUp();
    return now.regs_;
}

void Q47Clock::setRegisters(const std::array<uint8_t, kRegisters>& regs) {
    catchUp();
    regs_ = regs;
    fraction_ = 0;
}

void Q47Clock::runFor(int64_t seconds) {
    catchUp();
    if (!oscillatorDead && !(regs_[0] & kHalt))
        advanceClockBy(regs_.data(), static_cast<double>(seconds));
}

} // namespace kkm::sim
