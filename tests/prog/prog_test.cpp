/*
 * Tests T52TRProg, which writes and reads a register CPU's flash through a programmer adapter on a
 * serial line, against simulated hardware on a virtual clock. Each test builds a ProgBench, may
 * arm adapter faults or switches, runs one operation, then checks the flash, the CPU's reset
 * state, LastError and its text, progress reports and the frames the adapter logged. Code 1 means
 * the port did not open, 2 a bad or missing answer, and 4 a CPU that refused programming; the
 * operations tested leave the port closed. The last two tests check the adapter against other
 * traffic on the line.
 */
#include "core/prog/MKProgClassUnit.h"
#include "sim/adapter/ProgrammerAdapter.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/line/SimPort.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace kkm;
using namespace kkm::sim;

namespace {

// One register's line with the programmer adapter and the CPU behind it, on a virtual clock.
struct ProgBench {
    // Members are built in declaration order, so the clock exists before the line, and the line
    // before the port provider, CPU and adapter that use it.
    VirtualClock clock;
    SimLine line{clock};
    // Set up with 1; PortNumber = 2 later finds no such port.
    SimPortProvider ports{line, 1};
    Cpu cpu{line};
    ProgrammerAdapter adapter{line, cpu};
    Platform platform;

    // The platform gets the bench's port provider and clock. The CPU starts with a register
    // program, so a successful write visibly replaces it and a refused one leaves it.
    ProgBench() {
        platform.ports = &ports;
        platform.clock = &clock;
        cpu.flash = registerProgramImage(Cpu::kFlashSize, "old program");
    }
};

// A service image with its own label, different from the starting flash, so a write or read is
// checked against distinct content.
QByteArray image() {
    return cpuImage(signature::CodeFrameService, "test image");
}

using Progress = std::vector<std::tuple<int, int, int>>;

// A full transfer reports the range 0 to 31 with positions 0 through 32, 33 reports in all.
Progress expectedProgress() {
    Progress p;
    for (int page = 0; page <= 32; ++page)
        p.emplace_back(0, 31, page);
    return p;
}

// Frames the adapter took after the last frame equal to `marker`.
int framesAfterLast(const ProgrammerAdapter& a, const QByteArray& marker) {
    const auto& f = a.frames();
    // Scans from the end: 0 when the marker is the last frame, -1 when it never appears.
    for (int i = static_cast<int>(f.size()) - 1; i >= 0; --i) {
        if (f[i] == marker)
            return static_cast<int>(f.size()) - 1 - i;
    }
    return -1;
}

// Parameterised on the link profile, so the round trip runs for both programs.
class ProgProfiles : public ::testing::TestWithParam<LinkProfile> {};

} // namespace

TEST_P(ProgProfiles, WriteThenReadRoundTripsTheCpuFlash) {
    ProgBench b;
    T52TRProg prog(b.platform, GetParam());
    Progress writeSteps, readSteps;
    prog.OnProgress = [&](int mn, int mx, int pos) { writeSteps.emplace_back(mn, mx, pos); };
    // With release true the CPU runs again after the write.
    ASSERT_TRUE(prog.WriteFlash(image(), true)) << prog.ErrorText().toStdString();
    EXPECT_EQ(b.cpu.flash, image());
    EXPECT_FALSE(b.cpu.inReset());
    // Handle() of -1 means the port was closed again after the operation.
    EXPECT_EQ(prog.Handle(), -1);

    prog.OnProgress = [&](int mn, int mx, int pos) { readSteps.emplace_back(mn, mx, pos); };
    QByteArray back;
    ASSERT_TRUE(prog.ReadFlash(back, true)) << prog.ErrorText().toStdString();
    EXPECT_EQ(back, image());
    EXPECT_EQ(prog.LastError, 0);
    // The text for code 0.
    EXPECT_EQ(prog.ErrorText(), "Операция завершена успешно");
    EXPECT_FALSE(b.cpu.inReset());
    EXPECT_EQ(writeSteps, expectedProgress());
    EXPECT_EQ(readSteps, expectedProgress());
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgProfiles,
                         ::testing::Values(LinkProfile::Programmer, LinkProfile::Programmer52TR01));

TEST(Prog, OpenWakesTheAdapterWithSeventyZeroBytesAt115200) {
    ProgBench b;
    T52TRProg prog(b.platform);
    ASSERT_TRUE(prog.Open());
    const auto& log = b.line.log();
    // Opening sends exactly 70 zero bytes from the PC at 115200 baud, and the adapter does not
    // answer them.
    ASSERT_EQ(log.size(), 70u);
    for (const auto& e : log) {
        EXPECT_TRUE(e.fromPc);
        EXPECT_EQ(e.byte.value, 0);
        EXPECT_EQ(e.byte.line.baud, 115200);
    }
    prog.Close();
    EXPECT_EQ(prog.Handle(), -1);
}

TEST(Prog, ReleaseFalseLeavesTheCpuHeldWithNoReleaseFrameAfterTheData) {
    ProgBench b;
    T52TRProg prog(b.platform);
    ASSERT_TRUE(prog.WriteFlash(image(), false));
    EXPECT_TRUE(b.cpu.inReset());
    // The only release is the one before the hold that enters programming mode.
    EXPECT_EQ(b.adapter.countFrames(ProgrammerAdapter::releaseFrame()), 1);
    // After the single release: one hold, one enable and one erase, then five frames for each of
    // 32 pages, 163 frames, with no release at the end.
    EXPECT_EQ(framesAfterLast(b.adapter, ProgrammerAdapter::releaseFrame()),
              1 + 1 + 1 + 32 * 5); // hold, enable, erase, the pages

    // Cleared so the read's frames are counted alone: one release on entering programming, and the
    // last frame is not a release.
    b.adapter.clearFrames();
    QByteArray back;
    ASSERT_TRUE(prog.ReadFlash(back, false));
    EXPECT_EQ(back, image());
    EXPECT_TRUE(b.cpu.inReset());
    EXPECT_EQ(b.adapter.countFrames(ProgrammerAdapter::releaseFrame()), 1);
    EXPECT_NE(b.adapter.frames().back(), ProgrammerAdapter::releaseFrame());
}

// A lost answer in the middle of a page read: the CPU's read stream has moved on, so the retry
// must begin the page again. Retrying the next-64 frame would bring the following chunk with a
// valid check and put it in the wrong place.
TEST(Prog, FailedReadChunksAreRetriedFromThePageStart) {
    // Each case arms a fault on page 5 at one chunk for a number of answers. The cases expect two
    // failures of a chunk to be recovered and three not, and a fault with times 0 makes the read
    // fail.
    struct Case {
        ProgrammerAdapter::FaultKind kind;
        int chunk;
        int times;
        bool succeeds;
    };
    using K = ProgrammerAdapter::FaultKind;
    const Case cases[] = {
        {K::Garble, 2, 1, true},  {K::WrongCheck, 3, 2, true}, {K::WrongEcho, 1, 2, true},
        {K::NoCheck, 2, 1, true}, {K::WrongCount, 0, 1, true}, {K::WrongCheck, 2, 3, false},
        {K::Garble, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << int(c.kind) << " chunk " << c.chunk << " times " << c.times);
        ProgBench b;
        b.cpu.flash = image();
        b.adapter.faults.push_back({c.kind, 5, c.chunk, c.times});
        T52TRProg prog(b.platform);
        // Lets the test see that a failed read leaves the caller's buffer as it was.
        QByteArray back = "untouched";
        const bool ok = prog.ReadFlash(back, true);
        EXPECT_EQ(ok, c.succeeds);
        EXPECT_EQ(prog.Handle(), -1);
        if (c.succeeds) {
            EXPECT_EQ(back, image());
        } else {
            EXPECT_EQ(prog.LastError, 2);
            EXPECT_EQ(back, "untouched");
        }
    }
}

TEST(Prog, AnyBadAnswerDuringAWriteEndsItWithCode2AndNoRetry) {
    using K = ProgrammerAdapter::FaultKind;
    // Tuples of kind, page and chunk; the echo fault uses chunk -1.
    const std::tuple<K, int, int> cases[] = {
        {K::WrongEcho, 7, -1}, {K::WrongCheck, 7, 2}, {K::NoCheck, 7, 0}, {K::WrongCount, 7, 3}};
    for (const auto& [kind, page, chunk] : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " chunk " << chunk);
        ProgBench b;
        b.adapter.faults.push_back({kind, page, chunk, 1});
        T52TRProg prog(b.platform);
        Progress steps;
        prog.OnProgress = [&](int mn, int mx, int pos) { steps.emplace_back(mn, mx, pos); };
        EXPECT_FALSE(prog.WriteFlash(image(), true));
        EXPECT_EQ(prog.LastError, 2);
        EXPECT_EQ(prog.ErrorText(), "Нет связи с программатором");
        EXPECT_EQ(prog.Handle(), -1);
        EXPECT_EQ(steps.size(), 7u); // pages 0 to 6 were reported
        // Page 7 started once, no further frame after the failed one.
        QByteArray start7 = QByteArrayLiteral("\x05\x10\x02\x00\x50\x07");
        // The start frame's last byte is the byte sum of the ones before it: 05h + 10h + 02h + 00h
        // + 50h + 07h = 6Eh.
        start7.append(char(0x05 + 0x10 + 0x02 + 0x50 + 0x07));
        EXPECT_EQ(b.adapter.countFrames(start7), 1);
        // Only the release before programming is sent; the failed write ends without one.
        EXPECT_EQ(b.adapter.countFrames(ProgrammerAdapter::releaseFrame()), 1);
    }
}

// The adapter gives no enable answer, so the write stops with code 4 before any erase, and a read
// gets the same code.
TEST(Prog, NoEnableAnswerGivesCode4AndLeavesTheFlashAlone) {
    ProgBench b;
    const QByteArray before = b.cpu.flash;
    b.adapter.setNoEnable(true);
    T52TRProg prog(b.platform);
    EXPECT_FALSE(prog.WriteFlash(image(), true));
    EXPECT_EQ(prog.LastError, 4);
    EXPECT_EQ(prog.ErrorText(), "Нет доступа к ЦПУ");
    EXPECT_EQ(prog.Handle(), -1);
    EXPECT_EQ(b.cpu.flash, before);
    QByteArray back;
    EXPECT_FALSE(prog.ReadFlash(back, true));
    EXPECT_EQ(prog.LastError, 4);
}

TEST(Prog, SilentAdapterGivesCode2WithThePortClosed) {
    ProgBench b;
    // With no answers at all, a write gives up with code 2, and a read and ResetPulse also fail
    // with 2 and close the port.
    b.adapter.silent = true;
    T52TRProg prog(b.platform);
    EXPECT_FALSE(prog.WriteFlash(image(), true));
    EXPECT_EQ(prog.LastError, 2);
    EXPECT_EQ(prog.Handle(), -1);
    // Five release/hold rounds, then nothing more.
    EXPECT_EQ(b.adapter.countFrames(ProgrammerAdapter::releaseFrame()), 5);
    EXPECT_EQ(b.adapter.countFrames(ProgrammerAdapter::holdFrame()), 5);
    QByteArray back;
    EXPECT_FALSE(prog.ReadFlash(back, true));
    EXPECT_EQ(prog.LastError, 2);
    EXPECT_EQ(prog.Handle(), -1);
    EXPECT_FALSE(prog.ResetPulse());
    EXPECT_EQ(prog.LastError, 2);
    EXPECT_EQ(prog.Handle(), -1);
}

TEST(Prog, PortThatDoesNotOpenGivesCode1) {
    ProgBench b;
    T52TRProg prog(b.platform);
    prog.PortNumber = 2;
    // Opening port 2 fails before any byte reaches the line, and the error text names COM2.
    EXPECT_FALSE(prog.WriteFlash(image(), true));
    EXPECT_EQ(prog.LastError, 1);
    EXPECT_EQ(prog.ErrorText(), "Ошибка инициализации COM-порта\r\nCOM2: нет такого порта");
    EXPECT_TRUE(b.line.log().empty());
}

// Calls the single instructions directly, after Open and HoldReset.
TEST(Prog, SingleInstructionsVerifyTheAnswerCheck) {
    using K = ProgrammerAdapter::FaultKind;
    ProgBench b;
    T52TRProg prog(b.platform);
    ASSERT_TRUE(prog.Open());
    ASSERT_TRUE(prog.HoldReset());
    // The fault spoils one answer to the frame beginning AC 53h, so the first ProgrammingEnable
    // fails with code 2 and the repeat succeeds; ChipErase is then tested the same way with AC
    // 80h, after which the flash is all FFh.
    b.adapter.faults.push_back({K::WrongCheck, -1, -1, 1, QByteArrayLiteral("\xAC\x53")});
    bool enabled = true;
    EXPECT_FALSE(prog.ProgrammingEnable(enabled));
    EXPECT_EQ(prog.LastError, 2);
    ASSERT_TRUE(prog.ProgrammingEnable(enabled));
    EXPECT_TRUE(enabled);
    b.adapter.faults.push_back({K::WrongCheck, -1, -1, 1, QByteArrayLiteral("\xAC\x80")});
    EXPECT_FALSE(prog.ChipErase());
    EXPECT_EQ(prog.LastError, 2);
    ASSERT_TRUE(prog.ChipErase());
    EXPECT_EQ(prog.LastError, 0);
    EXPECT_EQ(b.cpu.flash, QByteArray(Cpu::kFlashSize, char(0xFF)));
    prog.Close();
}

// From a CPU held in reset, ResetPulse sends exactly two frames, hold then release, and the CPU
// runs again.
TEST(Prog, ResetPulseRestartsTheCpu) {
    ProgBench b;
    b.cpu.flash = image();
    b.cpu.holdReset();
    T52TRProg prog(b.platform);
    EXPECT_TRUE(prog.ResetPulse());
    EXPECT_EQ(prog.LastError, 0);
    EXPECT_FALSE(b.cpu.inReset());
    EXPECT_EQ(prog.Handle(), -1);
    ASSERT_EQ(b.adapter.frames().size(), 2u);
    EXPECT_EQ(b.adapter.frames()[0], ProgrammerAdapter::holdFrame());
    EXPECT_EQ(b.adapter.frames()[1], ProgrammerAdapter::releaseFrame());
}

TEST(Prog, AdapterStaysQuietOnOtherTrafficOfTheLine) {
    // A code frame at 9600 and at 115200, and a frame with a bad sum: the adapter answers none.
    const QByteArray readBit = QByteArray::fromHex("0001A28033C299F59930"
                                                   "99FD22000027");
    for (int baud : {9600, 115200}) {
        ProgBench b;
        SimPort port(b.line, 1);
        ASSERT_TRUE(port.open(1));
        port.setLine({baud, Parity::None});
        port.write(reinterpret_cast<const uint8_t*>(readBit.constData()), readBit.size());
        const QByteArray badHold = QByteArray::fromHex("02200023");
        port.write(reinterpret_cast<const uint8_t*>(badHold.constData()), badHold.size());
        // Leaves 100 ms of virtual time for any answer; the line must log none and the adapter
        // must have taken no frame.
        b.clock.advance(100);
        EXPECT_TRUE(b.line.loggedBytes(false).isEmpty()) << baud;
        EXPECT_TRUE(b.adapter.frames().empty());
    }
}

TEST(Prog, AdapterWakesOnTheZeroBytesRightAfterOtherTraffic) {
    // The station's addressing runs in mark and space parity, the fiscal-memory monitor at
    // 115200 baud in frames of its own (which the adapter may take for the start of a long frame);
    // the programmer link opens right after them and must be answered at once, not after the
    // 2500 ms echo wait.
    struct Case {
        LineSettings line;
        const char* traffic;
    };
    for (const Case& c : {Case{{9600, Parity::Mark}, "0302a0c0ffee0501"},
                          Case{{9600, Parity::Space}, "0302a0c0ffee0501"},
                          Case{{115200, Parity::Mark}, "0302a0c0ffee0501"},
                          Case{{115200, Parity::Space}, "0302a0c0ffee0501"},
                          Case{{115200, Parity::None}, "0302a0c0ffee0501"},
                          Case{{115200, Parity::None}, "c8100203"}}) {
        ProgBench b;
        {
            // The inner scope closes this port before T52TRProg opens port 1 itself.
            SimPort port(b.line, 1);
            ASSERT_TRUE(port.open(1));
            port.setLine(c.line);
            const QByteArray traffic = QByteArray::fromHex(c.traffic);
            port.write(reinterpret_cast<const uint8_t*>(traffic.constData()), traffic.size());
        }
        // Virtual time before the pulse; less than 1000 ms afterwards means the adapter answered
        // without the 2500 ms wait.
        const double start = b.clock.now();
        T52TRProg prog(b.platform);
        EXPECT_TRUE(prog.ResetPulse()) << c.line.baud << " " << c.traffic;
        EXPECT_EQ(prog.LastError, 0) << c.line.baud << " " << c.traffic;
        EXPECT_LT(b.clock.now() - start, 1000.0) << c.line.baud << " " << c.traffic;
        EXPECT_EQ(b.adapter.frames().size(), 2u) << c.line.baud << " " << c.traffic;
    }
}
