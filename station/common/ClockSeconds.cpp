/*
 * Waits out the clock test's seconds, each pause aimed at setAt plus i seconds, stepping the row
 * and pumping events.
 */
#include "ClockSeconds.h"

namespace kkm::stationcommon {

void waitClockSeconds(const Platform& platform, TestRow& row, uint32_t setAt, int seconds) {
    constexpr uint32_t kSecondMs = 1000;
    for (int i = 1; i <= seconds; ++i) {
        platform.pauseUntil(setAt + kSecondMs * static_cast<uint32_t>(i));
        row.step();
        platform.pumpEvents();
    }
}

} // namespace kkm::stationcommon
