// The Q47 fiscal-memory read through the code-frame service firmware, with benchsim's fault
// options on a Q47 bench: the faults the 52TR boards take disturb this firmware too, and the read
// either brings the memory exactly (but for a cell it names as unsteady, under a warning box) or
// tells the user and leaves the success box out.
#include "core/fiscal/BfpMonitor.h"
#include "core/fiscal/BfpReadCommand.h"
#include "core/q47/MKClassUnitQ47.h"
#include "core/ui/Prompter.h"
#include "sim/benchsim/BenchOptions.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/q47/Q47CodeFrameBoard.h"
#include "sim/rig/BenchRig.h"
#include "tests/support/ScriptedPrompter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kkm;
using namespace kkm::sim;

namespace {

QByteArray q47FiscalPattern() {
    QByteArray m(0x8000, '\0');
    for (int i = 0; i < m.size(); ++i)
        m[i] = static_cast<char>((i * 7 + (i >> 8) * 13 + 1) & 0xFF);
    return m;
}

struct SilentView : BfpReadView {
    void setStatus(const QString&) override {}
    void showGauge(int, int) override {}
    void setGaugePosition(int) override {}
    void hideGauge() override {}
    void readDone() override { ++done; }
    int done = 0;
};

struct FaultCase {
    const char* name;
    QStringList faults;    // benchsim --fault values
    QString told;          // the start of the one box the read ends with
    int unsteadyCell = -1; // the one byte the read names as unsteady, and may read wrong
};

class Q47FiscalUnderFaults : public ::testing::TestWithParam<FaultCase> {};

const QString kDone = QStringLiteral("Чтение БФП завершено");
const QString kNoMcu = QStringLiteral("Нет связи с микроконтроллером");

} // namespace

TEST_P(Q47FiscalUnderFaults, ReadsExactlyOrTellsWhy) {
    BenchRig rig(Model::Q47);
    const QByteArray program = cpuImage(signature::Register, QStringLiteral("q47 register"));
    rig.startCpu(program);
    rig.q47CodeFrameBoard()->fiscal().memory() = q47FiscalPattern();
    QString error;
    for (const QString& fault : GetParam().faults)
        ASSERT_TRUE(applyFault(rig, fault, error)) << error.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(writeFixtureImages(dir.path()));
    ScriptedPrompter prompter;
    Platform platform;
    platform.ports = &rig.ports();
    platform.clock = &rig.clock();
    platform.programFolder = dir.path();
    platform.prompter = &prompter;
    BfpImage image;
    image.fill(char(0x77));
    BfpReadSettings settings;
    settings.pins = BfpPins::P34P35;
    settings.programmerProfile = LinkProfile::Programmer;
    settings.portNumber = [] { return 1; };
    settings.model = CpuBackupGuard::Model::Q47;
    SilentView view;
    BfpReadCommand reader(platform, settings, image, view);
    const bool ok = reader.ReadBfp();

    ASSERT_EQ(prompter.told().size(), 1);
    EXPECT_TRUE(prompter.told().first().startsWith(GetParam().told))
        << prompter.told().first().toStdString();
    EXPECT_EQ(ok, GetParam().told == kDone);
    const int cell = GetParam().unsteadyCell;
    EXPECT_EQ(reader.unsteady().addresses(), cell < 0 ? QList<int>() : QList<int>{cell});
    if (ok) {
        QByteArray read = image.bytes();
        if (cell >= 0) {
            EXPECT_EQ(prompter.records.last().icon, MessageIcon::Warning);
            EXPECT_TRUE(prompter.told().first().contains("блок 4: 0405h"));
            read[cell] = q47FiscalPattern()[cell];
        }
        EXPECT_EQ(read, q47FiscalPattern());
        EXPECT_EQ(rig.cpu().flash, program);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BenchsimFaults, Q47FiscalUnderFaults,
    ::testing::Values(FaultCase{"Noise700", {"noise=700"}, kDone},
                      FaultCase{"Noise150", {"noise=150"}, kDone},
                      FaultCase{"LateReplyWithinTheWait", {"reply-delay=350"}, kDone},
                      FaultCase{"LateReplyPastTheWait", {"reply-delay=620"}, kNoMcu},
                      FaultCase{"ShortReply", {"reply-limit=40"}, kNoMcu},
                      FaultCase{"SilentMidRead", {"silent-after=40"}, kNoMcu},
                      FaultCase{"UnsteadyCell", {"fiscal-unsteady=0405"}, kDone, 0x0405},
                      FaultCase{"FiscalDataLineStuck", {"fiscal-sda-stuck"}, "Нет связи с БФП"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Q47FiscalUnderFaults, TheLineFaultsReachBothServiceFirmwares) {
    BenchRig rig(Model::Q47);
    QString error;
    for (const char* fault : {"noise=9", "reply-delay=120", "reply-limit=7", "silent-after=3",
                              "acceptance=5A", "fiscal-unsteady=0100"})
        ASSERT_TRUE(applyFault(rig, fault, error)) << fault << ": " << error.toStdString();
    const MonitorFaults& mf = rig.q47CodeFrameBoard()->monitorFaults();
    EXPECT_EQ(mf.noiseEvery, 9);
    EXPECT_EQ(mf.replyDelayMs, 120);
    EXPECT_EQ(mf.replyLimit, 7);
    EXPECT_EQ(mf.silentAfterFrames, 3);
    EXPECT_EQ(mf.acceptanceByte, 0x5A);
    EXPECT_EQ(rig.q47CodeFrameBoard()->fiscal().unsteadyCells, std::set<int>{0x100});
    // The command-set firmware of the test station takes them as its own frame faults.
    std::vector<FrameFault::Kind> kinds;
    for (const FrameFault& f : rig.q47Board()->faults)
        kinds.push_back(f.kind);
    EXPECT_EQ(kinds, (std::vector<FrameFault::Kind>{FrameFault::Noise, FrameFault::LateAnswer,
                                                    FrameFault::ShortAnswer, FrameFault::Silence}));
    EXPECT_TRUE(benchUsage().contains("--eklz"));
}

// Noise reaches the command-set firmware of the test station: with every byte garbled its link
// finds no firmware; with one byte in a thousand it works.
TEST(Q47FiscalUnderFaults, NoiseReachesTheCommandSet) {
    for (const char* noise : {"noise=1", "noise=1000"}) {
        SCOPED_TRACE(noise);
        BenchRig rig(Model::Q47);
        rig.startCpu(BenchRig::fixtureImage(signature::Q47Service));
        QString error;
        ASSERT_TRUE(applyFault(rig, noise, error)) << error.toStdString();
        Platform platform;
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        TMK_Q47 link(platform);
        link.BaudRate = 115200;
        EXPECT_EQ(link.Open(), QByteArray(noise) != "noise=1");
    }
}
