/*
 * Models the bus as a wired AND of the master's pins, the selected chip's SDA output and the
 * stuck-line faults. setMaster turns changes in line level into SCL edges and START/STOP
 * conditions, and a byte-level state machine carries the bytes to and from one I2cDevice. Bits are
 * sampled on the rising SCL edge. The chip changes its SDA output only on the falling edge, so its
 * data never changes while SCL is high.
 */
#include "sim/board52/I2cBus.h"

namespace kkm::sim {

void I2cBus::setSdaStuckLow(bool stuck) {
    // Re-applies the master's latches so that a fault that appears or clears gives the same edges
    // and conditions as a master change. For example, releasing a stuck SDA while SCL is high
    // reads as a STOP.
    sdaStuck_ = stuck;
    setMaster(masterSda_, masterScl_);
}

void I2cBus::setSclStuckLow(bool stuck) {
    sclStuck_ = stuck;
    setMaster(masterSda_, masterScl_);
}

void I2cBus::settle() {
    sdaLine_ = masterSda_ && slaveSda_ && !sdaStuck_;
}

void I2cBus::setMaster(bool sda, bool scl) {
    // SCL has no chip term: chips never hold the clock, and only the fault does.
    const bool newScl = scl && !sclStuck_;
    masterSda_ = sda;
    masterScl_ = scl;
    // The fall is handled first, so a chip's output change on that edge is absorbed before oldSda
    // is taken and never looks like a START or STOP.
    if (!newScl && sclLine_) {
        sclLine_ = false;
        onSclFall();
    }
    const bool oldSda = sdaLine_;
    settle();
    // SDA changing while SCL is high is a condition: falling is START, rising is STOP.
    if (sclLine_ && sdaLine_ != oldSda) {
        if (sdaLine_)
            onStop();
        else
            onStart();
    }
    // The rise comes last so that it samples the SDA just settled.
    if (newScl && !sclLine_) {
        sclLine_ = true;
        onSclRise();
    }
}

void I2cBus::onStart() {
    // A repeated START ends the selected chip's transfer with stop = false.
    if (device_)
        device_->end(false);
    device_ = nullptr;
    state_ = State::Address;
    bits_ = 0;
    shift_ = 0;
    // The master's SCL fall that follows a START has no rise before it, and clearing rose_ makes
    // onSclFall ignore it.
    rose_ = false;
    slaveSda_ = true;
    settle();
}

void I2cBus::onStop() {
    if (device_)
        device_->end(true);
    device_ = nullptr;
    state_ = State::Idle;
    rose_ = false;
    slaveSda_ = true;
    settle();
}

void I2cBus::onSclRise() {
    rose_ = true;
    switch (state_) {
    case State::Address:
    case State::Write:
        // Shifts in MSB first; the eighth bit of the address byte is the R/W bit.
        shift_ = static_cast<uint8_t>((shift_ << 1) | (sdaLine_ ? 1 : 0));
        ++bits_;
        break;
    case State::AckIn:
        // The master acknowledges by holding SDA low on the ninth clock.
        masterAck_ = !sdaLine_;
        break;
    default:
        break;
    }
}

void I2cBus::loadByte() {
    shift_ = device_->read();
    bits_ = 0;
    // Bit 7 goes on SDA at once, before the first rising edge.
    slaveSda_ = (shift_ & 0x80) != 0;
    state_ = State::Send;
}

void I2cBus::onSclFall() {
    if (!rose_)
        return;
    rose_ = false;
    switch (state_) {
    case State::Address:
        if (bits_ < 8)
            break;
        // The first chip whose select accepts the byte is taken, and later chips are not asked.
        device_ = nullptr;
        for (I2cDevice* d : devices_) {
            if (d->select(shift_)) {
                device_ = d;
                break;
            }
        }
        if (!device_) {
            // With no chip, SDA stays released so the master sees a NACK, and clocks are ignored
            // until the next START or STOP.
            state_ = State::Ignore;
            break;
        }
        reading_ = (shift_ & 1) != 0;
        acked_ = true;
        slaveSda_ = false;
        state_ = State::AckOut;
        break;
    case State::Write:
        if (bits_ < 8)
            break;
        acked_ = device_->write(shift_);
        // The chip's answer becomes the acknowledge. A NACK moves the bus to Ignore after the
        // acknowledge clock.
        slaveSda_ = !acked_;
        state_ = State::AckOut;
        break;
    case State::AckOut:
        slaveSda_ = true;
        if (!acked_) {
            state_ = State::Ignore;
        } else if (reading_) {
            loadByte();
        } else {
            state_ = State::Write;
            bits_ = 0;
            shift_ = 0;
        }
        break;
    case State::Send:
        ++bits_;
        if (bits_ < 8) {
            // Puts the next bit out after the fall; for example, with bits_ = 3 it puts out bit 4
            // of the byte.
            slaveSda_ = ((shift_ << bits_) & 0x80) != 0;
        } else {
            // Releases SDA for the master's acknowledge on the ninth clock.
            slaveSda_ = true;
            state_ = State::AckIn;
        }
        break;
    case State::AckIn:
        if (masterAck_)
            loadByte();
        else
            state_ = State::Ignore;
        break;
    default:
        break;
    }
    // Applies the chip's new output to the line.
    settle();
}

} // namespace kkm::sim
