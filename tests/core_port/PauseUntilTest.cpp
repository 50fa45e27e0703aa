// Waits to deadlines on the virtual clock: late wake-ups do not add up, the 32-bit wrap, and the
// window's messages between the slices.
#include "core/port/Platform.h"
#include "core/port/VirtualClock.h"
#include "tests/support/OverrunClock.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kkm;

TEST(PauseUntil, TenSecondsFromOneStartEndTenSecondsOnHoweverLateEachSleepWakes) {
    for (uint32_t overrun : {0u, 150u, 999u}) {
        SCOPED_TRACE(overrun);
        VirtualClock bench(0xFFFFFFFFu - 2500); // the tick count wraps during the wait
        kkm::testing::OverrunClock clock(bench, overrun);
        Platform platform;
        platform.clock = &clock;
        double lastRound = 0, longestGap = 0;
        platform.processEvents = [&] {
            longestGap = std::max(longestGap, bench.now() - lastRound);
            lastRound = bench.now();
        };
        const uint32_t start = clock.tickCount();
        for (uint32_t second = 1; second <= 10; ++second) {
            platform.pauseUntil(start + 1000 * second);
            platform.pumpEvents(); // as the clock test moves its row
        }
        EXPECT_GE(bench.now(), 10000);
        EXPECT_LE(bench.now(), 10000 + overrun);
        EXPECT_LE(longestGap, Platform::kEventSliceMs + overrun);

        // A deadline already passed does not sleep at all.
        const double now = bench.now();
        platform.pauseUntil(start + 5000);
        EXPECT_EQ(bench.now(), now);
    }
}
