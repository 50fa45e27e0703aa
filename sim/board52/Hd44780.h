#pragma once

#include "sim/board52/I2cBus.h"

#include <QByteArray>

#include <array>
#include <cstdint>

namespace kkm::sim {

// A character-display controller with the HD44780 instruction set: DDRAM (2-line addresses
// 00h-27h and 40h-67h), CGRAM, the address counter and the busy flag. Bus cycles come either from
// port pins (enable, RS, R/W, data) or from the external data bus.
class Hd44780 {
public:
    explicit Hd44780(TimeSource now) : now_(std::move(now)) { ddram_.fill(0x20); }

    void writeInstruction(uint8_t value);
    void writeData(uint8_t value);
    uint8_t readStatus() const; // busy flag in bit 7, address counter in bits 0-6
    uint8_t readData();

    // Pin form: the enable line with the other lines as they stand. Writes take effect on the
    // falling edge; while enable is high with R/W high the controller drives the data bus.
    void setEnable(bool e, bool rs, bool rw, uint8_t data);
    // What the controller drives onto the data bus now (FFh when it does not drive).
    uint8_t busDrive(bool rs, bool rw) const;

    // State for tests and benchsim.
    uint8_t ddram(uint8_t addr) const { return ddram_[addr & 0x7F]; }
    // `count` characters of a display line (0 or 1) from its first position.
    QByteArray line(int row, int count = 16) const;
    uint8_t addressCounter() const { return ac_; }
    bool displayOn() const { return displayOn_; }
    bool twoLines() const { return twoLines_; }
    bool eightBit() const { return eightBit_; }
    int instructions() const { return instructions_; }

    bool alwaysBusy = false; // fault: the busy flag never clears

private:
    bool busy() const { return alwaysBusy || now_() < busyUntil_; }
    void step();

    TimeSource now_;
    std::array<uint8_t, 128> ddram_{};
    std::array<uint8_t, 64> cgram_{};
    uint8_t ac_ = 0;
    bool cgMode_ = false;
    bool increment_ = true;
    bool displayOn_ = false;
    bool twoLines_ = false;
    bool eightBit_ = true;
    double busyUntil_ = -1;
    bool enable_ = false;
    int instructions_ = 0;
};

} // namespace kkm::sim
