// benchsim's server against what a program can pour into its pseudo-terminal: bytes at the wrong
// speed, a long stream and then a close, a purge of what is still to be sent, far more than a line
// carries. Whatever came before, the bench answers the next correct request within its short
// time-out.
#include "core/port/PosixSerialPort.h"
#include "sim/benchsim/RealTimeServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <sys/ioctl.h>
#include <termios.h>

using namespace kkm;
using namespace kkm::sim;

namespace {

constexpr int kPort = 7;

// ReadBit of P1.3 for the code-frame service firmware at 9600 baud: the acceptance 01h and the
// bit come back.
const uint8_t kReadBit[] = {0x00, 0x01, 0xA2, 0x93, 0x33, 0xC2, 0x99, 0xF5,
                            0x99, 0x30, 0x99, 0xFD, 0x22, 0x00, 0x00, 0x3A};

// Writes the request and waits up to the acceptance time-out of the short requests for the reply.
bool answers(PosixSerialPort& port) {
    port.purge(true, true);
    if (!port.write(kReadBit, sizeof kReadBit))
        return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (port.bytesWaiting() < 2 && std::chrono::steady_clock::now() < until)
        port.waitForInput(10, port.bytesWaiting());
    uint8_t reply[2] = {};
    return port.bytesWaiting() >= 2 && port.read(reply, 2) == 2 && reply[0] == 0x01;
}

// Bytes the service firmware takes for noise between frames, at any speed.
const QByteArray kNoise(600, char(0xFF));

void send(PosixSerialPort& port, const QByteArray& bytes) {
    port.write(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<int>(bytes.size()));
}

// Waits until the server has read what the program wrote: the speed of bytes is what the program
// has set when the server reads them, and bytes it reads only after a close are the closing
// program's or the next one's.
void takenIn(const RealTimeServer& server, long long count) {
    for (int i = 0; i < 2000 && server.received() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Case {
    const char* name;
    const char* what;
    // What the program does on an open port before the request.
    std::function<void(PosixSerialPort&, const RealTimeServer&)> before;
    // Whether the request goes through a newly opened port.
    bool reopen;
};

class Backlog : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(Backlog, TheNextCorrectRequestIsAnsweredAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    BenchRig rig(Model::Tr52_01, kPort);
    rig.startServiceFirmware();
    PtyMaster pty;
    ASSERT_TRUE(pty.isOpen()) << pty.errorText().toStdString();
    ASSERT_TRUE(pty.linkAs(dir.path(), kPort));
    RealTimeServer server(rig, pty);
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.run([&] { return stop.load(); }); });

    PosixSerialPort port(dir.path());
    bool ok = port.open(kPort) && port.setLine({9600, Parity::None});
    if (ok) {
        GetParam().before(port, server);
        if (GetParam().reopen) {
            port.close();
            ok = port.open(kPort) && port.setLine({9600, Parity::None});
        }
    }
    const bool answered = ok && answers(port);
    port.close();
    stop = true;
    serving.join();

    EXPECT_TRUE(ok);
    EXPECT_TRUE(answered) << GetParam().what << ": " << server.pending() << " pending, "
                          << server.discarded() << " discarded";
    EXPECT_GT(server.discarded(), 0) << GetParam().what;
    EXPECT_LE(server.pending(), RealTimeServer::kMaxPending);
}

INSTANTIATE_TEST_SUITE_P(
    WhatCameBefore, Backlog,
    ::testing::Values(
        // 600 bytes at 50 baud are two minutes of line; the change of speed ends them.
        Case{"WrongSpeed", "a burst at the wrong speed",
             [](PosixSerialPort& p, const RealTimeServer& s) {
                 p.setLine({50, Parity::None});
                 send(p, kNoise);
                 takenIn(s, kNoise.size());
                 p.setLine({9600, Parity::None});
             },
             false},
        Case{"WrongSpeedThenClose", "a burst at the wrong speed, then a close",
             [](PosixSerialPort& p, const RealTimeServer& s) {
                 p.setLine({50, Parity::None});
                 send(p, kNoise);
                 takenIn(s, kNoise.size());
             },
             true},
        // Four seconds of line at the right speed, ended by a close or by a purge of what is still
        // to be sent.
        Case{"StreamThenClose", "a long stream, then a close",
             [](PosixSerialPort& p, const RealTimeServer& s) {
                 send(p, QByteArray(4000, char(0xFF)));
                 takenIn(s, 4000);
             },
             true},
        Case{"StreamThenPurge", "a long stream, then an output purge",
             [](PosixSerialPort& p, const RealTimeServer& s) {
                 send(p, QByteArray(4000, char(0xFF)));
                 takenIn(s, 4000);
                 ioctl(p.handle(), TCFLSH, TCOFLUSH);
             },
             false},
        // Far more than the line carries, as from a file copied onto the port.
        Case{"FloodThenClose", "a flood, then a close",
             [](PosixSerialPort& p, const RealTimeServer& s) {
                 send(p, QByteArray(256 * 1024, char(0xFF)));
                 takenIn(s, 256 * 1024);
             },
             true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
