#include "SimLine.h"

#include <algorithm>
#include <limits>

namespace kkm::sim {

uint8_t garbled(uint8_t value) {
    // A receiver at the wrong speed samples the wrong bits: a fixed scramble stands for that.
    return static_cast<uint8_t>((value * 0x9D) ^ 0x5A);
}

namespace {

// The byte as a receiver set to another speed hears it: sent at twice the speed it was.
WireByte atOtherSpeed(WireByte b) {
    b.line.baud *= 2;
    return b;
}

} // namespace

void SimLine::attach(LineDevice* device) {
    if (std::find(devices_.begin(), devices_.end(), device) == devices_.end())
        devices_.push_back(device);
}

void SimLine::detach(LineDevice* device) {
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

double SimLine::send(const QByteArray& bytes, const LineSettings& line, double delayMs) {
    if (dead)
        return clock_.now();
    double t = std::max(clock_.now() + std::max(0.0, delayMs), txBusyUntil_);
    const double step = byteTimeMs(line);
    for (char c : bytes) {
        toPc_.push_back({t + step, t});
        t += step;
        const WireByte b{static_cast<uint8_t>(c), line};
        clock_.scheduleDelivery(t - clock_.now(), [this, b] {
            toPc_.pop_front();
            if (dead)
                return;
            addToLog({clock_.now(), false, b});
            if (pcEnd_)
                pcEnd_->deliver(baudMismatch ? atOtherSpeed(b) : b);
        });
    }
    txBusyUntil_ = t;
    return t;
}

double SimLine::nextToPcAt() const {
    return toPc_.empty() ? std::numeric_limits<double>::infinity() : toPc_.front().at;
}

double SimLine::replyEndsAt(double by) const {
    return stretchEndsAt(
        toPc_, by, [](const ToPc& b) { return b.at; }, [](const ToPc& b) { return b.startAt; });
}

void SimLine::receiveFromPc(const WireByte& byte) {
    addToLog({clock_.now(), true, byte});
    if (dead)
        return;
    // A device may attach or detach others while it handles the byte (a CPU reset).
    const std::vector<LineDevice*> devices = devices_;
    const WireByte heard = baudMismatch ? atOtherSpeed(byte) : byte;
    for (LineDevice* d : devices) {
        if (std::find(devices_.begin(), devices_.end(), d) != devices_.end())
            d->onByte(heard);
    }
}

void SimLine::addToLog(const Event& e) {
    if (!logKept_)
        return;
    if (log_.size() >= kLogLimit)
        log_.erase(log_.begin(), log_.begin() + kLogLimit / 4);
    log_.push_back(e);
}

QByteArray SimLine::loggedBytes(bool fromPc) const {
    QByteArray out;
    for (const Event& e : log_) {
        if (e.fromPc == fromPc)
            out.append(static_cast<char>(e.byte.value));
    }
    return out;
}

} // namespace kkm::sim
