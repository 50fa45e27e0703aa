/*
 * Implements Clock on the steady clock: ticks are milliseconds since construction plus the start
 * tick, and sleep really blocks the thread.
 */
#include "Clock.h"

#include <chrono>
#include <thread>

namespace kkm {

namespace {
int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

RealClock::RealClock(uint32_t startTick) : originMs_(steadyMs()), startTick_(startTick) {}

uint32_t RealClock::tickCount() {
    // The unsigned addition wraps at 2^32, as the system tick count does.
    return startTick_ + static_cast<uint32_t>(steadyMs() - originMs_);
}

void RealClock::sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace kkm
