#pragma once

// What the measurements share: the CPU time spent, a real clock that counts the sleeps, and
// percentiles of the figures gathered, and the load each figure is taken under.
#include "bench/BenchLoad.h"
#include "core/port/Clock.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

namespace kkm::bench {

// CPU seconds so far, of the process unless `which` names another clock.
inline double cpuSeconds(clockid_t which = CLOCK_PROCESS_CPUTIME_ID) {
    timespec ts{};
    clock_gettime(which, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The real clock, counting what the program sleeps; with `stamp` set (the bench's time now), it
// also keeps when each pause began and ended as asked.
class CountingClock : public RealClock {
public:
    double sleptMs = 0;
    std::function<double()> stamp;
    std::vector<std::pair<double, double>> pauses;
    void sleep(uint32_t ms) override {
        sleptMs += ms;
        if (stamp) {
            const double from = stamp();
            pauses.emplace_back(from, from + ms);
        }
        RealClock::sleep(ms);
    }
};

// The value below which the fraction `p` of `v` lies (0 for none): 0.5 the median.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

} // namespace kkm::bench
