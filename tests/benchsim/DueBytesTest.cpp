// benchsim sends each byte when it is due, whatever the bench has to work out meanwhile: the
// journal-chip test of the 52TR-01 service firmware takes the bench's CPU for a long time in all,
// yet its acceptance byte leaves at once and the results when the board has them. (The processor
// time the bench takes meanwhile is a figure of bench/benchsim, not a verdict here.)
#include "core/port/PosixSerialPort.h"
#include "sim/benchsim/RealTimeServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kkm;
using namespace kkm::sim;

TEST(DueBytes, TheJournalChipTestIsAcceptedAtOnceWhileTheBenchWorksOnIt) {
    constexpr int kPort = 9;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    BenchRig rig(Model::Tr52_01, kPort);
    rig.startServiceFirmware();
    PtyMaster pty;
    ASSERT_TRUE(pty.isOpen()) << pty.errorText().toStdString();
    ASSERT_TRUE(pty.linkAs(dir.path(), kPort));
    RealTimeServer server(rig, pty);
    // How late each byte reached the pseudo-terminal after its last bit was due, by the bench's
    // own clock.
    std::vector<double> lags;
    server.recordLag(&lags);
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.run([&] { return stop.load(); }); });

    PosixSerialPort port(dir.path());
    bool ok = port.open(kPort) && port.setLine({9600, Parity::None});
    // Journal-chip test of device A6h in 64-byte pages.
    const uint8_t frame[] = {0x00, 0x0A, 0xA6, 0x40, 0xF0};
    ok = ok && port.write(frame, sizeof frame);
    for (int i = 0; ok && i < 50 && port.bytesWaiting() < 1; ++i)
        port.waitForInput(20, 1);
    uint8_t accepted = 0;
    ok = ok && port.read(&accepted, 1) == 1;
    // A little of the test's own time goes by on the bench.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port.close();
    stop = true;
    serving.join();

    ASSERT_TRUE(ok);
    EXPECT_EQ(accepted, 0x01);
    ASSERT_FALSE(lags.empty());
    // The first quarter of the chip takes the board seconds: no result is due yet.
    EXPECT_EQ(lags.size(), 1u);
}
