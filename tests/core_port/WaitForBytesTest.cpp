// WaitForBytes and the exchange on the virtual clock: exact time-out edges, the 32-bit wrap, and
// what a short or late reply does.
#include "core/port/LinkPort.h"
#include "sim/line/SimPort.h"

#include <gtest/gtest.h>

using namespace kkm;
using namespace kkm::sim;

namespace {

// Sends `reply` back `delayMs` after each complete request of `requestSize` bytes.
class Echoer : public LineDevice {
public:
    // Attaching at construction lets the echoer see every byte the port writes from then on.
    Echoer(SimLine& line, int requestSize) : line_(line), requestSize_(requestSize) {
        line.attach(this);
    }
    // count_ runs across all requests, so with requestSize 3 a reply goes out after bytes 3, 6, 9
    // and so on, on the settings of the byte that completed the request.
    void onByte(const WireByte& b) override {
        if (++count_ % requestSize_ == 0)
            line_.send(reply, b.line, delayMs);
    }
    QByteArray reply;
    double delayMs = 0;

private:
    SimLine& line_;
    int requestSize_;
    int count_ = 0;
};

class TestLink : public LinkPort {
public:
    explicit TestLink(const Platform& p) : LinkPort(p, LinkProfile::MicroController, 9600) {}
    using LinkPort::exchange;
};

class VirtualLine : public ::testing::Test {
protected:
    // link is declared last because it holds the platform it was built with; SetUp opens it before
    // every test.
    explicit VirtualLine(uint32_t startTick = 0) : clock(startTick), line(clock), ports(line, 1) {
        platform.ports = &ports;
        platform.clock = &clock;
    }
    void SetUp() override { ASSERT_TRUE(link.Open()); }

    VirtualClock clock;
    SimLine line;
    SimPortProvider ports;
    Platform platform;
    TestLink link{platform};
};

class WrappingLine : public VirtualLine {
protected:
    // Starts 51 ticks before the 32-bit count wraps, so any wait longer than that crosses zero.
    WrappingLine() : VirtualLine(0xFFFFFFFFu - 50) {}
};

} // namespace

TEST_F(VirtualLine, ZeroOrNegativeCountIsTrueAtOnce) {
    const double t = clock.now();
    EXPECT_TRUE(link.WaitForBytes(0, 5000));
    EXPECT_TRUE(link.WaitForBytes(-3, 5000));
    EXPECT_EQ(clock.now(), t);
}

// A zero time-out checks once without advancing the clock; the 5 ms advance is longer than one
// byte takes on the line, so the next check finds it.
TEST_F(VirtualLine, TimeoutZeroQueriesOnce) {
    const double t = clock.now();
    EXPECT_FALSE(link.WaitForBytes(1, 0));
    EXPECT_EQ(clock.now(), t);
    line.send("A", {9600, Parity::None});
    clock.advance(5);
    EXPECT_TRUE(link.WaitForBytes(1, 0));
}

// The wait stops only once the elapsed count is past the time-out: 2000 gives 2001 ticks.
TEST_F(VirtualLine, WaitEndsJustPastTheTimeout) {
    const uint32_t start = clock.tickCount();
    EXPECT_FALSE(link.WaitForBytes(1, 2000));
    EXPECT_EQ(clock.tickCount() - start, 2001u);
}

// The send is started one byte-time early, so its last bit lands exactly at 10000 ms and is still
// taken; at 10001 ms it is not.
TEST_F(VirtualLine, ReplyAtTheLastMillisecondIsTakenOneLaterIsNot) {
    const double byteMs = byteTimeMs({9600, Parity::None});
    line.send("A", {9600, Parity::None}, 10000 - byteMs); // last bit lands at 10000 ms
    EXPECT_TRUE(link.WaitForBytes(1, 10000));

    link.port()->purge(true, true);
    line.send("A", {9600, Parity::None}, 10001 - byteMs);
    EXPECT_FALSE(link.WaitForBytes(1, 10000));
}

TEST_F(WrappingLine, WaitAcrossTheWrapWaitsItsWholeTimeout) {
    const double t = clock.now();
    EXPECT_FALSE(link.WaitForBytes(1, 300));
    EXPECT_GE(clock.now() - t, 300.0);
    EXPECT_LT(clock.tickCount(), 1000u); // the count did wrap
}

// A reply one byte short and a reply 200 ms late, past the 100 ms time-out, both fail with
// ErrAnswer.
TEST_F(VirtualLine, ExchangeTakesTheReplyAndFailsOnShortOrLate) {
    Echoer echo(line, 3);
    echo.reply = QByteArray::fromHex("01aabb");
    QByteArray reply;
    EXPECT_TRUE(link.exchange(QByteArray::fromHex("010203"), 3, 100, &reply));
    EXPECT_EQ(reply, echo.reply);

    echo.reply = QByteArray::fromHex("01aa"); // one byte short
    EXPECT_FALSE(link.exchange(QByteArray::fromHex("010203"), 3, 100, &reply));
    EXPECT_EQ(link.LastError, ErrAnswer);

    // Resetting here keeps the ErrAnswer left by the short reply from satisfying the check for the
    // late one.
    link.LastError = ErrNone;
    echo.reply = QByteArray::fromHex("01aabb");
    echo.delayMs = 200; // past the time-out
    EXPECT_FALSE(link.exchange(QByteArray::fromHex("010203"), 3, 100, &reply));
    EXPECT_EQ(link.LastError, ErrAnswer);
}
