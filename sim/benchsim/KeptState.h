#pragma once

#include "sim/bench/StateFiles.h"
#include "sim/benchsim/RealTimeServer.h"
#include "sim/rig/BenchRig.h"

#include <QString>

#include <chrono>
#include <functional>

namespace kkm::sim {

// A served bench's state kept in its files (benchsim --state) by a thread of their own, so that
// the line never waits for the disk, while what the program is told stays true of the files.
//
// A change is handed to the writing thread as it is made, and the next byte to the program is due
// a byte's time later at the earliest: a healthy disk has mostly written the file by then. Bytes
// that follow a change still being written wait for it up to kMostWaitMs, and so a bench killed
// right after a reply keeps what the reply reported (also a change made while a reply was under
// way, as a code frame's STOP after its status byte). A disk slower than that is told once; while
// its files catch up, the bytes go when they are due (a bench killed then may lose the latest
// changes, as it has said), and once they have caught up, that is told with the count of the
// replies that went ahead.
class KeptState : public StateKeeping {
public:
    // As long as a USB adapter may hold a byte back, and far below any program's time-out.
    static constexpr double kMostWaitMs = 20;
    using Tell = std::function<void(const QString& text)>;
    // Hands the bench's state to the writer (one that writes only changes): called after each
    // byte the bench takes and before each batch it sends, so it must be quick when nothing
    // changed.
    using Save = std::function<void(StateWriter& out)>;

    // `write`: how a file is written (StateFileQueue's default when empty).
    KeptState(Save save, const QString& folder, Tell tell, StateFileQueue::Write write = {});
    // The rig's chips (BenchRig::saveState).
    KeptState(BenchRig& rig, const QString& folder, Tell tell, StateFileQueue::Write write = {});

    // The whole state written, before the bench is served; false when a file could not be.
    bool saveAll();
    void takeChanges() override;
    void beforeSending() override;
    // The last changes written, waiting for the disk as long as it takes (told when that is more
    // than a second); false when a file could not be written.
    bool finish();
    // Batches of bytes to the program that went before the changes they followed were in the
    // files.
    long long repliesAhead() const { return ahead_; }

private:
    void fallBehind(double waitedMs);
    void caughtUp();

    Save save_;
    Tell tell_;
    StateFileQueue queue_;
    StateWriter writer_;
    bool behind_ = false;
    uint64_t behindTicket_ = 0; // what was queued when the files fell behind
    std::chrono::steady_clock::time_point behindSince_;
    long long aheadSince_ = 0; // replies ahead since then
    long long ahead_ = 0;
};

} // namespace kkm::sim
