/*
 * Runs the simulated bench's timed actions. add() files each action in a map ordered by due time,
 * then id, and advanceUntil() pops them in that order, moving now_ to each one's time. A count of
 * the queued non-delivery actions lets nextWorkDueAt() return infinity without a scan.
 */
#include "VirtualClock.h"

#include <algorithm>
#include <limits>

namespace kkm {

uint64_t VirtualClock::add(double delayMs, Action action, bool delivery) {
    uint64_t id = nextId_++;
    // A negative delay runs at now. The rising id makes actions due at the same moment run in the
    // order they were scheduled.
    queue_.emplace(Key{now_ + std::max(0.0, delayMs), id}, Entry{std::move(action), delivery});
    if (!delivery)
        ++work_;
    return id;
}

uint64_t VirtualClock::schedule(double delayMs, Action action) {
    return add(delayMs, std::move(action), false);
}

uint64_t VirtualClock::scheduleDelivery(double delayMs, Action action) {
    return add(delayMs, std::move(action), true);
}

void VirtualClock::erase(std::map<Key, Entry>::iterator it) {
    if (!it->second.delivery)
        --work_;
    queue_.erase(it);
}

void VirtualClock::cancel(uint64_t id) {
    // An id that has already run or been cancelled is not found, and nothing happens.
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->first.id == id) {
            erase(it);
            return;
        }
    }
}

double VirtualClock::nextWorkDueAt() const {
    if (work_ > 0) {
        for (const auto& [key, entry] : queue_) {
            if (!entry.delivery)
                return key.at;
        }
    }
    return std::numeric_limits<double>::infinity();
}

void VirtualClock::advance(double ms) {
    advanceUntil(ms, [] { return false; });
}

bool VirtualClock::advanceUntil(double ms, const std::function<bool()>& done) {
    const double end = now_ + std::max(0.0, ms);
    if (done())
        return true;
    while (!queue_.empty() && queue_.begin()->first.at <= end) {
        auto it = queue_.begin();
        now_ = std::max(now_, it->first.at);
        // The action is moved out and erased before it runs, so it can schedule or cancel other
        // actions without touching a removed entry.
        Action action = std::move(it->second.action);
        erase(it);
        action();
        if (done())
            return true;
    }
    now_ = end;
    return done();
}

} // namespace kkm
