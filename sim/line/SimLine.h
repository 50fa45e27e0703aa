#pragma once

#include "core/port/SerialPort.h"
#include "core/port/VirtualClock.h"

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

namespace kkm::sim {

// One byte on the wire, with the speed and parity its sender used.
struct WireByte {
    uint8_t value = 0;
    LineSettings line;

    // Whether a receiver set to `baud` reads this byte as sent (within 3 % of the speed).
    bool heardAt(int baud) const {
        return line.baud > 0 && line.baud >= baud * 0.97 && line.baud <= baud * 1.03;
    }
};

// What a receiver at the wrong speed makes of a byte.
uint8_t garbled(uint8_t value);

// The faults of a firmware's answers, alike for every firmware of the bench that answers requests
// (the code-frame service firmware, the register's own firmware). They belong to the bench, not to
// the firmware, so that they outlive a CPU reset.
struct ReplyFaults {
    int silentAfterFrames = -1; // answers this many requests, then nothing until the next reset
    int replyLimit = -1;        // at most this many bytes of an answer after its first byte
    double replyDelayMs = 0;    // every answer starts this much later
    int noiseEvery = 0;         // every Nth byte the firmware sends is garbled on the line
    long long noiseCount = 0;   // bytes sent so far, for noiseEvery

    // `value` as it reaches the PC through the noise. Noise is no receiver's fixed misreading:
    // each hit spoils the byte another way, so that a period that fits the replies' length does
    // not garble one place of every reply alike (two reads that agree on a wrong byte).
    uint8_t throughNoise(uint8_t value) {
        if (noiseEvery <= 0 || ++noiseCount % noiseEvery != 0)
            return value;
        const uint8_t fixed = garbled(value);
        const auto spoilt = static_cast<uint8_t>(fixed ^ (noiseCount / noiseEvery));
        return spoilt == value ? fixed : spoilt;
    }
};

// Time one byte takes on the line, in milliseconds.
inline double byteTimeMs(const LineSettings& line) {
    return bitsPerByte(line.parity) * 1000.0 / line.baud;
}

// A device on the bench side of the line: it hears every byte the PC sends, when the byte's last
// bit has arrived.
class LineDevice {
public:
    virtual ~LineDevice() = default;
    virtual void onByte(const WireByte& byte) = 0;
};

// The PC side of the line: the in-process SimPort, or a pseudo-terminal in benchsim.
class PcEnd {
public:
    virtual ~PcEnd() = default;
    virtual void deliver(const WireByte& byte) = 0;
};

// The RS-232 line between the PC and the bench. Bytes in both directions are paced at line time on
// the virtual clock, and every byte is logged with its time, direction and settings.
class SimLine {
public:
    struct Event {
        double timeMs;
        bool fromPc;
        WireByte byte;
    };

    explicit SimLine(VirtualClock& clock) : clock_(clock) {}

    VirtualClock& clock() { return clock_; }

    // Fault: the bench has stopped (its process killed, the cable pulled). Bytes from the PC reach
    // no device and nothing more comes back, also what was already on its way.
    bool dead = false;
    // Fault: the bench's side of the line runs at another speed than the PC's port (a port set to
    // the wrong speed). Every byte reaches the other side as one at the wrong speed, both ways.
    bool baudMismatch = false;

    void attach(LineDevice* device);
    void detach(LineDevice* device);
    void setPcEnd(PcEnd* end) { pcEnd_ = end; }

    // Device to PC: the bytes start after whatever is still being sent and after `delayMs`, one
    // byte time each. Returns the time (clock().now()) when the last byte has arrived.
    double send(const QByteArray& bytes, const LineSettings& line, double delayMs = 0);
    // PC to devices: `byte` has just been received in full. Called by the PC end.
    void receiveFromPc(const WireByte& byte);

    // Bytes that follow one another this closely on the line belong to one reply.
    static constexpr double kJoinMs = 0.02;
    // When the next byte on its way to the PC has arrived in full; infinity when none is.
    double nextToPcAt() const;
    // When the reply that the next byte to the PC belongs to has arrived in full, as far as it
    // is sent yet: the last of the bytes that follow that one without a gap (kJoinMs); infinity
    // when none is on its way. With `by`, the last of them that has arrived by then (the next
    // byte when even that one comes later).
    double replyEndsAt(double by = std::numeric_limits<double>::infinity()) const;

    // The log is for the tests and benches that read it. It keeps the latest kLogLimit events
    // (about 24 MB); with keepLog(false) none at all (benchsim, whose log nobody reads, serves
    // for days).
    static constexpr size_t kLogLimit = size_t(1) << 20;
    void keepLog(bool on) {
        logKept_ = on;
        if (!on)
            std::vector<Event>().swap(log_);
    }
    const std::vector<Event>& log() const { return log_; }
    void clearLog() { log_.clear(); }
    // The bytes of the log in one direction.
    QByteArray loggedBytes(bool fromPc) const;

private:
    VirtualClock& clock_;
    std::vector<LineDevice*> devices_;
    PcEnd* pcEnd_ = nullptr;
    double txBusyUntil_ = 0; // the bench side is busy sending until then
    struct ToPc {
        double at;      // when the byte has arrived in full
        double startAt; // when its first bit is on the line
    };
    std::deque<ToPc> toPc_; // the bytes on their way to the PC, in time order
    void addToLog(const Event& e);

    std::vector<Event> log_;
    bool logKept_ = true;
};

// Where a stretch of bytes on the line ends: the arrival in full of the last of `bytes` (in time
// order, from the first on) that follow one another without a gap (SimLine::kJoinMs from one's
// arrival to the next one's first bit) and have arrived by `by`; the first one's arrival when even
// that one comes later; infinity when there are none. `arrival` and `start` tell when a byte has
// arrived in full and when its first bit is on the line.
template <class Bytes, class Arrival, class Start>
double stretchEndsAt(const Bytes& bytes, double by, Arrival arrival, Start start) {
    if (bytes.empty())
        return std::numeric_limits<double>::infinity();
    double end = arrival(bytes.front());
    for (size_t i = 1; i < bytes.size(); ++i) {
        if (arrival(bytes[i]) > by || start(bytes[i]) - end > SimLine::kJoinMs)
            break;
        end = arrival(bytes[i]);
    }
    return end;
}

} // namespace kkm::sim
