// The Q47 board in the bench rig: the command-set firmware starts from the CPU's flash, works on
// the rig's external flash, and its chips are kept with the rig's state.
#include "core/q47/MKClassUnitQ47.h"
#include "sim/q47/Q47Board.h"
#include "sim/rig/BenchRig.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kkm;
using namespace kkm::sim;

namespace {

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
    Platform p;
    TMK_Q47 link;
};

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
    bool failed = true;
    ASSERT_TRUE(l.link.WriteFlashBlock(0x2000, 1, QByteArray(64, 0x5A), failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(rig.flash().bytes().mid(0x12000, 64), QByteArray(64, 0x5A)) << "bank 1";
}

TEST(Q47Rig, JournalIsKeptWithTheRigState) {
    QTemporaryDir dir;
    {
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

} // namespace
