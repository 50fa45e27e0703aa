#include "VirtualClock.h"

#include <algorithm>

namespace kkm {

uint64_t VirtualClock::schedule(double delayMs, Action action) {
    uint64_t id = nextId_++;
    queue_.emplace(Key{now_ + std::max(0.0, delayMs), id}, std::move(action));
    return id;
}

void VirtualClock::cancel(uint64_t id) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->first.id == id) {
            queue_.erase(it);
            return;
        }
    }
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
        Action action = std::move(it->second);
        queue_.erase(it);
        action();
        if (done())
            return true;
    }
    now_ = end;
    return done();
}

} // namespace kkm
