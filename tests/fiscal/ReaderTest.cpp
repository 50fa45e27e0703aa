// The fiscal-memory read on the bench: the CPU's program is backed up into "Tempi.bin", the
// service firmware loaded through the programmer adapter, the fiscal memory opened and read, and
// the program put back, with the faults that must never cost the register its program.

#include "core/fiscal/BfpMonitor.h"
#include "core/fiscal/BfpReadCommand.h"
#include "core/prog/MKProgClassUnit.h"
#include "core/text/TextFile.h"
#include "sim/board52/Board52.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/q47/Q47CodeFrameBoard.h"
#include "sim/rig/BenchRig.h"
#include "tests/support/ForwardingPort.h"
#include "tests/support/PendingRestore.h"
#include "tests/support/ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kkm;
using namespace kkm::sim;

namespace {

QByteArray fiscalPattern() {
    QByteArray m(0x8000, '\0');
    for (int i = 0; i < m.size(); ++i)
        m[i] = static_cast<char>((i * 5 + (i >> 8) * 11 + 3) & 0xFF);
    return m;
}

struct RecordingView : BfpReadView {
    void setStatus(const QString& text) override { statuses.append(text); }
    void showGauge(int, int maximum) override {
        gaugeMax = maximum;
        gaugeVisible = true;
    }
    void setGaugePosition(int position) override {
        gauge = position;
        if (onGauge)
            onGauge(position);
    }
    void hideGauge() override { gaugeVisible = false; }
    void readDone() override { ++done; }

    QStringList statuses;
    int gaugeMax = -1, gauge = -1, done = 0;
    bool gaugeVisible = false;
    std::function<void(int)> onGauge;
};

// A register of the model with its own program in the CPU, the program folder with the fixture
// images, and the read of its fiscal-memory service.
struct ReadBench {
    explicit ReadBench(Model model) : rig(model) {
        program = cpuImage(signature::Register, QStringLiteral("register-program"));
        rig.startCpu(program);
        fiscal().memory() = fiscalPattern();
        EXPECT_TRUE(writeFixtureImages(dir.path()));
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        platform.programFolder = dir.path();
        platform.prompter = &prompter;
        image.fill(char(0x77));
        settings.pins = model == Model::Tr52_01 ? BfpPins::P32P33 : BfpPins::P34P35;
        settings.programmerProfile =
            model == Model::Tr52_01 ? LinkProfile::Programmer52TR01 : LinkProfile::Programmer;
        settings.model = model == Model::Tr52_01 ? CpuBackupGuard::Model::Tr52_01
                         : model == Model::Q47   ? CpuBackupGuard::Model::Q47
                                                 : CpuBackupGuard::Model::Tr52;
        settings.portNumber = [this] {
            ++portReads;
            return 1;
        };
    }

    bool read() {
        BfpReadCommand reader(platform, settings, image, view);
        stop = [&reader] { reader.Stop(); };
        const double start = rig.clock().now();
        const bool ok = reader.ReadBfp();
        took = rig.clock().now() - start;
        unsteady = reader.unsteady();
        return ok;
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QByteArray file(const QString& name) const {
        QByteArray b;
        readWholeFile(path(name), &b);
        return b;
    }
    QByteArray firmware() const { return fixtureImageNamed("kia.052"); }
    QByteArray cpuSignature() { return rig.cpu().personality(); }
    FiscalBlock& fiscal() {
        return rig.board52() ? rig.board52()->fiscal() : rig.q47CodeFrameBoard()->fiscal();
    }
    MonitorFaults& line() {
        return rig.board52() ? rig.board52()->monitorFaults()
                             : rig.q47CodeFrameBoard()->monitorFaults();
    }

    BenchRig rig;
    QTemporaryDir dir;
    Platform platform;
    ScriptedPrompter prompter;
    RecordingView view;
    BfpImage image;
    BfpReadSettings settings;
    QByteArray program;
    int portReads = 0;
    std::function<void()> stop;
    double took = 0; // virtual milliseconds of the last read
    BfpUnsteady unsteady;
};

// What every failure adds while the register is without its program.
QString noProgramNote(const ReadBench& b) {
    return QStringLiteral("\r\n\r\nВ ККМ нет работоспособной программы. Программа ЦП ККМ сохранена "
                          "в файле %1;\r\nследующая команда предложит записать её обратно в ККМ.")
        .arg(QDir::toNativeSeparators(b.path("Tempi.bin")));
}

} // namespace

class FiscalRead : public ::testing::TestWithParam<Model> {};

TEST_P(FiscalRead, ReadsTheWholeMemoryAndPutsTheProgramBack) {
    ReadBench b(GetParam());
    ASSERT_TRUE(b.read()) << b.prompter.told().join("|").toStdString();
    EXPECT_EQ(b.image.bytes(), fiscalPattern());
    EXPECT_EQ(b.file("Tempi.bin"), b.program);
    EXPECT_EQ(b.rig.cpu().flash, b.program);
    EXPECT_EQ(b.prompter.told(), QStringList{"Чтение БФП завершено"});
    EXPECT_EQ(b.prompter.records.last().icon, MessageIcon::Information);
    EXPECT_EQ(b.view.statuses, QStringList({"Открытие БФП на чтение", "Чтение БФП", QString()}));
    EXPECT_EQ(b.view.gaugeMax, 130);
    EXPECT_EQ(b.view.gauge, 128);
    EXPECT_FALSE(b.view.gaugeVisible);
    EXPECT_EQ(b.view.done, 1);
    EXPECT_GE(b.portReads, 3); // at the start and for each programmer link
}

INSTANTIATE_TEST_SUITE_P(Boards, FiscalRead,
                         ::testing::Values(Model::Tr52, Model::Tr52_01, Model::Q47));

TEST(FiscalRead, StopKeepsOlderBlocksButRereadsTheActivationsAndRestores) {
    ReadBench b(Model::Tr52);
    b.view.onGauge = [&b](int position) {
        if (position == 40)
            b.stop();
    };
    ASSERT_TRUE(b.read());
    const QByteArray img = b.image.bytes();
    const QByteArray mem = fiscalPattern();
    EXPECT_EQ(img.left(40 * 256), mem.left(40 * 256));
    EXPECT_EQ(img.mid(40 * 256, 82 * 256), QByteArray(82 * 256, char(0x77)));
    EXPECT_EQ(img.mid(122 * 256, 512), mem.mid(122 * 256, 512));
    EXPECT_EQ(img.mid(124 * 256), QByteArray(4 * 256, char(0x77)));
    EXPECT_EQ(b.rig.cpu().flash, b.program);
    EXPECT_EQ(b.prompter.told(), QStringList{"Чтение БФП завершено"});
    EXPECT_EQ(b.view.done, 1);
}

TEST(FiscalRead, ServiceFirmwareFileProblemsEndBeforeTheRegisterIsTouched) {
    struct Case {
        const char* name;
        std::function<void(ReadBench&)> arrange;
        QString message;
    } cases[] = {
        {"missing", [](ReadBench& b) { QFile::remove(b.path("kia.052")); },
         "Не найден файл kia.052"},
        {"short", [](ReadBench& b) { writeFileAtomic(b.path("kia.052"), b.firmware().left(8191)); },
         "Файл kia.052 должен иметь размер 8кБ"},
        {"long", [](ReadBench& b) { writeFileAtomic(b.path("kia.052"), b.firmware() + "x"); },
         "Файл kia.052 должен иметь размер 8кБ"},
    };
    for (const Case& c : cases) {
        ReadBench b(Model::Tr52_01);
        c.arrange(b);
        b.rig.adapter().clearFrames();
        EXPECT_FALSE(b.read()) << c.name;
        EXPECT_EQ(b.prompter.told(), QStringList{c.message}) << c.name;
        EXPECT_EQ(b.prompter.records.last().caption, "Ошибка");
        EXPECT_TRUE(b.rig.adapter().frames().empty()) << c.name;
        EXPECT_EQ(b.rig.cpu().flash, b.program);
        EXPECT_FALSE(QFile::exists(b.path("Tempi.bin")));
    }
}

TEST(FiscalRead, AFailedBackupReadKeepsTheOldBackupAndTheCpu) {
    ReadBench b(Model::Tr52);
    const QByteArray good = cpuImage(signature::Register, QStringLiteral("earlier-backup"));
    ASSERT_TRUE(writeFileAtomic(b.path("Tempi.bin"), good));
    b.rig.adapter().setNoEnable(true);
    EXPECT_FALSE(b.read());
    EXPECT_EQ(b.file("Tempi.bin"), good);
    EXPECT_EQ(b.rig.cpu().flash, b.program);
    ASSERT_EQ(b.prompter.told().size(), 1);
    EXPECT_EQ(b.prompter.records.last().caption, "Ошибка");
    EXPECT_EQ(b.prompter.told().at(0), T52TRProg::errorText(ErrCpuAccess));
    EXPECT_EQ(b.view.statuses.last(), QString());
}

TEST(FiscalRead, ACpuLeftWithTheServiceFirmwareIsToldAndTheStaleBackupStays) {
    // The CPU runs the service firmware and no read is pending: the "Tempi.bin" of an earlier read
    // may be any register's, so it is not written.
    ReadBench b(Model::Tr52_01);
    const QByteArray other = cpuImage(signature::Register, QStringLiteral("another register"));
    ASSERT_TRUE(writeFileAtomic(b.path("Tempi.bin"), other));
    b.rig.startCpu(b.firmware());
    EXPECT_FALSE(b.read());
    ASSERT_EQ(b.prompter.told().size(), 1);
    EXPECT_TRUE(b.prompter.told().at(0).startsWith("В ККМ нет работоспособной программы"));
    EXPECT_TRUE(b.prompter.told().at(0).contains("FirmwareDesk52TR.exe"));
    EXPECT_EQ(b.file("Tempi.bin"), other);
    EXPECT_EQ(b.rig.cpu().flash, b.firmware());
    EXPECT_FALSE(QFile::exists(b.path("Tempi.bin.pending")));
}

TEST(FiscalRead, AFiscalBlockThatDoesNotAnswerLeavesTheServiceFirmware) {
    ReadBench b(Model::Q47);
    b.rig.q47Board()->bfpBus = I2cFault::NoAnswer;
    EXPECT_FALSE(b.read());
    ASSERT_EQ(b.prompter.told().size(), 1);
    EXPECT_EQ(b.prompter.told().at(0), "Нет связи с БФП" + noProgramNote(b));
    EXPECT_EQ(b.prompter.records.last().caption, "Информация");
    EXPECT_EQ(b.prompter.records.last().icon, MessageIcon::Error);
    EXPECT_EQ(b.view.statuses.last(), "Нет связи с БФП");
    EXPECT_EQ(b.cpuSignature(), signature::CodeFrameService);
    EXPECT_EQ(b.file("Tempi.bin"), b.program);
    EXPECT_TRUE(kkm::testing::restorePending(b.platform, "Tempi.bin"));
    EXPECT_EQ(b.view.done, 0);
}

TEST(FiscalRead, AServiceFirmwareThatFallsSilentMidReadIsNoLinkWithTheController) {
    ReadBench b(Model::Tr52_01);
    b.view.onGauge = [&b](int position) {
        if (position == 10)
            b.rig.board52()->monitorFaults().silentAfterFrames = 0;
    };
    EXPECT_FALSE(b.read());
    EXPECT_EQ(b.prompter.told(), QStringList{"Нет связи с микроконтроллером" + noProgramNote(b)});
    EXPECT_EQ(b.view.statuses.last(), "Нет связи с микроконтроллером");
    EXPECT_EQ(b.image.bytes().left(10 * 256), fiscalPattern().left(10 * 256));
}

TEST(FiscalRead, AFailedRestoreTellsWhereTheBackupIs) {
    ReadBench b(Model::Tr52);
    b.view.onGauge = [&b](int position) {
        if (position == 128)
            b.rig.adapter().setNoEnable(true);
    };
    EXPECT_FALSE(b.read());
    ASSERT_EQ(b.prompter.told().size(), 1);
    const QString text = b.prompter.told().at(0);
    EXPECT_TRUE(text.startsWith(T52TRProg::errorText(ErrCpuAccess))) << text.toStdString();
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(b.path("Tempi.bin")))) << text.toStdString();
    EXPECT_EQ(b.file("Tempi.bin"), b.program);
    EXPECT_EQ(b.image.bytes(), fiscalPattern()); // the data read stays in the image
    EXPECT_EQ(b.view.done, 0);
}

// A disturbed line between the PC and the service firmware: the read either brings the memory
// exactly as it is, or tells the user and leaves the success box out.
TEST(FiscalRead, ALineFaultNeverGivesAWrongImageUnderTheSuccessBox) {
    const QString done = "Чтение БФП завершено";
    const QString noMcu = "Нет связи с микроконтроллером";
    const QString unsteady = bfpUnsteadyText();
    struct Case {
        const char* name;
        Model model;
        std::function<void(ReadBench&)> fault;
        QString told; // the one box the read ends with
    } cases[] = {
        {"noise 1500", Model::Tr52, [](ReadBench& b) { b.line().noiseEvery = 1500; }, done},
        {"noise 1000", Model::Tr52_01, [](ReadBench& b) { b.line().noiseEvery = 1000; }, done},
        {"noise 700", Model::Q47, [](ReadBench& b) { b.line().noiseEvery = 700; }, done},
        {"noise 100", Model::Tr52, [](ReadBench& b) { b.line().noiseEvery = 100; }, done},
        // A period that fits the replies garbles one place of each of them.
        {"noise 66", Model::Tr52, [](ReadBench& b) { b.line().noiseEvery = 66; }, unsteady},
        {"noise 33", Model::Tr52_01, [](ReadBench& b) { b.line().noiseEvery = 33; }, unsteady},
        {"late reply within the wait", Model::Tr52_01,
         [](ReadBench& b) { b.line().replyDelayMs = 350; }, done},
        {"late reply past the wait", Model::Tr52, [](ReadBench& b) { b.line().replyDelayMs = 620; },
         noMcu},
        {"short reply", Model::Tr52_01, [](ReadBench& b) { b.line().replyLimit = 40; }, noMcu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadBench b(c.model);
        c.fault(b);
        const bool ok = b.read();
        // A failure after the service firmware was loaded also says where the program is kept.
        ASSERT_EQ(b.prompter.told().size(), 1);
        ASSERT_TRUE(b.prompter.told().first().startsWith(c.told))
            << b.prompter.told().first().toStdString();
        EXPECT_EQ(ok, c.told == done);
        EXPECT_EQ(b.view.done, ok ? 1 : 0);
        if (ok) {
            EXPECT_EQ(b.image.bytes(), fiscalPattern());
            EXPECT_EQ(b.rig.cpu().flash, b.program);
        } else {
            EXPECT_EQ(b.view.statuses.last(), c.told);
        }
    }
}

// Every reply of the service firmware comes after its attempt's wait (800 ms after the frame, the
// wait for the acceptance byte being 600 ms): no attempt takes the reply of the one before, so the
// opening read of block 0 fails in its three times three attempts, within seconds.
TEST(FiscalRead, RepliesPastTheirWaitEndInTheAttemptsWithNoLinkWithTheController) {
    ReadBench b(Model::Tr52_01);
    b.line().replyDelayMs = 800;
    double firstFrameAt = -1;
    const QByteArray frame = bfp::readFrame(BfpPins::P32P33, 0, 0);
    EXPECT_FALSE(b.read());
    const double endedAt = b.rig.clock().now();
    EXPECT_EQ(b.prompter.told(), QStringList{"Нет связи с микроконтроллером" + noProgramNote(b)});
    // The frames of the PC's bytes: block 0 chunk 0 nine times, nothing after it.
    QByteArray fromPc;
    for (const SimLine::Event& e : b.rig.line().log()) {
        if (!e.fromPc)
            continue;
        fromPc.append(static_cast<char>(e.byte.value));
        if (firstFrameAt < 0 && fromPc.endsWith(frame))
            firstFrameAt = e.timeMs;
    }
    EXPECT_EQ(fromPc.count(frame), 9);
    EXPECT_EQ(fromPc.count(bfp::readFrame(BfpPins::P32P33, 0, 1)), 0);
    // Each attempt: its wake frame and pause, the frame, the 600 ms wait and up to as long again
    // for the late reply to come and go.
    ASSERT_GE(firstFrameAt, 0);
    EXPECT_LT(endedAt - firstFrameAt, 9 * (50 + 20 + 600 + 600 + 25));
}

// A failing chip: one cell reads another value at every read. The read goes on past it, the
// register gets its program back, and the closing box warns and names the place; the image keeps
// what the cell last read as, and only that byte differs from the chip's.
TEST(FiscalRead, AnUnsteadyCellIsNamedAndTheProgramGoesBack) {
    struct Case {
        const char* name;
        Model model;
        int cell;
        QString place;
    } cases[] = {
        {"block 77", Model::Tr52_01, 77 * 256 + 200, "блок 77: 4DC8h"},
        {"the EKLZ activations, read twice", Model::Tr52, 0x7A05, "блок 122: 7A05h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadBench clean(c.model);
        ASSERT_TRUE(clean.read());
        ReadBench b(c.model);
        b.fiscal().unsteadyCells = {c.cell};
        ASSERT_TRUE(b.read()) << b.prompter.told().join("|").toStdString();
        EXPECT_EQ(b.prompter.told(), QStringList{"Чтение БФП завершено\r\n\r\n" +
                                                 BfpUnsteady::warningText() + "\r\n" + c.place});
        EXPECT_EQ(b.prompter.records.last().caption, "Предупреждение");
        EXPECT_EQ(b.prompter.records.last().icon, MessageIcon::Warning);
        EXPECT_EQ(b.unsteady.addresses(), QList<int>{c.cell});
        EXPECT_EQ(b.view.done, 1);
        EXPECT_EQ(b.rig.cpu().flash, b.program);
        EXPECT_FALSE(kkm::testing::restorePending(b.platform, "Tempi.bin"));
        QByteArray image = b.image.bytes();
        EXPECT_NE(image[c.cell], fiscalPattern()[c.cell]);
        image[c.cell] = fiscalPattern()[c.cell];
        EXPECT_EQ(image, fiscalPattern());
        // Only the cell's chunk is read more often: some hundred milliseconds, not minutes.
        EXPECT_LT(b.took - clean.took, 1000) << b.took << " against " << clean.took;
    }
}

namespace {

// A line that garbles every reply to a read frame past its acceptance and status bytes, each
// reply with another pattern: no two replies of a chunk agree on any byte.
class GarblingPort : public kkm::testing::ForwardingPort {
public:
    using ForwardingPort::ForwardingPort;
    bool write(const uint8_t* d, int n) override {
        const bool readFrame = n == 200 && d[0] == 0x00 && d[1] == 0x01;
        replyByte_ = readFrame ? 0 : kNone;
        if (readFrame)
            pattern_ = static_cast<uint8_t>(pattern_ % 255 + 1);
        return ForwardingPort::write(d, n);
    }
    int read(uint8_t* d, int n) override {
        const int got = ForwardingPort::read(d, n);
        for (int i = 0; i < got; ++i, ++replyByte_) {
            if (replyByte_ >= 2 && replyByte_ < 66)
                d[i] ^= pattern_;
        }
        return got;
    }

private:
    static constexpr int kNone = 1 << 20;
    int replyByte_ = kNone;
    uint8_t pattern_ = 0;
};

} // namespace

// Block 0 opens the chip with its CRC, so it must read sure: a cell of it that never reads the
// same, or a line that garbles every reply, ends the read with no report and the image as it was,
// and the failure names the places. The service firmware answered every frame, so the register
// gets its program back first.
TEST(FiscalRead, ABlockZeroThatNeverReadsTheSameEndsTheReadWithTheProgramBack) {
    struct Case {
        const char* name;
        Model model;
        bool garblingLine;
        QString places;
    } cases[] = {
        {"unsteady cell in block 0", Model::Tr52, false, "блок 0: 0003h"},
        {"a line that garbles every reply", Model::Q47, true,
         "блок 0: 0000h, 0001h, 0002h, 0003h, 0004h, 0005h, 0006h, 0007h и ещё мест: 248"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadBench b(c.model);
        kkm::testing::WrappingPorts<GarblingPort> garbling(
            b.rig.ports(), [](std::unique_ptr<SerialPort> p) {
                return std::make_unique<GarblingPort>(std::move(p));
            });
        if (c.garblingLine)
            b.platform.ports = &garbling;
        else
            b.fiscal().unsteadyCells = {0x0003};
        EXPECT_FALSE(b.read());
        EXPECT_EQ(b.prompter.told(), QStringList{bfpUnsteadyText() + "\r\n" + c.places});
        EXPECT_EQ(b.prompter.records.last().caption, "Ошибка");
        EXPECT_EQ(b.prompter.records.last().icon, MessageIcon::Error);
        EXPECT_EQ(b.unsteady.addresses().size(), c.garblingLine ? 256 : 1);
        EXPECT_EQ(b.view.statuses.last(), bfpUnsteadyText());
        EXPECT_EQ(b.view.done, 0);
        EXPECT_EQ(b.image.bytes(), QByteArray(0x8000, char(0x77)));
        EXPECT_EQ(b.rig.cpu().flash, b.program);
        EXPECT_FALSE(kkm::testing::restorePending(b.platform, "Tempi.bin"));
    }
}
