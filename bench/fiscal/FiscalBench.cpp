// What a technician waits for when the fiscal memory is read: the 32 KB read of the
// fiscal-memory service (the key written, 128 blocks and the two EKLZ blocks again, four chunks
// each at 115200 baud, every chunk asked twice so that two replies agree) over a real
// pseudo-terminal against the bench served as benchsim serves it, at real line time. With --full
// it also runs the whole read command: the CPU backup, the service firmware programmed and
// started, the read, and the backup programmed back. Prints the wall time against its bound (the
// line time of every byte, the routines' pauses and the board's own time), the program's own
// share, and the CPU time of the program's thread. `--load N` (and `--beside`) runs it under load,
// as BenchLoad tells.
#include "bench/BenchPlatform.h"
#include "bench/LineBudget.h"
#include "core/fiscal/BfpMonitor.h"
#include "core/fiscal/BfpReadCommand.h"
#include "core/port/PosixSerialPort.h"
#include "core/prog/MKProgClassUnit.h"
#include "core/text/TextFile.h"
#include "sim/benchsim/BenchOptions.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/rig/BenchRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace kkm;
using namespace kkm::bench;

namespace {

QByteArray fiscalContents() {
    QByteArray m(0x8000, '\0');
    for (int i = 0; i < m.size(); ++i)
        m[i] = static_cast<char>((i * 13 + (i >> 8)) & 0xFF);
    return m;
}

// The 32 KB read as the service runs it once the service firmware is up.
bool monitorRead(const Platform& platform, QByteArray& image) {
    BfpMonitor mon(platform, BfpPins::P32P33);
    if (!mon.OpenMonitorPort(1))
        return false;
    mon.SetMonitorBaud115200();
    uint8_t err = 0;
    QByteArray block;
    if (!mon.I2cRead256(0, block, err) || !mon.I2cWriteBlock(bfpOpeningKey(block), err))
        return false;
    image = QByteArray(0x8000, char(0xFF));
    const auto readBlock = [&](int j) {
        if (!mon.I2cRead256(static_cast<uint8_t>(j), block, err))
            return false;
        image.replace(j * 256, 256, block);
        return true;
    };
    for (int j = 0; j < 128; ++j) {
        if (!readBlock(j))
            return false;
    }
    if (!readBlock(122) || !readBlock(123))
        return false;
    mon.CloseMonitorPort();
    return true;
}

struct NoView : BfpReadView {
    void setStatus(const QString&) override {}
    void showGauge(int, int) override {}
    void setGaugePosition(int) override {}
    void hideGauge() override {}
    void readDone() override {}
};

} // namespace

int main(int argc, char** argv) {
    BenchLoad load(argc, argv);
    QCoreApplication app(argc, argv);
    const bool full = app.arguments().contains(QStringLiteral("--full"));
    QTemporaryDir dir;
    const QString state = dir.filePath("state");
    QDir().mkpath(state);
    const QByteArray contents = fiscalContents();
    writeFileAtomic(QDir(state).filePath("fiscal-memory.bin"),
                    contents + QByteArray(0x800, char(0xFF)));
    sim::writeFixtureImages(dir.path());

    sim::BenchRig rig(sim::Model::Tr52_01, 1);
    if (!rig.loadState(state)) {
        std::fprintf(stderr, "cannot load the bench state\n");
        return 1;
    }
    rig.startCpu(sim::startingCpuImage(sim::Model::Tr52_01, QStringLiteral("service")));
    ServedBench served(rig.line(), dir.path());
    if (!served.ok())
        return 1;
    served.stop();

    BenchPlatform stand(dir.path(), [&] { return served.now(); });
    Platform& platform = stand.platform;
    CountingClock& clock = stand.clock;
    ScriptedPrompter& prompter = stand.prompter;

    QByteArray image;
    measureServed("Fiscal memory 32 KB (monitor read)", served, rig.line(), clock,
                  [&] { return monitorRead(platform, image) && image == contents; });

    if (full) {
        // The command starts from a register that runs its own program, as at the service desk.
        rig.startCpu(sim::startingCpuImage(sim::Model::Tr52_01, QStringLiteral("register")));
        BfpImage bfp;
        NoView view;
        BfpReadSettings settings;
        settings.pins = BfpPins::P32P33;
        settings.programmerProfile = LinkProfile::Programmer52TR01;
        BfpReadCommand reader(platform, settings, bfp, view);
        measureServed("Read command (backup, read, restore)", served, rig.line(), clock,
                      [&] { return reader.ReadBfp() && bfp.bytes() == contents; });
        for (const QString& text : prompter.told())
            std::printf("  told: %s\n", qPrintable(text));
    }
    return 0;
}
