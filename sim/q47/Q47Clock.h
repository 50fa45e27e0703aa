#pragma once

#include "core/port/VirtualClock.h"

#include <array>
#include <cstdint>

namespace kkm::sim {

// The board's real-time clock chip: registers 0..7 in BCD (seconds with the clock-halt bit 7,
// minutes, hours in 24-hour form, weekday 1..7, date, month, year 00..99, control) and 56 bytes
// of RAM after them. It counts on the virtual clock: the registers are brought up to date when
// they are read or written, so a clock left for an hour of virtual time has gone on an hour.
class Q47Clock {
public:
    static constexpr int kRegisters = 64;

    explicit Q47Clock(VirtualClock& clock);

    uint8_t read(int reg);
    // Writing the seconds restarts the second divider, as on the chip.
    void write(int reg, uint8_t value);

    // The clock registers as they are now.
    std::array<uint8_t, 8> time();
    // Sets the eight clock registers at once (BCD).
    void setTime(const std::array<uint8_t, 8>& regs);
    // Sets date and time (year 2000..2099), running, e.g. from the PC's time in benchsim.
    void setDateTime(int year, int month, int day, int hour, int minute, int second);

    // All 64 registers, for keeping the chip between benchsim runs.
    std::array<uint8_t, kRegisters> registers() const;
    void setRegisters(const std::array<uint8_t, kRegisters>& regs);
    // Time passing outside the virtual clock (the bench switched off): counts when running.
    void runFor(int64_t seconds);

    // Faults: a chip whose oscillator does not run keeps its time; `rate` is how many chip seconds
    // pass per second of virtual time (1 is exact).
    bool oscillatorDead = false;
    double rate = 1.0;

private:
    void catchUp();

    VirtualClock& clock_;
    std::array<uint8_t, kRegisters> regs_{};
    double lastMs_ = 0;   // virtual time at which regs_ were up to date
    double fraction_ = 0; // chip seconds counted but not yet added
};

} // namespace kkm::sim
