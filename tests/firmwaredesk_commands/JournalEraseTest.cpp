// The Q47 journal-chip erase through the backup swap, the settings keys and the report file.
#include "DeskBench.h"
#include "core/q47/MKClassUnitQ47.h"
#include "core/text/CodePage.h"
#include "core/text/TextFile.h"

#include <gtest/gtest.h>

using namespace kkm;
using namespace kkm::test;
using namespace kkm::sim;

namespace {

TEST(JournalErase, NoTouchesNothing) {
    DeskBench b(DeskModel::Q47);
    b.prompter.answers = {false};
    b.rig.adapter().clearFrames();
    EXPECT_FALSE(b.commands->ClearEM());
    EXPECT_TRUE(b.rig.adapter().frames().empty());
    EXPECT_FALSE(b.exists("Temps.bin"));
    ASSERT_EQ(b.prompter.records.size(), 1);
    EXPECT_EQ(b.prompter.records[0].caption, "Подтверждение");
    EXPECT_EQ(b.prompter.records[0].text, "Стереть микросхему ЭЖ?");
}

TEST(JournalErase, FillsWithZerosThenOnesAndRestoresTheCpuSilently) {
    DeskBench b(DeskModel::Q47);
    const QByteArray cpu = b.cpu();
    b.rig.q47Board()->journal.fill(char(0x5A));
    ASSERT_TRUE(b.commands->ClearEM()) << b.lastTold().toStdString();
    EXPECT_EQ(b.rig.q47Board()->journal, QByteArray(b.rig.q47Board()->journal.size(), char(0xFF)));
    EXPECT_TRUE(b.told().isEmpty());
    EXPECT_FALSE(b.ind().gaugeVisible);
    EXPECT_FALSE(b.ind().statVisible);
    EXPECT_EQ(b.cpu(), cpu);
    EXPECT_FALSE(b.exists("Temps.bin"));
    int fills = 0;
    for (const QByteArray& f : b.rig.q47Board()->framesHeard)
        fills += uint8_t(f[1]) == q47::CmdFillJournal;
    EXPECT_EQ(fills, 4); // two phases for each of 00h and FFh
}

TEST(JournalErase, AChipThatFailsTheFirstFillIsReportedAndTheCpuStillComesBack) {
    DeskBench b(DeskModel::Q47);
    const QByteArray cpu = b.cpu();
    b.rig.q47Board()->faults.push_back({FrameFault::Status, int(q47::CmdFillJournal), 1, 1, 4});
    EXPECT_FALSE(b.commands->ClearEM());
    EXPECT_EQ(b.told(), QStringList{"Нет связи с МС ЭЖ. Записанные данные не сравнились"});
    int fills = 0;
    for (const QByteArray& f : b.rig.q47Board()->framesHeard)
        fills += uint8_t(f[1]) == q47::CmdFillJournal;
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(b.cpu(), cpu);
    EXPECT_FALSE(b.exists("Temps.bin"));
}

TEST(JournalErase, FillStatusTexts) {
    EXPECT_EQ(DeskCommands::fillStatusText(1), "Нет связи с МС ЭЖ. Линия SCL не в \"1\".");
    EXPECT_EQ(DeskCommands::fillStatusText(2),
              "Нет связи с МС ЭЖ. Не удалось освободить (установить в \"0\") линию SDA");
    EXPECT_EQ(DeskCommands::fillStatusText(3),
              "Нет связи с МС ЭЖ. Не удалось записать данные - микросхема не отвечает");
    EXPECT_EQ(DeskCommands::fillStatusText(9), "Нет связи с МС ЭЖ. Неизвестный код ошибки 9");
}

TEST(BackupSwap, AShortServiceFirmwareIsPaddedWithZerosAndALongOneRefused) {
    DeskBench b(DeskModel::Q47);
    const QByteArray cpu = b.cpu();
    const QByteArray half = fixtureImageNamed("kia_velq47.052").left(4096);
    b.writeFile("kia_velq47.052", half);
    QString err;
    ASSERT_TRUE(b.commands->Write_kia_velq47(err)) << err.toStdString();
    EXPECT_EQ(b.cpu(), half + QByteArray(4096, '\0'));
    EXPECT_EQ(b.readFile("Temps.bin"), cpu);
    ASSERT_TRUE(b.commands->Restore_kia_velq47(err)) << err.toStdString();
    EXPECT_EQ(b.cpu(), cpu);
    EXPECT_FALSE(b.exists("Temps.bin"));

    // No restore pending: a "Temps.bin" is never written into the CPU, whatever it holds.
    b.rig.adapter().clearFrames();
    EXPECT_FALSE(b.commands->Restore_kia_velq47(err));
    EXPECT_EQ(err, "Нет сохранённой программы ЦП ККМ для записи в ККМ");
    b.writeFile("Temps.bin", sim::registerProgramImage(8192, "another register"));
    EXPECT_FALSE(b.commands->Restore_kia_velq47(err));
    EXPECT_EQ(err, "Нет сохранённой программы ЦП ККМ для записи в ККМ");
    EXPECT_EQ(b.cpu(), cpu);
    EXPECT_TRUE(b.rig.adapter().frames().empty());

    b.writeFile("kia_velq47.052", QByteArray(8193, '\0'));
    b.rig.adapter().clearFrames();
    EXPECT_FALSE(b.commands->Write_kia_velq47(err));
    EXPECT_EQ(err, "Файл kia_velq47.052 должен иметь размер не более 8кБ");
    EXPECT_TRUE(b.rig.adapter().frames().empty());
}

// A program folder whose name Windows-1251 cannot hold: the reference files in it are kept by
// their names and read back in it; the INI file stays Windows-1251.
TEST(DeskSettingsTest, DefaultsAndWhatTheDialogStores) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/tést ₽ Қазақ/bin";
    ASSERT_TRUE(QDir().mkpath(folder));
    IniFile ini(folder + "/FirmwareDeskQ47.ini");
    DeskSettings q47(deskProfile(DeskModel::Q47), ini, folder);
    SetupValues v = loadSetup(q47);
    EXPECT_EQ(v.port, 1);
    EXPECT_EQ(v.kkmType, 1);
    EXPECT_EQ(v.romFile, "aq47-01.010");
    EXPECT_EQ(v.cpuFile, "aq47-01.052");
    EXPECT_EQ(q47.cpuReference(), folder + "/aq47-01.052");
    v.kkmType = 0;
    ASSERT_TRUE(q47ModelFiles(0, &v.romFile, &v.cpuFile));
    v.port = 12;
    ASSERT_TRUE(storeSetup(q47, v, nullptr));
    EXPECT_EQ(ini.ReadString("Общие", "ФайлПЗУ", ""), "aq47.010");
    EXPECT_EQ(ini.ReadString("Общие", "ФайлЦПУ", ""), "aq47.052");
    EXPECT_EQ(q47.port(), 12);
    EXPECT_EQ(q47.romReference(), folder + "/aq47.010");
    EXPECT_EQ(q47.cpuReference(), folder + "/aq47.052");
    QFile written(ini.FileName());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith(encodeCp1251(u"[Общие]\r\n")));

    // The two 52TR builds share the file name, each with its own keys.
    IniFile ini52(folder + "/FirmwareDesk52TR.ini");
    DeskSettings tr52(deskProfile(DeskModel::Tr52), ini52, folder);
    DeskSettings tr52_01(deskProfile(DeskModel::Tr52_01), ini52, folder);
    EXPECT_EQ(tr52.cpuReference(), folder + "/VEL52tr_100.040");
    EXPECT_EQ(tr52_01.cpuReference(), folder + "/VEL52tr_01.040");
    EXPECT_EQ(tr52.writeMode(), 0);
    EXPECT_EQ(tr52_01.writeMode(), 1);
    SetupValues w = loadSetup(tr52_01);
    EXPECT_EQ(w.stdFile110, folder + "/VEL52tr_01.040");
    w.stdFile110 = "/elsewhere/tést ₽ Қазақ.040"; // kept as it is, in a UTF-8 file
    ASSERT_TRUE(storeSetup(tr52_01, w, nullptr));
    EXPECT_EQ(ini52.ReadString("Common", "StdFile", ""), "/elsewhere/tést ₽ Қазақ.040");
    EXPECT_EQ(tr52_01.cpuReference(), "/elsewhere/tést ₽ Қазақ.040");
    EXPECT_FALSE(ini52.ValueExists("Common", "StdFile110"));
    EXPECT_EQ(tr52.cpuReference(), folder + "/VEL52tr_100.040");
}

TEST(ReportFile, LinesEndInCrLfInWindows1251) {
    QTemporaryDir dir;
    const QString path = dir.filePath("report.txt");
    ASSERT_TRUE(saveReportFile(path, {"Данные сравнились", "", "A"}, nullptr));
    QByteArray bytes;
    ASSERT_TRUE(readWholeFile(path, &bytes));
    EXPECT_EQ(bytes, QByteArray("\xC4\xE0\xED\xED\xFB\xE5 \xF1\xF0\xE0\xE2\xED\xE8\xEB\xE8\xF1\xFC"
                                "\r\n\r\nA\r\n"));
    ASSERT_TRUE(saveReportFile(path, {}, nullptr));
    ASSERT_TRUE(readWholeFile(path, &bytes));
    EXPECT_TRUE(bytes.isEmpty());
}

} // namespace
