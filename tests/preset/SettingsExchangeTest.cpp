// Reading and writing the settings on the bench: the swap of the register's program for the
// service firmware around the chip work, the backup "Tempi.bin", and the failures on the way.

#include "preset/main/SettingsExchange.h"
#include "core/cpubackup/CpuBackupGuard.h"
#include "core/text/TextFile.h"
#include "preset/main/SettingsMap.h"
#include "sim/board52/Board52.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/rig/BenchRig.h"
#include "tests/support/ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kkm;
using namespace kkm::preset;
using kkm::sim::BenchRig;

namespace {

// Builds the 8192-byte program that each bench starts its CPU with. Tests compare the backup file
// and the CPU flash against a fresh call, so every call must give the same bytes.
QByteArray registerProgram() {
    return sim::registerProgramImage(8192, "register program");
}

// One register on the bench running its own program, and the settings utility of its model
// with its program folder (kia.052 and the INI file) in a temporary folder.
struct PresetBench : PresetView {
    // Members are built in the order they are declared, so the profile and the rig are ready
    // before the body runs. The body fills in platform before ini, link and exchange are made from
    // it.
    explicit PresetBench(PresetModel model)
        : profile(presetProfile(model)),
          rig(model == PresetModel::Tr52 ? sim::Model::Tr52 : sim::Model::Tr52_01) {
        // Tests that delete or resize kia.052 do so after this, because every bench starts with
        // the fixture images in place.
        sim::writeFixtureImages(dir.path());
        // The CPU starts out running the register program. registerRuns() is true until a command
        // swaps in the service firmware.
        rig.startCpu(registerProgram());
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        platform.programFolder = dir.path();
        platform.prompter = &prompter;
        // Counts each pass the exchange makes to let events through. The read test expects at
        // least as many passes as statuses shown.
        platform.processEvents = [this] { ++eventPasses; };
        ini = std::make_unique<IniFile>(path(profile.iniFile));
        link = std::make_unique<TMicroController>(platform, profile.program);
        // Made last because it takes the link, the INI file and this bench as its view. Its status
        // updates therefore land in setStatus below.
        exchange = std::make_unique<SettingsExchange>(profile, platform, *link, *ini, *this);
    }

    // Records every status, then hands it to onStatus. Tests use that hook to break the chip or
    // the line at one named step, so the step texts must match exactly.
    void setStatus(const QString& text) override {
        statuses << text;
        if (onStatus)
            onStatus(text);
    }

    // Resolves a bare file name inside the temporary program folder.
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // The result of readWholeFile is not checked. A comparison against the returned bytes is what
    // shows whether the file held them.
    QByteArray file(const QString& name) const {
        QByteArray b;
        readWholeFile(path(name), &b);
        return b;
    }
    // Returned by reference, so a test can set cells of the simulated journal chip before a
    // command runs. Later it can compare them against a saved copy.
    QByteArray& chip() { return rig.board52()->journal().bytes(); }
    QByteArray cpu() { return rig.cpu().flash; }
    // The two checks read the same personality: one is true while the register program runs, the
    // other while the service firmware runs.
    bool registerRuns() { return rig.cpu().personality() == sim::signature::Register; }
    bool serviceRuns() { return rig.cpu().personality() == sim::signature::CodeFrameService; }
    QStringList told() const { return prompter.told(); }

    const PresetProfile& profile;
    // Declared before ini, link and exchange. Those are therefore destroyed first, before the
    // temporary folder and its files are removed.
    QTemporaryDir dir;
    BenchRig rig;
    ScriptedPrompter prompter;
    Platform platform;
    int eventPasses = 0;
    QStringList statuses;
    // Set per test to react to one status text. Setting it to nullptr stops the reaction before a
    // later command.
    std::function<void(const QString&)> onStatus;
    std::unique_ptr<IniFile> ini;
    std::unique_ptr<TMicroController> link;
    std::unique_ptr<SettingsExchange> exchange;
};

// Gives non-default values across every group: modes, limits, cashiers, taxes, passwords, print
// options, header and footer lines. A read or write therefore exercises most of the map.
TKkmSettings sample(const PresetProfile& p) {
    TKkmSettings s = startSettings(p);
    s.NetMode = 1;
    s.DiscEnabled = 1;
    s.LimitSum = 2500.75;
    s.StationNo = 12;
    s.LocPref = 23;
    s.CashEnabled = true;
    s.CashStat = {true, true, false, false, false, false, false, true};
    s.SectNsp[3] = true;
    s.SectNdsValue = {18, 10, 20, 0, 0, 0, 0, 5};
    s.NspValue = 5;
    s.CashPass = {1, 22, 333, 4444, 55555, 666666, 7777777, 88888888};
    s.Adm1Pass = 30;
    s.Adm2Pass = 29;
    s.TehnPass = 99999999;
    s.PrintCode = 1;
    s.Bright = 25;
    s.PrintType = 4;
    s.Height = 1;
    s.PrintCountMK = 12;
    // One header line has its flag set and one does not, so both values of the line flag reach the
    // chip.
    s.Tittle[0] = {true, QStringLiteral("ООО \"Ромашка\"")};
    s.Tittle[2] = {false, QStringLiteral("ИНН 7701234567")};
    s.Bottom[0] = {true, QStringLiteral("Спасибо!")};
    return s;
}

// Index 0 is the 52TR build and index 1 the 52TR-01 build. The start-time test relies on that
// order.
const PresetModel kModels[] = {PresetModel::Tr52, PresetModel::Tr52_01};

// What every failure adds while the register is without its program.
QString noProgramNote(const PresetBench& b) {
    // Every failure that leaves the service firmware in the CPU ends with this text. It carries
    // the backup's path with native separators.
    return QStringLiteral("\r\n\r\nВ ККМ нет работоспособной программы. Программа ЦП ККМ сохранена "
                          "в файле %1;\r\nследующая команда предложит записать её обратно в ККМ.")
        .arg(QDir::toNativeSeparators(b.path(kBackupFile)));
}

// What a write cut after a chip byte adds before the note of the register's program.
const QString kPartlyWritten =
    "\r\n\r\nЗапись установок прервана: установки в МС ЭЖ записаны лишь частично, контрольные "
    "суммы могут не сходиться.\r\nПовторите запись установок, прежде чем работать на ККМ.";

} // namespace

TEST(SettingsExchange, ReadShowsTheChipAndGivesTheRegisterItsProgramBack) {
    for (PresetModel model : kModels) {
        PresetBench b(model);
        // The image starts as the chip's current bytes, so cells no setting covers keep what the
        // chip held.
        QByteArray stored = b.chip().left(chip::ImageSize);
        encodeIntoImage(stored, sample(b.profile), b.profile);
        b.chip().replace(0, stored.size(), stored);

        TKkmSettings s = startSettings(b.profile);
        ASSERT_EQ(b.exchange->ReadSettings(s), SettingsExchange::Result::Done);
        EXPECT_EQ(s, decodeImage(stored, b.profile, startSettings(b.profile)));
        EXPECT_EQ(s.StationNo, 12);
        EXPECT_EQ(s.Tittle[0].Text.trimmed(), QStringLiteral("ООО \"Ромашка\""));
        EXPECT_EQ(b.told(), QStringList{"Чтение установок успешно завершено"});
        // A read also saves the CPU program first. The backup must hold exactly the register
        // program that was running.
        EXPECT_EQ(b.file(kBackupFile), registerProgram());
        EXPECT_EQ(b.cpu(), registerProgram());
        EXPECT_TRUE(b.registerRuns());
        EXPECT_EQ(b.chip().left(chip::ImageSize), stored); // a read writes nothing
        EXPECT_FALSE(b.link->isOpen());
        EXPECT_EQ(b.statuses.first(), "Запись прошивки КИА ...");
        EXPECT_TRUE(b.statuses.contains("Установка связи c прошивкой КИА ..."));
        EXPECT_TRUE(b.statuses.contains("Восстановление прошивки ККМ ..."));
        EXPECT_EQ(b.statuses.last(), "Чтение установок - Ok!");
        // At least one event pass per status shown keeps the window responsive during each step.
        EXPECT_GE(b.eventPasses, b.statuses.size());
    }
}

TEST(SettingsExchange, WriteLeavesTheChipAsTheMapSays) {
    for (PresetModel model : kModels) {
        PresetBench b(model);
        b.chip()[0x2D] = char(0x5A); // a cell of no setting inside the password block
        QByteArray expected = b.chip().left(chip::ImageSize);
        encodeIntoImage(expected, sample(b.profile), b.profile);

        ASSERT_EQ(b.exchange->WriteSettings(sample(b.profile)), SettingsExchange::Result::Done);
        // Compared as hex so a mismatch prints readable bytes.
        EXPECT_EQ(b.chip().left(chip::ImageSize).toHex(), expected.toHex());
        EXPECT_EQ(uint8_t(b.chip()[0x2D]), 0x5A);
        EXPECT_EQ(b.told(), QStringList{"Запись установок успешно завершена. Для вступления\r\n"
                                        "установок в силу необходимо перестартовать ККМ."});
        EXPECT_EQ(b.prompter.records.first().text, "Записать установки в ККМ?");
        EXPECT_EQ(b.statuses.last(), "Запись установок - Ok!");
        EXPECT_TRUE(b.statuses.contains("Префикс весового ЩК..."));
        // Which tax step is reported depends on the profile's salesTaxFirst.
        EXPECT_TRUE(b.statuses.contains(b.profile.salesTaxFirst ? "НСП ..." : "НДС 8 ..."));
        EXPECT_EQ(b.cpu(), registerProgram());
        EXPECT_FALSE(b.link->isOpen());

        // What was written reads back as it was in the window.
        b.prompter.records.clear();
        TKkmSettings back = startSettings(b.profile);
        ASSERT_EQ(b.exchange->ReadSettings(back), SettingsExchange::Result::Done);
        EXPECT_EQ(back, decodeImage(expected, b.profile, startSettings(b.profile)));
    }
}

TEST(SettingsExchange, NoAnswersNoCommand) {
    PresetBench b(PresetModel::Tr52_01);
    // Two "no" answers, one per command: each is declined at its question. No frame reaches the
    // adapter, no backup is made and the settings stay as they were.
    b.prompter.answers = {false, false};
    TKkmSettings s = sample(b.profile);
    const TKkmSettings before = s;
    EXPECT_EQ(b.exchange->ReadSettings(s), SettingsExchange::Result::Cancelled);
    EXPECT_EQ(b.exchange->WriteSettings(s), SettingsExchange::Result::Cancelled);
    EXPECT_EQ(s, before);
    EXPECT_TRUE(b.rig.adapter().frames().empty());
    EXPECT_FALSE(QFile::exists(b.path(kBackupFile)));
}

TEST(SettingsExchange, ServiceFirmwareRunningWithNoRestorePendingIsToldBeforeAnyChipWork) {
    // The "Tempi.bin" of an earlier command, with no restore pending, may be any register's.
    PresetBench b(PresetModel::Tr52);
    // An earlier command's backup that holds a different register program. The read must leave it
    // as it is.
    const QByteArray other = sim::registerProgramImage(8192, "another register");
    ASSERT_TRUE(writeFileAtomic(b.path(kBackupFile), other));
    b.rig.startServiceFirmware();
    b.rig.adapter().clearFrames();
    TKkmSettings s = startSettings(b.profile);
    EXPECT_EQ(b.exchange->ReadSettings(s), SettingsExchange::Result::Failed);
    ASSERT_EQ(b.told().size(), 1);
    EXPECT_TRUE(b.told().first().startsWith("В ККМ нет работоспособной программы"));
    EXPECT_TRUE(b.told().first().contains("\"Запись программного обеспечения в ККМ\""));
    EXPECT_FALSE(b.statuses.contains("Режим \"Есть сеть\" ..."));
    EXPECT_EQ(b.file(kBackupFile), other);
    EXPECT_TRUE(b.rig.adapter().frames().empty());
    EXPECT_TRUE(b.serviceRuns());
}

TEST(SettingsExchange, ServiceFirmwareImageFaults) {
    // Checked before the programmer is used: neither the CPU nor "Tempi.bin" changes.
    struct Case {
        const char* what;
        std::function<void(PresetBench&)> arrange;
        QString text;
    };
    // Checks the file's absence and sizes one byte either side of 8192. Each case is told before
    // any backup or frame, and the CPU keeps its program.
    const Case cases[] = {
        {"missing", [](PresetBench& b) { QFile::remove(b.path(kKiaFile)); },
         "Не найден файл kia.052"},
        {"8191 bytes",
         [](PresetBench& b) { writeFileAtomic(b.path(kKiaFile), QByteArray(8191, 'k')); },
         "Файл kia.052 должен иметь размер 8кБ"},
        {"8193 bytes",
         [](PresetBench& b) { writeFileAtomic(b.path(kKiaFile), QByteArray(8193, 'k')); },
         "Файл kia.052 должен иметь размер 8кБ"},
    };
    for (const Case& c : cases) {
        PresetBench b(PresetModel::Tr52_01);
        c.arrange(b);
        TKkmSettings s = startSettings(b.profile);
        EXPECT_EQ(b.exchange->WriteSettings(s), SettingsExchange::Result::Failed) << c.what;
        EXPECT_EQ(b.told(), QStringList{c.text}) << c.what;
        EXPECT_FALSE(QFile::exists(b.path(kBackupFile))) << c.what;
        EXPECT_TRUE(b.rig.adapter().frames().empty()) << c.what;
        EXPECT_EQ(b.cpu(), registerProgram()) << c.what;
        EXPECT_TRUE(b.registerRuns()) << c.what;
        // Each of these failures ends with an empty status, which clears the status line.
        EXPECT_EQ(b.statuses.last(), QString()) << c.what;
    }
}

TEST(SettingsExchange, MissingServiceFirmwareLeavesAPendingRestoreAndTheLineAlone) {
    // A read cut while the service firmware runs leaves this register's restore pending; a missing
    // "kia.052" at the next command is told before the restore is offered or the port is touched.
    for (const bool writing : {false, true}) {
        PresetBench b(PresetModel::Tr52);
        // The chip stops answering at this step. The first read therefore fails with the service
        // firmware left in the CPU and a restore pending.
        b.onStatus = [&](const QString& text) {
            if (text == "Свободные продажи ...")
                b.rig.board52()->journal().absent = true;
        };
        TKkmSettings s = startSettings(b.profile);
        ASSERT_EQ(b.exchange->ReadSettings(s), SettingsExchange::Result::Failed);
        ASSERT_TRUE(b.serviceRuns());
        // A guard built with the same backup file and profile names as the exchange, used only to
        // inspect the pending restore and its record.
        const CpuBackupGuard guard(b.platform, {kBackupFile, true, QString(),
                                                b.profile.registerModel, b.profile.programName});
        ASSERT_TRUE(guard.restorePending());
        QByteArray record;
        ASSERT_TRUE(readWholeFile(guard.recordPath(), &record));

        // Resets the first command's fault, then removes kia.052. It also clears the line log,
        // frames and prompts, so the checks cover only the second command.
        b.onStatus = nullptr;
        b.rig.board52()->journal().absent = false;
        ASSERT_TRUE(QFile::remove(b.path(kKiaFile)));
        b.rig.line().clearLog();
        b.rig.adapter().clearFrames();
        b.prompter.records.clear();
        s = sample(b.profile);
        const SettingsExchange::Result result =
            writing ? b.exchange->WriteSettings(s) : b.exchange->ReadSettings(s);
        EXPECT_EQ(result, SettingsExchange::Result::Failed) << writing;
        EXPECT_EQ(b.told(), QStringList{"Не найден файл kia.052"}) << writing;
        // Nothing was asked: the file is checked before the command's own question.
        EXPECT_EQ(b.prompter.records.size(), 1) << writing;
        EXPECT_TRUE(guard.restorePending()) << writing;
        QByteArray after;
        ASSERT_TRUE(readWholeFile(guard.recordPath(), &after));
        EXPECT_EQ(after, record) << writing;
        EXPECT_EQ(b.file(kBackupFile), registerProgram()) << writing;
        EXPECT_TRUE(b.rig.line().loggedBytes(true).isEmpty()) << writing;
        EXPECT_TRUE(b.rig.adapter().frames().empty()) << writing;
        EXPECT_TRUE(b.serviceRuns()) << writing;
        EXPECT_EQ(b.statuses.last(), QString()) << writing;
    }
}

TEST(SettingsExchange, FailedBackupReadLeavesTheBackupAndTheCpu) {
    PresetBench b(PresetModel::Tr52);
    const QByteArray good = sim::registerProgramImage(8192, "an earlier register program");
    ASSERT_TRUE(writeFileAtomic(b.path(kBackupFile), good));
    // The programmer does not answer, so saving the CPU program fails. The earlier backup and the
    // CPU flash stay as they were.
    b.rig.adapter().silent = true;
    TKkmSettings s = startSettings(b.profile);
    EXPECT_EQ(b.exchange->ReadSettings(s), SettingsExchange::Result::Failed);
    EXPECT_EQ(b.told(), QStringList{"Нет связи с программатором"});
    EXPECT_EQ(b.file(kBackupFile), good);
    EXPECT_EQ(b.cpu(), registerProgram());
}

TEST(SettingsExchange, BackupThatCannotBeWrittenStopsBeforeTheCpuIsProgrammed) {
    PresetBench b(PresetModel::Tr52_01);
    // A folder at the backup's path makes saving the file fail. The command stops before the CPU
    // is programmed.
    ASSERT_TRUE(QDir().mkpath(b.path(kBackupFile))); // a folder where the file should go
    TKkmSettings s = startSettings(b.profile);
    EXPECT_EQ(b.exchange->WriteSettings(s), SettingsExchange::Result::Failed);
    ASSERT_EQ(b.told().size(), 1);
    EXPECT_TRUE(b.told().first().startsWith("Не удалось сохранить программу ККМ в файл"));
    EXPECT_TRUE(b.told().first().contains("Tempi.bin"));
    EXPECT_EQ(b.cpu(), registerProgram());
    EXPECT_TRUE(b.registerRuns());
}

TEST(SettingsExchange, CpuWithoutRegisterProgramIsNeitherSavedNorTouched) {
    const QByteArray kia = sim::fixtureImageNamed("kia.052");
    // 12 pages of the service firmware followed by 20 pages of 0xFF: 3072 + 5120 = 8192 bytes, a
    // partly written image.
    const QByteArray halfKia = kia.left(12 * 256) + QByteArray(20 * 256, char(0xFF));
    // Each CPU content is tried both with and without an earlier backup. Write_PO_KIA must refuse
    // all six without creating, replacing or pending a backup, and must not change the CPU.
    for (const QByteArray& inCpu : {kia, QByteArray(8192, char(0xFF)), halfKia}) {
        for (bool earlier : {true, false}) {
            PresetBench b(PresetModel::Tr52);
            if (earlier) {
                ASSERT_TRUE(writeFileAtomic(b.path(kBackupFile), registerProgram()));
            }
            // Holds the CPU in reset before its flash is replaced, so the new bytes are what the
            // programmer reads.
            b.rig.cpu().holdReset();
            b.rig.cpu().flash = inCpu; // the service firmware that did not answer, or less
            QString error;
            EXPECT_FALSE(b.exchange->Write_PO_KIA(error));
            EXPECT_TRUE(error.startsWith("В ККМ нет работоспособной программы"))
                << error.toStdString();
            EXPECT_EQ(QFile::exists(b.path(kBackupFile)), earlier);
            if (earlier) {
                EXPECT_EQ(b.file(kBackupFile), registerProgram());
            }
            EXPECT_FALSE(QFile::exists(b.path(kBackupFile + ".pending")));
            EXPECT_EQ(b.cpu(), inCpu);
        }
    }
}

TEST(SettingsExchange, FailedRestoreTellsWhereTheBackupIs) {
    PresetBench b(PresetModel::Tr52_01);
    // The programmer falls silent only once the restore starts. The failure text must then name
    // the backup's path, and the backup must still hold the register program.
    b.onStatus = [&](const QString& text) {
        if (text == "Восстановление прошивки ККМ ...")
            b.rig.adapter().silent = true;
    };
    TKkmSettings s = startSettings(b.profile);
    EXPECT_EQ(b.exchange->ReadSettings(s), SettingsExchange::Result::Failed);
    ASSERT_EQ(b.told().size(), 1);
    EXPECT_TRUE(b.told().first().startsWith("Нет связи с программатором"));
    EXPECT_TRUE(b.told().first().contains(QDir::toNativeSeparators(b.path(kBackupFile))));
    EXPECT_EQ(b.file(kBackupFile), registerProgram());
    EXPECT_EQ(b.statuses.last(), QString());
}

TEST(SettingsExchange, OpenShiftRefusesTheWrite) {
    PresetBench b(PresetModel::Tr52);
    // Clears the chip byte at 0xC0E. The write must then refuse with the open-shift message and a
    // second line, and leave the chip, the CPU and the register program as they were.
    b.chip()[0xC0E] = 0x00;
    const QByteArray before = b.chip();
    EXPECT_EQ(b.exchange->WriteSettings(sample(b.profile)), SettingsExchange::Result::Failed);
    EXPECT_EQ(b.told(), (QStringList{"Запись установок невозможна - на ККМ не закрыта смена",
                                     "Запись установок не выполнена"}));
    EXPECT_EQ(b.chip(), before);
    EXPECT_EQ(b.cpu(), registerProgram());
    EXPECT_TRUE(b.registerRuns());
    EXPECT_EQ(b.statuses.last(), QString());
}

TEST(SettingsExchange, ChipThatStopsAcknowledgingEndsTheRead) {
    PresetBench b(PresetModel::Tr52_01);
    // Both are set in the chip so the steps before the cut have something to read.
    b.chip()[chip::NetMode] = 1;
    b.chip()[chip::DiscEnabled] = 1;
    b.onStatus = [&](const QString& text) {
        if (text == "Свободные продажи ...")
            b.rig.board52()->journal().absent = true;
    };
    TKkmSettings s = startSettings(b.profile);
    // A header line shown before the read. After the cut it is cleared, not kept, while the
    // settings read before the cut keep their new values.
    s.Tittle[0] = {true, "shown before"};
    EXPECT_EQ(b.exchange->ReadSettings(s), SettingsExchange::Result::Failed);
    EXPECT_EQ(b.told(), QStringList{"Не удается прочитать установки из МС ЭЖ" + noProgramNote(b)});
    EXPECT_EQ(s.NetMode, 1);
    EXPECT_EQ(s.DiscEnabled, 1);
    EXPECT_EQ(s.Tittle[0], TCheckLine{});
    EXPECT_FALSE(b.link->isOpen());
    EXPECT_TRUE(b.serviceRuns());
    EXPECT_EQ(b.file(kBackupFile), registerProgram());
}

TEST(SettingsExchange, ChipThatRefusesTheWrite) {
    PresetBench b(PresetModel::Tr52);
    b.onStatus = [&](const QString& text) {
        // The chip goes absent at the network-number step. The steps before it stay written, so
        // NetMode reads 1 while StationNo keeps its erased 0xFF.
        if (text == "Сетевой номер ...")
            b.rig.board52()->journal().absent = true;
    };
    EXPECT_EQ(b.exchange->WriteSettings(sample(b.profile)), SettingsExchange::Result::Failed);
    EXPECT_EQ(b.told(), QStringList{"Нет доступа к МС ЭЖ" + kPartlyWritten + noProgramNote(b)});
    EXPECT_EQ(uint8_t(b.chip()[chip::NetMode]), 1); // the steps before stay written
    EXPECT_EQ(uint8_t(b.chip()[chip::StationNo]), 0xFF);
    EXPECT_FALSE(b.link->isOpen());
}

// A write cut once the chip holds a new byte says that the settings are partly written; one
// stopped before any byte changed does not.
TEST(SettingsExchange, WriteCutAfterItsFirstChipByteTellsThePartialWrite) {
    struct Case {
        const char* cutAt; // the status at which the line falls silent or the chip goes
        bool silent;       // the service firmware falls silent, else the chip stops answering
        // Whether the failure text must carry the partly-written note.
        bool partly;
    };
    // The network-mode step cut by the chip changes no byte. The discount step comes after NetMode
    // was written, and the checksum step after every setting, so both report a partial write.
    const Case cases[] = {
        {"Разрешение скидок ...", true, true},
        {"Разрешение скидок ...", false, true},
        {"Режим \"Есть сеть\" ...", false, false},
        {"Запись контрольных сумм ...", true, true},
    };
    for (const Case& c : cases) {
        PresetBench b(PresetModel::Tr52_01);
        const QByteArray before = b.chip();
        b.onStatus = [&](const QString& text) {
            if (text != QString::fromUtf8(c.cutAt))
                return;
            if (c.silent)
                b.rig.board52()->monitorFaults().silentAfterFrames = 0;
            else
                b.rig.board52()->journal().absent = true;
        };
        EXPECT_EQ(b.exchange->WriteSettings(sample(b.profile)), SettingsExchange::Result::Failed);
        const QString failure = c.silent ? "Нет связи с прошивкой КИА" : "Нет доступа к МС ЭЖ";
        EXPECT_EQ(b.told(),
                  QStringList{failure + (c.partly ? kPartlyWritten : QString()) + noProgramNote(b)})
            << c.cutAt;
        // At the discount step only the NetMode cell differs from the chip as it was.
        if (QByteArray(c.cutAt) == "Разрешение скидок ...") {
            // The first setting is new, the rest and the checksum cells keep the old bytes.
            EXPECT_EQ(uint8_t(b.chip()[chip::NetMode]), 1);
            QByteArray rest = b.chip();
            rest[chip::NetMode] = before[chip::NetMode];
            EXPECT_EQ(rest, before);
        }
        if (!c.partly) {
            EXPECT_EQ(b.chip(), before);
        }
    }
}

TEST(SettingsExchange, LinkFailureAtAnyStepClosesThePort) {
    // Read and write report differently spelled step texts, such as "ШК ..." against "ЩК..." for
    // the weighted-barcode prefix. Each list matches its own command exactly.
    const char* readSteps[] = {"Ограничение сумм ...",        "Префикс весового ШК ...",
                               "Поиск только по ШК ...",      "Налоги ...",
                               "Количество точек печати ...", "Подвал ..."};
    const char* writeSteps[] = {"Ограничение сумм ...",        "Префикс весового ЩК...",
                                "Поиск только по ШК ...",      "НДС 3 ...",
                                "Количество точек печати ...", "Запись контрольных сумм ..."};
    for (bool writing : {false, true}) {
        for (const char* step : writing ? writeSteps : readSteps) {
            PresetBench b(PresetModel::Tr52_01);
            b.onStatus = [&](const QString& text) {
                if (text == QString::fromUtf8(step))
                    b.rig.board52()->monitorFaults().silentAfterFrames = 0;
            };
            TKkmSettings s = sample(b.profile);
            const auto result =
                writing ? b.exchange->WriteSettings(s) : b.exchange->ReadSettings(s);
            EXPECT_EQ(result, SettingsExchange::Result::Failed) << step;
            EXPECT_EQ(b.told(),
                      QStringList{"Нет связи с прошивкой КИА" +
                                  (writing ? kPartlyWritten : QString()) + noProgramNote(b)})
                << step;
            EXPECT_FALSE(b.link->isOpen()) << step;
            EXPECT_EQ(b.statuses.last(), QString()) << step;
            // The next command opens the port again (the service firmware it loaded answers
            // after a reset) and gives the register its program back first.
            b.rig.board52()->monitorFaults().silentAfterFrames = -1;
            // Restarts the CPU with its current flash, the service firmware the failed command
            // left. The next read must then put the register program back.
            b.rig.startCpu(b.cpu());
            b.onStatus = nullptr;
            b.prompter.records.clear();
            EXPECT_EQ(b.exchange->ReadSettings(s), SettingsExchange::Result::Done)
                << step << b.told().join(" | ").toStdString();
            EXPECT_EQ(b.cpu(), registerProgram()) << step;
        }
    }
}

TEST(SettingsExchange, PortTakenWhileTheServiceFirmwareStartsIsToldWithItsReason) {
    PresetBench b(PresetModel::Tr52_01);
    // Another program opens the port between the programmer's write and the link's open.
    std::unique_ptr<SerialPort> other = b.rig.ports().createPort();
    b.onStatus = [&](const QString& text) {
        if (text == "Установка связи c прошивкой КИА ...") {
            ASSERT_TRUE(other->open(1));
        }
    };
    TKkmSettings s = sample(b.profile);
    EXPECT_EQ(b.exchange->ReadSettings(s), SettingsExchange::Result::Failed);
    // The reason from the port, here that COM1 is taken, is appended on its own line after the
    // failure text.
    EXPECT_EQ(b.told(),
              QStringList{"Нет связи с прошивкой КИА\r\nCOM1: порт занят" + noProgramNote(b)});
    EXPECT_FALSE(b.link->isOpen());
}

TEST(SettingsExchange, TheServiceFirmwareOf52TR01GetsThreeSecondsToStart) {
    // From the status before the swap to the open: the same swap in both builds, plus the pause
    // of the 52TR-01 build.
    uint32_t gaps[2] = {};
    for (int m = 0; m < 2; ++m) {
        PresetBench b(kModels[m]);
        uint32_t programmedAt = 0, openedAt = 0;
        b.onStatus = [&](const QString& text) {
            if (text == "Запись прошивки КИА ...")
                programmedAt = b.rig.clock().tickCount();
            if (text == "Установка связи c прошивкой КИА ...")
                openedAt = b.rig.clock().tickCount();
        };
        TKkmSettings s = startSettings(b.profile);
        ASSERT_EQ(b.exchange->ReadSettings(s), SettingsExchange::Result::Done);
        // Unsigned subtraction gives the right gap even if the tick count wraps between the two
        // statuses.
        gaps[m] = openedAt - programmedAt;
    }
    // Converted to int so a shorter 52TR-01 gap gives a negative number rather than a huge
    // unsigned one. The difference must be 3000 ticks within 100 either way.
    const int extra = int(gaps[1]) - int(gaps[0]);
    EXPECT_GE(extra, 2900);
    EXPECT_LE(extra, 3100);
}
