// What a technician waits for when the fiscal memory is read: the 32 KB read of the
// fiscal-memory service (the key written, 128 blocks and the two EKLZ blocks again, four chunks
// each at 115200 baud, every chunk asked twice so that two replies agree) over a real
// pseudo-terminal against benchsim at real line time. With
// --full it also runs the whole read command: the CPU backup, the service firmware programmed
// and started, the read, and the backup programmed back. Prints the wall time against the time
// the line itself needs (the bytes, 10 bits each, and the routines' fixed pauses), and the CPU
// time spent.
#include "bench/BenchSupport.h"
#include "core/fiscal/BfpMonitor.h"
#include "core/fiscal/BfpReader.h"
#include "core/port/PosixSerialPort.h"
#include "core/prog/MKProgClassUnit.h"
#include "core/text/TextFile.h"
#include "sim/fixtures/FixtureImages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <ctime>

using namespace kkm;

namespace {

using kkm::bench::cpuSeconds;

constexpr double kByteMs115200 = 10 * 1000.0 / 115200;
constexpr double kByteMs9600 = 10 * 1000.0 / 9600;
constexpr int kWakePauseMs = 50;
// One chunk: the wake bytes, the read frame, the acceptance, the status and 64 bytes.
constexpr int kChunkBytes = bfp::kWakeBytes + bfp::kReadFrameSize + 1 + 1 + bfp::kChunkSize;
// The key: the wake bytes, the write frame, the acceptance, the status and the closing byte.
constexpr int kKeyBytes = bfp::kWakeBytes + bfp::kWriteFrameSize + 3;
// Block 0 for the key, the 128 blocks, blocks 122 and 123 again; on a clean line each chunk
// takes two frames.
constexpr int kBlockReads = 1 + 128 + 2;
constexpr int kChunkFrames = kBlockReads * 4 * 2;
constexpr double kReadLineMs = (5 + 1) * kByteMs9600 +
                               (kChunkFrames * kChunkBytes + kKeyBytes) * kByteMs115200 +
                               (kChunkFrames + 1) * kWakePauseMs;

// The programmer's share of the whole command, as the programmer bench counts it: the 8 KB read,
// and the 8 KB written twice (service firmware and backup).
constexpr int kProgEntryBytes = 70 + 5 + 5 + (8 + 7);
constexpr double kProgEntryPauseMs = 2000;
constexpr int kProgWriteBytes = kProgEntryBytes + (9 + 6) + 32 * ((7 + 6) + 4 * (69 + 6)) + 5;
constexpr double kProgWritePauseMs = kProgEntryPauseMs + 666 + 32 * 50;
constexpr int kProgReadBytes = kProgEntryBytes + 32 * ((7 + 70) + 3 * (5 + 70)) + 5;
constexpr double kFullLineMs =
    kReadLineMs + (2 * kProgWriteBytes + kProgReadBytes) * kByteMs115200 + 2 * kProgWritePauseMs +
    kProgEntryPauseMs + BfpReader::kFirmwareStartMs + BfpReader::kSpeedSettleMs +
    BfpReader::kRestoreSettleMs;

template <class F> void measure(const char* what, double lineMs, F run) {
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    const bool ok = run();
    const double cpu = cpuSeconds() - cpu0;
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("%-34s %s  wall %7.0f ms  line %7.0f ms  wall/line %.3f  cpu %.3f s\n", what,
                ok ? "ok    " : "FAILED", wall, lineMs, wall / lineMs, cpu);
    std::fflush(stdout);
}

QByteArray fiscalContents() {
    QByteArray m(0x8000, '\0');
    for (int i = 0; i < m.size(); ++i)
        m[i] = static_cast<char>((i * 13 + (i >> 8)) & 0xFF);
    return m;
}

// The 32 KB read as the service runs it once the service firmware is up.
bool monitorRead(const Platform& platform, QByteArray& image) {
    TBfpMonitor mon(platform, BfpPins::P32P33);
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
    QCoreApplication app(argc, argv);
    const bool full = app.arguments().contains(QStringLiteral("--full"));
    QTemporaryDir dir;
    const QString state = dir.filePath("state");
    QDir().mkpath(state);
    const QByteArray contents = fiscalContents();
    writeFileAtomic(QDir(state).filePath("fiscal-memory.bin"),
                    contents + QByteArray(0x800, char(0xFF)));
    sim::writeFixtureImages(dir.path());

    QProcess bench;
    if (!kkm::bench::startBenchsim(bench, QStringLiteral(BENCHSIM_PATH), dir.path(),
                                   {"--model", "52TR-01", "--port", "1", "--folder", dir.path(),
                                    "--state", state, "--cpu", "service"}))
        return 1;

    PosixPortProvider ports(dir.path());
    RealClock clock;
    ScriptedPrompter prompter;
    Platform platform;
    platform.ports = &ports;
    platform.clock = &clock;
    platform.programFolder = dir.path();
    platform.prompter = &prompter;

    QByteArray image;
    measure("Fiscal memory 32 KB (monitor read)", kReadLineMs,
            [&] { return monitorRead(platform, image) && image == contents; });

    if (full) {
        BfpImage bfp;
        NoView view;
        BfpReadSettings settings;
        settings.pins = BfpPins::P32P33;
        settings.programmerProfile = LinkProfile::Programmer52TR01;
        BfpReader reader(platform, settings, bfp, view);
        measure("Read command (backup, read, restore)", kFullLineMs,
                [&] { return reader.ReadBfp() && bfp.bytes() == contents; });
        for (const QString& text : prompter.told())
            std::printf("  told: %s\n", qPrintable(text));
    }

    bench.terminate();
    bench.waitForFinished(5000);
    return 0;
}
