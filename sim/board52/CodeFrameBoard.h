#pragma once

#include "sim/board52/I2cBus.h"
#include "sim/line/SimLine.h"
#include "sim/mcs51/Mcs51.h"

#include <array>
#include <cstdint>
#include <deque>

namespace kkm::sim {

// Faults of the service firmware's side of the line (the reply limit counts the bytes after the
// acceptance byte). They belong to the board, so that they outlive the firmware, which a CPU reset
// destroys.
struct MonitorFaults : ReplyFaults {
    int acceptanceByte = 0x01; // sent in place of the acceptance byte (a bad check byte)
    // The next flash block writes answer these statuses, one each, and program nothing.
    std::deque<int> flashStatuses;
};

// What the code-frame service firmware needs of the board around the CPU: the bus the 8051 core
// sees, plus the few things its built-in commands do natively.
class CodeFrameBoard : public Mcs51Bus {
public:
    // The CPU's own time while it runs ahead of the bench clock; an empty function restores the
    // bench clock.
    virtual void setTimeSource(TimeSource now) = 0;
    // The CPU leaves reset: every port latch is FFh.
    virtual void cpuReset() = 0;
    // P1 bits of the external flash's sector-select lines, bit 0 of the sector number first.
    virtual std::array<int, 3> sectorSelectBits() const = 0;
    // The flash chip's write side: erase the sector the select lines choose, program a byte
    // (bits can only be cleared). Reading is readCode().
    virtual bool eraseFlashSector() = 0;
    virtual void programFlash(uint16_t addr, uint8_t value) = 0;
    // P3 bits of the electronic-journal chip's bus.
    virtual int journalSdaBit() const { return 4; }
    virtual int journalSclBit() const { return 5; }
    virtual MonitorFaults& monitorFaults() = 0;
};

} // namespace kkm::sim
