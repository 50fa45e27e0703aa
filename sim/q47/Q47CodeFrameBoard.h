#pragma once

#include "Q47Board.h"
#include "sim/board52/CodeFrameBoard.h"
#include "sim/board52/I2cBus.h"
#include "sim/board52/I2cChips.h"

#include <QString>

#include <array>
#include <memory>

namespace kkm::sim {

// The Q47 board as the code-frame service firmware sees it (the firmware the software service
// uses to write the flash and to reach the fiscal-memory block): the board's flash banks 0 and 1
// as program memory from 2000h up, the bank chosen by the select line P1.5; its external RAM;
// and the fiscal-memory block on an I2C bus at P3.4 (SDA) and P3.5 (SCL). The bus faults of
// Q47Board::bfpBus act on that bus as well.
class Q47CodeFrameBoard : public CodeFrameBoard {
public:
    explicit Q47CodeFrameBoard(Q47Board& board);

    uint8_t readCode(uint16_t addr) override;
    uint8_t readXdata(uint16_t addr) override;
    void writeXdata(uint16_t addr, uint8_t value) override;
    uint8_t readPins(int port, uint8_t latch) override;
    void latchWritten(int port, uint8_t latch) override;

    void setTimeSource(TimeSource now) override { cpuTime_ = std::move(now); }
    void cpuReset() override;
    std::array<int, 3> sectorSelectBits() const override { return {5, 6, 3}; }
    // Erases the whole 64 KB bank (its four 16 KB chip sectors).
    bool eraseFlashSector() override;
    void programFlash(uint16_t addr, uint8_t value) override;
    MonitorFaults& monitorFaults() override { return faults_; }

    int selectedBank() const { return (latches_[1] >> 5) & 1; }

    // The fiscal-memory block as "fiscal-memory.bin" in `folder` (memory, then program), written
    // whole or not at all. A missing file leaves the block as it is; false when the file cannot
    // be read or has the wrong size.
    bool saveState(const QString& folder) const;
    bool saveState(StateWriter& out) const;
    bool loadState(const QString& folder, QStringList* notes = nullptr);
    FiscalBlock& fiscal() { return *fiscal_; }
    I2cBus& fiscalBus() { return bus_; }

private:
    void applyBusFaults();

    Q47Board& board_;
    TimeSource cpuTime_;
    MonitorFaults faults_;
    std::unique_ptr<FiscalBlock> fiscal_ = std::make_unique<FiscalBlock>();
    I2cBus bus_;
    std::array<uint8_t, 4> latches_{0xFF, 0xFF, 0xFF, 0xFF};
};

} // namespace kkm::sim
