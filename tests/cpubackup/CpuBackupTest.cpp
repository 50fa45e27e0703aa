// The register's program across the commands that swap it for a service firmware: the bench stops
// in the middle of a step, is started again on the state it kept, and the same command runs again.
// Whatever the step, the register ends with its own program, the backup stays until it is back,
// and the user is told.

#include "core/cpubackup/CpuBackupGuard.h"
#include "core/cpubackup/RecordStore.h"
#include "core/cpubackup/StateFolder.h"
#include "core/fiscal/BfpReadCommand.h"
#include "core/text/TextFile.h"
#include "core/writer/PoWriter.h"
#include "firmwaredesk/commands/DeskCommands.h"
#include "preset/main/SettingsExchange.h"
#include "sim/board52/Board52.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/q47/Q47Board.h"
#include "sim/q47/Q47CodeFrameBoard.h"
#include "sim/rig/BenchRig.h"
#include "tests/support/ScriptedPrompter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kkm;
using namespace kkm::sim;

namespace {

// The programs that swap the CPU program, each with one of its commands.
enum class Program {
    FiscalView52TR_01,  // "Чтение БФП"
    FiscalViewQ47,      // "Чтение БФП"
    PresetRead52TR,     // "Прочитать"
    PresetRead52TR_01,  // "Прочитать"
    PresetWrite52TR_01, // "Записать"
    Desk52TRBfp,        // "Сравнение программы БФП"
    DeskQ47Rom,         // "Чтение ПО СП"
    DeskQ47Erase,       // "Стереть микросхему ЭЖ"
};

// Each program maps to the name that the guard settings and the test names use. The preset and
// desk variants carry their command as a suffix, so two commands of one program still give
// distinct parameterised test names. DeskQ47Erase breaks out to the return after the switch, so
// every enumerator, and any other value, yields a string.
const char* programName(Program p) {
    switch (p) {
    case Program::FiscalView52TR_01:
        return "FiscalView52TR_01";
    case Program::FiscalViewQ47:
        return "FiscalViewQ47";
    case Program::PresetRead52TR:
        return "PresetTool52TR_Read";
    case Program::PresetRead52TR_01:
        return "PresetTool52TR_01_Read";
    case Program::PresetWrite52TR_01:
        return "PresetTool52TR_01_Write";
    case Program::Desk52TRBfp:
        return "FirmwareDesk52TR_Bfp";
    case Program::DeskQ47Rom:
        return "FirmwareDeskQ47_Rom";
    case Program::DeskQ47Erase:
        break;
    }
    return "FirmwareDeskQ47_Erase";
}

// The three 52TR-01 programs map to Tr52_01 and the two 52TR ones to Tr52. The three Q47 ones
// break out to the final return. Suite builds its bench from this model, so it decides both the
// flash bank layout in install and which board fiscal() reaches.
Model modelOf(Program p) {
    switch (p) {
    case Program::FiscalView52TR_01:
    case Program::PresetRead52TR_01:
    case Program::PresetWrite52TR_01:
        return Model::Tr52_01;
    case Program::PresetRead52TR:
    case Program::Desk52TRBfp:
        return Model::Tr52;
    case Program::FiscalViewQ47:
    case Program::DeskQ47Rom:
    case Program::DeskQ47Erase:
        break;
    }
    return Model::Q47;
}

// Only the three software-service commands count as desk programs. This picks their backup file
// here and the wording of the no-program message checked in NoRegisterProgram.
bool isDesk(Program p) {
    return p == Program::Desk52TRBfp || p == Program::DeskQ47Rom || p == Program::DeskQ47Erase;
}

// Two programs of the same family share one backup file. That is why a restore left pending by one
// program is seen and offered by the other, as PendingRestore and OtherFamily rely on.
QString backupOf(Program p) {
    return isDesk(p) ? QStringLiteral("Temps.bin") : QStringLiteral("Tempi.bin");
}

// The register's own program: CPU and both flash banks.
QByteArray registerImage() {
    // The image is 0x20000 bytes long. install puts bytes 0..0x10000 into one flash bank and
    // 0x10000..0x20000 into the other, and starts the CPU on the first 0x2000 bytes. That 0x2000
    // is the 8192 that the records and the truncation message give as the backup size.
    return registerProgramImage(0x20000, QStringLiteral("the register's own program"));
}

// The scripted answers and the record are the guard's: the commands' own confirmations, which
// come first, are answered "Да", and they, the save dialogs and the compare's warning are noted
// apart in `own`.
class SuitePrompter : public ScriptedPrompter {
public:
    // Texts and captions of prompts that the commands raise for themselves. They are kept out of
    // `records`, so that tests which count `records` or read its first entry see only what the
    // guard asked or told.
    QStringList own;
    // Answer given to the commands' own confirmations. The journal-erase test sets it false so
    // that the command stops at its own question before it touches the port.
    bool ownAnswer = true;

    bool ask(const QString& caption, const QString& text, MessageIcon icon,
             DefaultButton defaultButton) override {
        // The match is on exact texts. A changed confirmation wording would fall through to the
        // scripted answers, use up one of `answers` and show up in `records`, which shifts what
        // every test expects first.
        if (text == "Прочитать установки из ККМ?" || text == "Записать установки в ККМ?" ||
            text == "Стереть микросхему ЭЖ?") {
            own << text;
            return ownAnswer;
        }
        // Everything else is answered by the scripted answers and recorded there.
        return ScriptedPrompter::ask(caption, text, icon, defaultButton);
    }
    void tell(const QString& caption, const QString& text, MessageIcon icon) override {
        // The compare's warning is matched by its opening words only, so the rest of its text may
        // vary. It is noted in `own` and never reaches the scripted record.
        if (text.startsWith("Внимание! В процессе сравнения БФП")) {
            own << text;
            return;
        }
        ScriptedPrompter::tell(caption, text, icon);
    }
    SaveChoice saveFile(const QString& caption, const QString& dir, const QString& filter,
                        const SaveNaming& naming) override {
        // The base call decides the file name from `fileNames`. The newest entry of `records` is
        // then dropped and the caption noted in `own`, so a save dialog never counts as a guard
        // prompt.
        const SaveChoice choice = ScriptedPrompter::saveFile(caption, dir, filter, naming);
        records.removeLast();
        own << caption;
        return choice;
    }
};

// One program folder (all programs of the suite side by side) and one bench with a register, which
// can be stopped and started again on the state it keeps.
class Suite {
public:
    // The order matters. The fixture images must be in the program folder before any command looks
    // for its service firmware. The rig must exist before attach takes its ports and clock and
    // before install fills its flash and CPU.
    explicit Suite(Model model) : model_(model) {
        EXPECT_TRUE(writeFixtureImages(folder_.path()));
        platform.programFolder = folder_.path();
        platform.stateFolder = stateFolder_.path();
        platform.prompter = &prompter;
        rig_ = std::make_unique<BenchRig>(model_);
        attach();
        install(registerImage());
    }
    // A second bench on COM`portNumber`, with the register `name`, beside `first`: the programs run
    // from the same program folder with the same state folder.
    Suite(Model model, int portNumber, const QString& name, const Suite& first)
        : port(portNumber), model_(model) {
        // The second bench copies the first's folder paths but writes no fixture images, since the
        // first already did. The folders belong to the first Suite's temporary directories, which
        // remove themselves on destruction, so `first` must outlive this bench.
        platform.programFolder = first.platform.programFolder;
        platform.stateFolder = first.platform.stateFolder;
        platform.prompter = &prompter;
        // The port number is handed to the rig so that this bench's programmer answers on its own
        // COM port.
        rig_ = std::make_unique<BenchRig>(model_, port);
        attach();
        // The register gets a program image distinct by `name`. Tests can then tell the two
        // registers' programs, and their backups, apart.
        install(registerProgramImage(0x20000, name));
    }

    BenchRig& rig() { return *rig_; }
    // What the simulated CPU holds now. Tests compare it with the image taken before a command to
    // see whether the register kept or got back its own program.
    QByteArray cpu() const { return rig_->cpu().flash; }
    QString path(const QString& name) const { return QDir(platform.programFolder).filePath(name); }
    // The programs run from a second program folder from here on (the state folder stays).
    void moveToSecondFolder() {
        EXPECT_TRUE(writeFixtureImages(second_.path()));
        platform.programFolder = second_.path();
    }
    QString stateFolder() const { return platform.stateFolder; }
    // A missing, too long or non-regular file gives an empty array. readWholeFile leaves the
    // buffer as it was on failure, as the file tests require, and its result is ignored here. The
    // 1 MiB bound leaves room above the 8192-byte backups and the 200 KiB damaged record.
    QByteArray file(const QString& name) const {
        QByteArray b;
        readWholeFile(path(name), &b, nullptr, 1024 * 1024);
        return b;
    }
    bool exists(const QString& name) const { return QFile::exists(path(name)); }
    // A restore is pending somewhere in the suite (or something stands under a record's name).
    bool pending() const {
        // System entries are listed too. A FIFO or other non-regular entry standing under a
        // record's name therefore also counts as pending, which the FifoRecord case needs.
        return !QDir(platform.stateFolder)
                    .entryList({QStringLiteral("restore-*.pending")},
                               QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty();
    }
    FiscalBlock& fiscal() {
        // A 52-family rig has a board52; otherwise the fiscal block is taken from the Q47
        // code-frame board.
        return rig_->board52() ? rig_->board52()->fiscal() : rig_->q47CodeFrameBoard()->fiscal();
    }

    // The register's program into the CPU and the flash (Q47: banks 1 and 0; else 6 and 7).
    void install(const QByteArray& image) {
        // The Q47 takes the first half of the image in bank 1 and the second half in bank 0. The
        // 52 boards take them in banks 6 and 7. For a 52 board, bytes 0..0x10000 land at flash
        // offset 0x60000 and the next 0x10000 at 0x70000.
        const bool q47 = model_ == Model::Q47;
        QByteArray& flash = rig_->flash().bytes();
        flash.replace((q47 ? 1 : 6) * 0x10000, 0x10000, image.left(0x10000));
        flash.replace((q47 ? 0 : 7) * 0x10000, 0x10000, image.mid(0x10000, 0x10000));
        // The CPU is started on the first 0x2000 bytes only: the part that a backup keeps and a
        // write-back restores.
        rig_->startCpu(image.left(0x2000));
    }

    // The bench stops and starts again on the state it kept: every device afresh, the CPU runs
    // what its flash holds.
    void restart() {
        // The bench state goes into `state_`, a temporary folder apart from the program and state
        // folders. Reloading it therefore never touches the backup or the records.
        ASSERT_TRUE(rig_->saveState(state_.path()));
        rig_.reset();
        rig_ = std::make_unique<BenchRig>(model_, port);
        ASSERT_TRUE(rig_->loadState(state_.path()));
        // The CPU is started on what its flash holds, so a register left with a service firmware
        // or a half-written program starts on exactly that.
        rig_->startCpu(rig_->cpu().flash);
        // attach must run again. platform.ports and platform.clock still point into the rig that
        // was just destroyed.
        attach();
    }

    // The folders refuse to let a record of a pending restore go (EACCES); every other file goes.
    // With `refuse` false they let every file go again.
    void refuseRecordRemoval(bool refuse) {
        // The hook is cleared first, so `false` restores the platform's default removal. `true`
        // installs a removal that refuses only paths ending in ".pending" with EACCES and reports
        // any other unlink failure by its errno, with 0 meaning the file went.
        platform.removeFile = nullptr;
        if (refuse)
            platform.removeFile = [](const QString& path) {
                if (path.endsWith(QStringLiteral(".pending")))
                    return EACCES;
                return ::unlink(QFile::encodeName(path).constData()) == 0 ? 0 : errno;
            };
    }

    Platform platform;
    SuitePrompter prompter;
    // Read by runCommand both for the INI port it writes and for the fiscal read's port lambda. It
    // stays 1 for the first bench.
    int port = 1; // of the programmer and the service firmware

private:
    void attach() {
        // The platform's port and clock pointers point into the current rig, so they must be
        // renewed whenever the rig is rebuilt.
        platform.ports = &rig_->ports();
        platform.clock = &rig_->clock();
    }

    Model model_;
    QTemporaryDir folder_;
    QTemporaryDir second_;
    QTemporaryDir stateFolder_;
    // Holds the saved bench state across restart, apart from the guard's own state folder.
    QTemporaryDir state_;
    // Owned through a pointer so that restart can destroy the bench and build a fresh one on the
    // saved state.
    std::unique_ptr<BenchRig> rig_;
};

// The settings utility's status line, as a hook.
struct StatusView : preset::PresetView {
    // Forwards every status text to `onStatus`. runCommand uses certain texts as the point in the
    // command's work where the bench is stopped.
    void setStatus(const QString& text) override {
        if (onStatus)
            onStatus(text);
    }
    std::function<void(const QString&)> onStatus;
};

// The software service's indicators, as a hook.
struct IndicatorView : DeskView {
    // Forwards each indicator update. The desk commands are cut at a given status text, and for
    // the ROM read at a given gauge position.
    void showIndicators(const DeskIndicators& ind) override {
        if (onIndicators)
            onIndicators(ind);
    }
    std::function<void(const DeskIndicators&)> onIndicators;
};

struct NullView : BfpReadView {
    void setStatus(const QString&) override {}
    void showGauge(int, int) override {}
    // Only the gauge position is forwarded. The fiscal read is cut when it reaches 40; the other
    // view calls do nothing.
    void setGaugePosition(int position) override {
        if (onGauge)
            onGauge(position);
    }
    void hideGauge() override {}
    void readDone() override {}
    std::function<void(int)> onGauge;
};

// Runs the program's command once, as a program started afresh does; `midWork` is called once in
// the middle of the command's own work (after the service firmware answered).
bool runCommand(Program p, Suite& s, const std::function<void()>& midWork = {}) {
    // `called` makes `midWork` run at most once, even though the status, gauge or indicator that
    // triggers it may be reported again later in the same command.
    bool called = false;
    auto reach = [&] {
        if (!called && midWork) {
            called = true;
            midWork();
        }
    };
    switch (p) {
    case Program::FiscalView52TR_01:
    case Program::FiscalViewQ47: {
        const bool q47 = p == Program::FiscalViewQ47;
        BfpImage image;
        NullView view;
        view.onGauge = [&](int position) {
            if (position == 40)
                reach();
        };
        BfpReadSettings settings;
        // The Q47 read uses the P34P35 pin pair and the plain programmer profile. The 52TR-01 read
        // uses P32P33 and the 52TR-01 programmer profile.
        settings.pins = q47 ? BfpPins::P34P35 : BfpPins::P32P33;
        settings.programmerProfile = q47 ? LinkProfile::Programmer : LinkProfile::Programmer52TR01;
        // A lambda rather than a value, so the command reads the bench's port when it needs it.
        settings.portNumber = [&s] { return s.port; };
        settings.model = q47 ? CpuBackupGuard::Model::Q47 : CpuBackupGuard::Model::Tr52_01;
        // The guard takes this name as the program that kept the backup. The messages of other
        // programs quote it, as busyWords and the "saved by" text show.
        settings.program = QString::fromLatin1(programName(p));
        BfpReadCommand reader(s.platform, settings, image, view);
        return reader.ReadBfp();
    }
    case Program::PresetRead52TR:
    case Program::PresetRead52TR_01:
    case Program::PresetWrite52TR_01: {
        // One exchange serves both settings commands. `writing` picks both the method called and
        // the status text at which the work is cut.
        const bool writing = p == Program::PresetWrite52TR_01;
        const preset::PresetProfile& profile =
            preset::presetProfile(modelOf(p) == Model::Tr52_01 ? preset::PresetModel::Tr52_01
                                                               : preset::PresetModel::Tr52);
        IniFile ini(s.path(profile.iniFile));
        // Only a port other than 1 is written into the program's INI. On COM1 the INI is left as
        // the fixture folder has it.
        if (s.port != 1) {
            EXPECT_TRUE(ini.WriteInteger(preset::kIniSection, preset::kIniPort, s.port));
        }
        TMicroController link(s.platform, profile.program);
        StatusView view;
        preset::SettingsExchange exchange(profile, s.platform, link, ini, view);
        view.onStatus = [&](const QString& text) {
            // A write is cut when it reports the "НДС 3 ..." step and a read when it reports
            // "Налоги ...". Both come after the service firmware has answered.
            if (text == (writing ? "НДС 3 ..." : "Налоги ..."))
                reach();
        };
        preset::TKkmSettings settings = preset::startSettings(profile);
        const auto result =
            writing ? exchange.WriteSettings(settings) : exchange.ReadSettings(settings);
        return result == preset::SettingsExchange::Result::Done;
    }
    case Program::Desk52TRBfp:
    case Program::DeskQ47Rom:
    case Program::DeskQ47Erase: {
        // Desk52TRBfp uses the 52TR desk profile; both Q47 commands share the Q47 one.
        const DeskProfile& profile =
            deskProfile(p == Program::Desk52TRBfp ? DeskModel::Tr52 : DeskModel::Q47);
        IniFile ini(s.path(profile.iniFile));
        if (s.port != 1) {
            EXPECT_TRUE(ini.WriteInteger(profile.section, profile.portKey, s.port));
        }
        ComparisonReport report;
        IndicatorView view;
        DeskCommands commands(profile, s.platform, ini, report, view);
        view.onIndicators = [&](const DeskIndicators& ind) {
            // Each desk command has its own cut point. The BFP compare is cut at the profile's
            // block step, the ROM read at its read step once the gauge reads 100, and the erase at
            // its erase status text.
            if ((p == Program::Desk52TRBfp && ind.statText == profile.bfpBlockStep) ||
                (p == Program::DeskQ47Rom && ind.statText == profile.romReadStep &&
                 ind.gaugePos == 100) ||
                (p == Program::DeskQ47Erase && ind.statText == "Стирание микросхемы ЭЖ ..."))
                reach();
        };
        if (p == Program::Desk52TRBfp) {
            // The fiscal block and the BFP7.bin reference are given the same 2048 bytes of 0x3C.
            // The compare therefore has a reference file to read and nothing to report as a
            // difference.
            s.fiscal().program() = QByteArray(2048, char(0x3C));
            writeFileAtomic(s.path("BFP7.bin"), s.fiscal().program());
            return commands.CompBFP();
        }
        if (p == Program::DeskQ47Rom) {
            // The name handed to the ROM read's save dialog.
            s.prompter.fileNames = {s.path("flash.bin")};
            return commands.ReadROM();
        }
        return commands.ClearEM();
    }
    }
    // Reached only for a value outside the enumeration.
    return false;
}

// Google Test finds this by argument-dependent lookup and prints the program's name, rather than a
// number, in failure messages and parameter listings.
void PrintTo(Program p, std::ostream* os) {
    *os << programName(p);
}

// Where the first run of LineDies is cut: while the service firmware goes in, during the command's
// own work, or while the register's program is written back.
enum class Step { ServiceFirmwareLoad, OwnWork, Restore };

const char* stepName(Step s) {
    switch (s) {
    case Step::ServiceFirmwareLoad:
        return "ServiceFirmwareLoad";
    case Step::OwnWork:
        return "OwnWork";
    case Step::Restore:
        break;
    }
    return "Restore";
}

void PrintTo(Step s, std::ostream* os) {
    *os << stepName(s);
}

// The bench stops once `pages` more pages have gone into the CPU.
void stopAfterPagesWritten(Suite& s, int pages) {
    // The counter lives in a shared_ptr so that it outlives this function inside the hook. Only
    // written pages count down. With `pages` 12, the twelfth written page kills the line. Later
    // pages drive the counter below zero and never fire again. Any earlier onPage hook is
    // replaced.
    auto left = std::make_shared<int>(pages);
    BenchRig& rig = s.rig();
    rig.adapter().onPage = [&rig, left](int, bool written) {
        if (written && --*left == 0)
            rig.line().dead = true;
    };
}

// Every told text in one line, joined by " | ", for failure messages.
QString toldText(const Suite& s) {
    return s.prompter.told().join(" | ");
}

// The pages written into the bench's CPU from here on.
std::shared_ptr<int> countWrites(Suite& s) {
    // A written flag adds 1 and a read adds 0. The hook replaces any earlier one, so it must be
    // installed after any hook the test still needs, and only pages from then on are counted.
    auto written = std::make_shared<int>(0);
    s.rig().adapter().onPage = [written](int, bool w) { *written += w; };
    return written;
}

// Lists regular files only. A dated copy that is a FIFO is missed here, which is why the Damaged
// test lists with System entries itself.
QStringList filesIn(const Suite& s, const QString& pattern) {
    return QDir(s.path(".")).entryList({pattern}, QDir::Files);
}

// Records are looked for in the state folder, not the program folder. With none, the expectation
// fails and an empty path comes back, so later reads of it fail instead of picking some other
// file.
QString onlyRecord(const Suite& s) {
    const QStringList records =
        QDir(s.stateFolder()).entryList({QStringLiteral("restore-*.pending")}, QDir::Files);
    EXPECT_EQ(records.size(), 1) << records.join(",").toStdString();
    return records.isEmpty() ? QString() : QDir(s.stateFolder()).filePath(records.first());
}

using Case = std::tuple<Program, Step>;

class LineDies : public ::testing::TestWithParam<Case> {};

// The first run is cut at the chosen step. The second run, on a restarted bench, must offer the
// backup first, write it back, end the restore and then carry out the command.
TEST_P(LineDies, TheNextRunGivesTheRegisterItsOwnProgramBack) {
    const auto [program, step] = GetParam();
    Suite s(modelOf(program));
    const QByteArray own = s.cpu();
    const QString backup = backupOf(program);
    // Native separators, because the messages quote the backup path in that form.
    const QString backupPath = QDir::toNativeSeparators(s.path(backup));

    // The first run: the bench stops in the middle of the step.
    std::function<void()> midWork;
    // A service firmware of 0x2000 bytes is 32 pages of 256 bytes. So 12 pages cuts its load part
    // way. For Restore, 32 + 15 lets the whole service firmware in and then cuts the write-back
    // after 15 of the program's 32 pages.
    if (step == Step::ServiceFirmwareLoad)
        stopAfterPagesWritten(s, 12);
    else if (step == Step::Restore)
        stopAfterPagesWritten(s, 32 + 15); // the service firmware, then part of the program
    else
        midWork = [&s] { s.rig().line().dead = true; };
    EXPECT_FALSE(runCommand(program, s, midWork));
    // Whichever the step, the CPU must no longer hold the register's program. Otherwise the case
    // would not test a restore at all.
    ASSERT_NE(s.cpu(), own) << "the register kept its program";
    ASSERT_FALSE(s.prompter.told().isEmpty());
    const QString last = s.prompter.told().last();
    EXPECT_TRUE(last.contains("В ККМ нет работоспособной программы")) << last.toStdString();
    EXPECT_TRUE(last.contains(backupPath)) << last.toStdString();
    // The backup keeps the register's program, and a record of the restore waits in the state
    // folder.
    EXPECT_EQ(s.file(backup), own);
    EXPECT_TRUE(s.pending());

    // The second run on the bench started again: the program is offered back first.
    s.restart();
    // Cleared so that the first record of the second run is the guard's offer and not a leftover
    // from the first run.
    s.prompter.records.clear();
    ASSERT_TRUE(runCommand(program, s)) << toldText(s).toStdString();
    ASSERT_FALSE(s.prompter.records.isEmpty());
    const ScriptedPrompter::Record& first = s.prompter.records.first();
    EXPECT_EQ(first.kind, ScriptedPrompter::Record::Ask);
    EXPECT_EQ(first.caption, "Подтверждение");
    EXPECT_TRUE(first.text.contains("ККМ осталась без своей программы"))
        << first.text.toStdString();
    EXPECT_TRUE(first.text.contains(backupPath));
    EXPECT_EQ(s.cpu(), own);
    EXPECT_FALSE(s.pending());
    // Once written back, a Q47 backup is removed, while a 52-family backup stays beside the
    // program.
    if (modelOf(program) == Model::Q47)
        EXPECT_FALSE(s.exists(backup));
    else
        EXPECT_EQ(s.file(backup), own);
    // No message of the second run may still claim that the register has no working program.
    for (const QString& text : s.prompter.told())
        EXPECT_FALSE(text.contains("нет работоспособной")) << text.toStdString();
    // Every restore has ended, and no lock file is left behind.
    EXPECT_TRUE(QDir(s.stateFolder()).entryList({"restore-*"}, QDir::AllEntries).isEmpty())
        << QDir(s.stateFolder()).entryList({"restore-*"}, QDir::AllEntries).join(",").toStdString();
}

// Six programs times three steps gives 18 cases. Each is named program_step by the lambda below.
INSTANTIATE_TEST_SUITE_P(
    Programs, LineDies,
    ::testing::Combine(::testing::Values(Program::FiscalView52TR_01, Program::PresetRead52TR,
                                         Program::PresetWrite52TR_01, Program::Desk52TRBfp,
                                         Program::DeskQ47Rom, Program::DeskQ47Erase),
                       ::testing::Values(Step::ServiceFirmwareLoad, Step::OwnWork, Step::Restore)),
    [](const auto& info) {
        return std::string(programName(std::get<0>(info.param))) + "_" +
               stepName(std::get<1>(info.param));
    });

// --- no restore pending ----------------------------------------------------------------------

// What a CPU without a register program may hold: the service firmware a fresh bench starts with,
// nothing, or the first pages of a service firmware.
enum class Content { FreshBench, Erased, HalfServiceFirmware };

const char* contentName(Content c) {
    switch (c) {
    case Content::FreshBench:
        return "FreshBench";
    case Content::Erased:
        return "Erased";
    case Content::HalfServiceFirmware:
        break;
    }
    return "HalfServiceFirmware";
}

void PrintTo(Content c, std::ostream* os) {
    *os << contentName(c);
}

// The service firmware is chosen by model. The half case keeps its first 12 pages of 256 bytes and
// pads the remaining 20 with 0xFF, 32 pages or 0x2000 bytes in all, as if a load had been cut
// after 12 pages.
QByteArray contentOf(Content c, Model model) {
    const QByteArray fw = fixtureImageNamed(model == Model::Q47       ? "kia_velq47.052"
                                            : model == Model::Tr52_01 ? "kia52tr_01.052"
                                                                      : "kia52tr.052");
    switch (c) {
    case Content::FreshBench:
        return fw;
    case Content::Erased:
        return QByteArray(0x2000, char(0xFF));
    case Content::HalfServiceFirmware:
        break;
    }
    return fw.left(12 * 256) + QByteArray(20 * 256, char(0xFF));
}

class NoRegisterProgram : public ::testing::TestWithParam<std::tuple<Program, Content>> {};

// A CPU without a register program, and nothing pending for this folder. The command must refuse
// and tell the user, and it must write neither the CPU nor the stale backup that another register
// left.
TEST_P(NoRegisterProgram, IsToldAndAStaleBackupOfAnotherRegisterIsNeverWritten) {
    const auto [program, content] = GetParam();
    Suite s(modelOf(program));
    const QString backup = backupOf(program);
    // Left by register A after a successful command; this is register B.
    const QByteArray other = registerProgramImage(0x2000, QStringLiteral("register A"));
    ASSERT_TRUE(writeFileAtomic(s.path(backup), other));
    const QByteArray inCpu = contentOf(content, modelOf(program));
    s.rig().startCpu(inCpu);
    int written = 0;
    // Installed before the command, so any page written at all, even a service firmware load,
    // makes the count non-zero.
    s.rig().adapter().onPage = [&written](int, bool w) { written += w; };

    EXPECT_FALSE(runCommand(program, s));
    ASSERT_FALSE(s.prompter.told().isEmpty());
    const QString last = s.prompter.told().last();
    EXPECT_TRUE(last.startsWith("В ККМ нет работоспособной программы")) << last.toStdString();
    // Desk programs name the command to use in quotes; the others name the FirmwareDesk program.
    EXPECT_TRUE(last.contains(isDesk(program) ? "командой \"" : "программы FirmwareDesk"))
        << last.toStdString();
    EXPECT_EQ(written, 0);
    EXPECT_EQ(s.cpu(), inCpu);
    EXPECT_EQ(s.file(backup), other);
    EXPECT_FALSE(s.pending());
}

// Four programs times three contents gives 12 cases.
INSTANTIATE_TEST_SUITE_P(
    Programs, NoRegisterProgram,
    ::testing::Combine(::testing::Values(Program::FiscalView52TR_01, Program::PresetRead52TR,
                                         Program::Desk52TRBfp, Program::DeskQ47Erase),
                       ::testing::Values(Content::FreshBench, Content::Erased,
                                         Content::HalfServiceFirmware)),
    [](const auto& info) {
        return std::string(programName(std::get<0>(info.param))) + "_" +
               contentName(std::get<1>(info.param));
    });

// --- a failure before the CPU is touched -----------------------------------------------------

class BeforeTheCpuIsTouched : public ::testing::TestWithParam<Program> {};

// Two passes, with and without an earlier backup. In both, a refused programming mode after the
// read must leave the CPU and the backup file as they were, with no restore pending.
TEST_P(BeforeTheCpuIsTouched, AFailedServiceFirmwareLoadLeavesCpuAndFilesAsTheyWere) {
    const Program program = GetParam();
    Suite s(modelOf(program));
    const QByteArray own = s.cpu();
    const QString backup = backupOf(program);
    const QByteArray earlier = registerProgramImage(0x2000, QStringLiteral("an earlier backup"));
    ASSERT_TRUE(writeFileAtomic(s.path(backup), earlier));
    // The CPU's program has been read; then the CPU refuses the programming mode.
    BenchRig& rig = s.rig();
    // The read pass reports pages with `written` false. Once page 31 has been read, the adapter
    // refuses to enable programming, so the backup has been taken but the service firmware cannot
    // go in.
    rig.adapter().onPage = [&rig](int page, bool written) {
        if (!written && page == 31)
            rig.adapter().setNoEnable(true);
    };
    EXPECT_FALSE(runCommand(program, s));
    ASSERT_FALSE(s.prompter.told().isEmpty());
    // Exactly the programmer's own text for a CPU access error, so the guard adds nothing after
    // it.
    EXPECT_EQ(s.prompter.told().last(), T52TRProg::errorText(ErrCpuAccess));
    EXPECT_EQ(s.cpu(), own);
    EXPECT_EQ(s.file(backup), earlier);
    EXPECT_FALSE(s.pending());

    // Without an earlier backup none is left behind either.
    QFile::remove(s.path(backup));
    // Enable is allowed again so the second pass can read. The hook is still installed and refuses
    // again after the read of page 31.
    rig.adapter().setNoEnable(false);
    s.prompter.records.clear();
    EXPECT_FALSE(runCommand(program, s));
    EXPECT_EQ(s.prompter.told().last(), T52TRProg::errorText(ErrCpuAccess));
    EXPECT_FALSE(s.exists(backup));
    EXPECT_FALSE(s.pending());
    EXPECT_EQ(s.cpu(), own);
}

INSTANTIATE_TEST_SUITE_P(Programs, BeforeTheCpuIsTouched,
                         ::testing::Values(Program::FiscalView52TR_01, Program::PresetRead52TR,
                                           Program::PresetWrite52TR_01, Program::Desk52TRBfp,
                                           Program::DeskQ47Rom, Program::DeskQ47Erase),
                         [](const auto& info) { return std::string(programName(info.param)); });

// --- the offer ---------------------------------------------------------------------------------

// The bench stops in the middle of a read (FiscalView) and starts again.
void leaveWithoutProgram(Suite& s, Program program = Program::FiscalView52TR_01) {
    // The line dies at the program's cut point, which lies after the service firmware has
    // answered. After restart the register runs the service firmware, and the cleared records make
    // the guard's offer come first.
    EXPECT_FALSE(runCommand(program, s, [&s] { s.rig().line().dead = true; }));
    s.restart();
    s.prompter.records.clear();
}

// The service firmware file the program's command loads into the CPU.
QString serviceFirmwareOf(Program p) {
    // Desk programs take their firmware name from the desk profile for their model; every other
    // program uses kia.052.
    switch (p) {
    case Program::Desk52TRBfp:
        return deskProfile(DeskModel::Tr52).codeFrameFirmware;
    case Program::DeskQ47Rom:
    case Program::DeskQ47Erase:
        return deskProfile(DeskModel::Q47).q47Firmware;
    default:
        return QStringLiteral("kia.052");
    }
}

class MissingServiceFirmware : public ::testing::TestWithParam<Program> {};

// The service firmware's absence must be found before the pending restore is offered and before a
// byte goes out on the port. The record, the backup and the CPU stay exactly as the cut left them.
TEST_P(MissingServiceFirmware, IsToldBeforeAPendingRestoreIsOfferedOrThePortTouched) {
    const Program program = GetParam();
    Suite s(modelOf(program));
    leaveWithoutProgram(s, program);
    const QString record = onlyRecord(s);
    QByteArray kept;
    ASSERT_TRUE(readWholeFile(record, &kept));
    const QByteArray left = s.cpu();
    const QByteArray backup = s.file(backupOf(program));

    ASSERT_TRUE(QFile::remove(s.path(serviceFirmwareOf(program))));
    // The line's log is cleared, so an empty log afterwards shows that this command sent nothing.
    s.rig().line().clearLog();
    EXPECT_FALSE(runCommand(program, s));
    // The missing file is the only message; no offer comes before it.
    EXPECT_EQ(s.prompter.told(), QStringList{"Не найден файл " + serviceFirmwareOf(program)});
    EXPECT_TRUE(s.rig().line().loggedBytes(true).isEmpty());
    QByteArray after;
    ASSERT_TRUE(readWholeFile(record, &after));
    EXPECT_EQ(after, kept);
    EXPECT_EQ(s.file(backupOf(program)), backup);
    EXPECT_EQ(s.cpu(), left);
}

INSTANTIATE_TEST_SUITE_P(Programs, MissingServiceFirmware,
                         ::testing::Values(Program::FiscalView52TR_01, Program::PresetRead52TR,
                                           Program::PresetWrite52TR_01, Program::Desk52TRBfp,
                                           Program::DeskQ47Rom, Program::DeskQ47Erase),
                         [](const auto& info) { return std::string(programName(info.param)); });

// With the answer "Нет", the program reads but writes nothing, and the restore stays offered. A
// write-back cut after 10 pages also keeps the backup and the record. Only the write-back that
// completes ends the restore.
TEST(PendingRestore, NoOrACutWriteBackKeepTheBackupUntilTheProgramIsBack) {
    Suite s(Model::Tr52_01);
    const QByteArray own = s.cpu();
    leaveWithoutProgram(s);
    const QByteArray left = s.cpu();
    ASSERT_NE(left, own);

    // "Нет": nothing is written (the CPU is only read, to class its pages), the offer stays.
    int written = 0;
    s.rig().adapter().onPage = [&written](int, bool w) { written += w; };
    s.prompter.answers = {false};
    EXPECT_FALSE(runCommand(Program::FiscalView52TR_01, s));
    // Only the offer itself is recorded; refusing it adds no further message.
    EXPECT_EQ(s.prompter.records.size(), 1);
    EXPECT_EQ(written, 0);
    // Reset so the next part counts from zero for its cut.
    written = 0;
    EXPECT_EQ(s.cpu(), left);
    EXPECT_EQ(s.file("Tempi.bin"), own);
    EXPECT_TRUE(s.pending());

    // The other program that keeps "Tempi.bin" makes the same offer; its write-back is cut.
    BenchRig& rig = s.rig();
    rig.adapter().onPage = [&rig, &written](int, bool w) {
        // The tenth written page kills the line part way through the write-back.
        if (w && ++written == 10)
            rig.line().dead = true;
    };
    s.prompter.records.clear();
    EXPECT_FALSE(runCommand(Program::PresetWrite52TR_01, s));
    // The cut write-back gives exactly one message, and it says the register has no working
    // program.
    ASSERT_EQ(s.prompter.told().size(), 1);
    EXPECT_TRUE(s.prompter.told().at(0).contains("В ККМ нет работоспособной программы"));
    EXPECT_EQ(s.file("Tempi.bin"), own);
    EXPECT_TRUE(s.pending());

    // Started again: the program comes back, and the command runs.
    s.restart();
    s.prompter.records.clear();
    ASSERT_TRUE(runCommand(Program::PresetWrite52TR_01, s)) << toldText(s).toStdString();
    EXPECT_EQ(s.cpu(), own);
    EXPECT_FALSE(s.pending());
}

// --- a damaged record or backup --------------------------------------------------------------

enum class Damage {
    // Each kind of damage must give its own reason in the offer, with the default answer "Нет".
    TamperedBackup,
    TruncatedBackup,
    FifoBackup,
    EmptyRecord,
    OversizedRecord,
    ShortSha1,
    FifoRecord,
};

struct DamageCase {
    Damage damage;
    const char* name;
    // Holds `<backup>` and `<record>` placeholders, which the test replaces with the native paths
    // before comparing.
    const char* told; // after "Предыдущая команда не была завершена, но "
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class Damaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, IsToldByWhatIsWrongAndOnYesKeptAsItIsUnderADatedNameWhileTheCommandRuns) {
    const DamageCase c = GetParam();
    Suite s(Model::Tr52_01);
    leaveWithoutProgram(s);
    const QString record = onlyRecord(s);
    QByteArray backup = s.file("Tempi.bin");
    QByteArray recordText;
    ASSERT_TRUE(readWholeFile(record, &recordText));
    switch (c.damage) {
    case Damage::TamperedBackup:
        // One bit of byte 100 is flipped. The size stays 8192 and only the recorded SHA-1 no
        // longer matches.
        backup[100] = char(backup[100] ^ 0x01);
        break;
    case Damage::TruncatedBackup:
        // Cutting to 100 bytes gives the size message "100 байт, а не 8192".
        backup = backup.left(100);
        break;
    case Damage::EmptyRecord:
        recordText.clear();
        break;
    // 200 * 1024 = 204800 bytes, more than the 1 MiB-bounded Suite::file would refuse? No: well
    // under 1 MiB, but long enough that the command refuses to read it as a record.
    case Damage::OversizedRecord:
        // Longer than a record may be, and than a file the suite reads whole.
        recordText = QByteArray(200 * 1024, 'x');
        break;
    case Damage::ShortSha1:
        // The regex keeps 39 of the 40 hex digits of the SHA-1 and drops the last, so the checksum
        // has the wrong length.
        recordText = QString::fromUtf8(recordText)
                         .replace(QRegularExpression("(SHA1=[0-9a-f]{39})[0-9a-f]"), "\\1")
                         .toUtf8();
        break;
    case Damage::FifoBackup:
    case Damage::FifoRecord:
        break;
    }
    // Both files are written back in their damaged form. The FIFO cases rewrite them unchanged and
    // then replace one of them below.
    ASSERT_TRUE(writeFileAtomic(s.path("Tempi.bin"), backup));
    ASSERT_TRUE(writeFileAtomic(record, recordText));
    // A FIFO in place of a file: nothing may block on it or take it for missing.
    const QString fifo = c.damage == Damage::FifoBackup   ? s.path("Tempi.bin")
                         : c.damage == Damage::FifoRecord ? record
                                                          : QString();
    if (!fifo.isEmpty()) {
        ASSERT_TRUE(QFile::remove(fifo));
        // The FIFO takes the place of the file under the same name, with owner-only rights.
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    }
    // The register on the line holds a working program of its own.
    s.install(registerProgramImage(0x20000, QStringLiteral("register B")));
    // The register now runs a working program of its own. The offer is therefore about the damaged
    // files, not about a missing program.
    const QByteArray own = s.cpu();
    const QString start = QStringLiteral("Предыдущая команда не была завершена, но ") +
                          QString::fromUtf8(c.told)
                              .replace("<backup>", QDir::toNativeSeparators(s.path("Tempi.bin")))
                              .replace("<record>", QDir::toNativeSeparators(record));

    // "Нет": the command ends before it touches the register or a file.
    s.rig().adapter().clearFrames();
    // Frames are cleared just above, so an empty frame list afterwards shows that nothing went out
    // on the line.
    s.prompter.answers = {false};
    EXPECT_FALSE(runCommand(Program::PresetWrite52TR_01, s));
    ASSERT_EQ(s.prompter.records.size(), 1) << toldText(s).toStdString();
    const ScriptedPrompter::Record& question = s.prompter.records.first();
    EXPECT_EQ(question.kind, ScriptedPrompter::Record::Ask);
    // For damaged files the offer's default button is "Нет".
    EXPECT_EQ(question.defaultButton, DefaultButton::No);
    EXPECT_TRUE(question.text.startsWith(start)) << question.text.toStdString();
    EXPECT_TRUE(question.text.contains("\"Запись программного обеспечения в ККМ\""));
    EXPECT_TRUE(s.rig().adapter().frames().empty());
    // A FIFO backup cannot be read back through Suite::file, so its content is not compared.
    if (c.damage != Damage::FifoBackup) {
        EXPECT_EQ(s.file("Tempi.bin"), backup);
    }
    EXPECT_TRUE(s.pending());

    // "Да": the backup and the record kept as they are under a dated name; the command runs.
    s.prompter.records.clear();
    // With the default answers this time, the damaged pair is set aside under a dated name, and
    // the command then runs and keeps a fresh backup of the register's own program.
    ASSERT_TRUE(runCommand(Program::PresetWrite52TR_01, s)) << toldText(s).toStdString();
    EXPECT_EQ(s.cpu(), own);
    EXPECT_FALSE(s.pending());
    // System entries are listed, so a FIFO moved aside is counted too.
    const QStringList aside =
        QDir(s.path(".")).entryList({"Tempi-*.bin"}, QDir::AllEntries | QDir::System);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(s.file("Tempi.bin"), own);
    if (c.damage == Damage::FifoBackup) {
        // The FIFO moved aside keeps its kind and is not copied into a regular file.
        EXPECT_TRUE(QFileInfo(s.path(aside.first())).exists());
        EXPECT_FALSE(QFileInfo(s.path(aside.first())).isFile());
    } else {
        EXPECT_EQ(s.file(aside.first()), backup);
    }
    if (c.damage == Damage::FifoRecord) {
        // What is no file to copy keeps its folder, under a name no command takes for a record.
        const QStringList kept =
            QDir(s.stateFolder()).entryList({"restore-*.txt"}, QDir::AllEntries | QDir::System);
        // A FIFO record is moved within the state folder under a ".txt" name, which the ".pending"
        // pattern never matches.
        ASSERT_EQ(kept.size(), 1) << kept.join(",").toStdString();
        EXPECT_FALSE(QFileInfo(QDir(s.stateFolder()).filePath(kept.first())).isFile());
    } else {
        // A regular record is kept beside the dated backup, under its name with ".txt" added.
        EXPECT_EQ(s.file(aside.first() + ".txt"), recordText);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Damaged,
    ::testing::Values(
        DamageCase{
            Damage::TamperedBackup, "TamperedBackup",
            "файл <backup> с программой ЦП ККМ повреждён: его содержимое не совпадает с записью"},
        DamageCase{Damage::TruncatedBackup, "TruncatedBackup",
                   "файл <backup> с программой ЦП ККМ повреждён: его размер 100 байт, а не 8192"},
        DamageCase{Damage::FifoBackup, "FifoBackup",
                   "файл <backup> с программой ЦП ККМ не читается: это канал (FIFO), а не "
                   "обычный файл"},
        DamageCase{Damage::EmptyRecord, "EmptyRecord", "запись <record> о программе ЦП ККМ пуста"},
        DamageCase{Damage::OversizedRecord, "OversizedRecord",
                   "запись <record> о программе ЦП ККМ не читается"},
        DamageCase{Damage::ShortSha1, "ShortSha1",
                   "запись <record> о программе ЦП ККМ повреждена: контрольная сумма SHA-1"},
        DamageCase{Damage::FifoRecord, "FifoRecord",
                   "запись <record> о программе ЦП ККМ не читается: это канал (FIFO), а не "
                   "обычный файл"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the disk refuses the backup ------------------------------------------------------------

enum class KeptFile { Backup, Record };

// Six programs, three write stages and two files give 36 cases.
class DiskRefuses : public ::testing::TestWithParam<std::tuple<Program, FileWriteStage, KeptFile>> {
};

TEST_P(DiskRefuses, BeforeTheCpuIsTouchedTheCommandStopsAndTheFilesStayAsTheyWere) {
    const auto [program, stage, file] = GetParam();
    Suite s(modelOf(program));
    const QByteArray own = s.cpu();
    const QString backup = backupOf(program);
    const QByteArray earlier = registerProgramImage(0x2000, QStringLiteral("an earlier backup"));
    ASSERT_TRUE(writeFileAtomic(s.path(backup), earlier));
    // The destructor clears the fault hook however the test ends, including an ASSERT that returns
    // early, so other tests write normally.
    struct FaultScope {
        ~FaultScope() { setFileWriteFaultForTests({}); }
    } scope;
    // The bindings are captured by copy into named variables, because C++17 lambdas cannot capture
    // structured bindings. The hook fails with ENOSPC only for the chosen file at the chosen stage
    // and lets every other write through.
    setFileWriteFaultForTests([&, stage = stage, file = file](const QString& path,
                                                              FileWriteStage at) {
        const bool target = file == KeptFile::Backup ? path.endsWith(backup)
                                                     : path.endsWith(QStringLiteral(".pending"));
        return target && at == stage ? ENOSPC : 0;
    });
    // Not reset between the two passes, so zero at the end means neither pass wrote a page.
    int written = 0;
    s.rig().adapter().onPage = [&written](int, bool w) { written += w; };
    // Over an earlier backup, then with none: the earlier one stays, and none is left behind.
    for (bool existing : {true, false}) {
        // The first pass has an earlier backup to keep intact. The second removes it and checks
        // that no new one is left behind.
        if (!existing)
            QFile::remove(s.path(backup));
        s.prompter.records.clear();
        EXPECT_FALSE(runCommand(program, s));
        ASSERT_FALSE(s.prompter.told().isEmpty());
        EXPECT_TRUE(s.prompter.told().last().startsWith("Не удалось"))
            << s.prompter.told().last().toStdString();
        EXPECT_EQ(written, 0);
        EXPECT_EQ(s.cpu(), own);
        if (existing)
            EXPECT_EQ(s.file(backup), earlier);
        else
            EXPECT_FALSE(s.exists(backup));
        EXPECT_FALSE(s.pending());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, DiskRefuses,
    ::testing::Combine(::testing::Values(Program::FiscalView52TR_01, Program::PresetRead52TR,
                                         Program::PresetWrite52TR_01, Program::Desk52TRBfp,
                                         Program::DeskQ47Rom, Program::DeskQ47Erase),
                       ::testing::Values(FileWriteStage::Write, FileWriteStage::Flush,
                                         FileWriteStage::Commit),
                       ::testing::Values(KeptFile::Backup, KeptFile::Record)),
    [](const auto& info) {
        // The stage enumerator is spelled out by hand so that each case has a readable, unique
        // name.
        const FileWriteStage stage = std::get<1>(info.param);
        return std::string(programName(std::get<0>(info.param))) + "_" +
               (stage == FileWriteStage::Write   ? "Write"
                : stage == FileWriteStage::Flush ? "Flush"
                                                 : "Commit") +
               (std::get<2>(info.param) == KeptFile::Backup ? "_Backup" : "_Record");
    });

TEST(KeptFiles, AreTheOwnersAloneAndTheRecordSaysWhereTheProgramCameFrom) {
    Suite s(Model::Tr52);
    const QByteArray own = s.cpu();
    // The BFP compare is cut after the service firmware has answered, which leaves a backup and a
    // record behind.
    EXPECT_FALSE(runCommand(Program::Desk52TRBfp, s, [&s] { s.rig().line().dead = true; }));
    const QStringList records =
        QDir(s.stateFolder()).entryList({QStringLiteral("restore-*.pending")}, QDir::Files);
    ASSERT_EQ(records.size(), 1);
    const QString record = QDir(s.stateFolder()).filePath(records.first());
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    for (const QString& path : {s.path("Temps.bin"), record}) {
        const auto p = QFile::permissions(path);
        // No group or other bit may be set, on either the backup or the record.
        EXPECT_EQ(p & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                       QFileDevice::WriteOther),
                  QFileDevice::Permissions())
            << path.toStdString();
        EXPECT_EQ(p & ownerOnly, ownerOnly);
    }
    // The next command shows where the program came from.
    s.restart();
    s.prompter.records.clear();
    // A program of the other family makes the offer. It must still quote the desk program's
    // backup, the model, today's date and the SHA-1 in upper-case hex.
    ASSERT_TRUE(runCommand(Program::PresetRead52TR, s)) << toldText(s).toStdString();
    const QString offer = s.prompter.records.first().text;
    EXPECT_TRUE(offer.startsWith("Предыдущая команда не была завершена: ККМ осталась без своей "
                                 "программы."))
        << offer.toStdString();
    EXPECT_TRUE(offer.contains(QDir::toNativeSeparators(s.path("Temps.bin"))));
    EXPECT_TRUE(offer.contains("Модель ККМ: 52TR\r\n")) << offer.toStdString();
    EXPECT_TRUE(offer.contains(QDateTime::currentDateTime().toString("dd.MM.yyyy")));
    // The hex digest is upper-cased to match the form the offer shows.
    EXPECT_TRUE(offer.contains(
        QString::fromLatin1(QCryptographicHash::hash(own, QCryptographicHash::Sha1).toHex())
            .toUpper()));
    EXPECT_EQ(s.cpu(), own);
}

// PresetTool52TR's settings read, cut once it has read the register's network number: the
// register is left with the service firmware. The settings as read.
preset::TKkmSettings cutSettingsRead(Suite& s) {
    // The settings read is cut when it reports "Подвал ...". By then the network number has been
    // read into `settings`, which the callers check against the record.
    const preset::PresetProfile& profile = preset::presetProfile(preset::PresetModel::Tr52);
    preset::TKkmSettings settings = preset::startSettings(profile);
    IniFile ini(s.path(profile.iniFile));
    TMicroController link(s.platform, profile.program);
    StatusView view;
    preset::SettingsExchange exchange(profile, s.platform, link, ini, view);
    view.onStatus = [&s](const QString& text) {
        if (text == "Подвал ...")
            s.rig().line().dead = true;
    };
    // The cut must make the read report Failed, while `settings` keeps what it had read.
    EXPECT_EQ(exchange.ReadSettings(settings), preset::SettingsExchange::Result::Failed);
    return settings;
}

TEST(KeptFiles, TheRecordOfASettingsReadNamesTheNetworkNumberItRead) {
    Suite s(Model::Tr52);
    const preset::TKkmSettings settings = cutSettingsRead(s);
    s.restart();
    s.prompter.records.clear();
    ASSERT_TRUE(runCommand(Program::Desk52TRBfp, s)) << toldText(s).toStdString();
    const QString offer = s.prompter.records.first().text;
    // The record written by the cut settings read carries the station number it read, and the
    // offer repeats it.
    EXPECT_TRUE(offer.contains(QStringLiteral("Сетевой номер ККМ: %1\r\n").arg(settings.StationNo)))
        << offer.toStdString();
}

TEST(KeptFiles, ARecordLeftBesideTheBackupByAnEarlierBuildIsOfferedAndEnds) {
    // The earlier build had no state folder: the user may have none yet.
    for (const bool stateFolderMade : {true, false}) {
        // Run both with the state folder already there and with a path under it that does not
        // exist yet.
        SCOPED_TRACE(stateFolderMade ? "state folder made" : "no state folder yet");
        Suite s(Model::Tr52_01);
        const QByteArray own = s.cpu();
        leaveWithoutProgram(s);
        for (const QString& name :
             QDir(s.stateFolder()).entryList({QStringLiteral("restore-*.pending")}, QDir::Files))
            ASSERT_TRUE(QFile::remove(QDir(s.stateFolder()).filePath(name)));
        if (!stateFolderMade)
            s.platform.stateFolder = QDir(s.stateFolder()).filePath("state/kkm-suite");
        // Lower-case hex SHA-1 of the register's own program, as the old record format holds it.
        const QString sha1 =
            QString::fromLatin1(QCryptographicHash::hash(own, QCryptographicHash::Sha1).toHex());
        // An old-style record next to the backup in the program folder, with LF line ends and no
        // model or folder keys.
        ASSERT_TRUE(
            writeFileAtomic(s.path("Tempi.bin.pending"),
                            QStringLiteral("[Restore]\nBackup=Tempi.bin\nSize=8192\nSHA1=%1\n")
                                .arg(sha1)
                                .toLatin1()));
        ASSERT_TRUE(runCommand(Program::PresetWrite52TR_01, s)) << toldText(s).toStdString();
        EXPECT_TRUE(
            s.prompter.records.first().text.startsWith("Предыдущая команда не была завершена"));
        EXPECT_EQ(s.cpu(), own);
        // The old record is removed once the program is back, and the state folder exists
        // afterwards even where it was missing.
        EXPECT_FALSE(s.exists("Tempi.bin.pending"));
        EXPECT_FALSE(s.pending());
        EXPECT_TRUE(QFileInfo(s.stateFolder()).isDir());
    }
}

// --- another register on the line ------------------------------------------------------------

TEST(AnotherRegister, ItsProgramIsNeverOverwrittenAndTheBackupIsSetAsideOnRequest) {
    Suite s(Model::Tr52_01);
    const QByteArray ownA = s.cpu();
    leaveWithoutProgram(s);
    // Register B, running its own program, takes A's place.
    const QByteArray imageB = registerProgramImage(0x20000, QStringLiteral("register B"));
    // Register B's own program replaces the service firmware that A was left with. The backup now
    // belongs to another register.
    s.install(imageB);
    const QByteArray ownB = s.cpu();
    int written = 0;
    s.rig().adapter().onPage = [&written](int, bool w) { written += w; };

    // "Нет": nothing written, the user is told how to go on, the restore stays pending.
    s.prompter.answers = {false};
    // Refused: nothing is written to B.
    EXPECT_FALSE(runCommand(Program::PresetWrite52TR_01, s));
    // Two records: the question, then a message telling the user to connect the register the
    // program belongs to.
    ASSERT_EQ(s.prompter.records.size(), 2);
    EXPECT_EQ(s.prompter.records.at(0).kind, ScriptedPrompter::Record::Ask);
    const QString question = s.prompter.records.at(0).text;
    EXPECT_TRUE(question.startsWith("В ККМ другая программа")) << question.toStdString();
    EXPECT_FALSE(question.contains("ККМ осталась без своей программы"));
    EXPECT_TRUE(question.contains(QDir::toNativeSeparators(s.path("Tempi.bin"))));
    EXPECT_TRUE(s.prompter.records.at(1).text.contains("подключите ту ККМ"))
        << s.prompter.records.at(1).text.toStdString();
    EXPECT_EQ(written, 0);
    EXPECT_EQ(s.cpu(), ownB);
    EXPECT_TRUE(s.pending());

    // "Да": A's program is set aside under a dated name, and the command runs on B.
    s.prompter.records.clear();
    // Accepted this time: A's program is moved to a dated file, and the command runs and keeps B's
    // program as the new backup.
    ASSERT_TRUE(runCommand(Program::FiscalView52TR_01, s)) << toldText(s).toStdString();
    EXPECT_FALSE(s.pending());
    EXPECT_EQ(s.cpu(), ownB);
    const QStringList aside =
        QDir(s.path(".")).entryList({QStringLiteral("Tempi-*.bin")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << aside.join(",").toStdString();
    EXPECT_EQ(s.file(aside.first()), ownA);
    EXPECT_EQ(s.file("Tempi.bin"), ownB);
}

// --- a whole register program written ------------------------------------------------------------

enum class Writer { SoftwareService, Station };

void PrintTo(Writer w, std::ostream* os) {
    *os << (w == Writer::SoftwareService ? "SoftwareService" : "Station");
}

// `image` written whole into the register of `s` (on COM`s.port`) by a 52TR-01 writer: the
// software service's "Запись программного обеспечения в ККМ" or the test station's program load.
void writeWholeProgram(Writer writer, Suite& s, const QByteArray& image) {
    // The program folder of `s`, which the chosen writer is pointed at.
    ASSERT_TRUE(writeFileAtomic(s.path("newer.040"), image));
    s.prompter.records.clear();
    // The software service's Restore command, with the port in its INI and the file chosen through
    // the open dialog's scripted name.
    if (writer == Writer::SoftwareService) {
        const DeskProfile& profile = deskProfile(DeskModel::Tr52_01);
        IniFile ini(s.path(profile.iniFile));
        ASSERT_TRUE(ini.WriteInteger(profile.section, profile.portKey, s.port));
        ComparisonReport report;
        IndicatorView view;
        DeskCommands commands(profile, s.platform, ini, report, view);
        s.prompter.fileNames = {s.path("newer.040")};
        ASSERT_TRUE(commands.Restore()) << toldText(s).toStdString();
        return;
    }
    // A progress window that does nothing, for the station's loader and writer.
    struct Progress : ProgressWindow {
        void setCloseAllowed(bool) override {}
        void setCaption(const QString&) override {}
        void setGaugeVisible(bool) override {}
        void setRange(int, int) override {}
        void setPosition(int) override {}
        void OnProgress(int, int, int) override {}
        void showWindow() override {}
        void closeWindow() override {}
    } progress;
    // Accepts every warning, so the station's load runs without stopping.
    struct Yes : WarningDialog {
        bool confirm() override { return true; }
    } warning;
    IniFile ini(s.path("BoardBench52TR_01.ini"));
    ASSERT_TRUE(ini.WriteInteger("Общие", "Порт", s.port));
    // The station's check of the loaded program is switched off in its INI.
    ASSERT_TRUE(ini.WriteBool("Общие", "CheckLoadKKMSoft", false));
    TMicroController mc(s.platform, MkProgram::BoardBench52TR_01);
    KiaLoader loader(kiaLoaderProfile(KiaProgram::BoardBench52TR_01), s.platform, ini, warning,
                     progress);
    PoWriter52 station(PoModel::Tr52_01, s.platform, ini, mc, loader, progress);
    // Written is the only outcome accepted. Any other fails with every message told so far.
    ASSERT_EQ(station.WritePoKkm(s.path("newer.040")), PoWriteOutcome::Written)
        << toldText(s).toStdString();
}

class WholeProgram : public ::testing::TestWithParam<Writer> {};

TEST_P(WholeProgram, WrittenIntoAnotherRegisterEndsNoRestoreAndTheRegisterGetsItsOwnBack) {
    // Register A left with the service firmware by a cut settings write.
    Suite a(Model::Tr52_01);
    // Register A keeps its own program here; the later write-back must give exactly this back.
    const QByteArray ownA = a.cpu();
    leaveWithoutProgram(a, Program::PresetWrite52TR_01);
    ASSERT_TRUE(a.pending());

    // A whole program into register C, from another folder with the same state folder.
    Suite c(Model::Tr52_01, 2, QStringLiteral("register C"), a);
    // C works from its own folder and the shared state folder, so only the state folder links it
    // to A's record.
    c.moveToSecondFolder();
    const QByteArray newer = registerProgramImage(0x20000, QStringLiteral("a newer program"));
    writeWholeProgram(GetParam(), c, newer);
    // C now runs the first 0x2000 bytes of the new program.
    EXPECT_EQ(c.cpu(), newer.left(0x2000));
    // C must not be asked about A's pending restore.
    for (const auto& r : c.prompter.records)
        EXPECT_NE(r.kind, ScriptedPrompter::Record::Ask) << r.text.toStdString();
    // Writing a whole program into C leaves A's restore pending.
    EXPECT_TRUE(a.pending());

    // A's next command writes A's program back.
    a.prompter.records.clear();
    // A's next command offers its backup, writes it back and ends the restore. C keeps the new
    // program.
    ASSERT_TRUE(runCommand(Program::FiscalView52TR_01, a)) << toldText(a).toStdString();
    EXPECT_TRUE(a.prompter.records.first().text.contains("ККМ осталась без своей программы"))
        << a.prompter.records.first().text.toStdString();
    EXPECT_EQ(a.cpu(), ownA);
    EXPECT_FALSE(a.pending());
    EXPECT_EQ(c.cpu(), newer.left(0x2000));
}

TEST_P(WholeProgram, WrittenIntoTheRegisterItselfIsToldAsAnotherProgramAtItsNextCommand) {
    Suite s(Model::Tr52_01);
    const QByteArray own = s.cpu();
    leaveWithoutProgram(s, Program::PresetWrite52TR_01);
    const QByteArray newer = registerProgramImage(0x20000, QStringLiteral("a newer program"));
    writeWholeProgram(GetParam(), s, newer);
    // The register itself now runs a newer program, yet its old backup and record stay.
    EXPECT_EQ(s.cpu(), newer.left(0x2000));
    EXPECT_TRUE(s.pending());
    EXPECT_EQ(s.file("Tempi.bin"), own);

    // The offer to set the old program aside, "Нет" the default; "Да": the command runs.
    s.prompter.records.clear();
    // The next command sees a program other than the backup, asks with "Нет" as default, and on
    // the scripted answer sets the old program aside under a dated name.
    ASSERT_TRUE(runCommand(Program::FiscalView52TR_01, s)) << toldText(s).toStdString();
    const ScriptedPrompter::Record& question = s.prompter.records.first();
    EXPECT_TRUE(question.text.startsWith("В ККМ другая программа")) << question.text.toStdString();
    EXPECT_EQ(question.defaultButton, DefaultButton::No);
    EXPECT_EQ(s.cpu(), newer.left(0x2000));
    EXPECT_FALSE(s.pending());
    const QStringList aside = filesIn(s, "Tempi-*.bin");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(s.file(aside.first()), own);
}

INSTANTIATE_TEST_SUITE_P(Writers, WholeProgram,
                         ::testing::Values(Writer::SoftwareService, Writer::Station),
                         [](const auto& info) {
                             return std::string(info.param == Writer::SoftwareService
                                                    ? "SoftwareService"
                                                    : "Station");
                         });

// --- a cut write-back, then the other family --------------------------------------------------

using FamilyCase = std::tuple<Program, Program, bool>;

class OtherFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(OtherFamily, SeesThePendingRestoreAndGivesTheRegisterItsProgramBack) {
    // `first` leaves the restore, `second` (of the other family) must find it. With `twoFolders`,
    // it works from a folder whose service firmwares differ.
    const auto [first, second, twoFolders] = GetParam();
    Suite s(Model::Tr52);
    const QByteArray own = s.cpu();
    // The first folder gets service firmwares of its own. Only a guard that knows them from the
    // record's folder can tell them from a register program.
    if (twoFolders) {
        // The first folder's service firmwares are its own: the guard knows them from there.
        for (const QString& name : {QStringLiteral("kia.052"), QStringLiteral("kia52tr.052")})
            ASSERT_TRUE(writeFileAtomic(
                s.path(name), cpuImage(signature::CodeFrameService, "first folder " + name)));
    }
    leaveWithoutProgram(s, first);
    // The write-back of the next run is cut: half the CPU pages written, the rest erased.
    stopAfterPagesWritten(s, 16);
    // stopAfterPagesWritten(s, 16) was installed just before this run. It lets 16 of the
    // write-back's 32 pages in and then kills the line.
    EXPECT_FALSE(runCommand(first, s));
    ASSERT_NE(s.cpu(), own);
    s.restart();
    s.prompter.records.clear();

    if (twoFolders)
        s.moveToSecondFolder();
    ASSERT_TRUE(runCommand(second, s)) << toldText(s).toStdString();
    const ScriptedPrompter::Record& offer = s.prompter.records.first();
    EXPECT_EQ(offer.kind, ScriptedPrompter::Record::Ask);
    EXPECT_TRUE(offer.text.startsWith("Предыдущая команда не была завершена: ККМ осталась без "
                                      "своей программы"))
        << offer.text.toStdString();
    EXPECT_EQ(s.cpu(), own);
    EXPECT_FALSE(s.pending());
    // After the restore, the second program keeps a fresh backup of the register's own program in
    // its own backup file.
    EXPECT_EQ(s.file(backupOf(second)), own);
}

TEST_P(OtherFamily, SeesACutServiceFirmwareLoadOfAnotherFolderAsNoProgram) {
    const auto [first, second, twoFolders] = GetParam();
    Suite s(Model::Tr52);
    const QByteArray own = s.cpu();
    if (twoFolders) {
        for (const QString& name : {QStringLiteral("kia.052"), QStringLiteral("kia52tr.052")})
            ASSERT_TRUE(writeFileAtomic(
                s.path(name), cpuImage(signature::CodeFrameService, "first folder " + name)));
    }
    // Twelve pages of the service firmware get in. The second program, perhaps in another folder,
    // must still see that the register has no program.
    stopAfterPagesWritten(s, 12);
    EXPECT_FALSE(runCommand(first, s));
    s.restart();
    s.prompter.records.clear();
    if (twoFolders)
        s.moveToSecondFolder();
    ASSERT_TRUE(runCommand(second, s)) << toldText(s).toStdString();
    EXPECT_TRUE(s.prompter.records.first().text.startsWith("Предыдущая команда не была завершена"))
        << s.prompter.records.first().text.toStdString();
    EXPECT_EQ(s.cpu(), own);
    EXPECT_FALSE(s.pending());
}

INSTANTIATE_TEST_SUITE_P(
    Families, OtherFamily,
    ::testing::Values(FamilyCase{Program::PresetRead52TR, Program::Desk52TRBfp, false},
                      FamilyCase{Program::PresetRead52TR, Program::Desk52TRBfp, true},
                      FamilyCase{Program::Desk52TRBfp, Program::PresetRead52TR, false},
                      FamilyCase{Program::Desk52TRBfp, Program::PresetRead52TR, true}),
    [](const auto& info) {
        return std::string(programName(std::get<0>(info.param))) + "_then_" +
               programName(std::get<1>(info.param)) +
               (std::get<2>(info.param) ? "_TwoFolders" : "_OneFolder");
    });

// --- the write-back read back -----------------------------------------------------------------

TEST(ReadBack, AProgramThatReadsBackDifferentKeepsItsRecord) {
    Suite s(Model::Tr52_01);
    const QByteArray own = s.cpu();
    // The command's own write-back: page 5 does not take the program.
    s.rig().cpu().weakPages.insert(5);
    // A weak page 5 makes the command's own write-back read back wrong. The message names the
    // page, and the record and the backup both stay.
    EXPECT_FALSE(runCommand(Program::FiscalView52TR_01, s));
    ASSERT_FALSE(s.prompter.told().isEmpty());
    QString last = s.prompter.told().last();
    EXPECT_TRUE(last.contains("записана с ошибками")) << last.toStdString();
    EXPECT_TRUE(last.contains("страница 5")) << last.toStdString();
    EXPECT_TRUE(last.contains("В ККМ нет работоспособной программы"));
    EXPECT_TRUE(s.pending());
    EXPECT_EQ(s.file("Tempi.bin"), own);

    // Offered again (a page that did not take is no other program): the same page fails again,
    // and the record and the backup stay.
    s.prompter.records.clear();
    // The offer is made again, because a page that did not take is not a different program. The
    // write-back fails the same way, giving exactly the offer plus the failure message.
    EXPECT_FALSE(runCommand(Program::PresetWrite52TR_01, s));
    ASSERT_EQ(s.prompter.records.size(), 2) << toldText(s).toStdString();
    EXPECT_TRUE(s.prompter.records.at(0).text.startsWith("Предыдущая команда не была завершена"));
    last = s.prompter.told().last();
    EXPECT_TRUE(last.contains("записана с ошибками")) << last.toStdString();
    EXPECT_TRUE(s.pending());
    EXPECT_EQ(s.file("Tempi.bin"), own);

    // A sound CPU: the program comes back and the command runs.
    s.rig().cpu().weakPages.clear();
    // With no weak pages, the write-back reads back right and the restore ends.
    s.prompter.records.clear();
    ASSERT_TRUE(runCommand(Program::PresetWrite52TR_01, s)) << toldText(s).toStdString();
    EXPECT_EQ(s.cpu(), own);
    EXPECT_FALSE(s.pending());
}

// --- a record that cannot be removed -------------------------------------------------------------

TEST(RecordLeft, IsToldAndNeverGivesAFalseOffer) {
    Suite s(Model::Tr52);
    const QByteArray own = s.cpu();
    s.refuseRecordRemoval(true);
    // The command itself succeeds and the program is back, but the record cannot be removed, so it
    // stays pending and the user is told.
    const bool done = runCommand(Program::Desk52TRBfp, s);
    EXPECT_TRUE(done) << toldText(s).toStdString();
    EXPECT_EQ(s.cpu(), own);
    EXPECT_TRUE(s.pending());
    bool told = false;
    for (const QString& text : s.prompter.told())
        told = told || text.contains("запись о ней не удалена");
    EXPECT_TRUE(told) << toldText(s).toStdString();

    // The next command finds the program in the register: no offer, no "not written back".
    s.prompter.records.clear();
    // The register already holds the backed-up program, so the left record must give neither an
    // offer nor a "not written back" message.
    const bool again = runCommand(Program::PresetRead52TR, s);
    // Removal is allowed again only after this run. The next command must then remove the record
    // on its own.
    s.refuseRecordRemoval(false);
    EXPECT_TRUE(again) << toldText(s).toStdString();
    for (const auto& r : s.prompter.records) {
        EXPECT_FALSE(r.text.contains("Предыдущая команда")) << r.text.toStdString();
        EXPECT_FALSE(r.text.contains("ещё не записана обратно")) << r.text.toStdString();
    }
    EXPECT_EQ(s.cpu(), own);

    // Once the folder lets it go, the record goes with the next command.
    s.prompter.records.clear();
    ASSERT_TRUE(runCommand(Program::PresetRead52TR, s)) << toldText(s).toStdString();
    EXPECT_FALSE(s.pending());
}

// --- files checked before the CPU is touched; what a CPU read saves -----------------------------

TEST(SoftwareService, AnEmptyFiscalBlockReferenceIsRefusedBeforeTheCpuIsTouched) {
    Suite s(Model::Tr52);
    const QByteArray own = s.cpu();
    const DeskProfile& profile = deskProfile(DeskModel::Tr52);
    IniFile ini(s.path(profile.iniFile));
    ComparisonReport report;
    IndicatorView view;
    DeskCommands commands(profile, s.platform, ini, report, view);
    // An empty reference file must be refused by name before any frame is sent or a backup made.
    ASSERT_TRUE(writeFileAtomic(s.path("BFP7.bin"), QByteArray()));
    s.rig().adapter().clearFrames();
    EXPECT_FALSE(commands.CompBFP());
    EXPECT_EQ(s.prompter.told(), QStringList{"Файл BFP7.bin пуст"});
    EXPECT_TRUE(s.rig().adapter().frames().empty());
    EXPECT_EQ(s.cpu(), own);
    EXPECT_FALSE(s.exists("Temps.bin"));
}

TEST(SoftwareService, ACpuReadWarnsWhenItSavesNoRegisterProgram) {
    const QByteArray fw = fixtureImageNamed("kia52tr.052");
    const QByteArray program = registerProgramImage(0x2000, QStringLiteral("a program"));
    struct Case {
        const char* what;
        QByteArray cpu;
        // An empty string means the case expects no warning.
        const char* warning; // empty: none
    } cases[] = {
        {"register program", program, ""},
        {"service firmware", fw, "сервисное ПО"},
        {"erased", QByteArray(0x2000, char(0xFF)), "стёрта"},
        {"mixed", fw.left(12 * 256) + program.mid(12 * 256), "части сервисного ПО"},
    };
    for (const Case& c : cases) {
        // A fresh bench for each case, so no case sees a backup or record from the last.
        Suite s(Model::Tr52);
        s.rig().startCpu(c.cpu);
        const DeskProfile& profile = deskProfile(DeskModel::Tr52);
        IniFile ini(s.path(profile.iniFile));
        ComparisonReport report;
        IndicatorView view;
        DeskCommands commands(profile, s.platform, ini, report, view);
        s.prompter.fileNames = {s.path("cpu.bin")};
        EXPECT_TRUE(commands.ReadCPU()) << c.what;
        EXPECT_EQ(s.file("cpu.bin"), c.cpu) << c.what;
        bool warned = false;
        for (const auto& r : s.prompter.records)
            warned = warned || (r.icon == MessageIcon::Warning && r.text.contains(c.warning));
        EXPECT_EQ(warned, *c.warning != 0) << c.what << ": " << toldText(s).toStdString();
    }
}

// --- two programs at once
// -------------------------------------------------------------------------

// The program's name as the messages of the others give it.
QString shownName(Program p) {
    // Both PresetTool52TR_01 commands appear under one name, and so do both Q47 desk commands.
    // This is the name the busy message gives.
    switch (p) {
    case Program::FiscalView52TR_01:
        return "FiscalView52TR_01";
    case Program::FiscalViewQ47:
        return "FiscalViewQ47";
    case Program::PresetRead52TR:
        return "PresetTool52TR";
    case Program::PresetRead52TR_01:
    case Program::PresetWrite52TR_01:
        return "PresetTool52TR_01";
    case Program::Desk52TRBfp:
        return "FirmwareDesk52TR";
    case Program::DeskQ47Rom:
    case Program::DeskQ47Erase:
        break;
    }
    return "FirmwareDeskQ47";
}

// The busy message names the holding program and its COM port.
QString busyWords(const QString& program, int port) {
    return QStringLiteral("выполняется в программе %1, COM%2; дождитесь её завершения")
        .arg(program)
        .arg(port);
}

// The 52 service firmware, taken once for the guard-level tests that swap it in themselves.
const QByteArray kFirmware52 = fixtureImageNamed("kia.052");

CpuBackupGuard::Settings settingsOf(const QString& program, CpuBackupGuard::Model model) {
    // The second field is the rule for the kept backup. WriteBackByAnotherProgram passes its
    // `keeps` flag in this place and expects the backup to exist afterwards exactly when it is
    // true.
    return {CpuBackupGuard::presetFiscalBackup(), true,
            QStringLiteral("командой \"Запись программного обеспечения в ККМ\""), model, program};
}

// X1 on COM1 and X2 on COM2, one program folder and one state folder: the first program's command
// holds its backup while the second's starts.
class TwoAtOnce : public ::testing::TestWithParam<std::tuple<Program, Program>> {};

TEST_P(TwoAtOnce, TheSecondTouchesNothingAndBothRegistersKeepTheirOwnPrograms) {
    const auto [first, second] = GetParam();
    Suite x1(modelOf(first));
    Suite x2(modelOf(second), 2, QStringLiteral("register X2"), x1);
    const QByteArray own1 = x1.cpu();
    const QByteArray own2 = x2.cpu();
    const auto written2 = countWrites(x2);
    // Starts true, so a `false` afterwards proves the second command ran inside the first and was
    // refused.
    bool secondDone = true;
    // The second program runs on X2 while the first is in the middle of its own work on X1 and
    // holds its backup.
    ASSERT_TRUE(runCommand(first, x1, [&] { secondDone = runCommand(second, x2); }))
        << toldText(x1).toStdString();
    EXPECT_FALSE(secondDone);
    // The refusal is the only record: a Tell naming the first program on COM1 and stating that
    // nothing was written.
    ASSERT_EQ(x2.prompter.records.size(), 1) << toldText(x2).toStdString();
    const ScriptedPrompter::Record& refused = x2.prompter.records.first();
    EXPECT_EQ(refused.kind, ScriptedPrompter::Record::Tell);
    EXPECT_TRUE(refused.text.contains(busyWords(shownName(first), 1)))
        << refused.text.toStdString();
    EXPECT_TRUE(refused.text.contains("в ККМ ничего не записано"));
    EXPECT_EQ(*written2, 0);
    EXPECT_EQ(x2.cpu(), own2);
    EXPECT_EQ(x1.cpu(), own1);
    // The first command finishes normally: X1 has its program, the backup holds it, and nothing is
    // pending.
    EXPECT_EQ(x1.file(backupOf(first)), own1);
    EXPECT_FALSE(x1.pending());

    // Once the first has ended, the second runs on its own register.
    x2.prompter.records.clear();
    // Once the first has ended, the same command on X2 runs and keeps X2's program in its own
    // backup file.
    ASSERT_TRUE(runCommand(second, x2)) << toldText(x2).toStdString();
    EXPECT_EQ(x2.cpu(), own2);
    EXPECT_EQ(x2.file(backupOf(second)), own2);
    EXPECT_EQ(x1.cpu(), own1);
    EXPECT_FALSE(x2.pending());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, TwoAtOnce,
    ::testing::Values(std::tuple{Program::FiscalView52TR_01, Program::PresetWrite52TR_01},
                      std::tuple{Program::PresetWrite52TR_01, Program::FiscalView52TR_01},
                      std::tuple{Program::Desk52TRBfp, Program::PresetWrite52TR_01}),
    [](const auto& info) {
        return std::string(programName(std::get<0>(info.param))) + "_then_" +
               programName(std::get<1>(info.param));
    });

TEST(TwoAtOnceGuards, TheSecondToKeepOneBackupIsRefusedBeforeItTouchesItsRegister) {
    Suite x1(Model::Tr52_01);
    Suite x2(Model::Tr52_01, 2, QStringLiteral("register X2"), x1);
    const QByteArray own1 = x1.cpu();
    const QByteArray own2 = x2.cpu();
    // Two guards on two benches, in one program folder and one state folder, under the same
    // 52TR-01 settings.
    CpuBackupGuard a(x1.platform, settingsOf("FiscalView52TR_01", CpuBackupGuard::Model::Tr52_01));
    CpuBackupGuard b(x2.platform, settingsOf("PresetTool52TR_01", CpuBackupGuard::Model::Tr52_01));
    T52TRProg progA(x1.platform, LinkProfile::Programmer52TR01);
    T52TRProg progB(x2.platform, LinkProfile::Programmer52TR01);
    progA.PortNumber = 1;
    progB.PortNumber = 2;
    // Both command scopes are open for the whole test, as two commands running at once would have
    // them.
    const CpuBackupGuard::CommandScope commandA(a);
    const CpuBackupGuard::CommandScope commandB(b);
    // Both find nothing pending; then B keeps "Tempi.bin" before A does.
    ASSERT_TRUE(a.settlePending(progA));
    // Each guard first settles anything pending. Here there is nothing, so both succeed.
    ASSERT_TRUE(b.settlePending(progB));
    QString err;
    ASSERT_TRUE(b.swapIn(progB, kFirmware52, err)) << err.toStdString();
    const auto written1 = countWrites(x1);
    // B holds the shared backup, so A is refused before it writes a page. The error names B's
    // program and port.
    EXPECT_FALSE(a.swapIn(progA, kFirmware52, err));
    EXPECT_TRUE(err.contains(busyWords("PresetTool52TR_01", 2))) << err.toStdString();
    EXPECT_EQ(*written1, 0);
    EXPECT_EQ(x1.cpu(), own1);
    // The shared folder's backup is B's program, since the two benches use one program folder.
    EXPECT_EQ(x1.file("Tempi.bin"), own2);

    ASSERT_TRUE(b.writeBack(progB, err)) << err.toStdString();
    EXPECT_EQ(x2.cpu(), own2);
    // B's program is back: A may keep the backup now.
    ASSERT_TRUE(a.swapIn(progA, kFirmware52, err)) << err.toStdString();
    // After B's write-back, A may take the backup and write it back in turn.
    ASSERT_TRUE(a.writeBack(progA, err)) << err.toStdString();
    EXPECT_EQ(x1.cpu(), own1);
    EXPECT_FALSE(x1.pending());
}

TEST(TwoAtOnceProcesses, AnotherProcessHoldsItsBackupAndOnceKilledLeavesItsRestoreToTheNext) {
    Suite x1(Model::Tr52_01);
    Suite x2(Model::Tr52_01, 2, QStringLiteral("register X2"), x1);
    const QByteArray own2 = x2.cpu();
    // The child writes one byte into the pipe once it is holding its backup. The parent blocks on
    // the read until then.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // In the child: PR_SET_PDEATHSIG kills it should the parent die. It signals and pauses for
    // good inside the read, holding its lock, and it exits with 1 if the command returns without
    // reaching that point.
    if (child == 0) {
        // FiscalView52TR_01 reads X1 and stops in the middle of its read until it is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(ready[0]);
        runCommand(Program::FiscalView52TR_01, x1, [&] {
            if (::write(ready[1], "R", 1) == 1)
                for (;;)
                    ::pause();
        });
        ::_exit(1);
    }
    struct Reap {
        pid_t pid;
        // Kills and reaps the child on any early return, so no process is left holding the lock.
        ~Reap() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reap{child};
    ::close(ready[1]);
    char c = 0;
    // The parent's write end is closed first. If the child exits without writing, the read then
    // returns 0 instead of blocking.
    const ssize_t got = ::read(ready[0], &c, 1);
    ::close(ready[0]);
    ASSERT_EQ(got, 1) << "the other process ended before it held its backup";

    const auto written2 = countWrites(x2);
    EXPECT_FALSE(runCommand(Program::PresetWrite52TR_01, x2));
    ASSERT_EQ(x2.prompter.records.size(), 1) << toldText(x2).toStdString();
    // While the other process holds its backup, the refusal names FiscalView52TR_01 on COM1.
    EXPECT_TRUE(x2.prompter.records.first().text.contains(busyWords("FiscalView52TR_01", 1)))
        << x2.prompter.records.first().text.toStdString();
    EXPECT_EQ(*written2, 0);

    // Killed: the kernel drops its lock, and its restore is pending for any later command; here
    // it is another register's program, never written.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // Already reaped, so the destructor must not signal a pid that may have been reused.
    reap.pid = -1;
    x2.prompter.records.clear();
    x2.prompter.answers = {false};
    EXPECT_FALSE(runCommand(Program::PresetWrite52TR_01, x2));
    ASSERT_FALSE(x2.prompter.records.isEmpty());
    const QString question = x2.prompter.records.first().text;
    EXPECT_TRUE(question.startsWith("В ККМ другая программа")) << question.toStdString();
    // The record of the killed process names the program and port that saved it. Because X2 runs
    // its own program, it is offered as another register's and refused here.
    EXPECT_TRUE(question.contains("Сохранена программой: FiscalView52TR_01, COM1"))
        << question.toStdString();
    EXPECT_EQ(*written2, 0);
    EXPECT_EQ(x2.cpu(), own2);
    EXPECT_TRUE(x2.pending());
}

TEST(TwoAtOnceWriters, AWholeProgramWrittenMeanwhileIntoAnotherRegisterEndsNoLiveRestore) {
    Suite x1(Model::Tr52_01);
    Suite x2(Model::Tr52_01, 2, QStringLiteral("register X2"), x1);
    const QByteArray own1 = x1.cpu();
    const QByteArray newer = registerProgramImage(0x20000, QStringLiteral("a newer program"));
    // Written into the shared program folder, where X2's Restore finds it.
    ASSERT_TRUE(writeFileAtomic(x1.path("newer.040"), newer));
    bool written = false;
    // While FiscalView52TR_01 holds X1's program, FirmwareDesk52TR_01 writes a whole program
    // into X2.
    ASSERT_TRUE(runCommand(Program::FiscalView52TR_01, x1, [&] {
        const DeskProfile& profile = deskProfile(DeskModel::Tr52_01);
        IniFile ini(x2.path(profile.iniFile));
        EXPECT_TRUE(ini.WriteInteger(profile.section, profile.portKey, 2));
        ComparisonReport report;
        IndicatorView view;
        DeskCommands commands(profile, x2.platform, ini, report, view);
        x2.prompter.fileNames = {x2.path("newer.040")};
        written = commands.Restore();
    })) << toldText(x1).toStdString();
    EXPECT_TRUE(written) << toldText(x2).toStdString();
    EXPECT_EQ(x2.cpu(), newer.left(0x2000));
    EXPECT_EQ(x1.cpu(), own1);
    EXPECT_FALSE(x1.pending());
}

// --- the write-back writes only what its command kept
// ---------------------------------------------

TEST(OwnWriteBack, WritesNothingWhenItsRecordOrBackupChangedAndKeepsWhatItKeptPending) {
    // Three ways another command may change what this command kept while it works. In each, its
    // own write-back must write nothing and keep its backup pending under a dated name.
    enum class Change { RecordAndBackup, RecordRemoved, BackupAlone };
    const QByteArray other = registerProgramImage(0x2000, QStringLiteral("register X2"));
    for (Change change : {Change::RecordAndBackup, Change::RecordRemoved, Change::BackupAlone}) {
        SCOPED_TRACE(int(change));
        Suite s(Model::Tr52_01);
        const QByteArray own = s.cpu();
        std::shared_ptr<int> written;
        // The changes happen in the middle of the command, after its backup and record exist.
        EXPECT_FALSE(runCommand(Program::FiscalView52TR_01, s, [&] {
            const QString record = onlyRecord(s);
            if (change == Change::RecordRemoved) {
                ASSERT_TRUE(QFile::remove(record));
            } else {
                ASSERT_TRUE(writeFileAtomic(s.path("Tempi.bin"), other));
            }
            if (change == Change::RecordAndBackup) {
                // What another command did when it took the backup over.
                QByteArray text;
                ASSERT_TRUE(readWholeFile(record, &text));
                QString t = QString::fromUtf8(text);
                // The record now carries the other program's hash and a time 60 seconds later, as
                // a command that took the backup over would leave it.
                t.replace(QRegularExpression("SHA1=[0-9a-f]+"),
                          "SHA1=" +
                              QCryptographicHash::hash(other, QCryptographicHash::Sha1).toHex());
                t.replace(QRegularExpression("Time=[^\r\n]+"),
                          "Time=" +
                              QDateTime::currentDateTime().addSecs(60).toString(Qt::ISODateWithMs));
                ASSERT_TRUE(writeFileAtomic(record, t.toUtf8()));
            }
            // Installed last, so only the write-back's pages are counted.
            written = countWrites(s);
        }));
        // Set only if the mid-work code ran to its end.
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, 0);
        const QString last = s.prompter.told().last();
        EXPECT_TRUE(last.contains("изменены другой командой")) << last.toStdString();
        EXPECT_TRUE(last.contains("В ККМ нет работоспособной программы")) << last.toStdString();
        // The backup this command took is kept under a dated name, and its message gives that
        // path.
        const QStringList kept = filesIn(s, "Tempi-*.bin");
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(s.file(kept.first()), own);
        EXPECT_TRUE(last.contains(QDir::toNativeSeparators(s.path(kept.first()))))
            << last.toStdString();

        // The next command offers what the command kept, and the register gets it back.
        s.prompter.records.clear();
        // The next command offers the dated file and writes the register's program back from it.
        ASSERT_TRUE(runCommand(Program::PresetWrite52TR_01, s)) << toldText(s).toStdString();
        const QString offer = s.prompter.records.first().text;
        EXPECT_TRUE(offer.contains("ККМ осталась без своей программы")) << offer.toStdString();
        EXPECT_TRUE(offer.contains(QDir::toNativeSeparators(s.path(kept.first()))));
        EXPECT_EQ(s.cpu(), own);
        EXPECT_FALSE(s.pending());
    }
}

// --- pages that prove nothing
// ---------------------------------------------------------------------

TEST(PageClasses, ABlankPageOfAFirmwareOrOfTheBackupVouchesOnlyForItself) {
    const QByteArray other = registerProgramImage(0x2000, QStringLiteral("register X2"));
    // Eight pages of 256 bytes, 2048 bytes.
    const int p8 = 8 * 256;
    struct Case {
        const char* what;
        Program program;
        bool foreign; // else: the register is without its program and gets it back
    } cases[] = {
        {"foreign pages beside a short service firmware", Program::DeskQ47Rom, true},
        {"a short service firmware with its padding", Program::DeskQ47Rom, false},
        {"foreign pages where the backup has 00h pages", Program::FiscalView52TR_01, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Suite s(modelOf(c.program));
        const bool q47 = modelOf(c.program) == Model::Q47;
        if (!q47) {
            // The register's own program fills only its first 8 pages.
            QByteArray image = registerImage();
            // The register's own program fills its first 8 pages; pages 8 to 31 are zeroed.
            image.replace(p8, 0x2000 - p8, QByteArray(0x2000 - p8, '\0'));
            s.install(image);
        }
        const QByteArray own = s.cpu();
        leaveWithoutProgram(s, c.program);
        QByteArray inCpu;
        if (q47) {
            // The Q47 service firmware of the folder is a short one, padded with 00h.
            const QByteArray shortFw = fixtureImageNamed("kia_velq47.052").left(p8);
            ASSERT_TRUE(writeFileAtomic(s.path("kia_velq47.052"), shortFw));
            inCpu = shortFw + (c.foreign ? other.mid(p8) : QByteArray(0x2000 - p8, '\0'));
        } else {
            // The 52 case: the first 8 pages of the service firmware, then another program's pages
            // where the backup held zeros.
            inCpu = kFirmware52.left(p8) + other.mid(p8);
        }
        s.rig().startCpu(inCpu);
        const auto written = countWrites(s);
        // A foreign register refuses both questions. Otherwise the offer is accepted.
        s.prompter.answers = {!c.foreign, false};
        const bool done = runCommand(c.program, s);
        ASSERT_FALSE(s.prompter.records.isEmpty());
        const QString question = s.prompter.records.first().text;
        if (c.foreign) {
            EXPECT_FALSE(done);
            EXPECT_TRUE(question.startsWith("В ККМ другая программа")) << question.toStdString();
            EXPECT_EQ(*written, 0);
            EXPECT_EQ(s.cpu(), inCpu);
            EXPECT_TRUE(s.pending());
        } else {
            EXPECT_TRUE(done) << toldText(s).toStdString();
            EXPECT_TRUE(question.contains("ККМ осталась без своей программы"))
                << question.toStdString();
            EXPECT_EQ(s.cpu(), own);
            EXPECT_FALSE(s.pending());
        }
    }
}

// --- another model, another network number
// ---------------------------------------------------------

TEST(AnotherModel, ItsRecordStopsNothingAndStaysPendingOutOfTheWayOfTheCommandsOwnBackup) {
    // Register A (52TR-01) left without its program: "Tempi.bin" pending.
    Suite a(Model::Tr52_01);
    const QByteArray ownA = a.cpu();
    leaveWithoutProgram(a);
    const QByteArray leftA = a.cpu();

    // Register B (52TR) on COM2, the same folder: the settings utility, whose backup is
    // "Tempi.bin" too, moves A's out of its way, says so in one line and runs.
    Suite b(Model::Tr52, 2, QStringLiteral("register B"), a);
    // Register B is of another model and works in the same folder, so its command's backup file is
    // the one A's record points at.
    const QByteArray ownB = b.cpu();
    ASSERT_TRUE(runCommand(Program::PresetRead52TR, b)) << toldText(b).toStdString();
    for (const auto& r : b.prompter.records)
        EXPECT_NE(r.kind, ScriptedPrompter::Record::Ask) << r.text.toStdString();
    // A's backup is moved to a dated file, which A's model must still be able to write back from.
    const QStringList moved = filesIn(a, "Tempi-*.bin");
    ASSERT_EQ(moved.size(), 1);
    const QString told = b.prompter.told().first();
    // One message, naming the model, the old and new paths, and that the program waits for a
    // program of that model.
    EXPECT_EQ(told, "Программа ЦП ККМ модели 52TR-01 перенесена из файла " +
                        QDir::toNativeSeparators(a.path("Tempi.bin")) + " в файл " +
                        QDir::toNativeSeparators(a.path(moved.first())) +
                        " и ждёт записи обратно программой для этой модели.");
    EXPECT_EQ(a.file(moved.first()), ownA);
    EXPECT_EQ(b.cpu(), ownB);
    EXPECT_EQ(b.file("Tempi.bin"), ownB);
    EXPECT_EQ(a.cpu(), leftA);
    EXPECT_TRUE(a.pending());

    // The software service keeps another file: it is told, and the command runs.
    b.prompter.records.clear();
    // The desk command keeps Temps.bin, so it leaves A's dated backup alone and only tells that it
    // waits.
    ASSERT_TRUE(runCommand(Program::Desk52TRBfp, b)) << toldText(b).toStdString();
    EXPECT_TRUE(b.prompter.told().first().contains("ждёт записи обратно программой для этой "
                                                   "модели; эта команда её не трогает"))
        << toldText(b).toStdString();
    EXPECT_TRUE(a.pending());

    // A program of A's model writes A's program back from the dated file.
    a.prompter.records.clear();
    // A program of A's model finds the dated file through the record and writes it back.
    ASSERT_TRUE(runCommand(Program::FiscalView52TR_01, a)) << toldText(a).toStdString();
    EXPECT_TRUE(
        a.prompter.records.first().text.contains(QDir::toNativeSeparators(a.path(moved.first()))))
        << a.prompter.records.first().text.toStdString();
    EXPECT_EQ(a.cpu(), ownA);
    EXPECT_FALSE(a.pending());
}

// --- whose register: the network number
// ------------------------------------------------------------

// The network number in the register's journal chip.
void setNetworkNumber(Suite& s, char number) {
    // Writes the number into the journal chip at the spot the board reads it from.
    s.rig().board52()->journal().bytes()[0x133] = number;
}

// The text of the only record, or empty if there is none or it cannot be read.
QString recordText(const Suite& s) {
    QByteArray bytes;
    readWholeFile(onlyRecord(s), &bytes);
    return QString::fromUtf8(bytes);
}

TEST(WhoseRegister, EveryCodeFrameSwapOfThe52TrFamilyNotesTheNumberAndAQ47OneHasNone) {
    for (const Program p :
         {Program::FiscalView52TR_01, Program::PresetRead52TR, Program::PresetWrite52TR_01,
          Program::Desk52TRBfp, Program::FiscalViewQ47, Program::DeskQ47Rom}) {
        SCOPED_TRACE(programName(p));
        Suite s(modelOf(p));
        const bool q47 = modelOf(p) == Model::Q47;
        // Only the 52 family's swaps read a number, so only they get one.
        if (!q47)
            setNetworkNumber(s, 5);
        leaveWithoutProgram(s, p);
        // A settings write cut after its number step names the number it wrote too.
        const char* named =
            p == Program::PresetWrite52TR_01 ? "NetworkNumber=5,1\r\n" : "NetworkNumber=5\r\n";
        // The settings write's record names one more value after the number.
        EXPECT_EQ(recordText(s).contains(named), !q47) << recordText(s).toStdString();
        EXPECT_EQ(recordText(s).contains("NetworkNumber"), !q47);
    }
}

TEST(WhoseRegister, ABackupGoesOnEnterOnlyIntoARegisterWhoseNumberAgrees) {
    struct Case {
        const char* what;
        // The number in H's journal chip when the command runs.
        char number;  // of register H, on the service firmware where G was
        bool unread;  // its chip does not answer
        bool written; // G's program goes into H on Enter
    } cases[] = {
        {"H, number 0", 0, false, false},
        {"G itself, number 7", 7, false, true},
        {"a number that cannot be read", 7, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Register G (number 7): a fiscal read cut after the service firmware ran.
        Suite s(Model::Tr52_01);
        const QByteArray ownG = s.cpu();
        setNetworkNumber(s, 7);
        leaveWithoutProgram(s, Program::FiscalView52TR_01);
        const QString record = recordText(s);
        ASSERT_TRUE(record.contains("NetworkNumber=7\r\n")) << record.toStdString();

        // Here the register on the line becomes H, or stays G, according to the case.
        setNetworkNumber(s, c.number);
        s.rig().board52()->journal().absent = c.unread;
        const QByteArray left = s.cpu();
        const auto written = countWrites(s);
        // The scripted prompter answers with the default button, as pressing Enter would.
        s.prompter.byDefaultButton = true;
        const bool ran = runCommand(Program::PresetRead52TR_01, s);
        ASSERT_FALSE(s.prompter.records.isEmpty());
        const ScriptedPrompter::Record& question = s.prompter.records.first();
        EXPECT_EQ(question.kind, ScriptedPrompter::Record::Ask);
        // Only when the numbers agree is "Да" the default and the write-back done.
        if (c.written) {
            EXPECT_TRUE(question.text.startsWith("Предыдущая команда не была завершена"))
                << question.text.toStdString();
            EXPECT_EQ(question.defaultButton, DefaultButton::Yes);
            EXPECT_TRUE(ran) << toldText(s).toStdString();
            EXPECT_EQ(s.cpu(), ownG);
            EXPECT_FALSE(s.pending());
            continue;
        }
        // A different or unreadable number makes "Нет" the default, with the reason, and Enter
        // writes nothing and leaves the record unchanged.
        EXPECT_EQ(question.defaultButton, DefaultButton::No) << question.text.toStdString();
        EXPECT_TRUE(question.text.contains(c.unread ? "может принадлежать другой ККМ"
                                                    : "сохранена с другой ККМ: её сетевой номер 7, "
                                                      "а у подключённой ККМ сетевой номер 0"))
            << question.text.toStdString();
        EXPECT_FALSE(ran);
        EXPECT_EQ(*written, 0);
        EXPECT_EQ(s.cpu(), left);
        EXPECT_EQ(recordText(s), record);
    }
}

TEST(WhoseRegister, EqualBytesEndARestoreOnlyWhereTheNumbersAgree) {
    for (const char number : {char(3), char(7)}) {
        SCOPED_TRACE(int(number));
        // G (number 7) left on the service firmware by a cut fiscal read.
        Suite s(Model::Tr52_01);
        const QByteArray ownG = s.cpu();
        setNetworkNumber(s, 7);
        leaveWithoutProgram(s, Program::FiscalView52TR_01);

        // A register of the same program version holds exactly G's program.
        s.rig().startCpu(ownG);
        // The same program bytes in the CPU, now under number 3 or 7.
        setNetworkNumber(s, number);
        s.prompter.byDefaultButton = true;
        ASSERT_TRUE(runCommand(Program::PresetRead52TR_01, s)) << toldText(s).toStdString();
        EXPECT_EQ(s.cpu(), ownG);
        EXPECT_EQ(s.file("Tempi.bin"), ownG);
        const QStringList moved = filesIn(s, "Tempi-*.bin");
        // With number 7 the equal bytes end G's restore, and no dated copy or "same program"
        // message is left.
        if (number == 7) {
            // G itself: its restore ends, and the copy moved out of the command's way goes.
            EXPECT_FALSE(s.pending());
            EXPECT_TRUE(moved.isEmpty()) << moved.join(",").toStdString();
            for (const QString& text : s.prompter.told())
                EXPECT_FALSE(text.contains("та же программа ЦП")) << text.toStdString();
            continue;
        }
        // Another register: told, and G's program stays pending under a dated name.
        EXPECT_TRUE(toldText(s).contains("она сохранена с ККМ с сетевым номером 7, а у "
                                         "подключённой ККМ сетевой номер 3"))
            << toldText(s).toStdString();
        // With number 3 the restore stays, the backup is moved to a dated file that the record now
        // names, and the command's own backup is H's program.
        ASSERT_EQ(moved.size(), 1);
        EXPECT_EQ(s.file(moved.first()), ownG);
        EXPECT_TRUE(recordText(s).contains(QFileInfo(moved.first()).completeBaseName()));

        // G, on the service firmware again, gets it from there on Enter.
        s.rig().startCpu(fixtureImageNamed("kia.052"));
        // G is back on the service firmware. The next command finds the dated backup through the
        // record and writes it back on Enter.
        setNetworkNumber(s, 7);
        s.prompter.records.clear();
        ASSERT_TRUE(runCommand(Program::PresetRead52TR_01, s)) << toldText(s).toStdString();
        EXPECT_TRUE(s.prompter.records.first().text.contains(
            QDir::toNativeSeparators(s.path(moved.first()))))
            << s.prompter.records.first().text.toStdString();
        EXPECT_EQ(s.cpu(), ownG);
        EXPECT_FALSE(s.pending());
    }
}

TEST(WhoseRegister, WithoutNumbersEqualBytesEndARestoreOnlyOnItsOwnPortAndFolder) {
    for (const bool otherFolder : {false, true}) {
        SCOPED_TRACE(otherFolder ? "another program folder" : "the same port and folder");
        // A Q47 register left on the service firmware, then given its program back by hand.
        Suite s(Model::Q47);
        // Q47 records carry no network number. Equal bytes can then end the restore only when the
        // command runs from the same port and folder.
        const QByteArray own = s.cpu();
        leaveWithoutProgram(s, Program::FiscalViewQ47);
        s.rig().startCpu(own);
        if (otherFolder)
            s.moveToSecondFolder();
        ASSERT_TRUE(runCommand(Program::FiscalViewQ47, s)) << toldText(s).toStdString();
        EXPECT_EQ(s.cpu(), own);
        // From another folder the restore stays pending, and the user is told the register holds
        // the same program.
        EXPECT_EQ(s.pending(), otherFolder);
        EXPECT_EQ(toldText(s).contains("В подключённой ККМ та же программа ЦП"), otherFolder)
            << toldText(s).toStdString();
    }
}

TEST(WhoseRegister, AQ47BackupIsOfferedToAnotherQ47RegisterWithNoAsTheDefault) {
    // Register A: a fiscal read cut after the service firmware ran.
    Suite s(Model::Q47);
    leaveWithoutProgram(s, Program::FiscalViewQ47);
    // Register B, given the service firmware of the test station.
    s.rig().startCpu(fixtureImageNamed("kia_velq47.052"));
    // Register B runs the test station's service firmware, which looks like a register without its
    // program.
    const QByteArray left = s.cpu();
    const auto written = countWrites(s);
    s.prompter.byDefaultButton = true;
    EXPECT_FALSE(runCommand(Program::FiscalViewQ47, s));
    ASSERT_FALSE(s.prompter.records.isEmpty());
    const ScriptedPrompter::Record& question = s.prompter.records.first();
    EXPECT_TRUE(question.text.startsWith("Предыдущая команда не была завершена"))
        << question.text.toStdString();
    EXPECT_TRUE(question.text.contains("В записи нет сетевого номера ККМ, с которой сохранена "
                                       "программа: программа может принадлежать другой ККМ"))
        << question.text.toStdString();
    // The record has no number to match, so "Нет" is the default, and Enter writes nothing.
    EXPECT_EQ(question.defaultButton, DefaultButton::No);
    EXPECT_EQ(*written, 0);
    EXPECT_EQ(s.cpu(), left);
    EXPECT_TRUE(s.pending());
}

TEST(RecordValues, WhatCannotStandOnALineAsItIsReadsBackAsItWasWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath("restore-Tempi.pending");
    // Each folder value holds something a record line could not hold as it is: surrounding spaces,
    // a line break followed by a section header and key, a percent sign and a tab, a NUL
    // character, and Cyrillic with a numero sign.
    for (const QString& folder :
         {QStringLiteral(" /mnt/kkm "), QStringLiteral("/mnt/kkm\r\n[Restore]\r\nBackup=/etc"),
          QStringLiteral("/mnt/50%25 off\t"), QStringLiteral("/mnt/a") + QChar(0) + "b",
          QStringLiteral("/mnt/Касса №1")}) {
        SCOPED_TRACE(folder.toStdString());
        cpubackup::RestoreRecord r;
        r.backup = folder + QStringLiteral("/Tempi.bin");
        r.size = 8192;
        r.sha1 = QString(40, u'a');
        r.folder = folder;
        ASSERT_TRUE(writeFileAtomic(path, cpubackup::recordBytes(r)));
        // The read must report no problem and give back both paths exactly as written.
        const cpubackup::RestoreRecord back = cpubackup::readRecord(path, QString(), QString());
        EXPECT_EQ(back.problem, QString());
        EXPECT_EQ(back.folder, folder);
        EXPECT_EQ(back.backup, r.backup);
    }
    // A record of an earlier build holds its values as they are.
    ASSERT_TRUE(writeFileAtomic(path, "[Restore]\r\nBackup=/mnt/50%25/Tempi.bin\r\nSize=8192\r\n"
                                      "SHA1=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n"));
    // An older record's value is taken as it stands, its percent sequence left undecoded.
    EXPECT_EQ(cpubackup::readRecord(path, QString(), QString()).backup, "/mnt/50%25/Tempi.bin");
}

TEST(AnotherNetworkNumber, TheSettingsUtilityReadsTheConnectedRegistersNumberBeforeItOffers) {
    struct Case {
        const char* what;
        char number;  // in the connected register's journal chip
        bool unread;  // the chip does not answer
        bool offered; // else: another register's, offered to be set aside
    } cases[] = {
        {"register H, number 0", 0, false, false},
        {"register G itself", 7, false, true},
        {"a number that cannot be read", 7, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Register G (number 7): a settings read cut once it had read the number.
        Suite s(Model::Tr52);
        // G's number goes into the journal chip before the cut read, which records it.
        s.rig().board52()->journal().bytes()[0x133] = 7;
        EXPECT_EQ(cutSettingsRead(s).StationNo, 7);
        s.restart();
        // Before the offer, the register on the line gets the case's number, or a chip that does
        // not answer.
        s.rig().board52()->journal().bytes()[0x133] = c.number;
        s.rig().board52()->journal().absent = c.unread;
        const QByteArray left = s.cpu();
        const auto written = countWrites(s);
        s.prompter.records.clear();
        s.prompter.answers = {false};
        EXPECT_FALSE(runCommand(Program::PresetRead52TR, s));
        ASSERT_FALSE(s.prompter.records.isEmpty());
        const ScriptedPrompter::Record& question = s.prompter.records.first();
        // G itself, or an unreadable number, gets the ordinary offer. The latter also says the
        // number could not be read.
        if (c.offered) {
            EXPECT_TRUE(question.text.startsWith("Предыдущая команда не была завершена"))
                << question.text.toStdString();
            EXPECT_EQ(question.text.contains("Сетевой номер подключённой ККМ прочитать не удалось"),
                      c.unread)
                << question.text.toStdString();
        } else {
            // Another number is offered as another register's program, with "Нет" as default.
            EXPECT_TRUE(question.text.startsWith("Программа ЦП ККМ сохранена с другой ККМ: её "
                                                 "сетевой номер 7, а у подключённой ККМ сетевой "
                                                 "номер 0."))
                << question.text.toStdString();
            EXPECT_EQ(question.defaultButton, DefaultButton::No);
        }
        EXPECT_EQ(*written, 0);
        EXPECT_EQ(s.cpu(), left);
        EXPECT_TRUE(s.pending());
    }
}

TEST(WriteBackByAnotherProgram, TheBackupGoesOrStaysByTheRuleOfTheProgramThatKeptIt) {
    // The keep rule of the program that took the backup, not of the program that writes it back,
    // decides whether the backup stays.
    for (const bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "kept" : "removed");
        Suite s(Model::Tr52);
        const QByteArray own = s.cpu();
        T52TRProg prog(s.platform, LinkProfile::Programmer);
        prog.PortNumber = 1;
        QString err;
        {
            // The software service's swap, cut before its write-back.
            CpuBackupGuard desk(s.platform, {CpuBackupGuard::deskBackup(), keeps,
                                             QStringLiteral("командой \"Запись ПО в ККМ\""),
                                             CpuBackupGuard::Model::Tr52, "FirmwareDesk52TR"});
            // The desk guard's scope ends without a write-back, which leaves the restore pending.
            const CpuBackupGuard::CommandScope command(desk);
            ASSERT_TRUE(desk.swapIn(prog, kFirmware52, err)) << err.toStdString();
        }
        // The preset guard's settle writes the desk backup back, then keeps or removes Temps.bin
        // as the desk guard's settings said.
        CpuBackupGuard preset(s.platform,
                              settingsOf("PresetTool52TR", CpuBackupGuard::Model::Tr52));
        const CpuBackupGuard::CommandScope command(preset);
        ASSERT_TRUE(preset.settlePending(prog)) << toldText(s).toStdString();
        EXPECT_EQ(s.cpu(), own);
        EXPECT_FALSE(s.pending());
        EXPECT_EQ(s.exists("Temps.bin"), keeps);
    }
}

TEST(SoftwareService, AJournalEraseAnsweredNoOrACompareWithoutItsFileTouchesNothing) {
    Suite s(Model::Q47);
    leaveWithoutProgram(s, Program::DeskQ47Rom);
    const QByteArray left = s.cpu();
    const QByteArray backup = s.file("Temps.bin");
    s.rig().adapter().clearFrames();
    s.prompter.own.clear();
    // The erase's own confirmation is answered "Нет".
    s.prompter.ownAnswer = false;
    EXPECT_FALSE(runCommand(Program::DeskQ47Erase, s));
    EXPECT_EQ(s.prompter.own, QStringList{"Стереть микросхему ЭЖ?"});
    // The question is noted in `own`, and nothing reaches the guard's record: no offer and no
    // message.
    EXPECT_TRUE(s.prompter.records.isEmpty()) << toldText(s).toStdString();

    const DeskProfile& profile = deskProfile(DeskModel::Q47);
    IniFile ini(s.path(profile.iniFile));
    ComparisonReport report;
    IndicatorView view;
    DeskCommands commands(profile, s.platform, ini, report, view);
    // The firmware file is checked before the file to save is asked for.
    ASSERT_TRUE(QFile::remove(s.path("kia_velq47.052")));
    // The firmware file is already gone. The ROM read must name it and stop before any frame is
    // sent.
    s.prompter.fileNames = {s.path("flash.bin")};
    EXPECT_FALSE(commands.ReadROM());
    ASSERT_EQ(s.prompter.records.size(), 1) << toldText(s).toStdString();
    EXPECT_TRUE(s.prompter.told().first().startsWith("Не найден файл"))
        << toldText(s).toStdString();
    EXPECT_TRUE(s.rig().adapter().frames().empty());
    EXPECT_EQ(s.cpu(), left);
    EXPECT_EQ(s.file("Temps.bin"), backup);
    EXPECT_TRUE(s.pending());
}

// --- the lock's holder
// ------------------------------------------------------------------------------

TEST(LockHolder, IsNamedWhileItHoldsTheLockAlsoJustAfterTakingItAndNotOnceItHasLetGo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("restore-Tempi.lock");
    using cpubackup::RestoreLock;
    // The reader is refused as Busy, and the text it builds from the holder's info names the
    // holder.
    auto busyName = [&](RestoreLock& reader) {
        QString info;
        EXPECT_EQ(reader.take(path, cpubackup::holderText("PresetTool52TR_01", 1), info),
                  RestoreLock::Result::Busy);
        return cpubackup::busyText("Tempi.bin", info, {}, 0);
    };
    RestoreLock reader;
    {
        // Held only within this block. Leaving it releases the lock, and the file is expected to
        // go with it.
        RestoreLock holder;
        QString info;
        ASSERT_EQ(holder.take(path, cpubackup::holderText("FiscalView52TR_01", 3), info),
                  RestoreLock::Result::Taken);
        EXPECT_TRUE(busyName(reader).contains(busyWords("FiscalView52TR_01", 3)));
    }
    // The holder's file goes with its lock.
    EXPECT_FALSE(QFileInfo::exists(path));

    // A holder that has taken the lock and writes its name while the other reads, in either order.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, 0600);
    // A raw holder: it locks with flock first and writes its name from another thread, which may
    // run before or after the reader looks.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // pwrite at offset 0, so the name lands at the start of the file whatever the descriptor's
    // position.
    std::thread late([fd] {
        const QByteArray text = cpubackup::holderText("FirmwareDesk52TR", 2);
        EXPECT_EQ(::pwrite(fd, text.constData(), text.size(), 0), text.size());
    });
    // The reader must still come back naming the holder, whichever order the write and the read
    // take.
    const QString text = busyName(reader);
    late.join();
    ::close(fd);
    EXPECT_TRUE(text.contains(busyWords("FirmwareDesk52TR", 2))) << text.toStdString();
}

// --- set aside, roll back, records that serve nothing
// ----------------------------------------------

TEST(AnotherRegister, ASetAsideWhoseRecordCannotBeRemovedLeavesThePendingRestoreAsItWas) {
    Suite s(Model::Tr52_01);
    const QByteArray ownA = s.cpu();
    leaveWithoutProgram(s);
    s.install(registerProgramImage(0x20000, QStringLiteral("register B")));
    const QByteArray ownB = s.cpu();
    // The record cannot be removed, so setting A's program aside fails as a whole.
    s.refuseRecordRemoval(true);
    EXPECT_FALSE(runCommand(Program::FiscalView52TR_01, s)); // "Да" to the set-aside
    const QString last = s.prompter.told().last();
    EXPECT_TRUE(last.startsWith("Не удалось удалить файл")) << last.toStdString();
    // The message says the program was not set aside. The backup, the record and B's CPU are left
    // as they were, with no dated file.
    EXPECT_TRUE(last.contains("не отложен")) << last.toStdString();
    EXPECT_TRUE(s.pending());
    EXPECT_EQ(s.file("Tempi.bin"), ownA);
    EXPECT_TRUE(filesIn(s, "Tempi-*").isEmpty());
    EXPECT_EQ(s.cpu(), ownB);

    // The folder lets the record go: the set-aside goes through and the command runs on B.
    s.refuseRecordRemoval(false);
    // Once removal is allowed, the same command sets A's program aside and runs on B.
    s.prompter.records.clear();
    ASSERT_TRUE(runCommand(Program::FiscalView52TR_01, s)) << toldText(s).toStdString();
    const QStringList aside = filesIn(s, "Tempi-*.bin");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(s.file(aside.first()), ownA);
    EXPECT_FALSE(s.pending());
    EXPECT_EQ(s.cpu(), ownB);
}

TEST(DiskRefusesRollBack, AnEarlierBackupThatCannotBePutBackIsToldAndNoRecordIsLeft) {
    Suite s(Model::Tr52_01);
    const QByteArray own = s.cpu();
    ASSERT_TRUE(writeFileAtomic(s.path("Tempi.bin"),
                                registerProgramImage(0x2000, QStringLiteral("an earlier backup"))));
    struct FaultScope {
        ~FaultScope() { setFileWriteFaultForTests({}); }
    } scope;
    // The record is refused; so is the second write of the backup, the roll-back.
    int backupCommits = 0;
    // Only commits fail. Every commit of a ".pending" file fails, and so does the second commit of
    // Tempi.bin, the one that would put the earlier backup back.
    setFileWriteFaultForTests([&backupCommits](const QString& path, FileWriteStage at) {
        if (at != FileWriteStage::Commit)
            return 0;
        if (path.endsWith(".pending"))
            return ENOSPC;
        return path.endsWith("Tempi.bin") && ++backupCommits == 2 ? ENOSPC : 0;
    });
    const auto written = countWrites(s);
    EXPECT_FALSE(runCommand(Program::FiscalView52TR_01, s));
    const QString last = s.prompter.told().last();
    // The message tells both that the record could not be written and that the earlier backup
    // could not be put back. No page was written and no record left.
    EXPECT_TRUE(last.startsWith("Не удалось записать файл")) << last.toStdString();
    EXPECT_TRUE(last.contains("Не удалось восстановить прежнее содержимое файла " +
                              QDir::toNativeSeparators(s.path("Tempi.bin"))))
        << last.toStdString();
    EXPECT_EQ(*written, 0);
    EXPECT_EQ(s.cpu(), own);
    EXPECT_FALSE(s.pending());
}

// --- the state folder
// -------------------------------------------------------------------------------

mode_t modeOf(const QString& path) {
    // The mode bits, checked to be readable, for the state folder tests.
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

TEST(StateFolder, AnOpenOneIsClosedToTheUserAloneAndAMissingOneMadeSoWithItsParents) {
    {
        // A state folder open to everyone is narrowed to 0700 by the command.
        Suite s(Model::Tr52_01);
        ASSERT_EQ(::chmod(QFile::encodeName(s.stateFolder()).constData(), 0777), 0);
        ASSERT_TRUE(runCommand(Program::FiscalView52TR_01, s)) << toldText(s).toStdString();
        EXPECT_EQ(modeOf(s.stateFolder()), 0700u);
    }
    {
        Suite s(Model::Tr52_01);
        // A state folder path whose parents do not exist yet.
        QTemporaryDir base;
        s.platform.stateFolder = base.filePath("a/b/kkm-suite");
        // With umask 0, the modes seen afterwards are those the code asks for, not ones narrowed
        // by the process umask.
        struct UmaskScope {
            mode_t old = ::umask(0);
            ~UmaskScope() { ::umask(old); }
        } umaskScope;
        ASSERT_TRUE(runCommand(Program::FiscalView52TR_01, s)) << toldText(s).toStdString();
        for (const char* folder : {"a", "a/b", "a/b/kkm-suite"})
            EXPECT_EQ(modeOf(base.filePath(folder)), 0700u) << folder;
    }
}

TEST(StateFolder, AnotherUsersIsRefusedBeforeTheCpuIsTouched) {
    Suite s(Model::Tr52_01);
    const QByteArray own = s.cpu();
    QTemporaryDir holder;
    QString other;
    // As root, a folder is made and given to another user id. Any other user takes /tmp, provided
    // it is not owned by the user running the test.
    if (::geteuid() == 0) {
        other = holder.filePath("kkm-suite");
        ASSERT_EQ(::mkdir(QFile::encodeName(other).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
    } else {
        // An ordinary user owns no folder of another: the system's own serves.
        struct stat st {};
        // Skipped where /tmp is missing or owned by this user, since no other user's folder is
        // then at hand.
        if (::stat("/tmp", &st) != 0 || st.st_uid == ::geteuid())
            GTEST_SKIP() << "no folder of another user at hand";
        other = QStringLiteral("/tmp");
    }
    const mode_t before = modeOf(other);
    s.platform.stateFolder = other;
    const auto written = countWrites(s);
    EXPECT_FALSE(runCommand(Program::FiscalView52TR_01, s));
    ASSERT_EQ(s.prompter.told().size(), 1) << toldText(s).toStdString();
    EXPECT_TRUE(s.prompter.told().first().startsWith("Папка " + QDir::toNativeSeparators(other) +
                                                     " принадлежит другому пользователю"))
        << toldText(s).toStdString();
    EXPECT_EQ(*written, 0);
    EXPECT_EQ(s.cpu(), own);
    EXPECT_FALSE(s.exists("Tempi.bin"));
    // The command refuses the folder before touching the CPU or the backup, and leaves its mode as
    // it found it.
    EXPECT_EQ(modeOf(other), before);
}

} // namespace
