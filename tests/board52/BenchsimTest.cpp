// benchsim as a technician runs it: a real pseudo-terminal, real line time.
#include "core/port/PosixSerialPort.h"
#include "sim/benchsim/RealTimeServer.h"
#include "tests/support/BenchsimProgram.h"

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
    bench.start(kkm::testing::benchsimProgram(),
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
    for (int i = 0; i < 200 && port.bytesWaiting() < 2; ++i)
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
    // The byte is written with the others due in the same round.
    server.poll(0);
    EXPECT_EQ(server.dropped(), 1);
}

namespace {

// A benchsim process on COM8 of `folder` that keeps its state in `state`.
struct KeptBench {
    QProcess process;
    explicit KeptBench(const QString& folder, const QString& state, QStringList more = {}) {
        process.start(
            kkm::testing::benchsimProgram(),
            QStringList{"--model", "52TR-01", "--port", "8", "--folder", folder, "--state", state} +
                more);
        process.waitForStarted(10000);
        process.waitForReadyRead(10000);
    }
    // Kills it; whether it had told that its disk could not keep up with the replies, when a
    // kill may lose the latest changes.
    bool kill() {
        process.kill();
        process.waitForFinished(10000);
        return process.readAllStandardError().contains("the disk is slow");
    }
};

uint8_t sum8(const QByteArray& bytes) {
    uint8_t s = 0;
    for (char c : bytes)
        s = static_cast<uint8_t>(s + static_cast<uint8_t>(c));
    return s;
}

// Sends one programmer-adapter frame and takes its whole answer (`answer` bytes).
bool adapterFrame(PosixSerialPort& port, QByteArray frame, int answer) {
    frame.append(static_cast<char>(sum8(frame)));
    if (!port.write(reinterpret_cast<const uint8_t*>(frame.constData()), int(frame.size())))
        return false;
    // Up to ten seconds: only a bench that does not answer takes that long.
    for (int i = 0; i < 500 && port.bytesWaiting() < answer; ++i)
        port.waitForInput(20, answer);
    QByteArray got(answer + 8, '\0');
    return port.read(reinterpret_cast<uint8_t*>(got.data()), int(got.size())) == answer;
}

// A pass-through of `bytes` to the CPU (nothing read back): the echo and five bytes come back.
bool toCpu(PosixSerialPort& port, const QByteArray& bytes) {
    QByteArray frame;
    frame.append(static_cast<char>(3 + bytes.size()));
    frame.append(char(0x10));
    frame.append(static_cast<char>(bytes.size()));
    frame.append(char(0));
    return adapterFrame(port, frame + bytes, 6);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Killed the moment the adapter has answered, the bench has kept what the CPU took: a page write,
// then (after a restart from the kept state) a chip erase. Unless it told first that the disk was
// too slow to keep up (a busy machine): then it is tried again, up to three times.
TEST(Benchsim, ABenchKilledAfterAnAnswerKeepsWhatTheCpuTook) {
    for (int attempt = 0;; ++attempt) {
        QTemporaryDir folder, state;
        const QString cpuFile = QDir(state.path()).filePath("cpu-flash.bin");
        QByteArray before;
        bool slow = false;
        {
            KeptBench bench(folder.path(), state.path(), {"--cpu", "register"});
            before = fileBytes(cpuFile);
            ASSERT_EQ(before.size(), 8192);
            PosixSerialPort port(folder.path());
            ASSERT_TRUE(port.open(8)) << port.errorText().toStdString();
            ASSERT_TRUE(port.setLine({115200, Parity::None}));
            ASSERT_TRUE(adapterFrame(port, QByteArray("\x02\x20\x00", 3), 1)); // hold reset
            ASSERT_TRUE(toCpu(port, QByteArray("\xAC\x53\x00\x00", 4)));       // enable
            ASSERT_TRUE(toCpu(port, QByteArray("\x50\x05", 2)));               // write page 5
            for (int chunk = 0; chunk < 4; ++chunk)
                ASSERT_TRUE(toCpu(port, QByteArray(64, '\0')));
            slow = bench.kill();
        }
        QByteArray expected = before;
        expected.replace(5 * 256, 256, QByteArray(256, '\0'));
        const QByteArray written = fileBytes(cpuFile);
        {
            KeptBench bench(folder.path(), state.path());
            PosixSerialPort port(folder.path());
            ASSERT_TRUE(port.open(8)) << port.errorText().toStdString();
            ASSERT_TRUE(port.setLine({115200, Parity::None}));
            ASSERT_TRUE(adapterFrame(port, QByteArray("\x02\x20\x00", 3), 1));
            ASSERT_TRUE(toCpu(port, QByteArray("\xAC\x53\x00\x00", 4)));
            ASSERT_TRUE(toCpu(port, QByteArray("\xAC\x80\x00\x00", 4))); // chip erase
            slow = bench.kill() || slow;
        }
        if (slow) {
            if (attempt < 2)
                continue;
            GTEST_SKIP() << "the disk was too slow for the bench to keep up";
        }
        EXPECT_EQ(written, expected);
        EXPECT_EQ(fileBytes(cpuFile), QByteArray(8192, char(0xFF)));
        // Nothing of a half-written file is left beside it.
        EXPECT_EQ(QDir(state.path()).entryList(QDir::Files).filter("cpu-flash").size(), 1);
        return;
    }
}
