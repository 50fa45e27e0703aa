// The board's devices as the frames' 8051 code meets them: I2C chips, clock, displays, keyboard,
// external RAM, the banked flash, the buzzer, and the faults of each.
#include "BoardBench.h"
#include "Frames.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kkm;
using namespace kkm::sim;
using namespace kkm::sim::testing;

namespace {

// Picks the frame variant: the plain 52TR reaches its indicators and keyboard through ports, the
// 52TR-01 through external memory, and on the 52TR the fiscal block shares the journal chip's bus.
bool is52tr(Model m) {
    return m == Model::Tr52;
}

// I2cRead64 / I2cWriteBytes for a device on P3.4/P3.5 (the templates carry A6h/A7h).
QByteArray i2cRead(uint8_t dev, uint16_t addr) {
    // Template offsets: 18 carries the write address, 113 the read address (dev|1), 55 the high
    // address byte and 77 the low one. Device A6h at 0123h gives A6h, A7h, 01h, 23h.
    return patched(frames::kI2cRead64,
                   {{18, dev}, {113, dev | 1}, {55, addr >> 8}, {77, addr & 0xFF}});
}
// Offset 107 carries the one byte written.
QByteArray i2cWrite(uint8_t dev, uint16_t addr, uint8_t value) {
    return patched(frames::kI2cWriteBytes,
                   {{18, dev}, {55, addr >> 8}, {77, addr & 0xFF}, {107, value}});
}

// Each test runs once per model on a fresh Bench.
class DevicesTest : public ::testing::TestWithParam<Model> {
protected:
    DevicesTest() : b(GetParam()) {}
    Bench b;
};

} // namespace

TEST_P(DevicesTest, JournalChipWrittenAndReadThroughTheI2cFrames) {
    // The device address comes from the model's profile, not from the template.
    const uint8_t dev = b.board().profile().journalAddress;
    // Acceptance, status 11h, and the monitor's closing byte after the jump back.
    EXPECT_EQ(b.exchange(i2cWrite(dev, 0x0123, 0x5A), 3, 800), hex("01 11 01"));
    // The chip is looked at only after 20 ms more of virtual time.
    b.clock().advance(20);
    EXPECT_EQ(static_cast<uint8_t>(b.board().journal().bytes()[0x123]), 0x5A);

    // The page is filled directly, without the bus, with 80h to BFh, so the reply can be compared
    // with the chip itself.
    QByteArray& chip = b.board().journal().bytes();
    for (int i = 0; i < 64; ++i)
        chip[0x100 + i] = static_cast<char>(0x80 + i);
    // 66 bytes: acceptance, status 11h, then the 64 bytes of the page.
    const QByteArray reply = b.exchange(i2cRead(dev, 0x0100), 66, 2000);
    ASSERT_EQ(reply.size(), 66);
    EXPECT_EQ(reply.left(2), hex("01 11"));
    EXPECT_EQ(reply.mid(2), chip.mid(0x100, 64));
    // Another device address on that bus is nobody.
    EXPECT_EQ(b.exchange(i2cRead(0xA0, 0), 3, 800), hex("01 03"));
}

// One bus fault at a time, each cleared before the next: SDA stuck gives status 01h, SCL stuck
// 02h, and a missing chip 03h.
TEST_P(DevicesTest, I2cBusFaultsGiveTheirStatuses) {
    const uint8_t dev = b.board().profile().journalAddress;
    b.board().journalBus().setSdaStuckLow(true);
    EXPECT_EQ(b.exchange(i2cRead(dev, 0), 3, 800), hex("01 01"));
    b.board().journalBus().setSdaStuckLow(false);
    b.board().journalBus().setSclStuckLow(true);
    EXPECT_EQ(b.exchange(i2cRead(dev, 0), 3, 800), hex("01 02"));
    b.board().journalBus().setSclStuckLow(false);
    b.board().journal().absent = true;
    EXPECT_EQ(b.exchange(i2cRead(dev, 0), 3, 800), hex("01 03"));
}

// The pattern i ^ (i >> 8) makes the bytes at 0100h differ from those of block 0, so a read from
// the wrong block would show.
TEST_P(DevicesTest, FiscalBlockOnItsPinsOpensWithTheCrcOfBlockZero) {
    FiscalBlock& fb = b.board().fiscal();
    for (int i = 0; i < FiscalBlock::kMemorySize; ++i)
        fb.memory()[i] = static_cast<char>(i ^ (i >> 8));
    // 52TR: on the journal chip's bus; 52TR-01: on P3.2/P3.3.
    const auto pins = [this](const QByteArray& f) { return is52tr(GetParam()) ? f : onP32(f); };

    // Block 0 is readable while the rest is closed.
    QByteArray reply = b.exchange(pins(i2cRead(0xA6, 0x0000)), 66, 2000);
    EXPECT_EQ(reply.mid(2), fb.memory().left(64));
    reply = b.exchange(pins(i2cRead(0xA6, 0x0100)), 66, 2000);
    EXPECT_EQ(reply.mid(2), QByteArray(64, char(0xFF))) << "closed until the CRC is written";

    // CRC over the first 256 bytes, written to 8000h: offsets 55 and 77 hold address 80h and 00h,
    // and 107 and 129 the CRC's high and low bytes.
    const uint16_t crc =
        FiscalBlock::crc16(reinterpret_cast<const uint8_t*>(fb.memory().constData()), 256);
    EXPECT_EQ(
        b.exchange(pins(patched(frames::kFiscalWrite,
                                {{55, 0x80}, {77, 0x00}, {107, crc >> 8}, {129, crc & 0xFF}})),
                   3, 1500),
        hex("01 11 01"));
    EXPECT_TRUE(fb.isOpen());
    reply = b.exchange(pins(i2cRead(0xA6, 0x0100)), 66, 2000);
    EXPECT_EQ(reply.mid(2), fb.memory().mid(0x100, 64));

    // An absent fiscal block answers like an absent journal chip, with status 03h.
    fb.absent = true;
    EXPECT_EQ(b.exchange(pins(i2cRead(0xA6, 0)), 3, 800), hex("01 03"));
}

TEST_P(DevicesTest, ClockChipCountsInVirtualTimeAndItsFaults) {
    // Writes 00h to register 0 (offset 55 the register, 85 the value).
    const auto setSeconds = [this] {
        return b.exchange(patched(frames::kWriteClockByte, {{55, 0}, {85, 0}}), 2, 500);
    };
    const auto seconds = [this] {
        // A 10-byte reply is acceptance, status, then eight registers; r[2] is register 0. A short
        // reply gives -1.
        const QByteArray r = b.exchange(patched(frames::kReadClock, {{55, 0}}), 10, 500);
        return r.size() == 10 ? static_cast<uint8_t>(r[2]) : -1;
    };
    // WriteClockByte jumps back to the monitor silently: no closing byte.
    EXPECT_EQ(setSeconds(), hex("01 11"));
    // 10000 ms of virtual time reads back as 10h: ten seconds in BCD.
    b.clock().advance(10000);
    EXPECT_EQ(seconds(), 0x10);

    // At rate 1.5 the same 10000 ms count 15 seconds, read as 15h.
    b.board().clockChip().rate = 1.5;
    setSeconds();
    b.clock().advance(10000);
    EXPECT_EQ(seconds(), 0x15);

    // A stopped chip keeps the 00h just written.
    b.board().clockChip().stopped = true;
    setSeconds();
    b.clock().advance(10000);
    EXPECT_EQ(seconds(), 0x00);

    b.board().clockChip().absent = true;
    EXPECT_EQ(setSeconds(), hex("01 03"));
}

// 23:59:58 on 28 February 2024 plus 3 s gives 00:00:01 on the 29th, read in BCD from registers 0,
// 1, 2, 4 and 5.
TEST_P(DevicesTest, ClockRegistersCarryIntoMinutesHoursAndDate) {
    ClockChip& c = b.board().clockChip();
    c.setTime(2024, 2, 28, 23, 59, 58);
    b.clock().advance(3000);
    const auto r = c.registers();
    EXPECT_EQ(r[0], 0x01);
    EXPECT_EQ(r[1], 0x00);
    EXPECT_EQ(r[2], 0x00);
    EXPECT_EQ(r[4], 0x29); // leap year
    EXPECT_EQ(r[5], 0x02);
}

// `ports` chooses between the port-driven and the external-memory indicator frames; display 1 is
// addressed as 88h or D0h, display 0 as 84h or C0h.
TEST_P(DevicesTest, DisplayCharactersLandInDdram) {
    const bool ports = is52tr(GetParam());
    // The byte returned is the display's status read before the command: busy flag in bit 7,
    // address counter below.
    const auto command = [&](int display, uint8_t cmd) {
        QByteArray f =
            ports ? patched(frames::kIndicatorCommand,
                            {{7, display ? 0x88 : 0x84}, {29, display ? 0x88 : 0x84}, {32, cmd}})
                  : patched(frames::kIndicatorCommandXdata,
                            {{7, display ? 0xD0 : 0xC0}, {21, display ? 0xD0 : 0xC0}, {24, cmd}});
        const QByteArray r = b.exchange(f, 2, 500);
        return r.size() == 2 ? static_cast<uint8_t>(r[1]) : -1;
    };
    // Differs from a command only in the register-select byte: 28h at offset 26, or 01h at offset
    // 18.
    const auto data = [&](int display, uint8_t v) {
        QByteArray f = ports ? patched(frames::kIndicatorCommand, {{7, display ? 0x88 : 0x84},
                                                                   {29, display ? 0x88 : 0x84},
                                                                   {26, 0x28},
                                                                   {32, v}})
                             : patched(frames::kIndicatorCommandXdata, {{7, display ? 0xD0 : 0xC0},
                                                                        {21, display ? 0xD0 : 0xC0},
                                                                        {18, 0x01},
                                                                        {24, v}});
        const QByteArray r = b.exchange(f, 2, 500);
        return r.size() == 2 ? static_cast<uint8_t>(r[1]) : -1;
    };
    // 38h sets two lines, 01h clears, 80h+3 moves the address counter to 3.
    EXPECT_EQ(command(0, 0x38), 0x00);
    EXPECT_EQ(command(0, 0x01), 0x00);
    EXPECT_EQ(command(0, 0x80 + 3), 0x00);
    EXPECT_EQ(data(0, 'A'), 0x03); // status before the write: address counter 3
    // The status now shows counter 4, moved on by 'A'. C0h+15 points to 40h+15 = 4Fh, the last
    // cell of line two.
    EXPECT_EQ(command(0, 0xC0 + 15), 0x04);
    data(0, 'Z');
    command(1, 0x38);
    command(1, 0x80);
    data(1, '7');

    Hd44780& d0 = b.board().display(0);
    EXPECT_TRUE(d0.twoLines());
    // 'A' lands in column 3 and the rest of the 16 columns are spaces.
    EXPECT_EQ(d0.line(0), QByteArray("   A            "));
    EXPECT_EQ(d0.ddram(0x4F), 'Z');
    EXPECT_EQ(b.board().display(1).line(0).left(2), QByteArray("7 "));

    // With the display always busy, bit 7 is set and the write of 'X' does not land: cell 1, next
    // after '7', stays a space.
    b.board().display(1).alwaysBusy = true;
    EXPECT_EQ(command(1, 0x38) & 0x80, 0x80);
    data(1, 'X');
    EXPECT_EQ(b.board().display(1).ddram(1), ' ');
}

TEST_P(DevicesTest, KeyboardScanStreamsTriplesUntilTheFirstByteFromThePc) {
    b.board().keys().press(2, 1);          // "b00"
    b.board().keys().stuck.insert({7, 4}); // "bProgon" held by a fault
    // The 52TR and the 52TR-01 each have their own start frame.
    const QByteArray start = GetParam() == Model::Tr52
                                 ? withSum(hex(frames::kStartKeyboardScan))
                                 : withSum(hex(frames::kStartKeyboardScanXdata));
    // 61 bytes: the acceptance byte and 20 triples of zero, column mask and sense byte.
    QByteArray stream = b.exchange(start, 1 + 3 * 20, 1000);
    ASSERT_EQ(stream.size(), 61);
    EXPECT_EQ(stream[0], 0x01);
    stream.remove(0, 1);
    int seen = 0;
    for (int i = 0; i + 2 < stream.size(); i += 3) {
        EXPECT_EQ(stream[i], 0x00);
        const uint8_t mask = static_cast<uint8_t>(stream[i + 1]);
        const uint8_t sense = static_cast<uint8_t>(stream[i + 2]);
        // Mask FBh must read FDh, the pressed key pulling bit 1 low; mask 7Fh must read EFh from
        // the stuck key on bit 4; every other mask reads FFh.
        const uint8_t want = mask == 0xFB ? 0xFD : mask == 0x7F ? 0xEF : 0xFF;
        EXPECT_EQ(sense, want) << "mask " << int(mask);
        // Bit 0 records mask FBh and bit 1 mask FFh, so both must appear within 20 triples.
        seen |= mask == 0xFB ? 1 : mask == 0xFF ? 2 : 0;
    }
    EXPECT_EQ(seen, 3); // the nine-step cycle includes the all-high step
    EXPECT_TRUE(b.monitor()->busy());

    // Any byte from the PC ends the scan; three zeros are sent and the monitor must be idle 20 ms
    // later.
    const uint8_t stop[3] = {0, 0, 0};
    b.port->write(stop, 3);
    b.clock().advance(20);
    EXPECT_FALSE(b.monitor()->busy());
    // The monitor again answers an ordinary frame.
    EXPECT_EQ(b.exchange(patched(frames::kReadBit, {{3, 0x80}}), 2, 300).size(), 2);
}

// Page 1Ah filled with 55h reads back with 00h at offset 2Bh, the stuck cell 1A2Bh.
TEST_P(DevicesTest, XdataPageFramesFindAStuckCell) {
    b.board().ramFaults().stuckCells[0x1A2B] = 0x00;
    QByteArray r = b.exchange(patched(frames::kFillVerifyXdataPage, {{4, 0x55}, {7, 0x1A}}), 257);
    ASSERT_EQ(r.size(), 257);
    QByteArray want(256, char(0x55));
    want[0x2B] = 0;
    EXPECT_EQ(r.mid(1), want);

    // The address test fills each cell with its own offset, so every byte reads k except the stuck
    // 00h at 2Bh.
    r = b.exchange(patched(frames::kAddressTestXdataPage, {{4, 0x1A}}), 257);
    ASSERT_EQ(r.size(), 257);
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(static_cast<uint8_t>(r[1 + k]), k == 0x2B ? 0 : k);
}

TEST_P(DevicesTest, XdataPagesAliasOnAStuckAddressLine) {
    b.board().ramFaults().addressLine = 8;
    EXPECT_EQ(b.exchange(patched(frames::kFillXdataPage, {{4, 0x02}, {7, 0x02}}), 1), hex("01"));
    b.clock().advance(90);
    EXPECT_EQ(b.exchange(patched(frames::kFillXdataPage, {{4, 0x03}, {7, 0x03}}), 1), hex("01"));
    b.clock().advance(90);
    const QByteArray r = b.exchange(patched(frames::kReadXdataPage, {{4, 0x02}}), 257);
    EXPECT_EQ(r.mid(1), QByteArray(256, char(0x03)));
}

// Sector k holds k at 2000h. The three select lines take the bits of j through SETB (D2h) or CLR
// (C2h) on P1 bit 90h+line: j = 5 sets the first and third.
TEST_P(DevicesTest, SectorSelectLinesChooseTheFlashSectorSeenFrom2000h) {
    ExternalFlash& flash = b.rig.flash();
    for (int k = 0; k < 8; ++k)
        flash.program(k, 0x2000, static_cast<uint8_t>(k));
    const auto lines = b.board().profile().sectorSelect;
    const auto readAt2000 = [&](int j) {
        for (int i = 0; i < 3; ++i)
            b.exchange(
                patched(frames::kWriteBit, {{2, (j >> i) & 1 ? 0xD2 : 0xC2}, {3, 0x90 + lines[i]}}),
                2, 500);
        const QByteArray r =
            b.exchange(patched(frames::kReadCodeByte, {{4, 0x00}, {7, 0x20}}), 2, 500);
        return r.size() == 2 ? static_cast<uint8_t>(r[1]) : -1;
    };
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(readAt2000(j), j);
    b.board().flashFaults().selectLine = 1;
    b.board().flashFaults().selectLineHigh = true;
    EXPECT_EQ(readAt2000(0), 2);
}

TEST_P(DevicesTest, StuckFlashAddressLineRepeatsBytesOfAPage) {
    b.board().flashFaults().addressLine = 3;
    for (int block = 0; block < 4; ++block) {
        // A 69-byte write: DDh, 00h, the address low byte first, 64 data bytes, sum. Four blocks
        // fill 2000h to 20FFh with 0 to 255.
        QByteArray f(69, 0);
        f[0] = char(0xDD);
        f[1] = 0;
        const uint16_t addr = static_cast<uint16_t>(0x2000 + block * 64);
        f[2] = static_cast<char>(addr & 0xFF);
        f[3] = static_cast<char>(addr >> 8);
        for (int i = 0; i < 64; ++i)
            f[4 + i] = static_cast<char>(block * 64 + i);
        b.exchange(withSum(f), 2, 4000);
    }
    const QByteArray r = b.exchange(patched(frames::kReadCodePage, {{7, 0x20}}), 257, 2500);
    ASSERT_EQ(r.size(), 257);
    EXPECT_EQ(r[1 + 8], r[1 + 0]); // 2008h reads 2000h
    EXPECT_NE(static_cast<uint8_t>(r[1 + 8]), 8);
}

TEST_P(DevicesTest, BeepPulsesToggleTheBuzzerLine) {
    const int before = b.board().buzzerPulses();
    // The buzzer frame must add exactly 256 pulses once 50 ms of virtual time have passed.
    EXPECT_EQ(b.exchange(withSum(hex(frames::kBeepPulses)), 1, 500), hex("01"));
    b.clock().advance(50);
    EXPECT_EQ(b.board().buzzerPulses() - before, 256);
}

// FEh from outside holds P0.0 low; bit addresses 80h and 81h are P0.0 and P0.1.
TEST_P(DevicesTest, P0ReadsWhatExternalDevicesPull) {
    b.board().p0External = 0xFE;
    QByteArray r = b.exchange(patched(frames::kReadBit, {{3, 0x80}}), 2);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[1] & 1, 0);
    r = b.exchange(patched(frames::kReadBit, {{3, 0x81}}), 2);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[1] & 1, 1);
}

TEST_P(DevicesTest, StateSurvivesSaveAndLoad) {
    QTemporaryDir dir;
    b.board().journal().bytes()[5] = 0x12;
    b.board().fiscal().memory()[7] = 0x34;
    b.board().fiscal().program()[9] = 0x56;
    b.rig.flash().program(3, 0x4000, 0x78);
    b.board().clockChip().setTime(2030, 5, 6, 7, 8, 9);
    // Every part set above must come back in a rig built from the saved folder.
    ASSERT_TRUE(b.rig.saveState(dir.path()));

    BenchRig other(GetParam());
    ASSERT_TRUE(other.loadState(dir.path()));
    EXPECT_TRUE(other.cpu().flash.contains(signature::CodeFrameService));
    EXPECT_EQ(other.board52()->journal().bytes()[5], 0x12);
    EXPECT_EQ(other.board52()->fiscal().memory()[7], 0x34);
    EXPECT_EQ(other.board52()->fiscal().program()[9], 0x56);
    EXPECT_EQ(other.flash().read(3, 0x4000), 0x78);
    const auto regs = other.board52()->clockChip().registers();
    // Year 2030 reads 30h in register 6 and hour 7 reads 07h in register 2.
    EXPECT_EQ(regs[6], 0x30);
    EXPECT_EQ(regs[2], 0x07);

    // A journal file cut to 100 bytes must make the whole load fail.
    QFile cut(dir.filePath(QStringLiteral("journal-chip.bin")));
    ASSERT_TRUE(cut.resize(100));
    BenchRig third(GetParam());
    EXPECT_FALSE(third.loadState(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Boards, DevicesTest, ::testing::Values(Model::Tr52, Model::Tr52_01),
                         [](const auto& info) {
                             return info.param == Model::Tr52 ? std::string("M52TR")
                                                              : std::string("M52TR_01");
                         });

// 85h is written to P2 (A0h). The latch keeps 80h while P3.6 (B6h) is cleared and copies P2 only
// when P3.6 rises again.
TEST(Board52Latch, OutputLatchTakesP2OnTheRisingEdgeOfP36) {
    Bench b(Model::Tr52);
    const auto bit = [&b](int addr, bool v) {
        b.exchange(patched(frames::kWriteBit, {{2, v ? 0xD2 : 0xC2}, {3, addr}}), 2, 1000);
    };
    b.exchange(patched(frames::kWritePort, {{3, 0xA0}, {4, 0x85}}), 1);
    b.clock().advance(5);
    EXPECT_EQ(b.board().outputLatch(), 0x80); // nothing taken yet
    bit(0xB6, false);
    EXPECT_EQ(b.board().outputLatch(), 0x80);
    bit(0xB6, true);
    EXPECT_EQ(b.board().outputLatch(), 0x85);
}
