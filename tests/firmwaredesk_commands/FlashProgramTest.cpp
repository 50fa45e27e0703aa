// External-flash read, compare and write: 52TR/52TR-01 through the register's own firmware and
// the code-frame service firmware, Q47 through the backup swap and the command-set firmware.
#include "DeskBench.h"
#include "core/q47/MKClassUnitQ47.h"
#include "sim/benchsim/BenchOptions.h"
#include "tests/support/ScriptedPrompter.h"

#include <gtest/gtest.h>

using namespace kkm;
using namespace kkm::test;
using namespace kkm::sim;

namespace {

// Bytes are planted at both edges of 0x0000-0x1FFF and 0x10000-0x11FFF and just past them. Only
// 2000h, 12000h and 1FFFFh are listed, so both 8 KB ranges are skipped.
TEST(FlashCompare, SkipsTheCpuRangesAndStopsAtTooManyDifferences) {
    const DeskProfile& p = deskProfile(DeskModel::Tr52);
    QByteArray ref(0x20000, char(0x11));
    QByteArray flash = ref;
    for (int at : {0x0000, 0x1FFF, 0x2000, 0x10000, 0x11FFF, 0x12000, 0x1FFFF})
        flash[at] = char(0x22);
    CompareResult r = compareFlashProgram(p, "ref", ref, flash);
    EXPECT_EQ(r.lines.mid(3, 2), (QStringList{"Адрес    Файл  ПЗУ", QString(18, '-')}));
    // Five-digit addresses keep the same four spaces after the colon; the address column is not
    // padded.
    EXPECT_EQ(r.lines.mid(5), (QStringList{"2000H:    11H  22H", "12000H:    11H  22H",
                                           "1FFFFH:    11H  22H", "", "Найдены отличия!"}));

    // A 64 KB reference covers 02000h-0FFFFh only.
    r = compareFlashProgram(p, "ref", ref.left(0x10000), flash);
    // The 64 KB reference leaves only the 2000h difference, giving header, one line, blank and
    // verdict.
    EXPECT_EQ(r.lines.size(), 5 + 1 + 2);

    // Every byte differs. The listing stops after 29996 lines, then adds a blank, the too-many
    // line, another blank and the verdict.
    QByteArray other(0x20000, char(0x33));
    r = compareFlashProgram(p, "ref", ref, other);
    ASSERT_EQ(r.lines.size(), 5 + 29996 + 4);
    EXPECT_EQ(r.lines.mid(5 + 29996),
              (QStringList{"", "Слишком много отличий!", "", "Найдены отличия!"}));
}

// A port that another program takes in the middle of a command, once the programmer has let it
// go, is told with the port's reason beneath the command's own text.
TEST(FlashCommands, PortTakenInTheMiddleIsToldWithItsReason) {
    // Each case gives the build, whether to write (Restore) or read (ReadROM), and the command's
    // lead text.
    struct Case {
        DeskModel model;
        bool write;
        const char* text;
    };
    for (const Case& c : {Case{DeskModel::Q47, false, "Нет связи с сервисной прошивкой КИА"},
                          Case{DeskModel::Tr52_01, false, "Нет связи с ККМ"},
                          Case{DeskModel::Tr52_01, true, "Нет связи с ККМ"}}) {
        DeskBench b(c.model);
        // A second port from the same rig, used to take COM1 while the command runs.
        std::unique_ptr<SerialPort> other = b.rig.ports().createPort();
        // The read opens its link right after its step shows; the write once the programmer has
        // written the service firmware (its gauge at the end, 32 pages).
        const QString step = c.write ? b.profile.writeKiaStep : b.profile.romReadStep;
        const int gaugeAt = c.write ? 32 : 0;
        // The commands call processEvents while they work. The hook opens the other port once the
        // step text and gauge threshold are reached, and opens it only once.
        b.platform.processEvents = [&] {
            if (b.ind().statText == step && b.ind().gaugePos >= gaugeAt && !other->isOpen())
                other->open(1);
        };
        // A write uses the build's reference image as its file; a read saves to flash.bin.
        b.prompter.fileNames = {b.path(c.write ? b.referenceName() : QStringLiteral("flash.bin"))};
        EXPECT_FALSE(c.write ? b.commands->Restore() : b.commands->ReadROM());
        EXPECT_TRUE(other->isOpen());
        // Expected: the lead text, CRLF, then COM1's busy reason.
        EXPECT_TRUE(b.lastTold().startsWith(QString::fromUtf8(c.text) + "\r\nCOM1: порт занят"))
            << b.lastTold().toStdString();
    }
}

// benchsim's healthy register for each build (--cpu register --flash register with the program
// its settings name by default): the compares of the CPU and of the flash find no difference.
TEST(FlashCommands, HealthyBenchOfEachBuildComparesEqual) {
    for (DeskModel model : {DeskModel::Q47, DeskModel::Tr52, DeskModel::Tr52_01}) {
        DeskBench b(model);
        // A program name is given only for Q47.
        const QString program = model == DeskModel::Q47 ? QStringLiteral("aq47-01.010") : QString();
        sim::startingFlash(b.rig, QStringLiteral("register"), program);
        b.rig.startCpu(sim::startingCpuImage(simModel(model), QStringLiteral("register"), program));
        // On failure, the streamed text prints the last message the prompter told.
        ASSERT_TRUE(b.commands->CompROM()) << b.lastTold().toStdString();
        EXPECT_EQ(b.report.lines().last(), "Данные сравнились") << modelTag(model).toStdString();
        ASSERT_TRUE(b.commands->CompCPU()) << b.lastTold().toStdString();
        EXPECT_EQ(b.report.lines().last(), "Данные сравнились") << modelTag(model).toStdString();
    }
}

class Flash52 : public ::testing::TestWithParam<DeskModel> {};

TEST_P(Flash52, ReadAndCompareThroughTheRegistersFirmware) {
    DeskBench b(GetParam());
    b.prompter.fileNames = {b.path("flash.bin")};
    // The read goes through the register's own firmware; the gauge ends at 4096 of 4096.
    ASSERT_TRUE(b.commands->ReadROM()) << b.lastTold().toStdString();
    EXPECT_EQ(b.readFile("flash.bin"), b.flashImage());
    EXPECT_EQ(b.ind().statText, "Чтение ПО СП завершено");
    EXPECT_EQ(b.ind().gaugeMax, 4096);
    EXPECT_EQ(b.ind().gaugePos, 4096);

    // Bank 7 comes second in the read-out, so raw offset 7*0x10000+0x2A10 appears at 0x12A10 in
    // the image.
    b.rig.flash().bytes()[7 * 0x10000 + 0x2A10] = char(0x3C);
    const QByteArray ref = b.readFile(b.referenceName());
    ASSERT_TRUE(b.commands->CompROM());
    EXPECT_EQ(b.report.lines()[0], b.profile.romTitle);
    EXPECT_EQ(b.report.lines().mid(5),
              (QStringList{differenceLine(0x12A10, uint8_t(ref[0x12A10]), 0x3C, "H  "), "",
                           "Найдены отличия!"}));
    EXPECT_EQ(b.ind().statColor, StatColor::Red);
    // No Temps.bin backup is left on the 52TR builds.
    EXPECT_FALSE(b.exists("Temps.bin"));
}

TEST_P(Flash52, ReadWithTheRegisterOffTouchesNeitherCpuNorFile) {
    DeskBench b(GetParam());
    // With the CPU held in reset its firmware cannot answer. The read fails before any programmer
    // frame is sent and before the file is created.
    b.rig.cpu().holdReset();
    b.rig.adapter().clearFrames();
    b.prompter.fileNames = {b.path("flash.bin")};
    EXPECT_FALSE(b.commands->ReadROM());
    EXPECT_EQ(b.lastTold(), "Нет связи с ККМ");
    EXPECT_FALSE(b.exists("flash.bin"));
    EXPECT_TRUE(b.rig.adapter().frames().empty());
    EXPECT_FALSE(b.ind().gaugeVisible);
}

TEST_P(Flash52, WriteProgramsFlashThenCpu) {
    DeskBench b(GetParam());
    // A 128 KB image: the CPU gets its first 0x2000 bytes, and the flash gets 2000h-FFFFh and
    // 12000h onward.
    const QByteArray image = registerProgramImage(0x20000, "new program");
    b.writeFile("new.040", image);
    b.prompter.fileNames = {b.path("new.040")};
    ASSERT_TRUE(b.commands->Restore()) << b.lastTold().toStdString();
    // A successful write tells nothing through the prompter; it reports only through the status
    // text.
    EXPECT_TRUE(b.told().isEmpty());
    EXPECT_EQ(b.ind().statText, "Запись программного обеспечения завершена");
    EXPECT_EQ(b.ind().statColor, StatColor::Green);
    EXPECT_FALSE(b.ind().gaugeVisible);
    EXPECT_EQ(b.cpu(), image.left(0x2000));
    const QByteArray flash = b.flashImage();
    EXPECT_EQ(flash.mid(0x2000, 0xE000), image.mid(0x2000, 0xE000));
    EXPECT_EQ(flash.mid(0x12000), image.mid(0x12000));
    // 10000h-11FFFh of the image never reaches the register.
    EXPECT_NE(flash.mid(0x10000, 0x2000), image.mid(0x10000, 0x2000));
}

TEST_P(Flash52, RefusedBlocksAreRetriedAndAWriteThatStopsSaysTheRegisterHasNoProgram) {
    DeskBench b(GetParam());
    const QByteArray image = registerProgramImage(0x20000, "new program");
    b.writeFile("new.040", image);
    // Four refusals, then the fifth attempt goes through.
    b.rig.board52()->monitorFaults().flashStatuses = {1, 2, 1, 2};
    b.prompter.fileNames = {b.path("new.040")};
    ASSERT_TRUE(b.commands->Restore()) << b.lastTold().toStdString();
    EXPECT_TRUE(b.told().isEmpty());

    // Three accepted statuses, then five refusals in a row, one more than the first run survived.
    // The write stops with the erase error and the no-program note.
    b.rig.board52()->monitorFaults().flashStatuses = {0, 0, 0, 1, 1, 1, 1, 1};
    b.prompter.fileNames = {b.path("new.040")};
    EXPECT_FALSE(b.commands->Restore());
    EXPECT_EQ(b.lastTold(),
              "Ошибка при стирании сектора ПЗУ" + DeskCommands::noProgramNote(b.profile));
    // The CPU is left running the code-frame service firmware, not the register's program.
    EXPECT_EQ(b.rig.cpu().personality(), signature::CodeFrameService);
    EXPECT_FALSE(b.ind().statVisible);
}

// Every file check must fail before any port use. A file of 0x1FFFF bytes fails the size check, a
// missing file is named, and a service firmware of 8191 bytes is rejected. No frame is sent.
TEST_P(Flash52, WriteRefusesBadFilesBeforeAnyPortUse) {
    DeskBench b(GetParam());
    b.writeFile("short.040", QByteArray(0x20000 - 1, '\0'));
    b.rig.adapter().clearFrames();
    // The prompter hands out these names in order, one for each Restore.
    b.prompter.fileNames = {b.path("short.040"), b.path("missing.040"), b.path("short.040")};
    EXPECT_FALSE(b.commands->Restore());
    EXPECT_EQ(b.lastTold(), "Файл должен иметь размер 128кБ");
    EXPECT_FALSE(b.commands->Restore());
    EXPECT_EQ(b.lastTold(), "Не найден файл " + b.path("missing.040"));
    b.writeFile("short.040", QByteArray(0x20000, '\0'));
    b.writeFile("kia52tr.052", QByteArray(8191, '\0'));
    EXPECT_FALSE(b.commands->Restore());
    EXPECT_EQ(b.lastTold(), "Файл kia52tr.052 должен иметь размер 8кБ");
    EXPECT_TRUE(b.rig.adapter().frames().empty());
    // The prompter has no names left, so the dialog counts as cancelled.
    EXPECT_FALSE(b.commands->Restore()); // cancelled

    // A port that does not open, or an adapter that never answers, leaves the register's
    // program where it was: no note.
    b.writeFile("kia52tr.052", fixtureImageNamed("kia52tr.052"));
    b.ini.WriteInteger("Common", "Port", 5);
    b.prompter.fileNames = {b.path("short.040")};
    EXPECT_FALSE(b.commands->Restore());
    EXPECT_EQ(b.lastTold(), "Ошибка инициализации COM-порта\r\nCOM5: нет такого порта");
    b.ini.WriteInteger("Common", "Port", 1);
    b.rig.adapter().silent = true;
    b.prompter.fileNames = {b.path("short.040")};
    EXPECT_FALSE(b.commands->Restore());
    EXPECT_EQ(b.lastTold(), "Нет связи с программатором");
    // The CPU still holds the reference program's first 0x2000 bytes; nothing was erased.
    EXPECT_EQ(b.cpu(), b.readFile(b.referenceName()).left(0x2000));

    // An adapter that stops answering once the CPU has been erased: the note.
    b.rig.adapter().silent = false;
    // A scripted NoCheck fault. After it the write fails with the no-link text followed by the
    // no-program note.
    b.rig.adapter().faults.push_back(
        {ProgrammerAdapter::FaultKind::NoCheck, 3, 0, 0, QByteArray()});
    b.prompter.fileNames = {b.path("short.040")};
    EXPECT_FALSE(b.commands->Restore());
    EXPECT_EQ(b.lastTold(), "Нет связи с программатором" + DeskCommands::noProgramNote(b.profile));
}

// Another version's write mode goes to the service firmware's block command as it is, which then
// sends the block command byte of the last mode 0 or 1 write (0Dh before any): the write works as
// one of version 1.0.0.
TEST(Flash52Settings, AnotherVersionWritesWithTheBlockCommandOfTheLastKnownMode) {
    DeskBench b(DeskModel::Tr52);
    b.ini.WriteInteger("Common", "Version", 2);
    const QByteArray image = registerProgramImage(0x20000, "version 2");
    b.writeFile("new.040", image);
    b.prompter.fileNames = {b.path("new.040")};
    // Version 2 writes the whole image just as a known version would.
    ASSERT_TRUE(b.commands->Restore()) << b.lastTold().toStdString();
    EXPECT_EQ(b.ind().statText, "Запись программного обеспечения завершена");
    EXPECT_EQ(b.cpu(), image.left(0x2000));
    const QByteArray flash = b.flashImage();
    EXPECT_EQ(flash.mid(0x2000, 0xE000), image.mid(0x2000, 0xE000));
    EXPECT_EQ(flash.mid(0x12000), image.mid(0x12000));
}

// Flash52 runs only for the two 52TR builds.
INSTANTIATE_TEST_SUITE_P(Builds, Flash52, ::testing::Values(DeskModel::Tr52, DeskModel::Tr52_01),
                         [](const auto& info) { return modelTag(info.param).toStdString(); });

TEST(FlashQ47, CompareSwapsTheServiceFirmwareInAndOut) {
    DeskBench b(DeskModel::Q47);
    const QByteArray cpu = b.cpu();
    // A Q47 compare must put the original CPU program back, delete Temps.bin and tell one
    // completion message.
    ASSERT_TRUE(b.commands->CompROM()) << b.lastTold().toStdString();
    EXPECT_EQ(b.report.lines().mid(5), (QStringList{"", "Данные сравнились"}));
    EXPECT_EQ(b.report.lines()[1], b.path("aq47-01.010"));
    EXPECT_EQ(b.cpu(), cpu);
    EXPECT_FALSE(b.exists("Temps.bin"));
    EXPECT_EQ(b.told(), QStringList{"Сравнение завершено"});
}

TEST(FlashQ47, ReadSavesBank1ThenBank0) {
    DeskBench b(DeskModel::Q47);
    // Raw offset 0x1234 is in bank 0. flashImage places bank 0 after bank 1, so the byte is saved
    // at 0x11234.
    b.rig.flash().bytes()[0x1234] = char(0xA5); // bank 0
    b.prompter.fileNames = {b.path("flash.bin")};
    ASSERT_TRUE(b.commands->ReadROM()) << b.lastTold().toStdString();
    const QByteArray out = b.readFile("flash.bin");
    EXPECT_EQ(out, b.flashImage());
    EXPECT_EQ(uint8_t(out[0x11234]), 0xA5);
}

TEST(FlashQ47, AFailedReadKeepsTheBackupAndTheNextRunDoesNotOverwriteIt) {
    DeskBench b(DeskModel::Q47);
    const QByteArray cpu = b.cpu();
    // The command-set firmware falls silent on flash reads.
    b.rig.q47Board()->faults.push_back({FrameFault::Silence, int(q47::CmdReadFlash), 1, 0, 0});
    b.prompter.fileNames = {b.path("flash.bin")};
    EXPECT_FALSE(b.commands->ReadROM());
    EXPECT_TRUE(b.lastTold().startsWith("Нет связи с сервисной прошивкой КИА\r\n\r\nВ ККМ нет "
                                        "работоспособной программы"))
        << b.lastTold().toStdString();
    EXPECT_FALSE(b.exists("flash.bin"));
    // The backup holds the CPU program as it was, while the CPU keeps the Q47 service personality.
    EXPECT_EQ(b.readFile("Temps.bin"), cpu);
    EXPECT_EQ(b.rig.cpu().personality(), signature::Q47Service);

    // The next command offers the register's own program back first; the backup survives until
    // it is back.
    b.rig.q47Board()->faults.clear();
    // Records are cleared so that first() is the next command's first prompt.
    b.prompter.records.clear();
    ASSERT_TRUE(b.commands->CompROM()) << b.lastTold().toStdString();
    // The first prompt is a question: the offer to put the program back.
    EXPECT_EQ(b.prompter.records.first().kind, ScriptedPrompter::Record::Ask);
    EXPECT_EQ(b.cpu(), cpu);
    EXPECT_FALSE(b.exists("Temps.bin"));
}

TEST(FlashQ47, AnAdapterThatNeverEnablesProgrammingLeavesTheProgramAndSaysNothingOfIt) {
    DeskBench b(DeskModel::Q47);
    const QByteArray cpu = b.cpu();
    // The adapter never enables programming. Restore fails with the CPU-access error text, adds no
    // note and leaves the CPU as it was.
    b.rig.adapter().setNoEnable(true);
    b.prompter.fileNames = {b.path("aq47.010")};
    EXPECT_FALSE(b.commands->Restore());
    EXPECT_EQ(b.lastTold(), T52TRProg::errorText(ErrCpuAccess));
    EXPECT_EQ(b.cpu(), cpu);
}

// Q47 accepts 64 or 128 KB images, so 0x1FFFF bytes is refused. Without kia.052, Restore fails and
// names that file.
TEST(FlashQ47, ImageSizesAndServiceFirmwareChecks) {
    DeskBench b(DeskModel::Q47);
    b.writeFile("odd.010", QByteArray(0x20000 - 1, '\0'));
    b.prompter.fileNames = {b.path("odd.010")};
    EXPECT_FALSE(b.commands->Restore());
    EXPECT_EQ(b.lastTold(), "Файл должен иметь размер 64 или 128 кБ");
    QFile::remove(b.path("kia.052"));
    b.prompter.fileNames = {b.path("aq47.010")};
    EXPECT_FALSE(b.commands->Restore());
    EXPECT_EQ(b.lastTold(), "Не найден файл kia.052");
}

} // namespace

namespace {

// The parameter is the image size: 0x10000 or 0x20000.
class WriteQ47 : public ::testing::TestWithParam<int> {};

TEST_P(WriteQ47, WritesBank1AndForA128kImageBank0) {
    const int size = GetParam();
    DeskBench b(DeskModel::Q47);
    const QByteArray image = registerProgramImage(size, "new q47 program");
    b.writeFile("new.010", image);
    const QByteArray before = b.flashImage();
    // The first attempt of the first block fails, the second goes through.
    b.rig.q47CodeFrameBoard()->monitorFaults().flashStatuses = {1};
    // onIndicators captures the gauge maximum as text during the write-ROM step. The expected
    // value for 128 KB is twice the value for 64 KB.
    QByteArray gaugeMax;
    b.onIndicators = [&] {
        if (b.ind().statText == b.profile.writeRomStep)
            gaugeMax = QByteArray::number(b.ind().gaugeMax);
    };
    b.prompter.fileNames = {b.path("new.010")};
    ASSERT_TRUE(b.commands->Restore()) << b.lastTold().toStdString();
    EXPECT_TRUE(b.told().isEmpty());
    EXPECT_EQ(gaugeMax, size == 0x10000 ? "896" : "1792");
    EXPECT_EQ(b.cpu(), image.left(0x2000));
    const QByteArray flash = b.flashImage();
    EXPECT_EQ(flash.mid(0x2000, 0xE000), image.mid(0x2000, 0xE000));
    if (size == 0x20000)
        EXPECT_EQ(flash.mid(0x12000), image.mid(0x12000));
    else
        EXPECT_EQ(b.rig.q47Board()->flashBank(0), before.mid(0x10000)); // bank 0 untouched
}

INSTANTIATE_TEST_SUITE_P(Sizes, WriteQ47, ::testing::Values(0x10000, 0x20000));

TEST(WriteQ47Faults, ABankThatWillNotEraseStopsWithTheNote) {
    DeskBench b(DeskModel::Q47);
    // Sector 5 refuses to erase, so the write stops with the erase error and the no-program note.
    b.rig.q47Board()->unerasableSectors = {5};
    b.prompter.fileNames = {b.path("aq47.010")};
    EXPECT_FALSE(b.commands->Restore());
    EXPECT_EQ(b.lastTold(),
              "Ошибка при стирании сектора ПЗУ" + DeskCommands::noProgramNote(b.profile));
}

} // namespace
