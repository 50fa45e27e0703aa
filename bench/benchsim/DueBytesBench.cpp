// What the bench's processor does while the 52TR-01 service firmware runs its journal-chip test:
// the bench works the test out as the board's time goes, so that the acceptance byte leaves at
// once and each result when the board has it. Up to the acceptance and a little after it the
// bench has done little of the test's work; a bench that worked the whole test out before it sent
// would have taken the whole of it by then. Prints the processor time of the bench server up to
// the acceptance and kAfterMs after it, against its budget, and over the whole test to its four
// results, with the test's wall time. `--load N` (and `--beside`) runs it under load, as
// BenchLoad tells.
#include "bench/LineBudget.h"
#include "core/port/PosixSerialPort.h"
#include "sim/rig/BenchRig.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace kkm;
using namespace kkm::bench;

namespace {

// The program's own time on the bench after the acceptance, before the figure is taken.
constexpr int kAfterMs = 50;
// The bench's processor time up to then at the most: a few milliseconds of work, where working
// the whole test out takes about 100 ms (in virtual time, without a server).
constexpr double kBudgetMs = 30;
// The program's wait for the test's results (its own time-out is 40 s).
constexpr int kResultsWaitMs = 40000;

// Reads what the port has within `ms` until `want` bytes have come; returns how many came.
int readUpTo(PosixSerialPort& port, uint8_t* into, int want, int ms) {
    int have = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (have < want && std::chrono::steady_clock::now() < until) {
        port.waitForInput(20, 0, want - have);
        have += std::max(0, port.read(into + have, want - have));
    }
    return have;
}

} // namespace

int main(int argc, char** argv) {
    BenchLoad load(argc, argv);
    QTemporaryDir dir;
    sim::BenchRig rig(sim::Model::Tr52_01, 1);
    rig.startServiceFirmware();
    ServedBench served(rig.line(), dir.path());
    if (!served.ok())
        return 1;
    PosixSerialPort port(dir.path());
    if (!port.open(1) || !port.setLine({9600, Parity::None})) {
        std::fprintf(stderr, "%s\n", qPrintable(port.errorText()));
        return 1;
    }
    // Journal-chip test of device A6h in 64-byte pages.
    const uint8_t frame[] = {0x00, 0x0A, 0xA6, 0x40, 0xF0};
    const auto start = std::chrono::steady_clock::now();
    if (!port.write(frame, sizeof frame)) {
        std::fprintf(stderr, "%s\n", qPrintable(port.errorText()));
        return 1;
    }
    uint8_t accepted = 0;
    const bool acceptedInTime = readUpTo(port, &accepted, 1, 1000) == 1 && accepted == 0x01;
    std::this_thread::sleep_for(std::chrono::milliseconds(kAfterMs));
    served.stop();
    const double upToAcceptanceMs = served.serverCpu() * 1000;
    served.start();
    uint8_t results[4] = {};
    const int got = readUpTo(port, results, 4, kResultsWaitMs);
    const double wallS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    served.stop();
    port.close();

    std::printf("journal-chip test (52TR-01, A6h, 64-byte pages): acceptance %s\n",
                acceptedInTime ? "at once" : "MISSING");
    std::printf("    bench server up to the acceptance and %d ms after: %.1f ms of processor time "
                "(%s the budget of %.0f ms)\n",
                kAfterMs, upToAcceptanceMs, upToAcceptanceMs < kBudgetMs ? "within" : "OVER",
                kBudgetMs);
    std::printf(
        "    the whole test: %d of 4 results (%02X %02X %02X %02X) in %.1f s, %.1f ms of the "
        "bench server's processor time\n",
        got, results[0], results[1], results[2], results[3], wallS, served.serverCpu() * 1000);
    printLoad();
    return acceptedInTime && got == 4 ? 0 : 1;
}
