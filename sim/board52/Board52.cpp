/*
 * Simulates the 52TR and 52TR-01 control boards as the 8051 core sees them, with a Board52Profile
 * choosing where the two differ: the sector-select bits, the journal address, the fiscal-bus pins,
 * and whether the displays and keyboard sit in external data memory or on the port pins. The CPU
 * reaches everything through readCode, readXdata, writeXdata, readPins and latchWritten. Latch
 * writes drive the I2C buses, the buzzer count and the 52TR output latch, while pin reads combine
 * the latch with what the buses, displays and keyboard pull low. Program reads and flash writes go
 * through the sector that the P1 latch selects, and the fault structures bend addresses and data
 * on the way.
 */
#include "sim/board52/Board52.h"

#include "sim/bench/StateFiles.h"

#include <QDir>

#include <cstring>

namespace kkm::sim {

namespace {
constexpr uint8_t bit(int n) {
    return static_cast<uint8_t>(1u << n);
}
bool isSet(uint8_t v, int n) {
    return (v >> n) & 1;
}
} // namespace

Board52Profile Board52Profile::tr52() {
    // Fields in order: name, P1 sector-select bits 0-2, journal address A2h, fiscal bus on
    // P3.4/P3.5, and no XDATA devices; fiscalBus() returns journalBus_ for this profile, so the
    // fiscal pins are the journal bus itself.
    return {QStringLiteral("52TR"), {0, 1, 2}, 0xA2, 4, 5, false};
}

Board52Profile Board52Profile::tr52_01() {
    // Sector select is on P1.4-P1.6, the journal is at A6h, the fiscal block has a bus of its own
    // on P3.2/P3.3, and the displays and keyboard are in external data memory.
    return {QStringLiteral("52TR-01"), {4, 5, 6}, 0xA6, 2, 3, true};
}

// Pressed and stuck keys count alike, and a row goes low when its column's drive bit is 0.
// Example: with key {2, 3} pressed, drive FBh clears row bit 3 and gives F7h; with drive FFh no
// column is driven and the result stays FFh.
uint8_t KeyMatrix::sense(uint8_t drive) const {
    uint8_t rows = 0xFF;
    for (const auto* keys : {&pressed, &stuck}) {
        for (const auto& [column, row] : *keys) {
            if (!isSet(drive, column & 7))
                rows = static_cast<uint8_t>(rows & ~bit(row & 7));
        }
    }
    return rows;
}

Board52::Board52(const Board52Profile& profile, VirtualClock& clock, ExternalFlash& flash)
    : profile_(profile), clock_(clock), flash_(flash) {
    // Every chip reads time through this one function, so once the CPU installs its own time
    // source the chips follow the CPU rather than the bench clock.
    const TimeSource now = [this] { return this->now(); };
    journal_ = std::make_unique<I2cEeprom>(profile_.journalAddress, now);
    clockChip_ = std::make_unique<ClockChip>(now);
    fiscal_ = std::make_unique<FiscalBlock>();
    displays_[0] = std::make_unique<Hd44780>(now);
    displays_[1] = std::make_unique<Hd44780>(now);
    journalBus_.addDevice(journal_.get());
    journalBus_.addDevice(clockChip_.get());
    // On the 52TR fiscalBus() is journalBus_, so all three chips share P3.4/P3.5.
    fiscalBus().addDevice(fiscal_.get());
    // A fixed starting date makes a new board behave the same on every run until its time is set
    // or loaded.
    clockChip_->setTime(2026, 1, 1, 0, 0, 0);
}

Board52::~Board52() = default;

void Board52::cpuReset() {
    // Going through latchWritten instead of only storing FFh releases both I2C masters and lets
    // the buzzer and output-latch edge logic see the new levels.
    for (int p = 0; p < 4; ++p)
        latchWritten(p, 0xFF);
}

// ---- memories

uint16_t Board52::ramAddress(uint16_t addr) const {
    uint16_t a = addr & 0x7FFF;
    if (ramFaults_.addressLine >= 0 && ramFaults_.addressLine < 15) {
        const uint16_t m = static_cast<uint16_t>(1u << ramFaults_.addressLine);
        a = ramFaults_.addressLineHigh ? (a | m) : static_cast<uint16_t>(a & ~m);
    }
    return a;
}

uint16_t Board52::flashAddress(uint16_t addr) const {
    if (flashFaults_.addressLine < 0 || flashFaults_.addressLine > 15)
        return addr;
    const uint16_t m = static_cast<uint16_t>(1u << flashFaults_.addressLine);
    return flashFaults_.addressLineHigh ? (addr | m) : static_cast<uint16_t>(addr & ~m);
}

int Board52::selectedSector() const {
    // Builds the sector number from three P1 latch bits; on the 52TR a P1 latch of 05h selects
    // sector 5, and a stuck select line replaces its bit's level.
    int sector = 0;
    for (int i = 0; i < 3; ++i) {
        bool level = isSet(latches_[1], profile_.sectorSelect[i]);
        if (flashFaults_.selectLine == i)
            level = flashFaults_.selectLineHigh;
        if (level)
            sector |= 1 << i;
    }
    return sector;
}

uint8_t Board52::readCode(uint16_t addr) {
    if (addr < 0x2000)
        return 0xFF; // internal flash: the CPU's own
    // The sector is taken from P1 at each read, so a bank switch takes effect on the very next
    // fetch.
    return flash_.read(selectedSector(), flashAddress(addr));
}

bool Board52::eraseFlashSector() {
    return flash_.eraseSector(selectedSector());
}

void Board52::programFlash(uint16_t addr, uint8_t value) {
    flash_.program(selectedSector(), flashAddress(addr), value);
}

uint8_t Board52::readXdata(uint16_t addr) {
    if (addr < 0x8000) {
        const uint16_t a = ramAddress(addr);
        // Writes store the aliased cell without faults; a stuck cell and then the stuck data bit
        // only bend what is read, the stuck bit winning where both apply.
        uint8_t v = static_cast<uint8_t>(ram_[a]);
        if (auto it = ramFaults_.stuckCells.find(a); it != ramFaults_.stuckCells.end())
            v = it->second;
        if (ramFaults_.stuckBit >= 0) {
            const uint8_t m = bit(ramFaults_.stuckBit & 7);
            v = ramFaults_.stuckBitHigh ? (v | m) : static_cast<uint8_t>(v & ~m);
        }
        return v;
    }
    if (profile_.xdataDevices) {
        // Decoded by the top address nibble: 9xxxh gives the keyboard sense with the low byte as
        // drive lines, Cxxxh and Dxxxh are displays 0 and 1, A1 set marks a read and A0 chooses
        // data over status, so C003h reads display 0's data and C001h reads FFh.
        const int block = addr >> 12;
        if (block == 0x9)
            return keys_.sense(static_cast<uint8_t>(addr & 0xFF));
        if (block == 0xC || block == 0xD) {
            Hd44780& d = display(block - 0xC);
            if (!(addr & 2))
                return 0xFF; // a write address read back: nothing drives the bus
            return (addr & 1) ? d.readData() : d.readStatus();
        }
    }
    return 0xFF;
}

void Board52::writeXdata(uint16_t addr, uint8_t value) {
    if (addr < 0x8000) {
        ram_[ramAddress(addr)] = static_cast<char>(value);
        return;
    }
    if (profile_.xdataDevices) {
        const int block = addr >> 12;
        // Only write addresses (A1 clear) reach a display: C001h writes data to display 0 and
        // D000h writes an instruction to display 1.
        if ((block == 0xC || block == 0xD) && !(addr & 2)) {
            Hd44780& d = display(block - 0xC);
            if (addr & 1)
                d.writeData(value);
            else
                d.writeInstruction(value);
        }
    }
}

// ---- pins

uint8_t Board52::p0Pins() const {
    return latches_[0] & p0External;
}

uint8_t Board52::readPins(int port, uint8_t latch) {
    switch (port & 3) {
    case 0: {
        // P0 reads as the AND of the latch, the external pull-downs and, on the 52TR, both
        // displays' bus drive for the RS and RW levels on P1.5 and P1.6.
        uint8_t v = latch & p0External;
        if (!profile_.xdataDevices) {
            const bool rs = isSet(latches_[1], 5), rw = isSet(latches_[1], 6);
            v &= displays_[0]->busDrive(rs, rw) & displays_[1]->busDrive(rs, rw);
        }
        return v;
    }
    case 2:
        // 52TR: P3.7 low puts the keyboard's sense lines onto P2.
        if (!profile_.xdataDevices && !isSet(latches_[3], 7))
            return latch & keys_.sense(readPins(0, latches_[0]));
        return latch;
    case 3: {
        uint8_t v = latch;
        auto put = [&v](int n, bool level) {
            v = level ? (v | bit(n)) : static_cast<uint8_t>(v & ~bit(n));
        };
        // The I2C pins take their levels from the bus objects rather than from the latch.
        put(4, journalBus_.sda());
        put(5, journalBus_.scl());
        if (profile_.xdataDevices) {
            put(profile_.fiscalSda, fiscalBus_.sda());
            put(profile_.fiscalScl, fiscalBus_.scl());
        }
        return v;
    }
    default:
        return latch;
    }
}

void Board52::latchWritten(int port, uint8_t latch) {
    port &= 3;
    const uint8_t old = latches_[port];
    latches_[port] = latch;
    // Each 1-to-0 edge of P1.7 counts as one buzzer pulse.
    if (port == 1 && isSet(old, 7) && !isSet(latch, 7))
        ++buzzerPulses_;
    if (port == 3) {
        journalBus_.setMaster(isSet(latch, 4), isSet(latch, 5));
        if (profile_.xdataDevices)
            fiscalBus_.setMaster(isSet(latch, profile_.fiscalSda),
                                 isSet(latch, profile_.fiscalScl));
        // 52TR only: a rising edge of P3.6 takes the P2 pins into the output latch, with the
        // keyboard sense included when P3.7 is low, and then refreshes the display enables.
        if (!profile_.xdataDevices && !isSet(old, 6) && isSet(latch, 6)) {
            outputLatch_ = readPins(2, latches_[2]);
            // At 4096 entries the oldest 2048 are dropped before the new value goes in, leaving
            // 2049.
            if (outputLatchLog_.size() >= kOutputLogLimit)
                outputLatchLog_.erase(outputLatchLog_.begin(),
                                      outputLatchLog_.begin() + kOutputLogLimit / 2);
            outputLatchLog_.push_back(outputLatch_);
            updateDisplays();
        }
    }
}

void Board52::updateDisplays() {
    const bool rs = isSet(latches_[1], 5), rw = isSet(latches_[1], 6);
    // Display 0's enable is output-latch bit 2 and display 1's is bit 3; the data are the P0 pins.
    for (int i = 0; i < 2; ++i)
        displays_[i]->setEnable(isSet(outputLatch_, 2 + i), rs, rw, p0Pins());
}

// ---- state files

bool Board52::saveState(const QString& folder) const {
    StateWriter out(folder);
    return saveState(out);
}

bool Board52::saveState(StateWriter& out) const {
    // Each file is written even when an earlier one failed, because ok stands on the right of each
    // &&.
    bool ok = out.write(QStringLiteral("journal-chip.bin"), journal_->bytes());
    // The fiscal block's memory and program share one file, memory first, which loadState splits
    // again at kMemorySize.
    ok = out.write(QStringLiteral("fiscal-memory.bin"), {fiscal_->memory(), fiscal_->program()}) &&
         ok;
    ok = writeClockState(out, QStringLiteral("clock-chip.bin"), clockChip_->registers()) && ok;
    return ok;
}

bool Board52::loadState(const QString& folder, QStringList* notes) {
    const QDir dir(folder);
    bool ok = true;
    bool present = false;
    QByteArray bytes;
    // A file that readStateFile reports as absent leaves the chip's contents unchanged; only a
    // failed read makes the load fail, and the later files are still tried.
    if (readStateFile(dir.filePath(QStringLiteral("journal-chip.bin")), I2cEeprom::kSize, bytes,
                      present)) {
        if (present)
            journal_->bytes() = bytes;
    } else {
        ok = false;
    }
    if (readStateFile(dir.filePath(QStringLiteral("fiscal-memory.bin")),
                      FiscalBlock::kMemorySize + FiscalBlock::kProgramSize, bytes, present)) {
        if (present) {
            fiscal_->memory() = bytes.left(FiscalBlock::kMemorySize);
            fiscal_->program() = bytes.mid(FiscalBlock::kMemorySize);
        }
    } else {
        ok = false;
    }
    if (!readClockState(dir.filePath(QStringLiteral("clock-chip.bin")), *clockChip_, notes))
        ok = false;
    return ok;
}

} // namespace kkm::sim
