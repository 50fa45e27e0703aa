// Measures what one WaitForBytes of 2000 ms costs in CPU time and wake-ups while the bytes never
// come, on a real pseudo-terminal; and the same while part of the reply is already waiting and the
// rest does not come. Goal: under 2 % of the wall time, wake-ups bounded by the bytes missing.
// `--load N` (and `--beside`) runs it under load, as BenchLoad tells.
#include "bench/BenchPlatform.h"
#include "bench/BenchSupport.h"
#include "core/port/LinkPort.h"
#include "core/port/PosixSerialPort.h"
#include "sim/pty/Pty.h"

#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

using namespace kkm;
using kkm::bench::BenchPlatform;
using kkm::bench::cpuSeconds;

namespace {

class BenchLink : public LinkPort {
public:
    explicit BenchLink(const Platform& p) : LinkPort(p, LinkProfile::MicroController, 9600) {}
};

long wakeups() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

void measure(const char* what, BenchLink& link, int count) {
    const long w0 = wakeups();
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    const bool got = link.WaitForBytes(count, 2000);
    const double cpu = cpuSeconds() - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const long w = wakeups() - w0;
    std::printf(
        "%-40s result %d  wall %.3f s  cpu %.4f s  cpu/wall %.2f %%  wake-ups %ld (%.0f/s)\n", what,
        got, wall, cpu, 100.0 * cpu / wall, w, w / wall);
    kkm::bench::printLoad();
}

} // namespace

int main(int argc, char** argv) {
    kkm::bench::BenchLoad load(argc, argv);
    QTemporaryDir dir;
    sim::PtyMaster pty;
    if (!pty.isOpen() || !pty.linkAs(dir.path(), 1)) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(pty.errorText()));
        return 1;
    }
    BenchPlatform stand(dir.path());
    const Platform& platform = stand.platform;
    BenchLink link(platform);
    if (!link.Open()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(link.portErrorText()));
        return 1;
    }
    measure("WaitForBytes(1, 2000), nothing comes", link, 1);
    pty.write("AB");
    measure("WaitForBytes(3, 2000), 2 of 3 waiting", link, 3);
    return 0;
}
