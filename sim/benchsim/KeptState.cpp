/*
 * Keeps a served bench's state in its files by handing each change, through writer_, to a queue
 * that writes on its own thread, and ties replies to those writes by ticket. saveAll() comes
 * before serving and finish() at the end. beforeSending() waits up to kMostWaitMs for the latest
 * ticket; a miss marks the files behind, and until the remembered ticket is written, replies go
 * without waiting and are counted.
 */
#include "sim/benchsim/KeptState.h"

namespace kkm::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed steady-clock time in fractional milliseconds.
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

} // namespace

KeptState::KeptState(Save save, const QString& folder, Tell tell, StateFileQueue::Write write)
    : save_(std::move(save)), tell_(std::move(tell)), queue_(folder, tell_, std::move(write)),
      writer_(queue_) {}

KeptState::KeptState(BenchRig& rig, const QString& folder, Tell tell, StateFileQueue::Write write)
    : KeptState([&rig](StateWriter& out) { rig.saveState(out); }, folder, std::move(tell),
                std::move(write)) {}

bool KeptState::saveAll() {
    save_(writer_);
    return queue_.finish();
}

void KeptState::takeChanges() {
    save_(writer_);
}

void KeptState::beforeSending() {
    save_(writer_);
    // The ticket of the latest change handed over; once dealt with, the files hold everything the
    // reply reports.
    const uint64_t ticket = writer_.lastTicket();
    if (queue_.dealtWith(ticket)) {
        if (behind_)
            caughtUp();
        return;
    }
    // While the files catch up, the bytes do not wait for a disk known to be slow.
    if (behind_ && !queue_.dealtWith(behindTicket_)) {
        ++ahead_;
        ++aheadSince_;
        return;
    }
    const auto from = Clock::now();
    // The 20 ms of kMostWaitMs, converted to the clock's own duration for the deadline.
    const auto until = from + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double, std::milli>(kMostWaitMs));
    if (queue_.waitDealtWith(ticket, until)) {
        if (behind_)
            caughtUp();
        return;
    }
    // Later replies skip waiting until this ticket is dealt with.
    behindTicket_ = ticket;
    ++ahead_;
    ++aheadSince_;
    // Falling behind is told once; further misses only count.
    if (!behind_)
        fallBehind(msSince(from));
}

void KeptState::fallBehind(double waitedMs) {
    behind_ = true;
    behindSince_ = Clock::now();
    if (tell_)
        tell_(QStringLiteral("the disk is slow: a reply went before %1 was saved (waited %2 ms); "
                             "replies go when they are due while the files catch up")
                  .arg(queue_.unwritten().join(QStringLiteral(", ")))
                  .arg(waitedMs, 0, 'f', 0));
}

void KeptState::caughtUp() {
    if (tell_)
        tell_(QStringLiteral("the state files have caught up after %1 s (replies that went "
                             "before the changes they reported were saved: %2)")
                  .arg(msSince(behindSince_) / 1000, 0, 'f', 1)
                  .arg(aheadSince_));
    behind_ = false;
    // Only the count since falling behind is reset; ahead_ keeps the total.
    aheadSince_ = 0;
}

bool KeptState::finish() {
    save_(writer_);
    // A second's wait first, so a slow disk is told before the unbounded finish.
    if (!queue_.waitDealtWith(writer_.lastTicket(), Clock::now() + std::chrono::seconds(1)) &&
        tell_)
        tell_(QStringLiteral("waiting for the disk to take %1")
                  .arg(queue_.unwritten().join(QStringLiteral(", "))));
    const bool written = queue_.finish();
    if (behind_)
        caughtUp();
    return written;
}

} // namespace kkm::sim
