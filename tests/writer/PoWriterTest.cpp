// The register-program writers against the bench: what reaches the board, what is read back, and
// what the user is told.
#include "core/writer/PoWriter.h"
#include "core/mk/MKClassUnit.h"
#include "core/q47/MKClassUnitQ47.h"
#include "core/text/TextFile.h"
#include "sim/board52/Board52.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/q47/Q47Board.h"
#include "sim/rig/BenchRig.h"
#include "tests/support/ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kkm;
using namespace kkm::sim;

namespace {

// A progress window that only records what the writer does to it. It keeps the captions in order,
// the latest maximum and position, whether it is up, and whether it was ever closed while closing
// was disallowed. The tests check `shown` is false after each write, which means the writer took
// the window down again.
class RecordingProgress : public ProgressWindow {
public:
    void setCloseAllowed(bool allowed) override { closeAllowed = allowed; }
    void setCaption(const QString& caption) override { captions.append(caption); }
    void setGaugeVisible(bool) override {}
    void setRange(int, int max) override { maximum = max; }
    void setPosition(int position) override { this->position = position; }
    // Overwrites both maximum and position on every report. After ReadFlashToFile, position
    // therefore holds the last step reported: 2048 in ReadOutIsBankZeroThenBankOne.
    void OnProgress(int, int max, int pos) override {
        maximum = max;
        position = pos;
    }
    void showWindow() override { shown = true; }
    void closeWindow() override {
        shown = false;
        // Sticky: once a close arrives while closeAllowed is false, this stays true even if later
        // closes are allowed.
        closedWhileLocked = closedWhileLocked || !closeAllowed;
    }
    QStringList captions;
    bool shown = false;
    bool closeAllowed = true;
    bool closedWhileLocked = false;
    int maximum = 0;
    int position = 0;
};

// Always confirms and counts how often it was asked, so a test can check that a writer showed no
// warning at all.
class YesWarning : public WarningDialog {
public:
    bool confirm() override {
        ++shown;
        return true;
    }
    int shown = 0;
};

// Another program that takes the register's port as soon as the loader has started the service
// firmware `service` and let the port go: the writer's open that follows finds it taken.
struct PortTakenAfterLoading {
    // Replaces the platform's processEvents hook, displacing any earlier one, so it must be built
    // after the bench has set the platform up. The other port comes from the bench's own provider,
    // so once it is open the writer's open of the same port fails.
    PortTakenAfterLoading(BenchRig& rig, Platform& platform, QByteArray service)
        : other(rig.ports().createPort()) {
        platform.processEvents = [&rig, this, service = std::move(service)] {
            // Checked at every round of window messages. The port opens at the first round where
            // the CPU is out of reset and its personality equals `service`, and is left alone
            // while it stays open.
            if (!other->isOpen() && !rig.cpu().inReset() && rig.cpu().personality() == service)
                other->open(1);
        };
    }
    std::unique_ptr<SerialPort> other;
};

// One 52TR or 52TR-01 station on the bench with its program folder, INI file and image.
class WriterBench {
public:
    // Members are built in declaration order, so dir and platform exist before ini, mc, loader and
    // writer are made from them. The platform's ports, clock, prompter and folder are filled in
    // only in the body, after those members are built. Model::Tr52 picks the 52TR programs; any
    // other model picks the 52TR-01 ones.
    explicit WriterBench(Model model)
        : rig(model), ini(dir.filePath("BoardBench.ini")),
          mc(platform,
             model == Model::Tr52 ? MkProgram::BoardBench52TR : MkProgram::BoardBench52TR_01),
          loader(kiaLoaderProfile(model == Model::Tr52 ? KiaProgram::BoardBench52TR
                                                       : KiaProgram::BoardBench52TR_01),
                 platform, ini, warning, progress),
          writer(model == Model::Tr52 ? PoModel::Tr52 : PoModel::Tr52_01, platform, ini, mc, loader,
                 progress) {
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        platform.prompter = &prompter;
        platform.programFolder = dir.path();
        writeFixtureImages(dir.path());
        // The register sits on port 1, which is why the port-taken messages name COM1.
        ini.WriteInteger("Общие", "Порт", 1);
        // Reports the service firmware as running when a controller of the 52TR-01 program can
        // open the given port. The controller is closed again whatever the result, and the same
        // probe serves both models.
        loader.ServiceRunning = [this](int port) {
            TMicroController probe(platform, MkProgram::BoardBench52TR_01);
            probe.PortNumber = port;
            const bool ok = probe.Open();
            probe.Close();
            return ok;
        };
        // Kept in memory; a test may alter these bytes before imagePath writes them out.
        image = registerProgramImage(RegisterImageLayout::kSize52, "test program");
    }

    // Rewrites test.040 from the current image on every call, so edits made to `image` beforehand
    // are what the writer reads.
    QString imagePath() {
        const QString path = dir.filePath("test.040");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(image);
        return path;
    }

    // Bytes [from, to) of flash sector `sector`. For example, bank(7, 0x2000, 0x10000) is the
    // 0xE000 bytes starting at 7 * kSectorSize + 0x2000.
    QByteArray bank(int sector, int from, int to) {
        return rig.flash().bytes().mid(sector * ExternalFlash::kSectorSize + from, to - from);
    }

    // Runs `action` once, as soon as the CPU runs the register's own program. Each look schedules
    // the next one afresh, so that no callback holds itself alive.
    void whenRegisterRuns(std::function<void()> action) {
        // Looks every 250 ms of bench time. The action runs inside the clock's callback at the
        // first look where the CPU is out of reset with the Register personality.
        rig.clock().schedule(250, [this, action = std::move(action)] {
            if (!rig.cpu().inReset() && rig.cpu().personality() == signature::Register)
                action();
            else
                whenRegisterRuns(action);
        });
    }

    // Report lines split on CRLF with empty pieces dropped. The result is an empty list when the
    // file cannot be opened, for example when no report was written.
    QStringList errorsTxt() {
        QFile f(dir.filePath("Errors.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    BenchRig rig;
    Platform platform;
    ScriptedPrompter prompter;
    IniFile ini;
    TMicroController mc;
    RecordingProgress progress;
    YesWarning warning;
    KiaLoader loader;
    PoWriter52 writer;
    QByteArray image;
};

} // namespace

TEST(PoWriter, WritesAndVerifiesA52TR01Board) {
    WriterBench b(Model::Tr52_01);
    b.rig.startServiceFirmware();
    // 10000h-11FFFh of the file never reaches the register and never enters the comparison.
    b.image.replace(0x10000, 0x2000, QByteArray(0x2000, char(0x00)));

    EXPECT_EQ(b.writer.WritePoKkm(b.imagePath()), PoWriteOutcome::Verified);
    EXPECT_EQ(b.prompter.told(),
              QStringList{"Запись ПО ККМ завершена.\r\nПроверка записанного ПО выполнена."});
    // The file splits three ways. Its first 0x2000 bytes go to the CPU's own flash. Bytes
    // 0x2000–0xFFFF go to sector 6 at the same offsets. Bytes 0x12000–0x1FFFF go to sector 7 at
    // the file offset minus 0x10000, so 0x12000 lands at 0x2000.
    EXPECT_EQ(b.bank(6, 0x2000, 0x10000), b.image.mid(0x2000, 0xE000));
    EXPECT_EQ(b.bank(7, 0x2000, 0x10000), b.image.mid(0x12000, 0xE000));
    // Nothing of the file lands in sector 7 below 0x2000, so those bytes keep their erased value.
    EXPECT_EQ(b.bank(7, 0x0000, 0x2000), QByteArray(0x2000, char(0xFF)));
    EXPECT_EQ(b.rig.cpu().flash, b.image.left(0x2000));
    EXPECT_FALSE(QFile::exists(b.dir.filePath("Errors.txt")));
    // With the write verified, no warning was shown, the progress window is down, and it was never
    // closed while locked.
    EXPECT_EQ(b.warning.shown, 0);
    EXPECT_FALSE(b.progress.shown);
    EXPECT_FALSE(b.progress.closedWhileLocked);
    EXPECT_TRUE(b.progress.captions.contains("Проверка записанных данных ..."));
}

// Another program takes the port once the register runs its new program: the read-back's failure
// says why.
TEST(PoWriter, PortTakenBeforeTheReadBackIsToldWithItsReason) {
    WriterBench b(Model::Tr52_01);
    b.rig.startServiceFirmware();
    // Taking the port only once the Register personality runs lets the write and the CPU load
    // succeed and makes just the read-back fail.
    PortTakenAfterLoading taken(b.rig, b.platform, signature::Register);

    EXPECT_EQ(b.writer.WritePoKkm(b.imagePath()), PoWriteOutcome::Failed);
    ASSERT_TRUE(taken.other->isOpen());
    EXPECT_EQ(b.prompter.told(),
              QStringList{"Программа не смогла установить связь с ККМ для проверки\r\nзаписанных "
                          "данных!\r\n\r\nВозможно это произошло из-за того, что в ККМ\r\nв "
                          "результате сбоя были записаны неправильные\r\nданные и ККМ не "
                          "запустилась. Необходимо повторить\r\nоперацию записи ПО.\r\nCOM1: порт "
                          "занят"});
    // The CPU still received its part of the image; the failure came only at the read-back.
    EXPECT_EQ(b.rig.cpu().flash, b.image.left(0x2000));
}

TEST(PoWriter, OneFlashByteLostAfterTheWriteGivesOneReportLine) {
    WriterBench b(Model::Tr52_01);
    b.rig.startServiceFirmware();
    // File offset 0x12A10 lands in sector 7 at 0x12A10 − 0x10000 = 0x2A10, the cell the callback
    // below sets to 0xFF.
    b.image[0x12A10] = char(0x3C);
    // The cell loses its charge once the register runs: the write itself verified.
    b.whenRegisterRuns(
        [&b] { b.rig.flash().bytes()[7 * ExternalFlash::kSectorSize + 0x2A10] = char(0xFF); });

    EXPECT_EQ(b.writer.WritePoKkm(b.imagePath()), PoWriteOutcome::VerifyFailed);
    // One line per differing byte: the file offset in hex, then the expected byte, then the byte
    // read back.
    EXPECT_EQ(b.errorsTxt(), QStringList{"12A10   3C  FF"});
    EXPECT_EQ(b.prompter.told(),
              QStringList{"Не прошла проверка загруженного в ККМ программного обеспечения!\r\n"
                          "\r\nНеобходимо повторить загрузку ПО ККМ."});
}

TEST(PoWriter, CpuDifferencesAreReportedWithFourDigitOffsets) {
    WriterBench b(Model::Tr52_01);
    b.rig.startServiceFirmware();
    // Flips the low four bits of CPU byte 0x0123 only once the register runs, so the write itself
    // had gone through.
    b.whenRegisterRuns([&b] { b.rig.cpu().flash[0x0123] = char(b.image[0x0123] ^ 0x0F); });

    EXPECT_EQ(b.writer.WritePoKkm(b.imagePath()), PoWriteOutcome::VerifyFailed);
    // The expected line is the offset padded to four hex digits, then the image byte and the
    // flipped byte as two upper-case digits each. A byte of 0x5A would give "0123   5A  55".
    const auto a = static_cast<uint8_t>(b.image[0x0123]);
    EXPECT_EQ(b.errorsTxt(), QStringList{QString("0123   %1  %2")
                                             .arg(a, 2, 16, QChar('0'))
                                             .arg(a ^ 0x0F, 2, 16, QChar('0'))
                                             .toUpper()});
}

TEST(PoWriter, RefusedBlocksAreRetriedFiveTimesAtMost) {
    struct Case {
        const char* name;
        std::deque<int> statuses;
        // A value of -1 leaves the monitor answering throughout. 3 + 5 counts the three frames
        // before the first block plus five answered block frames, so the sixth block gets no
        // reply.
        int silentAfterFrames;
        PoWriteOutcome outcome;
        QString message;
    };
    // Frames before the first block: two probes and the speed switch.
    const QList<Case> cases = {
        {"four refusals, then accepted",
         {1, 2, 1, 2},
         -1,
         PoWriteOutcome::Written,
         "Запись ПО ККМ завершена"},
        {"five erase errors",
         {1, 1, 1, 1, 1},
         -1,
         PoWriteOutcome::Failed,
         "Ошибка при стирании сектора ПЗУ"},
        {"five write errors",
         {2, 2, 2, 2, 2},
         -1,
         PoWriteOutcome::Failed,
         "Ошибка при записи блока ПЗУ"},
        {"no reply to the sixth block", {}, 3 + 5, PoWriteOutcome::Failed, "Нет связи с ККМ"},
    };
    // Each case builds its own bench, so faults, flash contents and prompts never carry over from
    // one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterBench b(Model::Tr52_01);
        // With this key off, a successful write ends as Written rather than Verified (compare the
        // first test), and no read-back runs.
        b.ini.WriteBool("Общие", "CheckLoadKKMSoft", false);
        b.rig.startServiceFirmware();
        // The queued statuses are consumed by the simulated board. The first case refuses four
        // blocks and then accepts, and the test name's limit of five tries is what separates it
        // from the five-refusal cases.
        b.rig.board52()->monitorFaults().flashStatuses = c.statuses;
        b.rig.board52()->monitorFaults().silentAfterFrames = c.silentAfterFrames;
        const QByteArray cpuBefore = b.rig.cpu().flash;

        EXPECT_EQ(b.writer.WritePoKkm(b.imagePath()), c.outcome);
        EXPECT_EQ(b.prompter.told(), QStringList{c.message});
        EXPECT_FALSE(b.progress.shown);
        if (c.outcome == PoWriteOutcome::Failed) {
            EXPECT_EQ(b.rig.cpu().flash, cpuBefore); // the CPU is never written after a failure
            // After a failure the writer has also closed its controller.
            EXPECT_FALSE(b.mc.isOpen());
        } else {
            // On success only the first 0x40 bytes of sector 6's region are compared with the
            // image.
            EXPECT_EQ(b.bank(6, 0x2000, 0x2040), b.image.mid(0x2000, 0x40));
        }
    }
}

TEST(PoWriter, WrongSizedImageIsRefusedWithNothingOnTheLine) {
    WriterBench b(Model::Tr52_01);
    b.rig.startServiceFirmware();
    // One byte short. The size check runs before any traffic, which the empty line log proves.
    b.image.chop(1);
    EXPECT_EQ(b.writer.WritePoKkm(b.imagePath()), PoWriteOutcome::Failed);
    EXPECT_EQ(b.prompter.told(), QStringList{"Файл должен иметь размер 128кБ"});
    EXPECT_TRUE(b.rig.line().log().empty());

    // A file that does not exist is likewise refused before anything goes on the line.
    EXPECT_EQ(b.writer.WritePoKkm(b.dir.filePath("missing.040")), PoWriteOutcome::Failed);
    EXPECT_TRUE(b.prompter.told().last().startsWith("Не найден файл "));
    EXPECT_TRUE(b.rig.line().log().empty());
}

TEST(PoWriter, Model52TRWritesWithoutVerificationInTheModeOfItsVersion) {
    WriterBench b(Model::Tr52);
    b.rig.startServiceFirmware();
    // Version 0 selects the writer's mode 0 for the 52TR.
    b.ini.WriteInteger("Общие", "ВерсияПО", 0);
    EXPECT_EQ(b.writer.WritePoKkm(b.imagePath()), PoWriteOutcome::Written);
    EXPECT_TRUE(b.prompter.told().isEmpty()); // the caller says "Загрузка успешно завершена!"
    EXPECT_EQ(b.bank(7, 0x2000, 0x10000), b.image.mid(0x12000, 0xE000));
    EXPECT_EQ(b.rig.cpu().flash, b.image.left(0x2000));
    // Mode 0: the flash blocks went out with command 0Dh.
    const QByteArray sent = b.rig.line().loggedBytes(true);
    // loggedBytes(true) gives the bytes sent toward the board. The test looks anywhere in them for
    // 0x0D followed by 0x06, 0x00, 0x20.
    EXPECT_TRUE(sent.contains(char(0x0D) + QByteArray(1, 6) + QByteArray::fromHex("0020")));
}

TEST(PoWriter, LoadsTheServiceFirmwareFirstWhenTheCpuHoldsTheRegisterProgram) {
    WriterBench b(Model::Tr52_01);
    // The CPU starts with the register program, so the writer must have the service firmware
    // loaded before writing. The filled sector 6 and CPU flash afterwards show that it was.
    b.rig.startRegisterFirmware();
    b.ini.WriteBool("Общие", "CheckLoadKKMSoft", false);
    EXPECT_EQ(b.writer.WritePoKkm(b.imagePath()), PoWriteOutcome::Written);
    EXPECT_EQ(b.warning.shown, 0); // 52TR-01 never warns from inside the writer
    EXPECT_EQ(b.bank(6, 0x2000, 0x10000), b.image.mid(0x2000, 0xE000));
    EXPECT_EQ(b.rig.cpu().flash, b.image.left(0x2000));
}

// The port taken between the service firmware's loading and the writer's own open: the first
// block's failure says why, and nothing reaches the flash or the CPU.
TEST(PoWriter, PortTakenAfterTheLoaderIsToldWithItsReason) {
    for (Model model : {Model::Tr52_01, Model::Tr52}) {
        SCOPED_TRACE(model == Model::Tr52 ? "52TR" : "52TR-01");
        WriterBench b(model);
        b.rig.startRegisterFirmware();
        // Keyed to the service firmware, the port is taken right after the loader starts it and
        // before the writer's own open.
        PortTakenAfterLoading taken(b.rig, b.platform, signature::CodeFrameService);
        // Snapshot taken so the test can show that the failed write changed no flash byte.
        const QByteArray flashBefore = b.rig.flash().bytes();

        EXPECT_EQ(b.writer.WritePoKkm(b.imagePath()), PoWriteOutcome::Failed);
        ASSERT_TRUE(taken.other->isOpen());
        EXPECT_EQ(b.prompter.told(), QStringList{"Нет связи с ККМ\r\nCOM1: порт занят"});
        EXPECT_EQ(b.rig.flash().bytes(), flashBefore);
        // The CPU is left running the service firmware the loader started.
        EXPECT_EQ(b.rig.cpu().personality(), signature::CodeFrameService);
        EXPECT_FALSE(b.progress.shown);
    }
}

namespace {

// The Q47 station on the bench, its CPU running the command-set service firmware.
class Q47WriterBench {
public:
    // Built in the same order as WriterBench. The CPU is started last with the Q47 service
    // firmware, so the writer finds it already running.
    Q47WriterBench()
        : rig(Model::Q47), ini(dir.filePath("BoardBenchQ47.ini")), mcu(platform),
          loader(kiaLoaderProfile(KiaProgram::BoardBenchQ47), platform, ini, warning, progress),
          writer(platform, ini, mcu, loader, progress) {
        platform.ports = &rig.ports();
        platform.clock = &rig.clock();
        platform.prompter = &prompter;
        platform.programFolder = dir.path();
        writeFixtureImages(dir.path());
        ini.WriteInteger("Общие", "Порт", 1);
        rig.startCpu(BenchRig::fixtureImage(signature::Q47Service));
    }
    QTemporaryDir dir;
    BenchRig rig;
    Platform platform;
    ScriptedPrompter prompter;
    IniFile ini;
    TMK_Q47 mcu;
    RecordingProgress progress;
    YesWarning warning;
    KiaLoader loader;
    PoWriterQ47 writer;
};

} // namespace

TEST(PoWriterQ47, WritesBankOneAndTheCpu) {
    Q47WriterBench b;
    const QByteArray image = registerProgramImage(RegisterImageLayout::kSizeQ47, "q47 program");
    const QString path = b.dir.filePath("aq47.010");
    ASSERT_TRUE(writeFileAtomic(path, image));

    EXPECT_TRUE(b.writer.WritePoToCpu(path));
    EXPECT_TRUE(b.prompter.told().isEmpty());
    // Bank 1 is the 0x10000 bytes starting one sector into the flash. From 0x2000 on it matches
    // the image, while the image's first 0x2000 bytes went to the CPU.
    const QByteArray bank1 = b.rig.flash().bytes().mid(ExternalFlash::kSectorSize, 0x10000);
    EXPECT_EQ(bank1.mid(0x2000), image.mid(0x2000));
    EXPECT_EQ(b.rig.cpu().flash, image.left(0x2000));
    EXPECT_FALSE(b.progress.shown);

    // Without the write-enable jumper no sector erases: the service firmware is loaded again (the
    // CPU now holds the register program) and stays, the register program is not written.
    b.rig.q47Board()->flashWriteProtected = true;
    EXPECT_FALSE(b.writer.WritePoToCpu(path));
    EXPECT_EQ(b.prompter.told().last(), "Не удалось стереть сектор FLASH-памяти");
    EXPECT_EQ(b.rig.cpu().personality(), signature::Q47Service);
    EXPECT_FALSE(b.progress.shown);

    // A half-size file is refused by the size check.
    ASSERT_TRUE(writeFileAtomic(path, image.left(0x8000)));
    EXPECT_FALSE(b.writer.WritePoToCpu(path));
    EXPECT_EQ(b.prompter.told().last(), "Файл должен иметь размер 64 кБ");
}

TEST(PoWriterQ47, ReadOutIsBankZeroThenBankOne) {
    Q47WriterBench b;
    QByteArray& flash = b.rig.flash().bytes();
    for (int i = 0; i < 2 * ExternalFlash::kSectorSize; ++i)
        flash[i] = static_cast<char>((i * 7 + (i >> 16)) & 0xFF);
    const QString path = b.dir.filePath("flash.bin");

    ASSERT_TRUE(b.writer.ReadFlashToFile(path));
    QByteArray file;
    ASSERT_TRUE(readWholeFile(path, &file));
    // The file holds sector 0 followed by sector 1, in that order and nothing more.
    EXPECT_EQ(file, flash.left(2 * ExternalFlash::kSectorSize));
    EXPECT_EQ(b.progress.position, 2048);
}

// The port taken between the service firmware's loading and the writer's open: the first exchange's
// failure says why, and nothing is written, neither to the register nor to the file.
TEST(PoWriterQ47, PortTakenAfterTheLoaderIsToldWithItsReason) {
    // Runs the write and the read-out each on a fresh bench.
    for (bool write : {true, false}) {
        SCOPED_TRACE(write ? "write" : "read");
        Q47WriterBench b;
        // Started with a register image, so the loader must load the service firmware first; the
        // port is taken once that firmware runs.
        b.rig.startCpu(fixtureImageNamed(QStringLiteral("aq47.052")));
        PortTakenAfterLoading taken(b.rig, b.platform, signature::Q47Service);
        const QByteArray flashBefore = b.rig.flash().bytes();
        const QString image = b.dir.filePath("aq47.010");
        ASSERT_TRUE(writeFileAtomic(
            image, registerProgramImage(RegisterImageLayout::kSizeQ47, "q47 program")));
        const QString readOut = b.dir.filePath("flash.bin");

        EXPECT_FALSE(write ? b.writer.WritePoToCpu(image) : b.writer.ReadFlashToFile(readOut));
        ASSERT_TRUE(taken.other->isOpen());
        EXPECT_EQ(b.prompter.told(), QStringList{"Нет связи\r\nCOM1: порт занят"});
        EXPECT_EQ(b.rig.flash().bytes(), flashBefore);
        EXPECT_EQ(b.rig.cpu().personality(), signature::Q47Service);
        // A failed read-out leaves no file behind.
        EXPECT_FALSE(QFile::exists(readOut));
        EXPECT_FALSE(b.progress.shown);
    }
}
