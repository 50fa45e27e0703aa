// What a technician waits for when the CPU's 8 KB are written or read through the programmer
// adapter: T52TRProg over a real pseudo-terminal against benchsim at real line time. Prints the
// wall time against the time the line itself needs (the bytes at 115200 baud, 10 bits each, and
// the link's fixed pauses), and the CPU time spent.
#include "bench/BenchSupport.h"
#include "core/port/PosixSerialPort.h"
#include "core/prog/MKProgClassUnit.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>

using namespace kkm;
using kkm::bench::cpuSeconds;

namespace {

// Bytes on the line in both directions, and the link's own pauses, in milliseconds.
constexpr double kByteMs = 10 * 1000.0 / 115200;
// 70 wake bytes, release and hold with their echoes, the programming enable and its answer.
constexpr int kEntryBytes = 70 + 5 + 5 + (8 + 7);
constexpr double kEntryPauseMs = 2000;
// Write: the erase, per page the start frame and four chunks with their answers, the release.
constexpr int kWriteBytes = kEntryBytes + (9 + 6) + 32 * ((7 + 6) + 4 * (69 + 6)) + 5;
constexpr double kWritePauseMs = kEntryPauseMs + 666 + 32 * 50;
// Read: per page the read-start frame and three next-64 frames, each with a 70-byte answer.
constexpr int kReadBytes = kEntryBytes + 32 * ((7 + 70) + 3 * (5 + 70)) + 5;
constexpr double kReadPauseMs = kEntryPauseMs;

template <class F> void measure(const char* what, double lineMs, F run) {
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    const bool ok = run();
    const double cpu = cpuSeconds() - cpu0;
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("%-28s %s  wall %7.0f ms  line %7.0f ms  wall/line %.3f  cpu %.3f s\n", what,
                ok ? "ok    " : "FAILED", wall, lineMs, wall / lineMs, cpu);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QProcess bench;
    if (!kkm::bench::startBenchsim(bench, QStringLiteral(BENCHSIM_PATH), dir.path(),
                                   {"--model", "52TR-01", "--port", "1", "--folder", dir.path()}))
        return 1;

    PosixPortProvider ports(dir.path());
    RealClock clock;
    Platform platform;
    platform.ports = &ports;
    platform.clock = &clock;
    T52TRProg prog(platform, LinkProfile::Programmer52TR01);
    QByteArray image(T52TRProg::kFlashSize, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    QByteArray back;

    measure("WriteFlash 8 KB, release", kWriteBytes * kByteMs + kWritePauseMs,
            [&] { return prog.WriteFlash(image, true); });
    measure("ReadFlash 8 KB, release", kReadBytes * kByteMs + kReadPauseMs,
            [&] { return prog.ReadFlash(back, true) && back == image; });
    if (prog.LastError != 0)
        std::printf("last error: %s\n", qPrintable(prog.ErrorText()));

    bench.terminate();
    bench.waitForFinished(5000);
    return 0;
}
