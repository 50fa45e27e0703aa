/*
 * Models the controller's side of each bus cycle. Instructions and data change the address
 * counter, DDRAM, CGRAM and the mode flags, and each accepted cycle sets a busy deadline on the
 * TimeSource clock. Any write that comes before that deadline is dropped. Pin-level cycles reach
 * the same handlers through setEnable on the falling enable edge, while busDrive reports what a
 * read would put on the bus while enable is high.
 */
#include "sim/board52/Hd44780.h"

namespace kkm::sim {

namespace {
constexpr double kShortMs = 0.037;
constexpr double kLongMs = 1.52;
} // namespace

void Hd44780::step() {
    if (cgMode_) {
        // CGRAM addresses wrap within 64 cells: 3Fh + 1 gives 00h, and 00h - 1 gives FFh, which
        // the mask makes 3Fh.
        ac_ = static_cast<uint8_t>((ac_ + (increment_ ? 1 : -1)) & 0x3F);
        return;
    }
    if (twoLines_) {
        if (increment_)
            ac_ = ac_ == 0x27 ? 0x40 : ac_ == 0x67 ? 0x00 : static_cast<uint8_t>(ac_ + 1);
        else
            ac_ = ac_ == 0x40 ? 0x27 : ac_ == 0x00 ? 0x67 : static_cast<uint8_t>(ac_ - 1);
    } else {
        // One-line mode has 80 positions, 00h-4Fh, wrapping at both ends.
        ac_ = increment_ ? (ac_ >= 0x4F ? 0 : static_cast<uint8_t>(ac_ + 1))
                         : (ac_ == 0 ? 0x4F : static_cast<uint8_t>(ac_ - 1));
    }
}

void Hd44780::writeInstruction(uint8_t v) {
    if (busy())
        return; // a controller that is still busy ignores the cycle
    ++instructions_;
    double duration = kShortMs;
    // The highest set bit chooses the instruction, so the order of these tests matters: 80h DDRAM
    // address, 40h CGRAM address, 20h function set, 10h shift, 08h display control, 04h entry
    // mode, 02h home, 01h clear.
    if (v & 0x80) {
        ac_ = v & 0x7F;
        cgMode_ = false;
    } else if (v & 0x40) {
        ac_ = v & 0x3F;
        cgMode_ = true;
    } else if (v & 0x20) {
        eightBit_ = (v & 0x10) != 0;
        twoLines_ = (v & 0x08) != 0;
    } else if (v & 0x10) {
        // cursor or display shift: the window is not modelled, the counter moves with the cursor
        if (!(v & 0x08)) {
            // Moves the counter one step in the direction of bit 2 without changing the entry-mode
            // direction; a display shift (bit 3 set) leaves the counter alone.
            const bool inc = increment_;
            increment_ = (v & 0x04) != 0;
            step();
            increment_ = inc;
        }
    } else if (v & 0x08) {
        displayOn_ = (v & 0x04) != 0;
    } else if (v & 0x04) {
        increment_ = (v & 0x02) != 0;
    } else if (v & 0x02) {
        ac_ = 0;
        cgMode_ = false;
        duration = kLongMs;
    } else if (v & 0x01) {
        ddram_.fill(0x20);
        ac_ = 0;
        cgMode_ = false;
        increment_ = true;
        duration = kLongMs;
    }
    // Even 00h, which matches no branch, counts as an instruction and makes the controller busy
    // for the short time.
    busyUntil_ = now_() + duration;
}

void Hd44780::writeData(uint8_t v) {
    // A data write while busy is lost and does not advance the counter.
    if (busy())
        return;
    if (cgMode_)
        cgram_[ac_ & 0x3F] = v;
    else
        ddram_[ac_ & 0x7F] = v;
    step();
    busyUntil_ = now_() + kShortMs;
}

uint8_t Hd44780::readStatus() const {
    return static_cast<uint8_t>((busy() ? 0x80 : 0) | (ac_ & 0x7F));
}

uint8_t Hd44780::readData() {
    // Unlike the writes, a read does not check the busy flag.
    const uint8_t v = cgMode_ ? cgram_[ac_ & 0x3F] : ddram_[ac_ & 0x7F];
    step();
    return v;
}

void Hd44780::setEnable(bool e, bool rs, bool rw, uint8_t data) {
    // Only the falling enable edge completes a cycle; a rising edge only records the level.
    const bool falling = enable_ && !e;
    enable_ = e;
    if (!falling)
        return;
    if (!rw) {
        if (rs)
            writeData(data);
        else
            writeInstruction(data);
    } else if (rs) {
        // The value was already offered by busDrive while enable was high, so here the read only
        // advances the counter. A status read (RS low) changes nothing.
        readData();
    }
}

uint8_t Hd44780::busDrive(bool rs, bool rw) const {
    if (!enable_ || !rw)
        return 0xFF;
    if (!rs)
        return readStatus();
    // Shows the cell at the counter without advancing it; the advance happens on the falling edge
    // in setEnable.
    return cgMode_ ? cgram_[ac_ & 0x3F] : ddram_[ac_ & 0x7F];
}

QByteArray Hd44780::line(int row, int count) const {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(static_cast<char>(ddram_[((row ? 0x40 : 0) + i) & 0x7F]));
    return out;
}

} // namespace kkm::sim
