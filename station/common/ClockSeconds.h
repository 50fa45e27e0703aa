#pragma once

#include "TestRow.h"
#include "core/port/Platform.h"

#include <cstdint>

namespace kkm::stationcommon {

// The seconds the clock test lets the clock run between setting and reading it.
inline constexpr int kClockTestSeconds = 10;

// The clock test's wait between setting the seconds and reading them: `seconds` steps, the row
// one step on and pending window messages processed after each. Step i ends i seconds after
// `setAt` (the tick count when the seconds were set), not a second after the step before, so the
// clock is read `seconds` after it was set however late each step woke on a busy PC.
void waitClockSeconds(const Platform& platform, TestRow& row, uint32_t setAt, int seconds);

} // namespace kkm::stationcommon
