// Every operation of the code-frame link against the simulated 52TR / 52TR-01 board: the frames
// run on the bench's 8051 core, the built-in commands in its service firmware, and every result
// comes from the state of the board's chips and memories.

#include "core/mk/MKClassUnit.h"
#include "sim/board52/Board52.h"
#include "sim/rig/BenchRig.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kkm;
using namespace kkm::sim;

namespace {

QByteArray pattern(int n, uint8_t first, uint8_t step = 1) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<char>(first + step * i);
    return b;
}

uint8_t at(const QByteArray& b, int i) {
    return static_cast<uint8_t>(b.at(i));
}

// One register on the bench with the service firmware running, and a link of one program.
struct Bench {
    Bench(Model model, MkProgram program) : rig(model) {
        rig.startServiceFirmware();
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        mk = std::make_unique<TMicroController>(platform, program);
    }
    ~Bench() { mk->Close(); }

    Board52& board() { return *rig.board52(); }
    void open() { ASSERT_TRUE(mk->Open()) << "LastError " << mk->LastError; }

    BenchRig rig;
    Platform platform;
    std::unique_ptr<TMicroController> mk;
};

class Gauge : public MkGauge {
public:
    void setRange(int, int mx) override { max = mx; }
    void setPosition(int p) override { last = p; }
    int max = -1, last = -1;
};

} // namespace

TEST(MkBoard, OpenTellsWhetherTheServiceFirmwareRuns) {
    Bench b(Model::Tr52, MkProgram::BoardBench52TR);
    b.open();
    EXPECT_TRUE(b.mk->Close());
    b.rig.cpu().holdReset();
    EXPECT_FALSE(b.mk->Open());
    EXPECT_EQ(b.mk->LastError, ErrAnswer);
    EXPECT_TRUE(b.mk->Close());
}

TEST(MkBoard, BitsAndPortsReachTheLatchesAndPins) {
    Bench b(Model::Tr52, MkProgram::BoardBench52TR);
    b.open();
    TMicroController& mk = *b.mk;
    ASSERT_TRUE(mk.WriteBit(1, 3, 0));
    EXPECT_EQ(b.board().latch(1) & 0x08, 0);
    EXPECT_EQ(mk.LastPortByte, b.board().latch(1));
    uint8_t v = 9;
    ASSERT_TRUE(mk.ReadBit(1, 3, v));
    EXPECT_EQ(v, 0);
    ASSERT_TRUE(mk.WriteBit(1, 3, 1));
    EXPECT_EQ(mk.LastPortByte & 0x08, 0x08);
    ASSERT_TRUE(mk.ReadBit(1, 3, v));
    EXPECT_EQ(v, 1);

    // The frame's code runs after its acceptance byte.
    ASSERT_TRUE(mk.WritePort(2, 0x5A));
    b.rig.clock().advance(5);
    EXPECT_EQ(b.board().latch(2), 0x5A);
    ASSERT_TRUE(mk.ReadPort(2, v));
    EXPECT_EQ(v, 0x5A);

    // An outside device pulls P0.0 low; port 5 is taken as P0.
    b.board().p0External = 0xFE;
    ASSERT_TRUE(mk.ReadBit(0, 0, v));
    EXPECT_EQ(v, 0);
    ASSERT_TRUE(mk.ReadBit(5, 0, v));
    EXPECT_EQ(v, 0);
    ASSERT_TRUE(mk.ReadBit(0, 1, v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(mk.ReadPort(0, v));
    EXPECT_EQ(v, 0xFE);
}

// The settings utilities read and write the journal chip: A2h on the 52TR, A6h on the 52TR-01,
// both on P3.4/P3.5.
TEST(MkBoard, JournalChipReadsAndWrites) {
    for (const auto& [model, program] : {std::pair{Model::Tr52, MkProgram::PresetTool52TR},
                                         std::pair{Model::Tr52_01, MkProgram::PresetTool52TR_01}}) {
        SCOPED_TRACE(static_cast<int>(program));
        Bench b(model, program);
        b.open();
        QByteArray& chip = b.board().journal().bytes();
        chip.replace(0x0A00, 64, pattern(64, 0x30));
        QByteArray buf;
        bool acked = false;
        ASSERT_TRUE(b.mk->I2cRead64(0x0A00, buf, acked));
        EXPECT_TRUE(acked);
        EXPECT_EQ(buf, pattern(64, 0x30));

        const QByteArray data = pattern(5, 0xC0);
        ASSERT_TRUE(b.mk->I2cWriteBytes(0x0A3E, data, 5, acked));
        EXPECT_TRUE(acked);
        EXPECT_EQ(chip.mid(0x0A3E, 5), data);
        EXPECT_EQ(at(chip, 0x0A3D), 0x30 + 0x3D);
        ASSERT_TRUE(b.mk->I2cRead64(0x0A00, buf, acked));
        EXPECT_EQ(buf.mid(0x3E, 2), data.left(2));

        // A missing chip is a result: True, not acknowledged, buffer and LastError untouched.
        b.board().journal().absent = true;
        b.mk->LastError = 0;
        buf = "untouched";
        ASSERT_TRUE(b.mk->I2cRead64(0x0A00, buf, acked));
        EXPECT_FALSE(acked);
        EXPECT_EQ(buf, "untouched");
        acked = true;
        ASSERT_TRUE(b.mk->I2cWriteBytes(0x0A00, data, 5, acked));
        EXPECT_FALSE(acked);
        EXPECT_EQ(b.mk->LastError, 0);
        EXPECT_EQ(chip.mid(0x0A00, 5), pattern(5, 0x30));
    }
}

// The test stations read the fiscal-memory block (A6h): on P3.4/P3.5 of the 52TR, on P3.2/P3.3
// of the 52TR-01, where the settings utility's frame on P3.4/P3.5 reaches the journal chip
// instead.
TEST(MkBoard, FiscalBlockIsReadOnTheStationsPins) {
    for (const Model model : {Model::Tr52, Model::Tr52_01}) {
        SCOPED_TRACE(static_cast<int>(model));
        const MkProgram station =
            model == Model::Tr52 ? MkProgram::BoardBench52TR : MkProgram::BoardBench52TR_01;
        Bench b(model, station);
        b.board().fiscal().memory().replace(0, 64, pattern(64, 0x80));
        b.board().journal().bytes().replace(0, 64, pattern(64, 0x10));
        b.open();
        QByteArray buf;
        bool acked = false;
        ASSERT_TRUE(b.mk->I2cRead64(0x0000, buf, acked));
        EXPECT_TRUE(acked);
        EXPECT_EQ(buf, pattern(64, 0x80));
        if (model == Model::Tr52_01) {
            b.mk->Close();
            TMicroController preset(b.platform, MkProgram::PresetTool52TR_01);
            ASSERT_TRUE(preset.Open());
            ASSERT_TRUE(preset.I2cRead64(0x0000, buf, acked));
            EXPECT_TRUE(acked);
            EXPECT_EQ(buf, pattern(64, 0x10));
            preset.Close();
            ASSERT_TRUE(b.mk->Open());
        }
        b.board().fiscal().absent = true;
        ASSERT_TRUE(b.mk->I2cRead64(0x0000, buf, acked));
        EXPECT_FALSE(acked);
    }
}

TEST(MkBoard, ClockRunsInVirtualTime) {
    for (const auto& [model, program] : {std::pair{Model::Tr52, MkProgram::BoardBench52TR},
                                         std::pair{Model::Tr52_01, MkProgram::BoardBench52TR_01}}) {
        SCOPED_TRACE(static_cast<int>(program));
        Bench b(model, program);
        b.board().clockChip().setTime(2026, 12, 16, 10, 20, 30);
        b.open();
        bool acked = false;
        ASSERT_TRUE(b.mk->WriteClockByte(0, 0x00, acked));
        EXPECT_TRUE(acked);
        b.rig.clock().advance(5000);
        QByteArray regs;
        ASSERT_TRUE(b.mk->ReadClock(0, regs, acked));
        ASSERT_TRUE(acked);
        ASSERT_EQ(regs.size(), 8);
        EXPECT_GE(at(regs, 0), 0x05);
        EXPECT_LE(at(regs, 0), 0x06);
        EXPECT_EQ(at(regs, 1), 0x20);
        EXPECT_EQ(at(regs, 2) & 0x3F, 0x10);
        EXPECT_EQ(at(regs, 4), 0x16);
        EXPECT_EQ(at(regs, 5), 0x12);
        // The read leaves SDA held low; the next frame releases the bus and reads again.
        b.rig.clock().advance(2000);
        QByteArray again;
        ASSERT_TRUE(b.mk->ReadClock(0, again, acked));
        EXPECT_TRUE(acked);
        EXPECT_GE(at(again, 0), at(regs, 0) + 2);

        // A stopped oscillator shows as seconds that do not move.
        b.board().clockChip().stopped = true;
        ASSERT_TRUE(b.mk->ReadClock(0, regs, acked));
        b.rig.clock().advance(3000);
        ASSERT_TRUE(b.mk->ReadClock(0, again, acked));
        EXPECT_EQ(at(again, 0), at(regs, 0));

        // An absent chip is a result, and clears LastError.
        b.board().clockChip().absent = true;
        b.mk->LastError = ErrAnswer;
        ASSERT_TRUE(b.mk->ReadClock(0, regs, acked));
        EXPECT_FALSE(acked);
        EXPECT_EQ(b.mk->LastError, 0);
        b.mk->LastError = ErrAnswer;
        ASSERT_TRUE(b.mk->WriteClockByte(0, 0, acked));
        EXPECT_FALSE(acked);
        EXPECT_EQ(b.mk->LastError, 0);
    }
}

TEST(MkBoard, DisplayCharactersLandInTheControllersDdram) {
    for (const Model model : {Model::Tr52, Model::Tr52_01}) {
        SCOPED_TRACE(static_cast<int>(model));
        const bool xdata = model == Model::Tr52_01;
        Bench b(model, xdata ? MkProgram::BoardBench52TR_01 : MkProgram::BoardBench52TR);
        b.open();
        TMicroController& mk = *b.mk;
        auto command = [&](int display, uint8_t cmd) {
            bool busy = true;
            const bool ok = xdata ? mk.IndicatorCommandXdata(display, cmd, busy)
                                  : mk.IndicatorCommand(display, cmd, busy);
            EXPECT_TRUE(ok);
            return busy;
        };
        auto data = [&](int display, uint8_t ch) {
            bool okFlag = false;
            EXPECT_TRUE(xdata ? mk.IndicatorDataXdata(display, ch, okFlag)
                              : mk.IndicatorData(display, ch, okFlag));
        };
        for (int d : {0, 1}) {
            EXPECT_FALSE(command(d, 0x38)); // 8 bits, two lines
            command(d, 0x0C);               // display on
            command(d, 0x01);               // clear
            command(d, 0x80);               // DDRAM address 0
        }
        for (char ch : QByteArray("OK52"))
            data(0, static_cast<uint8_t>(ch));
        command(1, 0xC0); // second line of the customer's display
        for (char ch : QByteArray("01"))
            data(1, static_cast<uint8_t>(ch));
        EXPECT_EQ(b.board().display(0).line(0, 4), "OK52");
        EXPECT_EQ(b.board().display(1).line(0, 4), "    ");
        EXPECT_EQ(b.board().display(1).line(1, 2), "01");
        EXPECT_TRUE(b.board().display(0).displayOn());
        EXPECT_TRUE(b.board().display(0).twoLines());

        // The status read before the write: the busy flag and the address counter.
        b.board().display(1).alwaysBusy = true;
        EXPECT_TRUE(command(1, 0x02));
        EXPECT_FALSE(command(0, 0x02));
        bool okFlag = true;
        ASSERT_TRUE(xdata ? mk.IndicatorDataXdata(1, 'X', okFlag)
                          : mk.IndicatorData(1, 'X', okFlag));
        EXPECT_FALSE(okFlag);
        // The link goes on answering after the frames that end without a return.
        uint8_t v = 0;
        EXPECT_TRUE(mk.ReadBit(0, 0, v));
    }
}

TEST(MkBoard, KeyboardTriplesShowThePressedKey) {
    for (const Model model : {Model::Tr52, Model::Tr52_01}) {
        SCOPED_TRACE(static_cast<int>(model));
        const bool xdata = model == Model::Tr52_01;
        Bench b(model, xdata ? MkProgram::BoardBench52TR_01 : MkProgram::BoardBench52TR);
        b.board().keys().press(2, 1);
        b.open();
        TMicroController& mk = *b.mk;
        if (xdata) {
            ASSERT_TRUE(mk.WriteBit(1, 3, 1));
        }
        ASSERT_TRUE(xdata ? mk.StartKeyboardScanXdata() : mk.StartKeyboardScan());
        int seen = 0;
        uint8_t lastMask = 0;
        for (int i = 0; i < 18; ++i) {
            ASSERT_TRUE(mk.WaitForBytes(3, 50)) << i;
            uint8_t t[3] = {0xFF, 0xFF, 0xFF};
            ASSERT_EQ(mk.ReadRaw(t, 3), 3);
            EXPECT_EQ(t[0], 0x00);
            if (i > 0) {
                // FEh, FDh, ... 7Fh, then FFh with no line driven, and again.
                const uint8_t next = lastMask == 0xFF   ? 0xFE
                                     : lastMask == 0x7F ? 0xFF
                                                        : static_cast<uint8_t>((lastMask << 1) | 1);
                EXPECT_EQ(t[1], next);
            }
            lastMask = t[1];
            if (t[1] == 0xFB) {
                EXPECT_EQ(t[2], 0xFD);
                ++seen;
            } else {
                EXPECT_EQ(t[2], 0xFF) << "mask " << int(t[1]);
            }
        }
        EXPECT_EQ(seen, 2);
        // Any byte ends the scan and the firmware waits for frames again.
        ASSERT_TRUE(mk.WriteRaw(QByteArray(3, '\0')));
        b.rig.clock().advance(100);
        uint8_t v = 0;
        EXPECT_TRUE(mk.ReadBit(0, 0, v));
    }
}

TEST(MkBoard, XdataPageOperationsFindAStuckCell) {
    Bench b(Model::Tr52_01, MkProgram::BoardBench52TR_01);
    b.board().ramFaults().stuckCells[0x1234] = 0x00;
    b.open();
    TMicroController& mk = *b.mk;
    QByteArray buf;
    ASSERT_TRUE(mk.FillVerifyXdataPage(0x12, 0xFF, buf));
    ASSERT_EQ(buf.size(), 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(at(buf, i), i == 0x34 ? 0x00 : 0xFF) << i;
    ASSERT_TRUE(mk.FillVerifyXdataPage(0x13, 0x55, buf));
    EXPECT_EQ(buf, QByteArray(256, '\x55'));

    ASSERT_TRUE(mk.AddressTestXdataPage(0x12, buf));
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(at(buf, i), i == 0x34 ? 0x00 : i) << i;

    ASSERT_TRUE(mk.FillXdataPage(0x12, 0x12));
    ASSERT_TRUE(mk.FillXdataPage(0x13, 0x13));
    EXPECT_EQ(b.board().ram().mid(0x1300, 256), QByteArray(256, '\x13'));
    ASSERT_TRUE(mk.ReadXdataPage(0x12, buf));
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(at(buf, i), i == 0x34 ? 0x00 : 0x12) << i;
    ASSERT_TRUE(mk.ReadXdataPage(0x13, buf));
    EXPECT_EQ(buf, QByteArray(256, '\x13'));
}

TEST(MkBoard, BuiltInRamTestReportsEachPass) {
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck);
        Bench b(Model::Tr52, MkProgram::BoardBench52TR);
        if (stuck)
            b.board().ramFaults().stuckCells[0x1234] = 0x00;
        b.open();
        ASSERT_TRUE(b.mk->WriteBit(1, 3, 1));
        Gauge gauge;
        QByteArray result = QByteArray(6, '\xFF');
        ASSERT_TRUE(b.mk->TestRam(0x0000, 0x7FFF, result, &gauge));
        EXPECT_EQ(gauge.max, 6);
        EXPECT_EQ(gauge.last, 6);
        // Passes 00h, 55h, AAh, FFh, low and high address byte; a cell stuck at 00h passes only
        // the first.
        EXPECT_EQ(result, stuck ? QByteArray::fromHex("010000000000")
                                : QByteArray::fromHex("010101010101"));
    }
}

TEST(MkBoard, BuiltInJournalChipTestKeepsTheContents) {
    for (const auto& [model, program] : {std::pair{Model::Tr52, MkProgram::BoardBench52TR},
                                         std::pair{Model::Tr52_01, MkProgram::BoardBench52TR_01}}) {
        SCOPED_TRACE(static_cast<int>(program));
        Bench b(model, program);
        QByteArray& chip = b.board().journal().bytes();
        for (int i = 0; i < chip.size(); ++i)
            chip[i] = static_cast<char>(i * 7);
        const QByteArray before = chip;
        b.open();
        Gauge gauge;
        QByteArray result;
        ASSERT_TRUE(b.mk->TestJournalChip(result, &gauge));
        EXPECT_EQ(result, QByteArray(4, '\x02'));
        EXPECT_EQ(gauge.last, 4);
        EXPECT_EQ(chip, before);

        b.board().journal().absent = true;
        ASSERT_TRUE(b.mk->TestJournalChip(result, nullptr));
        EXPECT_EQ(result, QByteArray(4, '\x03'));
    }
}

TEST(MkBoard, BeepPulsesDriveTheBuzzerLine) {
    Bench b(Model::Tr52, MkProgram::BoardBench52TR);
    b.open();
    const int before = b.board().buzzerPulses();
    ASSERT_TRUE(b.mk->BeepPulses());
    b.rig.clock().advance(50);
    EXPECT_EQ(b.board().buzzerPulses() - before, 256);
}

TEST(MkBoard, FlashBlocksEraseProgramAndReadBack) {
    Bench b(Model::Tr52, MkProgram::BoardBench52TR);
    ExternalFlash& flash = b.rig.flash();
    flash.bytes().fill('\0'); // a full chip: every sector must be erased before it is written
    b.open();
    TMicroController& mk = *b.mk;
    int status = -1;
    const QByteArray first = pattern(64, 0x00);
    const QByteArray second = pattern(64, 0x40);
    // The first block of the sector (2000h) erases it.
    ASSERT_TRUE(mk.WriteFlashBlock(1, 6, 128, first, status));
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(mk.WriteFlashBlock(0, 6, 129, second, status));
    EXPECT_EQ(status, 0);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(flash.read(6, 0x2000 + i), at(first, i));
        EXPECT_EQ(flash.read(6, 0x2040 + i), at(second, i));
    }
    EXPECT_EQ(flash.read(6, 0x2080), 0xFF);
    EXPECT_EQ(flash.read(6, 0xFFFF), 0xFF);
    EXPECT_EQ(flash.read(5, 0x2000), 0x00);

    // The write leaves the sector selected: the CPU reads it as program memory.
    QByteArray page;
    ASSERT_TRUE(mk.ReadCodePage(0x20, page));
    EXPECT_EQ(page, first + second + QByteArray(128, '\xFF'));
    uint8_t v = 0;
    ASSERT_TRUE(mk.ReadCodeByte(0x2041, v));
    EXPECT_EQ(v, 0x41);

    // Sector-select lines P1.0-P1.2 choose what the CPU sees.
    ASSERT_TRUE(mk.WriteFlashBlock(1, 3, 128, QByteArray(64, '\x33'), status));
    for (const int sector : {6, 3}) {
        for (int bit = 0; bit < 3; ++bit)
            ASSERT_TRUE(mk.WriteBit(1, bit, (sector >> bit) & 1));
        ASSERT_TRUE(mk.ReadCodeByte(0x2000, v));
        EXPECT_EQ(v, sector == 6 ? 0x00 : 0x33);
    }

    // A sector that will not erase reports status 1, a result.
    flash.unerasableSectors.insert(5);
    ASSERT_TRUE(mk.WriteFlashBlock(1, 5, 128, first, status));
    EXPECT_EQ(status, 1);

    // Block 1024 would have wrapped to address 0000h and erased sector 6: refused, untouched.
    const QByteArray sector6 = flash.bytes().mid(6 * 0x10000, 0x10000);
    EXPECT_FALSE(mk.WriteFlashBlock(1, 6, 1024, first, status));
    EXPECT_FALSE(mk.WriteFlashBlock(2, 6, 1024, first, status));
    EXPECT_EQ(mk.LastError, ErrAnswer);
    EXPECT_EQ(flash.bytes().mid(6 * 0x10000, 0x10000), sector6);
    // The link is still in step with the firmware.
    ASSERT_TRUE(mk.WriteFlashBlock(1, 6, 1023, second, status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(flash.read(6, 0xFFC0), 0x40);
}

// The software service of model Q47 writes with byte addresses. The bench's code-frame service
// firmware takes that command on the 52TR board, which stands in for the Q47 board here.
TEST(MkBoard, FlashBlockWithByteAddress) {
    Bench b(Model::Tr52, MkProgram::FirmwareDeskQ47);
    b.rig.flash().bytes().fill('\0');
    b.open();
    int status = -1;
    ASSERT_TRUE(b.mk->WriteFlashBlockEx(1, 0x2000, pattern(64, 1), status));
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(b.mk->WriteFlashBlockEx(1, 0x2040, pattern(64, 0x41), status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(b.rig.flash().bytes().mid(0x12000, 128), pattern(64, 1) + pattern(64, 0x41));
    EXPECT_EQ(b.rig.flash().read(1, 0x2080), 0xFF);
}

TEST(MkBoard, TheBaudSwitchHoldsUntilReset) {
    Bench b(Model::Tr52_01, MkProgram::FirmwareDesk52TR_01);
    b.open();
    TMicroController& mk = *b.mk;
    ASSERT_TRUE(mk.SetBaud115200());
    EXPECT_EQ(mk.BaudRate, 9600);
    int status = -1;
    ASSERT_TRUE(mk.WriteFlashBlock(1, 6, 128, pattern(64, 7), status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(b.rig.flash().read(6, 0x2001), 8);
    ASSERT_TRUE(mk.Close());

    // Reopened at 9600 the firmware does not hear the probe; at 115200 it does.
    EXPECT_FALSE(mk.Open());
    EXPECT_EQ(mk.LastError, ErrAnswer);
    mk.Close();
    mk.BaudRate = 115200;
    b.open();
    mk.Close();

    // A reset brings it back to 9600.
    b.rig.cpu().holdReset();
    b.rig.cpu().releaseReset();
    EXPECT_FALSE(mk.Open());
    mk.Close();
    mk.BaudRate = 9600;
    b.open();
}

TEST(MkBoard, OutputLatchOfThe52TR) {
    Bench b(Model::Tr52, MkProgram::BoardBench52TR);
    b.open();
    TMicroController& mk = *b.mk;
    ASSERT_TRUE(mk.SetOutputLine(0, 0x55));
    EXPECT_EQ(b.board().outputLatch(), 0xD5);
    EXPECT_EQ(b.board().latch(1) & 0x02, 0); // line 8 follows bit 7 of the value
    ASSERT_TRUE(mk.SetOutputLine(5, 0));
    EXPECT_EQ(b.board().outputLatch(), 0xC5);
    ASSERT_TRUE(mk.SetOutputLine(8, 1));
    EXPECT_EQ(b.board().latch(1) & 0x02, 0x02);
    // A line above 8 changes nothing but still strobes the latch.
    ASSERT_TRUE(mk.WritePort(2, 0x81));
    ASSERT_TRUE(mk.SetOutputLine(9, 1));
    EXPECT_EQ(b.board().outputLatch(), 0x81);
}

TEST(MkBoard, FirmwareFaultsAreLinkFailures) {
    struct Case {
        const char* name;
        std::function<void(MonitorFaults&)> fault;
    };
    for (const Case& c : {Case{"silent", [](MonitorFaults& f) { f.silentAfterFrames = 1; }},
                          Case{"bad acceptance", [](MonitorFaults& f) { f.acceptanceByte = 0x00; }},
                          Case{"short reply", [](MonitorFaults& f) { f.replyLimit = 200; }},
                          Case{"late reply", [](MonitorFaults& f) { f.replyDelayMs = 400; }}}) {
        SCOPED_TRACE(c.name);
        Bench b(Model::Tr52, MkProgram::BoardBench52TR);
        b.open();
        c.fault(b.board().monitorFaults());
        QByteArray buf = "untouched";
        // The probe frame was the first; this page is the second.
        EXPECT_FALSE(b.mk->ReadXdataPage(0x00, buf));
        EXPECT_EQ(b.mk->LastError, ErrAnswer);
        EXPECT_EQ(buf, "untouched");
    }
}
