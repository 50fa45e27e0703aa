// The test station's external-flash test, step by step in raw frames, against the board: what the
// firmware's block writes erase and select must let a sound board pass and show each fault in
// its own phase.
#include "BoardBench.h"
#include "Frames.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kkm;
using namespace kkm::sim;
using namespace kkm::sim::testing;

namespace {

// Runs the station's five-phase flash test on one Bench through raw frames. The caller passes the
// block-write command byte, because the two models use different ones. run() returns the number of
// the phase a faulty board fails in.
class FlashRun {
public:
    FlashRun(Bench& b, uint8_t command) : b_(b), command_(command) {}

    // Status of a block write, -1 without an answer.
    int write(int bank, int block, const QByteArray& data) {
        // A block write is 69 bytes: command, bank, address low byte, address high byte, then 64
        // data bytes from offset 4, all passed through withSum(). The address is block × 64, so
        // block 128 gives 2000h, sent as 00h then 20h. Blocks past 1023 would wrap in 16 bits.
        QByteArray f(69, 0);
        f[0] = static_cast<char>(command_);
        f[1] = static_cast<char>(bank);
        const uint16_t addr = static_cast<uint16_t>(block * 64);
        f[2] = static_cast<char>(addr & 0xFF);
        f[3] = static_cast<char>(addr >> 8);
        f.replace(4, 64, data);
        // Waits up to 4.5 s for two reply bytes. The first byte is not checked; the second is the
        // status, where 1 means the sector would not erase.
        const QByteArray r = b_.exchange(withSum(f), 2, 4500);
        return r.size() == 2 ? static_cast<uint8_t>(r[1]) : -1;
    }
    void writeBit(int bit, bool v) {
        // Bit address 90h + bit names a P1 pin, as 93h is P1.3 in the monitor tests. Offset 2
        // chooses set (D2h) or clear (C2h). The reply is ignored.
        b_.exchange(patched(frames::kWriteBit, {{2, v ? 0xD2 : 0xC2}, {3, 0x90 + bit}}), 2, 1000);
    }
    // The low address byte goes at offset 4 and the high byte at offset 7. A missing or short
    // reply gives -1.
    int codeByte(uint16_t addr) {
        const QByteArray r =
            b_.exchange(patched(frames::kReadCodeByte, {{4, addr & 0xFF}, {7, addr >> 8}}), 2, 500);
        return r.size() == 2 ? static_cast<uint8_t>(r[1]) : -1;
    }
    QByteArray codePage(uint8_t page) {
        // Waits for the acceptance byte plus 256 page bytes and drops the first. A short reply
        // leaves fewer than 256 bytes, so the comparison in phase 1 fails.
        return b_.exchange(patched(frames::kReadCodePage, {{7, page}}), 257, 2500).mid(1);
    }

    // 0 when every phase passed, else the number of the phase that failed.
    int run() {
        // The board's own order of select lines. Phase 4 uses it to map each bit of a sector
        // number to a pin.
        const auto lines = b_.board().profile().sectorSelect;
        // Drives P1 bits 0 to 2 low before any block write.
        for (int bit = 0; bit < 3; ++bit)
            writeBit(bit, false);
        QByteArray buf(256, 0);
        for (int i = 0; i < 256; ++i)
            buf[i] = static_cast<char>(i);

        // Phase 1 erases sector 0 through block 0; status 1 fails the phase. Blocks 128 to 131
        // then get bytes 0 to 255 and must read back as code page 20h. A stuck address line such
        // as A3 scrambles that page.
        if (write(0, 0, buf.left(64)) == 1)
            return 1;
        for (int k = 0; k < 4; ++k)
            write(0, 128 + k, buf.mid(64 * k, 64));
        if (codePage(0x20) != buf)
            return 1;

        // Phase 2 erases again, then fills each page 20h to FFh with its own number through block
        // 4 × page; for example, page 21h is block 132 at 2100h. The first byte of each page must
        // read that number, so an address line that aliases pages, as A12 does here, fails the
        // phase.
        if (write(0, 0, buf.left(64)) == 1)
            return 2;
        for (int p = 0x20; p <= 0xFF; ++p)
            write(0, 4 * p, QByteArray(64, static_cast<char>(p)));
        for (int p = 0x20; p <= 0xFF; ++p) {
            if (codeByte(static_cast<uint16_t>(p * 0x100)) != p)
                return 2;
        }

        // Phase 3 erases each of the eight banks through block 0 and fills block 128 (2000h) with
        // the bank number. A sector that will not erase fails here, as sector 5 does.
        for (int k = 0; k < 8; ++k) {
            if (write(k, 0, QByteArray(64, static_cast<char>(k))) == 1)
                return 3;
            write(k, 128, QByteArray(64, static_cast<char>(k)));
        }

        // Phase 4 puts each sector number j on the select lines bit by bit, and 2000h must then
        // read j. For j = 5, lines[0] and lines[2] go high and lines[1] goes low. A stuck line
        // makes some j read another bank's fill.
        for (int j = 0; j < 8; ++j) {
            for (int i = 0; i < 3; ++i)
                writeBit(lines[i], (j >> i) & 1);
            if (codeByte(0x2000) != j)
                return 4;
        }

        // Phase 5 erases every sector. Bank 7 is written last, which is why a pass leaves sector 7
        // selected.
        for (int k = 0; k < 8; ++k) {
            if (write(k, 0, QByteArray(64, char(0xFF))) == 1)
                return 5;
        }
        return 0;
    }

private:
    // Held by reference, so the Bench must outlive the run.
    Bench& b_;
    uint8_t command_;
};

// One fault setup, applied to a fresh board before the run, and the phase expected to fail (0 for
// none).
struct FlashCase {
    const char* name;
    std::function<void(Board52&, ExternalFlash&)> fault;
    int failedPhase;
};

class FlashSequenceTest : public ::testing::TestWithParam<std::tuple<Model, FlashCase>> {};

} // namespace

TEST_P(FlashSequenceTest, FaultShowsInItsPhase) {
    const auto& [model, c] = GetParam();
    Bench b(model);
    c.fault(b.board(), b.rig.flash());
    FlashRun run(b, model == Model::Tr52 ? 0x0D : 0xDD);
    EXPECT_EQ(run.run(), c.failedPhase);
    if (c.failedPhase == 0) {
        // A pass leaves every sector erased and the select lines at 7.
        EXPECT_EQ(b.rig.flash().bytes(), QByteArray(8 * 0x10000, char(0xFF)));
        EXPECT_EQ(b.board().selectedSector(), 7);
    }
}

// Crosses both models with the six cases, giving twelve tests.
INSTANTIATE_TEST_SUITE_P(
    Boards, FlashSequenceTest,
    ::testing::Combine(::testing::Values(Model::Tr52, Model::Tr52_01),
                       ::testing::Values(FlashCase{"Sound", [](Board52&, ExternalFlash&) {}, 0},
                                         FlashCase{"Sector0WillNotErase",
                                                   [](Board52&, ExternalFlash& f) {
                                                       f.unerasableSectors = {0};
                                                   },
                                                   1},
                                         FlashCase{"A3Stuck",
                                                   [](Board52& b, ExternalFlash&) {
                                                       b.flashFaults().addressLine = 3;
                                                   },
                                                   1},
                                         FlashCase{"A12Stuck",
                                                   [](Board52& b, ExternalFlash&) {
                                                       b.flashFaults().addressLine = 12;
                                                   },
                                                   2},
                                         FlashCase{"Sector5WillNotErase",
                                                   [](Board52&, ExternalFlash& f) {
                                                       f.unerasableSectors = {5};
                                                   },
                                                   3},
                                         FlashCase{"SelectLineStuck",
                                                   [](Board52& b, ExternalFlash&) {
                                                       b.flashFaults().selectLine = 2;
                                                       b.flashFaults().selectLineHigh = true;
                                                   },
                                                   4})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == Model::Tr52 ? "M52TR_" : "M52TR_01_") +
               std::get<1>(info.param).name;
    });

// Sector 6 first gets scattered 00h bytes, every 97th address from 2000h. Block 128 lands on the
// erase address 2000h, so its write clears them. Every later block then programs erased bytes and
// must read back exactly as sent.
TEST(FlashWriter, RegisterProgramOverAnOldOneReadsBackAsWritten) {
    Bench b(Model::Tr52_01);
    FlashRun run(b, 0xDD);
    ExternalFlash& flash = b.rig.flash();
    for (int a = 0x2000; a < 0x10000; a += 97)
        flash.program(6, static_cast<uint16_t>(a), 0x00); // an old program
    for (int block = 128; block < 1024; ++block) {
        QByteArray data(64, 0);
        for (int i = 0; i < 64; ++i)
            data[i] = static_cast<char>((block * 64 + i) * 31 >> 3);
        ASSERT_EQ(run.write(6, block, data), 0) << block;
        // Checked straight after each write, in the flat image at sector 6 offset plus block × 64.
        ASSERT_EQ(flash.bytes().mid(6 * 0x10000 + block * 64, 64), data);
    }
}
