#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace kkm::sim {

// What the CPU core sees outside itself: program memory, external data memory, port pins, UART.
class Mcs51Bus {
public:
    virtual ~Mcs51Bus() = default;
    virtual uint8_t readCode(uint16_t addr) = 0;               // instruction fetch and MOVC
    virtual uint8_t readXdata(uint16_t addr) = 0;              // MOVX read (@DPTR, or P2:@Ri)
    virtual void writeXdata(uint16_t addr, uint8_t value) = 0; // MOVX write
    // Pin levels of port n (0..3) when an instruction reads the pins (MOV A,P1; JB P1.3; ...);
    // `latch` is the port latch. Read-modify-write instructions read the latch, not the pins.
    virtual uint8_t readPins(int port, uint8_t latch) {
        (void)port;
        return latch;
    }
    // The latch of port n has been written (any instruction that changes P0..P3).
    virtual void latchWritten(int port, uint8_t latch) {
        (void)port;
        (void)latch;
    }
    // A byte written to SBUF: the UART starts sending it. TI rises serialTxCycles() later.
    virtual void serialTransmit(uint8_t value) { (void)value; }
};

// An 8051 core: the MCS-51 instruction set, 256 bytes of internal RAM, the SFRs, timers 0 and 1,
// the UART and the five-source interrupt system. Time is counted in machine cycles.
class Mcs51 {
public:
    explicit Mcs51(Mcs51Bus& bus);

    void reset(); // PC 0000h, SP 07h, P0..P3 FFh, other SFRs at reset values
    int step();   // one instruction (or interrupt entry); machine cycles used
    // Runs until stop() is true (checked before each instruction) or maxCycles have run.
    uint64_t run(uint64_t maxCycles, const std::function<bool()>& stop);

    uint16_t pc() const { return pc_; }
    void setPc(uint16_t pc) { pc_ = pc; }
    // 256-byte indirect space
    uint8_t iram(uint8_t addr) const { return iram_[addr]; }
    void setIram(uint8_t addr, uint8_t v) { iram_[addr] = v; }
    // 80h..FFh; ports = latch
    uint8_t sfr(uint8_t addr) const;
    void setSfr(uint8_t addr, uint8_t v);

    uint8_t acc() const;
    uint8_t psw() const;
    uint8_t sp() const;
    uint16_t dptr() const;
    uint8_t reg(int n) const;                   // R0..R7 of the current bank
    uint64_t cycles() const { return cycles_; } // machine cycles since reset

    // UART: TI rises this many machine cycles after a write to SBUF (0: at once).
    void setSerialTxCycles(int cycles);
    int serialTxCycles() const { return txCycles_; }
    // A byte received by the UART: receive SBUF := value, RI := 1.
    void serialReceive(uint8_t value);

private:
    Mcs51Bus& bus_;
    uint16_t pc_ = 0;
    uint64_t cycles_ = 0;
    std::array<uint8_t, 256> iram_{};
    std::array<uint8_t, 128> sfr_{};
    uint8_t sbufRx_ = 0;
    int txCycles_ = 0;
    int64_t txLeft_ = -1; // cycles until TI, -1 when nothing is being sent
};

} // namespace kkm::sim
