// The link over a real pseudo-terminal: parity and the speed switch go through termios and the far
// side reads them from the terminal's settings. The bench is benchsim's: the rig with the
// register's own firmware in its CPU, served at real line time on a thread of its own. The link's
// waits are patient (tests/support/PatientClock.h): a busy machine fails none of them.
#include "core/kkmlink/KkmLink.h"
#include "core/port/PosixSerialPort.h"
#include "sim/benchsim/RealTimeServer.h"
#include "sim/board52/Board52.h"
#include "sim/pty/Pty.h"
#include "sim/register/StationLineCheck.h"
#include "sim/rig/BenchRig.h"
#include "tests/support/PatientClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kkm;
using namespace kkm::sim;

TEST(KkmLinkPty, SearchSpeedSwitchAndBlockThroughTermios) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    BenchRig rig(Model::Tr52_01, 4);
    rig.board52()->journal().bytes()[BenchRig::kStationNumberCell] = 1;
    for (int i = 0; i < 32; ++i)
        rig.flash().program(7, static_cast<uint16_t>(0x8000 + i), static_cast<uint8_t>(0x40 + i));
    rig.startRegisterFirmware();
    PtyMaster pty;
    ASSERT_TRUE(pty.isOpen()) << pty.errorText().toStdString();
    ASSERT_TRUE(pty.linkAs(dir.path(), 4));

    PosixPortProvider ports(dir.path());
    kkm::testing::PatientClock clock;
    Platform platform;
    platform.ports = &ports;
    platform.clock = &clock;
    platform.programFolder = dir.path();
    KkmLink link(platform, KkmLinkSettings::boardBench52TR01());
    uint8_t data[32] = {};

    // The rig belongs to the server's thread until it is stopped.
    std::atomic<bool> stop{false};
    std::thread bench([&] {
        RealTimeServer server(rig, pty);
        server.run([&] { return stop.load(); });
    });
    const bool opened = link.OpenKkmPort(4);
    const LineSettings afterOpen = pty.slaveLine();
    const bool read = opened && link.ReadKkmBlock32(0x8000, 7, data);
    const bool closed = link.CloseKkmPort();
    stop = true;
    bench.join();

    ASSERT_TRUE(opened) << link.portErrorText().toStdString();
    EXPECT_EQ(link.KkmNetAddress, 1);
    EXPECT_EQ(afterOpen, (LineSettings{115200, Parity::Space}));
    ASSERT_TRUE(read);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(data[i], 0x40 + i);
    EXPECT_TRUE(closed);

    const auto& log = rig.line().log();
    EXPECT_EQ(stationParityViolation(log).toStdString(), "");
    // The station heard the speed command at 9600 and the block request at 115200, each with the
    // parity the program had set on its side.
    QByteArray at9600, at115200;
    for (const SimLine::Event& e : log) {
        if (!e.fromPc || e.byte.line.parity != Parity::Space)
            continue;
        (e.byte.line.baud == 9600 ? at9600 : at115200).append(static_cast<char>(e.byte.value));
    }
    EXPECT_EQ(at9600, QByteArray::fromHex("022305d5"));
    EXPECT_EQ(at115200,
              KkmLink::requestFrame(KkmLink::kCmdReadBlock, QByteArray::fromHex("008007")));
    EXPECT_EQ(rig.registerStation().commands,
              (std::vector<uint8_t>{KkmLink::kCmdSpeed, KkmLink::kCmdReadBlock}));
}
