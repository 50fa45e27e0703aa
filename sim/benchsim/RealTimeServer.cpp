#include "sim/benchsim/RealTimeServer.h"

#include <algorithm>
#include <csignal>

#include <poll.h>

namespace kkm::sim {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) {
    stopRequested = 1;
}

} // namespace

void say(FILE* f, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), f);
    std::fflush(f);
}

void stopOnSignals() {
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
}

bool stopSignalled() {
    return stopRequested != 0;
}

RealTimeServer::RealTimeServer(BenchRig& rig, PtyMaster& pty)
    : rig_(rig), pty_(pty), start_(std::chrono::steady_clock::now()),
      virtualAtStart_(rig.clock().now()) {
    rig_.line().setPcEnd(this);
}

RealTimeServer::~RealTimeServer() {
    rig_.line().setPcEnd(nullptr);
}

double RealTimeServer::realMs() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return virtualAtStart_ + std::chrono::duration<double, std::milli>(elapsed).count();
}

void RealTimeServer::catchUp() {
    VirtualClock& clock = rig_.clock();
    const double target = realMs();
    if (target > clock.now())
        clock.advance(target - clock.now());
}

void RealTimeServer::deliver(const WireByte& byte) {
    // A program that does not read (or has gone) loses what comes, as a UART's receiver would;
    // the bench must not stop for it.
    pollfd p{pty_.fd(), POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT)) {
        ++dropped_;
        return;
    }
    const LineSettings program = pty_.slaveLine();
    const uint8_t v = byte.heardAt(program.baud) ? byte.value : garbled(byte.value);
    pty_.write(QByteArray(1, static_cast<char>(v)));
}

void RealTimeServer::poll(int maxWaitMs) {
    VirtualClock& clock = rig_.clock();
    catchUp();
    int wait = maxWaitMs;
    if (clock.hasPending())
        wait = std::min(wait, 2);
    if (pty_.waitReadable(std::max(0, wait))) {
        const QByteArray bytes = pty_.readAvailable();
        // The settings the program has now are the ones these bytes were sent with.
        const LineSettings line = pty_.slaveLine();
        const double step = byteTimeMs(line);
        catchUp();
        // They have just arrived, all at once; on the wire they follow one another.
        double t = std::max(clock.now(), rxFreeAt_);
        for (char c : bytes) {
            t += step;
            const WireByte b{static_cast<uint8_t>(c), line};
            clock.schedule(t - clock.now(), [this, b] { rig_.line().receiveFromPc(b); });
        }
        rxFreeAt_ = t;
    }
    catchUp();
}

void RealTimeServer::run(const std::function<bool()>& stop) {
    while (!stop())
        poll(20);
}

} // namespace kkm::sim
