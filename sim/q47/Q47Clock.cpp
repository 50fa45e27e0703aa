#include "Q47Clock.h"

#include "sim/bench/Bcd.h"

#include <QDate>

#include <cmath>

namespace kkm::sim {

namespace {

int daysInMonth(int month, int year) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 31;
    if (month == 2 && year % 4 == 0)
        return 29;
    return days[month - 1];
}

constexpr uint8_t kHalt = 0x80;

} // namespace

Q47Clock::Q47Clock(VirtualClock& clock) : clock_(clock), lastMs_(clock.now()) {
    // A chip fresh from the factory: 01.01.00 00:00:00, a Saturday, running.
    regs_[3] = 0x07;
    regs_[4] = 0x01;
    regs_[5] = 0x01;
}

void Q47Clock::catchUp() {
    const double now = clock_.now();
    const double elapsedMs = now - lastMs_;
    lastMs_ = now;
    if (oscillatorDead || (regs_[0] & kHalt) || elapsedMs <= 0)
        return;
    fraction_ += elapsedMs / 1000.0 * rate;
    const double whole = std::floor(fraction_);
    fraction_ -= whole;
    if (whole > 0)
        addSeconds(static_cast<uint64_t>(whole));
}

void Q47Clock::addSeconds(uint64_t seconds) {
    uint64_t total = fromBcd(regs_[0] & 0x7F) + seconds;
    regs_[0] = toBcd(static_cast<int>(total % 60));
    total = fromBcd(regs_[1] & 0x7F) + total / 60;
    regs_[1] = toBcd(static_cast<int>(total % 60));
    total = fromBcd(regs_[2] & 0x3F) + total / 60;
    regs_[2] = toBcd(static_cast<int>(total % 24));
    uint64_t days = total / 24;
    int weekday = regs_[3] & 0x07;
    int date = fromBcd(regs_[4] & 0x3F);
    int month = fromBcd(regs_[5] & 0x1F);
    int year = fromBcd(regs_[6]);
    weekday = static_cast<int>((weekday - 1 + days % 7) % 7) + 1;
    for (; days > 0; --days) {
        if (++date > daysInMonth(month, year)) {
            date = 1;
            if (++month > 12) {
                month = 1;
                year = (year + 1) % 100;
            }
        }
    }
    regs_[3] = static_cast<uint8_t>(weekday);
    regs_[4] = toBcd(date);
    regs_[5] = toBcd(month);
    regs_[6] = toBcd(year);
}

uint8_t Q47Clock::read(int reg) {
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
    const int weekday = QDate(year, month, day).dayOfWeek(); // 1 Monday .. 7 Sunday
    setTime({toBcd(second), toBcd(minute), toBcd(hour),
             static_cast<uint8_t>(weekday > 0 ? weekday : 1), toBcd(day), toBcd(month),
             toBcd(year % 100), 0x00});
}

std::array<uint8_t, Q47Clock::kRegisters> Q47Clock::registers() const {
    Q47Clock now = *this;
    now.catchUp();
    return now.regs_;
}

void Q47Clock::setRegisters(const std::array<uint8_t, kRegisters>& regs) {
    catchUp();
    regs_ = regs;
    fraction_ = 0;
}

void Q47Clock::runFor(uint64_t seconds) {
    catchUp();
    if (!oscillatorDead && !(regs_[0] & kHalt))
        addSeconds(seconds);
}

} // namespace kkm::sim
