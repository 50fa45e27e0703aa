// What a technician waits for at the 52TR and 52TR-01 test stations: the full run (for 52TR-01
// with the automatic write and verification of the register program) over a real pseudo-terminal
// against the bench served at real line time. Prints the wall time against its bound (every byte
// on the line at its speed and parity, the pauses the station and its routines sleep, and the
// board's own time: 8051 execution, chip erase and write cycles), the program's own share, the
// part of that share the bench's late bytes make, the time spent on window messages, and the CPU
// time spent. "52TR" or "52TR-01" runs one station alone; `--load N` (and `--beside`) runs it
// under load, as BenchLoad tells.
#include "bench/BenchPlatform.h"
#include "bench/LineBudget.h"
#include "core/port/PosixSerialPort.h"
#include "sim/benchsim/RealTimeServer.h"
#include "sim/board52/Board52.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/pty/Pty.h"
#include "station/main52/StationApp.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

using namespace kkm;
using namespace kkm::station;
using namespace kkm::bench;

namespace {

void runModel(StationModel model) {
    const bool tr52 = model == StationModel::Tr52;
    QTemporaryDir dir;
    sim::writeFixtureImages(dir.path());
    const StationProfile& profile = stationProfile(model);
    IniFile ini(dir.filePath(profile.iniFile));
    ini.WriteInteger(ini::Section, ini::Port, 1);

    sim::BenchRig rig(tr52 ? sim::Model::Tr52 : sim::Model::Tr52_01, 1);
    rig.startServiceFirmware();
    sim::PtyMaster pty;
    if (!pty.isOpen() || !pty.linkAs(dir.path(), 1)) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(pty.errorText()));
        return;
    }
    sim::RealTimeServer server(rig, pty);
    std::vector<double> lags;
    server.recordLag(&lags);
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.run([&] { return stop.load(); }); });

    BenchPlatform stand(dir.path(), [&] { return server.realMs(); });
    Platform& platform = stand.platform;
    CountingClock& clock = stand.clock;
    // Wall time at which each row appeared, to tell where the run spends its time.
    std::vector<std::chrono::steady_clock::time_point> rowStarts;
    const std::vector<std::unique_ptr<stationcommon::ProgressRow>>* rows = nullptr;
    // 52TR-01: when the automatic write of the register program began (its progress window).
    const QWidget* progress = nullptr;
    std::optional<std::chrono::steady_clock::time_point> loadStart;
    double inEventsMs = 0;
    long eventRounds = 0;
    platform.processEvents = [&] {
        const auto e0 = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        inEventsMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - e0)
                .count();
        ++eventRounds;
        if (rows && rows->size() > rowStarts.size())
            rowStarts.push_back(std::chrono::steady_clock::now());
        if (!loadStart && progress && progress->isVisible() && rows && rows->size() == 7)
            loadStart = std::chrono::steady_clock::now();
    };
    {
        StationApp station(model, platform);
        rows = &station.mainForm.rows();
        progress = &station.progressForm;
        station.mainForm.show();
        QCoreApplication::processEvents();

        const double from = server.realMs();
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = cpuSeconds();
        station.mainForm.GoAllButtonClick();
        const double to = server.realMs();
        const auto end = std::chrono::steady_clock::now();
        const double cpu = cpuSeconds() - cpu0;
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0)
                .count();
        stop = true;
        serving.join();

        QStringList results;
        for (const auto& row : station.mainForm.rows())
            results.append(row->resultLabel()->text());
        const bool passed = results.size() == 7 && results.count(profile.passText) == 7 &&
                            (tr52 || station.lastWrite == PoWriteOutcome::Verified);
        printBudget(tr52 ? "BoardBench52TR full run"
                         : "BoardBench52TR_01 full run, write and verify",
                    passed, wall, budgetOf(rig.line().log(), from, to, clock.pauses), cpu);
        if (!passed)
            std::printf("    rows: %s\n", qPrintable(results.join(QStringLiteral(" | "))));
        printBenchLag(lags, rig.line().log());
        std::printf("    window messages processed %ld times, %.0f ms in all\n", eventRounds,
                    inEventsMs);
        for (size_t i = 0; i < rowStarts.size(); ++i) {
            const auto until =
                i + 1 < rowStarts.size() ? rowStarts[i + 1] : loadStart.value_or(end);
            const QString caption = station.mainForm.rows().at(i)->captionLabel()->text();
            std::printf("    %s %7.0f ms\n", qPrintable(caption.leftJustified(36)),
                        std::chrono::duration<double, std::milli>(until - rowStarts[i]).count());
        }
        if (loadStart)
            std::printf(
                "    %s %7.0f ms\n",
                qPrintable(QStringLiteral("automatic write and verification").leftJustified(36)),
                std::chrono::duration<double, std::milli>(end - *loadStart).count());
        std::fflush(stdout);
    }
    pty.removeLink();
}

} // namespace

int main(int argc, char** argv) {
    BenchLoad load(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // "52TR" or "52TR-01" runs that station alone.
    const QStringList args = app.arguments();
    if (args.size() < 2 || args[1] == QStringLiteral("52TR"))
        runModel(StationModel::Tr52);
    if (args.size() < 2 || args[1] == QStringLiteral("52TR-01"))
        runModel(StationModel::Tr52_01);
    return 0;
}
