#pragma once

#include "sim/bench/Cpu.h"
#include "sim/board52/CodeFrameBoard.h"
#include "sim/line/SimLine.h"
#include "sim/mcs51/Mcs51.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <set>

namespace kkm::sim {

// The code-frame service firmware's monitor. It waits for frames at its line speed (9600 baud
// after reset), skips wake bytes, takes a frame when its checksum is right and answers 01h; then
// it runs the frame's 8051 code on the CPU core against the board, or does a built-in command:
//   00 01 <code> 00 00 sum      code frame: the code is copied to 1C00h and called; it returns to
//                               the monitor by RET, or by a jump to 1801h (silently) or to 1805h
//                               (the monitor then sends one closing byte 01h)
//   00 04 FA FF sum             speed 115200 baud from after the acceptance byte until reset
//   05 sl sh el eh sum          RAM test from start to end (inclusive): six result bytes, one
//                               per pass (00h, 55h, AAh, FFh, low and high address byte), 01h
//                               when the pass found every cell right, 00h otherwise
//   00 0A dev pg sum            journal-chip test of device `dev` on P3.4/P3.5, in `pg`-byte
//                               pages: four result bytes, one per quarter of the chip: 02h good,
//                               01h a byte did not keep what was written, 03h no acknowledge,
//                               04h the bus is held low. The chip's contents are kept.
//   0D|DD bank al ah d*64 sum   flash block write at al/ah (block x 64), and
//   1D bank al ah d*64 sum      the same with a byte address: selects the sector `bank` on the
//                               sector-select lines (they stay so), erases the sector first when
//                               the address is 0000h or 2000h, programs and verifies the bytes;
//                               status 00h written, 01h the erase failed, 02h a byte did not
//                               take
// Machine cycles count at 11.0592 MHz; code runs in slices of about a millisecond on the bench
// clock, so a frame that loops (the keyboard scan) runs until a byte from the PC stops it.
class CodeFrameMonitor : public Firmware, private Mcs51Bus {
public:
    static constexpr double kCycleMs = 12000.0 / 11059200.0;
    static constexpr uint16_t kMonitorPage = 0x1800;
    static constexpr uint16_t kFrameBase = 0x1C00;
    static constexpr int kMaxFrame = 512;
    static constexpr double kGapMs = 100; // a frame broken off this long is dropped
    static constexpr double kEraseMs = 700;

    CodeFrameMonitor(SimLine& line, CodeFrameBoard& board, const QByteArray& internalFlash);
    ~CodeFrameMonitor() override;

    void onByte(const WireByte& byte) override;

    int baud() const { return settings_.baud; }
    bool busy() const { return mode_ == Mode::Code || mode_ == Mode::Command; }
    bool silent() const { return mode_ == Mode::Silent; }
    int framesAccepted() const { return accepted_; }
    Mcs51& core() { return core_; }

private:
    enum class Mode { Idle, Code, Command, Silent };

    // Mcs51Bus: the board, with the monitor's own memory below 2000h and the UART on the line.
    uint8_t readCode(uint16_t addr) override;
    uint8_t readXdata(uint16_t addr) override { return board_.readXdata(addr); }
    void writeXdata(uint16_t addr, uint8_t v) override { board_.writeXdata(addr, v); }
    uint8_t readPins(int port, uint8_t latch) override { return board_.readPins(port, latch); }
    void latchWritten(int port, uint8_t latch) override { board_.latchWritten(port, latch); }
    void serialTransmit(uint8_t value) override;

    double now() const;
    uint64_t at(double timeMs, std::function<void()> action);
    // Sends a byte from CPU time `timeMs`; returns when it has left.
    double send(uint8_t value, double timeMs);

    void parse(uint8_t v);
    void dispatch(const QByteArray& frame);
    void startCode(const QByteArray& frame, double startMs);
    void runSlice();
    void finishCode();
    // The built-in tests run on the bench clock a pass (a page of the journal chip) at a time, so
    // that each result byte leaves when the board would have it and nothing waits for the rest.
    void ramTest(uint16_t start, uint16_t end, double startMs);
    void ramPass();
    void journalTest(uint8_t device, int page, double startMs);
    void journalStep();
    void flashWrite(const QByteArray& frame, double startMs);
    void commandDone(double endMs);

    // The CPU's own pins, driven by the monitor's native code.
    void setPin(int port, int bit, bool level);
    bool pin(int port, int bit);

    SimLine& line_;
    CodeFrameBoard& board_;
    const QByteArray& internal_;
    Mcs51 core_;
    LineSettings settings_;
    Mode mode_ = Mode::Idle;
    QByteArray frame_;
    int expected_ = 0; // length of a fixed-length command; 0 while a code frame is scanned
    double lastByteMs_ = -1e9;
    int accepted_ = 0;
    int replyLeft_ = -1;
    QByteArray code_;
    double cpuMs_ = 0;
    double sliceMs_ = 0;
    uint64_t sliceCycles_ = 0;
    uint8_t received_ = 0;
    std::set<uint64_t> pending_;
    struct RamRun {
        uint16_t start = 0;
        int cells = 0;
        int pass = 0;
    } ram_;
    struct JournalRun {
        uint8_t device = 0;
        int page = 64;
        int quarter = 0;
        int addr = 0;
        uint8_t result = 0x02;
        bool begun = false; // the quarter's bus check is done
    } journal_;
};

} // namespace kkm::sim
