// The register's program across the commands that swap it for a service firmware: the bench stops
// in the middle of a step, is started again on the state it kept, and the same command runs again.
// Whatever the step, the register ends with its own program, the backup stays until it is back,
// and the user is told.

#include "core/cpubackup/CpuBackupGuard.h"
#include "core/firmware/DeskCommands.h"
#include "core/fiscal/BfpReader.h"
#include "core/text/TextFile.h"
#include "preset/main/SettingsExchange.h"
#include "sim/board52/Board52.h"
#include "sim/fixtures/FixtureImages.h"
#include "sim/q47/Q47Board.h"
#include "sim/q47/Q47CodeFrameBoard.h"
#include "sim/rig/BenchRig.h"
#include "tests/support/ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kkm;
using namespace kkm::sim;

namespace {

// The programs that swap the CPU program, each with one of its commands.
enum class Program {
    FiscalView52TR_01,  // "Чтение БФП"
    PresetRead52TR,     // "Прочитать"
    PresetWrite52TR_01, // "Записать"
    Desk52TRBfp,        // "Сравнение программы БФП"
    DeskQ47Rom,         // "Чтение ПО СП"
    DeskQ47Erase,       // "Стереть микросхему ЭЖ"
};

const char* programName(Program p) {
    switch (p) {
    case Program::FiscalView52TR_01:
        return "FiscalView52TR_01";
    case Program::PresetRead52TR:
        return "PresetTool52TR_Read";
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

Model modelOf(Program p) {
    switch (p) {
    case Program::FiscalView52TR_01:
    case Program::PresetWrite52TR_01:
        return Model::Tr52_01;
    case Program::PresetRead52TR:
    case Program::Desk52TRBfp:
        return Model::Tr52;
    case Program::DeskQ47Rom:
    case Program::DeskQ47Erase:
        break;
    }
    return Model::Q47;
}

bool isDesk(Program p) {
    return p == Program::Desk52TRBfp || p == Program::DeskQ47Rom || p == Program::DeskQ47Erase;
}

QString backupOf(Program p) {
    return isDesk(p) ? QStringLiteral("Temps.bin") : QStringLiteral("Tempi.bin");
}

// The register's own program: CPU and both flash banks.
QByteArray registerImage() {
    return registerProgramImage(0x20000, QStringLiteral("the register's own program"));
}

// One program folder (all programs of the suite side by side) and one bench with a register, which
// can be stopped and started again on the state it keeps.
class Suite {
public:
    explicit Suite(Model model) : model_(model) {
        EXPECT_TRUE(writeFixtureImages(folder_.path()));
        platform.programFolder = folder_.path();
        platform.prompter = &prompter;
        rig_ = std::make_unique<BenchRig>(model_);
        attach();
        install(registerImage());
    }

    BenchRig& rig() { return *rig_; }
    QByteArray cpu() const { return rig_->cpu().flash; }
    QString path(const QString& name) const { return QDir(folder_.path()).filePath(name); }
    QByteArray file(const QString& name) const {
        QByteArray b;
        readWholeFile(path(name), &b);
        return b;
    }
    bool exists(const QString& name) const { return QFile::exists(path(name)); }
    FiscalBlock& fiscal() {
        return rig_->board52() ? rig_->board52()->fiscal() : rig_->q47CodeFrameBoard()->fiscal();
    }

    // The register's program into the CPU and the flash (Q47: banks 1 and 0; else 6 and 7).
    void install(const QByteArray& image) {
        const bool q47 = model_ == Model::Q47;
        QByteArray& flash = rig_->flash().bytes();
        flash.replace((q47 ? 1 : 6) * 0x10000, 0x10000, image.left(0x10000));
        flash.replace((q47 ? 0 : 7) * 0x10000, 0x10000, image.mid(0x10000, 0x10000));
        rig_->startCpu(image.left(0x2000));
    }

    // The bench stops and starts again on the state it kept: every device afresh, the CPU runs
    // what its flash holds.
    void restart() {
        ASSERT_TRUE(rig_->saveState(state_.path()));
        rig_.reset();
        rig_ = std::make_unique<BenchRig>(model_);
        ASSERT_TRUE(rig_->loadState(state_.path()));
        rig_->startCpu(rig_->cpu().flash);
        attach();
    }

    Platform platform;
    ScriptedPrompter prompter;

private:
    void attach() {
        platform.ports = &rig_->ports();
        platform.clock = &rig_->clock();
    }

    Model model_;
    QTemporaryDir folder_;
    QTemporaryDir state_;
    std::unique_ptr<BenchRig> rig_;
};

struct NullView : BfpReadView {
    void setStatus(const QString&) override {}
    void showGauge(int, int) override {}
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
    bool called = false;
    auto reach = [&] {
        if (!called && midWork) {
            called = true;
            midWork();
        }
    };
    switch (p) {
    case Program::FiscalView52TR_01: {
        BfpImage image;
        NullView view;
        view.onGauge = [&](int position) {
            if (position == 40)
                reach();
        };
        BfpReadSettings settings;
        settings.pins = BfpPins::P32P33;
        settings.programmerProfile = LinkProfile::Programmer52TR01;
        BfpReader reader(s.platform, settings, image, view);
        return reader.ReadBfp();
    }
    case Program::PresetRead52TR:
    case Program::PresetWrite52TR_01: {
        const bool writing = p == Program::PresetWrite52TR_01;
        const preset::PresetProfile& profile = preset::presetProfile(
            writing ? preset::PresetModel::Tr52_01 : preset::PresetModel::Tr52);
        IniFile ini(s.path(profile.iniFile));
        TMicroController link(s.platform, profile.program);
        preset::SettingsExchange exchange(profile, s.platform, link, ini);
        exchange.onStatus = [&](const QString& text) {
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
        const DeskProfile& profile =
            deskProfile(p == Program::Desk52TRBfp ? DeskModel::Tr52 : DeskModel::Q47);
        IniFile ini(s.path(profile.iniFile));
        ComparisonReport report;
        DeskCommands commands(profile, s.platform, ini, report);
        QObject::connect(&commands, &DeskCommands::indicatorsChanged, [&] {
            const DeskIndicators& ind = commands.indicators();
            if ((p == Program::Desk52TRBfp && ind.statText == profile.bfpBlockStep) ||
                (p == Program::DeskQ47Rom && ind.statText == profile.romReadStep &&
                 ind.gaugePos == 100) ||
                (p == Program::DeskQ47Erase && ind.statText == "Стирание микросхемы ЭЖ ..."))
                reach();
        });
        if (p == Program::Desk52TRBfp) {
            s.fiscal().program() = QByteArray(2048, char(0x3C));
            writeFileAtomic(s.path("BFP7.bin"), s.fiscal().program());
            return commands.CompBFP();
        }
        if (p == Program::DeskQ47Rom) {
            s.prompter.fileNames = {s.path("flash.bin")};
            return commands.ReadROM();
        }
        return commands.ClearEM();
    }
    }
    return false;
}

void PrintTo(Program p, std::ostream* os) {
    *os << programName(p);
}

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
    auto left = std::make_shared<int>(pages);
    BenchRig& rig = s.rig();
    rig.adapter().onPage = [&rig, left](int, bool written) {
        if (written && --*left == 0)
            rig.line().dead = true;
    };
}

QString toldText(const Suite& s) {
    return s.prompter.told().join(" | ");
}

using Case = std::tuple<Program, Step>;

class LineDies : public ::testing::TestWithParam<Case> {};

TEST_P(LineDies, TheNextRunGivesTheRegisterItsOwnProgramBack) {
    const auto [program, step] = GetParam();
    Suite s(modelOf(program));
    const QByteArray own = s.cpu();
    const QString backup = backupOf(program);
    const QString backupPath = QDir::toNativeSeparators(s.path(backup));

    // The first run: the bench stops in the middle of the step.
    std::function<void()> midWork;
    if (step == Step::ServiceFirmwareLoad)
        stopAfterPagesWritten(s, 12);
    else if (step == Step::Restore)
        stopAfterPagesWritten(s, 32 + 15); // the service firmware, then part of the program
    else
        midWork = [&s] { s.rig().line().dead = true; };
    EXPECT_FALSE(runCommand(program, s, midWork));
    ASSERT_NE(s.cpu(), own) << "the register kept its program";
    ASSERT_FALSE(s.prompter.told().isEmpty());
    const QString last = s.prompter.told().last();
    EXPECT_TRUE(last.contains("В ККМ нет работоспособной программы")) << last.toStdString();
    EXPECT_TRUE(last.contains(backupPath)) << last.toStdString();
    EXPECT_EQ(s.file(backup), own);
    EXPECT_TRUE(s.exists(backup + ".pending"));

    // The second run on the bench started again: the program is offered back first.
    s.restart();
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
    EXPECT_FALSE(s.exists(backup + ".pending"));
    if (modelOf(program) == Model::Q47)
        EXPECT_FALSE(s.exists(backup));
    else
        EXPECT_EQ(s.file(backup), own);
    for (const QString& text : s.prompter.told())
        EXPECT_FALSE(text.contains("нет работоспособной")) << text.toStdString();
}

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
    s.rig().adapter().onPage = [&written](int, bool w) { written += w; };

    EXPECT_FALSE(runCommand(program, s));
    ASSERT_FALSE(s.prompter.told().isEmpty());
    const QString last = s.prompter.told().last();
    EXPECT_TRUE(last.startsWith("В ККМ нет работоспособной программы")) << last.toStdString();
    EXPECT_TRUE(last.contains(isDesk(program) ? "командой \"" : "программы FirmwareDesk"))
        << last.toStdString();
    EXPECT_EQ(written, 0);
    EXPECT_EQ(s.cpu(), inCpu);
    EXPECT_EQ(s.file(backup), other);
    EXPECT_FALSE(s.exists(backup + ".pending"));
}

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

TEST_P(BeforeTheCpuIsTouched, AFailedServiceFirmwareLoadLeavesCpuAndFilesAsTheyWere) {
    const Program program = GetParam();
    Suite s(modelOf(program));
    const QByteArray own = s.cpu();
    const QString backup = backupOf(program);
    const QByteArray earlier = registerProgramImage(0x2000, QStringLiteral("an earlier backup"));
    ASSERT_TRUE(writeFileAtomic(s.path(backup), earlier));
    // The CPU's program has been read; then the CPU refuses the programming mode.
    BenchRig& rig = s.rig();
    rig.adapter().onPage = [&rig](int page, bool written) {
        if (!written && page == 31)
            rig.adapter().setNoEnable(true);
    };
    EXPECT_FALSE(runCommand(program, s));
    ASSERT_FALSE(s.prompter.told().isEmpty());
    EXPECT_EQ(s.prompter.told().last(), T52TRProg::errorText(ErrCpuAccess));
    EXPECT_EQ(s.cpu(), own);
    EXPECT_EQ(s.file(backup), earlier);
    EXPECT_FALSE(s.exists(backup + ".pending"));

    // Without an earlier backup none is left behind either.
    QFile::remove(s.path(backup));
    rig.adapter().setNoEnable(false);
    s.prompter.records.clear();
    EXPECT_FALSE(runCommand(program, s));
    EXPECT_EQ(s.prompter.told().last(), T52TRProg::errorText(ErrCpuAccess));
    EXPECT_FALSE(s.exists(backup));
    EXPECT_FALSE(s.exists(backup + ".pending"));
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
    EXPECT_FALSE(runCommand(program, s, [&s] { s.rig().line().dead = true; }));
    s.restart();
    s.prompter.records.clear();
}

TEST(PendingRestore, NoOrACutWriteBackKeepTheBackupUntilTheProgramIsBack) {
    Suite s(Model::Tr52_01);
    const QByteArray own = s.cpu();
    leaveWithoutProgram(s);
    const QByteArray left = s.cpu();
    ASSERT_NE(left, own);

    // "Нет": nothing is touched, the offer stays.
    int written = 0;
    s.rig().adapter().clearFrames();
    s.prompter.answers = {false};
    EXPECT_FALSE(runCommand(Program::FiscalView52TR_01, s));
    EXPECT_EQ(s.prompter.records.size(), 1);
    EXPECT_TRUE(s.rig().adapter().frames().empty());
    EXPECT_EQ(s.cpu(), left);
    EXPECT_EQ(s.file("Tempi.bin"), own);
    EXPECT_TRUE(s.exists("Tempi.bin.pending"));

    // The other program that keeps "Tempi.bin" makes the same offer; its write-back is cut.
    BenchRig& rig = s.rig();
    rig.adapter().onPage = [&rig, &written](int, bool w) {
        if (w && ++written == 10)
            rig.line().dead = true;
    };
    s.prompter.records.clear();
    EXPECT_FALSE(runCommand(Program::PresetWrite52TR_01, s));
    ASSERT_EQ(s.prompter.told().size(), 1);
    EXPECT_TRUE(s.prompter.told().at(0).contains("В ККМ нет работоспособной программы"));
    EXPECT_EQ(s.file("Tempi.bin"), own);
    EXPECT_TRUE(s.exists("Tempi.bin.pending"));

    // Started again: the program comes back, and the command runs.
    s.restart();
    s.prompter.records.clear();
    ASSERT_TRUE(runCommand(Program::PresetWrite52TR_01, s)) << toldText(s).toStdString();
    EXPECT_EQ(s.cpu(), own);
    EXPECT_FALSE(s.exists("Tempi.bin.pending"));
}

TEST(PendingRestore, ADamagedBackupIsToldAndNothingIsWritten) {
    Suite s(Model::Tr52_01);
    leaveWithoutProgram(s);
    const QByteArray left = s.cpu();
    QByteArray damaged = s.file("Tempi.bin");
    damaged[100] = char(damaged[100] ^ 0x01);
    ASSERT_TRUE(writeFileAtomic(s.path("Tempi.bin"), damaged));
    s.rig().adapter().clearFrames();
    EXPECT_FALSE(runCommand(Program::PresetRead52TR, s));
    ASSERT_EQ(s.prompter.told().size(), 1);
    const QString text = s.prompter.told().at(0);
    EXPECT_TRUE(text.contains("повреждён")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"Запись программного обеспечения в ККМ\"")) << text.toStdString();
    EXPECT_TRUE(s.rig().adapter().frames().empty());
    EXPECT_EQ(s.cpu(), left);
    EXPECT_EQ(s.file("Tempi.bin"), damaged);
}

TEST(PendingRestore, AWholeProgramWrittenBySoftwareServiceEndsEveryPendingRestore) {
    // FiscalView and FirmwareDesk each left the register without its program.
    Suite s(Model::Tr52);
    leaveWithoutProgram(s, Program::Desk52TRBfp);
    ASSERT_TRUE(writeFileAtomic(s.path("Tempi.bin"), s.file("Temps.bin")));
    ASSERT_TRUE(writeFileAtomic(s.path("Tempi.bin.pending"), s.file("Temps.bin.pending")));

    // "Запись программного обеспечения в ККМ" with a newer program: no offer, and afterwards
    // no command offers the old CPU program over it.
    const QByteArray newer = registerProgramImage(0x20000, QStringLiteral("a newer program"));
    ASSERT_TRUE(writeFileAtomic(s.path("newer.040"), newer));
    {
        IniFile ini(s.path(deskProfile(DeskModel::Tr52).iniFile));
        ComparisonReport report;
        DeskCommands commands(deskProfile(DeskModel::Tr52), s.platform, ini, report);
        s.prompter.fileNames = {s.path("newer.040")};
        ASSERT_TRUE(commands.Restore()) << toldText(s).toStdString();
    }
    EXPECT_TRUE(s.prompter.told().isEmpty());
    EXPECT_EQ(s.cpu(), newer.left(0x2000));
    EXPECT_FALSE(s.exists("Temps.bin.pending"));
    EXPECT_FALSE(s.exists("Tempi.bin.pending"));
    EXPECT_TRUE(s.exists("Temps.bin"));

    s.prompter.records.clear();
    ASSERT_TRUE(runCommand(Program::PresetRead52TR, s)) << toldText(s).toStdString();
    EXPECT_EQ(s.prompter.records.first().text, "Прочитать установки из ККМ?");
    EXPECT_EQ(s.cpu(), newer.left(0x2000));
}

} // namespace
