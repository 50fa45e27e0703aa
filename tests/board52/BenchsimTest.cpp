// benchsim as a technician runs it: a real pseudo-terminal, real line time.
#include "core/port/PosixSerialPort.h"
#include "sim/benchsim/RealTimeServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <poll.h>
#include <unistd.h>

using namespace kkm;

TEST(Benchsim, FrameFromARealPortGetsItsAcceptanceAndReplyAndTheLinkGoesAtTheEnd) {
    QTemporaryDir folder;
    QProcess bench;
    bench.start(QStringLiteral(BENCHSIM_PATH),
                {"--model", "52TR-01", "--port", "7", "--folder", folder.path()});
    ASSERT_TRUE(bench.waitForStarted(10000));
    ASSERT_TRUE(bench.waitForReadyRead(10000));
    EXPECT_TRUE(bench.readAllStandardOutput().contains("ports/com7"));
    const QString link = QDir(folder.path()).filePath("ports/com7");
    ASSERT_TRUE(QFile::exists(link));

    PosixSerialPort port(folder.path());
    ASSERT_TRUE(port.open(7)) << port.errorText().toStdString();
    ASSERT_TRUE(port.setLine({9600, Parity::None}));
    // ReadBit of P1.3, written in three pieces so that the bench reads it in several parts.
    const uint8_t frame[] = {0x00, 0x01, 0xA2, 0x93, 0x33, 0xC2, 0x99, 0xF5,
                             0x99, 0x30, 0x99, 0xFD, 0x22, 0x00, 0x00, 0x3A};
    port.write(frame, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
    port.write(frame + 5, 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
    port.write(frame + 11, 5);
    for (int i = 0; i < 100 && port.bytesWaiting() < 2; ++i)
        port.waitForInput(50, port.bytesWaiting());
    uint8_t reply[4] = {};
    ASSERT_EQ(port.read(reply, 4), 2);
    EXPECT_EQ(reply[0], 0x01);
    EXPECT_EQ(reply[1] & 1, 1);
    port.close();

    bench.terminate();
    ASSERT_TRUE(bench.waitForFinished(10000));
    EXPECT_EQ(bench.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(link));
}

TEST(Benchsim, ABenchWhoseProgramDoesNotReadDropsBytesInsteadOfStopping) {
    kkm::sim::BenchRig rig(kkm::sim::Model::Tr52);
    kkm::sim::PtyMaster pty;
    ASSERT_TRUE(pty.isOpen());
    kkm::sim::RealTimeServer server(rig, pty);
    // Fill the program's input queue the way a long stream nobody reads would. The kernel moves
    // bytes on between its buffers by itself, so fill until nothing more goes in.
    const QByteArray chunk(4096, 'x');
    for (int round = 0; round < 200; ++round) {
        while (::write(pty.fd(), chunk.constData(), chunk.size()) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pollfd p{pty.fd(), POLLOUT, 0};
        if (::poll(&p, 1, 0) == 0)
            break;
    }
    server.deliver({0x55, {9600, Parity::None}});
    EXPECT_EQ(server.dropped(), 1);
}
