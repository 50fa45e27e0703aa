#pragma once

#include "Clock.h"

#include <cstdint>
#include <functional>
#include <map>

namespace kkm {

// A clock that moves only when someone sleeps or waits. Devices of the simulated bench schedule
// their actions on it (a byte arriving, a chip finishing a write), and those run in time order as
// the clock passes their moment. Time is kept in 64 bits inside; the tick count wraps as the
// system's does.
class VirtualClock : public Clock {
public:
    using Action = std::function<void()>;

    explicit VirtualClock(uint32_t startTick = 0) : startTick_(startTick) {}

    uint32_t tickCount() override { return startTick_ + static_cast<uint32_t>(now_); }
    void sleep(uint32_t ms) override { advance(ms); }

    // Milliseconds since the clock was made (never wraps). Fractions come from scheduled actions.
    double now() const { return now_; }

    // Runs `action` when the clock reaches now() + delayMs. Returns an id for cancel().
    uint64_t schedule(double delayMs, Action action);
    // The same for a delivery: an action that hands a byte over at one end of a line. Deliveries
    // run in time order with every other action; a driver that follows the real clock knows from
    // the line when they fall due and wakes for them on its own terms (nextWorkDueAt() passes over
    // them).
    uint64_t scheduleDelivery(double delayMs, Action action);
    void cancel(uint64_t id);

    // Moves the clock forward by ms, running every action that falls due on the way.
    void advance(double ms);

    // Moves the clock forward until `done` holds (checked after each action) or ms have passed.
    // Returns whether `done` held.
    bool advanceUntil(double ms, const std::function<bool()>& done);

    // When the earliest scheduled action falls due (in now()'s terms); only while one is.
    double nextDueAt() const { return queue_.begin()->first.at; }
    // When the earliest action that is not a delivery falls due; infinity when there is none.
    double nextWorkDueAt() const;

private:
    struct Key {
        double at;
        uint64_t id;
        bool operator<(const Key& o) const { return at < o.at || (at == o.at && id < o.id); }
    };
    struct Entry {
        Action action;
        bool delivery;
    };
    uint64_t add(double delayMs, Action action, bool delivery);
    void erase(std::map<Key, Entry>::iterator it);

    double now_ = 0;
    uint32_t startTick_;
    uint64_t nextId_ = 1;
    std::map<Key, Entry> queue_;
    size_t work_ = 0; // the actions queued that are not deliveries
};

} // namespace kkm
