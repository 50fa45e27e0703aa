/*
 * Helpers for the board tests that build service-monitor frames and exchange them with a running
 * bench. Frames are written as spaced hex text, then patched at fixed byte offsets; withSum then
 * recomputes the trailing 8-bit checksum, so every patch is covered by it. Bench starts the
 * service firmware and opens port 1 at 9600 baud. exchange clears the port, sends a frame and
 * gathers the reply against the rig's virtual clock.
 */
#include "BoardBench.h"

#include <QList>

namespace kkm::sim::testing {

QByteArray hex(const char* text) {
    // Spaces are removed before decoding, so "00 01 A2" gives three bytes.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray withSum(QByteArray frame) {
    uint8_t s = 0;
    // The last byte is left out of the sum and then overwritten: "00 01 A2 00" ends in A3h.
    for (int i = 0; i + 1 < frame.size(); ++i)
        s = static_cast<uint8_t>(s + static_cast<uint8_t>(frame[i]));
    frame[frame.size() - 1] = static_cast<char>(s);
    return frame;
}

// Patches go in before the sum, so the checksum covers them.
QByteArray patched(const char* tpl, std::initializer_list<std::pair<int, int>> patches) {
    QByteArray f = hex(tpl);
    for (const auto& [pos, value] : patches)
        f[pos] = static_cast<char>(value);
    return withSum(f);
}

// Every byte equal to B4h or B5h is swapped, data bytes included, and the sum is recomputed
// afterwards.
QByteArray onP32(QByteArray frame) {
    for (char& c : frame) {
        if (static_cast<uint8_t>(c) == 0xB4)
            c = static_cast<char>(0xB2);
        else if (static_cast<uint8_t>(c) == 0xB5)
            c = static_cast<char>(0xB3);
    }
    return withSum(frame);
}

Bench::Bench(Model model) : rig(model) {
    rig.startServiceFirmware();
    port = rig.ports().createPort();
    port->open(1);
    port->setLine({9600, Parity::None});
}

// Each read asks only for what is still missing, so bytes beyond `count` stay queued for a later
// collect.
QByteArray Bench::collect(int count, double timeoutMs) {
    QByteArray got;
    const double deadline = clock().now() + timeoutMs;
    while (got.size() < count && clock().now() < deadline) {
        port->waitForInput(static_cast<uint32_t>(deadline - clock().now()) + 1,
                           port->bytesWaiting());
        uint8_t buf[512];
        const int n = port->read(buf, std::min<int>(sizeof buf, count - got.size()));
        got.append(reinterpret_cast<const char*>(buf), n);
    }
    return got;
}

QByteArray Bench::exchange(const QByteArray& frame, int count, double timeoutMs) {
    // Purging both directions drops any leftover from the previous reply, so it is not counted as
    // part of this one.
    port->purge(true, true);
    port->write(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size());
    return collect(count, timeoutMs);
}

} // namespace kkm::sim::testing
