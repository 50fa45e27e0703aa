// The Q47 board in the bench rig: the command-set firmware starts from the CPU's flash, works on
// the rig's external flash, and its chips are kept with the rig's state.
#include "core/port/PosixSerialPort.h"
#include "core/prog/MKProgClassUnit.h"
#include "core/q47/MKClassUnitQ47.h"
#include "sim/benchsim/BenchOptions.h"
#include "sim/benchsim/RealTimeServer.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/pty/Pty.h"
#include "sim/q47/Q47Board.h"
#include "sim/rig/BenchRig.h"
#include "tests/support/PatientClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kkm;
using namespace kkm::sim;

namespace {

// RigLink builds a TMK_Q47 link on the rig's own ports and clock, on port 1 at 115200 baud. The
// Platform is filled by platform() while the link's constructor is still being called.
struct RigLink {
    explicit RigLink(BenchRig& rig) : link(platform(rig)) {
        link.PortNumber = 1;
        link.BaudRate = 115200;
    }
    const Platform& platform(BenchRig& rig) {
        p.ports = &rig.ports();
        p.clock = &rig.clock();
        return p;
    }
    // Members are built in declaration order, so p must stay declared before link. Otherwise
    // platform() would fill an object not yet constructed when link's initializer calls it.
    Platform p;
    TMK_Q47 link;
};

// A Q47 rig has a Q47 board and no 52TR board. Its CPU stays in reset until startCpu loads an
// image, so Open fails before that and succeeds after.
TEST(Q47Rig, ServesTheCommandSetFromTheCpuFlash) {
    BenchRig rig(Model::Q47);
    ASSERT_NE(rig.q47Board(), nullptr);
    EXPECT_EQ(rig.board52(), nullptr);
    RigLink blank(rig);
    EXPECT_FALSE(blank.link.Open()) << "the CPU is held in reset";
    blank.link.Close();

    rig.startCpu(BenchRig::fixtureImage(signature::Q47Service));
    RigLink l(rig);
    ASSERT_TRUE(l.link.Open());
    EXPECT_NE(l.link.DeviceName, TMK_Q47::unknownName());
    // failed starts true so the test can see WriteFlashBlock clear it.
    bool failed = true;
    ASSERT_TRUE(l.link.WriteFlashBlock(0x2000, 1, QByteArray(64, 0x5A), failed));
    EXPECT_FALSE(failed);
    // As this test expects, bank 1 maps 0x10000 higher in the rig's flash: 0x10000 + 0x2000 =
    // 0x12000.
    EXPECT_EQ(rig.flash().bytes().mid(0x12000, 64), QByteArray(64, 0x5A)) << "bank 1";
}

// The Q47 service image is written through the 52TR programmer on the same port. The link must
// then open and report a BFP link status of 0.
TEST(Q47Rig, ServiceFirmwareProgrammedThroughTheAdapterAnswers) {
    BenchRig rig(Model::Q47);
    Platform p;
    p.ports = &rig.ports();
    p.clock = &rig.clock();
    T52TRProg prog(p);
    prog.PortNumber = 1;
    ASSERT_TRUE(prog.Open()) << prog.LastError;
    ASSERT_TRUE(prog.WriteFlash(fixtureImageNamed("kia_velq47.052"), true)) << prog.LastError;
    prog.Close();

    RigLink l(rig);
    ASSERT_TRUE(l.link.Open()) << l.link.LastError;
    // 0xEE is a sentinel, so a call that leaves s unset cannot pass as 0.
    uint8_t s = 0xEE;
    ASSERT_TRUE(l.link.TestBfpLink(s));
    EXPECT_EQ(s, 0);
}

// saveState then loadState must carry both the board's journal and the rig's flash into a fresh
// rig.
TEST(Q47Rig, JournalIsKeptWithTheRigState) {
    QTemporaryDir dir;
    {
        // The inner block destroys this rig before the second one is built. Only what saveState
        // wrote can reach it.
        BenchRig rig(Model::Q47);
        rig.q47Board()->journal.fill(0x00);
        rig.flash().bytes()[5] = 0x12;
        ASSERT_TRUE(rig.saveState(dir.path()));
    }
    BenchRig rig(Model::Q47);
    ASSERT_TRUE(rig.loadState(dir.path()));
    EXPECT_EQ(rig.q47Board()->journal, QByteArray(rig.q47Board()->journal.size(), '\0'));
    EXPECT_EQ(rig.q47Board()->flashRead(0, 5), 0x12);
}

// applyFault accepts Q47 board faults and the adapter's own faults, and sets the matching fields.
// It rejects a 52TR-only fault and names it in error.
TEST(Q47Rig, BenchsimFaultOptionsReachTheQ47Board) {
    BenchRig rig(Model::Q47);
    QString error;
    EXPECT_TRUE(applyFault(rig, "no-clock", error));
    EXPECT_EQ(rig.q47Board()->clockBus, I2cFault::NoAnswer);
    EXPECT_TRUE(applyFault(rig, "unerasable=7", error));
    EXPECT_TRUE(rig.q47Board()->unerasableSectors.count(7));
    EXPECT_TRUE(applyFault(rig, "adapter-silent", error)) << "the adapter's own faults stay";
    EXPECT_TRUE(rig.adapter().silent);
    EXPECT_FALSE(applyFault(rig, "busy-display=0", error)) << "a 52TR fault";
    EXPECT_TRUE(error.contains("busy-display"));
    EXPECT_TRUE(benchUsage().contains("no-jumper"));
}

// "--cpu service" puts the Q47 test station's command-set firmware into a Q47's CPU, and the
// usage text says so.
TEST(Q47Rig, ServiceCpuOfTheQ47IsTheCommandSetFirmware) {
    EXPECT_TRUE(startingCpuImage(Model::Q47, "service").startsWith(signature::Q47Service));
    EXPECT_TRUE(startingCpuImage(Model::Tr52, "service").startsWith(signature::CodeFrameService));
    EXPECT_TRUE(benchUsage().simplified().contains(
        "the command-set firmware of the Q47 test station for Q47"));
}

// The link over a real pseudo-terminal, the bench served at real line time by benchsim's server;
// the link's waits are patient, so that a busy machine fails none of them.
TEST(Q47Rig, LinkThroughTermiosAtRealLineTime) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The 5 here matches the port number given to linkAs and to the link below.
    BenchRig rig(Model::Q47, 5);
    // These bytes sit at bank 1, offset 0x4000 (0x14000 in the flash), which
    // ReadFlashBlock(0x4000, 1) reads back.
    rig.flash().bytes().replace(0x10000 + 0x4000, 4, QByteArray::fromHex("01020304"));
    rig.startCpu(BenchRig::fixtureImage(signature::Q47Service));
    PtyMaster pty;
    ASSERT_TRUE(pty.isOpen()) << pty.errorText().toStdString();
    ASSERT_TRUE(pty.linkAs(dir.path(), 5));

    PosixPortProvider ports(dir.path());
    kkm::testing::PatientClock clock;
    Platform platform;
    platform.ports = &ports;
    platform.clock = &clock;
    platform.programFolder = dir.path();
    TMK_Q47 link(platform);
    link.PortNumber = 5;
    link.BaudRate = 115200;

    // stop is written on this thread and read by the server's run callback on the bench thread, so
    // it is atomic.
    std::atomic<bool> stop{false};
    std::thread bench([&] {
        RealTimeServer server(rig, pty);
        server.run([&] { return stop.load(); });
    });
    // Results are kept in locals and asserted only after join. An ASSERT returning early would
    // destroy a still-joinable std::thread, which calls std::terminate.
    const bool opened = link.Open();
    QByteArray block;
    // The && skips each call when Open failed.
    const bool read = opened && link.ReadFlashBlock(0x4000, 1, block);
    uint8_t status = 0xEE;
    QByteArray regs;
    const bool clockRead = opened && link.ReadClock(regs, status);
    const bool closed = link.Close();
    stop = true;
    bench.join();

    ASSERT_TRUE(opened) << link.portErrorText().toStdString() << " " << link.LastError;
    EXPECT_NE(link.DeviceName, TMK_Q47::unknownName());
    ASSERT_TRUE(read);
    EXPECT_EQ(block.left(4), QByteArray::fromHex("01020304"));
    EXPECT_EQ(block.size(), 64);
    ASSERT_TRUE(clockRead);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(regs.size(), 8);
    EXPECT_TRUE(closed);
}

} // namespace
