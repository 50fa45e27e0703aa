// What a benchsim left running costs the bench PC: how often it wakes while no program talks to
// it, the processor time it takes while it serves, and how its memory grows with the traffic (a
// bench left running all day must stay within a few tens of MB). The growth per hour is the slope
// of the resident size over the settled part of the run: after the first 5 minutes, or over the
// last half of a shorter run, so that the warm-up of the first minutes is not extrapolated.
//
//   bench_benchsim [seconds of traffic, default 30] [--load N [--beside]]
//
// The traffic is the programmer adapter's longest answer (a pass-through that reads 250 bytes),
// asked again as soon as it has come, at 115200 baud.
#include "bench/BenchLoad.h"
#include "core/port/PosixSerialPort.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace kkm;

namespace {

// A field of /proc/PID/status in kB, or a count, summed over the process's threads when asked.
long long statusField(qint64 pid, const char* field, bool allThreads) {
    long long total = 0;
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    QStringList files;
    if (allThreads) {
        for (const QString& t : QDir(base + "/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            files << base + "/task/" + t + "/status";
    } else {
        files << base + "/status";
    }
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith(field))
                total += line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
        }
    }
    return total;
}

long long wakeUps(qint64 pid) {
    return statusField(pid, "voluntary_ctxt_switches:", true) +
           statusField(pid, "nonvoluntary_ctxt_switches:", true);
}

// The processor time the process has taken so far (user and system), from /proc/PID/stat.
double cpuSecondsOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The fields after the command's name, which is in parentheses and may hold blanks: utime
    // and stime are the 14th and 15th of the whole line.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / sysconf(_SC_CLK_TCK);
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The resident size (kB) at a time (s) of the traffic.
struct RssSample {
    double at;
    long long kb;
};

// The warm-up that the growth per hour leaves out when the run is long enough.
constexpr double kWarmUpSeconds = 5 * 60;

// Where the settled part of a run of `served` seconds begins: after the warm-up when that leaves
// at least as long again, else halfway.
double settledFrom(double served) {
    return served >= 2 * kWarmUpSeconds ? kWarmUpSeconds : served / 2;
}

// The least-squares slope of the samples from `from` on, in MB per hour (0 with fewer than two).
double growthMbPerHour(const std::vector<RssSample>& samples, double from) {
    double n = 0, sumT = 0, sumKb = 0, sumTT = 0, sumTKb = 0;
    for (const RssSample& s : samples) {
        if (s.at < from)
            continue;
        n += 1;
        sumT += s.at;
        sumKb += double(s.kb);
        sumTT += s.at * s.at;
        sumTKb += s.at * double(s.kb);
    }
    const double spread = n * sumTT - sumT * sumT;
    if (n < 2 || spread <= 0)
        return 0;
    const double kbPerSecond = (n * sumTKb - sumT * sumKb) / spread;
    return kbPerSecond * 3600 / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    kkm::bench::BenchLoad load(argc, argv);
    const int trafficSeconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    QTemporaryDir folder;
    QProcess bench;
    bench.start(QStringLiteral(BENCHSIM_PATH),
                {"--model", "52TR-01", "--port", "3", "--folder", folder.path()});
    if (!bench.waitForStarted(10000) || !bench.waitForReadyRead(10000)) {
        std::fprintf(stderr, "benchsim did not start\n");
        return 1;
    }
    const qint64 pid = bench.processId();
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // Idle: nobody has the port open.
    constexpr int kIdleSeconds = 5;
    const long long idleFrom = wakeUps(pid);
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const double idlePerSecond = double(wakeUps(pid) - idleFrom) / kIdleSeconds;

    const long long rssBefore = statusField(pid, "VmRSS:", false);
    const double cpuBefore = cpuSecondsOf(pid);
    PosixSerialPort port(folder.path());
    if (!port.open(3) || !port.setLine({115200, Parity::None})) {
        std::fprintf(stderr, "%s\n", port.errorText().toLocal8Bit().constData());
        return 1;
    }
    const uint8_t frame[] = {0x03, 0x10, 0x00, 0xFA, 0x0D};
    constexpr int kAnswer = 256;
    long long fromPc = 0, toPc = 0;
    int failed = 0;
    std::vector<RssSample> rss;
    const auto start = std::chrono::steady_clock::now();
    while (seconds(std::chrono::steady_clock::now() - start) < trafficSeconds) {
        const double at = seconds(std::chrono::steady_clock::now() - start);
        if (rss.empty() || at - rss.back().at >= 1.0)
            rss.push_back({at, statusField(pid, "VmRSS:", false)});
        port.write(frame, sizeof frame);
        fromPc += sizeof frame;
        uint8_t answer[kAnswer + 16];
        int have = 0;
        for (int i = 0; i < 20 && have < kAnswer; ++i) {
            // What has come is read at once: nothing is waiting, the rest of the answer is awaited.
            port.waitForInput(25, 0, kAnswer - have);
            const int n = port.read(answer + have, kAnswer - have);
            have += std::max(0, n);
        }
        toPc += have;
        failed += have == kAnswer ? 0 : 1;
    }
    const double served = seconds(std::chrono::steady_clock::now() - start);
    const double cpuServing = cpuSecondsOf(pid) - cpuBefore;
    port.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long long rssAfter = statusField(pid, "VmRSS:", false);
    bench.terminate();
    bench.waitForFinished(10000);

    const double mb = double(fromPc + toPc) / (1024.0 * 1024.0);
    const double growthMb = double(rssAfter - rssBefore) / 1024.0;
    std::printf("benchsim idle: %.1f wake-ups/s (over %d s, no program on the port)\n",
                idlePerSecond, kIdleSeconds);
    std::printf("benchsim traffic: %.2f MB in %.1f s (%.1f KB/s, %d answers short)\n", mb, served,
                (fromPc + toPc) / 1024.0 / served, failed);
    std::printf("benchsim processor time while serving: %.1f s (%.0f %% of one core)\n", cpuServing,
                100 * cpuServing / served);
    std::printf("benchsim memory: RSS %.1f MB before, %.1f MB after: %+.1f MB, %+.1f MB per MB "
                "of traffic\n",
                rssBefore / 1024.0, rssAfter / 1024.0, growthMb, mb > 0 ? growthMb / mb : 0.0);
    const double from = settledFrom(served);
    std::printf("benchsim memory growth while settled: %+.1f MB per hour at this rate (slope of "
                "the RSS sampled each second %s, from %.0f s of %.0f s)\n",
                growthMbPerHour(rss, from),
                from == kWarmUpSeconds ? "after the first 5 minutes"
                                       : "over the last half of the run",
                from, served);
    kkm::bench::printLoad();
    return 0;
}
