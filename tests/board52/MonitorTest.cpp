// The service firmware's monitor: framing, acceptance, speed, built-in commands and the faults of
// its side of the line, driven with raw frames through the PC's simulated port.
#include "BoardBench.h"
#include "Frames.h"

#include <gtest/gtest.h>

using namespace kkm;
using namespace kkm::sim;
using namespace kkm::sim::testing;

namespace {

// The reply is acceptance 01h, then a byte with the read bit in bit 0.
QByteArray readBit(int bitAddress) {
    return patched(frames::kReadBit, {{3, bitAddress}});
}

// Builds a block write like FlashRun::write, but with every data byte set to fill. The header
// bytes then overwrite the fill at offsets 0 to 3.
QByteArray flashBlock(uint8_t command, int bank, uint16_t addr, uint8_t fill) {
    QByteArray f(69, char(fill));
    f[0] = static_cast<char>(command);
    f[1] = static_cast<char>(bank);
    f[2] = static_cast<char>(addr & 0xFF);
    f[3] = static_cast<char>(addr >> 8);
    return withSum(f);
}

class MonitorTest : public ::testing::TestWithParam<Model> {};

} // namespace

TEST_P(MonitorTest, AcceptsAFrameWith01hAndRunsItsCode) {
    Bench b(GetParam());
    // P1.3 = 1 after reset; ReadBit sends it in bit 0.
    QByteArray r = b.exchange(readBit(0x93), 2);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0], 0x01);
    EXPECT_EQ(r[1] & 1, 1);
    // WriteBit clears it and answers with P1.
    EXPECT_EQ(b.exchange(patched(frames::kWriteBit, {{2, 0xC2}, {3, 0x93}}), 2), hex("01 F7"));
    r = b.exchange(readBit(0x93), 2);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[1] & 1, 0);
    // The board's latch for P1 agrees with the reply.
    EXPECT_EQ(b.board().latch(1), 0xF7);
}

TEST_P(MonitorTest, BadSumGetsNoAcceptanceAndTheNextFrameIsHeard) {
    Bench b(GetParam());
    QByteArray bad = readBit(0x80);
    // Raising the last byte by one spoils the sum. No byte may come within 500 ms, and the next
    // good frame must still be answered.
    bad[bad.size() - 1] = static_cast<char>(bad[bad.size() - 1] + 1);
    EXPECT_TRUE(b.exchange(bad, 1, 500).isEmpty());
    EXPECT_EQ(b.exchange(readBit(0x80), 2).left(1), hex("01"));
}

TEST_P(MonitorTest, WakeBytesBeforeAFrameAreSkipped) {
    Bench b(GetParam());
    for (int i = 0; i < 5; ++i) {
        const uint8_t zero = 0;
        // Five zero bytes come before the frame and must not stop it being accepted.
        b.port->write(&zero, 1);
    }
    QByteArray f = patched(frames::kWriteBit, {{2, 0xD2}, {3, 0x93}});
    EXPECT_EQ(b.exchange(f, 2).left(1), hex("01"));
}

TEST_P(MonitorTest, BytesAtAnotherSpeedAreNotHeard) {
    Bench b(GetParam());
    // The same frame at half speed draws no reply; back at 9600 it is answered.
    b.setBaud(4800);
    EXPECT_TRUE(b.exchange(readBit(0x80), 1, 500).isEmpty());
    b.setBaud(9600);
    EXPECT_EQ(b.exchange(readBit(0x80), 2).size(), 2);
}

TEST_P(MonitorTest, SpeedSwitchHoldsUntilTheCpuIsReset) {
    Bench b(GetParam());
    // The monitor answers the speed-switch frame with 01h at the old speed, and from then on
    // listens at 115200.
    EXPECT_EQ(b.exchange(hex("00 04 FA FF FD"), 1, 100), hex("01"));
    EXPECT_TRUE(b.exchange(readBit(0x80), 1, 300).isEmpty()); // still at 9600: garbage to it
    b.setBaud(115200);
    EXPECT_EQ(b.exchange(readBit(0x80), 2).size(), 2);
    EXPECT_EQ(b.monitor()->baud(), 115200);
    // A minute of simulated time does not undo the switch.
    b.clock().advance(60000);
    EXPECT_EQ(b.exchange(readBit(0x80), 2).size(), 2);

    // Writes 00h to P1 (port address 90h), so the reset can be seen to change the latch.
    b.exchange(patched(frames::kWritePort, {{3, 0x90}, {4, 0x00}}), 1);
    b.clock().advance(5); // the code runs after the acceptance byte
    EXPECT_EQ(b.board().latch(1), 0x00);
    b.rig.cpu().holdReset();
    EXPECT_EQ(b.board().latch(1), 0xFF); // the pins float high in reset
    b.rig.cpu().releaseReset();
    // After the reset the monitor no longer hears 115200 and answers again at 9600.
    EXPECT_TRUE(b.exchange(readBit(0x80), 1, 300).isEmpty());
    b.setBaud(9600);
    EXPECT_EQ(b.exchange(readBit(0x80), 2).size(), 2);
}

TEST_P(MonitorTest, RamTestPassesAndFindsAStuckCell) {
    Bench b(GetParam());
    // Seven reply bytes: acceptance, then one result per pass, 01h for a pass.
    const QByteArray test = withSum(hex("05 00 00 FF 7F 00"));
    const double start = b.clock().now();
    EXPECT_EQ(b.exchange(test, 7, 10000), hex("01 01 01 01 01 01 01"));
    // It runs for seconds, within the PC's ten.
    EXPECT_GT(b.clock().now() - start, 1000);
    EXPECT_LT(b.clock().now() - start, 9000);

    // Cell 1234h reads 00h whatever is written to it.
    b.board().ramFaults().stuckCells[0x1234] = 0x00;
    // Stuck at 00h: only the 00h pass reads it right.
    EXPECT_EQ(b.exchange(test, 7, 10000), hex("01 01 00 00 00 00 00"));
}

TEST_P(MonitorTest, RamTestSeesAnAliasedAddressLineOnlyInTheAddressPasses) {
    Bench b(GetParam());
    b.board().ramFaults().addressLine = 14;
    EXPECT_EQ(b.exchange(withSum(hex("05 00 00 FF 7F 00")), 7, 10000), hex("01 01 01 01 01 01 00"));
}

TEST_P(MonitorTest, JournalChipTestKeepsTheChipsContents) {
    Bench b(GetParam());
    QByteArray& chip = b.board().journal().bytes();
    // A known pattern, byte i = i × 7, so any change the test leaves behind shows up.
    for (int i = 0; i < chip.size(); ++i)
        chip[i] = static_cast<char>(i * 7);
    const QByteArray before = chip;
    const uint8_t dev = b.board().profile().journalAddress;
    const QByteArray test = withSum(QByteArray::fromHex("000a") + char(dev) + char(0x40) + '\0');
    const double start = b.clock().now();
    // Five reply bytes: acceptance and four results, each 02h on a sound chip.
    EXPECT_EQ(b.exchange(test, 5, 40000), hex("01 02 02 02 02"));
    EXPECT_EQ(chip, before);
    // Seconds of bit-banged transfers and write cycles, within the PC's forty.
    EXPECT_GT(b.clock().now() - start, 5000);
    EXPECT_LT(b.clock().now() - start, 35000);
}

TEST_P(MonitorTest, JournalChipTestReportsAnAbsentChipAndAHeldBus) {
    Bench b(GetParam());
    const uint8_t dev = b.board().profile().journalAddress;
    const QByteArray test = withSum(QByteArray::fromHex("000a") + char(dev) + char(0x40) + '\0');
    b.board().journal().absent = true;
    // An absent chip gives 03h in every result. The chip is made present again before the bus
    // fault, so each code comes from one fault alone.
    EXPECT_EQ(b.exchange(test, 5, 40000), hex("01 03 03 03 03"));
    b.board().journal().absent = false;
    b.board().journalBus().setSdaStuckLow(true);
    // SDA held low gives 04h in every result.
    EXPECT_EQ(b.exchange(test, 5, 40000), hex("01 04 04 04 04"));
}

TEST_P(MonitorTest, FlashBlockWriteErasesSelectsAndPrograms) {
    Bench b(GetParam());
    ExternalFlash& flash = b.rig.flash();
    flash.program(6, 0x2040, 0x00); // old contents, gone with the erase at 2000h
    // Status 00h means a good write. The block lands at 2000h to 203Fh of sector 6, and the board
    // is left on sector 6.
    EXPECT_EQ(b.exchange(flashBlock(0xDD, 6, 0x2000, 0x5A), 2, 4000), hex("01 00"));
    EXPECT_EQ(flash.read(6, 0x2000), 0x5A);
    EXPECT_EQ(flash.read(6, 0x2040), 0xFF);
    EXPECT_EQ(b.board().selectedSector(), 6);
    // The sector stays selected: the CPU reads it as program memory.
    const QByteArray page = b.exchange(patched(frames::kReadCodePage, {{7, 0x20}}), 257, 2500);
    ASSERT_EQ(page.size(), 257);
    EXPECT_EQ(page.mid(1, 64), QByteArray(64, char(0x5A)));
    EXPECT_EQ(static_cast<uint8_t>(page[65]), 0xFF);

    // Not an erase address: programs over what is there, and a bit that cannot be set fails.
    EXPECT_EQ(b.exchange(flashBlock(0x0D, 6, 0x2040, 0x0F), 2, 4000), hex("01 00"));
    EXPECT_EQ(b.exchange(flashBlock(0x0D, 6, 0x2040, 0xF0), 2, 4000), hex("01 02"));
    // The byte-addressed form.
    EXPECT_EQ(b.exchange(flashBlock(0x1D, 1, 0x2000, 0x11), 2, 4000), hex("01 00"));
    EXPECT_EQ(flash.read(1, 0x2000), 0x11);
}

TEST_P(MonitorTest, SectorThatWillNotEraseReportsStatus1) {
    Bench b(GetParam());
    b.rig.flash().unerasableSectors = {5};
    // Only sector 5 is faulty: the write at the erase address 0000h gives status 01h there and 00h
    // on sector 4.
    EXPECT_EQ(b.exchange(flashBlock(0x0D, 5, 0x0000, 0x05), 2, 4000), hex("01 01"));
    EXPECT_EQ(b.exchange(flashBlock(0x0D, 4, 0x0000, 0x04), 2, 4000), hex("01 00"));
}

TEST_P(MonitorTest, SilentAfterNFrames) {
    Bench b(GetParam());
    // Two frames are answered, and the third gets nothing.
    b.board().monitorFaults().silentAfterFrames = 2;
    EXPECT_EQ(b.exchange(readBit(0x80), 2).size(), 2);
    EXPECT_EQ(b.exchange(readBit(0x80), 2).size(), 2);
    EXPECT_TRUE(b.exchange(readBit(0x80), 1, 500).isEmpty());
    EXPECT_TRUE(b.monitor()->silent());
}

TEST_P(MonitorTest, ReplyFaults) {
    Bench b(GetParam());
    MonitorFaults& f = b.board().monitorFaults();
    // The acceptance byte is replaced by 00h; the bit value after it is still 01h.
    f.acceptanceByte = 0x00;
    EXPECT_EQ(b.exchange(readBit(0x80), 2).toHex(), "0001");
    f.acceptanceByte = 0x01;

    // A limit of 100 lets only 101 of the 257 bytes asked for arrive; -1 afterwards turns the
    // limit off.
    f.replyLimit = 100;
    EXPECT_EQ(b.exchange(patched(frames::kReadXdataPage, {{4, 0x00}}), 257, 1000).size(), 101);
    f.replyLimit = -1;

    // Each reply waits a further 400 ms of simulated time.
    f.replyDelayMs = 400;
    const double start = b.clock().now();
    EXPECT_EQ(b.exchange(readBit(0x80), 2).size(), 2);
    EXPECT_GT(b.clock().now() - start, 400);
    f.replyDelayMs = 0;

    // Noise on every reply: the same read that gives 01 01 when clean must come back different.
    f.noiseEvery = 1;
    const QByteArray noisy = b.exchange(readBit(0x80), 2);
    ASSERT_EQ(noisy.size(), 2);
    EXPECT_NE(noisy, hex("01 01"));
}

// Both board models, named M52TR and M52TR_01 in the test names.
INSTANTIATE_TEST_SUITE_P(Boards, MonitorTest, ::testing::Values(Model::Tr52, Model::Tr52_01),
                         [](const auto& info) {
                             return info.param == Model::Tr52 ? std::string("M52TR")
                                                              : std::string("M52TR_01");
                         });
