#include "LinkPort.h"

#include <algorithm>

namespace kkm {

const LinkPortParams& linkPortParams(LinkProfile profile) {
    // The EKLZ's link leaves DTR as the port opened it; every other link clears it.
    static const LinkPortParams clearing{true};
    static const LinkPortParams keeping{false};
    return profile == LinkProfile::Eklz ? keeping : clearing;
}

LinkPort::LinkPort(const Platform& platform, LinkProfile profile, int defaultBaud)
    : BaudRate(defaultBaud), platform_(platform), profile_(profile) {}

LinkPort::~LinkPort() {
    if (port_)
        port_->close();
}

int LinkPort::Handle() const {
    return port_ ? port_->handle() : -1;
}

bool LinkPort::Open() {
    if (!openPort())
        return false;
    if (!Probe()) {
        LastError = ErrAnswer;
        return false;
    }
    LastError = ErrNone;
    return true;
}

bool LinkPort::openPort() {
    // An object whose port is still open releases the old descriptor first.
    if (port_ && port_->isOpen())
        releasePort();
    portError_.clear();
    if (!port_)
        port_ = platform_.createPort();
    if (!port_->open(PortNumber)) {
        portError_ = port_->errorText();
        LastError = ErrOpen;
        return false;
    }
    // The buffer sizes and time-outs of the parameter row have no POSIX counterpart: reads never
    // block and writes drain. A refused line setting fails the open.
    if (!port_->setLine({BaudRate, Parity::None})) {
        portError_ = QStringLiteral("COM%1: скорость %2 не принята").arg(PortNumber).arg(BaudRate);
        port_->close();
        LastError = ErrOpen;
        return false;
    }
    port_->purge(true, true);
    if (linkPortParams(profile_).clearDtr)
        port_->clearDtr();
    return true;
}

bool LinkPort::releasePort() {
    if (!port_ || !port_->isOpen())
        return true;
    port_->purge(true, true);
    return port_->close();
}

bool LinkPort::closeReportingErrors() {
    if (!releasePort()) {
        LastError = ErrRelease;
        return false;
    }
    LastError = ErrNone;
    return true;
}

void LinkPort::closeQuietly() {
    releasePort();
}

bool LinkPort::setLine(int baud, Parity parity) {
    if (!isOpen())
        return false;
    return port_->setLine({baud, parity});
}

bool LinkPort::WaitForBytes(int count, int timeoutMs) {
    if (count <= 0)
        return true;
    if (!isOpen())
        return false;
    Clock& c = clock();
    const uint32_t start = c.tickCount();
    int waiting = port_->bytesWaiting();
    uint32_t elapsed = 0;
    const uint32_t limit = timeoutMs < 0 ? 0 : static_cast<uint32_t>(timeoutMs);
    uint32_t pumped = 0;
    // A port whose device has hung up ends the wait at once: nothing more can come.
    while (timeoutMs > 0 && elapsed <= limit && waiting < count && !port_->lineLost()) {
        // Block for what is left of the time-out (one tick past it ends the loop) instead of
        // spinning; the wait ends early once all `count` bytes are there, not at each byte of
        // them. A long wait is cut into slices, and pending window messages are processed between
        // them.
        const uint32_t left = limit - elapsed + 1;
        port_->waitForInput(std::min(left, Platform::kEventSliceMs), waiting, count);
        waiting = port_->bytesWaiting();
        elapsed = ticksSince(start, c.tickCount());
        if (waiting < count && !port_->lineLost() && elapsed - pumped >= Platform::kEventSliceMs) {
            platform_.pumpEvents();
            pumped = elapsed;
            elapsed = ticksSince(start, c.tickCount());
        }
    }
    if (waiting >= count)
        return true;
    if (!port_->lineLost())
        owe(std::min(limit, kLateReplyMs));
    return false;
}

void LinkPort::owe(uint32_t windowMs) {
    if (watching_)
        return;
    const uint32_t now = clock().tickCount();
    const uint32_t since = ticksSince(owedFrom_, now);
    // A shorter window does not cut a longer one still open.
    if (owedMs_ > since && owedMs_ - since >= windowMs)
        return;
    owedFrom_ = now;
    owedMs_ = windowMs;
}

void LinkPort::dropLateReply() {
    if (!isOpen())
        return;
    Clock& c = clock();
    // Nothing comes over a line that has hung up: the request fails at once.
    if (port_->lineLost())
        owedMs_ = 0;
    watching_ = true;
    if (owedMs_ > 0) {
        const uint32_t since = ticksSince(owedFrom_, c.tickCount());
        if (since < owedMs_)
            platform_.pause(static_cast<int>(owedMs_ - since));
        owedMs_ = 0;
    }
    // A reply still coming in is let end.
    const uint32_t start = c.tickCount();
    while (port_->bytesWaiting() > 0 && ticksSince(start, c.tickCount()) < kDrainMaxMs &&
           WaitForBytes(port_->bytesWaiting() + 1, static_cast<int>(kQuietMs))) {
    }
    watching_ = false;
    port_->purge(true, true);
}

void LinkPort::purge() {
    if (isOpen())
        port_->purge(true, true);
}

bool LinkPort::writeBytes(const QByteArray& bytes) {
    if (!isOpen()) {
        LastError = ErrAnswer;
        return false;
    }
    if (!port_->write(reinterpret_cast<const uint8_t*>(bytes.constData()),
                      static_cast<int>(bytes.size()))) {
        LastError = ErrAnswer;
        return false;
    }
    return true;
}

bool LinkPort::purgeAndWrite(const QByteArray& request) {
    dropLateReply();
    return writeBytes(request);
}

bool LinkPort::readExact(int count, QByteArray* out) {
    QByteArray buf(count, '\0');
    const int got = isOpen() ? port_->read(reinterpret_cast<uint8_t*>(buf.data()), count) : 0;
    if (got != count) {
        LastError = ErrAnswer;
        return false;
    }
    if (out)
        *out = buf;
    return true;
}

bool LinkPort::exchange(const QByteArray& request, int replyCount, int timeoutMs,
                        QByteArray* reply) {
    if (!purgeAndWrite(request))
        return false;
    if (replyCount <= 0)
        return true;
    if (!WaitForBytes(replyCount, timeoutMs)) {
        LastError = ErrAnswer;
        return false;
    }
    return readExact(replyCount, reply);
}

} // namespace kkm
