// What a technician waits for when the CPU's 8 KB are written or read through the programmer
// adapter: T52TRProg over a real pseudo-terminal against the bench served as benchsim serves it,
// at real line time. Prints the wall time against its bound (the line time of every byte, the
// link's pauses and the adapter's and chip's own time), the program's own share, and the CPU time
// of the program's thread.
#include "bench/LineBudget.h"
#include "core/port/PosixSerialPort.h"
#include "core/prog/MKProgClassUnit.h"
#include "sim/rig/BenchRig.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace kkm;
using namespace kkm::bench;

namespace {

template <class F>
void measure(const char* what, ServedBench& served, sim::BenchRig& rig, CountingClock& clock,
             F run) {
    rig.line().clearLog();
    clock.pauses.clear();
    served.start();
    const double from = served.now();
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const bool ok = run();
    const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    const double to = served.now();
    served.stop();
    printBudget(what, ok, wall, budgetOf(rig.line().log(), from, to, clock.pauses), cpu);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    sim::BenchRig rig(sim::Model::Tr52_01, 1);
    rig.startServiceFirmware();
    ServedBench served(rig.line(), dir.path());
    if (!served.ok())
        return 1;
    served.stop();

    PosixPortProvider ports(dir.path());
    CountingClock clock;
    clock.stamp = [&] { return served.now(); };
    Platform platform;
    platform.ports = &ports;
    platform.clock = &clock;
    T52TRProg prog(platform, LinkProfile::Programmer52TR01);
    QByteArray image(T52TRProg::kFlashSize, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    QByteArray back;

    measure("WriteFlash 8 KB, release", served, rig, clock,
            [&] { return prog.WriteFlash(image, true); });
    measure("ReadFlash 8 KB, release", served, rig, clock,
            [&] { return prog.ReadFlash(back, true) && back == image; });
    if (prog.LastError != 0)
        std::printf("last error: %s\n", qPrintable(prog.ErrorText()));
    return 0;
}
