/*
 * Interprets MCS-51 machine code one instruction at a time against a bus that supplies code,
 * external data, port pins and the serial transmitter. step either enters a pending interrupt or
 * fetches an opcode, takes its machine cycles from a compile-time table, executes it, recomputes
 * the parity bit and calls advance, which counts down the serial transmit time, samples the
 * external interrupt pins and runs the timers; the flags these set are what enterInterrupt looks
 * at on the next step. Internal RAM and the special function registers are plain arrays, except
 * that port pins, port latches, SBUF, IE and IP get extra handling in readDirect and writeDirect.
 * The constructor resets the core quietly; reset does the same and also reports the port latches
 * to the bus.
 */
#include "sim/mcs51/Mcs51.h"

namespace kkm::sim {

namespace {

// SFR addresses.
constexpr uint8_t P0 = 0x80, SP = 0x81, DPL = 0x82, DPH = 0x83, TCON = 0x88, TMOD = 0x89,
                  TL0 = 0x8A, TL1 = 0x8B, TH0 = 0x8C, TH1 = 0x8D, P1 = 0x90, SCON = 0x98,
                  SBUF = 0x99, P2 = 0xA0, IE = 0xA8, P3 = 0xB0, IP = 0xB8, PSW = 0xD0, ACC = 0xE0,
                  B = 0xF0;
// Maps an SFR address 0x80..0xFF to its index in sfr_: S(ACC) is 0xE0 - 0x80 = 0x60.
constexpr int S(uint8_t addr) {
    return addr - 0x80;
}

// PSW bits.
constexpr uint8_t CY = 0x80, AC = 0x40, OV = 0x04;

// parity holds 1 for a byte with an odd number of set bits (0x07 has three, so 1); cycles holds
// the machine cycles of each opcode.
struct Tables {
    uint8_t parity[256];
    uint8_t cycles[256];
};

// Built at compile time: every opcode starts at one cycle, the listed and looped opcodes are
// raised to two, and DIV and MUL to four.
constexpr Tables makeTables() {
    Tables t{};
    for (int i = 0; i < 256; ++i) {
        int bits = 0;
        for (int b = 0; b < 8; ++b)
            bits += (i >> b) & 1;
        t.parity[i] = uint8_t(bits & 1);
        t.cycles[i] = 1;
    }
    // These opcodes take two machine cycles.
    const uint8_t two[] = {0x02, 0x10, 0x12, 0x20, 0x22, 0x30, 0x32, 0x40, 0x43, 0x50,
                           0x53, 0x60, 0x63, 0x70, 0x72, 0x73, 0x75, 0x80, 0x82, 0x83,
                           0x85, 0x86, 0x87, 0x90, 0x92, 0x93, 0xA0, 0xA3, 0xA6, 0xA7,
                           0xB0, 0xC0, 0xD0, 0xD5, 0xE0, 0xE2, 0xE3, 0xF0, 0xF2, 0xF3};
    for (uint8_t op : two)
        t.cycles[op] = 2;
    // Each of these families spans eight opcodes: AJMP and ACALL vary in bits 5..7 (0x01 + 0x20 *
    // 3 is 0x61), the others in the register number in bits 0..2.
    for (int i = 0; i < 8; ++i) {
        t.cycles[0x01 + 0x20 * i] = 2; // AJMP
        t.cycles[0x11 + 0x20 * i] = 2; // ACALL
        t.cycles[0x88 + i] = 2;        // MOV direct,Rn
        t.cycles[0xA8 + i] = 2;        // MOV Rn,direct
        t.cycles[0xB8 + i] = 2;        // CJNE Rn,#data,rel
        t.cycles[0xD8 + i] = 2;        // DJNZ Rn,rel
    }
    for (int op = 0xB4; op <= 0xB7; ++op)
        t.cycles[op] = 2; // CJNE A/@Ri
    t.cycles[0x84] = 4;   // DIV AB
    t.cycles[0xA4] = 4;   // MUL AB
    return t;
}

constexpr Tables kTables = makeTables();

// Gives 0..3 for P0, P1, P2 and P3 (0xB0 gives 3); callers first check that the address is one of
// these four.
int portIndex(uint8_t addr) {
    return (addr - 0x80) >> 4;
}

} // namespace

// quietReset, so the bus sees no latch writes while the core is being built.
Mcs51::Mcs51(Mcs51Bus& bus) : bus_(bus) {
    quietReset();
}

// Internal RAM and txCycles_ are left as they are. intPins_ starts with both INT pins high, so a
// first low sample counts as a falling edge.
void Mcs51::quietReset() {
    pc_ = 0;
    cycles_ = 0;
    sfr_.fill(0);
    sfr_[S(SP)] = 0x07;
    for (uint8_t p : {P0, P1, P2, P3})
        sfr_[S(p)] = 0xFF;
    txLeft_ = -1;
    irqBlocked_ = false;
    inService_ = 0;
    intPins_ = 0x0C;
}

// The bus learns that all four port latches are 0xFF again.
void Mcs51::reset() {
    quietReset();
    for (int port = 0; port < 4; ++port)
        bus_.latchWritten(port, 0xFF);
}

// Reads the stored value with no bus access and no side effects; addresses below 0x80 read as 0,
// and PSW goes through psw() so P matches A.
uint8_t Mcs51::sfr(uint8_t addr) const {
    if (addr < 0x80)
        return 0;
    return addr == PSW ? psw() : sfr_[S(addr)];
}

// A raw store: SBUF does not transmit and IE or IP do not block interrupts, but a port latch write
// is still reported to the bus.
void Mcs51::setSfr(uint8_t addr, uint8_t v) {
    if (addr < 0x80)
        return;
    sfr_[S(addr)] = v;
    // True only for 0x80, 0x90, 0xA0 and 0xB0, the four port addresses.
    if ((addr & 0x0F) == 0 && addr <= P3)
        bus_.latchWritten(portIndex(addr), v);
}

uint8_t Mcs51::acc() const {
    return sfr_[S(ACC)];
}
// P always shows the parity of A, also between a setSfr and the next instruction.
uint8_t Mcs51::psw() const {
    return uint8_t((sfr_[S(PSW)] & 0xFE) | kTables.parity[sfr_[S(ACC)]]);
}
uint8_t Mcs51::sp() const {
    return sfr_[S(SP)];
}
uint16_t Mcs51::dptr() const {
    return uint16_t(sfr_[S(DPH)] << 8 | sfr_[S(DPL)]);
}
// The bank comes from PSW bits 3 and 4: with PSW 0x10, reg(3) reads iram_[0x13].
uint8_t Mcs51::reg(int n) const {
    return iram_[(sfr_[S(PSW)] & 0x18) | (n & 7)];
}

// Negative values count as 0, which makes TI set in the same instruction that writes SBUF.
void Mcs51::setSerialTxCycles(int cycles) {
    txCycles_ = cycles < 0 ? 0 : cycles;
}

// Sets RI (SCON bit 0), which enterInterrupt treats as a serial request; a byte not yet read from
// SBUF is overwritten.
void Mcs51::serialReceive(uint8_t value) {
    sfr_[S(SBUF)] = value;
    sfr_[S(SCON)] |= 0x01;
}

// --- operand access -----------------------------------------------------------------------

uint8_t Mcs51::readDirect(uint8_t addr) {
    // Port addresses read the pins through the bus, which is passed the latch value;
    // read-modify-write instructions use readLatch instead.
    if (addr < 0x80)
        return iram_[addr];
    if ((addr & 0x0F) == 0 && addr <= P3)
        return bus_.readPins(portIndex(addr), sfr_[S(addr)]);
    return sfr_[S(addr)];
}

// Used by read-modify-write instructions (INC and DJNZ direct, ORL/ANL/XRL direct, bit writes), so
// a port's new value starts from its latch, not from its pins.
uint8_t Mcs51::readLatch(uint8_t addr) {
    return addr < 0x80 ? iram_[addr] : sfr_[S(addr)];
}

void Mcs51::writeDirect(uint8_t addr, uint8_t v) {
    if (addr < 0x80) {
        iram_[addr] = v;
        return;
    }
    switch (addr) {
    case P0:
    case P1:
    case P2:
    case P3:
        sfr_[S(addr)] = v;
        bus_.latchWritten(portIndex(addr), v);
        break;
    case SBUF:
        // The transmit buffer is write-only: reading SBUF keeps giving the received byte.
        bus_.serialTransmit(v);
        // Example: txCycles_ 10 in a one-cycle MOV gives txLeft_ 11; advance then takes 1 for this
        // instruction, leaving 10 cycles before TI (SCON bit 1) is set.
        if (txCycles_ == 0) {
            sfr_[S(SCON)] |= 0x02;
            txLeft_ = -1;
        } else {
            // Counted from the end of this instruction.
            txLeft_ = int64_t(txCycles_) + curCycles_;
        }
        break;
    // The block makes the next step skip interrupt acceptance, so the instruction after an IE or
    // IP write runs before any interrupt is entered.
    case IE:
    case IP:
        sfr_[S(addr)] = v;
        irqBlocked_ = true;
        break;
    default:
        sfr_[S(addr)] = v;
        break;
    }
}

// Bits 0x00..0x7F live in bytes 0x20..0x2F (bit 0x1B is bit 3 of 0x23); higher bits belong to the
// SFR at the address with the low three bits cleared (bit 0xD7 is bit 7 of PSW).
static inline uint8_t bitByte(uint8_t bit) {
    return bit < 0x80 ? uint8_t(0x20 + (bit >> 3)) : uint8_t(bit & 0xF8);
}

bool Mcs51::readBit(uint8_t bit) {
    return (readDirect(bitByte(bit)) >> (bit & 7)) & 1;
}

bool Mcs51::readBitLatch(uint8_t bit) {
    return (readLatch(bitByte(bit)) >> (bit & 7)) & 1;
}

// Goes through writeDirect, so a bit written to a port or SBUF has the same side effects as a byte
// write.
void Mcs51::writeBit(uint8_t bit, bool v) {
    const uint8_t addr = bitByte(bit);
    const uint8_t mask = uint8_t(1u << (bit & 7));
    const uint8_t old = readLatch(addr);
    writeDirect(addr, v ? uint8_t(old | mask) : uint8_t(old & ~mask));
}

// SP is incremented before the store and pop decrements after the load, so pop returns the last
// pushed byte.
void Mcs51::push(uint8_t v) {
    uint8_t& sp = sfr_[S(SP)];
    ++sp;
    iram_[sp] = v;
}

uint8_t Mcs51::pop() {
    uint8_t& sp = sfr_[S(SP)];
    return iram_[sp--];
}

// The source operand of the arithmetic and logic rows (x4h: #data, x5h: direct, x6h/x7h: @Ri,
// x8h..xFh: Rn).
uint8_t Mcs51::aluOperand(uint8_t op) {
    // Example: 0x26 reads @R0 (lo 6, register lo & 1 = 0) and 0x2D reads R5; only lo 4 and 5
    // consume an operand byte.
    const int lo = op & 0x0F;
    if (lo == 4)
        return fetch();
    if (lo == 5)
        return readDirect(fetch());
    if (lo < 8)
        return iram_[r(lo & 1)];
    return r(lo & 7);
}

// CY comes from the carry out of bit 7, AC from bit 3, and OV when both operands have one sign and
// the result the other. Example: 0x7F + 0x01 gives 0x80 with AC and OV set and CY clear.
void Mcs51::add(uint8_t v, bool withCarry) {
    const uint8_t x = a();
    const unsigned c = withCarry && carry() ? 1 : 0;
    const unsigned res = unsigned(x) + v + c;
    uint8_t p = uint8_t(pswRef() & ~(CY | AC | OV));
    if (res > 0xFF)
        p |= CY;
    if ((x & 0x0F) + (v & 0x0F) + c > 0x0F)
        p |= AC;
    if (~(x ^ v) & (x ^ res) & 0x80)
        p |= OV;
    pswRef() = p;
    a() = uint8_t(res);
}

// CY and AC record a borrow from bit 7 and bit 3; OV is set when the operands' signs differ and
// the result's sign differs from A's. Example: 0x00 - 0x01 with CY clear gives 0xFF with CY and AC
// set and OV clear.
void Mcs51::subb(uint8_t v) {
    const uint8_t x = a();
    const int c = carry() ? 1 : 0;
    const int res = int(x) - v - c;
    uint8_t p = uint8_t(pswRef() & ~(CY | AC | OV));
    if (res < 0)
        p |= CY;
    if (int(x & 0x0F) - int(v & 0x0F) - c < 0)
        p |= AC;
    if ((x ^ v) & (x ^ uint8_t(res)) & 0x80)
        p |= OV;
    pswRef() = p;
    a() = uint8_t(res);
}

// --- execution ----------------------------------------------------------------------------

int Mcs51::step() {
    // A block lasts one step. An accepted interrupt costs two cycles and runs no instruction in
    // that step.
    if (irqBlocked_)
        irqBlocked_ = false;
    else if ((sfr_[S(IE)] & 0x80) && enterInterrupt()) {
        advance(2);
        return 2;
    }
    const uint8_t op = fetch();
    // Set before execute so that an SBUF write can count its transmit time from the end of this
    // instruction.
    curCycles_ = kTables.cycles[op];
    const int used = execute(op);
    uint8_t& p = pswRef();
    // Written back into the stored PSW after each instruction, because execute changes A directly
    // through a().
    p = uint8_t((p & 0xFE) | kTables.parity[a()]);
    advance(used);
    return used;
}

// stop is checked before each step, and a step is never split, so the total can pass maxCycles by
// up to three cycles when the last instruction takes four.
uint64_t Mcs51::run(uint64_t maxCycles, const std::function<bool()>& stop) {
    uint64_t used = 0;
    if (stop) {
        while (used < maxCycles && !stop())
            used += uint64_t(step());
    } else {
        while (used < maxCycles)
            used += uint64_t(step());
    }
    return used;
}

// Opcodes with low nibble 4..F follow rows: the high nibble picks the operation, the low nibble
// the operand (4: A or #data, 5: direct, 6/7: @Ri, 8..F: Rn). Low nibble 1 is AJMP/ACALL and
// nibbles 0, 2 and 3 are decoded one by one. The return value is always the table's cycle count.
int Mcs51::execute(uint8_t op) {
    const int cyc = curCycles_;
    const int lo = op & 0x0F;
    if (lo >= 4) {
        switch (op >> 4) {
        case 0x0: // INC
        case 0x1: // DEC
        {
            // Adding 0xFF wraps to a decrement (0x00 + 0xFF is 0xFF); INC and DEC leave CY, AC and
            // OV alone.
            const uint8_t d = op < 0x10 ? 1 : 0xFF;
            if (lo == 4)
                a() = uint8_t(a() + d);
            else if (lo == 5) {
                const uint8_t addr = fetch();
                // Reads the latch, so INC on a port adds to the latched value, not the pins.
                writeDirect(addr, uint8_t(readLatch(addr) + d));
            } else if (lo < 8) {
                uint8_t& m = iram_[r(lo & 1)];
                m = uint8_t(m + d);
            } else {
                uint8_t& m = r(lo & 7);
                m = uint8_t(m + d);
            }
            return cyc;
        }
        case 0x2:
            add(aluOperand(op), false);
            return cyc;
        case 0x3:
            add(aluOperand(op), true);
            return cyc;
        case 0x4:
            a() |= aluOperand(op);
            return cyc;
        case 0x5:
            a() &= aluOperand(op);
            return cyc;
        case 0x6:
            a() ^= aluOperand(op);
            return cyc;
        // For lo 5 the address byte precedes the data byte.
        case 0x7: // MOV ...,#data
            if (lo == 4)
                a() = fetch();
            else if (lo == 5) {
                const uint8_t addr = fetch();
                writeDirect(addr, fetch());
            } else if (lo < 8)
                iram_[r(lo & 1)] = fetch();
            else
                r(lo & 7) = fetch();
            return cyc;
        case 0x8:
            // CY is cleared in both cases. Example: A 200 and B 7 give A 28 and B 4.
            if (lo == 4) { // DIV AB
                const uint8_t x = a(), y = sfr_[S(B)];
                uint8_t p = uint8_t(pswRef() & ~(CY | OV));
                if (y == 0) {
                    p |= OV; // A and B are undefined after a division by zero: they are kept
                } else {
                    a() = uint8_t(x / y);
                    sfr_[S(B)] = uint8_t(x % y);
                }
                pswRef() = p;
            } else if (lo == 5) { // MOV direct,direct: source first
                const uint8_t src = fetch();
                const uint8_t dst = fetch();
                writeDirect(dst, readDirect(src));
            } else if (lo < 8) {
                writeDirect(fetch(), iram_[r(lo & 1)]);
            } else {
                writeDirect(fetch(), r(lo & 7));
            }
            return cyc;
        case 0x9:
            subb(aluOperand(op));
            return cyc;
        case 0xA:
            // The 16-bit product is split into A (low) and B (high); CY is cleared and OV set when
            // the product exceeds 0xFF: 0x10 * 0x20 gives A 0x00, B 0x02 and OV set.
            if (lo == 4) { // MUL AB
                const unsigned res = unsigned(a()) * sfr_[S(B)];
                a() = uint8_t(res);
                sfr_[S(B)] = uint8_t(res >> 8);
                uint8_t p = uint8_t(pswRef() & ~(CY | OV));
                if (res > 0xFF)
                    p |= OV;
                pswRef() = p;
            } else if (lo == 5) {
                // A5h is not a defined 8051 instruction; it runs as a one-cycle no-operation.
            } else if (lo < 8) {
                iram_[r(lo & 1)] = readDirect(fetch());
            } else {
                r(lo & 7) = readDirect(fetch());
            }
            return cyc;
        // The offset is fetched last, so the jump is relative to the next instruction. CY is an
        // unsigned less-than: A 3 against #5 sets CY and jumps.
        case 0xB: { // CJNE
            uint8_t x, y;
            if (lo == 4) {
                x = a();
                y = fetch();
            } else if (lo == 5) {
                x = a();
                y = readDirect(fetch());
            } else if (lo < 8) {
                x = iram_[r(lo & 1)];
                y = fetch();
            } else {
                x = r(lo & 7);
                y = fetch();
            }
            const uint8_t rel = fetch();
            setCarry(x < y);
            if (x != y)
                jumpRel(rel);
            return cyc;
        }
        // C4h swaps the nibbles of A (0x3C becomes 0xC3); the rest of the row exchanges A with the
        // operand, a direct port being read at its pins.
        case 0xC:
            if (lo == 4) {
                a() = uint8_t(a() << 4 | a() >> 4);
            } else {
                uint8_t v;
                if (lo == 5) {
                    const uint8_t addr = fetch();
                    v = readDirect(addr);
                    writeDirect(addr, a());
                } else {
                    uint8_t& m = lo < 8 ? iram_[r(lo & 1)] : r(lo & 7);
                    v = m;
                    m = a();
                }
                a() = v;
            }
            return cyc;
        case 0xD:
            // Example: after adding BCD 19 and 28, A is 0x41 with AC set; the low step adds 6 to
            // give 0x47, and with high nibble 4 and CY clear the high step is skipped.
            if (lo == 4) { // DA A
                unsigned v = a();
                uint8_t p = pswRef();
                if ((v & 0x0F) > 9 || (p & AC)) {
                    v += 6;
                    if (v > 0xFF)
                        p |= CY; // set by the adjustment, never cleared by it
                    v &= 0xFF;
                }
                if ((v >> 4) > 9 || (p & CY)) {
                    v += 0x60;
                    if (v > 0xFF)
                        p |= CY;
                }
                a() = uint8_t(v);
                pswRef() = p;
            } else if (lo == 5) { // DJNZ direct,rel
                const uint8_t addr = fetch();
                const uint8_t rel = fetch();
                const uint8_t v = uint8_t(readLatch(addr) - 1);
                writeDirect(addr, v);
                if (v)
                    jumpRel(rel);
            } else if (lo < 8) { // XCHD A,@Ri
                uint8_t& m = iram_[r(lo & 1)];
                const uint8_t x = a();
                a() = uint8_t((x & 0xF0) | (m & 0x0F));
                m = uint8_t((m & 0xF0) | (x & 0x0F));
            } else { // DJNZ Rn,rel
                const uint8_t rel = fetch();
                uint8_t& m = r(lo & 7);
                m = uint8_t(m - 1);
                if (m)
                    jumpRel(rel);
            }
            return cyc;
        // The row loads A: CLR A for lo 4, otherwise from the direct, indirect or register
        // operand.
        case 0xE:
            if (lo == 4)
                a() = 0;
            else if (lo == 5)
                a() = readDirect(fetch());
            else if (lo < 8)
                a() = iram_[r(lo & 1)];
            else
                a() = r(lo & 7);
            return cyc;
        // The row stores A: CPL A for lo 4, otherwise into the direct, indirect or register
        // operand.
        default: // 0xF
            if (lo == 4)
                a() = uint8_t(~a());
            else if (lo == 5)
                writeDirect(fetch(), a());
            else if (lo < 8)
                iram_[r(lo & 1)] = a();
            else
                r(lo & 7) = a();
            return cyc;
        }
    }

    // The target keeps the top five bits of the PC after the operand fetch, takes bits 8..10 from
    // opcode bits 5..7 and the low byte from the operand: PC 0x1234, opcode 0x61, operand 0x56
    // give 0x1356. Opcode bit 4 marks ACALL, which pushes the low byte of the return address
    // first.
    if (lo == 1) { // AJMP / ACALL addr11
        const uint8_t low = fetch();
        const uint16_t target = uint16_t((pc_ & 0xF800) | ((op & 0xE0) << 3) | low);
        if (op & 0x10) {
            push(uint8_t(pc_));
            push(uint8_t(pc_ >> 8));
        }
        pc_ = target;
        return cyc;
    }

    switch (op) {
    case 0x00: // NOP
        break;
    case 0x10: { // JBC bit,rel: reads the latch, clears the bit when set
        const uint8_t bit = fetch();
        const uint8_t rel = fetch();
        if (readBitLatch(bit)) {
            writeBit(bit, false);
            jumpRel(rel);
        }
        break;
    }
    case 0x20:
    case 0x30: { // JB / JNB
        const uint8_t bit = fetch();
        const uint8_t rel = fetch();
        // Reads the bit through readBit, so a port bit is taken from the pins.
        if (readBit(bit) == (op == 0x20))
            jumpRel(rel);
        break;
    }
    case 0x40:
    case 0x50: { // JC / JNC
        const uint8_t rel = fetch();
        if (carry() == (op == 0x40))
            jumpRel(rel);
        break;
    }
    case 0x60:
    case 0x70: { // JZ / JNZ
        const uint8_t rel = fetch();
        if ((a() == 0) == (op == 0x60))
            jumpRel(rel);
        break;
    }
    case 0x80: // SJMP
        jumpRel(fetch());
        break;
    // The high byte comes first in the code.
    case 0x90: // MOV DPTR,#data16
        sfr_[S(DPH)] = fetch();
        sfr_[S(DPL)] = fetch();
        break;
    // ORL C,/bit can only set CY and ANL C,/bit can only clear it; the other case leaves CY
    // unchanged.
    case 0xA0: // ORL C,/bit
        if (!readBit(fetch()))
            setCarry(true);
        break;
    case 0xB0: // ANL C,/bit
        if (readBit(fetch()))
            setCarry(false);
        break;
    case 0xC0: { // PUSH direct: SP is incremented before the operand is read (PUSH SP)
        const uint8_t addr = fetch();
        uint8_t& sp = sfr_[S(SP)];
        ++sp;
        iram_[sp] = readDirect(addr);
        break;
    }
    case 0xD0: { // POP direct: SP is decremented before the value is written (POP SP)
        const uint8_t addr = fetch();
        const uint8_t v = iram_[sfr_[S(SP)]];
        --sfr_[S(SP)];
        writeDirect(addr, v);
        break;
    }
    case 0xE0: // MOVX A,@DPTR
        a() = bus_.readXdata(dptr());
        break;
    case 0xF0: // MOVX @DPTR,A
        bus_.writeXdata(dptr(), a());
        break;

    case 0x02: { // LJMP
        const uint8_t hi = fetch();
        const uint8_t low = fetch();
        pc_ = uint16_t(hi << 8 | low);
        break;
    }
    // The two operand fetches have moved pc_ past the instruction, so that is the return address;
    // low byte pushed first, matching RET's pop of high then low.
    case 0x12: { // LCALL
        const uint8_t hi = fetch();
        const uint8_t low = fetch();
        push(uint8_t(pc_));
        push(uint8_t(pc_ >> 8));
        pc_ = uint16_t(hi << 8 | low);
        break;
    }
    case 0x22:
    // RETI ends the high-priority service level if it is set, otherwise the low one, and blocks
    // interrupt acceptance for one step, so the interrupted code runs one instruction before the
    // next interrupt.
    case 0x32: { // RET / RETI
        const uint8_t hi = pop();
        const uint8_t low = pop();
        pc_ = uint16_t(hi << 8 | low);
        if (op == 0x32) {
            if (inService_ & 2)
                inService_ &= uint8_t(~2);
            else
                inService_ &= uint8_t(~1);
            irqBlocked_ = true;
        }
        break;
    }
    case 0x42:
    case 0x52:
    // The destination is read from its latch, so a port gets the change applied to its latched
    // value.
    case 0x62: { // ORL / ANL / XRL direct,A
        const uint8_t addr = fetch();
        const uint8_t v = readLatch(addr);
        writeDirect(addr, op == 0x42   ? uint8_t(v | a())
                          : op == 0x52 ? uint8_t(v & a())
                                       : uint8_t(v ^ a()));
        break;
    }
    case 0x72: // ORL C,bit
        if (readBit(fetch()))
            setCarry(true);
        break;
    case 0x82: // ANL C,bit
        if (!readBit(fetch()))
            setCarry(false);
        break;
    case 0x92: // MOV bit,C
        writeBit(fetch(), carry());
        break;
    case 0xA2: // MOV C,bit
        setCarry(readBit(fetch()));
        break;
    // Complements the latched bit, not the pin value.
    case 0xB2: { // CPL bit
        const uint8_t bit = fetch();
        writeBit(bit, !readBitLatch(bit));
        break;
    }
    case 0xC2: // CLR bit
        writeBit(fetch(), false);
        break;
    case 0xD2: // SETB bit
        writeBit(fetch(), true);
        break;
    case 0xE2:
    case 0xE3: // MOVX A,@Ri: P2 gives the high address byte
        a() = bus_.readXdata(uint16_t(sfr_[S(P2)] << 8 | r(op & 1)));
        break;
    // MOVX @Ri,A: the same address formed from P2 and Ri as the load above.
    case 0xF2:
    case 0xF3:
        bus_.writeXdata(uint16_t(sfr_[S(P2)] << 8 | r(op & 1)), a());
        break;

    case 0x03: // RR A
        a() = uint8_t(a() >> 1 | a() << 7);
        break;
    // Example: A 0x01 with CY clear gives A 0x00 with CY set.
    case 0x13: { // RRC A
        const bool c = a() & 1;
        a() = uint8_t(a() >> 1 | (carry() ? 0x80 : 0));
        setCarry(c);
        break;
    }
    case 0x23: // RL A
        a() = uint8_t(a() << 1 | a() >> 7);
        break;
    case 0x33: { // RLC A
        const bool c = a() & 0x80;
        a() = uint8_t(a() << 1 | (carry() ? 1 : 0));
        setCarry(c);
        break;
    }
    case 0x43:
    case 0x53:
    case 0x63: { // ORL / ANL / XRL direct,#data
        const uint8_t addr = fetch();
        const uint8_t imm = fetch();
        const uint8_t v = readLatch(addr);
        writeDirect(addr, op == 0x43   ? uint8_t(v | imm)
                          : op == 0x53 ? uint8_t(v & imm)
                                       : uint8_t(v ^ imm));
        break;
    }
    // The sum wraps at 16 bits.
    case 0x73: // JMP @A+DPTR
        pc_ = uint16_t(dptr() + a());
        break;
    case 0x83: // MOVC A,@A+PC (PC of the next instruction)
        a() = bus_.readCode(uint16_t(pc_ + a()));
        break;
    case 0x93: // MOVC A,@A+DPTR
        a() = bus_.readCode(uint16_t(dptr() + a()));
        break;
    case 0xA3: { // INC DPTR
        const uint16_t d = uint16_t(dptr() + 1);
        sfr_[S(DPL)] = uint8_t(d);
        sfr_[S(DPH)] = uint8_t(d >> 8);
        break;
    }
    case 0xB3: // CPL C
        setCarry(!carry());
        break;
    case 0xC3: // CLR C
        setCarry(false);
        break;
    case 0xD3: // SETB C
        setCarry(true);
        break;
    default:
        break;
    }
    return cyc;
}

// --- interrupts, timers, UART ---------------------------------------------------------------

bool Mcs51::enterInterrupt() {
    // Packs the pending flags into one byte in polling order: IE0 (TCON bit 1), TF0 (bit 5), IE1
    // (bit 3), TF1 (bit 7), and RI or TI; the positions match IE's enable bits 0..4.
    const uint8_t tcon = sfr_[S(TCON)];
    const uint8_t scon = sfr_[S(SCON)];
    // Requests in polling order: INT0, timer 0, INT1, timer 1, serial port.
    const uint8_t req = uint8_t(((tcon >> 1) & 1) | ((tcon >> 4) & 2) | ((tcon >> 1) & 4) |
                                ((tcon >> 4) & 8) | ((scon & 3) ? 0x10 : 0));
    const uint8_t enabled = uint8_t(req & sfr_[S(IE)] & 0x1F);
    // inService_ bit 2 marks a high-priority handler running, bit 1 a low-priority one; nothing
    // preempts a high-priority handler.
    if (!enabled || (inService_ & 2))
        return false;
    // A request whose IP bit is set wins over low-priority ones and may preempt a low-priority
    // handler. Example: TF0 and RI pending with IP 0x10 pick the serial port, despite timer 0
    // coming first in polling order.
    uint8_t cand = uint8_t(enabled & sfr_[S(IP)]); // high priority
    uint8_t level = 2;
    if (!cand) {
        if (inService_ & 1)
            return false;
        cand = enabled;
        level = 1;
    }
    int src = 0;
    // Within the chosen level the lowest set bit wins, which is the first in polling order.
    while (!(cand & (1 << src)))
        ++src;
    switch (src) {
    case 0: // INT0: the flag clears on entry when edge-triggered
        if (tcon & 0x01)
            sfr_[S(TCON)] &= uint8_t(~0x02);
        break;
    case 1:
        sfr_[S(TCON)] &= uint8_t(~0x20);
        break;
    case 2:
        if (tcon & 0x04)
            sfr_[S(TCON)] &= uint8_t(~0x08);
        break;
    case 3:
        sfr_[S(TCON)] &= uint8_t(~0x80);
        break;
    default: // RI and TI stay for the handler to clear
        break;
    }
    push(uint8_t(pc_));
    push(uint8_t(pc_ >> 8));
    // Vectors are eight bytes apart from 0x0003: the serial port, source 4, goes to 0x0023.
    pc_ = uint16_t(0x0003 + 8 * src);
    inService_ |= level;
    return true;
}

// Timers run when TR0 or TR1 is set, or when timer 0 is in mode 3, where timer 1 keeps counting
// without TR1.
void Mcs51::advance(int n) {
    cycles_ += uint64_t(n);
    if (txLeft_ >= 0) {
        txLeft_ -= n;
        // An instruction longer than the cycles left still sets TI, at its end.
        if (txLeft_ <= 0) {
            txLeft_ = -1;
            sfr_[S(SCON)] |= 0x02;
        }
    }
    const uint8_t ie = sfr_[S(IE)];
    // Pins are sampled only with EA and EX0 or EX1 set.
    if ((ie & 0x80) && (ie & 0x05))
        sampleExternalInterrupts();
    if ((sfr_[S(TCON)] & 0x50) || (sfr_[S(TMOD)] & 0x03) == 0x03)
        runTimers(n);
}

// INT0 and INT1 are sampled while an external interrupt is enabled: low level or a falling edge
// (by IT0/IT1) sets IE0/IE1.
void Mcs51::sampleExternalInterrupts() {
    // INT0 is P3.2 with IT0 in TCON bit 0 and IE0 in bit 1; INT1 is P3.3 with IT1 in bit 2 and IE1
    // in bit 3. In edge mode the flag is set on a high-to-low change since the last sample and
    // cleared by enterInterrupt; in level mode it follows the pin.
    const uint8_t pins = bus_.readPins(3, sfr_[S(P3)]);
    uint8_t& tcon = sfr_[S(TCON)];
    for (int i = 0; i < 2; ++i) {
        const uint8_t pinMask = uint8_t(0x04 << i);
        const uint8_t itMask = uint8_t(0x01 << (2 * i));
        const uint8_t ieMask = uint8_t(0x02 << (2 * i));
        const bool high = pins & pinMask;
        if (tcon & itMask) {
            if (!high && (intPins_ & pinMask))
                tcon |= ieMask;
        } else {
            tcon = high ? uint8_t(tcon & ~ieMask) : uint8_t(tcon | ieMask);
        }
    }
    // Kept for the next sample's edge test.
    intPins_ = pins & 0x0C;
}

namespace {

// Counts n machine cycles into a timer in mode 0, 1 or 2; true on overflow.
bool countTimer(uint8_t& tl, uint8_t& th, int mode, int n) {
    // Example for mode 1: TH 0xFF, TL 0xFE and n 3 give 0x10001, leaving TL 0x01, TH 0x00 and an
    // overflow. Several overflows within n still report one.
    switch (mode) {
    case 0: { // 13 bits: TH and the low 5 bits of TL
        unsigned v = (unsigned(th) << 5 | (tl & 0x1F)) + unsigned(n);
        tl = uint8_t((tl & 0xE0) | (v & 0x1F));
        th = uint8_t(v >> 5);
        return v > 0x1FFF;
    }
    case 1: {
        unsigned v = (unsigned(th) << 8 | tl) + unsigned(n);
        tl = uint8_t(v);
        th = uint8_t(v >> 8);
        return v > 0xFFFF;
    }
    default: { // 8 bits with reload from TH
        unsigned v = unsigned(tl) + unsigned(n);
        bool over = false;
        // Each overflow reloads from TH: TL 0xFE, TH 0xF0 and n 3 end at 0xF1.
        while (v > 0xFF) {
            v = v - 0x100 + th;
            over = true;
        }
        tl = uint8_t(v);
        return over;
    }
    }
}

} // namespace

void Mcs51::runTimers(int n) {
    const uint8_t tmod = sfr_[S(TMOD)];
    uint8_t& tcon = sfr_[S(TCON)];
    // Pins are read only when a GATE bit (0x08 for timer 0, 0x80 for timer 1) is set; otherwise
    // 0xFF lets both gates pass.
    uint8_t pins = 0xFF;
    if (tmod & 0x88)
        pins = bus_.readPins(3, sfr_[S(P3)]);
    // Timer 0: runs with TR0, counts machine cycles (C/T = 0), gated by INT0 with GATE.
    const bool run0 = (tcon & 0x10) && !(tmod & 0x04) && (!(tmod & 0x08) || (pins & 0x04));
    const int mode0 = tmod & 0x03;
    const int mode1 = (tmod >> 4) & 0x03;
    const bool gate1 = !(tmod & 0x80) || (pins & 0x08);
    if (mode0 == 3) {
        // Split: TL0 is timer 0 (TR0, TF0); TH0 counts with TR1 and sets TF1. Timer 1 runs
        // whenever it is not in mode 3 itself, without a flag.
        uint8_t zero = 0; // an 8-bit counter is mode 2 reloading 0
        if (run0 && countTimer(sfr_[S(TL0)], zero, 2, n))
            tcon |= 0x20;
        if ((tcon & 0x40) && countTimer(sfr_[S(TH0)], zero, 2, n))
            tcon |= 0x80;
        if (mode1 != 3 && !(tmod & 0x40) && gate1)
            countTimer(sfr_[S(TL1)], sfr_[S(TH1)], mode1, n);
        return;
    }
    if (run0 && countTimer(sfr_[S(TL0)], sfr_[S(TH0)], mode0, n))
        tcon |= 0x20;
    // Timer 1 in mode 3 stops.
    if ((tcon & 0x40) && mode1 != 3 && !(tmod & 0x40) && gate1 &&
        countTimer(sfr_[S(TL1)], sfr_[S(TH1)], mode1, n))
        tcon |= 0x80;
}

} // namespace kkm::sim
