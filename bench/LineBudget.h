#pragma once

// The least time a long command can take on the bench, told in its terms, against the wall time
// it took: the line carrying bytes, the pauses the program's protocol sleeps, and the simulated
// device's own time (from the end of what the program sent to the next byte the device sends:
// 8051 execution, erase and write cycles, turnaround). What the wall time has beyond the bound is
// the program's own share (its reaction to each reply, and the delivery of bytes to and from the
// pseudo-terminal).
#include "bench/BenchSupport.h"
#include "sim/benchsim/RealTimeServer.h"
#include "sim/line/SimLine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace kkm::bench {

// Stretches of the bench's time, in milliseconds, in time order.
using Spans = std::vector<std::pair<double, double>>;

struct Budget {
    double lineMs = 0;    // at least one byte on the line, either way
    double pausesMs = 0;  // the program sleeping
    double deviceMs = 0;  // the device working before it sends
    double overlapMs = 0; // line or device time inside a pause, counted once
    double boundMs() const { return lineMs + pausesMs + deviceMs - overlapMs; }
};

inline double overlapOf(const Spans& a, const Spans& b) {
    double sum = 0;
    size_t j = 0;
    for (const auto& [s, e] : a) {
        while (j < b.size() && b[j].second <= s)
            ++j;
        for (size_t k = j; k < b.size() && b[k].first < e; ++k)
            sum += std::max(0.0, std::min(e, b[k].second) - std::max(s, b[k].first));
    }
    return sum;
}

// The budget of what the line's log holds between fromMs and toMs, with the program's pauses.
// On a pseudo-terminal a write returns before its bytes are on the line, so a pause can run while
// they are sent; such time, and device time inside a pause, is counted once (the overlap).
inline Budget budgetOf(const std::vector<sim::SimLine::Event>& log, double fromMs, double toMs,
                       const Spans& pauses) {
    Budget b;
    Spans busy; // the line busy, and the device working: never at the same time
    double lineEnd = fromMs;
    for (const sim::SimLine::Event& e : log) {
        if (e.timeMs <= fromMs || e.timeMs > toMs)
            continue;
        const double start = std::max(e.timeMs - sim::byteTimeMs(e.byte.line), fromMs);
        if (!e.fromPc && start > lineEnd) {
            b.deviceMs += start - lineEnd;
            busy.emplace_back(lineEnd, start);
        }
        if (e.timeMs > lineEnd) {
            const double from = std::max(start, lineEnd);
            b.lineMs += e.timeMs - from;
            if (!busy.empty() && busy.back().second >= from)
                busy.back().second = e.timeMs;
            else
                busy.emplace_back(from, e.timeMs);
        }
        lineEnd = std::max(lineEnd, e.timeMs);
    }
    Spans clipped;
    for (const auto& [s, e] : pauses) {
        const double cs = std::max(s, fromMs), ce = std::min(e, toMs);
        if (ce > cs) {
            clipped.emplace_back(cs, ce);
            b.pausesMs += ce - cs;
        }
    }
    b.overlapMs = overlapOf(busy, clipped);
    return b;
}

// One line per figure: the terms of the bound, the wall time against it, and the program's share.
inline void printBudget(const char* what, bool ok, double wallMs, const Budget& b, double cpuS) {
    const double own = wallMs - b.boundMs();
    std::printf("%-44s %s  wall %8.0f ms = line %7.0f + pauses %7.0f + device %6.0f", what,
                ok ? "ok    " : "FAILED", wallMs, b.lineMs, b.pausesMs, b.deviceMs);
    if (b.overlapMs >= 0.5)
        std::printf(" - overlap %5.0f", b.overlapMs);
    std::printf(
        " + program %6.0f (%.1f %%)  wall/bound %.3f  wall/(line+pauses) %.3f  cpu %.2f s\n", own,
        100.0 * own / wallMs, wallMs / b.boundMs(), wallMs / (b.lineMs + b.pausesMs), cpuS);
    printLoad();
}

// How late the bench wrote its bytes to the pseudo-terminal, and how much of the program's share
// above is the bench's: the lag of the last byte of each reply (the line silent after it, or the
// program speaking next) is wall time the program could not but wait; the bytes before it may
// come in batches. `lags` holds the lag of each byte delivered, in
// the order of the line's log.
inline void printBenchLag(const std::vector<double>& lags,
                          const std::vector<sim::SimLine::Event>& log) {
    if (lags.empty())
        return;
    std::vector<double> atEnds;
    double atEndsMs = 0;
    size_t j = 0;
    for (size_t k = 0; k < log.size() && j < lags.size(); ++k) {
        if (log[k].fromPc)
            continue;
        const bool last =
            k + 1 == log.size() || log[k + 1].fromPc ||
            log[k + 1].timeMs - sim::byteTimeMs(log[k + 1].byte.line) - log[k].timeMs >
                sim::SimLine::kJoinMs;
        if (last) {
            atEnds.push_back(lags[j]);
            atEndsMs += lags[j];
        }
        ++j;
    }
    std::printf("    bench delivery lag of %zu bytes: median %.3f ms, 90th %.3f ms, 99th %.3f ms, "
                "max %.1f ms\n",
                lags.size(), percentile(lags, 0.5), percentile(lags, 0.9), percentile(lags, 0.99),
                *std::max_element(lags.begin(), lags.end()));
    if (!atEnds.empty())
        std::printf("    at the %zu replies' last bytes: median %.3f ms, 90th %.3f ms, 99th %.3f "
                    "ms, max %.1f ms, %.0f ms in all (the bench's, not the program's)\n",
                    atEnds.size(), percentile(atEnds, 0.5), percentile(atEnds, 0.9),
                    percentile(atEnds, 0.99), *std::max_element(atEnds.begin(), atEnds.end()),
                    atEndsMs);
}

// A bench served in this process, as benchsim serves it: a pseudo-terminal linked as
// <folder>/ports/com<port>, and the server on a thread of its own. The line's log may be read
// only while the server is stopped.
class ServedBench {
public:
    ServedBench(sim::SimLine& line, const QString& folder, int port = 1) {
        if (!pty_.isOpen() || !pty_.linkAs(folder, port)) {
            std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(pty_.errorText()));
            return;
        }
        server_ = std::make_unique<sim::RealTimeServer>(line, pty_);
        start();
    }
    ~ServedBench() {
        stop();
        pty_.removeLink();
    }
    bool ok() const { return server_ != nullptr; }
    sim::RealTimeServer& server() { return *server_; }
    // CPU seconds the server has spent serving; read while it is stopped.
    double serverCpu() const { return serverCpuS_; }
    // The bench's time now, in the terms of the line's log.
    double now() const { return server_->realMs(); }
    void start() {
        if (!server_ || serving_.joinable())
            return;
        stop_ = false;
        serving_ = std::thread([this] {
            const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            server_->run([this] { return stop_.load(); });
            serverCpuS_ += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        });
    }
    void stop() {
        stop_ = true;
        if (serving_.joinable())
            serving_.join();
    }

private:
    sim::PtyMaster pty_;
    std::unique_ptr<sim::RealTimeServer> server_;
    std::atomic<bool> stop_{false};
    std::thread serving_;
    double serverCpuS_ = 0;
};

// What measureServed() found.
struct Served {
    bool ok;
    double wallMs;
    Budget budget;
};

// Serves `line` while `run` (returning whether the command succeeded) runs on this thread, and
// prints its wall time against its budget and this thread's CPU time. The line's log and the
// clock's pauses are cleared first, so the budget holds this run alone.
template <class F>
Served measureServed(const char* what, ServedBench& served, sim::SimLine& line,
                     CountingClock& clock, F run) {
    line.clearLog();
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
    const double benchCpu0 = served.serverCpu();
    served.stop();
    const Budget budget = budgetOf(line.log(), from, to, clock.pauses);
    printBudget(what, ok, wall, budget, cpu);
    // What the bench's own timing costs the PC.
    const double benchCpu = served.serverCpu() - benchCpu0;
    std::printf("    bench server: %.2f s of processor time (%.0f %% of one core)\n", benchCpu,
                100 * benchCpu * 1000 / wall);
    return {ok, wall, budget};
}

} // namespace kkm::bench
