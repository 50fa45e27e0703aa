// CPU program read and compare through the programmer adapter, for every build.
#include "DeskBench.h"

#include <gtest/gtest.h>

using namespace kkm;
using namespace kkm::test;

namespace {

class CpuProgram : public ::testing::TestWithParam<DeskModel> {};

// The equal compare must leave the report as seven lines, set a green status, hide the gauge, tell
// exactly one completion message and take the CPU out of reset.
TEST_P(CpuProgram, EqualCompareReportsAndLeavesTheRegisterRunning) {
    DeskBench b(GetParam());
    ASSERT_TRUE(b.commands->CompCPU());
    // Q47 compares the CPU against its own file aq47-01.052. The other builds compare against the
    // image DeskBench installed through referenceName().
    const QString ref =
        b.model == DeskModel::Q47 ? b.path("aq47-01.052") : b.path(b.referenceName());
    // The first five lines are the header block: title, reference path, blank, column header and
    // rule. The difference test counts lines from this block.
    EXPECT_EQ(b.report.lines(), (QStringList{b.profile.cpuTitle, ref, "", b.profile.cpuHeader,
                                             b.profile.cpuRule, "", "Данные сравнились"}));
    EXPECT_EQ(b.ind().statText, "Данные сравнились");
    EXPECT_EQ(b.ind().statColor, StatColor::Green);
    EXPECT_FALSE(b.ind().gaugeVisible);
    EXPECT_EQ(b.told(), QStringList{"Сравнение завершено"});
    // The compare must not leave the CPU held in reset; the register has to run again afterwards.
    EXPECT_FALSE(b.rig.cpu().inReset());
}

TEST_P(CpuProgram, DifferencesAreListedWithTheBuildsLayout) {
    DeskBench b(GetParam());
    QByteArray cpu = b.cpu();
    // 0x1FFF is the last byte of the 0x2000-byte CPU program, so the listing must reach the end of
    // the range.
    cpu[0x0123] = char(0x5A);
    cpu[0x1FFF] = char(0x00);
    b.rig.startCpu(cpu);
    const QByteArray ref =
        b.model == DeskModel::Q47 ? b.readFile("aq47-01.052") : b.readFile(b.referenceName());
    ASSERT_TRUE(b.commands->CompCPU());
    const QStringList lines = b.report.lines();
    // Five header lines, one line for each of the two changed bytes, then a blank line and the
    // verdict.
    ASSERT_EQ(lines.size(), 5 + 2 + 2);
    // The gap between the reference and register columns is four spaces on Q47 and three on the
    // 52TR builds.
    const QString gap = b.model == DeskModel::Q47 ? "H    " : "H   ";
    // toUpper runs before the gap is inserted, so only the hex digits change case. For a reference
    // byte 0x3C on Q47 the expected line is "0123H:    3CH    5AH".
    EXPECT_EQ(lines[5], QString("0123H:    %1%2%3H")
                            .arg(uint8_t(ref[0x123]), 2, 16, QChar('0'))
                            .toUpper()
                            .arg(gap)
                            .arg("5A"));
    // Only the prefix of the second difference line is checked.
    EXPECT_TRUE(lines[6].startsWith("1FFFH:    "));
    EXPECT_EQ(lines.mid(7), (QStringList{"", "Найдены отличия!"}));
    EXPECT_EQ(b.ind().statText, "Данные не сравнились!");
    EXPECT_EQ(b.ind().statColor, StatColor::Red);
}

TEST_P(CpuProgram, ReadSavesTheCpuProgram) {
    DeskBench b(GetParam());
    b.prompter.fileNames = {b.path("cpu.bin")};
    ASSERT_TRUE(b.commands->ReadCPU());
    EXPECT_EQ(b.readFile("cpu.bin"), b.cpu());
    EXPECT_EQ(b.ind().statText, "Чтение ПО процессора СП завершено");
    EXPECT_TRUE(b.ind().statVisible);
    EXPECT_FALSE(b.ind().gaugeVisible);
    EXPECT_EQ(b.ind().gaugePos, 32); // the programmer's last progress call
    EXPECT_EQ(b.told(), QStringList{"Чтение успешно завершено"});
    EXPECT_FALSE(b.rig.cpu().inReset());
}

TEST_P(CpuProgram, ProgrammerFailureKeepsTheLastReport) {
    DeskBench b(GetParam());
    // A report filled in beforehand shows whether a failing command overwrites it.
    b.report.replace({"earlier"});
    b.ini.WriteInteger(b.profile.section, b.profile.portKey, 7); // nothing on COM7
    EXPECT_FALSE(b.commands->CompCPU());
    EXPECT_EQ(b.lastTold(), "Ошибка инициализации COM-порта\r\nCOM7: нет такого порта");
    EXPECT_EQ(b.report.lines(), QStringList{"earlier"});
    EXPECT_FALSE(b.ind().statVisible);
    EXPECT_FALSE(b.ind().gaugeVisible);

    // The port now opens, but the adapter never answers. The read must fail and must not create
    // the target file.
    b.rig.adapter().silent = true;
    b.ini.WriteInteger(b.profile.section, b.profile.portKey, 1);
    b.prompter.fileNames = {b.path("cpu.bin")};
    EXPECT_FALSE(b.commands->ReadCPU());
    EXPECT_EQ(b.lastTold(), "Нет связи с программатором");
    EXPECT_FALSE(b.exists("cpu.bin"));
}

// modelTag supplies each instance's name suffix, for example
// Builds/CpuProgram.ReadSavesTheCpuProgram/Tr52.
INSTANTIATE_TEST_SUITE_P(Builds, CpuProgram,
                         ::testing::Values(DeskModel::Q47, DeskModel::Tr52, DeskModel::Tr52_01),
                         [](const auto& info) { return modelTag(info.param).toStdString(); });

TEST(CpuProgram52, OnlyTheCpuPartOfTheImageCountsAndAnEmptyReferenceIsEqual) {
    DeskBench b(DeskModel::Tr52);
    QByteArray image = b.readFile("VEL52tr_100.040");
    // ~ flips every bit, so the byte surely differs. Offset 0x5000 lies past the first 0x2000
    // bytes, so the CPU compare still finds no difference.
    image[0x5000] = char(~image[0x5000]);
    b.writeFile("VEL52tr_100.040", image);
    ASSERT_TRUE(b.commands->CompCPU());
    EXPECT_EQ(b.report.lines().last(), "Данные сравнились");

    b.writeFile("empty.040", {});
    // With StdFile100 pointing at an empty file, the compare lists nothing and gives the bare
    // seven-line equal report.
    b.ini.WriteString("Common", "StdFile100", b.path("empty.040"));
    ASSERT_TRUE(b.commands->CompCPU());
    EXPECT_EQ(b.report.count(), 7);
    EXPECT_EQ(b.report.lines().last(), "Данные сравнились");
}

TEST(CpuProgram52, VersionWithoutReferenceAndCancelledSaveTouchNoPort) {
    DeskBench b(DeskModel::Tr52);
    b.ini.WriteInteger("Common", "Version", 2);
    // Frames are cleared first, so frames() afterwards shows only what these two commands sent.
    b.rig.adapter().clearFrames();
    EXPECT_FALSE(b.commands->CompCPU());
    EXPECT_EQ(b.lastTold(), "Не найден файл ");
    EXPECT_FALSE(b.commands->ReadCPU()); // no file name given: the dialog was cancelled
    EXPECT_TRUE(b.rig.adapter().frames().empty());
    EXPECT_FALSE(b.ind().statVisible);
}

// Version 1 takes VEL52tr_110.040 as its reference, while the bench installed VEL52tr_100.040, so
// differences are expected.
TEST(CpuProgram52, VersionOneComparesWithItsOwnReference) {
    DeskBench b(DeskModel::Tr52);
    b.ini.WriteInteger("Common", "Version", 1);
    ASSERT_TRUE(b.commands->CompCPU());
    EXPECT_EQ(b.report.lines()[1], b.path("VEL52tr_110.040"));
    EXPECT_EQ(b.report.lines().last(), "Найдены отличия!");
}

} // namespace
