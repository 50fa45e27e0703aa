#pragma once

#include <cstdint>

namespace kkm {

// The millisecond tick count (unsigned 32-bit, wrapping) and sleep. Every wait of the device links
// is measured against it, so a virtual clock makes a long exchange take no real time in tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t tickCount() = 0;
    virtual void sleep(uint32_t ms) = 0;
};

// Steady clock of the machine. `startTick` shifts the count, so that the wrap can be reached.
class RealClock : public Clock {
public:
    explicit RealClock(uint32_t startTick = 0);
    uint32_t tickCount() override;
    void sleep(uint32_t ms) override;

private:
    int64_t originMs_;
    uint32_t startTick_;
};

// Elapsed milliseconds between two tick counts, correct across the wrap.
inline uint32_t ticksSince(uint32_t start, uint32_t now) {
    return now - start;
}

} // namespace kkm
