// What a technician waits for when the tester reads a 1000-line control tape: TEklz over a real
// pseudo-terminal at 9600 baud against the simulated EKLZ served at real line time. Printed as
// wall time against the line-time bound (every byte on the line at 10 bits, plus the pauses the
// protocol itself sleeps), and the CPU seconds the program's side spent.
#include "bench/BenchSupport.h"
#include "core/port/Platform.h"
#include "core/port/PosixSerialPort.h"
#include "eklz/link/EklzClassUnit.h"
#include "sim/benchsim/RealTimeServer.h"
#include "sim/eklz/SimEklz.h"
#include "sim/pty/Pty.h"
#include "sim/rig/BenchRig.h"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace kkm;
using kkm::bench::CountingClock;
using kkm::bench::cpuSeconds;

int main() {
    constexpr int Session = 2;
    // Session 2: four documents of 248 goods lines, with their KPK and total lines and the
    // tape's own head lines.
    sim::EklzArchive archive = sim::EklzScenario::activated(1, 3, 4, 248, false);
    int code = 0;
    const int tapeLines = static_cast<int>(archive.controlTape(Session, &code)->size());

    QTemporaryDir dir;
    sim::BenchRig rig(sim::Model::Tr52_01, 1);
    sim::SimEklz eklzDevice(rig.line(), archive, 9600);
    sim::PtyMaster pty;
    if (!pty.isOpen() || !pty.linkAs(dir.path(), 1)) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(pty.errorText()));
        return 1;
    }
    std::atomic<bool> stop{false};
    sim::RealTimeServer server(rig, pty);
    std::thread serving([&] { server.run([&] { return stop.load(); }); });

    PosixPortProvider ports(dir.path());
    CountingClock clock;
    Platform platform;
    platform.ports = &ports;
    platform.clock = &clock;
    eklz::TEklz link(platform);
    if (!link.Open()) {
        std::fprintf(stderr, "open failed: %s %s\n", qPrintable(link.errorText()),
                     qPrintable(link.portErrorText()));
        stop = true;
        serving.join();
        return 1;
    }
    const size_t logBefore = 0;
    QStringList list;
    int progress = 0;
    link.OnProgress = [&](eklz::TEklz*) { ++progress; };

    // What the line carries from here on.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double sleptBefore = clock.sleptMs;
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double proc0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const bool ok = link.GetControlTape(list, Session);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    const double procCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - proc0;
    const double slept = clock.sleptMs - sleptBefore;
    link.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    serving.join();

    // The bytes of the report itself: from the report request on, both ways.
    const auto& log = rig.line().log();
    size_t first = logBefore;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].fromPc && log[i].byte.value == 0xA0 && i >= 2 && log[i - 2].byte.value == 0x02) {
            first = i - 2;
            break;
        }
    }
    const size_t bytes = log.size() - first;
    const double lineMs = bytes * 10.0 * 1000.0 / 9600.0;
    const double boundS = (lineMs + slept) / 1000.0;

    std::printf("control tape of session %d: %s, %lld lines received (%d in the EKLZ), code %d\n",
                Session, ok ? "read" : "FAILED", static_cast<long long>(list.size()), tapeLines,
                link.LastCode);
    std::printf("line: %zu bytes at 9600 baud = %.3f s; protocol pauses %.3f s\n", bytes,
                lineMs / 1000.0, slept / 1000.0);
    std::printf("wall %.3f s / line-time bound %.3f s = %.3f\n", wall, boundS, wall / boundS);
    std::printf("cpu: program thread %.3f s, whole process (with the served EKLZ) %.3f s\n", cpu,
                procCpu);
    return ok && list.size() == tapeLines ? 0 : 1;
}
