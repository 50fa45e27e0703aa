// How late the bench's bytes reach a program over a real pseudo-terminal, and what margin that
// leaves to the short time-outs: benchsim's real-time server serves a line whose device answers
// every request at once; a link exchanges requests and replies at 9600 and at 115200 baud.
// Prints the delivery lag of each byte the bench sends (from the moment its last bit is on the
// line to its write to the pseudo-terminal), the time each exchange takes beyond its line time,
// its worst case against the 250 ms acceptance wait, how long the program takes to notice the
// reply's last byte once it is on the pseudo-terminal, and the program's CPU time and wake-ups.
// `--load N` (and `--beside`) runs it under load, as BenchLoad tells.
#include "bench/BenchPlatform.h"
#include "bench/LineBudget.h"
#include "core/port/LinkPort.h"
#include "core/port/PosixSerialPort.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kkm;
using namespace kkm::bench;

namespace {

constexpr int kShortTimeoutMs = 250;
constexpr double kTurnaroundMs = 0.05;

// Answers every request of `requestBytes` with `reply`, at the request's speed.
class Responder : public sim::LineDevice {
public:
    explicit Responder(sim::SimLine& line) : line_(line) { line.attach(this); }
    ~Responder() override { line_.detach(this); }
    void onByte(const sim::WireByte& b) override {
        if (++got_ >= requestBytes) {
            got_ = 0;
            line_.send(reply, b.line, kTurnaroundMs);
        }
    }
    int requestBytes = 1;
    QByteArray reply;

private:
    sim::SimLine& line_;
    int got_ = 0;
};

class Link : public LinkPort {
public:
    explicit Link(const Platform& p) : LinkPort(p, LinkProfile::MicroController, 9600) {}
    using LinkPort::exchange;
    using LinkPort::purge;
    using LinkPort::setLine;
};

struct Wakeups {
    long voluntary, involuntary;
};

Wakeups wakeups() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return {u.ru_nvcsw, u.ru_nivcsw};
}

void exchanges(Link& link, Responder& device, const sim::RealTimeServer& server, int baud,
               int request, int reply, int times) {
    link.setLine(baud, Parity::None);
    device.requestBytes = request;
    device.reply = QByteArray(reply, char(0x5A));
    const double lineMs = (request + reply) * 10 * 1000.0 / baud + kTurnaroundMs;
    const QByteArray bytes(request, char(0x11));
    std::vector<double> over;
    std::vector<double> notice;
    int failed = 0;
    const Wakeups w0 = wakeups();
    const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i) {
        QByteArray got;
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = link.exchange(bytes, reply, kShortTimeoutMs, &got);
        const auto t1 = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        if (!ok) {
            ++failed;
        } else {
            over.push_back(ms - lineMs);
            notice.push_back(
                std::chrono::duration<double, std::milli>(t1 - server.lastDelivered()).count());
        }
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    const Wakeups w1 = wakeups();
    const double worst = over.empty() ? 0 : *std::max_element(over.begin(), over.end());
    std::printf(
        "exchange %3d -> %3d bytes at %6d baud, %4d times: line %6.2f ms each; beyond it "
        "median %.3f ms, 90th %.3f ms, max %.3f ms; time-outs %d; margin to %d ms %.1f ms\n",
        request, reply, baud, times, lineMs, percentile(over, 0.5), percentile(over, 0.9), worst,
        failed, kShortTimeoutMs, kShortTimeoutMs - lineMs - worst);
    std::printf("    program noticing the reply's last byte (its write to the pseudo-terminal -> "
                "exchange returns): median %.3f ms, 90th %.3f ms, max %.3f ms\n",
                percentile(notice, 0.5), percentile(notice, 0.9),
                notice.empty() ? 0.0 : *std::max_element(notice.begin(), notice.end()));
    std::printf("    program thread: cpu %.3f s (%.2f %% of %.1f s), wake-ups %ld (%.0f per "
                "exchange), preempted %ld\n",
                cpu, 100 * cpu / wall, wall, w1.voluntary - w0.voluntary,
                double(w1.voluntary - w0.voluntary) / times, w1.involuntary - w0.involuntary);
    printLoad();
}

} // namespace

int main(int argc, char** argv) {
    BenchLoad load(argc, argv);
    QCoreApplication app(argc, argv);

    QTemporaryDir dir;
    VirtualClock clock;
    sim::SimLine line(clock);
    Responder device(line);
    ServedBench served(line, dir.path());
    if (!served.ok())
        return 1;
    std::vector<double> lags;
    served.stop();
    served.server().recordLag(&lags);
    served.start();
    const auto start = std::chrono::steady_clock::now();

    BenchPlatform stand(dir.path());
    const Platform& platform = stand.platform;
    Link link(platform);
    if (!link.Open()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(link.portErrorText()));
        return 1;
    }
    // A code frame and its acceptance and bit; a programmer chunk and its answer.
    exchanges(link, device, served.server(), 9600, 16, 2, 200);
    exchanges(link, device, served.server(), 115200, 7, 70, 500);
    link.purge();
    served.stop();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "the bench's deliveries (last bit on the line -> written to the pseudo-terminal):\n");
    printBenchLag(lags, line.log());
    std::printf("server thread: cpu %.3f s (%.1f %% of one core over %.1f s)\n", served.serverCpu(),
                100 * served.serverCpu() / wall, wall);
    printLoad();
    return 0;
}
