#pragma once

#include "core/port/VirtualClock.h"
#include "sim/bench/ExternalFlash.h"
#include "sim/bench/StateFiles.h"
#include "sim/board52/CodeFrameBoard.h"
#include "sim/board52/Hd44780.h"
#include "sim/board52/I2cBus.h"
#include "sim/board52/I2cChips.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace kkm::sim {

// Where the two control boards differ.
struct Board52Profile {
    QString name;
    std::array<int, 3> sectorSelect; // P1 bits, bit 0 of the sector number first
    uint8_t journalAddress;          // device address of the journal chip (write form)
    int fiscalSda;                   // P3 bits of the fiscal-memory block's bus
    int fiscalScl;
    bool xdataDevices; // displays at C000h/D000h and keyboard at 9000h in external data memory

    static Board52Profile tr52();    // port-bus displays and keyboard; one I2C bus on P3.4/P3.5
    static Board52Profile tr52_01(); // XDATA displays and keyboard; fiscal block on P3.2/P3.3
};

// The keyboard matrix: a pressed key joins its column (a drive line) to its row (a sense line).
struct KeyMatrix {
    std::set<std::pair<int, int>> pressed; // {column 0-7, row 0-7}
    std::set<std::pair<int, int>> stuck;   // fault: keys that read pressed all the time

    void press(int column, int row) { pressed.insert({column, row}); }
    void release(int column, int row) { pressed.erase({column, row}); }
    // Sense byte for the drive lines' levels (a 0 bit drives its column): a row reads 0 when a
    // pressed key joins it to a driven column.
    uint8_t sense(uint8_t drive) const;
};

// Faults of the external RAM (addresses 0000h-7FFFh).
struct RamFaults {
    std::map<uint16_t, uint8_t> stuckCells; // cell -> the value it always reads
    int stuckBit = -1;                      // a data bit stuck for every cell
    bool stuckBitHigh = false;
    int addressLine = -1; // an address line stuck, so two halves of the RAM alias
    bool addressLineHigh = false;
};

// Faults of the external flash's address side.
struct FlashFaults {
    int addressLine = -1; // A0-A15 stuck
    bool addressLineHigh = false;
    int selectLine = -1; // sector-select line 0-2 stuck
    bool selectLineHigh = false;
};

// The control board of models 52TR and 52TR-01 behind the CPU's pins and buses: port latches
// and pins (quasi-bidirectional: a pin reads low when its latch is 0 or a device pulls it low),
// open-drain I2C with the journal chip, the clock chip and the fiscal-memory block, two
// character-display controllers, the keyboard matrix, 32 KB of external RAM, the banked external
// flash as program memory from 2000h up, and the buzzer line (P1.7).
class Board52 : public CodeFrameBoard {
public:
    Board52(const Board52Profile& profile, VirtualClock& clock, ExternalFlash& flash);
    ~Board52() override;

    const Board52Profile& profile() const { return profile_; }

    // Mcs51Bus
    uint8_t readCode(uint16_t addr) override;
    uint8_t readXdata(uint16_t addr) override;
    void writeXdata(uint16_t addr, uint8_t value) override;
    uint8_t readPins(int port, uint8_t latch) override;
    void latchWritten(int port, uint8_t latch) override;

    // CodeFrameBoard
    void setTimeSource(TimeSource now) override { cpuTime_ = std::move(now); }
    void cpuReset() override;
    std::array<int, 3> sectorSelectBits() const override { return profile_.sectorSelect; }
    bool eraseFlashSector() override;
    void programFlash(uint16_t addr, uint8_t value) override;
    MonitorFaults& monitorFaults() override { return monitorFaults_; }

    double now() const { return cpuTime_ ? cpuTime_() : clock_.now(); }

    // The parts, for tests, fault injection and benchsim.
    QByteArray& ram() { return ram_; }
    RamFaults& ramFaults() { return ramFaults_; }
    FlashFaults& flashFaults() { return flashFaults_; }
    I2cEeprom& journal() { return *journal_; }
    ClockChip& clockChip() { return *clockChip_; }
    FiscalBlock& fiscal() { return *fiscal_; }
    I2cBus& journalBus() { return journalBus_; } // P3.4/P3.5: journal chip and clock chip
    I2cBus& fiscalBus() { return profile_.xdataDevices ? fiscalBus_ : journalBus_; }
    Hd44780& display(int n) { return *displays_[n & 1]; }
    KeyMatrix& keys() { return keys_; }
    // P0 as external devices drive it: a 0 bit is pulled low (FFh: nothing pulls).
    uint8_t p0External = 0xFF;

    uint8_t latch(int port) const { return latches_[port & 3]; }
    int selectedSector() const;
    int buzzerPulses() const { return buzzerPulses_; }
    // The 52TR's output latch (P2 taken on the rising edge of P3.6): display enables, lines.
    uint8_t outputLatch() const { return outputLatch_; }
    // Every value taken into the output latch, oldest first (the oldest half goes when it reaches
    // kOutputLogLimit, so that a long benchsim run stays small).
    static constexpr size_t kOutputLogLimit = 4096;
    const std::vector<uint8_t>& outputLatchLog() const { return outputLatchLog_; }

    // Journal chip, fiscal memory and clock as files in `folder` (written atomically).
    bool saveState(const QString& folder) const;
    bool saveState(StateWriter& out) const;
    bool loadState(const QString& folder, QStringList* notes = nullptr);

private:
    uint16_t ramAddress(uint16_t addr) const;
    uint16_t flashAddress(uint16_t addr) const;
    uint8_t p0Pins() const;
    void updateDisplays();

    Board52Profile profile_;
    VirtualClock& clock_;
    ExternalFlash& flash_;
    TimeSource cpuTime_;
    MonitorFaults monitorFaults_;
    QByteArray ram_ = QByteArray(0x8000, char(0));
    RamFaults ramFaults_;
    FlashFaults flashFaults_;
    I2cBus journalBus_;
    I2cBus fiscalBus_;
    std::unique_ptr<I2cEeprom> journal_;
    std::unique_ptr<ClockChip> clockChip_;
    std::unique_ptr<FiscalBlock> fiscal_;
    std::array<std::unique_ptr<Hd44780>, 2> displays_;
    KeyMatrix keys_;
    std::array<uint8_t, 4> latches_{0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t outputLatch_ = 0x80;
    std::vector<uint8_t> outputLatchLog_;
    int buzzerPulses_ = 0;
};

} // namespace kkm::sim
