// What a technician waits for when the tester reads a 1000-line control tape: TEklz over a real
// pseudo-terminal at 9600 baud against the simulated EKLZ served at real line time. Printed as
// wall time against its bound (every byte on the line, the pauses the protocol itself sleeps, and
// the EKLZ's own time before it answers), the program's own share, and the CPU seconds the
// program's side spent. `--load N` (and `--beside`) runs it under load, as BenchLoad tells.
#include "bench/BenchPlatform.h"
#include "bench/LineBudget.h"
#include "core/port/Platform.h"
#include "core/port/PosixSerialPort.h"
#include "eklz/link/EklzClassUnit.h"
#include "sim/benchsim/RealTimeServer.h"
#include "sim/eklz/EklzBench.h"
#include "sim/pty/Pty.h"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace kkm;
using namespace kkm::bench;

int main(int argc, char** argv) {
    BenchLoad load(argc, argv);
    constexpr int Session = 2;
    // Session 2: four documents of 248 goods lines, with their KPK and total lines and the
    // tape's own head lines.
    sim::EklzArchive archive = sim::EklzScenario::activated(1, 3, 4, 248, false);
    int code = 0;
    const int tapeLines = static_cast<int>(archive.controlTape(Session, &code)->size());

    QTemporaryDir dir;
    // The line as benchsim --eklz serves it.
    sim::EklzBench bench(archive, 9600, 1);
    sim::PtyMaster pty;
    if (!pty.isOpen() || !pty.linkAs(dir.path(), 1)) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(pty.errorText()));
        return 1;
    }
    std::atomic<bool> stop{false};
    sim::RealTimeServer server(bench.line, pty);
    std::thread serving([&] { server.run([&] { return stop.load(); }); });

    BenchPlatform stand(dir.path(), [&] { return server.realMs(); });
    const Platform& platform = stand.platform;
    CountingClock& clock = stand.clock;
    eklz::TEklz link(platform);
    if (!link.Open()) {
        std::fprintf(stderr, "open failed: %s %s\n", qPrintable(link.errorText()),
                     qPrintable(link.portErrorText()));
        stop = true;
        serving.join();
        return 1;
    }
    QStringList list;
    int progress = 0;
    link.OnProgress = [&] { ++progress; };

    // What the line carries from here on.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    clock.pauses.clear();
    const double from = server.realMs();
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double proc0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const bool ok = link.GetControlTape(list, Session);
    const double to = server.realMs();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    const double procCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - proc0;
    link.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    serving.join();

    std::printf("control tape of session %d: %s, %lld lines received (%d in the EKLZ), code %d\n",
                Session, ok ? "read" : "FAILED", static_cast<long long>(list.size()), tapeLines,
                link.LastCode);
    printBudget("EKLZ control tape, 9600 baud", ok, wall * 1000.0,
                budgetOf(bench.line.log(), from, to, clock.pauses), cpu);
    std::printf("cpu: program thread %.3f s, whole process (with the served EKLZ) %.3f s\n", cpu,
                procCpu);
    return ok && list.size() == tapeLines ? 0 : 1;
}
