#pragma once

#include "sim/bench/ProgramImage.h"
#include "sim/board52/I2cBus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <set>

namespace kkm::sim {

// A serial EEPROM with 16-bit addresses (the electronic-journal chip): 64-byte pages, a write
// cycle after each STOP during which the chip does not acknowledge its address.
class I2cEeprom : public I2cDevice {
public:
    static constexpr int kSize = 32768;
    static constexpr int kPage = 64;
    static constexpr double kWriteCycleMs = 5.0;

    I2cEeprom(uint8_t deviceAddress, TimeSource now)
        : address_(deviceAddress), now_(std::move(now)) {}

    bool select(uint8_t addressByte) override;
    bool write(uint8_t value) override;
    uint8_t read() override;
    void end(bool stop) override;

    uint8_t deviceAddress() const { return address_; }
    QByteArray& bytes() { return mem_; }
    const QByteArray& bytes() const { return mem_; }

    bool absent = false; // fault: the chip does not answer at all

private:
    uint8_t address_;
    TimeSource now_;
    QByteArray mem_ = QByteArray(kSize, char(0xFF));
    int phase_ = 0; // 0 address high, 1 address low, 2 data
    int pointer_ = 0;
    std::array<int16_t, kPage> pending_{};
    int pendingBase_ = 0;
    bool havePending_ = false;
    double busyUntil_ = -1;
};

// The real-time clock chip (device D0h): BCD registers 0 seconds (bit 7 halts the clock),
// 1 minutes, 2 hours, 3 day of week, 4 date, 5 month, 6 year, 7 control, then 56 bytes of RAM;
// the register pointer wraps at 3Fh. It counts on the bench's virtual time.
class ClockChip : public I2cDevice {
public:
    static constexpr int kRegisters = 64;

    explicit ClockChip(TimeSource now) : now_(std::move(now)) {}

    bool select(uint8_t addressByte) override;
    bool write(uint8_t value) override;
    uint8_t read() override;
    void end(bool stop) override;

    // The registers as they stand now.
    std::array<uint8_t, kRegisters> registers();
    // Sets the time registers (binary values; year 2000..2099) and starts the clock.
    void setTime(int year, int month, int day, int hour, int minute, int second);
    // Moves the clock on by whole seconds (a bench that was switched off).
    void runFor(int64_t seconds);
    void setRegisters(const std::array<uint8_t, kRegisters>& regs);

    // Faults.
    bool absent = false;
    bool stopped = false; // the oscillator does not run
    double rate = 1.0;    // 1.0 keeps time; above runs fast, below runs slow

private:
    void sync();

    TimeSource now_;
    std::array<uint8_t, kRegisters> regs_{};
    std::array<uint8_t, 8> snapshot_{};
    double last_ = 0;
    double fraction_ = 0;
    int pointer_ = 0;
    bool gotPointer_ = false;
};

// The fiscal-memory block as its I2C port shows it (device A6h, 16-bit addresses): the 32 KB
// fiscal memory at 0000h-7FFFh and the block's own 2 KB program at 8000h-87FFh. Only 0000h-00FFh
// reads before the CRC-16 of those 256 bytes has been written to 8000h (high) and 8001h (low);
// the rest reads FFh until then. Its program is the bench's fixture ("BFP7.bin") unless set.
class FiscalBlock : public I2cDevice {
public:
    static constexpr int kMemorySize = 0x8000;
    static constexpr int kProgramSize = 0x800;

    bool select(uint8_t addressByte) override;
    bool write(uint8_t value) override;
    uint8_t read() override;
    void end(bool stop) override;

    QByteArray& memory() { return memory_; }
    QByteArray& program() { return program_; }
    bool isOpen() const { return open_; }
    // The block's state file: the fiscal memory, then the program. A missing file leaves the
    // block as it is; one that cannot be taken gives false, and why in `notes`.
    bool readState(const QString& path, QStringList* notes = nullptr);

    static uint16_t crc16(const uint8_t* data, int size); // CRC-16/XMODEM

    bool absent = false; // fault: the block is not connected
    // Fault: these cells (fiscal memory 0000h-7FFFh, the block's program 8000h-87FFh) read
    // another value each time.
    std::set<int> unsteadyCells;

private:
    QByteArray memory_ = QByteArray(kMemorySize, char(0xFF));
    QByteArray program_ = fiscalBlockProgramImage();
    int phase_ = 0;
    uint16_t pointer_ = 0;
    bool open_ = false;
    int crcBytes_ = 0;
    uint16_t crc_ = 0;
    uint8_t unsteadyReads_ = 0;
};

} // namespace kkm::sim
