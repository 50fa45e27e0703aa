#include "tests/mcs51/TestBus.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kkm::sim::test {
namespace {

constexpr uint8_t P1 = 0x90, P2 = 0xA0, P3 = 0xB0, SP = 0x81, TCON = 0x88, TMOD = 0x89, TL0 = 0x8A,
                  TL1 = 0x8B, TH0 = 0x8C, TH1 = 0x8D, SCON = 0x98, IE = 0xA8, IP = 0xB8, PSW = 0xD0,
                  ACC = 0xE0, B = 0xF0;

// A byte of internal RAM (indirect space) or of the SFRs, with the bits that matter.
struct Cell {
    bool sfr;
    uint8_t addr;
    uint8_t value;
    uint8_t mask = 0xFF;
};
Cell ram(uint8_t addr, uint8_t v) {
    return {false, addr, v};
}
Cell sfr(uint8_t addr, uint8_t v, uint8_t mask = 0xFF) {
    return {true, addr, v, mask};
}

struct Case {
    const char* name;
    uint16_t at;               // where the code is loaded and run from
    std::vector<uint8_t> code; // run for `steps` instructions
    int steps;
    std::vector<Cell> expect;
    int pc;     // expected PC afterwards
    int cycles; // expected machine cycles
    std::vector<Cell> before = {};
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Mcs51Instructions : public ::testing::TestWithParam<Case> {};

TEST_P(Mcs51Instructions, GiveTheDataSheetState) {
    const Case& c = GetParam();
    TestBus bus;
    bus.load(c.at, c.code);
    bus.code[0x0B7D] = 0xC4; // a table byte for MOVC @A+DPTR
    Mcs51 cpu(bus);
    for (const Cell& cell : c.before)
        cell.sfr ? cpu.setSfr(cell.addr, cell.value) : cpu.setIram(cell.addr, cell.value);
    cpu.setPc(c.at);
    int used = 0;
    for (int i = 0; i < c.steps; ++i)
        used += cpu.step();
    for (const Cell& cell : c.expect) {
        const uint8_t got = cell.sfr ? cpu.sfr(cell.addr) : cpu.iram(cell.addr);
        EXPECT_EQ(got & cell.mask, cell.value & cell.mask)
            << (cell.sfr ? "SFR " : "RAM ") << std::hex << int(cell.addr);
    }
    EXPECT_EQ(cpu.pc(), c.pc);
    EXPECT_EQ(used, c.cycles);
    EXPECT_EQ(cpu.cycles(), uint64_t(c.cycles));
}

// PSW below: CY 80h, AC 40h, OV 04h, P 01h (the parity of A).
const Case kCases[] = {
    {"DaAfterAddWithOverflow",
     0,
     {0x74, 0x56, 0x24, 0x67, 0xD4},
     3,
     {sfr(ACC, 0x23), sfr(PSW, 0x85)},
     5,
     3},
    {"DaUsesAuxiliaryCarry",
     0,
     {0x74, 0x09, 0x24, 0x09, 0xD4},
     3,
     {sfr(ACC, 0x18), sfr(PSW, 0x40)},
     5,
     3},
    {"DaKeepsCarryFromAdd",
     0,
     {0x74, 0x99, 0x24, 0x99, 0xD4},
     3,
     {sfr(ACC, 0x98), sfr(PSW, 0xC5)},
     5,
     3},
    {"DaCarryOutOfHighDigit", 0, {0x74, 0x9A, 0xD4}, 2, {sfr(ACC, 0x00), sfr(PSW, 0x80)}, 3, 2},
    {"AddcCarryInOverflow",
     0,
     {0xD3, 0x74, 0x7F, 0x34, 0x00},
     3,
     {sfr(ACC, 0x80), sfr(PSW, 0x45)},
     5,
     3},
    {"AddcCarryInWraps",
     0,
     {0xD3, 0x74, 0xFF, 0x34, 0xFF},
     3,
     {sfr(ACC, 0xFF), sfr(PSW, 0xC0)},
     5,
     3},
    {"SubbOverflowAndHalfBorrow",
     0,
     {0xC3, 0x74, 0x80, 0x94, 0x01},
     3,
     {sfr(ACC, 0x7F), sfr(PSW, 0x45)},
     5,
     3},
    {"SubbBorrowIn", 0, {0xD3, 0x74, 0x10, 0x94, 0x10}, 3, {sfr(ACC, 0xFF), sfr(PSW, 0xC0)}, 5, 3},
    {"MulOverflowClearsCarry",
     0,
     {0xD3, 0x74, 0x50, 0x75, 0xF0, 0xA0, 0xA4},
     4,
     {sfr(ACC, 0x00), sfr(B, 0x32), sfr(PSW, 0x04)},
     7,
     8},
    {"MulSmall",
     0,
     {0x74, 0x05, 0x75, 0xF0, 0x06, 0xA4},
     3,
     {sfr(ACC, 0x1E), sfr(B, 0x00), sfr(PSW, 0x00)},
     6,
     7},
    {"Div",
     0,
     {0xD3, 0x74, 0xFB, 0x75, 0xF0, 0x12, 0x84},
     4,
     {sfr(ACC, 0x0D), sfr(B, 0x11), sfr(PSW, 0x01)},
     7,
     8},
    {"DivByZeroSetsOverflow",
     0,
     {0xD3, 0x74, 0x55, 0x75, 0xF0, 0x00, 0x84},
     4,
     {sfr(PSW, 0x04, 0x84)},
     7,
     8},
    {"Xchd",
     0,
     {0x78, 0x20, 0x75, 0x20, 0x75, 0x74, 0x36, 0xD6},
     4,
     {sfr(ACC, 0x35), ram(0x20, 0x76)},
     8,
     5},
    {"CjneLessSetsCarryAndJumps",
     0,
     {0x74, 0x10, 0xB4, 0x20, 0x02},
     2,
     {sfr(PSW, 0x80, 0x80)},
     7,
     3},
    {"CjneGreaterClearsCarry",
     0,
     {0xD3, 0x74, 0x30, 0xB4, 0x20, 0x02},
     3,
     {sfr(PSW, 0x00, 0x80)},
     8,
     4},
    {"CjneEqualFallsThrough",
     0,
     {0xD3, 0x74, 0x20, 0xB4, 0x20, 0x02},
     3,
     {sfr(PSW, 0x00, 0x80)},
     6,
     4},
    {"CjneIndirectAndRegister",
     0,
     {0x78, 0x40, 0xB6, 0x41, 0x00, 0xB9, 0x05, 0x10},
     3,
     {sfr(PSW, 0x00, 0x80)},
     0x18,
     5,
     {ram(0x40, 0x41), ram(0x01, 0x09)}},
    {"DjnzRegisterLoop", 0, {0x7A, 0x03, 0xDA, 0xFE}, 4, {ram(0x02, 0x00)}, 4, 7},
    {"DjnzDirectWraps", 0, {0xD5, 0x30, 0x10}, 1, {ram(0x30, 0xFF)}, 0x13, 2, {ram(0x30, 0x00)}},
    {"JbcClearsSetBit", 0, {0x10, 0x00, 0x05}, 1, {ram(0x20, 0xFE)}, 8, 2, {ram(0x20, 0xFF)}},
    {"JbcClearBitFallsThrough",
     0,
     {0x10, 0x00, 0x05},
     1,
     {ram(0x20, 0xFE)},
     3,
     2,
     {ram(0x20, 0xFE)}},
    // The page of AJMP/ACALL is that of the next instruction.
    {"AjmpAtPageEndUsesNextPage", 0x07FE, {0x21, 0x23}, 1, {}, 0x0923, 2},
    {"AcallPushesReturnAddress",
     0x0100,
     {0x91, 0x56},
     1,
     {sfr(SP, 0x09), ram(0x08, 0x02), ram(0x09, 0x01)},
     0x0456,
     2},
    {"LcallAndRet",
     0,
     {0x12, 0x00, 0x10},
     1,
     {sfr(SP, 0x09), ram(0x08, 0x03), ram(0x09, 0x00)},
     0x0010,
     2},
    {"RetPopsHighFirst",
     0,
     {0x22},
     1,
     {sfr(SP, 0x07)},
     0x1234,
     2,
     {sfr(SP, 0x09), ram(0x08, 0x34), ram(0x09, 0x12)}},
    {"Ljmp", 0, {0x02, 0x01, 0x00}, 1, {}, 0x0100, 2},
    {"SjmpBackwards", 0x0100, {0x80, 0x80}, 1, {}, 0x0082, 2},
    {"JmpAtADptr", 0, {0x90, 0x12, 0x00, 0x74, 0x34, 0x73}, 3, {}, 0x1234, 5},
    {"MovcAtAPlusPcCountsFromNextInstruction",
     0,
     {0x74, 0x02, 0x83, 0x00, 0x00, 0xAB},
     2,
     {sfr(ACC, 0xAB)},
     3,
     3},
    {"MovcAtAPlusDptr", 0, {0x90, 0x0B, 0x7C, 0x74, 0x01, 0x93}, 3, {sfr(ACC, 0xC4)}, 6, 5},
    {"PushWrapsStackPointerToZero",
     0,
     {0x75, 0x81, 0xFF, 0x74, 0x5A, 0xC0, 0xE0},
     3,
     {sfr(SP, 0x00), ram(0x00, 0x5A)},
     7,
     5},
    {"PopWrapsBack",
     0,
     {0xD0, 0xF0},
     1,
     {sfr(SP, 0xFF), sfr(B, 0x5A)},
     2,
     2,
     {sfr(SP, 0x00), ram(0x00, 0x5A)}},
    {"PushIntoUpperRamNotSfr",
     0,
     {0x75, 0x81, 0x8F, 0x74, 0x77, 0xC0, 0xE0},
     3,
     {ram(0x90, 0x77), sfr(P1, 0xFF)},
     7,
     5},
    {"PushSpPushesIncrementedValue",
     0,
     {0xC0, 0x81},
     1,
     {sfr(SP, 0x31), ram(0x31, 0x31)},
     2,
     2,
     {sfr(SP, 0x30)}},
    {"PopSpKeepsPoppedValue",
     0,
     {0xD0, 0x81},
     1,
     {sfr(SP, 0x55)},
     2,
     2,
     {sfr(SP, 0x30), ram(0x30, 0x55)}},
    {"BankSwitchByPswByteAndBits",
     0,
     {0x75, 0xD0, 0x18, 0x78, 0xAA, 0xC2, 0xD4, 0x7F, 0xBB},
     4,
     {ram(0x18, 0xAA), ram(0x0F, 0xBB), ram(0x00, 0x00), sfr(PSW, 0x08, 0x18)},
     9,
     5},
    {"UpperRamIndirectSfrDirect",
     0,
     {0x78, 0x90, 0x76, 0x5A, 0xE5, 0x90},
     3,
     {ram(0x90, 0x5A), sfr(ACC, 0xFF), sfr(P1, 0xFF)},
     6,
     3},
    {"BitAddressesRamAndSfr",
     0,
     {0xD2, 0x07, 0xD2, 0x7F, 0xD2, 0xE0, 0xB2, 0xF7},
     4,
     {ram(0x20, 0x80), ram(0x2F, 0x80), sfr(ACC, 0x01), sfr(B, 0x80), sfr(PSW, 0x01)},
     8,
     4},
    {"AnlOrlCarryWithComplement",
     0,
     {0xD3, 0xB0, 0x00, 0xA0, 0x01},
     3,
     {sfr(PSW, 0x80, 0x80)},
     5,
     5,
     {ram(0x20, 0x01)}},
    {"MovBitCarry",
     0,
     {0xD3, 0x92, 0x0A, 0xA2, 0x09},
     3,
     {ram(0x21, 0x04), sfr(PSW, 0x00, 0x80)},
     5,
     4},
    {"IncDptrWraps", 0, {0x90, 0xFF, 0xFF, 0xA3}, 2, {sfr(0x82, 0x00), sfr(0x83, 0x00)}, 4, 4},
    {"RotateThroughCarry",
     0,
     {0xD3, 0x74, 0x81, 0x33, 0x13, 0x13},
     4,
     {sfr(ACC, 0x81), sfr(PSW, 0x80, 0x80)},
     5,
     4},
    {"SwapAndXch",
     0,
     {0x74, 0x3C, 0xC4, 0xC5, 0x30},
     3,
     {sfr(ACC, 0x11), ram(0x30, 0xC3)},
     5,
     3,
     {ram(0x30, 0x11)}},
    {"MovDirectDirectSourceFirst",
     0,
     {0x85, 0x40, 0x41},
     1,
     {ram(0x41, 0x99)},
     3,
     2,
     {ram(0x40, 0x99)}},
    {"ParityFollowsA", 0, {0x74, 0x07}, 1, {sfr(PSW, 0x01)}, 2, 1},
    {"A5IsAOneCycleNoOperation",
     0,
     {0xA5},
     1,
     {sfr(ACC, 0x00), sfr(PSW, 0x00), sfr(SP, 0x07)},
     1,
     1},
    {"MovxTakesTwoCycles", 0, {0xE0, 0xF0, 0xE2, 0xF3}, 4, {}, 4, 8},
};

INSTANTIATE_TEST_SUITE_P(Table, Mcs51Instructions, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- ports, external memory, UART ---------------------------------------------------------

struct PortCase {
    const char* name;
    std::vector<uint8_t> code;
    int steps;
    uint8_t latch; // P1 latch expected afterwards; the pins of P1 all read low
    int pc;
};

void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.name;
}

class Mcs51ReadModifyWrite : public ::testing::TestWithParam<PortCase> {};

// Read-modify-write instructions work on the latch (FFh) while the pins read 00h.
TEST_P(Mcs51ReadModifyWrite, ReadsTheLatchNotThePins) {
    const PortCase& c = GetParam();
    TestBus bus;
    bus.pins = [](int port, uint8_t latch) { return port == 1 ? uint8_t(0x00) : latch; };
    bus.load(0, c.code);
    Mcs51 cpu(bus);
    for (int i = 0; i < c.steps; ++i)
        cpu.step();
    EXPECT_EQ(cpu.sfr(P1), c.latch);
    EXPECT_EQ(cpu.pc(), c.pc);
    ASSERT_FALSE(bus.latches.empty());
    EXPECT_EQ(bus.latches.back(), std::make_pair(1, c.latch));
}

const PortCase kPortCases[] = {
    {"AnlImmediate", {0x53, 0x90, 0xF0}, 1, 0xF0, 3},
    {"OrlImmediate", {0x43, 0x90, 0x01}, 1, 0xFF, 3},
    {"XrlImmediate", {0x63, 0x90, 0x0F}, 1, 0xF0, 3},
    {"AnlA", {0x74, 0x3C, 0x52, 0x90}, 2, 0x3C, 4},
    {"Inc", {0x05, 0x90}, 1, 0x00, 2},
    {"Dec", {0x15, 0x90}, 1, 0xFE, 2},
    {"CplBit", {0xB2, 0x90}, 1, 0xFE, 2},
    {"ClrBit", {0xC2, 0x97}, 1, 0x7F, 2},
    {"SetbBit", {0xD2, 0x90}, 1, 0xFF, 2},
    {"MovBitFromCarry", {0xC3, 0x92, 0x91}, 2, 0xFD, 3},
    {"JbcJumpsAndClears", {0x10, 0x92, 0x10}, 1, 0xFB, 0x13},
    {"DjnzJumps", {0xD5, 0x90, 0x10}, 1, 0xFE, 0x13},
};

INSTANTIATE_TEST_SUITE_P(Table, Mcs51ReadModifyWrite, ::testing::ValuesIn(kPortCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mcs51Ports, OperandReadsGoThroughThePins) {
    TestBus bus;
    bus.pins = [](int port, uint8_t latch) { return port == 1 ? uint8_t(latch & 0x0F) : latch; };
    // MOV A,P1; MOV R0,P1; JB P1.7,+2; MOV C,P1.4; PUSH P1; ANL P1,#0F3h
    bus.load(0,
             {0xE5, 0x90, 0xA8, 0x90, 0x20, 0x97, 0x02, 0xA2, 0x94, 0xC0, 0x90, 0x53, 0x90, 0xF3});
    Mcs51 cpu(bus);
    cpu.setSfr(PSW, 0x80); // C set, so MOV C,P1.4 must clear it
    for (int i = 0; i < 6; ++i)
        cpu.step();
    EXPECT_EQ(cpu.acc(), 0x0F);
    EXPECT_EQ(cpu.reg(0), 0x0F);
    EXPECT_EQ(cpu.psw() & 0x80, 0);  // the pin P1.4 reads low
    EXPECT_EQ(cpu.iram(0x08), 0x0F); // pushed from the pins
    EXPECT_EQ(cpu.sfr(P1), 0xF3);    // ANL from the latch FFh
    EXPECT_EQ(bus.pinReads[1], 5);
    EXPECT_EQ(cpu.pc(), 14);
}

TEST(Mcs51Ports, MovxAtRiTakesHighByteFromP2) {
    TestBus bus;
    // MOV P2,#12h; MOV R0,#34h; MOV A,#5Ah; MOVX @R0,A; MOV DPTR,#1234h; CLR A; MOVX A,@DPTR;
    // MOV R1,#35h; MOVX A,@R1
    bus.load(0, {0x75, 0xA0, 0x12, 0x78, 0x34, 0x74, 0x5A, 0xF2, 0x90, 0x12, 0x34, 0xE4, 0xE0, 0x79,
                 0x35, 0xE3});
    bus.xdata[0x1235] = 0xC3;
    Mcs51 cpu(bus);
    for (int i = 0; i < 7; ++i)
        cpu.step();
    EXPECT_EQ(bus.xdata[0x1234], 0x5A);
    EXPECT_EQ(cpu.acc(), 0x5A);
    cpu.step();
    cpu.step();
    EXPECT_EQ(cpu.acc(), 0xC3);
    EXPECT_EQ(bus.latches.back(), std::make_pair(2, uint8_t(0x12)));
}

// CLR TI; MOV SBUF,A; JNB TI,$ then SJMP $.
const std::vector<uint8_t> kSendIdiom = {0x74, 0x41, 0xC2, 0x99, 0xF5, 0x99,
                                         0x30, 0x99, 0xFD, 0x80, 0xFE};

TEST(Mcs51Uart, SendIdiomTransmitsOnceAndWaitsForTi) {
    for (int txCycles : {0, 1, 100}) {
        TestBus bus;
        bus.load(0, kSendIdiom);
        Mcs51 cpu(bus);
        cpu.setSerialTxCycles(txCycles);
        cpu.setSfr(SCON, 0x02); // TI left over from an earlier byte
        uint64_t endCycle = 0;
        cpu.run(10000, [&] {
            if (cpu.pc() == 9 && !endCycle)
                endCycle = cpu.cycles();
            return cpu.pc() == 9;
        });
        ASSERT_EQ(bus.sent, std::vector<uint8_t>{0x41}) << txCycles;
        EXPECT_EQ(cpu.sfr(SCON) & 0x02, 0x02);
        // MOV SBUF,A ends at cycle 3; TI rises txCycles later, seen by the next JNB (2 cycles
        // each), which falls through.
        const uint64_t waited = endCycle - 3;
        EXPECT_GE(waited, uint64_t(txCycles) + 2) << txCycles;
        EXPECT_LE(waited, uint64_t(txCycles) + 4) << txCycles;
    }
}

TEST(Mcs51Uart, ReceivedByteIsReadFromSbufAndRaisesRi) {
    TestBus bus;
    bus.load(0, {0x74, 0x11, 0xF5, 0x99, 0xE5, 0x99}); // MOV A,#11h; MOV SBUF,A; MOV A,SBUF
    Mcs51 cpu(bus);
    cpu.serialReceive(0x77);
    EXPECT_EQ(cpu.sfr(SCON) & 0x01, 0x01);
    for (int i = 0; i < 3; ++i)
        cpu.step();
    EXPECT_EQ(cpu.acc(), 0x77); // sending does not change what SBUF reads
    EXPECT_EQ(bus.sent, std::vector<uint8_t>{0x11});
}

// --- timers ---------------------------------------------------------------------------------

struct TimerCase {
    const char* name;
    uint8_t tmod, tcon, tl0, th0, tl1, th1;
    int cycles;
    uint8_t wantTl0, wantTh0, wantTl1, wantTh1, wantFlags; // flags: TCON & A0h
    uint8_t p3 = 0xFF;                                     // pins of P3
};

void PrintTo(const TimerCase& c, std::ostream* os) {
    *os << c.name;
}

class Mcs51Timers : public ::testing::TestWithParam<TimerCase> {};

TEST_P(Mcs51Timers, CountMachineCycles) {
    const TimerCase& c = GetParam();
    TestBus bus;
    std::fill(bus.code.begin(), bus.code.end(), 0x00); // NOPs: one cycle each
    const uint8_t p3 = c.p3;
    bus.pins = [p3](int port, uint8_t latch) { return port == 3 ? p3 : latch; };
    Mcs51 cpu(bus);
    cpu.setSfr(TMOD, c.tmod);
    cpu.setSfr(TL0, c.tl0);
    cpu.setSfr(TH0, c.th0);
    cpu.setSfr(TL1, c.tl1);
    cpu.setSfr(TH1, c.th1);
    cpu.setSfr(TCON, c.tcon);
    EXPECT_EQ(cpu.run(uint64_t(c.cycles), nullptr), uint64_t(c.cycles));
    EXPECT_EQ(cpu.sfr(TL0), c.wantTl0);
    EXPECT_EQ(cpu.sfr(TH0), c.wantTh0);
    EXPECT_EQ(cpu.sfr(TL1), c.wantTl1);
    EXPECT_EQ(cpu.sfr(TH1), c.wantTh1);
    EXPECT_EQ(cpu.sfr(TCON) & 0xA0, c.wantFlags);
}

const TimerCase kTimerCases[] = {
    {"Mode1Overflows", 0x01, 0x10, 0xF0, 0xFF, 0, 0, 20, 0x04, 0x00, 0, 0, 0x20},
    {"Mode1NotRunning", 0x01, 0x00, 0xF0, 0xFF, 0, 0, 20, 0xF0, 0xFF, 0, 0, 0x00},
    {"Mode0ThirteenBits", 0x00, 0x10, 0xFE, 0xFF, 0, 0, 3, 0xE1, 0x00, 0, 0, 0x20},
    {"Mode2Reloads", 0x02, 0x10, 0xFE, 0xF0, 0, 0, 5, 0xF3, 0xF0, 0, 0, 0x20},
    {"Timer1Mode1", 0x10, 0x40, 0, 0, 0xFF, 0xFF, 2, 0, 0, 0x01, 0x00, 0x80},
    {"GateHoldsWhileInt0Low", 0x09, 0x10, 0x00, 0x00, 0, 0, 10, 0x00, 0x00, 0, 0, 0x00, 0xFB},
    {"GateRunsWhileInt0High", 0x09, 0x10, 0x00, 0x00, 0, 0, 10, 0x0A, 0x00, 0, 0, 0x00, 0xFF},
    {"CounterModeDoesNotCountCycles", 0x05, 0x10, 0x00, 0x00, 0, 0, 10, 0x00, 0x00, 0, 0, 0x00},
    // Mode 3: TL0 runs on TR0 and sets TF0; TH0 runs on TR1 and sets TF1.
    {"Mode3Split", 0x13, 0x50, 0xFC, 0xFE, 0, 0, 4, 0x00, 0x02, 0x04, 0x00, 0xA0},
    {"Timer1Mode3Holds", 0x31, 0x40, 0, 0, 0x10, 0x00, 10, 0, 0, 0x10, 0x00, 0x00},
};

INSTANTIATE_TEST_SUITE_P(Table, Mcs51Timers, ::testing::ValuesIn(kTimerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- interrupts -----------------------------------------------------------------------------

class Mcs51Interrupts : public ::testing::Test {
protected:
    Mcs51Interrupts() {
        std::fill(bus.code.begin(), bus.code.end(), 0x00);
        for (uint16_t v : {0x03, 0x0B, 0x13, 0x1B, 0x23})
            bus.code[v] = 0x32;  // RETI
        bus.code[0x0100] = 0x80; // main: SJMP $ at 0100h after NOPs from 0080h
        bus.code[0x0101] = 0xFE;
        cpu.setPc(0x0080);
    }
    TestBus bus;
    Mcs51 cpu{bus};
};

TEST_F(Mcs51Interrupts, TimerInterruptEntersVectorAndClearsFlag) {
    cpu.setSfr(IE, 0x82);
    cpu.step(); // the write to IE above was not an instruction: nothing blocks
    cpu.setSfr(TCON, 0x20);
    EXPECT_EQ(cpu.step(), 2);
    EXPECT_EQ(cpu.pc(), 0x000B);
    EXPECT_EQ(cpu.sfr(TCON) & 0x20, 0);
    EXPECT_EQ(cpu.sp(), 0x09);
    EXPECT_EQ(cpu.iram(0x08), 0x81); // return address low, then high
    EXPECT_EQ(cpu.iram(0x09), 0x00);
    cpu.step(); // RETI
    EXPECT_EQ(cpu.pc(), 0x0081);
    EXPECT_EQ(cpu.sp(), 0x07);
}

TEST_F(Mcs51Interrupts, OneInstructionRunsAfterRetiBeforeTheNextInterrupt) {
    bus.code[0x0B] = 0xD2; // SETB TF0; RETI
    bus.code[0x0C] = 0x8D;
    bus.code[0x0D] = 0x32;
    cpu.setSfr(IE, 0x82);
    cpu.setSfr(TCON, 0x20);
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x000B);
    cpu.step(); // SETB TF0: the same level is in service, no nesting
    EXPECT_EQ(cpu.pc(), 0x000D);
    cpu.step(); // RETI
    EXPECT_EQ(cpu.pc(), 0x0080);
    cpu.step(); // one main instruction
    EXPECT_EQ(cpu.pc(), 0x0081);
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x000B);
}

TEST_F(Mcs51Interrupts, WriteToIeOrIpDelaysTheInterruptByOneInstruction) {
    // TF0 waits for EA. MOV IE,#82h; MOV IP,#02h; NOP; NOP
    bus.load(0x0080, {0x75, 0xA8, 0x82, 0x75, 0xB8, 0x02, 0x00, 0x00});
    cpu.setSfr(TCON, 0x20);
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x0083); // after the write to IE the next instruction still runs
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x0086); // and after the write to IP too
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x0087);
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x000B);
}

TEST_F(Mcs51Interrupts, HighPriorityNestsLowPriorityWaits) {
    cpu.setSfr(IE, 0x9A);                 // EA, ES, ET1, ET0
    cpu.setSfr(IP, 0x10);                 // serial port high
    cpu.setSfr(TCON, 0xA0);               // TF0 and TF1: TF0 comes first in the polling order
    bus.load(0x000B, {0x00, 0x00, 0x32}); // the timer 0 handler: NOP; NOP; RETI
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x000B);
    cpu.step(); // a low-priority interrupt is in service: TF1 waits
    EXPECT_EQ(cpu.pc(), 0x000C);
    cpu.serialReceive(0x55);
    cpu.step(); // the high-priority serial interrupt nests
    EXPECT_EQ(cpu.pc(), 0x0023);
    EXPECT_EQ(cpu.sfr(SCON) & 0x01, 0x01); // RI is left for the handler
    cpu.setSfr(SCON, 0x00);
    cpu.step(); // RETI from the serial handler, back into the timer 0 handler
    EXPECT_EQ(cpu.pc(), 0x000C);
    cpu.step();
    cpu.step(); // RETI: one main instruction, then TF1
    EXPECT_EQ(cpu.pc(), 0x0080);
    cpu.step();
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x001B);
    EXPECT_EQ(cpu.sfr(TCON) & 0xA0, 0);
}

TEST_F(Mcs51Interrupts, ExternalInterruptEdgeAndLevel) {
    uint8_t p3 = 0xFF;
    bus.pins = [&p3](int port, uint8_t latch) { return port == 3 ? p3 : latch; };
    cpu.setSfr(IE, 0x81);   // EA, EX0
    cpu.setSfr(TCON, 0x01); // IT0: falling edge
    cpu.step();
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x0082);
    p3 = 0xFB; // INT0 falls
    cpu.step();
    EXPECT_EQ(cpu.sfr(TCON) & 0x02, 0x02);
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x0003);
    EXPECT_EQ(cpu.sfr(TCON) & 0x02, 0); // cleared on entry
    cpu.step();                         // RETI; the pin stays low: no new edge
    cpu.step();
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x0085);

    cpu.setSfr(TCON, 0x00); // level-triggered: a low pin keeps requesting
    cpu.step();
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x0003);
    p3 = 0xFF;
    cpu.step(); // RETI
    cpu.step();
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x0088);
    EXPECT_EQ(cpu.sfr(TCON) & 0x02, 0);
}

TEST_F(Mcs51Interrupts, NothingIsTakenWithoutEa) {
    cpu.setSfr(IE, 0x1F);
    cpu.setSfr(TCON, 0xAA);
    cpu.serialReceive(1);
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x0081);
}

// --- running and reset ----------------------------------------------------------------------

TEST(Mcs51Run, StopsOnConditionOrCycleBudget) {
    TestBus bus;
    std::fill(bus.code.begin(), bus.code.end(), 0x00);
    Mcs51 cpu(bus);
    int checks = 0;
    EXPECT_EQ(cpu.run(1000, [&] { return ++checks > 5; }), 5u);
    EXPECT_EQ(cpu.pc(), 5);
    EXPECT_EQ(cpu.run(0, [] { return false; }), 0u);
    bus.load(0x10, {0x90, 0x00, 0x00, 0x00}); // a 2-cycle instruction may end past the budget
    cpu.setPc(0x10);
    EXPECT_EQ(cpu.run(1, nullptr), 2u);
    EXPECT_EQ(cpu.cycles(), 7u);
}

TEST(Mcs51Run, ResetRestoresRegistersAndTellsTheBus) {
    TestBus bus;
    Mcs51 cpu(bus);
    EXPECT_TRUE(bus.latches.empty()); // the constructor stays quiet
    cpu.setSfr(SP, 0x40);
    cpu.setSfr(P1, 0x00);
    cpu.setSfr(PSW, 0x18);
    cpu.setIram(0x30, 0x12);
    cpu.setPc(0x1234);
    cpu.step();
    bus.latches.clear();
    cpu.reset();
    EXPECT_EQ(cpu.pc(), 0);
    EXPECT_EQ(cpu.sp(), 0x07);
    EXPECT_EQ(cpu.psw(), 0x00);
    EXPECT_EQ(cpu.cycles(), 0u);
    for (uint8_t p : {uint8_t(0x80), P1, P2, P3})
        EXPECT_EQ(cpu.sfr(p), 0xFF);
    EXPECT_EQ(cpu.iram(0x30), 0x12);
    ASSERT_EQ(bus.latches.size(), 4u);
    EXPECT_EQ(bus.latches[1], std::make_pair(1, uint8_t(0xFF)));
}

} // namespace
} // namespace kkm::sim::test
