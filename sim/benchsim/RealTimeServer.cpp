#include "sim/benchsim/RealTimeServer.h"

#include "core/port/PromptWakeups.h"

#include <algorithm>
#include <csignal>

#include <cmath>
#include <limits>

#include <sched.h>
#include <sys/eventfd.h>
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

void tell(const QString& text) {
    say(stderr, QStringLiteral("benchsim: %1\n").arg(text));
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
    flush();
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
    out_.append(
        static_cast<char>(byte.heardAt(programLine_.baud) ? byte.value : garbled(byte.value)));
    if (lags_)
        due_.push_back(clock_.now());
}

void RealTimeServer::flush() {
    if (out_.isEmpty())
        return;
    if (keeping_)
        keeping_->beforeSending();
    // A program that does not read (or has gone) loses what comes, as a UART's receiver would;
    // the bench must not stop for it.
    const int written = pty_.writeNow(out_);
    ++writes_;
    dropped_ += out_.size() - written;
    lastSentAt_ = realMs();
    if (lags_) {
        for (int i = 0; i < written; ++i)
            lags_->push_back(lastSentAt_ - due_[i]);
        lastDelivered_ = std::chrono::steady_clock::now().time_since_epoch().count();
    }
    out_.clear();
    due_.clear();
}

void RealTimeServer::scheduleArrival() {
    if (arrivalEvent_ || rx_.empty())
        return;
    // The server wakes for the program's bytes as rxStretchEndsAt() tells.
    arrivalEvent_ = clock_.scheduleDelivery(rx_.front().dueAt - clock_.now(), [this] { arrive(); });
}

void RealTimeServer::arrive() {
    arrivalEvent_ = 0;
    // A device may send or reset as it takes a byte; the queue is looked at afresh for each.
    while (!rx_.empty() && rx_.front().dueAt <= clock_.now() + 1e-9) {
        const WireByte b = rx_.front().byte;
        rx_.pop_front();
        line_.receiveFromPc(b);
        if (keeping_)
            keeping_->takeChanges();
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

bool RealTimeServer::lookingPays() const {
    return realMs() >= noLookUntil_;
}

bool RealTimeServer::look(double untilMs) {
    double at = realMs();
    while (at < untilMs) {
        if (pty_.waitForProgram(0, stopWake)) {
            noLookMs_ = kNoLookMs;
            return true;
        }
        if (stopSignalled())
            return false;
        // Whatever else wants this processor (the program itself, or the kernel's worker that
        // carries its bytes to the bench) runs first.
        sched_yield();
        const double was = at;
        at = realMs();
        if (at - was > kTakenMs) {
            // Another thread has had the processor for a while: the machine may be busy, and a
            // server that looks only falls behind the others for the time it takes. It sleeps
            // through the rest.
            if (at - takenAt_ < kTakenAgainMs) {
                noLookUntil_ = at + noLookMs_;
                noLookMs_ = std::min(2 * noLookMs_, kMostNoLookMs);
            }
            takenAt_ = at;
            return pty_.waitForProgram(untilMs - at, stopWake);
        }
    }
    noLookMs_ = kNoLookMs;
    return false;
}

double RealTimeServer::rxStretchEndsAt(double by) const {
    return stretchEndsAt(
        rx_, by, [](const Pending& p) { return p.dueAt; },
        [](const Pending& p) { return p.dueAt - byteTimeMs(p.byte.line); });
}

RealTimeServer::Wake RealTimeServer::nextWake() const {
    // What the devices do comes when it is due: it may send.
    Wake wake{clock_.nextWorkDueAt(), false};
    const double first = line_.nextToPcAt();
    if (std::isfinite(first)) {
        const double end = line_.replyEndsAt();
        if (end > first + kBatchMs) {
            // The bytes that have come by then go together.
            wake.at = std::min(wake.at, line_.replyEndsAt(first + kBatchMs));
        } else if (end < wake.at) {
            // The reply ends there unless the devices take more of the program's bytes before:
            // only then is its last byte looked for.
            wake = {end, rx_.empty()};
        }
    }
    if (!rx_.empty()) {
        const double rx = rxStretchEndsAt(rx_.front().dueAt + kBatchMs);
        if (rx < wake.at)
            wake = {rx, false};
    }
    return wake;
}

bool RealTimeServer::waitForProgram(double limitMs, const Wake& wake) {
    const double until = std::min(realMs() + limitMs, wake.at);
    // Right after the last byte of a reply the program is likely to answer: the server looks for
    // a while instead of sleeping.
    if (!std::isfinite(line_.nextToPcAt()) && lookingPays() &&
        look(std::min(until, lastSentAt_ + kAnswerWatchMs)))
        return true;
    if (!wake.exact || until < wake.at || !lookingPays())
        return pty_.waitForProgram(until - realMs(), stopWake);
    const double sleepUntil = wake.at - lookAheadMs_;
    if (sleepUntil > realMs()) {
        if (pty_.waitForProgram(sleepUntil - realMs(), stopWake))
            return true;
        learnLookAhead(realMs() - sleepUntil);
    }
    return look(until);
}

void RealTimeServer::learnLookAhead(double lateMs) {
    // A late end raises the look-ahead at once, up to its bound; early ones lower it slowly, so
    // that one lucky sleep does not cost the next reply its timing.
    const double wanted = std::clamp(1.5 * lateMs, kLeastLookAheadMs, kMostLookAheadMs);
    lookAheadMs_ = wanted > lookAheadMs_ ? wanted : lookAheadMs_ + (wanted - lookAheadMs_) / 32;
}

void RealTimeServer::poll(int maxWaitMs) {
    programLineRead_ = false;
    catchUp();
    const double limit = maxWaitMs < 0 ? std::numeric_limits<double>::infinity() : maxWaitMs;
    const bool input = waitForProgram(limit, nextWake());
    programLineRead_ = false;
    if (input)
        takeInput();
    catchUp();
}

void RealTimeServer::run(const std::function<bool()>& stop, int checkEveryMs) {
    // The wake-ups are this server's timing.
    const PromptWakeups prompt;
    while (!stop())
        poll(checkEveryMs);
}

} // namespace kkm::sim
