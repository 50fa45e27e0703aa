#include "StationLineCheck.h"

namespace kkm::sim {

namespace {

QString describe(const SimLine::Event& e, const char* what) {
    return QStringLiteral("%1 ms: byte %2h %3")
        .arg(e.timeMs, 0, 'f', 3)
        .arg(e.byte.value, 2, 16, QLatin1Char('0'))
        .arg(QString::fromLatin1(what));
}

// Whether the PC's next character follows this one back to back (within half a character time).
bool followedAtOnce(const std::vector<SimLine::Event>& log, size_t i) {
    const SimLine::Event& e = log[i];
    for (size_t j = i + 1; j < log.size(); ++j) {
        if (!log[j].fromPc)
            return false;
        return log[j].timeMs - e.timeMs <= 1.5 * byteTimeMs(log[j].byte.line);
    }
    return false;
}

} // namespace

QString stationParityViolation(const std::vector<SimLine::Event>& log) {
    bool inFrame = false;
    int polled = -1;
    int frameLeft = -1; // characters still to come in the frame; -1 before its length byte
    int pcBaud = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        const SimLine::Event& e = log[i];
        if (!e.fromPc) {
            const uint8_t v = e.byte.value;
            if (!inFrame && polled >= 0 && e.byte.heardAt(pcBaud) && (v & 0x0F) == polled &&
                (v & 0xC0) == 0) {
                inFrame = true;
                frameLeft = -1;
            }
            polled = -1;
            continue;
        }
        pcBaud = e.byte.line.baud;
        const Parity p = e.byte.line.parity;
        if (inFrame && frameLeft < 0 && p == Parity::Mark) {
            // The PC may leave a ready station and address again; a frame written with mark
            // parity shows as characters back to back.
            if (followedAtOnce(log, i))
                return describe(e, "of a request frame sent with mark parity");
            inFrame = false;
        }
        if (!inFrame) {
            if (p != Parity::Mark)
                return describe(e, "sent as an address without mark parity");
            polled = e.byte.value;
            continue;
        }
        if (p != Parity::Space)
            return describe(e, "of a request frame sent without space parity");
        if (frameLeft < 0)
            frameLeft = e.byte.value + 1;
        else if (--frameLeft == 0)
            inFrame = false;
    }
    return {};
}

} // namespace kkm::sim
