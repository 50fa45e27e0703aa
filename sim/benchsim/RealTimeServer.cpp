#include "sim/benchsim/RealTimeServer.h"

#include <algorithm>
#include <csignal>

#include <cmath>
#include <limits>

#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace kkm::sim {

namespace {

volatile std::sig_atomic_t stopRequested = 0;
// Readable once a stop signal came: it wakes a server that waits for the program.
int stopWake = -1;

void onSignal(int) {
    stopRequested = 1;
    if (stopWake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopWake, &one, sizeof one);
    }
}

} // namespace

void say(FILE* f, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), f);
    std::fflush(f);
}

void stopOnSignals() {
    if (stopWake < 0)
        stopWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
}

bool stopSignalled() {
    return stopRequested != 0;
}

RealTimeServer::RealTimeServer(BenchRig& rig, PtyMaster& pty) : RealTimeServer(rig.line(), pty) {}

RealTimeServer::RealTimeServer(SimLine& line, PtyMaster& pty)
    : line_(line), clock_(line.clock()), pty_(pty), start_(std::chrono::steady_clock::now()),
      virtualAtStart_(line.clock().now()) {
    rxFreeAt_ = clock_.now();
    // Without the watch the server still serves; it only misses purges and closes.
    pty_.watchProgram();
    line_.setPcEnd(this);
}

RealTimeServer::~RealTimeServer() {
    if (arrivalEvent_)
        clock_.cancel(arrivalEvent_);
    line_.setPcEnd(nullptr);
}

double RealTimeServer::realMs() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return virtualAtStart_ + std::chrono::duration<double, std::milli>(elapsed).count();
}

void RealTimeServer::catchUp() {
    catchUpTo(realMs());
}

void RealTimeServer::catchUpTo(double target) {
    if (target > clock_.now())
        clock_.advance(target - clock_.now());
}

void RealTimeServer::deliver(const WireByte& byte) {
    // The program's settings are read once a round: at 115200 baud a byte falls due every 87 µs.
    if (!programLineRead_) {
        programLine_ = pty_.slaveLine();
        programLineRead_ = true;
    }
    if (keepState_)
        keepState_();
    const uint8_t v = byte.heardAt(programLine_.baud) ? byte.value : garbled(byte.value);
    // A program that does not read (or has gone) loses what comes, as a UART's receiver would;
    // the bench must not stop for it.
    if (!pty_.writeNow(v)) {
        ++dropped_;
        return;
    }
    lastSentAt_ = realMs();
    if (lags_) {
        lags_->push_back(lastSentAt_ - clock_.now());
        lastDelivered_ = std::chrono::steady_clock::now().time_since_epoch().count();
    }
}

void RealTimeServer::scheduleArrival() {
    if (arrivalEvent_ || rx_.empty())
        return;
    arrivalEvent_ = clock_.schedule(rx_.front().dueAt - clock_.now(), [this] { arrive(); });
}

void RealTimeServer::arrive() {
    arrivalEvent_ = 0;
    // A device may send or reset as it takes a byte; the queue is looked at afresh for each.
    while (!rx_.empty() && rx_.front().dueAt <= clock_.now() + 1e-9) {
        const WireByte b = rx_.front().byte;
        rx_.pop_front();
        line_.receiveFromPc(b);
        if (keepState_)
            keepState_();
    }
    scheduleArrival();
}

void RealTimeServer::discardBacklog() {
    const double keepUntil = clock_.now() + kKeepMs;
    while (!rx_.empty() && rx_.back().dueAt > keepUntil) {
        rx_.pop_back();
        ++discarded_;
    }
    if (rx_.empty() && arrivalEvent_) {
        clock_.cancel(arrivalEvent_);
        arrivalEvent_ = 0;
    }
    // A byte cut off half-way leaves the line free at once.
    rxFreeAt_ = rx_.empty() ? clock_.now() : rx_.back().dueAt;
}

void RealTimeServer::takeInput() {
    // The bytes were there when the server saw them: they start on the line then, not once the
    // server has read them and looked at the closes and the settings.
    const double seenAt = realMs();
    const QByteArray bytes = pty_.readAvailable();
    const bool flushed = pty_.takeOutputFlushed();
    // The closes are looked at after the read: bytes read before a close was seen are the closing
    // program's unless the port was opened again meanwhile (a new program writes only once it has
    // opened, and its open is seen then).
    const PtyMaster::Closes closes = pty_.takeCloses();
    // The settings the program has now are the ones these bytes were sent with.
    const LineSettings line = pty_.slaveLine();
    catchUpTo(seenAt);
    if (flushed || closes.reopened || (!rx_.empty() && !bytes.isEmpty() && !(line == rxLine_)))
        discardBacklog();
    if (!bytes.isEmpty())
        rxLine_ = line;
    // They have just arrived, all at once; on the wire they follow one another.
    const double step = byteTimeMs(line);
    double t = std::max(clock_.now(), rxFreeAt_);
    for (char c : bytes) {
        if (rx_.size() >= kMaxPending) {
            ++discarded_;
            continue;
        }
        t += step;
        rx_.push_back({WireByte{static_cast<uint8_t>(c), line}, t});
    }
    rxFreeAt_ = std::max(rxFreeAt_, t);
    received_ += bytes.size();
    if (closes.closed && !closes.reopened)
        discardBacklog();
    scheduleArrival();
}

bool RealTimeServer::look(double untilMs) {
    while (realMs() < untilMs) {
        if (pty_.waitForProgram(0, stopWake))
            return true;
        if (stopSignalled())
            return false;
        // Whatever else wants this processor (the program itself, or the kernel's worker that
        // carries its bytes to the bench) runs first.
        sched_yield();
    }
    return false;
}

bool RealTimeServer::waitForProgram(double limitMs, double eventAt, bool sending) {
    const double until = std::min(realMs() + limitMs, eventAt);
    // Right after the bench's last byte the program is likely to answer, and while bytes are on
    // their way to it each must reach it when it is due: then the server looks instead of
    // sleeping, after its last byte for a while, before each event over its last stretch.
    if (!sending && look(std::min(until, lastSentAt_ + kAnswerWatchMs)))
        return true;
    const double sleepUntil =
        sending ? eventAt - kLookAheadMs : std::numeric_limits<double>::infinity();
    if (until <= sleepUntil)
        return pty_.waitForProgram(until - realMs(), stopWake);
    if (sleepUntil > realMs() && pty_.waitForProgram(sleepUntil - realMs(), stopWake))
        return true;
    return look(until);
}

void RealTimeServer::poll(int maxWaitMs) {
    programLineRead_ = false;
    catchUp();
    const double limit = maxWaitMs < 0 ? std::numeric_limits<double>::infinity() : maxWaitMs;
    const double eventAt =
        clock_.hasPending() ? clock_.nextDueAt() : std::numeric_limits<double>::infinity();
    const bool input = waitForProgram(limit, eventAt, line_.txBusyUntil() > clock_.now());
    programLineRead_ = false;
    if (input)
        takeInput();
    catchUp();
}

void RealTimeServer::run(const std::function<bool()>& stop, int checkEveryMs) {
    // The wake-ups are this server's timing: the kernel is asked to keep them to the microsecond
    // instead of its default slack of 50 µs (this thread only).
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    while (!stop())
        poll(checkEveryMs);
    if (slack > 0)
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
}

} // namespace kkm::sim
