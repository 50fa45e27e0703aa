#pragma once

#include "sim/line/SimLine.h"
#include "sim/pty/Pty.h"
#include "sim/rig/BenchRig.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <functional>

namespace kkm::sim {

// benchsim's console: `text` written to `f` at once.
void say(FILE* f, const QString& text);
// From now on SIGTERM and SIGINT ask benchsim to stop; stopSignalled() is true once one came.
void stopOnSignals();
bool stopSignalled();

// Serves one bench on a pseudo-terminal at real line time: the rig's virtual clock is moved in
// step with the real clock, bytes from the program reach the line paced at the speed and parity
// the program has set on its side at the moment they arrive, and bytes from the bench are written
// to the pseudo-terminal when their last bit has arrived.
class RealTimeServer : public PcEnd {
public:
    RealTimeServer(BenchRig& rig, PtyMaster& pty);
    ~RealTimeServer() override;

    // Serves until `stop` is true; `stop` is looked at every few milliseconds.
    void run(const std::function<bool()>& stop);
    // One round: waits for the program's bytes up to `maxWaitMs`, takes them in, and brings the
    // bench up to real time.
    void poll(int maxWaitMs);

    void deliver(const WireByte& byte) override;
    // Bytes lost because the program's side was full.
    long long dropped() const { return dropped_; }

private:
    double realMs() const;
    void catchUp();

    BenchRig& rig_;
    PtyMaster& pty_;
    std::chrono::steady_clock::time_point start_;
    double virtualAtStart_;
    double rxFreeAt_ = 0; // when the line from the program is free for the next byte
    long long dropped_ = 0;
};

} // namespace kkm::sim
