// What a technician waits for when the register's external flash is read through its own
// firmware: 4096 blocks of 32 bytes at 115200 baud, each with its station poll (an address with
// mark parity, the request with space parity: 11 bits a character on the line). Runs the software
// service's "Чтение ПО СП" (FirmwareDesk52TR_01, its window offscreen, the file saved) and the test
// station's read-back (ReadKkmFlash128k) over a real pseudo-terminal against the bench served as
// benchsim serves it, at real line time. Prints the wall time against its bound (line, pauses,
// the register's own time) with the program's share; per block the wall time, the program
// thread's context switches and the time spent on window messages; and the bench server's own
// processor time. `--station` runs the read-back alone, `--service` the software service's read
// alone; with `--sliced` the window's messages are processed at most once every 100 ms instead of
// after every block. `--load N` (and `--beside`) runs it under load, as BenchLoad tells.
//
// The bound holds the register's own time as the bench models it: the station answers its address
// 0.2 ms after the poll, echoes a block request 0.2 ms after it and sends the block 0.5 ms after
// the echo, 0.9 ms a block and 3.7 s over the 4096 blocks. A real register's times may differ, so
// the ratio is also printed without them, of what is left of the wall time against the line and
// the pauses.
#include "bench/BenchPlatform.h"
#include "bench/LineBudget.h"
#include "core/kkmlink/KkmLink.h"
#include "core/port/PosixSerialPort.h"
#include "firmwaredesk/main/DeskApp.h"
#include "sim/board52/Board52.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/rig/BenchRig.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

using namespace kkm;
using namespace kkm::bench;

namespace {

constexpr int kBlocks = 2 * KkmLink::kBankBlocks;
// The station model's own time a block (see above).
constexpr double kRegisterMsPerBlock = 0.2 + 0.2 + 0.5;

// The program thread's context switches: voluntary (it slept), involuntary (it was preempted).
std::pair<long, long> contextSwitches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return {u.ru_nvcsw, u.ru_nivcsw};
}

// Window messages processed during a run: how often and how long.
struct EventCount {
    long rounds = 0;
    double ms = 0;
    void process() {
        const auto t0 = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                  .count();
        ++rounds;
    }
};

// Runs `run` as measureServed does and adds the per-block figures.
template <class F>
Served measureRead(const char* what, ServedBench& served, sim::SimLine& line, CountingClock& clock,
                   EventCount& events, F run) {
    events = {};
    std::vector<double> lags;
    served.server().recordLag(&lags);
    const auto cs0 = contextSwitches();
    const auto wall0 = std::chrono::steady_clock::now();
    const Served result = measureServed(what, served, line, clock, run);
    const Budget& b = result.budget;
    std::printf(
        "  without the register's time: (wall - device) / (bound - device) %.3f; the device "
        "time is the station model's answer delays, 0.2 ms to the poll + 0.2 ms to the "
        "echo + 0.5 ms to the block = %.1f ms a block, %.0f ms over %d blocks (%.0f ms "
        "counted here)\n",
        (result.wallMs - b.deviceMs) / (b.boundMs() - b.deviceMs), kRegisterMsPerBlock,
        kRegisterMsPerBlock * kBlocks, kBlocks, b.deviceMs);
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    const auto cs = contextSwitches();
    std::printf("  per block: %.3f ms wall, %.1f context switches (%.1f slept, %.1f preempted); "
                "window messages %ld times, %.0f ms in all\n",
                wallMs / kBlocks, double(cs.first + cs.second - cs0.first - cs0.second) / kBlocks,
                double(cs.first - cs0.first) / kBlocks, double(cs.second - cs0.second) / kBlocks,
                events.rounds, events.ms);
    printBenchLag(lags, line.log());
    served.server().recordLag(nullptr);
    // The program's reaction at each turn of the line: from the last bit of the register's
    // answer to the first bit of what the PC sends next (an address after a block, with mark
    // parity; a request after the station's status, with space parity).
    std::vector<double> afterBlock, afterStatus;
    const auto& log = line.log();
    for (size_t i = 1; i < log.size(); ++i) {
        if (!log[i].fromPc || log[i - 1].fromPc)
            continue;
        const double gap = log[i].timeMs - sim::byteTimeMs(log[i].byte.line) - log[i - 1].timeMs;
        (log[i].byte.line.parity == Parity::Mark ? afterBlock : afterStatus).push_back(gap * 1000);
    }
    const auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v)
            sum += x;
        return v.empty() ? 0.0 : sum / v.size();
    };
    std::printf("  reaction after a block: median %.0f us, 90 %% %.0f us, mean %.0f us; after a "
                "status: median %.0f us, 90 %% %.0f us, mean %.0f us\n",
                percentile(afterBlock, 0.5), percentile(afterBlock, 0.9), mean(afterBlock),
                percentile(afterStatus, 0.5), percentile(afterStatus, 0.9), mean(afterStatus));
    std::fflush(stdout);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    BenchLoad load(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool stationOnly = app.arguments().contains(QStringLiteral("--station"));
    const bool serviceOnly = app.arguments().contains(QStringLiteral("--service"));
    QTemporaryDir dir;
    sim::writeFixtureImages(dir.path());
    QFile ref(dir.filePath(QStringLiteral("VEL52tr_01.040")));
    if (!ref.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no fixture image\n");
        return 1;
    }
    const QByteArray image = ref.readAll();
    ref.close();

    // A register numbered 0: the search finds it at its first poll.
    sim::BenchRig rig(sim::Model::Tr52_01, 1);
    rig.board52()->journal().bytes()[sim::BenchRig::kStationNumberCell] = 0;
    rig.flash().bytes().replace(6 * 0x10000, 0x10000, image.left(0x10000));
    rig.flash().bytes().replace(7 * 0x10000, 0x10000, image.mid(0x10000));
    rig.startCpu(image.left(0x2000));
    const QByteArray flash = rig.flash().bytes().mid(6 * 0x10000, 0x20000);
    ServedBench served(rig.line(), dir.path());
    if (!served.ok())
        return 1;
    served.stop();

    BenchPlatform bench(dir.path(), [&] { return served.now(); });
    CountingClock& clock = bench.clock;
    Platform& platform = bench.platform;
    ScriptedPrompter& prompter = bench.prompter;
    EventCount events;
    // --sliced: the window's messages at most once a slice, as the port's long waits take them.
    const bool sliced = app.arguments().contains(QStringLiteral("--sliced"));
    uint32_t lastEvents = clock.tickCount();
    platform.processEvents = [&] {
        if (sliced && ticksSince(lastEvents, clock.tickCount()) < Platform::kEventSliceMs)
            return;
        lastEvents = clock.tickCount();
        events.process();
    };

    if (!stationOnly) {
        firmwaredesk::DeskApp desk(DeskModel::Tr52_01, platform,
                                   [] { return QStringLiteral("1.0.0.0"); });
        desk.mainForm.show();
        QCoreApplication::processEvents();
        const QString saved = dir.filePath(QStringLiteral("flash.bin"));
        prompter.fileNames = {saved};
        measureRead("Чтение ПО СП (FirmwareDesk52TR_01)", served, rig.line(), clock, events, [&] {
            desk.mainForm.ReadROMClick();
            QFile f(saved);
            return f.open(QIODevice::ReadOnly) && f.readAll() == flash;
        });
        for (const QString& text : prompter.told())
            std::printf("  told: %s\n", qPrintable(text));
    }
    if (!serviceOnly) {
        // The register starts afresh at 9600 baud, as after the write that the read-back checks.
        rig.startCpu(image.left(0x2000));
        KkmLink link(platform, KkmLinkSettings::boardBench52TR01());
        QByteArray back;
        measureRead("Read-back ReadKkmFlash128k (test station)", served, rig.line(), clock, events,
                    [&] { return link.ReadKkmFlash128k({}, back) && back == flash; });
    }
    return 0;
}
