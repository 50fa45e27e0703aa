/*
 * Stands in for the PC's serial port inside the process, talking to a SimLine on its virtual
 * clock. open claims the line in a process-wide set, so a second port on the same line fails until
 * close releases it. write queues each byte to reach the line one byte time after the one before,
 * then advances the clock to the last byte's end. Bytes from the line arrive through deliver into
 * rx_, which read drains and waitForInput waits on.
 */
#include "SimPort.h"

#include <algorithm>

namespace kkm::sim {

namespace {
// Which lines have an open port, so that a second open fails as on a real exclusive port.
std::set<const SimLine*>& openLines() {
    static std::set<const SimLine*> lines;
    return lines;
}
} // namespace

SimPort::SimPort(SimLine& line, int portNumber) : line_(line), portNumber_(portNumber) {}

SimPort::~SimPort() {
    close();
}

bool SimPort::open(int portNumber) {
    error_.clear();
    if (open_)
        close();
    if (portNumber < 1 || portNumber > 99) {
        error_ = QStringLiteral("COM%1: номер порта вне 1..99").arg(portNumber);
        return false;
    }
    if (portNumber != portNumber_) {
        error_ = QStringLiteral("COM%1: нет такого порта").arg(portNumber);
        return false;
    }
    // The set is keyed by line, not by port object, so the check also catches another SimPort on
    // the same line.
    if (openLines().count(&line_)) {
        error_ = QStringLiteral("COM%1: порт занят").arg(portNumber);
        return false;
    }
    openLines().insert(&line_);
    open_ = true;
    rx_.clear();
    line_.setPcEnd(this);
    return true;
}

bool SimPort::close() {
    if (!open_)
        return true;
    open_ = false;
    rx_.clear();
    openLines().erase(&line_);
    return true;
}

bool SimPort::setLine(const LineSettings& line) {
    if (!open_ || line.baud <= 0 || refusedBauds.count(line.baud))
        return false;
    settings_ = line;
    return true;
}

void SimPort::purge(bool input, bool /*output*/) {
    ++purges_;
    if (input)
        rx_.clear();
}

int SimPort::read(uint8_t* data, int count) {
    int n = 0;
    while (n < count && !rx_.empty()) {
        data[n++] = rx_.front();
        rx_.pop_front();
    }
    return n;
}

bool SimPort::write(const uint8_t* data, int count) {
    if (!open_)
        return false;
    VirtualClock& clock = line_.clock();
    // Pacing example: with a byte time of 1 ms and the clock at 10, three bytes reach the line at
    // 11, 12 and 13, and the clock ends at 13. A later write starts no earlier than txBusyUntil_.
    double t = std::max(clock.now(), txBusyUntil_);
    const double step = byteTimeMs(settings_);
    for (int i = 0; i < count; ++i) {
        t += step;
        const WireByte b{data[i], settings_};
        clock.schedule(t - clock.now(), [this, b] { line_.receiveFromPc(b); });
    }
    txBusyUntil_ = t;
    // The write returns when the last byte has left the port.
    clock.advance(t - clock.now());
    return true;
}

void SimPort::waitForInput(uint32_t ms, int haveBytes, int wantBytes) {
    // The wait ends on at least one byte more than the caller already has, or on wantBytes if that
    // is larger: haveBytes 3 and wantBytes 0 wait for 4 bytes in rx_.
    const size_t want = static_cast<size_t>(std::max({1, haveBytes + 1, wantBytes}));
    line_.clock().advanceUntil(ms, [this, want] { return rx_.size() >= want; });
}

void SimPort::deliver(const WireByte& byte) {
    if (!open_)
        return;
    // A byte sent at a speed more than 3 % away from this port's current baud is pushed garbled,
    // not dropped.
    rx_.push_back(byte.heardAt(settings_.baud) ? byte.value : garbled(byte.value));
}

std::unique_ptr<SerialPort> SimPortProvider::createPort() {
    return std::make_unique<SimPort>(line_, portNumber_);
}

} // namespace kkm::sim
