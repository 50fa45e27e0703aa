// The served bench hands a reply to the program in batches, as a USB adapter's latency timer
// does: no byte before it is due, and far fewer writes than bytes. To know when a reply ends, the
// line tells the bytes on their way to the PC that follow one another without a gap, and the
// clock tells what the devices do apart from those deliveries.
#include "core/port/PosixSerialPort.h"
#include "sim/benchsim/RealTimeServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace kkm;
using namespace kkm::sim;

namespace {

constexpr LineSettings kFast{115200, Parity::None};

} // namespace

TEST(BatchedReplies, TheLineTellsWhereEachReplyEndsAndTheClockWhatElseIsDue) {
    VirtualClock clock;
    SimLine line(clock);
    const double byte = byteTimeMs(kFast);
    EXPECT_TRUE(std::isinf(line.nextToPcAt()));
    EXPECT_TRUE(std::isinf(line.replyEndsAt()));
    EXPECT_TRUE(std::isinf(clock.nextWorkDueAt()));

    // Three bytes, two more that follow them at once, one more from 0.5 ms on.
    line.send("ABC", kFast);
    line.send("DE", kFast);
    line.send("F", kFast, 0.5);
    bool worked = false;
    clock.schedule(0.3, [&] { worked = true; });
    const uint64_t cancelled = clock.schedule(9, [] {});
    EXPECT_DOUBLE_EQ(line.nextToPcAt(), byte);
    EXPECT_DOUBLE_EQ(line.replyEndsAt(), 5 * byte);
    // As far as the bytes have come by a given time, and never less than the next one.
    EXPECT_DOUBLE_EQ(line.replyEndsAt(2.5 * byte), 2 * byte);
    EXPECT_DOUBLE_EQ(line.replyEndsAt(0), byte);
    EXPECT_DOUBLE_EQ(clock.nextDueAt(), byte);
    EXPECT_DOUBLE_EQ(clock.nextWorkDueAt(), 0.3);

    // The deliveries and the work run in time order, whatever their kind.
    clock.advance(0.31);
    EXPECT_TRUE(worked);
    EXPECT_DOUBLE_EQ(line.nextToPcAt(), 4 * byte);
    EXPECT_DOUBLE_EQ(line.replyEndsAt(), 5 * byte);
    EXPECT_DOUBLE_EQ(clock.nextWorkDueAt(), 9);
    clock.cancel(cancelled);
    EXPECT_TRUE(std::isinf(clock.nextWorkDueAt()));

    clock.advance(5 * byte - 0.31);
    EXPECT_DOUBLE_EQ(line.replyEndsAt(), 0.5 + byte);
    clock.advance(1);
    EXPECT_TRUE(std::isinf(line.replyEndsAt()));
    EXPECT_EQ(line.loggedBytes(false), "ABCDEF");
}

namespace {

// Answers each byte from the program with a long reply and, after a pause, a short one.
class Talker : public LineDevice {
public:
    explicit Talker(SimLine& line) : line_(line) { line.attach(this); }
    ~Talker() override { line_.detach(this); }
    void onByte(const WireByte&) override {
        line_.send(QByteArray(kLong, 'L'), kFast, 0.05);
        line_.send(QByteArray(kShort, 'S'), kFast, 2);
    }
    static constexpr int kLong = 150, kShort = 3;

private:
    SimLine& line_;
};

} // namespace

TEST(BatchedReplies, NoByteReachesTheProgramBeforeItIsDueAndTheBytesGoInBatches) {
    constexpr int kPort = 4;
    QTemporaryDir dir;
    VirtualClock clock;
    SimLine line(clock);
    Talker talker(line);
    PtyMaster pty;
    ASSERT_TRUE(pty.isOpen() && pty.linkAs(dir.path(), kPort));
    RealTimeServer server(line, pty);
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.run([&] { return stop.load(); }); });

    PosixSerialPort port(dir.path());
    const bool opened = port.open(kPort) && port.setLine(kFast);
    const uint8_t request = 0x11;
    const bool written = opened && port.write(&request, 1);
    // How many bytes the program had, and the bench's time just after it counted them.
    std::vector<std::pair<int, double>> seen;
    constexpr int kAll = Talker::kLong + Talker::kShort;
    for (int i = 0; written && i < 2000 && (seen.empty() || seen.back().first < kAll); ++i) {
        port.waitForInput(5, seen.empty() ? 0 : seen.back().first);
        const int have = port.bytesWaiting();
        seen.emplace_back(have, server.realMs());
    }
    QByteArray got(kAll, '\0');
    const int read = port.read(reinterpret_cast<uint8_t*>(got.data()), kAll);
    port.close();
    stop = true;
    serving.join();

    ASSERT_TRUE(written);
    ASSERT_EQ(read, kAll);
    EXPECT_EQ(got, QByteArray(Talker::kLong, 'L') + QByteArray(Talker::kShort, 'S'));
    // When each byte was due on the line, from its log.
    std::vector<double> due;
    for (const SimLine::Event& e : line.log()) {
        if (!e.fromPc)
            due.push_back(e.timeMs);
    }
    ASSERT_EQ(due.size(), size_t(kAll));
    for (const auto& [have, at] : seen) {
        if (have > 0) {
            EXPECT_LE(due[have - 1], at) << "byte " << have << " came before it was due";
        }
    }
    EXPECT_LT(server.writes(), kAll / 4);
}
