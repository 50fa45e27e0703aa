#pragma once

// One Q47 bench in virtual time: the line, a CPU whose flash holds the command-set service
// firmware (released from reset), the board behind it and the PC's port, with a link on COM3.
#include "core/q47/MKClassUnitQ47.h"
#include "sim/line/SimPort.h"
#include "sim/q47/Q47Firmware.h"

#include <gtest/gtest.h>

namespace q47test {

using namespace kkm;
using namespace kkm::sim;

inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

class Q47Bench : public ::testing::Test {
protected:
    static constexpr int kPort = 3;

    Q47Bench() : line(clock), cpu(line), board(clock, flash), ports(line, kPort) {
        platform.ports = &ports;
        platform.clock = &clock;
        installQ47Firmware(cpu, line, board);
        cpu.flash.replace(0, signature::Q47Service.size(), signature::Q47Service);
        cpu.releaseReset();
    }

    // A link set up as the test station sets it; opened unless told otherwise.
    TMK_Q47& link(LinkProfile profile = LinkProfile::McuQ47Station, bool open = true) {
        link_ = std::make_unique<TMK_Q47>(platform, profile);
        link_->PortNumber = kPort;
        link_->BaudRate = 115200;
        if (open) {
            EXPECT_TRUE(link_->Open());
            line.clearLog();
            board.framesHeard.clear();
        }
        return *link_;
    }

    Q47Firmware* firmware() { return static_cast<Q47Firmware*>(cpu.running()); }
    QByteArray sent() const { return line.loggedBytes(true); }
    QByteArray received() const { return line.loggedBytes(false); }

    // Virtual milliseconds a call takes.
    template <class F> double timed(F&& call) {
        const double start = clock.now();
        call();
        return clock.now() - start;
    }

    void fault(FrameFault::Kind kind, int command, int value = 0, int first = 1, int count = 1) {
        board.faults.push_back({kind, command, first, count, value});
    }

    VirtualClock clock;
    SimLine line;
    Cpu cpu;
    ExternalFlash flash;
    Q47Board board;
    SimPortProvider ports;
    Platform platform;
    std::unique_ptr<TMK_Q47> link_;
};

} // namespace q47test
