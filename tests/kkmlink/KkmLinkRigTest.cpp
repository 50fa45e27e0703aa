// The link against a whole bench: the register's own firmware started in the rig's CPU, with its
// network number in the journal chip and its program in the external flash.
#include "core/kkmlink/KkmLink.h"
#include "sim/board52/Board52.h"
#include "sim/register/StationLineCheck.h"
#include "sim/rig/BenchRig.h"

#include <gtest/gtest.h>

using namespace kkm;
using namespace kkm::sim;

TEST(KkmLinkRig, RegisterFirmwareInTheCpu) {
    BenchRig rig(Model::Tr52_01);
    rig.board52()->journal().bytes()[BenchRig::kStationNumberCell] = 6;
    rig.flash().program(7, 0xFFE0, 0x3C);
    rig.startRegisterFirmware();

    Platform platform;
    platform.ports = &rig.ports();
    platform.clock = &rig.clock();
    KkmLink link(platform, KkmLinkSettings::stationNo());
    ASSERT_TRUE(link.OpenKkmPort(1));
    EXPECT_EQ(link.KkmNetAddress, 6);
    uint8_t data[32];
    ASSERT_TRUE(link.ReadKkmBlock32(0xFFE0, 7, data));
    EXPECT_EQ(data[0], 0x3C);
    ASSERT_TRUE(link.SetStationNumber(11));
    EXPECT_EQ(static_cast<uint8_t>(rig.board52()->journal().bytes()[BenchRig::kStationNumberCell]),
              11);
    EXPECT_TRUE(link.CloseKkmPort());

    // A reset brings the new number in force and the speed back to 9600.
    rig.startRegisterFirmware();
    ASSERT_TRUE(link.OpenKkmPort(1));
    EXPECT_EQ(link.KkmNetAddress, 11);
    EXPECT_EQ(rig.registerStation().count(KkmLink::kCmdSpeed), 2);
    EXPECT_TRUE(link.CloseKkmPort());
    EXPECT_EQ(stationParityViolation(rig.line().log()).toStdString(), "");
}

TEST(KkmLinkRig, ErasedNumberCellIsStationZero) {
    BenchRig rig(Model::Tr52);
    rig.startRegisterFirmware();
    Platform platform;
    platform.ports = &rig.ports();
    platform.clock = &rig.clock();
    KkmLink link(platform, KkmLinkSettings::firmwareDesk52TR());
    ASSERT_TRUE(link.OpenKkmPort(1));
    EXPECT_EQ(link.KkmNetAddress, 0);
}
