// The test stations of models 52TR and 52TR-01 against the simulated register: the full run and
// its faults, single tests, the busy guard, a run that keeps the window alive, the loading
// commands, the settings and the About box.
#include "Station52Fixture.h"
#include "core/text/CodePage.h"
#include "forms/common/WindowGuard.h"
#include "tests/support/OverrunClock.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace kkm;
using namespace kkm::station;
using namespace kkm::station::testing;

// Registers StationModel with the meta-type system so that addColumn<StationModel> and QFETCH can
// carry it through the data-driven tests.
Q_DECLARE_METATYPE(kkm::station::StationModel)

namespace {

// The writer's closing report after a verified write of the register program; a run with the
// program written is expected to tell exactly this text and nothing else.
const QString kVerified = QStringLiteral("Запись ПО ККМ завершена.\r\nПроверка записанного ПО "
                                         "выполнена.");

// The pass text differs by model. The literals used elsewhere show it: "Ok" for 52TR rows and "OK"
// for 52TR-01 rows.
QString passText(StationModel m) {
    return stationProfile(m).passText;
}
QString modelName(StationModel m) {
    return m == StationModel::Tr52 ? QStringLiteral("52TR") : QStringLiteral("52TR-01");
}
// Builds the expected result column for runs in which every row carries the same text, for example
// seven pass texts for a full run or three for three clicks of one button.
QStringList repeated(const QString& s, int n) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.append(s);
    return out;
}

// Puts a named fault on the bench (some only once the run has reached a given row).
void applyFault(StationFixture& f, const QString& name) {
    // Most faults are set straight on the simulated board, the clock chip, the fiscal part or the
    // rig's flash before the run starts. The "silent-…" variants go through whenRow, so the link
    // falls silent partway through a run.
    sim::Board52& b = f.board();
    // Installs f.hook, which the fixture calls while a command runs. The hook fires act once, when
    // the newest row has the given caption and its gauge has reached at least the given position.
    // The shared flag keeps that single firing even though std::function copies the lambda.
    auto whenRow = [&f](const QString& caption, int position, std::function<void()> act) {
        auto done = std::make_shared<bool>(false);
        f.hook = [&f, caption, position, act, done] {
            // Nothing to match before the first row exists, and nothing more to do once the fault
            // is in.
            if (*done || f.form().rows().empty())
                return;
            const auto& row = f.form().rows().back();
            if (row->captionLabel()->text() == caption && row->gauge()->position() >= position) {
                *done = true;
                act();
            }
        };
    };
    // An unknown name marks the test failed through QFAIL, so a typo in the data table cannot
    // silently pass as a healthy run.
    if (name == "ram-cell")
        b.ramFaults().stuckCells[0x1234] = 0x55;
    else if (name == "journal-absent")
        b.journal().absent = true;
    else if (name == "clock-fast")
        b.clockChip().rate = 1.2;
    else if (name == "clock-slow")
        b.clockChip().rate = 0.8;
    else if (name == "clock-halted")
        b.clockChip().stopped = true;
    else if (name == "clock-absent")
        b.clockChip().absent = true;
    else if (name == "fiscal-absent")
        b.fiscal().absent = true;
    else if (name == "sector-0")
        f.rig.flash().unerasableSectors = {0};
    else if (name == "sector-5")
        f.rig.flash().unerasableSectors = {5};
    else if (name == "address-a3")
        b.flashFaults().addressLine = 3;
    else if (name == "address-a12")
        b.flashFaults().addressLine = 12;
    else if (name == "select-stuck")
        b.flashFaults().selectLine = 1;
    else if (name == "silent-firmware")
        b.monitorFaults().silentAfterFrames = 0;
    else if (name == "silent-after-link-test")
        whenRow(QStringLiteral("Тест RS-232 ..."), 2, [&f] { f.silentAfter(0); });
    else if (name == "silent-in-ram")
        whenRow(QStringLiteral("Тест ОЗУ ..."), 0, [&f] { f.silentAfter(0); });
    else if (name == "silent-in-flash")
        whenRow(QStringLiteral("Тест FLASH-памяти ..."), 100, [&f] { f.silentAfter(0); });
    else if (name == "silent-in-bell")
        whenRow(QStringLiteral("Тест звукового сигнала ..."), 4, [&f] { f.silentAfter(0); });
    else
        QFAIL(qPrintable(QStringLiteral("unknown fault ") + name));
}

} // namespace

class Station52Test : public QObject {
    Q_OBJECT

private slots:
    void fullRunPasses_data();
    void fullRunPasses();
    void autoLoadSwitchedOff();
    void noToTheQuestionChangesNothing();
    void faults_data();
    void faults();
    void timerTestOnABusyPc_data();
    void timerTestOnABusyPc();
    void portP0ChoosesTheOutputLines_data();
    void portP0ChoosesTheOutputLines();
    void warningBeforeTheLoader();
    void loaderPathFromTheRegisterProgram_data();
    void loaderPathFromTheRegisterProgram();
    void loaderFailureEndsTheCommand();
    void singleTestsStackAndClear();
    void singleTestFailureMarksItsOwnRow();
    void portTakenAfterTheLoaderIsToldWithItsReason_data();
    void portTakenAfterTheLoaderIsToldWithItsReason();
    void longResultsStayInTheirRows_data();
    void greyedButtonsLookAlike();
    void longResultsStayInTheirRows();
    void flashTestFollowsTheVersionSetting_data();
    void flashTestFollowsTheVersionSetting();
    void registerProgramOfAnotherVersionIsAMissingFile();
    void runningButtonIsMarkedAndTakesNoCommand();
    void commandSwitchesTheToolbarAndTheMenus();
    void closeDuringRunWaitsForItsEnd();
    void runKeepsTheWindowAlive();
    void serviceMenuQuestions();
    void settingsOkWritesTheKeys();
    void settingsCancelLeavesTheFile();
    void settingsVersionChoosesTheImage();
    void aboutBox();
    void firstIdleWarningOnce();
    void windowNamesAndTexts_data();
    void windowNamesAndTexts();
};

// One row per model. Several other tests reuse this table as their own _data.
void Station52Test::fullRunPasses_data() {
    QTest::addColumn<StationModel>("model");
    QTest::newRow("52TR") << StationModel::Tr52;
    QTest::newRow("52TR-01") << StationModel::Tr52_01;
}

// A healthy bench: a full run gives seven rows in a fixed order. The journal and timer captions
// come from the model's profile, because they differ between the two models.
void Station52Test::fullRunPasses() {
    QFETCH(StationModel, model);
    StationFixture f(model);
    TMainForm& form = f.form();
    form.GoAllButtonClick();

    const StationProfile& p = stationProfile(model);
    QCOMPARE(f.captions(), (QStringList{"Тест RS-232 ...", "Тест ОЗУ ...", "Тест FLASH-памяти ...",
                                        p.journalCaption, p.timerCaption, "Тест связи с БФП ...",
                                        "Тест звукового сигнала ..."}));
    QCOMPARE(f.results(), repeated(passText(model), 7));
    for (const RowView& r : f.rows()) {
        QCOMPARE(r.colour, ResultColor::Pass);
        // Each gauge ends full, at its own maximum.
        QCOMPARE(r.position, r.maximum);
    }
    const auto& last = form.rows().back();
    // The last row's pass text is drawn in RGB 0,128,0, a mid green.
    QCOMPARE(last->resultLabel()->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    // Rows stack 40 pixels apart from y = 26. The seventh row's gauge is at 26 + 6 × 40 = 266.
    QCOMPARE(form.rows().front()->gauge()->y(), 26);
    QCOMPARE(last->gauge()->y(), 26 + 6 * 40);
    // After the run, the command has released the controls and the link.
    QVERIFY(form.GoAllButton->isEnabled());
    QVERIFY(form.FileMM->menuAction()->isEnabled());
    QVERIFY(!form.commands().link().isOpen());
    QVERIFY(!form.commands().busy());

    if (model == StationModel::Tr52_01) {
        // Only the 52TR-01 asks before it starts.
        QCOMPARE(f.prompter.records.first().text, QStringLiteral("Запустить тестирование?"));
        // The autoload wrote the program and verified it.
        QCOMPARE(f.station().writes, 1);
        QCOMPARE(f.station().lastWrite, PoWriteOutcome::Verified);
        QCOMPARE(f.prompter.told(), QStringList{kVerified});
        // After the autoload, the CPU runs the register program rather than the service firmware.
        QCOMPARE(f.rig.cpu().personality(), sim::signature::Register);
        const QByteArray image = f.file("VEL52tr_01.040");
        // Each sector holds 0xE000 bytes. Each 0x10000 slice of the image goes to a sector without
        // its first 0x2000 bytes: 0x2000 + 0xE000 = 0x10000, so the second slice starts at
        // 0x12000.
        QCOMPARE(f.sector(6), image.mid(0x2000, 0xE000));
        QCOMPARE(f.sector(7), image.mid(0x12000, 0xE000));
    } else {
        // The 52TR asks nothing and writes nothing, so the flash test's erase is what remains.
        QVERIFY(f.prompter.records.isEmpty());
        QCOMPARE(f.station().writes, 0);
        // The flash test leaves every sector erased.
        for (int k = 0; k < 8; ++k)
            QCOMPARE(f.sector(k), QByteArray(0xE000, char(0xFF)));
    }

    // For a person to look at.
    QCoreApplication::processEvents();
    // The screenshot is written to the working directory under a per-model name.
    form.grab().save(QStringLiteral("station52_run_%1.png").arg(modelName(model)));
}

// With AutoLoad off, the 52TR-01 still passes all seven tests. Nothing is written, sector 6 stays
// erased, and the CPU stays on the service firmware.
void Station52Test::autoLoadSwitchedOff() {
    StationFixture f(StationModel::Tr52_01);
    f.ini().WriteBool(ini::Section, ini::AutoLoad, false);
    f.form().GoAllButtonClick();
    QCOMPARE(f.results(), repeated("OK", 7));
    QCOMPARE(f.station().writes, 0);
    QVERIFY(f.prompter.told().isEmpty());
    QCOMPARE(f.sector(6), QByteArray(0xE000, char(0xFF)));
    QCOMPARE(f.rig.cpu().personality(), sim::signature::CodeFrameService);

    // The menu command still writes it on request, and the writer reports its own end.
    f.prompter.answers = {true};
    f.form().WritePOMM->trigger();
    QCOMPARE(f.station().writes, 1);
    QCOMPARE(f.station().lastWrite, PoWriteOutcome::Verified);
    QCOMPARE(f.prompter.told(), QStringList{kVerified});
}

// One row from a single test comes first. With the run's question answered No, that row must stay
// alone, and nothing may go on the line.
void Station52Test::noToTheQuestionChangesNothing() {
    StationFixture f(StationModel::Tr52_01);
    f.form().BfpTestButtonClick();
    QCOMPARE(f.rows().size(), 1);
    // The log is cleared only after the single test, so any traffic seen afterwards belongs to the
    // refused run.
    f.rig.line().clearLog();
    f.prompter.answers = {false};
    f.form().GoAllButtonClick();
    QCOMPARE(f.rows().size(), 1);
    QVERIFY(f.rig.line().log().empty());
    QVERIFY(f.form().GoAllButton->isEnabled());
}

void Station52Test::faults_data() {
    QTest::addColumn<StationModel>("model");
    QTest::addColumn<QString>("fault");
    // The expected columns end at the failing row. A run stops at the first fault that breaks it:
    // for a flash fault, three rows; for firmware silent from the start, one.
    QTest::addColumn<QStringList>("results"); // "+" is the pass text
    // F is the plain fault text and N the lost-link text. Flash faults each have their own texts.
    const QString F = text::Fault;
    const QString N = text::NoLink;
    struct Case {
        const char* fault;
        QStringList results;
    };
    const QList<Case> cases{
        {"ram-cell", {"+", F, "+", "+", "+", "+", "+"}},
        {"journal-absent", {"+", "+", "+", F, "+", "+", "+"}},
        {"clock-fast", {"+", "+", "+", "+", F, "+", "+"}},
        {"clock-slow", {"+", "+", "+", "+", F, "+", "+"}},
        {"clock-halted", {"+", "+", "+", "+", F, "+", "+"}},
        {"clock-absent", {"+", "+", "+", "+", F, "+", "+"}},
        {"fiscal-absent", {"+", "+", "+", "+", "+", F, "+"}},
        {"sector-0", {"+", "+", text::FlashSector0}},
        {"sector-5", {"+", "+", text::flashSector(5)}},
        {"address-a3", {"+", "+", text::FlashLowAddress}},
        {"address-a12", {"+", "+", text::FlashHighAddress}},
        {"select-stuck", {"+", "+", text::FlashSelect}},
        {"silent-firmware", {F}},
        {"silent-in-ram", {"+", N}},
        {"silent-in-flash", {"+", "+", N}},
        {"silent-in-bell", {"+", "+", "+", "+", "+", "+", N}},
    };
    // Each case runs for both models. Each "+" entry is swapped for that model's pass text, for
    // example "+" becomes "Ok" for 52TR and "OK" for 52TR-01.
    for (StationModel m : {StationModel::Tr52, StationModel::Tr52_01}) {
        for (const Case& c : cases) {
            QStringList results = c.results;
            results.replaceInStrings(QRegularExpression("^\\+$"), passText(m));
            QTest::addRow("%s %s", qPrintable(modelName(m)), c.fault)
                << m << QString::fromLatin1(c.fault) << results;
        }
    }
    // 52TR: the P0 read after the link test fails, and the link test's row says so.
    QTest::addRow("52TR silent-after-link-test")
        << StationModel::Tr52 << QStringLiteral("silent-after-link-test") << QStringList{N};
    QTest::addRow("52TR-01 silent-after-link-test")
        << StationModel::Tr52_01 << QStringLiteral("silent-after-link-test")
        << QStringList{"OK", N};
}

void Station52Test::faults() {
    QFETCH(StationModel, model);
    QFETCH(QString, fault);
    QFETCH(QStringList, results);
    StationFixture f(model);
    // The form is created before the fault is applied, and whenRow's hook reads its rows later.
    f.form();
    applyFault(f, fault);
    f.form().GoAllButtonClick();
    QCOMPARE(f.results(), results);
    // Each row is green when it holds the pass text and red otherwise.
    for (const RowView& r : f.rows())
        QCOMPARE(r.colour, r.result == passText(model) ? ResultColor::Pass : ResultColor::Fail);
    // A fault of any kind keeps the register program from being written.
    QCOMPARE(f.station().writes, 0);
    QVERIFY(f.form().GoAllButton->isEnabled());
    // Even after a failure, the command reopens the controls and closes the link.
    QVERIFY(!f.form().commands().link().isOpen());
    if (fault == "sector-5" || fault == "ram-cell") {
        // For a person to look at: red verdicts.
        QCoreApplication::processEvents();
        f.form().grab().save(QStringLiteral("station52_%1_%2.png").arg(modelName(model), fault));
    }
    // A three-row result is a run that ended in the flash test. On the 52TR-01 the latch bit 0x08
    // of port 1 stays clear.
    if (model == StationModel::Tr52_01 && results.size() == 3) {
        // The flash test took P1.3 low at its start and, having failed, left it there.
        QCOMPARE(f.board().latch(1) & 0x08, 0);
    }
    // The gauge shows where the flash test stopped. With sector 0 it stops at 0; with sector 5 it
    // stops at 224 + 224 + 2 + 5 = 455.
    if (fault.startsWith("sector-"))
        QCOMPARE(f.rows().back().position, fault == "sector-0" ? 0 : 224 + 224 + 2 + 5);
}

void Station52Test::timerTestOnABusyPc_data() {
    QTest::addColumn<StationModel>("model");
    QTest::addColumn<bool>("clockRuns");
    // Both models, each with a running clock and a stopped one: four rows.
    for (StationModel m : {StationModel::Tr52, StationModel::Tr52_01}) {
        QTest::addRow("%s healthy", qPrintable(modelName(m))) << m << true;
        QTest::addRow("%s stopped clock", qPrintable(modelName(m))) << m << false;
    }
}

// A busy PC wakes the program late from every sleep: the clock test still reads the seconds ten
// seconds after it set them, so a healthy clock passes and one that does not run still fails.
void Station52Test::timerTestOnABusyPc() {
    QFETCH(StationModel, model);
    QFETCH(bool, clockRuns);
    StationFixture f(model);
    // Wraps the rig's clock in an OverrunClock, and the platform uses the wrapper from here on, so
    // every sleep in the timer test overruns.
    kkm::testing::OverrunClock busy(f.rig.clock(), 150);
    f.platform.clock = &busy;
    f.board().clockChip().stopped = !clockRuns;
    f.form().TimerTestButtonClick();
    // With a running clock the verdict is the pass text; with a stopped clock it is the plain
    // fault. In both cases the gauge ends at 10.
    QCOMPARE(f.results(), QStringList{clockRuns ? passText(model) : text::Fault});
    QCOMPARE(f.rows().last().position, 10);
}

// Only FEh in the externally driven P0 sets the two output lines. FFh and FCh leave at least one
// of them clear, yet the RAM test still passes.
void Station52Test::portP0ChoosesTheOutputLines_data() {
    QTest::addColumn<int>("p0");
    QTest::addColumn<bool>("linesSet");
    QTest::newRow("FEh") << 0xFE << true;
    QTest::newRow("FFh") << 0xFF << false;
    QTest::newRow("FCh") << 0xFC << false;
}

void Station52Test::portP0ChoosesTheOutputLines() {
    QFETCH(int, p0);
    QFETCH(bool, linesSet);
    StationFixture f(StationModel::Tr52);
    // p0External is what the board reads on P0 during the RAM test.
    f.board().p0External = static_cast<uint8_t>(p0);
    f.form().RamTestButton->click();
    QCOMPARE(f.results(), QStringList{"Ok"});
    // Lines 3 and 4 are P2.2 and P2.3 of the output latch.
    QCOMPARE((f.board().outputLatch() & 0x0C) == 0x0C, linesSet);
}

void Station52Test::warningBeforeTheLoader() {
    // The rig starts on the register firmware, so a single test must first go through the loader.
    // Warning set to false lets the warning dialog appear, and AutoLoad off keeps the run from
    // writing anything.
    StationFixture f(StationModel::Tr52_01, false);
    f.rig.startRegisterFirmware();
    f.ini().WriteBool(ini::Section, ini::Warning, false);
    f.ini().WriteBool(ini::Section, ini::AutoLoad, false);
    TCPUInfoForm& warning = f.station().cpuInfoForm;
    int shown = 0;
    // The dialog runs its own event loop: it is answered from there.
    QTimer poll;
    // The slot answers the dialog on its first visible tick: it ticks the checkbox, presses OK and
    // counts the showing, so shown == 1 proves the dialog appeared exactly once.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (warning.isVisible()) {
            ++shown;
            warning.NotShowCB->setChecked(true);
            warning.OkButton->click();
        }
    });
    // A 1 ms interval, so the slot gets its turn inside the dialog's own loop. The timer is
    // stopped once the click returns, so a later dialog is not answered.
    poll.start(1);
    f.form().SoundTestButton->click();
    poll.stop();
    QCOMPARE(shown, 1);
    QCOMPARE(f.results(), QStringList{"OK"});
    // After the loader, the CPU runs the service firmware, and the sound test passes there.
    QCOMPARE(f.rig.cpu().personality(), sim::signature::CodeFrameService);
    // "Больше не предупреждать" was ticked: stored for the next load.
    QVERIFY(f.ini().ReadBool(ini::Section, ini::Warning, false));
}

// Same two model rows as fullRunPasses.
void Station52Test::loaderPathFromTheRegisterProgram_data() {
    fullRunPasses_data();
}

void Station52Test::loaderPathFromTheRegisterProgram() {
    QFETCH(StationModel, model);
    // The run starts from the register firmware. The loader must send frames before the tests can
    // run.
    StationFixture f(model, false);
    f.rig.startRegisterFirmware();
    f.form().GoAllButtonClick();
    QCOMPARE(f.results(), repeated(passText(model), 7));
    QVERIFY(!f.rig.adapter().frames().empty());
    // The 52TR-01 then autoloads the register program again and reports the verified write. The
    // 52TR stays on the service firmware and tells nothing.
    if (model == StationModel::Tr52_01) {
        QCOMPARE(f.prompter.told(), QStringList{kVerified});
        QCOMPARE(f.rig.cpu().personality(), sim::signature::Register);
    } else {
        QVERIFY(f.prompter.told().isEmpty());
        QCOMPARE(f.rig.cpu().personality(), sim::signature::CodeFrameService);
    }
    // The loader's progress window is hidden again once the run ends.
    QVERIFY(!f.station().progressForm.isVisible());
}

void Station52Test::loaderFailureEndsTheCommand() {
    StationFixture f(StationModel::Tr52_01, false);
    // With the programmer adapter silent, the loader fails before any test row is made. Its one
    // told message ends the command and reopens the controls.
    f.rig.adapter().silent = true;
    f.form().GoAllButtonClick();
    QVERIFY(f.rows().empty());
    QCOMPARE(f.prompter.told().size(), 1); // the programmer link's own text
    QVERIFY(f.form().GoAllButton->isEnabled());
    QVERIFY(!f.station().progressForm.isVisible());
}

void Station52Test::singleTestsStackAndClear() {
    StationFixture f(StationModel::Tr52);
    TMainForm& form = f.form();
    // Each single test adds its own row below the last one. The rows are 40 pixels apart: 26, 66,
    // 106.
    for (int i = 0; i < 3; ++i)
        form.BfpTestButton->click();
    QCOMPARE(f.results(), repeated("Ok", 3));
    QCOMPARE(form.rows().at(1)->gauge()->y(), 66);
    QCOMPARE(form.rows().at(2)->gauge()->y(), 106);
    // Clearing removes every row, so the next test starts again at y = 26.
    form.ClearScrollBoxButton->click();
    QVERIFY(form.rows().empty());
    form.RSTestButton->click();
    QCOMPARE(form.rows().front()->gauge()->y(), 26);
    QCOMPARE(f.results(), QStringList{"Ok"});
    QVERIFY(!form.commands().link().isOpen());
}

// A single test that fails marks only its own row. The earlier "Ok" row is kept as it was, and the
// button is enabled again for a retry.
void Station52Test::singleTestFailureMarksItsOwnRow() {
    StationFixture f(StationModel::Tr52);
    TMainForm& form = f.form();
    form.BfpTestButton->click();
    // The probe and the link's open are answered, the P0 read is not.
    f.silentAfter(2);
    form.RamTestButton->click();
    QCOMPARE(f.captions(), (QStringList{"Тест связи с БФП ...", "Тест ОЗУ ..."}));
    QCOMPARE(f.results(), (QStringList{"Ok", text::NoLink}));
    QCOMPARE(f.rows().back().colour, ResultColor::Fail);
    QVERIFY(form.RamTestButton->isEnabled());

    // A test that loses the link on its own: its row only.
    f.board().monitorFaults().silentAfterFrames = -1;
    f.rig.startServiceFirmware();
    f.silentAfter(3);
    form.SoundTestButton->click();
    QCOMPARE(f.results(), (QStringList{"Ok", text::NoLink, text::NoLink}));
    QCOMPARE(f.captions().last(), QStringLiteral("Тест звукового сигнала ..."));
}

// Each row names a toolbar button by object name and the first line its failure shows. The
// port-busy reason is appended as the second line.
void Station52Test::portTakenAfterTheLoaderIsToldWithItsReason_data() {
    QTest::addColumn<StationModel>("model");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("failure");
    // 52TR's RAM test fails at its P0 read, 52TR-01's in the test; the journal chip's row is
    // written again after the test; the flash test is the one that writes; the link test's open
    // is its test.
    QTest::newRow("52TR RAM") << StationModel::Tr52 << "RamTestButton" << text::NoLink;
    QTest::newRow("52TR-01 RAM") << StationModel::Tr52_01 << "RamTestButton" << text::NoLink;
    QTest::newRow("52TR journal chip") << StationModel::Tr52 << "EmTestButton" << text::NoLink;
    QTest::newRow("52TR-01 flash") << StationModel::Tr52_01 << "RomTestButton" << text::NoLink;
    QTest::newRow("52TR link") << StationModel::Tr52 << "RSTestButton" << text::Fault;
}

// Another program takes the port once the loader has started the service firmware: the test's
// row says why the link failed, and nothing is written to the board.
void Station52Test::portTakenAfterTheLoaderIsToldWithItsReason() {
    QFETCH(StationModel, model);
    QFETCH(QString, button);
    QFETCH(QString, failure);
    // The register firmware runs first, so each button goes through the loader. Once the service
    // firmware runs, the fixture opens the port itself.
    StationFixture f(model, false);
    f.rig.startRegisterFirmware();
    TMainForm& form = f.form();
    form.show();
    f.takePortOnceRunning(sim::signature::CodeFrameService);
    // A snapshot of the flash, compared afterwards to prove that nothing was written.
    const QByteArray flash = f.rig.flash().bytes();

    form.findChild<QToolButton*>(button)->click();
    QVERIFY(f.takenPort->isOpen());
    // The row holds two lines: the test's failure text, then the port's reason after "\r\n".
    QCOMPARE(f.results(), QStringList{failure + "\r\nCOM1: порт занят"});
    QCOMPARE(f.rows().front().colour, ResultColor::Fail);
    QCOMPARE(f.rig.flash().bytes(), flash);
    QVERIFY(f.prompter.told().isEmpty());
    QVERIFY(!form.commands().link().isOpen());
    // Both lines whole beside the gauge.
    QLabel* result = form.rows().front()->resultLabel();
    // heightForWidth gives the height the wrapped text needs at the label's width. Not exceeding
    // the label's height means neither line is clipped.
    QVERIFY(result->heightForWidth(result->width()) <= result->height());
    QVERIFY(form.GoAllButton->isEnabled());
}

void Station52Test::longResultsStayInTheirRows_data() {
    fullRunPasses_data();
}

// The flash test's longest fault text, three times: each text whole, beside its own gauge, clear
// of the rows above and below.
void Station52Test::longResultsStayInTheirRows() {
    QFETCH(StationModel, model);
    StationFixture f(model);
    TMainForm& form = f.form();
    form.show();
    // Sector 0 that will not erase gives the flash test's longest fault text. Three clicks give
    // three such rows.
    f.rig.flash().unerasableSectors = {0};
    for (int i = 0; i < 3; ++i)
        form.RomTestButton->click();
    QCOMPARE(f.results(), repeated(text::FlashSector0, 3));
    QRect previous;
    for (const auto& row : form.rows()) {
        QLabel* result = row->resultLabel();
        const QRect r = result->geometry();
        // Each result label must sit within 18 pixels above and below its gauge's centre. That
        // 36-pixel band fits inside the 40-pixel row pitch.
        const int centre = row->gauge()->geometry().center().y();
        QVERIFY2(
            r.top() >= centre - 18 && r.bottom() <= centre + 18,
            qPrintable(QStringLiteral("%1..%2 about %3").arg(r.top()).arg(r.bottom()).arg(centre)));
        QVERIFY(result->wordWrap());
        QVERIFY(result->heightForWidth(r.width()) <= r.height()); // nothing cut off
        // The label starts right of its gauge and ends inside the scroll area's viewport.
        QVERIFY(r.left() > row->gauge()->geometry().right());
        QVERIFY(r.right() < form.ScrollBox->viewport()->width());
        // The first row has no previous rectangle. After that, each label keeps at least 4 pixels
        // below the one above it.
        if (!previous.isNull())
            QVERIFY(r.top() - previous.bottom() >= 4);
        previous = r;
    }
    form.grab().save(QStringLiteral("station52_long_results_%1.png").arg(modelName(model)));
}

// A disabled button's picture is greyed like every other: no dark outline stays, the journal
// chip test's framed picture included.
void Station52Test::greyedButtonsLookAlike() {
    StationFixture f(StationModel::Tr52);
    TMainForm& form = f.form();
    form.show();
    // Switches every control off, as a running command would. processEvents lets the buttons
    // repaint before their icons are read.
    form.AllControlsEnabled(false);
    QCoreApplication::processEvents();
    int checked = 0;
    for (QToolButton* b :
         {form.GoAllButton, form.RSTestButton, form.RamTestButton, form.RomTestButton,
          form.EmTestButton, form.TimerTestButton, form.BfpTestButton, form.SoundTestButton,
          form.WritePoKkmButton, form.WriteKiaPOButton, form.ClearScrollBoxButton}) {
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        const QImage image = b->icon()
                                 .pixmap(b->iconSize(), QIcon::Disabled)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        // Looks at the darkest grey among pixels more than half opaque, so transparent edges do
        // not count. A value of 130 or lighter counts as greyed.
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 128)
                    darkest = std::min(darkest, qGray(image.pixel(x, y)));
        QVERIFY2(darkest >= 130,
                 qPrintable(QStringLiteral("%1: %2").arg(b->objectName()).arg(darkest)));
        ++checked;
    }
    // All eleven buttons were checked, the same eleven that commandSwitchesTheToolbarAndTheMenus
    // counts on the toolbar.
    QCOMPARE(checked, 11);
    QVERIFY(form.Toolbar->grab().save(QStringLiteral("station52_toolbar_disabled.png")));
}

void Station52Test::flashTestFollowsTheVersionSetting_data() {
    // Each value is written as ini::Version before its own flash test, in one fixture. Only the
    // last run's line traffic is kept.
    QTest::addColumn<QList<int>>("versions"); // one run per value, in one program
    QTest::addColumn<int>("command");         // of the last run's block writes
    // Only 0 and 1 choose a command byte. Another value keeps the byte of the version used before
    // it: {1, 2} stays 0xDD, {1, 0, 5} ends 0x0D, and 2 at the start gives 0x0D.
    QTest::newRow("v1.0.0") << QList<int>{0} << 0x0D;
    QTest::newRow("v1.1.0") << QList<int>{1} << 0xDD;
    QTest::newRow("another value at the start") << QList<int>{2} << 0x0D;
    QTest::newRow("another value after v1.1.0") << QList<int>{1, 2} << 0xDD;
    QTest::newRow("another value after v1.0.0") << QList<int>{1, 0, 5} << 0x0D;
}

void Station52Test::flashTestFollowsTheVersionSetting() {
    QFETCH(QList<int>, versions);
    QFETCH(int, command);
    StationFixture f(StationModel::Tr52);
    f.form();
    QByteArray sent;
    for (int version : versions) {
        f.ini().WriteInteger(ini::Section, ini::Version, version);
        // The flash is filled with 0x5A before each run, so every sector found erased at the end
        // was erased by that run.
        f.rig.flash().bytes().fill(char(0x5A));
        // The log is cleared per run, so sent holds only the last run's bytes.
        f.rig.line().clearLog();
        f.form().RomTestButton->click();
        sent = f.rig.line().loggedBytes(true);
        QCOMPARE(f.results().last(), QStringLiteral("Ok"));
    }
    QVERIFY(f.prompter.told().isEmpty());
    // A pass leaves every sector erased and the select lines at 7 (P1.0-P1.2).
    QCOMPARE(f.board().latch(1) & 0x07, 0x07);
    for (int k = 0; k < 8; ++k)
        QCOMPARE(f.sector(k), QByteArray(0xE000, char(0xFF)));
    // The last run's final erase of each sector went out with its command byte, none with the
    // other one.
    const MkFrames frames(MkProgram::BoardBench52TR);
    // An erased block is 64 bytes of 0xFF. For each of the 8 banks, exactly one such block frame
    // at offset 0 must carry the expected command byte, and none may carry the other byte.
    const QByteArray erased(64, char(0xFF));
    const auto other = static_cast<uint8_t>(command == 0x0D ? 0xDD : 0x0D);
    for (int k = 0; k < 8; ++k) {
        const auto bank = static_cast<uint8_t>(k);
        QCOMPARE(sent.count(frames.flashBlock(static_cast<uint8_t>(command), bank, 0, erased)), 1);
        QCOMPARE(sent.count(frames.flashBlock(other, bank, 0, erased)), 0);
    }
}

// A register-program command with a "ВерсияПО" of no image fails with the writer's report of the
// missing file, before anything goes on the line.
void Station52Test::registerProgramOfAnotherVersionIsAMissingFile() {
    StationFixture f(StationModel::Tr52);
    // Version 2 maps to no register image: in settingsVersionChoosesTheImage, registerImagePath()
    // is empty for it. The write fails on the missing file with nothing sent.
    f.ini().WriteInteger(ini::Section, ini::Version, 2);
    f.form();
    f.rig.line().clearLog();
    f.form().WritePoKkmButton->click();
    QCOMPARE(f.prompter.told(), QStringList{QStringLiteral("Не найден файл ")});
    QCOMPARE(f.station().lastWrite, PoWriteOutcome::Failed);
    QVERIFY(f.rig.line().log().empty());
}

void Station52Test::runningButtonIsMarkedAndTakesNoCommand() {
    StationFixture f(StationModel::Tr52_01);
    TMainForm& form = f.form();
    bool tried = false;
    bool markedWhileRunning = false;
    bool enabledWhileRunning = true;
    // Fires once, while the fifth row, the timer test, runs. It records the button's "marked"
    // property and enabled state, then tries a click, the direct slots, a clear and a new command;
    // each must be refused.
    f.hook = [&] {
        if (tried || form.rows().size() != 5)
            return;
        tried = true;
        markedWhileRunning = form.TimerTestButton->property("marked").toBool();
        enabledWhileRunning = form.TimerTestButton->isEnabled();
        form.grab().save(QStringLiteral("station52_running.png")); // for a person to look at
        form.TimerTestButton->click();
        form.TimerTestButtonClick();
        form.GoAllButtonClick();
        form.ClearScrollBoxButtonClick();
        // runCommand returns false when another command already holds the station.
        QVERIFY(!form.commands().runCommand([] {}));
    };
    // AutoLoad is off, so the run ends after its seven tests, and the only question asked is the
    // one before the run.
    f.ini().WriteBool(ini::Section, ini::AutoLoad, false);
    form.GoAllButtonClick();
    QVERIFY(tried);
    QVERIFY(markedWhileRunning);
    QVERIFY(!enabledWhileRunning);
    QCOMPARE(f.results(), repeated("OK", 7));
    QCOMPARE(f.prompter.records.size(), 1); // the one question before the run
    // After the run, the mark is removed and the button enabled again.
    QVERIFY(!form.TimerTestButton->property("marked").toBool());
    QVERIFY(form.TimerTestButton->isEnabled());
}

// A command switches off every toolbar button and the four menus as a whole, the items in them
// left as they are, and switches them on again when it has ended.
void Station52Test::commandSwitchesTheToolbarAndTheMenus() {
    StationFixture f(StationModel::Tr52);
    TMainForm& form = f.form();
    QList<QWidget*> buttons;
    // Collects the widgets behind the toolbar's actions, skipping separators. There must be eleven
    // of them.
    for (QAction* a : form.Toolbar->actions())
        if (!a->isSeparator())
            buttons << form.Toolbar->widgetForAction(a);
    QCOMPARE(buttons.size(), 11);
    const QList<QMenu*> menus{form.FileMM, form.InstrumentsMM, form.ServiceMM, form.HelpMM};
    QList<QAction*> items;
    for (QMenu* m : menus)
        for (QAction* item : m->actions())
            if (!item->isSeparator())
                items << item;
    // Generic so the same lambda lists enabled QWidgets and QActions by object name.
    const auto enabled = [](const auto& controls) {
        QStringList names;
        for (const auto* c : controls)
            if (c->isEnabled())
                names << c->objectName();
        return names;
    };
    QStringList buttonsOn, menusOn, itemsOn;
    // Inside a command, no button and no menu is enabled, while every item inside the menus keeps
    // its enabled state. Afterwards, all buttons and menus are on again.
    QVERIFY(form.commands().runCommand([&] {
        buttonsOn = enabled(buttons);
        for (QMenu* m : menus)
            if (m->menuAction()->isEnabled())
                menusOn << m->objectName();
        itemsOn = enabled(items);
    }));
    QCOMPARE(buttonsOn, QStringList());
    QCOMPARE(menusOn, QStringList());
    QCOMPARE(itemsOn.size(), items.size());
    QCOMPARE(enabled(buttons).size(), buttons.size());
    for (QMenu* m : menus)
        QVERIFY2(m->menuAction()->isEnabled(), qPrintable(m->objectName()));
}

void Station52Test::closeDuringRunWaitsForItsEnd() {
    StationFixture f(StationModel::Tr52);
    TMainForm& form = f.form();
    // closed starts true, so it proves something only once the hook has called close, which tried
    // confirms.
    bool closed = true;
    bool tried = false;
    f.hook = [&] {
        // The close is asked while the third row, the flash test, shows a full gauge.
        if (!tried && form.rows().size() == 3 && form.rows().back()->gauge()->position() == 100) {
            tried = true;
            closed = form.close();
        }
    };
    form.GoAllButtonClick();
    QVERIFY(tried);
    // close() is refused during the run, and the run finishes all seven tests without a question.
    QVERIFY(!closed);
    QCOMPARE(f.results(), repeated("Ok", 7));
    QVERIFY(form.isVisible());
    QVERIFY(f.prompter.records.isEmpty());
    // Once the run has ended, the window asks its close question and goes.
    QTRY_VERIFY(!form.isVisible());
    QCOMPARE(f.prompter.records.size(), 1);
    QCOMPARE(f.prompter.records.first().text, QStringLiteral("Завершить работу программы?"));
}

void Station52Test::runKeepsTheWindowAlive() {
    // A full run of the 52TR-01 with the program written and checked: the journal chip's reply,
    // the clock test's seconds and the pause before the check all process the window's messages
    // at least every slice; a close asked for during the journal chip test is shown as kept.
    StationFixture f(StationModel::Tr52_01);
    TMainForm& form = f.form();
    // Measures the longest gap between hook calls on the rig's clock and notes the caption of the
    // row where it happened.
    const double start = f.rig.clock().now();
    double last = start, longest = 0;
    QString longestAt;
    bool posted = false, ran = false, kept = false, working = false;
    QString note;
    f.hook = [&] {
        const double now = f.rig.clock().now();
        if (now - last > longest) {
            longest = now - last;
            longestAt =
                form.rows().empty() ? QString() : form.rows().back()->captionLabel()->text();
        }
        last = now;
        // The moment when the fourth row, the journal chip test, has just started with its gauge
        // at 0.
        const bool inJournal =
            form.rows().size() == 4 && form.rows().back()->gauge()->position() == 0;
        if (posted || !inJournal)
            return;
        posted = true;
        // A zero-delay timer posted here runs only if the window's events are processed while the
        // journal test is still at position 0. ran then records that.
        QTimer::singleShot(0, &form, [&] {
            ran = form.rows().size() == 4 && form.rows().back()->gauge()->position() == 0;
        });
        // The close is refused, the window stays, the status bar shows the pending-close text, and
        // the cursor is busy.
        kept = !form.close() && form.isVisible();
        note = form.StatusBar->currentMessage();
        working = form.cursor().shape() == Qt::BusyCursor;
    };
    form.GoAllButtonClick();
    // The hook captures locals of this function, so it is removed before they go.
    f.hook = nullptr;
    QCOMPARE(f.station().lastWrite, PoWriteOutcome::Verified);
    QVERIFY(posted && ran && kept && working);
    QCOMPARE(note, closePendingText());
    // Two slices, and the line time of the longest code frame written at 9600 baud (the write
    // returns once the bytes have left).
    QVERIFY2(longest <= 2 * Platform::kEventSliceMs + 250,
             qPrintable(QStringLiteral("%1 ms in %2").arg(longest).arg(longestAt)));
    // The pending-close note is cleared once the run ends, and the held close then hides the
    // window.
    QCOMPARE(form.StatusBar->currentMessage(), QString());
    QTRY_VERIFY(!form.isVisible());
}

void Station52Test::serviceMenuQuestions() {
    StationFixture f(StationModel::Tr52);
    TMainForm& form = f.form();
    f.rig.line().clearLog();
    // Both questions answered No: neither menu command may touch the line.
    f.prompter.answers = {false, false};
    form.WriteKiaToCPUMM->trigger();
    form.WritePOMM->trigger();
    QVERIFY(f.rig.line().log().empty());
    QCOMPARE(f.prompter.records.size(), 2);
    QCOMPARE(f.prompter.records.at(0).text,
             QStringLiteral("Загрузить в процессор ККМ прошивку КИА?"));
    QCOMPARE(f.prompter.records.at(1).text,
             QStringLiteral("Загрузить программное обеспечение в ККМ?"));

    // Yes to the service firmware while it already runs: the loader says so, nothing is written.
    f.prompter.answers = {true};
    // The service firmware is already in the CPU, so the loader only reports it and sends no
    // frame.
    form.WriteKiaToCPUMM->trigger();
    QCOMPARE(f.prompter.told().last(), QStringLiteral("Прошивка КИА уже в процессоре!"));
    QVERIFY(f.rig.adapter().frames().empty());

    // Yes to the register program: written, and the 52TR's menu announces it.
    f.prompter.answers = {true};
    // On the 52TR, the default version writes VEL52tr_100.040. Sector 6 then holds its slice from
    // 0x2000.
    form.WritePOMM->trigger();
    QCOMPARE(f.station().writes, 1);
    QCOMPARE(f.prompter.told().last(), QStringLiteral("Загрузка успешно завершена!"));
    QCOMPARE(f.sector(6), f.file("VEL52tr_100.040").mid(0x2000, 0xE000));
}

void Station52Test::settingsOkWritesTheKeys() {
    StationFixture f(StationModel::Tr52_01);
    TSetupForm& setup = f.station().setupForm;
    // AutoLoad is set true beforehand, so the dialog opens with that box ticked.
    f.ini().WriteBool(ini::Section, ini::AutoLoad, true);
    setup.show();
    QCOMPARE(setup.ComSpin->value(), 1);
    QVERIFY(setup.ConfirmLoadServiceSoftCB->isChecked());
    QVERIFY(setup.AutoLoadKkmSoftCB->isChecked());
    QVERIFY(setup.CheckLoadKKMSoftCB->isChecked()); // missing key: True
    // Port 7 and two boxes cleared. OK writes every key.
    setup.ComSpin->setValue(7);
    setup.ConfirmLoadServiceSoftCB->setChecked(false);
    setup.AutoLoadKkmSoftCB->setChecked(false);
    setup.OkButton->click();
    QVERIFY(!setup.isVisible());

    const QByteArray bytes = f.file(f.iniName());
    // Each key is checked as bytes in code page 1251 with CRLF line ends. ConfirmLoadServiceSoftCB
    // cleared is stored as Предупреждение=0, and CheckLoadKKMSoft, never touched, as 1.
    for (const char* line : {"[Общие]\r\n", "Порт=7\r\n", "Предупреждение=0\r\n",
                             "AutoLoadKkmSoft=0\r\n", "CheckLoadKKMSoft=1\r\n"})
        QVERIFY2(bytes.contains(encodeCp1251(QString::fromUtf8(line))), line);
    QVERIFY(!bytes.contains("\xD0\x9F")); // no UTF-8
    // The next command takes the new port.
    QCOMPARE(f.form().commands().tests().port(), 7);
}

void Station52Test::settingsCancelLeavesTheFile() {
    StationFixture f(StationModel::Tr52);
    // Version 1 puts the dialog's combo at index 1. Cancel after changing three fields must leave
    // the file byte for byte and show the old values on the next open.
    f.ini().WriteInteger(ini::Section, ini::Version, 1);
    TSetupForm& setup = f.station().setupForm;
    const QByteArray before = f.file(f.iniName());
    setup.show();
    QCOMPARE(setup.VerCombo->currentIndex(), 1);
    QVERIFY(setup.X6_X12_CB->isChecked());
    setup.ComSpin->setValue(9);
    setup.VerCombo->setCurrentIndex(0);
    setup.X6_X12_CB->setChecked(false);
    setup.CancelButton->click();
    QCOMPARE(f.file(f.iniName()), before);
    setup.show();
    QCOMPARE(setup.ComSpin->value(), 1);
    QCOMPARE(setup.VerCombo->currentIndex(), 1);
    QVERIFY(setup.X6_X12_CB->isChecked());
    setup.CancelButton->click();
}

void Station52Test::settingsVersionChoosesTheImage() {
    StationFixture f(StationModel::Tr52);
    TSetupForm& setup = f.station().setupForm;
    StationCommands& c = f.form().commands();
    // Version 0 chooses VEL52tr_100.040, version 1 VEL52tr_110.040, and version 2 no path at all.
    QVERIFY(c.registerImagePath().endsWith("/VEL52tr_100.040"));
    setup.show();
    setup.VerCombo->setCurrentIndex(1);
    setup.OkButton->click();
    QCOMPARE(f.ini().ReadInteger(ini::Section, ini::Version, -1), 1);
    QVERIFY(c.registerImagePath().endsWith("/VEL52tr_110.040"));
    f.ini().WriteInteger(ini::Section, ini::Version, 2);
    QCOMPARE(c.registerImagePath(), QString());
}

void Station52Test::aboutBox() {
    // Each model's About box shows its own label: VersionLabel on the 52TR-01 and VersLabel on the
    // 52TR.
    StationFixture f01(StationModel::Tr52_01);
    f01.station().aboutBox.show();
    QCOMPARE(f01.station().aboutBox.VersionLabel->text(), QStringLiteral("Версия 1.2"));
    QCOMPARE(f01.station().aboutBox.windowTitle(), QStringLiteral("О программе"));
    f01.station().aboutBox.OKButton->click();
    QVERIFY(!f01.station().aboutBox.isVisible());

    StationFixture f52(StationModel::Tr52);
    f52.station().aboutBox.show();
    QCOMPARE(f52.station().aboutBox.VersLabel->text(), QStringLiteral("Версия для ЦТО"));
    f52.station().aboutBox.OKButton->click();
}

void Station52Test::firstIdleWarningOnce() {
    StationFixture f(StationModel::Tr52_01);
    // Keeps the records the fixture makes at start-up, so the start-up warning can be seen.
    f.keepStartRecords = true;
    f.form();
    // The warning comes after the window appears, hence the QTRY wait. It is titled "Информация".
    QTRY_COMPARE(f.prompter.told().size(), 1);
    QVERIFY(f.prompter.told().first().startsWith("Внимание!\n\nПеред выполнением тестирования"));
    QCOMPARE(f.prompter.records.first().caption, QStringLiteral("Информация"));
    // Showing the window again adds no second warning. The 52TR shows none at all.
    f.form().hide();
    f.form().show();
    f.settle();
    QCOMPARE(f.prompter.told().size(), 1);

    StationFixture f52(StationModel::Tr52);
    f52.keepStartRecords = true;
    f52.form();
    f52.settle();
    QVERIFY(f52.prompter.records.isEmpty());
}

void Station52Test::windowNamesAndTexts_data() {
    fullRunPasses_data();
}

void Station52Test::windowNamesAndTexts() {
    QFETCH(StationModel, model);
    StationFixture f(model);
    TMainForm& form = f.form();
    // The window title and both tool tips come from the model's profile. The register program's
    // menu item has a different object name on each model.
    QCOMPARE(form.windowTitle(), stationProfile(model).caption);
    for (const char* name : {"GoAllButton", "RSTestButton", "RamTestButton", "RomTestButton",
                             "EmTestButton", "TimerTestButton", "BfpTestButton", "SoundTestButton",
                             "WritePoKkmButton", "WriteKiaPOButton", "ClearScrollBoxButton"})
        QVERIFY2(form.findChild<QToolButton*>(name), name);
    for (const char* name : {"GoAllMM", "SetupMM", "ExitMM", "KeybInstrMM", "IndInstrMM",
                             "TimerInstrMM", "RamInstrMM", "WriteKiaToCPUMM", "AboutMM"})
        QVERIFY2(form.findChild<QAction*>(name), name);
    const char* po = model == StationModel::Tr52 ? "WritePOToCPUMM" : "WritePOToKKMMM";
    QVERIFY(form.findChild<QAction*>(po));
    // The instrument windows are attached: their items are enabled.
    for (QAction* a : {form.KeybInstrMM, form.IndInstrMM, form.TimerInstrMM, form.RamInstrMM})
        QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    QCOMPARE(form.EmTestButton->toolTip(), stationProfile(model).journalHint);
    QCOMPARE(form.TimerTestButton->toolTip(), stationProfile(model).timerHint);
    QVERIFY(form.ScrollBox && form.StatusBar && form.Toolbar);
}

QTEST_MAIN(Station52Test)
#include "Station52Test.moc"
