// The real back-end on a pseudo-terminal pair: what the program sets on its side is what the far
// side reads, and the port is exclusive while open and free again once closed. These also run as
// a user without root rights, for whom the exclusive flag is not waived.
#include "core/port/PosixSerialPort.h"
#include "core/port/LinkPort.h"
#include "sim/pty/Pty.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kkm;
using kkm::sim::PtyMaster;

namespace {

class PtyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(pty.isOpen()) << pty.errorText().toStdString();
        ASSERT_TRUE(pty.linkAs(dir.path(), 3));
        provider = std::make_unique<PosixPortProvider>(dir.path());
        platform.ports = provider.get();
        platform.clock = &clock;
        platform.programFolder = dir.path();
    }

    QTemporaryDir dir;
    PtyMaster pty;
    RealClock clock;
    std::unique_ptr<PosixPortProvider> provider;
    Platform platform;
};

// A link with no probe, to reach the shared port access alone.
class PlainLink : public LinkPort {
public:
    explicit PlainLink(const Platform& p) : LinkPort(p, LinkProfile::MicroController, 9600) {}
    bool Close() { return closeReportingErrors(); }
    using LinkPort::setLine;
    using LinkPort::writeBytes;
};

} // namespace

// A bench that stops leaves the port to the bench that took it over: it removes only its own
// link.
TEST(DevicePath, AStoppingBenchRemovesOnlyItsOwnLink) {
    QTemporaryDir dir;
    const QString link = QDir(dir.path()).filePath("ports/com4");
    auto first = std::make_unique<PtyMaster>();
    PtyMaster second;
    ASSERT_TRUE(first->linkAs(dir.path(), 4));
    ASSERT_TRUE(second.linkAs(dir.path(), 4));
    first.reset();
    EXPECT_EQ(QFile::symLinkTarget(link), second.slavePath());
    second.removeLink();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(DevicePath, PortNumberMapsToLinkOrTtyS) {
    QTemporaryDir dir;
    EXPECT_EQ(devicePathForPort(dir.path(), 1), "/dev/ttyS0");
    EXPECT_EQ(devicePathForPort(dir.path(), 99), "/dev/ttyS98");
    EXPECT_TRUE(devicePathForPort(dir.path(), 0).isEmpty());
    EXPECT_TRUE(devicePathForPort(dir.path(), 100).isEmpty());
    EXPECT_TRUE(devicePathForPort(dir.path(), -5).isEmpty());
    QDir(dir.path()).mkpath("ports");
    // A dangling link still names the port: the open then fails, it does not fall back to ttyS.
    ASSERT_TRUE(QFile::link("/nonexistent/device", dir.filePath("ports/com7")));
    EXPECT_EQ(devicePathForPort(dir.path(), 7), dir.filePath("ports/com7"));
}

TEST_F(PtyFixture, FarSideSeesBaudAndParity) {
    PlainLink link(platform);
    link.PortNumber = 3;
    link.BaudRate = 9600;
    ASSERT_TRUE(link.Open()) << link.portErrorText().toStdString();
    EXPECT_EQ(pty.slaveLine(), (LineSettings{9600, Parity::None}));

    struct Case {
        int baud;
        Parity parity;
    };
    for (const Case& c :
         {Case{115200, Parity::None}, Case{9600, Parity::Mark}, Case{9600, Parity::Space},
          Case{10416, Parity::None}, Case{19200, Parity::Mark}}) {
        ASSERT_TRUE(link.setLine(c.baud, c.parity)) << c.baud;
        EXPECT_EQ(pty.slaveLine(), (LineSettings{c.baud, c.parity})) << c.baud;
    }
    EXPECT_TRUE(link.Close());
    EXPECT_EQ(link.Handle(), -1);
}

TEST_F(PtyFixture, SecondOpenOfABusyPortFailsWithCode1) {
    PlainLink first(platform), second(platform);
    first.PortNumber = second.PortNumber = 3;
    ASSERT_TRUE(first.Open());
    EXPECT_FALSE(second.Open());
    EXPECT_EQ(second.LastError, ErrOpen);
    EXPECT_EQ(second.Handle(), -1);
    EXPECT_TRUE(second.portErrorText().contains(QStringLiteral("занят")));
    // Once released, the port opens again.
    EXPECT_TRUE(first.Close());
    EXPECT_TRUE(second.Open());
}

TEST_F(PtyFixture, SingleBytesThenPurgeAllReachTheFarSide) {
    PlainLink link(platform);
    link.PortNumber = 3;
    ASSERT_TRUE(link.Open());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(link.writeBytes(QByteArray(1, char(0x10 + i))));
    link.port()->purge(true, true);
    QByteArray got;
    for (int i = 0; i < 50 && got.size() < 5; ++i) {
        pty.waitReadable(20);
        got += pty.readAvailable();
    }
    EXPECT_EQ(got, QByteArray::fromHex("1011121314"));
}

TEST_F(PtyFixture, BytesFromTheFarSideAreCountedAndRead) {
    PlainLink link(platform);
    link.PortNumber = 3;
    ASSERT_TRUE(link.Open());
    // 11h and 13h are data, not flow control; CR and LF are not translated.
    const QByteArray data = QByteArray::fromHex("11130d0a00ff");
    ASSERT_TRUE(pty.write(data));
    ASSERT_TRUE(link.WaitForBytes(6, 1000));
    QByteArray buf(6, '\0');
    EXPECT_EQ(link.port()->read(reinterpret_cast<uint8_t*>(buf.data()), 6), 6);
    EXPECT_EQ(buf, data);
}

TEST_F(PtyFixture, BadNumbersAndMissingDevicesGiveCode1) {
    for (int n : {0, 100, -1}) {
        PlainLink link(platform);
        link.PortNumber = n;
        EXPECT_FALSE(link.Open()) << n;
        EXPECT_EQ(link.LastError, ErrOpen) << n;
        EXPECT_EQ(link.Handle(), -1) << n;
    }
    QDir(dir.path()).mkpath("ports");
    ASSERT_TRUE(QFile::link(dir.filePath("nothing-here"), dir.filePath("ports/com8")));
    PlainLink link(platform);
    link.PortNumber = 8;
    EXPECT_FALSE(link.Open());
    EXPECT_EQ(link.LastError, ErrOpen);
    EXPECT_FALSE(link.portErrorText().isEmpty());
}

TEST_F(PtyFixture, ReopenReleasesTheOldDescriptorAndDestructionCloses) {
    {
        PlainLink link(platform);
        link.PortNumber = 3;
        ASSERT_TRUE(link.Open());
        ASSERT_TRUE(link.Open()); // would fail with "busy" if the first descriptor were kept
    }
    PlainLink again(platform);
    again.PortNumber = 3;
    EXPECT_TRUE(again.Open()); // the destroyed link released the port
}

// The far side keeps the terminal open between the program's opens, as benchsim does: the exclusive
// flag must go with each close, or every later open by a user without root rights fails.
TEST_F(PtyFixture, OpensAndClosesThreeTimesAndLeavesTheTerminalShared) {
    PlainLink link(platform);
    link.PortNumber = 3;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(link.Open()) << round << " " << link.portErrorText().toStdString();
        ASSERT_TRUE(link.writeBytes(QByteArray(1, char(0x30 + round))));
        EXPECT_TRUE(link.Close()) << round;
        const int fd = ::open(QFile::encodeName(pty.slavePath()).constData(),
                              O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << round;
        int exclusive = -1;
        EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << round;
        ::close(fd);
    }
    QByteArray got;
    for (int i = 0; i < 50 && got.size() < 3; ++i) {
        pty.waitReadable(20);
        got += pty.readAvailable();
    }
    EXPECT_EQ(got, "012");
}

TEST_F(PtyFixture, WhatIsNotASerialPortIsToldSoAndNotBusy) {
    const QString file = dir.filePath("plain-file");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a port");
    }
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir(dir.path()).mkpath("ports");
    const QStringList targets{file, fifo, "/dev/null", "/dev/zero"};
    for (int i = 0; i < targets.size(); ++i) {
        const int number = 10 + i;
        ASSERT_TRUE(
            QFile::link(targets[i], dir.filePath(QStringLiteral("ports/com%1").arg(number))));
        PlainLink link(platform);
        link.PortNumber = number;
        EXPECT_FALSE(link.Open()) << targets[i].toStdString();
        EXPECT_EQ(link.LastError, ErrOpen);
        EXPECT_EQ(link.Handle(), -1);
        EXPECT_TRUE(link.portErrorText().contains(QStringLiteral("не последовательный порт")))
            << link.portErrorText().toStdString();
        EXPECT_FALSE(link.portErrorText().contains(QStringLiteral("занят")));
    }
}

// A wait for the rest of a reply ends when the last byte is there, not at the first of them.
TEST_F(PtyFixture, WaitForTheRestOfAReplyEndsWithItsLastByte) {
    PlainLink link(platform);
    link.PortNumber = 3;
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(pty.write("AB"));
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty.write("C");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty.write("D");
    });
    while (link.port()->bytesWaiting() < 2)
        link.port()->waitForInput(10, 0);
    link.port()->waitForInput(2000, 2, 4);
    const int waiting = link.port()->bytesWaiting();
    later.join();
    EXPECT_EQ(waiting, 4);
}

// Replies longer than the terminal counts for a wait are waited for whole as well.
TEST_F(PtyFixture, LongRepliesArriveWholeInOneWait) {
    for (int first : {2, 255, 256, 300}) {
        PlainLink link(platform);
        link.PortNumber = 3;
        ASSERT_TRUE(link.Open());
        QByteArray reply(first + 100, '\0');
        for (int i = 0; i < reply.size(); ++i)
            reply[i] = static_cast<char>(i * 7);
        ASSERT_TRUE(pty.write(reply.left(first)));
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pty.write(reply.mid(first));
        });
        const bool got = link.WaitForBytes(static_cast<int>(reply.size()), 2000);
        later.join();
        ASSERT_TRUE(got) << first;
        QByteArray back(reply.size(), '\0');
        EXPECT_EQ(link.port()->read(reinterpret_cast<uint8_t*>(back.data()), back.size()),
                  reply.size());
        EXPECT_EQ(back, reply) << first;
        EXPECT_TRUE(link.Close());
    }
}
