/*
 * Checks the fixture images the bench simulator loads and the options that choose among them.
 * writeFixtureImages puts the program files in a directory, and each file must have its listed
 * size and carry its firmware's signature within the first Cpu::kFlashSize bytes; some named
 * fixtures are compared with each other and with the fiscal block program that each bench builds.
 * The second test parses command lines, maps a model and a CPU kind to the starting flash, and
 * applies adapter fault strings to a rig.
 */
#include "sim/benchsim/BenchOptions.h"
#include "sim/board52/Board52.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/q47/Q47CodeFrameBoard.h"
#include "sim/rig/BenchRig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kkm::sim;

// What each program loads, with the size it checks and the firmware it must start.
TEST(BenchImages, EveryProgramFindsItsImagesWithTheRightSizeAndSignature) {
    struct Row {
        const char* name;
        int size;
        // A reference to one of the signature constants, so the table holds no copies of them.
        const QByteArray& signature;
    };
    // The 8192-byte files are CPU images alone; the 131072- and 65536-byte ones are longer, but
    // only their first Cpu::kFlashSize bytes are searched for the signature.
    const Row rows[] = {
        {"kia52tr_01.052", 8192, signature::CodeFrameService},
        {"kia52tr.052", 8192, signature::CodeFrameService},
        {"kia.052", 8192, signature::CodeFrameService},
        {"kia_velq47.052", 8192, signature::Q47Service},
        {"VEL52tr_01.040", 131072, signature::Register},
        {"VEL52tr_100.040", 131072, signature::Register},
        {"VEL52tr_110.040", 131072, signature::Register},
        {"aq47.010", 65536, signature::Register},
        {"aq47-01.010", 65536, signature::Register},
        {"aq47.052", 8192, signature::Register},
        {"aq47-01.052", 8192, signature::Register},
    };
    // The directory and the images written into it are removed when dir goes out of scope.
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(writeFixtureImages(dir.filePath("images"), &error)) << error.toStdString();
    for (const Row& r : rows) {
        // Tags every failure inside the loop with the file name.
        SCOPED_TRACE(r.name);
        QFile f(QDir(dir.filePath("images")).filePath(r.name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_EQ(bytes.size(), r.size);
        // The CPU part (the first 8 KB) carries the signature that the bench's CPU starts.
        EXPECT_TRUE(bytes.left(Cpu::kFlashSize).contains(r.signature));
    }
    // The two register programs of model 52TR differ (a compare can tell them apart).
    EXPECT_NE(fixtureImageNamed("VEL52tr_100.040"), fixtureImageNamed("VEL52tr_110.040"));
    // aq47.052 must be exactly the first Cpu::kFlashSize bytes of aq47.010.
    EXPECT_EQ(fixtureImageNamed("aq47.052"), fixtureImageNamed("aq47.010").left(Cpu::kFlashSize));
    // The reference of the fiscal-memory block's program is what every bench's block holds.
    EXPECT_EQ(fixtureImageNamed("BFP7.bin").size(), FiscalBlock::kProgramSize);
    // Both bench models build a fiscal block whose program equals this fixture.
    EXPECT_EQ(fixtureImageNamed("BFP7.bin"), BenchRig(Model::Tr52).board52()->fiscal().program());
    EXPECT_EQ(fixtureImageNamed("BFP7.bin"),
              BenchRig(Model::Q47).q47CodeFrameBoard()->fiscal().program());
}

TEST(BenchImages, CpuOptionChoosesTheStartingFlash) {
    BenchOptions o;
    QString error;
    // register is accepted as a --cpu kind and kept as text; rom is refused, so the second parse
    // fails.
    ASSERT_TRUE(parseBenchOptions(
        {"benchsim", "--model", "52TR-01", "--port", "3", "--folder", "/x", "--cpu", "register"}, o,
        error));
    EXPECT_EQ(o.cpu, "register");
    EXPECT_FALSE(parseBenchOptions(
        {"benchsim", "--model", "52TR", "--port", "1", "--folder", "/x", "--cpu", "rom"}, o,
        error));
    BenchOptions images;
    // --images alone is enough for a successful parse.
    ASSERT_TRUE(parseBenchOptions({"benchsim", "--images", "/some/dir"}, images, error));
    EXPECT_EQ(images.images, "/some/dir");

    // The service kind loads the model's own service image, and register yields a CPU-sized image
    // with the register signature.
    EXPECT_EQ(startingCpuImage(Model::Tr52_01, "service"), fixtureImageNamed("kia52tr_01.052"));
    EXPECT_EQ(startingCpuImage(Model::Tr52, "service"), fixtureImageNamed("kia52tr.052"));
    EXPECT_TRUE(startingCpuImage(Model::Tr52, "register").contains(signature::Register));
    EXPECT_EQ(startingCpuImage(Model::Tr52, "register").size(), Cpu::kFlashSize);
    // The blank kind gives an erased flash, all FFh.
    EXPECT_EQ(startingCpuImage(Model::Q47, "blank"), QByteArray(Cpu::kFlashSize, char(0xFF)));

    BenchRig rig(Model::Tr52);
    // Each fault applies in turn: silent and no-enable set switches, while echo, check and garble
    // each add one entry, three in all.
    for (const char* fault : {"adapter-silent", "adapter-no-enable", "adapter-echo=3",
                              "adapter-check=4:2", "adapter-garble=31:3"})
        EXPECT_TRUE(applyFault(rig, fault, error)) << fault;
    EXPECT_TRUE(rig.adapter().silent);
    EXPECT_TRUE(rig.adapter().noEnable());
    EXPECT_EQ(rig.adapter().faults.size(), 3u);
    // A check fault of 32:0 and a garble fault with a single number are refused.
    EXPECT_FALSE(applyFault(rig, "adapter-check=32:0", error));
    EXPECT_FALSE(applyFault(rig, "adapter-garble=1", error));
}
