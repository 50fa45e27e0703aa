// The Q47 board behind the command-set firmware, driven as the test station drives it: keyboard
// and LEDs, RAM and flash tests with their faults, the clock on the virtual clock, the display,
// and what survives a CPU reset.
#include "Q47Fixture.h"
#include "sim/q47/Q47Faults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace q47test {
namespace {

// --- Keyboard matrix and LED latch ---------------------------------------------------------

class Keyboard : public Q47Bench {
protected:
    // One column of the keyboard window's scan: the pressed sense lines of column mask m.
    uint8_t scan(TMK_Q47& l, uint8_t m) {
        // The sense lines show pressed keys only while the strobe on P1.2 is low, and they read
        // FFh while it is high, so the read sits between the falling and the rising edge. Port 2
        // takes the column mask inverted, so column m is driven low. The strobe is left high
        // again, which is the state the next scan starts from. A pressed line reads 0, so
        // inverting and keeping the five sense lines gives a set bit per pressed key.
        EXPECT_TRUE(l.WritePort(0, 0xFF));
        EXPECT_TRUE(l.WritePort(2, static_cast<uint8_t>(~m)));
        uint8_t v = 0;
        EXPECT_TRUE(l.WriteBit(1, 2, 1));
        EXPECT_TRUE(l.WriteBit(1, 2, 0));
        EXPECT_TRUE(l.ReadPorts(0, v));
        EXPECT_TRUE(l.WriteBit(1, 2, 1));
        return static_cast<uint8_t>(~v & 0x1F);
    }
};

// board.press takes a column index and a sense line. Index 3 is scanned with mask 08h and index 6
// with mask 40h.
TEST_F(Keyboard, PressedKeysShowOnlyInTheirColumn) {
    TMK_Q47& l = link();
    board.press(3, 2); // column 08h, sense line 2: "9"
    board.press(3, 4); // same column, line 4: "ВТ"
    board.press(6, 0); // column 40h, line 0: "0"
    EXPECT_EQ(scan(l, 0x08), 0x14);
    EXPECT_EQ(scan(l, 0x40), 0x01);
    // The other scanned columns must show nothing, so a key is never seen outside its own column.
    for (uint8_t m : {0x01, 0x02, 0x04, 0x10, 0x20})
        EXPECT_EQ(scan(l, m), 0x00) << int(m);
    // Releasing one of two keys in a column leaves only the other key's bit.
    board.release(3, 4);
    EXPECT_EQ(scan(l, 0x08), 0x04);
}

// With the strobe left high, the pressed key at column 01h (port 2 = FEh) does not show: port 0
// reads FFh.
TEST_F(Keyboard, SenseLinesReadHighWhileTheStrobeIsHigh) {
    TMK_Q47& l = link();
    board.press(0, 0);
    ASSERT_TRUE(l.WritePort(0, 0xFF));
    ASSERT_TRUE(l.WritePort(2, 0xFE));
    ASSERT_TRUE(l.WriteBit(1, 2, 1));
    uint8_t v = 0;
    ASSERT_TRUE(l.ReadPorts(0, v));
    EXPECT_EQ(v, 0xFF);
}

// The LEDs are driven low in the five low bits of port 0, so lighting 10h means writing 0Fh. The
// value reaches the latch only on a rising-then-falling pulse of P1.4, and it stays there after
// port 0 changes.
TEST_F(Keyboard, LedLatchTakesPortZeroOnTheP14Pulse) {
    TMK_Q47& l = link();
    EXPECT_EQ(board.litLeds(), 0);
    ASSERT_TRUE(l.WriteBit(1, 4, 0)); // P1.4 comes out of reset high: the latch follows P0
    for (uint8_t led : {0x10, 0x08, 0x01}) {
        ASSERT_TRUE(l.WritePort(0, static_cast<uint8_t>(~led & 0x1F)));
        // P1.4 is still low, so the new port 0 value must not have been taken yet.
        EXPECT_NE(board.litLeds(), led) << "nothing latched before the pulse";
        ASSERT_TRUE(l.WriteBit(1, 4, 1));
        ASSERT_TRUE(l.WriteBit(1, 4, 0));
        EXPECT_EQ(board.litLeds(), led);
        // Port 0 goes back to all-high after the pulse, and the lit LEDs must not change.
        ASSERT_TRUE(l.WritePort(0, 0xFF));
        EXPECT_EQ(board.litLeds(), led) << "the latch holds";
    }
}

// --- RAM tests --------------------------------------------------------------------------------

struct RamCase {
    const char* name;
    // The fault is applied to the board after the link is opened and before any test runs.
    std::function<void(Q47Board&)> breakIt;
    // Expected results of tests 1, 2, 3 and 4 (with 00h, 55h, AAh, FFh).
    std::array<uint8_t, 7> results;
};

// Each RamCase runs as its own test with a fresh bench, named by its name field.
class RamTests : public Q47Bench, public ::testing::WithParamInterface<RamCase> {};

TEST_P(RamTests, FindTheirFault) {
    TMK_Q47& l = link();
    GetParam().breakIt(board);
    // Each pair is a test number and its pattern. Test 4 runs four times, once for each pattern.
    const std::pair<uint8_t, uint8_t> calls[7] = {{1, 0x00}, {2, 0x00}, {3, 0x00}, {4, 0x00},
                                                  {4, 0x55}, {4, 0xAA}, {4, 0xFF}};
    for (int i = 0; i < 7; ++i) {
        // Set to EEh before the call, so an answer that leaves r unwritten fails the comparison.
        uint8_t r = 0xEE;
        ASSERT_TRUE(l.TestRam(calls[i].first, calls[i].second, r));
        EXPECT_EQ(r, GetParam().results[i]) << "step " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Q47, RamTests,
    ::testing::Values(
        RamCase{"Healthy", [](Q47Board&) {}, {0, 0, 0, 0, 0, 0, 0}},
        RamCase{"DataBit5StuckLow",
                [](Q47Board& b) { b.ramDataBitsStuckLow = 0x20; },
                {1, 0, 0, 0, 0, 1, 1}},
        RamCase{"AddressLine3Stuck",
                [](Q47Board& b) { b.ramAddressLineStuck = 3; },
                {0, 1, 0, 0, 0, 0, 0}},
        RamCase{"AddressLine12Stuck",
                [](Q47Board& b) { b.ramAddressLineStuck = 12; },
                {0, 0, 1, 0, 0, 0, 0}},
        RamCase{"BadCell", [](Q47Board& b) { b.ramBadCell = 0x7001; }, {0, 0, 0, 1, 1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Flash tests as the station's flash test runs them ---------------------------------------

struct FlashCase {
    const char* name;
    std::function<void(Q47Board&)> breakIt;
    // The name step() returns for the step that fails: "erase chip", "test 1", "test 2/n" or "test
    // 3/n".
    const char* firstFault; // the step that fails, empty when all pass
};

class FlashTests : public Q47Bench, public ::testing::WithParamInterface<FlashCase> {
protected:
    // The sequence of the station's flash test; returns the first failing step.
    std::string run(TMK_Q47& l) {
        // The status byte that every step writes, read by step() right after each call.
        uint8_t s = 0;
        // A link failure fails the test through the expectation. The step's name comes back only
        // when the firmware reports a nonzero status, and that stops the sequence.
        const auto step = [&](bool ok, const std::string& name) {
            EXPECT_TRUE(ok) << name << ": link failed";
            return s == 0 ? std::string() : name;
        };
        std::string f;
        // The whole chip (sector FFh) is erased before test 1.
        if (!(f = step(l.EraseSector(0xFF, s), "erase chip")).empty() ||
            !(f = step(l.TestFlash(1, 0, s), "test 1")).empty())
            return f;
        // The eight sectors are each erased and then given test 2, one at a time.
        for (uint8_t sector = 0; sector < 8; ++sector) {
            if (!(f = step(l.EraseSector(sector, s), "erase " + std::to_string(sector))).empty() ||
                !(f = step(l.TestFlash(2, sector, s), "test 2/" + std::to_string(sector))).empty())
                return f;
        }
        // A second chip erase comes before test 3 runs over every sector.
        if (!(f = step(l.EraseSector(0xFF, s), "erase chip")).empty())
            return f;
        for (uint8_t sector = 0; sector < 8; ++sector) {
            if (!(f = step(l.TestFlash(3, sector, s), "test 3/" + std::to_string(sector))).empty())
                return f;
        }
        // An empty string means every step passed. It matches the "" of the healthy case.
        return {};
    }
};

TEST_P(FlashTests, StopAtTheStepThatShowsTheFault) {
    TMK_Q47& l = link();
    GetParam().breakIt(board);
    EXPECT_EQ(run(l), GetParam().firstFault);
}

INSTANTIATE_TEST_SUITE_P(
    Q47, FlashTests,
    ::testing::Values(FlashCase{"Healthy", [](Q47Board&) {}, ""},
                      FlashCase{"JumperX1Missing",
                                [](Q47Board& b) { b.flashWriteProtected = true; }, "erase chip"},
                      FlashCase{"DataBit0StuckLow",
                                [](Q47Board& b) { b.flashDataBitsStuckLow = 0x01; }, "test 1"},
                      FlashCase{"Sector6WillNotErase",
                                [](Q47Board& b) { b.unerasableSectors = {6}; }, "erase chip"},
                      FlashCase{"AddressLine9Stuck",
                                [](Q47Board& b) { b.flashAddressLineStuck = 9; }, "test 2/0"},
                      FlashCase{"AddressLine15Stuck",
                                [](Q47Board& b) { b.flashAddressLineStuck = 15; }, "test 3/0"},
                      FlashCase{"AddressLine16Stuck",
                                [](Q47Board& b) { b.flashAddressLineStuck = 16; }, "test 3/0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Q47Bench, FlashTestsLeaveNoTraceAfterTheFinalErase) {
    TMK_Q47& l = link();
    uint8_t s = 0;
    ASSERT_TRUE(l.EraseSector(0xFF, s));
    ASSERT_TRUE(l.TestFlash(1, 0, s));
    // Test 1 has left data in the chip, so the final erase has something to remove.
    ASSERT_NE(board.flashRead(0, 0), 0xFF);
    ASSERT_TRUE(l.EraseSector(0xFF, s));
    // The two 64 KiB banks together make 20000h bytes, and all of them must be back to FFh.
    EXPECT_EQ(board.flashBank(0) + board.flashBank(1), QByteArray(0x20000, char(0xFF)));
}

// --- Clock on the virtual clock --------------------------------------------------------------

uint8_t bcd(int v) {
    // Packs a value from 0 to 99 into two BCD digits, for example 59 → (5 << 4) | 9 = 59h.
    return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

TEST_F(Q47Bench, ClockCountsVirtualSeconds) {
    TMK_Q47& l = link();
    uint8_t s = 0xEE;
    // Operation 0 writes register 0 (seconds). Writing 00h, with bit 7 clear, sets the seconds to
    // 0 and lets the clock run.
    ASSERT_TRUE(l.TimerCommand(0, 0x00, s));
    ASSERT_EQ(s, 0);
    // Ten virtual seconds pass, so the seconds register reads 10h in BCD.
    clock.sleep(10000);
    QByteArray regs;
    ASSERT_TRUE(l.ReadClock(regs, s));
    ASSERT_EQ(s, 0);
    EXPECT_EQ(static_cast<uint8_t>(regs[0]), 0x10);
}

// A dead oscillator leaves the seconds at 00h. A clock running 1.2 times fast counts 12 in 10 s
// (12h), and one at 0.8 counts 8 (08h).
TEST_F(Q47Bench, ClockFaultsShowInTheSeconds) {
    for (auto [dead, rate, seconds] : {std::tuple{true, 1.0, 0x00}, std::tuple{false, 1.2, 0x12},
                                       std::tuple{false, 0.8, 0x08}}) {
        // A new link is opened on each pass, and the faults are set again before the clock is
        // restarted.
        TMK_Q47& l = link();
        board.rtc.oscillatorDead = dead;
        board.rtc.rate = rate;
        uint8_t s = 0;
        ASSERT_TRUE(l.TimerCommand(0, 0x00, s));
        clock.sleep(10000);
        QByteArray regs;
        ASSERT_TRUE(l.ReadClock(regs, s));
        EXPECT_EQ(static_cast<uint8_t>(regs[0]), seconds) << rate;
    }
}

TEST_F(Q47Bench, ClockCarriesIntoTheNextYearAndHonoursTheHaltBit) {
    TMK_Q47& l = link();
    // The registers are, in order: seconds, minutes, hours, day of week, date, month, year and a
    // last byte. The day of week wraps from 7 to 1.
    board.rtc.setTime({bcd(59), bcd(59), bcd(23), 7, bcd(31), bcd(12), bcd(99), 0});
    clock.sleep(1000);
    QByteArray regs;
    uint8_t s = 0;
    ASSERT_TRUE(l.ReadClock(regs, s));
    // One second after 23:59:59 on 31.12.99, every field rolls over: 00:00:00, day 1, 01.01, year
    // 00.
    EXPECT_EQ(regs.toHex(' '), QByteArray("00 00 00 01 01 01 00 00"));

    // Seconds written with bit 7 set stop the clock; the time stands.
    ASSERT_TRUE(l.TimerCommand(0, 0x80 | 0x30, s));
    // The clock is halted with seconds 30h, so after 5 s the register still reads 80h | 30h = B0h.
    clock.sleep(5000);
    ASSERT_TRUE(l.ReadClock(regs, s));
    EXPECT_EQ(static_cast<uint8_t>(regs[0]), 0xB0);
}

TEST_F(Q47Bench, ClockLeapDay) {
    // Year 24 is a leap year, so 28 February rolls to the 29th and not to 1 March.
    board.rtc.setTime({bcd(59), bcd(59), bcd(23), 1, bcd(28), bcd(2), bcd(24), 0});
    clock.sleep(1000);
    EXPECT_EQ(board.rtc.time()[4], bcd(29));
    // One more virtual day, 86 400 000 ms, moves the date from 29 February to 1 March.
    clock.sleep(24 * 3600 * 1000.0);
    EXPECT_EQ(board.rtc.time()[4], bcd(1));
    EXPECT_EQ(board.rtc.time()[5], bcd(3));
}

// --- Display ---------------------------------------------------------------------------------

TEST_F(Q47Bench, DisplayHoldsTheLastTwelveBytes) {
    TMK_Q47& l = link();
    QByteArray digits;
    for (uint8_t b : {0xBB, 0xA0, 0x9D, 0xBC, 0xA6, 0x3E, 0x3F, 0xB0, 0xBF, 0xBE, 0x40, 0x00})
        digits.append(static_cast<char>(b));
    uint8_t s = 0xEE;
    // The status must be 0 before the write, so the later status 3 comes from the bus fault alone.
    ASSERT_TRUE(l.IndicatorStatus(s));
    EXPECT_EQ(s, 0);
    ASSERT_TRUE(l.IndicatorWrite(digits, s));
    EXPECT_EQ(s, 0);
    // The display holds exactly the twelve bytes sent, in the order they were sent.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(board.display.data()), 12), digits);

    // Once the display stops answering, a write reports status 3 and the twelve bytes shown before
    // stay on the display.
    board.displayBus = I2cFault::NoAnswer;
    ASSERT_TRUE(l.IndicatorWrite(QByteArray(12, char(0xFF)), s));
    EXPECT_EQ(s, 3);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(board.display.data()), 12), digits);
}

// --- The board outlives the firmware ---------------------------------------------------------

TEST_F(Q47Bench, FlashJournalAndClockSurviveACpuReset) {
    TMK_Q47& l = link();
    bool failed = true;
    // 64 bytes of 42h go to address 0040h of bank 0, and they are read back after the reset.
    ASSERT_TRUE(l.WriteFlashBlock(0x0040, 0, QByteArray(64, 0x42), failed));
    uint8_t s = 0;
    // Flag 0 fills the journal chip with 00h and verifies it. Only the verify phase is repeated
    // after the reset.
    ASSERT_TRUE(l.FillJournalChip(0x00, 0, s));
    // Operation 1 writes register 1 (minutes), which is read back as regs[1].
    ASSERT_TRUE(l.TimerCommand(1, bcd(42), s));
    // Port 3 is driven to 00h, so the reset can be seen to bring its latch back to FFh.
    ASSERT_TRUE(l.WritePort(3, 0x00));
    // The link is closed before the reset, so a new link can open the same port afterwards.
    l.Close();

    // The CPU is held in reset for 100 virtual ms while the board keeps its state.
    cpu.holdReset();
    clock.sleep(100);
    cpu.releaseReset();
    EXPECT_EQ(firmware()->latches[3], 0xFF) << "port latches come out of reset high";

    TMK_Q47& again = link();
    QByteArray block;
    ASSERT_TRUE(again.ReadFlashBlock(0x0040, 0, block));
    EXPECT_EQ(block, QByteArray(64, 0x42));
    // Flag 1 only verifies. Status 0 means every cell still holds the 00h written before the
    // reset.
    ASSERT_TRUE(again.FillJournalChip(0x00, 1, s));
    EXPECT_EQ(s, 0) << "the chip still holds the 00h fill";
    QByteArray regs;
    ASSERT_TRUE(again.ReadClock(regs, s));
    EXPECT_EQ(static_cast<uint8_t>(regs[1]), bcd(42));
}

TEST_F(Q47Bench, AResetDuringAnEraseDropsItsAnswer) {
    TMK_Q47& l = link();
    // The CPU is reset 100 ms into a chip erase: no answer may come from the dead firmware.
    clock.schedule(100, [this] { cpu.holdReset(); });
    // Preset to EEh, so it shows that no status was written when the call fails.
    uint8_t s = 0xEE;
    EXPECT_FALSE(l.EraseSector(0xFF, s));
    EXPECT_EQ(s, 0xEE);
    // The request's echo is the only byte that arrives. The erase answer never does, because the
    // firmware was reset.
    EXPECT_EQ(received().size(), 1) << "only the echo came";
}

// The frame is the ReadPorts port 0 request with its check byte set to 00h instead of F2h.
TEST_F(Q47Bench, FramesWithABadCheckAreIgnored) {
    TMK_Q47& l = link();
    // A garbled request: the firmware drops it and answers the next good one.
    QByteArray bad = QByteArray::fromHex("0904000000000000000000");
    // The bytes are written straight to the simulated port, so the link's own framing and check
    // are bypassed.
    ASSERT_TRUE(static_cast<SimPort*>(l.port())->write(
        reinterpret_cast<const uint8_t*>(bad.constData()), static_cast<int>(bad.size())));
    // The firmware gets 100 virtual ms to take the frame and drop it.
    clock.sleep(100);
    EXPECT_EQ(board.badFrames, 1);
    uint8_t v = 0;
    // The next well-formed request is still answered after the dropped one.
    EXPECT_TRUE(l.ReadPorts(0, v));
}

} // namespace
} // namespace q47test

namespace q47test {
namespace {

// --- Kept between benchsim runs, and its fault options ---------------------------------------

TEST_F(Q47Bench, JournalAndClockAreKeptInTheStateFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A journal fill and a date in a leap year give the saved state values that can be checked.
    board.journal.fill(0x11);
    board.rtc.setDateTime(2024, 2, 29, 12, 34, 56);
    ASSERT_TRUE(board.saveState(dir.path()));

    // A second board with its own clock and flash shares no state with the bench, so everything it
    // has comes from the folder.
    VirtualClock otherClock;
    ExternalFlash otherFlash;
    Q47Board kept(otherClock, otherFlash);
    ASSERT_TRUE(kept.loadState(dir.path()));
    EXPECT_EQ(kept.journal, board.journal);
    const auto t = kept.rtc.time();
    EXPECT_EQ(t[4], 0x29);
    EXPECT_EQ(t[5], 0x02);
    // The day-of-week register is worked out from the date when it is set from a calendar date.
    EXPECT_EQ(t[3], 4) << "29.02.2024 was a Thursday";
    EXPECT_EQ(t[2], 0x12);

    // The journal file is cut to five bytes, and loading the folder must then fail.
    QFile cut(QDir(dir.path()).filePath("journal-chip.bin"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write("short");
    cut.close();
    EXPECT_FALSE(kept.loadState(dir.path()));
}

TEST_F(Q47Bench, FaultOptionsReachTheBoardAndTheLink) {
    QString error;
    // Each option in the first list must be accepted, and the failing option is printed with its
    // error text.
    for (const char* f : {"no-clock", "unerasable=5", "stuck-key=3:2", "ram-address=12:0",
                          "status=0C:04", "name=КИА-Q47"})
        ASSERT_TRUE(applyQ47Fault(board, QString::fromUtf8(f), error)) << f << error.toStdString();
    // Each option in the second list must be refused, and each must leave an error text.
    for (const char* f : {"unerasable=8", "ram-bit=3:1", "stuck-key=7:0", "status=0C", "bogus"}) {
        EXPECT_FALSE(applyQ47Fault(board, QString::fromUtf8(f), error)) << f;
        EXPECT_FALSE(error.isEmpty());
    }
    TMK_Q47& l = link();
    // The name option changes what the name request answers, and Open stores that as DeviceName.
    EXPECT_EQ(l.DeviceName, QStringLiteral("КИА-Q47"));
    uint8_t s = 0;
    // status=0C:04 forces status 4 on command 0Ch, which is the command TestBfpLink sends.
    ASSERT_TRUE(l.TestBfpLink(s));
    EXPECT_EQ(s, 4);
    QByteArray regs;
    // no-clock makes any clock access report status 3.
    ASSERT_TRUE(l.ReadClock(regs, s));
    EXPECT_EQ(s, 3);
    // unerasable=5 makes the erase of sector 5 report status 1.
    ASSERT_TRUE(l.EraseSector(5, s));
    EXPECT_EQ(s, 1);
    // ram-address=12:0 makes test 3 fail, as in the AddressLine12Stuck RAM case.
    ASSERT_TRUE(l.TestRam(3, 0, s));
    EXPECT_EQ(s, 1);
}

TEST_F(Q47Bench, SilentAfterCountsTheFramesFromTheStart) {
    QString error;
    ASSERT_TRUE(applyQ47Fault(board, "silent-after=3", error));
    TMK_Q47& l = link(); // the ping and the name
    // The third frame since start is the last one answered. The fourth gets no answer, and the
    // link reports ErrAnswer.
    EXPECT_TRUE(l.WritePort(0, 0xFF));
    EXPECT_FALSE(l.WritePort(0, 0xFF));
    EXPECT_EQ(l.LastError, ErrAnswer);
}

} // namespace
} // namespace q47test
