#pragma once

// The clock of a loaded PC: every sleep wakes `overrunMs` late, as a busy machine hands the
// program the processor back late. The tick count is that of the clock beneath (the bench's), so
// the bench's devices see the time the program really spent.
#include "core/port/Clock.h"

namespace kkm::testing {

class OverrunClock : public Clock {
public:
    OverrunClock(Clock& base, uint32_t overrunMs) : base_(base), overrunMs_(overrunMs) {}
    uint32_t tickCount() override { return base_.tickCount(); }
    void sleep(uint32_t ms) override { base_.sleep(ms + overrunMs_); }

private:
    Clock& base_;
    uint32_t overrunMs_;
};

} // namespace kkm::testing
