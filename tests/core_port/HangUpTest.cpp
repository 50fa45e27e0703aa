// A terminal whose far end hangs up (a USB adapter pulled, the bench gone) on a real
// pseudo-terminal: the wait that is running ends at once as a failed wait, so do the later ones,
// and the port works again once the device is back. How long a wait runs is told by the tick
// reads of its loop and the CPU time of its thread, never by the wall clock.
#include "core/port/LinkPort.h"
#include "core/port/PosixSerialPort.h"
#include "sim/pty/Pty.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

using namespace kkm;
using kkm::sim::PtyMaster;

namespace {

// The real clock, counting how often the wait loop reads it.
class TickCountingClock : public RealClock {
public:
    std::atomic<int> reads{0};
    uint32_t tickCount() override {
        ++reads;
        return RealClock::tickCount();
    }
};

double waitCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

class HangUpLink : public LinkPort {
public:
    explicit HangUpLink(const Platform& p) : LinkPort(p, LinkProfile::MicroController, 115200) {}
    using LinkPort::setLine;
    using LinkPort::writeBytes;
};

class HangUp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        plugIn();
        ports = std::make_unique<PosixPortProvider>(dir.path());
        platform.ports = ports.get();
        platform.clock = &clock;
        link.PortNumber = 3;
        ASSERT_TRUE(link.Open()) << link.portErrorText().toStdString();
    }
    void plugIn() {
        pty = std::make_unique<PtyMaster>();
        ASSERT_TRUE(pty->isOpen()) << pty->errorText().toStdString();
        ASSERT_TRUE(pty->linkAs(dir.path(), 3));
    }
    // The far end goes away `afterMs` from now, while this thread waits.
    void pullLater(int afterMs) {
        puller = std::thread([this, afterMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            pty.reset();
        });
    }
    void TearDown() override {
        if (puller.joinable())
            puller.join();
    }

    QTemporaryDir dir;
    std::unique_ptr<PtyMaster> pty;
    std::unique_ptr<PosixPortProvider> ports;
    TickCountingClock clock;
    Platform platform;
    HangUpLink link{platform};
    std::thread puller;
};

} // namespace

// A spinning wait reads the clock tens of thousands of times a second and burns its whole
// time-out in CPU; a wait that ends at the hang-up reads it a handful of times (twice a slice of
// 100 ms at most, however late the far end goes on a busy machine).
TEST_F(HangUp, TheRunningWaitEndsAtTheHangUp) {
    struct Case {
        const char* what;
        int count;
        int waiting; // bytes already there
    };
    for (const Case c : {Case{"one byte", 1, 0}, Case{"a 34-byte reply, 5 come", 34, 5},
                         Case{"more than the terminal counts", 300, 0}}) {
        SCOPED_TRACE(c.what);
        if (!pty) {
            plugIn();
        }
        ASSERT_TRUE(link.Open()) << link.portErrorText().toStdString();
        ASSERT_TRUE(pty->write(QByteArray(c.waiting, 'x')));
        if (c.waiting > 0) {
            ASSERT_TRUE(link.WaitForBytes(c.waiting, 1000));
        }
        pullLater(30);
        const int reads0 = clock.reads;
        const double cpu0 = waitCpuMs();
        EXPECT_FALSE(link.WaitForBytes(c.count, 3000));
        const double cpu = waitCpuMs() - cpu0;
        puller.join();
        EXPECT_LE(clock.reads - reads0, 60);
        EXPECT_LT(cpu, 100.0);
        EXPECT_TRUE(link.port()->lineLost());
    }
}

TEST_F(HangUp, LaterCallsFailAtOnceAndWorkAgainOnceTheDeviceIsBack) {
    ASSERT_TRUE(link.setLine(115200, Parity::Mark));
    pty.reset();
    for (int i = 0; i < 3; ++i) {
        const int reads0 = clock.reads;
        const double cpu0 = waitCpuMs();
        EXPECT_FALSE(link.WaitForBytes(1, 3000));
        EXPECT_FALSE(link.writeBytes("A"));
        EXPECT_LE(clock.reads - reads0, 2);
        EXPECT_LT(waitCpuMs() - cpu0, 50.0);
    }
    EXPECT_EQ(link.LastError, ErrAnswer);
    EXPECT_TRUE(link.isOpen());

    // The bench comes back on a new terminal under the same port name: the next write opens it,
    // with the line as the link had set it, and the handle stays the link's.
    const int handle = link.Handle();
    plugIn();
    ASSERT_TRUE(link.writeBytes("B"));
    EXPECT_FALSE(link.port()->lineLost());
    EXPECT_EQ(link.Handle(), handle);
    EXPECT_EQ(pty->slaveLine(), (LineSettings{115200, Parity::Mark}));
    ASSERT_TRUE(pty->waitReadable(1000));
    EXPECT_EQ(pty->readAvailable(), "B");
    ASSERT_TRUE(pty->write("CD"));
    EXPECT_TRUE(link.WaitForBytes(2, 1000));
}
