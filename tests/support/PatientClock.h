#pragma once

// The clock of a link in a test over a real pseudo-terminal: its tick count runs kSlowdown times
// slower than the machine's, so every time-out of the link lasts that many times longer in real
// time (a 250 ms wait, five seconds), while its sleeps last what they say. A loaded machine that
// delivers the served bench's bytes late then fails no wait; the test checks the pseudo-terminal,
// the settings and the bytes, not the machine's speed.
#include "core/port/Clock.h"

namespace kkm::testing {

class PatientClock : public RealClock {
public:
    static constexpr uint32_t kSlowdown = 20;
    uint32_t tickCount() override { return RealClock::tickCount() / kSlowdown; }
};

} // namespace kkm::testing
