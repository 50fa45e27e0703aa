#pragma once

#include "sim/board52/Board52.h"
#include "sim/board52/CodeFrameMonitor.h"
#include "sim/rig/BenchRig.h"

#include <QByteArray>

#include <initializer_list>
#include <memory>
#include <utility>

namespace kkm::sim::testing {

// "00 01 A2" -> bytes.
QByteArray hex(const char* text);
// The frame with its last byte set to the 8-bit sum of the others.
QByteArray withSum(QByteArray frame);
// A template with bytes patched at their positions, and its sum.
QByteArray patched(const char* tpl, std::initializer_list<std::pair<int, int>> patches = {});
// The same frame on the other I2C pins: every B4h operand becomes B2h, every B5h B3h.
QByteArray onP32(QByteArray frame);

// One bench with the service firmware running and the PC's port open at 9600 baud.
class Bench {
public:
    explicit Bench(Model model);

    BenchRig rig;
    std::unique_ptr<SerialPort> port;

    Board52& board() { return *rig.board52(); }
    VirtualClock& clock() { return rig.clock(); }
    CodeFrameMonitor* monitor() { return dynamic_cast<CodeFrameMonitor*>(rig.cpu().running()); }

    // Purges, writes the frame, and collects up to `count` bytes within `timeoutMs`.
    QByteArray exchange(const QByteArray& frame, int count, double timeoutMs = 3000);
    // Collects up to `count` more bytes within `timeoutMs`.
    QByteArray collect(int count, double timeoutMs);
    void setBaud(int baud) { port->setLine({baud, Parity::None}); }
};

} // namespace kkm::sim::testing
