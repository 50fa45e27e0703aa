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
    // A byte written to SBUF: the UART starts sending it. TI rises the set transmit time later.
    virtual void serialTransmit(uint8_t value) { (void)value; }
};

// An 8051 core: the MCS-51 instruction set, 256 bytes of internal RAM, the SFRs, timers 0 and 1,
// the UART and the five-source interrupt system. Time is counted in machine cycles.
// - Timers count machine cycles (C/T = 0); with C/T = 1 (counting pulses on T0/T1) they hold.
// - INT0/INT1 (P3.2/P3.3, through readPins) are sampled while EA and EX0 or EX1 are set; low
//   level or a falling edge (IT0/IT1) sets IE0/IE1.
// - The UART sends a byte in the cycles set by setSerialTxCycles() whatever its mode and baud
//   rate.
class Mcs51 {
public:
    explicit Mcs51(Mcs51Bus& bus);

    // PC 0000h, SP 07h, P0..P3 FFh, other SFRs at reset values; the internal RAM keeps its
    // content. The bus hears the port latches written. (The constructor resets the core too, but
    // quietly: the bus may not be fully built yet.)
    void reset();
    int step(); // one instruction (or interrupt entry); machine cycles used
    // Runs until stop() is true (checked before each instruction) or maxCycles have run.
    uint64_t run(uint64_t maxCycles, const std::function<bool()>& stop);

    uint16_t pc() const { return pc_; }
    void setPc(uint16_t pc) { pc_ = pc; }
    // 256-byte indirect space
    uint8_t iram(uint8_t addr) const { return iram_[addr]; }
    void setIram(uint8_t addr, uint8_t v) { iram_[addr] = v; }
    // 80h..FFh. Ports read and write their latch; setSfr of a port tells the bus through
    // latchWritten, any other SFR is set as it stands (no transmission, no interrupt lock-out).
    // SBUF reads and sets the received byte; PSW reads with P as the parity of A.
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
    // A byte received by the UART: receive SBUF := value, RI := 1.
    void serialReceive(uint8_t value);

private:
    uint8_t fetch() { return bus_.readCode(pc_++); }
    uint8_t& a() { return sfr_[0x60]; }
    uint8_t& pswRef() { return sfr_[0x50]; }
    uint8_t& r(int n) { return iram_[(sfr_[0x50] & 0x18) | n]; }
    bool carry() const { return sfr_[0x50] & 0x80; }
    void setCarry(bool c) { sfr_[0x50] = uint8_t((sfr_[0x50] & 0x7F) | (c ? 0x80 : 0)); }
    uint8_t readDirect(uint8_t addr); // an operand read: ports give their pins
    uint8_t readLatch(uint8_t addr);  // a read-modify-write read: ports give their latch
    void writeDirect(uint8_t addr, uint8_t v);
    bool readBit(uint8_t bit);
    bool readBitLatch(uint8_t bit);
    void writeBit(uint8_t bit, bool v);
    void push(uint8_t v);
    uint8_t pop();
    void jumpRel(uint8_t rel) { pc_ = uint16_t(pc_ + int8_t(rel)); }
    uint8_t aluOperand(uint8_t op);
    void add(uint8_t v, bool withCarry);
    void subb(uint8_t v);
    int execute(uint8_t op);
    bool enterInterrupt();
    void advance(int cycles);
    void runTimers(int cycles);
    void sampleExternalInterrupts();
    void quietReset();

    Mcs51Bus& bus_;
    uint16_t pc_ = 0;
    uint64_t cycles_ = 0;
    std::array<uint8_t, 256> iram_{};
    std::array<uint8_t, 128> sfr_{}; // SFR 80h + i; SBUF holds the received byte
    int txCycles_ = 0;
    int64_t txLeft_ = -1;     // cycles until TI rises, -1 when nothing is being sent
    int curCycles_ = 0;       // cycles of the instruction being executed
    bool irqBlocked_ = false; // RETI or a write to IE/IP: one more instruction before an interrupt
    uint8_t inService_ = 0;   // bit 0: a low-priority interrupt is in service, bit 1: a high one
    uint8_t intPins_ = 0x0C;  // last sampled INT0 (bit 2) and INT1 (bit 3) pins
};

} // namespace kkm::sim
