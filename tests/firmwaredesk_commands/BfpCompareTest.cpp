// The fiscal-memory block's program compare: the CPU backup, the service firmware, the monitor
// frames on the block's I2C bus, the restore and the report.
#include "DeskBench.h"
#include "core/fiscal/BfpMonitor.h"
#include "firmwaredesk/commands/BfpSlowLink.h"
#include "tests/support/PendingRestore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

using namespace kkm;
using namespace kkm::test;
using namespace kkm::sim;

namespace {

const QString kWarning = "Внимание! В процессе сравнения БФП в ЦП ККМ\r\n"
                         "загружается сервисное ПО. Если процесс сравнения будет\r\n"
                         "прерван, то кассовое ПО необходимо восстановить\r\n"
                         "командой \"Запись программного обеспечения в ККМ\".";

FiscalBlock& fiscalOf(DeskBench& b) {
    return b.model == DeskModel::Q47 ? b.rig.q47CodeFrameBoard()->fiscal()
                                     : b.rig.board52()->fiscal();
}

QByteArray program(const char* seed) {
    return fixtureImageNamed("kia.052").mid(0x200, 2048).replace(0, 4, seed);
}

class BfpCompare : public ::testing::TestWithParam<DeskModel> {
protected:
    void prepare(DeskBench& b) {
        fiscalOf(b).program() = program("BFP7");
        fiscalOf(b).memory().replace(0, 256, QByteArray(256, char(0x42)));
        b.writeFile("BFP7.bin", fiscalOf(b).program());
        // Each status text as it first appears.
        b.onIndicators = [this, &b] {
            if (steps.isEmpty() || steps.last() != b.ind().statText)
                steps.append(b.ind().statText);
        };
    }
    QStringList steps;
};

TEST_P(BfpCompare, EqualProgramIsReportedAndTheCpuGetsItsProgramBack) {
    DeskBench b(GetParam());
    prepare(b);
    const QByteArray cpu = b.cpu();
    ASSERT_TRUE(b.commands->CompBFP()) << b.lastTold().toStdString();
    EXPECT_EQ(b.report.lines(), (QStringList{"Сравнение программы процессора БФП с файлом",
                                             b.path("BFP7.bin"), "", "Данные сравнились"}));
    EXPECT_EQ(b.ind().statText, "Данные сравнились");
    EXPECT_EQ(b.ind().statColor, StatColor::Green);
    EXPECT_FALSE(b.ind().gaugeVisible);
    EXPECT_EQ(b.cpu(), cpu);
    EXPECT_TRUE(fiscalOf(b).isOpen()); // the CRC of block 0 went to 8000h
    EXPECT_TRUE(steps.contains("Открытие БФП на чтение ..."));
    EXPECT_TRUE(steps.contains(b.profile.bfpBlockStep));
    if (b.model == DeskModel::Q47) {
        EXPECT_EQ(b.told(), (QStringList{kWarning, "Сравнение завершено"}));
        EXPECT_FALSE(b.exists("Temps.bin"));
        EXPECT_FALSE(b.exists("BFP7_Read.bin"));
    } else {
        EXPECT_EQ(b.told(), QStringList{kWarning});
        EXPECT_EQ(b.readFile("Temps.bin"), cpu);
        EXPECT_EQ(b.readFile("BFP7_Read.bin"), fiscalOf(b).program());
    }
}

TEST_P(BfpCompare, AnUnansweringBlockEndsWithTheCpuRestored) {
    DeskBench b(GetParam());
    prepare(b);
    const QByteArray cpu = b.cpu();
    if (b.model == DeskModel::Q47)
        b.rig.q47Board()->bfpBus = I2cFault::NoAnswer;
    else
        fiscalOf(b).absent = true;
    b.report.replace({"earlier"});
    EXPECT_FALSE(b.commands->CompBFP());
    EXPECT_EQ(b.told().last(), "Нет связи с БФП");
    EXPECT_EQ(b.ind().statText, "Нет связи с БФП");
    EXPECT_EQ(b.ind().statColor, StatColor::Red);
    EXPECT_TRUE(steps.contains(b.profile.bfpRestoreStepBlock0));
    EXPECT_EQ(b.cpu(), cpu);
    EXPECT_EQ(b.readFile("Temps.bin"), cpu);
    EXPECT_EQ(b.report.lines(), QStringList{"earlier"});
}

// The bench as run.sh gives it to the software service: the register's program, the block as
// the bench makes it, and the images as benchsim --images writes them (BFP7.bin among them).
TEST_P(BfpCompare, TheBenchsBlockMatchesTheWrittenReference) {
    DeskBench b(GetParam());
    ASSERT_TRUE(b.exists("BFP7.bin"));
    ASSERT_TRUE(b.commands->CompBFP()) << b.lastTold().toStdString();
    EXPECT_EQ(b.report.lines(), (QStringList{"Сравнение программы процессора БФП с файлом",
                                             b.path("BFP7.bin"), "", "Данные сравнились"}));
    EXPECT_EQ(b.ind().statText, "Данные сравнились");
}

INSTANTIATE_TEST_SUITE_P(Builds, BfpCompare,
                         ::testing::Values(DeskModel::Q47, DeskModel::Tr52, DeskModel::Tr52_01),
                         [](const auto& info) { return modelTag(info.param).toStdString(); });

MonitorFaults& lineOf(DeskBench& b) {
    return b.model == DeskModel::Q47 ? b.rig.q47CodeFrameBoard()->monitorFaults()
                                     : b.rig.board52()->monitorFaults();
}

// 256 bytes whose CRC, the key that opens the block, is `crc`.
QByteArray blockWithCrc(uint16_t crc) {
    QByteArray block(256, char(0x42));
    const uint16_t head = crc16Xmodem(block.left(254));
    const auto step = [](uint16_t c, uint8_t v) {
        c ^= static_cast<uint16_t>(v << 8);
        for (int i = 0; i < 8; ++i)
            c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ 0x1021)
                             : static_cast<uint16_t>(c << 1);
        return c;
    };
    for (int v = 0; v < 0x10000; ++v) {
        if (step(step(head, uint8_t(v >> 8)), uint8_t(v)) == crc) {
            block[254] = char(v >> 8);
            block[255] = char(v);
            break;
        }
    }
    return block;
}

// A disturbed line, a key with pin operand values in it, a block 0 that never reads the same: the
// compare either gives the verdict the block's program deserves, with the read-out as the block
// holds it, or tells the user and gives none.
TEST(BfpCompareFaults, TheVerdictIsRightOrTheUserIsTold) {
    const QString same = "Данные сравнились";
    const QString differ = "Данные не сравнились!";
    const QString noService = "Нет связи с сервисным ПО";
    const QString noBfp = "Нет связи с БФП";
    struct Case {
        const char* name;
        DeskModel model;
        std::function<void(DeskBench&)> fault;
        bool realDifference;
        QStringList outcomes; // the verdict in the status label, or the failure texts allowed
    } cases[] = {
        {"noise 700",
         DeskModel::Tr52_01,
         [](DeskBench& b) { lineOf(b).noiseEvery = 700; },
         false,
         {same}},
        {"noise 100",
         DeskModel::Tr52,
         [](DeskBench& b) { lineOf(b).noiseEvery = 100; },
         false,
         {same}},
        {"noise 100, Q47",
         DeskModel::Q47,
         [](DeskBench& b) { lineOf(b).noiseEvery = 100; },
         false,
         {same}},
        {"a real difference under noise 100",
         DeskModel::Tr52_01,
         [](DeskBench& b) { lineOf(b).noiseEvery = 100; },
         true,
         {differ}},
        {"late reply within the waits (2.5 s for the key's write)",
         DeskModel::Tr52,
         [](DeskBench& b) { lineOf(b).replyDelayMs = 2000; },
         false,
         {same}},
        {"late reply past the wait",
         DeskModel::Tr52_01,
         [](DeskBench& b) { lineOf(b).replyDelayMs = 6000; },
         false,
         {noService, noBfp}},
        // Each reply comes after its attempt's wait, before the next attempt's: none may be taken
        // as the next attempt's.
        {"late reply past the key write's wait",
         DeskModel::Tr52,
         [](DeskBench& b) { lineOf(b).replyDelayMs = 3000; },
         false,
         {noService}},
        {"short reply",
         DeskModel::Tr52,
         [](DeskBench& b) { lineOf(b).replyLimit = 30; },
         false,
         {noService}},
        {"key CAB4h on P3.2/P3.3",
         DeskModel::Tr52_01,
         [](DeskBench& b) { fiscalOf(b).memory().replace(0, 256, blockWithCrc(0xCAB4)); },
         false,
         {same}},
        {"key B5CAh on P3.2/P3.3",
         DeskModel::Tr52_01,
         [](DeskBench& b) { fiscalOf(b).memory().replace(0, 256, blockWithCrc(0xB5CA)); },
         false,
         {same}},
        {"block 0 never reads the same",
         DeskModel::Tr52_01,
         [](DeskBench& b) { fiscalOf(b).unsteadyCells = {0x17}; },
         false,
         {bfpUnsteadyText()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskBench b(c.model);
        FiscalBlock& f = fiscalOf(b);
        f.program() = program("BFP7");
        f.memory().replace(0, 256, QByteArray(256, char(0x42)));
        QByteArray ref = f.program();
        if (c.realDifference)
            ref[700] = char(~ref[700]);
        b.writeFile("BFP7.bin", ref);
        c.fault(b);
        const QByteArray cpu = b.cpu();
        b.report.replace({"earlier"});

        const bool ok = b.commands->CompBFP();
        const bool verdict = c.outcomes == QStringList{same} || c.outcomes == QStringList{differ};
        EXPECT_EQ(ok, verdict) << b.lastTold().toStdString();
        if (verdict) {
            EXPECT_EQ(b.ind().statText, c.outcomes.first());
            EXPECT_EQ(b.report.lines().last(),
                      c.realDifference ? "Найдены отличия!" : "Данные сравнились");
            EXPECT_EQ(b.cpu(), cpu);
            if (b.profile.bfpSavesReadOut) {
                EXPECT_EQ(b.readFile("BFP7_Read.bin"), f.program());
            }
        } else {
            // The box may add where the register's program is kept; the status line does not.
            const auto told =
                std::find_if(c.outcomes.begin(), c.outcomes.end(),
                             [&](const QString& o) { return b.lastTold().startsWith(o); });
            ASSERT_NE(told, c.outcomes.end()) << b.lastTold().toStdString();
            EXPECT_EQ(b.ind().statText, *told);
            EXPECT_EQ(b.report.lines(), QStringList{"earlier"});
            // Unless the service firmware fell silent, the CPU gets its program back.
            if (*told != noService) {
                EXPECT_EQ(b.cpu(), cpu);
            }
        }
    }
}

// A cell of the block's program that reads another value each time: the compare goes on, the
// CPU gets its program back, and the report names the cell; a byte never read the same is no
// equal byte, so the program is not called equal, but it is no difference either: where it is
// the only one, the status says that the compare is unsure.
TEST(BfpCompareFaults, AnUnsteadyByteIsNamedAndNeverCountsAsEqual) {
    const QString unsure = "Сравнение недостоверно: повторные чтения не совпадают!";
    struct Case {
        const char* name;
        DeskModel model;
        int referenceSize;
        int difference;   // offset of a real difference, or -1
        int cell;         // offset of the unsteady cell in the program
        QStringList tail; // the report after its title and path
        StatColor color;
        QString status;
    } cases[] = {
        {"an equal program", DeskModel::Tr52, 2048, -1, 700,
         QStringList{"", BfpUnsteady::warningText(), "блок 130: 82BCh", "", unsure}, StatColor::Red,
         "Данные не сравнились! " + unsure},
        {"a real difference beside it", DeskModel::Q47, 2048, 1500, 700,
         QStringList{"", BfpUnsteady::warningText(), "блок 130: 82BCh", "", "Найдены отличия!"},
         StatColor::Red, "Данные не сравнились!"},
        {"past a short reference", DeskModel::Tr52_01, 1024, -1, 1500,
         QStringList{"", "Данные сравнились"}, StatColor::Green, "Данные сравнились"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskBench b(c.model);
        FiscalBlock& f = fiscalOf(b);
        f.program() = program("BFP7");
        QByteArray ref = f.program().left(c.referenceSize);
        if (c.difference >= 0)
            ref[c.difference] = char(~ref[c.difference]);
        b.writeFile("BFP7.bin", ref);
        f.unsteadyCells = {0x8000 + c.cell};
        const QByteArray cpu = b.cpu();

        ASSERT_TRUE(b.commands->CompBFP()) << b.lastTold().toStdString();
        EXPECT_EQ(b.report.lines(),
                  QStringList({"Сравнение программы процессора БФП с файлом", b.path("BFP7.bin")}) +
                      c.tail);
        EXPECT_EQ(b.ind().statColor, c.color);
        EXPECT_EQ(b.ind().statText, c.status);
        EXPECT_EQ(b.cpu(), cpu);
        EXPECT_FALSE(kkm::testing::restorePending(b.platform, "Temps.bin"));
        if (b.profile.bfpSavesReadOut) {
            // The read-out holds what the cell last read as; every other byte is the block's.
            QByteArray readOut = b.readFile("BFP7_Read.bin");
            ASSERT_EQ(readOut.size(), 2048);
            EXPECT_NE(readOut[c.cell], f.program()[c.cell]);
            readOut[c.cell] = f.program()[c.cell];
            EXPECT_EQ(readOut, f.program());
        }
        if (b.model == DeskModel::Q47) {
            EXPECT_EQ(b.told().last(), "Сравнение завершено\r\n\r\n" + BfpUnsteady::warningText() +
                                           "\r\nблок 130: 82BCh");
            EXPECT_EQ(b.prompter.records.last().icon, MessageIcon::Warning);
        }
    }
}

TEST(BfpCompare52, DifferenceStillSavesTheReadOutAndAShortReferenceCountsOverItsLength) {
    DeskBench b(DeskModel::Tr52);
    FiscalBlock& f = b.rig.board52()->fiscal();
    f.program() = program("BFP7");
    QByteArray ref = f.program();
    ref[1500] = char(~ref[1500]);
    b.writeFile("BFP7.bin", ref);
    ASSERT_TRUE(b.commands->CompBFP());
    EXPECT_EQ(b.report.lines().last(), "Найдены отличия!");
    EXPECT_EQ(b.ind().statText, "Данные не сравнились!");
    EXPECT_EQ(b.readFile("BFP7_Read.bin"), f.program());

    b.writeFile("BFP7.bin", ref.left(1024));
    ASSERT_TRUE(b.commands->CompBFP());
    EXPECT_EQ(b.report.lines().last(), "Данные сравнились");
}

TEST(BfpCompare52, AReadOutThatCannotBeSavedIsToldOnceTheProgramIsBack) {
    DeskBench b(DeskModel::Tr52_01);
    FiscalBlock& f = b.rig.board52()->fiscal();
    f.program() = program("BFP7");
    b.writeFile("BFP7.bin", f.program());
    ASSERT_TRUE(QDir().mkpath(b.path("BFP7_Read.bin"))); // a folder where the file should go
    const QByteArray cpu = b.cpu();
    QByteArray cpuWhenTold;
    b.onIndicators = [&] {
        if (b.told().size() == 2 && cpuWhenTold.isEmpty())
            cpuWhenTold = b.cpu();
    };
    EXPECT_FALSE(b.commands->CompBFP());
    ASSERT_EQ(b.told().size(), 2);
    EXPECT_TRUE(b.told().at(1).startsWith("Не удалось записать файл " + b.path("BFP7_Read.bin")))
        << b.told().at(1).toStdString();
    EXPECT_FALSE(b.told().at(1).contains("нет работоспособной"));
    EXPECT_EQ(cpuWhenTold, cpu); // the register had its program back when the box came
    EXPECT_EQ(b.cpu(), cpu);
    EXPECT_FALSE(b.exists("Temps.bin.pending"));
    EXPECT_EQ(b.report.lines().last(), "Данные сравнились");
}

// Stands in for the block on its bus (the block itself is kept off it) until it hears the address
// of `block`; then the block stops answering for a while, as a block that restarts does.
class Dropout : public I2cDevice {
public:
    Dropout(VirtualClock& clock, FiscalBlock& fiscal, uint8_t block)
        : clock_(clock), fiscal_(fiscal), block_(block) {
        fiscal_.absent = true;
    }
    bool select(uint8_t a) override {
        if (dropped_)
            return false;
        fiscal_.absent = false;
        const bool ok = fiscal_.select(a);
        fiscal_.absent = true;
        first_ = (a & 1) == 0;
        return ok;
    }
    bool write(uint8_t v) override {
        if (armed_ && first_ && v == block_) {
            armed_ = false;
            dropped_ = true;
            clock_.schedule(3000, [this] { dropped_ = false; });
        }
        first_ = false;
        return fiscal_.write(v);
    }
    uint8_t read() override { return fiscal_.read(); }
    void end(bool stop) override { fiscal_.end(stop); }

private:
    VirtualClock& clock_;
    FiscalBlock& fiscal_;
    uint8_t block_;
    bool armed_ = true;
    bool dropped_ = false;
    bool first_ = false;
};

TEST(BfpCompare52, ABlockThatStopsAnsweringRestartsTheCpuAndTheReadGoesOn) {
    DeskBench b(DeskModel::Tr52);
    FiscalBlock& f = b.rig.board52()->fiscal();
    f.program() = program("BFP7");
    b.writeFile("BFP7.bin", f.program());
    Dropout dropout(b.rig.clock(), f, 130);
    b.rig.board52()->fiscalBus().addDevice(&dropout);
    // Where the block gauge starts after each opening of the block.
    QStringList starts;
    int openings = 0;
    QString last;
    b.onIndicators = [&] {
        const QString text = b.ind().statText;
        if (text == "Открытие БФП на чтение ..." && last != text)
            ++openings;
        last = text;
        const QString pos = QString::number(b.ind().gaugePos);
        if (text == "Открытие БФП на чтение ..." && b.ind().gaugeMax == 8 &&
            (starts.isEmpty() || starts.last() != pos))
            starts.append(pos);
    };
    ASSERT_TRUE(b.commands->CompBFP()) << b.lastTold().toStdString();
    EXPECT_EQ(b.report.lines().last(), "Данные сравнились");
    EXPECT_EQ(b.readFile("BFP7_Read.bin"), f.program());
    EXPECT_EQ(openings, 2);
    EXPECT_EQ(starts, (QStringList{"0", "2"}));
}

TEST(BfpCompare52, FileChecksComeBeforeTheWarningAndThePort) {
    DeskBench b(DeskModel::Tr52_01);
    QFile::remove(b.path("BFP7.bin"));
    b.rig.adapter().clearFrames();
    EXPECT_FALSE(b.commands->CompBFP());
    EXPECT_EQ(b.told(), QStringList{"Не найден файл BFP7.bin"});
    b.writeFile("BFP7.bin", QByteArray(2048, '\0'));
    b.writeFile("kia52tr.052", QByteArray(8191, '\0'));
    EXPECT_FALSE(b.commands->CompBFP());
    EXPECT_EQ(b.lastTold(), "Файл kia52tr.052 должен иметь размер 8кБ");
    EXPECT_TRUE(b.rig.adapter().frames().empty());
}

TEST(BfpCompare52, ASilentServiceFirmwareEndsAtOnceAndKeepsTheBackup) {
    DeskBench b(DeskModel::Tr52);
    b.writeFile("BFP7.bin", QByteArray(2048, '\0'));
    const QByteArray cpu = b.cpu();
    b.rig.board52()->monitorFaults().silentAfterFrames = 0;
    const double start = b.rig.clock().now();
    EXPECT_FALSE(b.commands->CompBFP());
    EXPECT_TRUE(b.lastTold().startsWith("Нет связи с сервисным ПО\r\n\r\nВ ККМ нет работоспособной "
                                        "программы"))
        << b.lastTold().toStdString();
    EXPECT_EQ(b.ind().statText, "Нет связи с сервисным ПО");
    EXPECT_EQ(b.readFile("Temps.bin"), cpu);
    EXPECT_EQ(b.rig.cpu().personality(), signature::CodeFrameService);
    // One call of three frame attempts (some 16 s); five calls with their pauses would be 80 s.
    EXPECT_LT(b.rig.clock().now() - start, 40000);

    // Run again with the service firmware answering: the register's program goes back first, and
    // the command runs around it as usual.
    b.rig.board52()->monitorFaults().silentAfterFrames = -1;
    b.rig.cpu().holdReset();
    b.rig.cpu().releaseReset();
    ASSERT_TRUE(b.commands->CompBFP()) << b.lastTold().toStdString();
    EXPECT_EQ(b.cpu(), cpu);
    EXPECT_EQ(b.readFile("Temps.bin"), cpu);
    EXPECT_FALSE(b.exists("Temps.bin.pending"));
}

TEST(BfpSlowLinkFrames, LayoutPinsAndCrc) {
    Platform p;
    BfpSlowLink m34(p, KkmLinkSettings::firmwareDesk52TR(), false);
    BfpSlowLink m23(p, KkmLinkSettings::firmwareDesk52TR(), true);
    EXPECT_EQ(m34.addressFrame(0x81, 0x40).size(), 177);
    EXPECT_EQ(m34.dataFrame().size(), 73);
    EXPECT_EQ(m34.writeFrame(0x1234).size(), 168);
    const QByteArray a = m34.addressFrame(0x81, 0x40);
    EXPECT_EQ(uint8_t(a[61]), 0x81);
    EXPECT_EQ(uint8_t(a[89]), 0x40);
    const QByteArray w = m34.writeFrame(0x1234);
    EXPECT_EQ(uint8_t(w[107]), 0x12);
    EXPECT_EQ(uint8_t(w[129]), 0x34);
    for (const QByteArray& f : {a, m34.dataFrame(), w}) {
        uint8_t sum = 0;
        for (int i = 0; i + 1 < f.size(); ++i)
            sum = uint8_t(sum + uint8_t(f[i]));
        EXPECT_EQ(uint8_t(f.back()), sum);
    }
    EXPECT_EQ(crc16Xmodem("123456789"), 0x31C3);
}

// On P3.2/P3.3 only the template's pin operands change; a key, block or address byte that
// happens to be B4h or B5h goes out as it is.
TEST(BfpSlowLinkFrames, OtherPinsLeaveTheValuesAlone) {
    Platform p;
    BfpSlowLink m34(p, KkmLinkSettings::firmwareDesk52TR(), false);
    BfpSlowLink m23(p, KkmLinkSettings::firmwareDesk52TR(), true);
    struct Pair {
        QByteArray p34, p23;
        std::vector<std::pair<int, uint8_t>> values;
    } pairs[] = {
        {m34.writeFrame(0xCAB4), m23.writeFrame(0xCAB4), {{107, 0xCA}, {129, 0xB4}}},
        {m34.writeFrame(0xB5B4), m23.writeFrame(0xB5B4), {{107, 0xB5}, {129, 0xB4}}},
        {m34.addressFrame(0xB4, 0x80), m23.addressFrame(0xB4, 0x80), {{61, 0xB4}, {89, 0x80}}},
        {m34.dataFrame(), m23.dataFrame(), {{4, 0x40}}},
    };
    for (const Pair& f : pairs) {
        ASSERT_EQ(f.p34.size(), f.p23.size());
        for (const auto& [pos, value] : f.values)
            EXPECT_EQ(uint8_t(f.p23[pos]), value) << pos;
        int swapped = 0;
        for (int i = 0; i + 1 < f.p34.size(); ++i) {
            if (f.p34[i] == f.p23[i])
                continue;
            ++swapped;
            EXPECT_TRUE((uint8_t(f.p34[i]) == 0xB4 && uint8_t(f.p23[i]) == 0xB2) ||
                        (uint8_t(f.p34[i]) == 0xB5 && uint8_t(f.p23[i]) == 0xB3))
                << "byte " << i;
        }
        EXPECT_GT(swapped, 10);
        uint8_t sum = 0;
        for (int i = 0; i + 1 < f.p23.size(); ++i)
            sum = uint8_t(sum + uint8_t(f.p23[i]));
        EXPECT_EQ(uint8_t(f.p23.back()), sum);
    }
}

} // namespace

namespace {

TEST(Q47BenchState, TheFiscalBlockIsKeptWithTheRigsState) {
    QTemporaryDir state;
    {
        BenchRig rig(Model::Q47);
        rig.q47CodeFrameBoard()->fiscal().program() = program("KEPT");
        rig.q47CodeFrameBoard()->fiscal().memory()[5] = char(0x17);
        ASSERT_TRUE(rig.saveState(state.path()));
    }
    BenchRig rig(Model::Q47);
    ASSERT_TRUE(rig.loadState(state.path()));
    EXPECT_EQ(rig.q47CodeFrameBoard()->fiscal().program(), program("KEPT"));
    EXPECT_EQ(rig.q47CodeFrameBoard()->fiscal().memory()[5], char(0x17));
}

} // namespace
