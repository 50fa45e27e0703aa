// The Q47 test station against the simulated register: the full run and a failure of every fault
// class, the loader path, single tests and the busy guard, a long erase that keeps the window
// alive, the service menu, the settings dialog, the window placement and the test log.
#include "Q47StationFixture.h"
#include "core/text/CodePage.h"
#include "core/text/TextFile.h"
#include "forms/common/WindowGuard.h"
#include "tests/support/OverrunClock.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace kkm;
using namespace kkm::stationq47;
using namespace kkm::stationq47::testing;

namespace {

// Builds the caption list a complete run should leave, one caption per test in kAllQ47Tests order.
// faults() compares a prefix of it, because a run stops at its first failing test.
QStringList allCaptions() {
    QStringList out;
    for (Q47Test t : kAllQ47Tests)
        out.append(testInfo(t).caption);
    return out;
}

// The log of a passed test: its start text, then its success text.
QStringList passedLog(Q47Test t) {
    // fullRunPasses chains these pairs between RunStart and RunPassed to predict the whole log of
    // a clean run.
    return {testInfo(t).startText, testInfo(t).successText};
}

// Puts a named fault on the Q47 board.
void applyFault(Q47StationFixture& f, const QString& name) {
    sim::Q47Board& b = f.board();
    if (name == "ram-address")
        b.ramAddressLineStuck = 3;
    else if (name == "ram-data")
        b.ramDataBitsStuckLow = 0x10;
    else if (name == "flash-x1")
        b.flashWriteProtected = true;
    else if (name == "flash-address")
        b.flashAddressLineStuck = 2;
    else if (name == "flash-high-address")
        b.flashAddressLineStuck = 15;
    else if (name == "journal-absent")
        b.journalBus = sim::I2cFault::NoAnswer;
    else if (name == "clock-dead")
        b.rtc.oscillatorDead = true;
    else if (name == "clock-fast")
        b.rtc.rate = 1.25;
    else if (name == "clock-scl")
        b.clockBus = sim::I2cFault::SclLow;
    else if (name == "bfp-absent")
        b.bfpBus = sim::I2cFault::NoAnswer;
    else if (name == "bfp-sda")
        b.bfpBus = sim::I2cFault::SdaStuck;
    else if (name == "display-absent")
        b.displayBus = sim::I2cFault::NoAnswer;
    else if (name == "silent-in-ram")
        b.faults.push_back({sim::FrameFault::Silence, q47::CmdTestRam, 1, 0, 0});
    else if (name == "silent-in-bell")
        b.faults.push_back({sim::FrameFault::Silence, q47::CmdPorts, 30, 0, 0});
    else
        QFAIL(qPrintable(QStringLiteral("unknown fault ") + name));
}

} // namespace

// Each private slot is one Qt Test case. A slot ending in _data supplies rows that QFETCH reads in
// the case of the same name, which then runs once per row; every case builds its own fixture.
class StationQ47Test : public QObject {
    Q_OBJECT

private slots:
    void fullRunPasses();
    void faults_data();
    void faults();
    void failedTestLoadsNoProgram();
    void autoLoadWritesTheRegisterProgram();
    void loaderPathFromTheRegisterProgram();
    void declinedWarningEndsTheRunSilently();
    void singleTestsStackMarkAndClear();
    void serialLinkTestOnASilentLine();
    void portTakenAfterTheLoaderIsToldWithItsReason_data();
    void portTakenAfterTheLoaderIsToldWithItsReason();
    void busyGuardRefusesCommandsAndDefersClose();
    void longEraseKeepsTheWindowAlive();
    void serviceMenuWritesAndReads();
    void serviceMenuNoAndCancelDoNothing();
    void flashErase_data();
    void flashErase();
    void settingsOkWritesTheKeys();
    void settingsCancelLeavesTheFile();
    void placementStoredAndRestored();
    void closeQuestionNoKeepsTheProgram();
    void logTimeAndClearing();
    void aboutBox();
    void displayTestShowsTheTwelvePatternsInOrder();
    void timerTestEdges_data();
    void timerTestEdges();
    void timerTestOnABusyPc_data();
    void timerTestOnABusyPc();
    void everyGaugeIsTheWindowWidthLess150();
    void logRowsAre18PixelsHigh();
    void settingsCheckBoxWraps();
};

// A clean full run: every test passes, the log and icons follow a fixed pattern, and the station
// leaves the board and its own controls in a known state.
void StationQ47Test::fullRunPasses() {
    Q47StationFixture f;
    TMainForm& w = f.form();
    w.GoAllButtonClick();

    QCOMPARE(f.captions(), allCaptions());
    for (const RowView& r : f.rows()) {
        QCOMPARE(r.result, QStringLiteral("Ok"));
        QCOMPARE(r.colour, ResultColor::Pass);
        // A full gauge, with position equal to maximum, shows that the test walked all its steps.
        QCOMPARE(r.position, r.maximum);
    }
    // Gauge maxima differ per test. Row 2 counts 20 steps and row 6 counts 12, one per display
    // pattern checked in displayTestShowsTheTwelvePatternsInOrder.
    QCOMPARE(f.rows().at(2).maximum, 20);
    QCOMPARE(f.rows().at(6).maximum, 12);

    QStringList log{text::RunStart};
    for (Q47Test t : kAllQ47Tests)
        log += passedLog(t);
    log.append(text::RunPassed);
    QCOMPARE(f.logTexts(), log);
    // Icon codes are 0 for a start line, 1 for a success and 2 for a failure (see faults and
    // logTimeAndClearing). That gives one 0 for RunStart, a 0,1 pair for each of the eight tests
    // and a closing 1 for RunPassed: 18 icons for 18 log lines.
    QList<int> icons{0};
    for (int i = 0; i < 8; ++i)
        icons += {0, 1};
    icons.append(1);
    QCOMPARE(f.logIcons(), icons);
    // The firmware version is read from the board during the run and shown in the first status
    // panel.
    QCOMPARE(w.StatusPanel0->text(), QStringLiteral("Версия прошивки КИА: KIA Q47 v1.07"));

    // The result texts are green, every control is enabled again and no port stays open.
    const QColor green = w.rows().front()->resultLabel()->palette().color(QPalette::WindowText);
    // The pass colour is checked on the label's palette, not only through the row's ResultColor
    // value.
    QCOMPARE(green, QColor(0, 0x80, 0));
    for (QToolButton* b : {w.GoAllButton, w.RSTestButton, w.SoundTestButton, w.IndTestButton,
                           w.ClearScrollBoxButton})
        QVERIFY(b->isEnabled());
    QVERIFY(w.ServiceMM->menuAction()->isEnabled());
    // The run closes the serial link when it ends; later tests open it again through the preamble.
    QVERIFY(!f.commands().link().isOpen());
    // The board saw what the tests do: the display ended blank, the buzzer sounded 500 times,
    // the flash was left erased.
    QCOMPARE(f.board().display, (std::array<uint8_t, 12>{}));
    // The expected buzzer count and the erased flash bank come from the board model, so they check
    // what the firmware actually received.
    QCOMPARE(f.board().buzzerPulses, 500);
    QCOMPARE(f.board().flashBank(1), QByteArray(0x10000, char(0xFF)));

    // The window is resized and the layout processed before the grab, so the saved screenshot
    // shows the rows at that width. Whether the save worked is not checked here.
    w.resize(800, 620);
    QCoreApplication::processEvents();
    w.grab().save(QStringLiteral("stationq47_full_run.png"));
}

// failedRow is the row index, counted from 0 in kAllQ47Tests order, of the test expected to fail.
// result is that row's text and logText is the last log line.
void StationQ47Test::faults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("failedRow");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("logText");

    // Hardware faults share one result word. Only a silent firmware, in the last row, gives a
    // different one.
    const QString fault = QStringLiteral("Неисправность");
    QTest::newRow("RAM address line")
        << "ram-address" << 1 << fault << "Тест 2: неисправность на младших разрядах шины адреса";
    QTest::newRow("RAM data bit") << "ram-data" << 1 << fault
                                  << "Тест 1: записанные по адресу данные не сравнились";
    QTest::newRow("flash without X1")
        << "flash-x1" << 2 << fault
        << "Не удается стереть микросхему (проверьте наличие перемычки X1)";
    QTest::newRow("flash low address")
        << "flash-address" << 2 << fault << "Тест 2: неисправность на младших разрядах шины адреса";
    QTest::newRow("flash high address") << "flash-high-address" << 2 << fault
                                        << "Тест 3: неисправность на старших разрядах шины адреса";
    QTest::newRow("journal chip absent")
        << "journal-absent" << 3 << fault << "Не удалось записать данные - микросхема не отвечает";
    QTest::newRow("clock stopped")
        << "clock-dead" << 4 << fault
        << "Неверный ход часов таймера - за время тестирования показания секундного счетчика "
           "изменились не верно";
    QTest::newRow("clock fast") << "clock-fast" << 4 << fault
                                << "Неверный ход часов таймера - за время тестирования показания "
                                   "секундного счетчика изменились не верно";
    QTest::newRow("clock SCL") << "clock-scl" << 4 << fault << "Линия SCL не в \"1\"";
    QTest::newRow("fiscal block absent")
        << "bfp-absent" << 5 << fault << "Не удалось записать данные - БФП не отвечает";
    QTest::newRow("fiscal block SDA")
        << "bfp-sda" << 5 << fault << "Не удалось освободить (установить в \"0\") линию SDA";
    QTest::newRow("display absent")
        << "display-absent" << 6 << fault << "Не удалось записать данные - индикатор не отвечает";
    // A firmware that stops answering is reported as a lost link, not as a fault. The log line
    // names the missing service firmware.
    QTest::newRow("firmware silent in the RAM test") << "silent-in-ram" << 1 << "Нет связи"
                                                     << "Нет связи с сервисной прошивкой КИА";
}

// Runs the full sequence with one fault applied, then checks that the run stopped at the right row
// and reported it in the row, the colour and the log.
void StationQ47Test::faults() {
    QFETCH(QString, fault);
    QFETCH(int, failedRow);
    QFETCH(QString, result);
    QFETCH(QString, logText);

    Q47StationFixture f;
    TMainForm& w = f.form();
    applyFault(f, fault);
    w.GoAllButtonClick();

    // Captions up to and including failedRow: no rows exist for the tests after the failing one.
    QCOMPARE(f.captions(), allCaptions().mid(0, failedRow + 1));
    const QList<RowView> rows = f.rows();
    // Every row before the failing one passed, so the fault was caught by the intended test and
    // not earlier.
    for (int i = 0; i < failedRow; ++i)
        QCOMPARE(rows.at(i).result, QStringLiteral("Ok"));
    QCOMPARE(rows.last().result, result);
    QCOMPARE(rows.last().colour, ResultColor::Fail);
    // The fail colour is pure red on the result label's palette.
    QCOMPARE(w.rows().back()->resultLabel()->palette().color(QPalette::WindowText),
             QColor(0xFF, 0, 0));
    QCOMPARE(f.logTexts().last(), logText);
    QCOMPARE(f.logIcons().last(), 2);
    // A failed run never logs the run-passed line.
    QVERIFY(!f.logTexts().contains(text::RunPassed));
    QVERIFY(w.GoAllButton->isEnabled());
    // The failing test's own button is enabled again. Indexing kAllQ47Tests by failedRow works
    // because the run adds rows in that order.
    QVERIFY(w.buttonOf(kAllQ47Tests[static_cast<size_t>(failedRow)])->isEnabled());
    QVERIFY(!f.commands().link().isOpen());
    if (fault == "journal-absent")
        QCOMPARE(f.heard(q47::CmdFillJournal), 1); // the FFh fill never came
}

// With automatic loading on, a run that fails must not start the loader.
void StationQ47Test::failedTestLoadsNoProgram() {
    Q47StationFixture f;
    f.ini().WriteBool(ini::Section, ini::AutoLoad, true);
    f.board().bfpBus = sim::I2cFault::NoAnswer;
    f.form().GoAllButtonClick();
    QVERIFY(!f.logTexts().contains(text::LoadStart));
    // No flash-write frame reached the board and the CPU still runs the service firmware, so
    // nothing was loaded.
    QCOMPARE(f.heard(q47::CmdWriteFlash), 0);
    QCOMPARE(f.rig.cpu().personality(), sim::signature::Q47Service);
}

// With automatic loading on, a passed run ends by loading the register program, with no message
// box.
void StationQ47Test::autoLoadWritesTheRegisterProgram() {
    Q47StationFixture f;
    f.ini().WriteBool(ini::Section, ini::AutoLoad, true);
    f.form().GoAllButtonClick();

    const QStringList log = f.logTexts();
    // The load's two lines come after the last test's lines and before RunPassed, so loading
    // happens inside the run.
    QCOMPARE(log.mid(log.size() - 3),
             (QStringList{text::LoadStart, text::LoadPassed, text::RunPassed}));
    // The 0x10000-byte image is split. Its first 0x2000 bytes end up in the CPU's own flash, and
    // the rest, from offset 0x2000, in flash bank 1. Bytes below 0x2000 of bank 1 are not
    // compared.
    const QByteArray image = f.file(kRegisterImage);
    QCOMPARE(image.size(), 0x10000);
    QCOMPARE(f.rig.cpu().flash, image.left(0x2000));
    QCOMPARE(f.board().flashBank(1).mid(0x2000), image.mid(0x2000));
    // An empty told() list means the automatic load showed no message, unlike the service menu's
    // load.
    QCOMPARE(f.prompter.told(), QStringList());
}

void StationQ47Test::loaderPathFromTheRegisterProgram() {
    // The CPU holds the register's own program: the first test's preamble finds no service
    // firmware and loads it, and the run goes on.
    Q47StationFixture f(false);
    // Building the fixture with false starts no CPU. Here the CPU is started with the register's
    // own program, so the preamble must load the service firmware itself.
    f.rig.startCpu(sim::fixtureImageNamed(QStringLiteral("aq47.052")));
    f.form().GoAllButtonClick();

    QCOMPARE(f.rig.cpu().personality(), sim::signature::Q47Service);
    // After loading, the CPU's flash equals the kia_velq47.052 file from the program folder.
    QCOMPARE(f.rig.cpu().flash, f.file(QStringLiteral("kia_velq47.052")));
    QCOMPARE(f.captions(), allCaptions());
    QCOMPARE(f.logTexts().last(), text::RunPassed);
    // The loader's progress form is hidden again once the run has finished.
    QVERIFY(!f.station().progressForm.isVisible());
}

void StationQ47Test::declinedWarningEndsTheRunSilently() {
    Q47StationFixture f(false);
    // Writing false for this key makes the loader's warning appear. The fixture's constructor
    // writes true to keep it off in the other tests.
    f.ini().WriteBool(ini::Section, ini::Warning, false);
    TMainForm& w = f.form();
    bool warned = false;
    // GoAllButtonClick does not return while the modal warning is open. A zero-interval timer
    // therefore polls from inside the dialog's own event loop, cancels the warning once it is
    // visible, and stops so that it clicks only once.
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, &w, [&] {
        TCPUInfoForm& warning = f.station().cpuInfoForm;
        if (!warning.isVisible())
            return;
        warned = true;
        watch.stop();
        warning.CancelButton->click();
    });
    watch.start();
    w.GoAllButtonClick();
    watch.stop();

    QVERIFY(warned);
    // Declining leaves only the run-start line: no row, no message box, and the start button
    // usable again.
    QCOMPARE(f.logTexts(), QStringList{text::RunStart});
    QVERIFY(w.rows().empty());
    QCOMPARE(f.prompter.told(), QStringList());
    QVERIFY(w.GoAllButton->isEnabled());
}

void StationQ47Test::singleTestsStackMarkAndClear() {
    Q47StationFixture f;
    TMainForm& w = f.form();
    w.GoAllButtonClick();
    // The top of the last gauge after the eight rows of the full run is the base for the positions
    // of the rows added next.
    const int lastTop = w.rows().back()->gauge()->y();

    // While a single test runs its button is marked and takes no click; so is every other one.
    bool seen = false;
    // The hook runs while a command is under way, as these checks rely on. The fixture's
    // destructor clears it before the forms go.
    f.hook = [&] {
        // Nine rows means the single RAM test has added its row below the run's eight. seen keeps
        // the checks to the first call.
        if (w.rows().size() != 9 || seen)
            return;
        seen = true;
        QVERIFY(w.RamTestButton->property("marked").toBool());
        QVERIFY(!w.RamTestButton->isEnabled());
        QVERIFY(!w.GoAllButton->isEnabled());
        QVERIFY(!w.FileMM->menuAction()->isEnabled());
    };
    w.RamTestButtonClick();
    f.hook = nullptr;
    QVERIFY(seen);
    // Once the test ends, the mark is removed and the button accepts clicks again, so a second
    // click starts another test.
    QVERIFY(!w.RamTestButton->property("marked").toBool());
    QVERIFY(w.RamTestButton->isEnabled());
    w.RamTestButtonClick();

    // The two single RAM tests added rows 8 and 9, each 40 pixels below the previous one:
    // lastTop+40 and lastTop+80.
    QCOMPARE(w.rows().size(), size_t(10));
    QCOMPARE(w.rows().at(8)->gauge()->y(), lastTop + 40);
    QCOMPARE(w.rows().at(9)->gauge()->y(), lastTop + 80);
    QCOMPARE(f.rows().at(9).result, QStringLiteral("Ok"));

    // A fault of a single test marks the test's own row.
    f.board().bfpBus = sim::I2cFault::NoAnswer;
    // The failing fiscal-block test adds row 10 and marks only that row. Row 9 keeps its Ok.
    w.BfpTestButtonClick();
    QCOMPARE(f.rows().at(9).result, QStringLiteral("Ok"));
    QCOMPARE(f.rows().at(10).caption, testInfo(Q47Test::Bfp).caption);
    QCOMPARE(f.rows().at(10).result, QStringLiteral("Неисправность"));

    // Clearing removes every row and resets the next row's top to 26, so the next test's gauge
    // starts at the top of the box again.
    w.ClearScrollBoxButtonClick();
    QVERIFY(w.rows().empty());
    QCOMPARE(w.nextRowTop(), 26);
    w.TimerTestButtonClick();
    QCOMPARE(w.rows().front()->gauge()->y(), 26);
}

void StationQ47Test::serialLinkTestOnASilentLine() {
    // The firmware answers the preamble's open, then nothing: the link test's own open fails and
    // is told as a fault of the link, not as a silent firmware.
    Q47StationFixture f;
    TMainForm& w = f.form();
    // The frame fault silences the board after the preamble's exchanges, as described above.
    f.board().faults.push_back({sim::FrameFault::Silence, -1, 3, 0, 0});
    w.RSTestButtonClick();
    // Only the link test's row exists. It shows a fault, and the status panel stays empty because
    // the firmware version was never read.
    QCOMPARE(f.rows().size(), 1);
    QCOMPARE(f.rows().at(0).result, QStringLiteral("Неисправность"));
    QCOMPARE(f.logTexts(), (QStringList{testInfo(Q47Test::RS).startText, text::NoFirmware}));
    QCOMPARE(w.StatusPanel0->text(), QString());
}

// Each command opens the link through the preamble, which loads the service firmware first in this
// case.
void StationQ47Test::portTakenAfterTheLoaderIsToldWithItsReason_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("RAM test") << "ram";
    QTest::newRow("flash test") << "flash";
    QTest::newRow("flash erase") << "erase";
}

// Another program takes the port once the preamble has loaded the service firmware: the failure
// that follows says why, on the log line beneath or in the message, and the flash stays as it was.
void StationQ47Test::portTakenAfterTheLoaderIsToldWithItsReason() {
    QFETCH(QString, command);
    // The CPU runs the register program, so the preamble must load the service firmware. The flash
    // is zeroed so that any erase or write would show in the comparison at the end.
    Q47StationFixture f(false);
    f.rig.startCpu(sim::fixtureImageNamed(QStringLiteral("aq47.052")));
    f.rig.flash().bytes().fill(char(0x00), 0x20000);
    const QByteArray flash = f.rig.flash().bytes();
    TMainForm& w = f.form();
    // The port is taken once the CPU reports the service firmware: loading succeeds, then the
    // station's own reopen of the port fails.
    f.takePortOnceRunning(sim::signature::Q47Service);
    const QString reason = QStringLiteral("COM1: порт занят");

    if (command == "erase") {
        // The erase question is answered yes. The failure comes as a message made of the lost-link
        // word, CRLF and the port's reason; nothing is logged because service commands report
        // through messages.
        f.prompter.answers = {true};
        w.ClearFlashMMClick();
        QCOMPARE(f.prompter.told(), QStringList{"Нет связи\r\n" + reason});
        QVERIFY(f.logTexts().isEmpty());
    } else {
        const Q47Test test = command == "ram" ? Q47Test::Ram : Q47Test::Flash;
        (command == "ram" ? w.RamTestButton : w.FlashTestButton)->click();
        // A test logs its start, the missing-firmware line and then the reason beneath it. Both
        // failure lines carry IconFail.
        QCOMPARE(f.logTexts(), (QStringList{testInfo(test).startText, text::NoFirmware, reason}));
        QCOMPARE(f.logIcons(), (QList<int>{IconStart, IconFail, IconFail}));
        QCOMPARE(f.rows().size(), 1);
        QCOMPARE(f.rows().at(0).result, text::NoLink);
        QVERIFY(f.prompter.told().isEmpty());
    }
    // The other holder keeps the port, the loaded service firmware stays in the CPU and the flash
    // bytes are unchanged.
    QVERIFY(f.takenPort->isOpen());
    QCOMPARE(f.rig.cpu().personality(), sim::signature::Q47Service);
    QCOMPARE(f.rig.flash().bytes(), flash);
    QVERIFY(!f.commands().link().isOpen());
    QVERIFY(w.GoAllButton->isEnabled());
}

void StationQ47Test::busyGuardRefusesCommandsAndDefersClose() {
    Q47StationFixture f;
    TMainForm& w = f.form();
    bool tried = false;
    f.hook = [&] {
        // The guard is tried at the third row, well inside the run.
        if (tried || w.rows().size() != 3)
            return;
        tried = true;
        // A second run, a single test, a service command and a close: none may touch the link.
        w.GoAllButtonClick();
        w.RamTestButtonClick();
        w.ClearFlashMMClick();
        // A close during the run is deferred: the window stays visible and no question is asked
        // yet.
        w.close();
        QVERIFY(w.isVisible());
    };
    f.prompter.answers = {true}; // the close, once the run has ended
    w.GoAllButtonClick();
    f.hook = nullptr;
    QVERIFY(tried);
    QCOMPARE(f.captions(), allCaptions());
    // A single RunStart shows the second run was refused; the captions show the first run finished
    // undisturbed.
    QCOMPARE(f.logTexts().count(text::RunStart), 1);
    QCOMPARE(f.logTexts().last(), text::RunPassed);
    // No close question has been asked while the run was going.
    QCOMPARE(f.prompter.records.size(), 0);
    // QTRY_VERIFY lets the event loop deliver the deferred close. Only then is the question asked,
    // once, and answered yes.
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(f.prompter.records.size(), 1);
    QCOMPARE(f.prompter.records.at(0).text, QStringLiteral("Завершить работу программы?"));
}

void StationQ47Test::longEraseKeepsTheWindowAlive() {
    // The whole-chip erase of the flash test takes seconds inside the firmware: while its answer
    // is awaited, a queued event runs, a close is kept (the status line says so) and the window
    // shows that it works; the test goes on and the window closes at its end.
    Q47StationFixture f;
    TMainForm& w = f.form();
    // Inside the flash test's whole-chip erase there is one row, one erase frame heard and a gauge
    // still at 0.
    auto inChipErase = [&] {
        return w.rows().size() == 1 && f.heard(q47::CmdErase) == 1 &&
               w.rows().back()->gauge()->position() == 0;
    };
    bool posted = false, ranInErase = false, kept = false, working = false;
    QString note;
    // longest records the largest gap in the rig's virtual clock between two hook calls, which
    // bounds how long the window went without service.
    double last = f.rig.clock().now(), longest = 0;
    f.hook = [&] {
        longest = std::max(longest, f.rig.clock().now() - last);
        last = f.rig.clock().now();
        // posted limits the probes to the first hook call inside the erase.
        if (posted || !inChipErase())
            return;
        posted = true;
        // A zero-delay lambda runs only if events are processed while the erase answer is awaited.
        // It records whether it ran still inside the erase.
        QTimer::singleShot(0, &w, [&] { ranInErase = inChipErase(); });
        // close() returns false and the window stays. The status line note and the busy cursor are
        // sampled at that moment.
        kept = !w.close() && w.isVisible();
        note = w.StatusBar->currentMessage();
        working = w.cursor().shape() == Qt::BusyCursor;
    };
    f.prompter.answers = {true}; // the close question, once the test has ended
    w.FlashTestButtonClick();
    f.hook = nullptr;
    QVERIFY(posted);
    QVERIFY(ranInErase);
    // Two slices, and the eight flash tests of the upper address lines answered back to back.
    QVERIFY2(longest <= 2 * Platform::kEventSliceMs + 150, qPrintable(QString::number(longest)));
    QVERIFY(kept);
    QVERIFY(working);
    // The note matches closePendingText. After the test the message is cleared and the normal
    // cursor comes back.
    QCOMPARE(note, closePendingText());
    QCOMPARE(f.rows().back().result, text::Ok);
    QCOMPARE(f.prompter.records.size(), 0);
    QCOMPARE(w.StatusBar->currentMessage(), QString());
    QVERIFY(w.cursor().shape() != Qt::BusyCursor);
    // The kept close fires once the test is over, asking the close question exactly once.
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(f.prompter.records.size(), 1);
    QCOMPARE(f.prompter.records.at(0).text, QStringLiteral("Завершить работу программы?"));
}

// Exercises the service menu: loading the register program, reading the flash to a file, and
// loading the service firmware back.
void StationQ47Test::serviceMenuWritesAndReads() {
    Q47StationFixture f;
    TMainForm& w = f.form();

    // true answers the load question that WritePOToCPUMMClick asks before writing anything.
    f.prompter.answers = {true};
    w.WritePOToCPUMMClick();
    const QByteArray image = f.file(kRegisterImage);
    // The same split as the automatic load: the first 0x2000 bytes go to the CPU, the rest to bank
    // 1 from 0x2000.
    QCOMPARE(f.rig.cpu().flash, image.left(0x2000));
    QCOMPARE(f.board().flashBank(1).mid(0x2000), image.mid(0x2000));
    QCOMPARE(f.prompter.records.at(0).text,
             QStringLiteral("Загрузить программное обеспечение в ККМ?"));
    QCOMPARE(f.prompter.told(), QStringList{"Загрузка успешно завершена!"});

    // The CPU now runs the register program: the read-out loads the service firmware first.
    f.prompter.records.clear();
    // The queued file name answers the save dialog. It is given without an extension and the
    // read-out is found in flash.bin.
    f.prompter.fileNames = {f.path(QStringLiteral("flash"))};
    w.ReadFlashToFileMMClick();
    QCOMPARE(f.prompter.told(), QStringList{"Чтение успешно завершено!"});
    const QByteArray readOut = f.file(QStringLiteral("flash.bin"));
    // The read-out holds 0x20000 bytes: bank 0 first, then bank 1.
    QCOMPARE(readOut.size(), 0x20000);
    QCOMPARE(readOut.mid(0x10000), f.board().flashBank(1));
    QCOMPARE(readOut.left(0x10000), f.board().flashBank(0));

    f.prompter.records.clear();
    f.prompter.answers = {true};
    // WriteKiaToCPUMMClick loads the service firmware again, with its own completion message, and
    // leaves the controls enabled.
    w.WriteKiaToCPUMMClick();
    QCOMPARE(f.prompter.told(), QStringList{"Загрузка завершена"});
    QCOMPARE(f.rig.cpu().personality(), sim::signature::Q47Service);
    QVERIFY(w.GoAllButton->isEnabled());
}

void StationQ47Test::serviceMenuNoAndCancelDoNothing() {
    Q47StationFixture f;
    TMainForm& w = f.form();
    const QByteArray flash = f.rig.flash().bytes();
    // totalFrames counts every frame the board heard. An unchanged count means no command reached
    // it.
    const int frames = f.board().totalFrames;
    const QStringList images = QDir(f.dir.path()).entryList({"*.bin"}, QDir::Files);
    // Three false answers decline the three questions. ReadFlashToFileMMClick has no file name
    // queued, so its save dialog ends cancelled.
    f.prompter.answers = {false, false, false};
    w.WritePOToCPUMMClick();
    w.WriteKiaToCPUMMClick();
    w.ClearFlashMMClick();
    w.ReadFlashToFileMMClick(); // the save dialog is cancelled
    QCOMPARE(f.prompter.told(), QStringList());
    QCOMPARE(f.board().totalFrames, frames);
    QCOMPARE(f.rig.flash().bytes(), flash);
    // The list of .bin files is unchanged, so the cancelled read-out wrote nothing.
    QCOMPARE(QDir(f.dir.path()).entryList({"*.bin"}, QDir::Files), images); // no read-out
}

// erases is the number of erase frames heard: 8 when all pass, 4 when the fourth erase (sector 3)
// fails, and 3 when the board goes silent at the third. A CPU running the register program first
// gets the service firmware, then all 8.
void StationQ47Test::flashErase_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("erases");
    QTest::newRow("sound") << ""
                           << "Стирание успешно завершено!" << 8;
    QTest::newRow("sector 3 stuck") << "sector-3"
                                    << "Не удалось стереть сектор FLASH-памяти" << 4;
    QTest::newRow("silent at sector 2") << "silent"
                                        << "Нет связи" << 3;
    QTest::newRow("register program in the CPU") << "register"
                                                 << "Стирание успешно завершено!" << 8;
}

// Erases the flash sector by sector from the service menu, in a passing case, a stuck sector, a
// silent board and a CPU that needs the loader first.
void StationQ47Test::flashErase() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(int, erases);
    Q47StationFixture f;
    TMainForm& w = f.form();
    // The flash is zeroed so the 0xFF of erased sectors can be told apart.
    f.rig.flash().bytes().fill(char(0x00), 0x20000);
    if (fault == "sector-3")
        f.board().unerasableSectors = {3};
    if (fault == "silent")
        f.board().faults.push_back({sim::FrameFault::Silence, q47::CmdErase, 3, 0, 0});
    if (fault == "register")
        f.rig.startCpu(sim::fixtureImageNamed(QStringLiteral("aq47.052")));
    f.prompter.answers = {true};
    w.ClearFlashMMClick();
    // The preamble loads the service firmware when the CPU does not run it.
    QCOMPARE(f.rig.cpu().personality(), sim::signature::Q47Service);
    QCOMPARE(f.prompter.told(), QStringList{message});
    QCOMPARE(f.heard(q47::CmdErase), erases);
    // Sector 0 is erased in every case; the whole-chip code is never sent.
    QCOMPARE(f.board().flashBank(0).left(0x4000), QByteArray(0x4000, char(0xFF)));
    // Byte 1 of each heard frame is the command and byte 2 its first argument. An erase frame with
    // 0xFF there would be the whole-chip form.
    for (const QByteArray& frame : f.board().framesHeard)
        QVERIFY(!(frame.size() > 2 && uint8_t(frame.at(1)) == q47::CmdErase &&
                  uint8_t(frame.at(2)) == 0xFF));
    QVERIFY(!f.commands().link().isOpen());
}

// Without an INI file the dialog shows port 1 with automatic loading off. OK writes both keys, and
// reopening shows what is stored.
void StationQ47Test::settingsOkWritesTheKeys() {
    Q47StationFixture f;
    QFile::remove(f.path(ini::FileName));
    TSetupForm& s = f.station().setupForm;
    s.FormActivate();
    QCOMPARE(s.ComSpin->value(), 1);
    QVERIFY(!s.AutoLoadSoftCB->isChecked());
    // The port spin box accepts 1 to 99.
    QCOMPARE(s.ComSpin->maximum(), 99);
    QCOMPARE(s.ComSpin->minimum(), 1);
    s.ComSpin->setValue(7);
    s.AutoLoadSoftCB->setChecked(true);
    s.OkButton->click();

    const QByteArray bytes = f.file(ini::FileName);
    // The file is written through encodeDiskText with CRLF line ends. The Cyrillic section and key
    // names are matched in that encoding, and the UTF-8 form must be absent.
    QVERIFY(bytes.contains(encodeDiskText(QStringLiteral("[Общие]\r\n"))));
    QVERIFY(bytes.contains(encodeDiskText(QStringLiteral("Порт=7\r\n"))));
    QVERIFY(bytes.contains(encodeDiskText(QStringLiteral("АвтоЗагрузкаПО=1\r\n"))));
    QVERIFY(!bytes.contains(QStringLiteral("Порт").toUtf8()));
    // IniFile reads the written port back as 7.
    QCOMPARE(f.ini().ReadInteger(ini::Section, ini::Port, 0), 7);
    // The next opening shows what is stored.
    s.ComSpin->setValue(3);
    s.FormActivate();
    QCOMPARE(s.ComSpin->value(), 7);
    QVERIFY(s.AutoLoadSoftCB->isChecked());
}

void StationQ47Test::settingsCancelLeavesTheFile() {
    Q47StationFixture f;
    TSetupForm& s = f.station().setupForm;
    // Cancel must leave the file byte-for-byte as it was, and reopening shows the fixture's port 1
    // and automatic loading off.
    const QByteArray before = f.file(ini::FileName);
    s.FormActivate();
    s.ComSpin->setValue(12);
    s.AutoLoadSoftCB->setChecked(true);
    s.CancelButton->click();
    QCOMPARE(f.file(ini::FileName), before);
    s.FormActivate();
    QCOMPARE(s.ComSpin->value(), 1);
    QVERIFY(!s.AutoLoadSoftCB->isChecked());
}

void StationQ47Test::placementStoredAndRestored() {
    Q47StationFixture f;
    // Start-up without an INI file: the design bounds; closing writes the placement sections.
    QFile::remove(f.path(ini::FileName));
    {
        TMainForm& w = f.form();
        // With no INI file the form takes its design position and size, and the log grid starts 81
        // pixels high.
        QCOMPARE(w.pos(), QPoint(355, 238));
        QCOMPARE(w.size(), QSize(626, 610));
        // QTRY_COMPARE waits, because the grid height settles only after layout events.
        QTRY_COMPARE(w.DBGrid->height(), 81);
        w.move(120, 90);
        w.resize(700, 540);
        QCoreApplication::processEvents();
        // Setting the splitter changes the grid height. It is read after the events are processed,
        // so the stored value is compared with what is on screen.
        w.Splitter->setSizes({300, 140});
        QCoreApplication::processEvents();
        const int grid = w.DBGrid->height();
        // The close question is answered yes, and closing writes the placement.
        f.prompter.answers = {true};
        QVERIFY(w.close());
        IniFile ini = f.ini();
        QCOMPARE(ini.ReadInteger("MainForm", "Left", 0), 120);
        QCOMPARE(ini.ReadInteger("MainForm", "Top", 0), 90);
        QCOMPARE(ini.ReadInteger("MainForm", "Width", 0), 700);
        QCOMPARE(ini.ReadInteger("MainForm", "Height", 0), 540);
        QCOMPARE(ini.ReadInteger("DBGrid", "Height", 0), grid);
        // The MainForm section holds exactly four keys.
        QCOMPARE(ini.ReadSection("MainForm").size(), 4);
        // A different stored height shows that the restore reads the file, not just the last size.
        f.ini().WriteInteger("DBGrid", "Height", 120);
    }
    // Dropping the station and calling form() again builds new forms that read the INI file at
    // start-up.
    f.dropStation();
    TMainForm& again = f.form();
    QCOMPARE(again.pos(), QPoint(120, 90));
    QCOMPARE(again.size(), QSize(700, 540));
    QTRY_COMPARE(again.DBGrid->height(), 120);
}

void StationQ47Test::closeQuestionNoKeepsTheProgram() {
    Q47StationFixture f;
    TMainForm& w = f.form();
    f.prompter.answers = {false};
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    // A declined close writes no placement, and the link still works afterwards.
    QVERIFY(!f.ini().ValueExists("MainForm", "Left"));
    // The link still serves.
    w.RSTestButtonClick();
    QCOMPARE(f.rows().at(0).result, QStringLiteral("Ok"));
}

void StationQ47Test::logTimeAndClearing() {
    // logTime gives two leading spaces and zero-padded hours, minutes and seconds.
    QCOMPARE(logTime(QTime(9, 5, 3)), QStringLiteral("  09:05:03"));
    QCOMPARE(logTime(QTime(23, 59, 0)), QStringLiteral("  23:59:00"));

    Q47StationFixture f;
    TMainForm& w = f.form();
    // After each added line the grid's current row follows the newest one.
    w.AddToCommentGrid(IconStart, QStringLiteral("a"));
    w.AddToCommentGrid(IconFail, QStringLiteral("b"));
    QCOMPARE(w.DBGrid->currentIndex().row(), 1);
    // Column 0 keeps the icon code in UserRole (IconFail is stored as 2) and shows an icon. Column
    // 1 starts with logTime's two spaces.
    QCOMPARE(w.MT->data(w.MT->index(1, 0), Qt::UserRole).toInt(), 2);
    QVERIFY(!w.MT->data(w.MT->index(1, 0), Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(w.MT->data(w.MT->index(1, 1), Qt::DisplayRole).toString().left(2),
             QStringLiteral("  "));
    // The first double click is answered no and keeps both lines; the second is answered yes and
    // clears the log.
    f.prompter.answers = {false, true};
    w.DBGridDblClick();
    QCOMPARE(w.MT->rowCount(), 2);
    w.DBGridDblClick();
    QCOMPARE(w.MT->rowCount(), 0);
    QCOMPARE(f.prompter.records.at(0).text, QStringLiteral("Очистить журнал тестирования?"));
}

void StationQ47Test::aboutBox() {
    Q47StationFixture f;
    TAboutBox& a = f.station().aboutBox;
    QCOMPARE(a.windowTitle(), QStringLiteral("О программе"));
    QCOMPARE(a.ProductName->text(),
             QStringLiteral("Диагностика неисправностей \nблока управления \n\nККМ \"ВЕЛ-Q47\""));
    QCOMPARE(a.Version->text(), QStringLiteral("Версия 1.1"));
    TMainForm& w = f.form();
    QCOMPARE(w.windowTitle(), QStringLiteral("Киа БУ ККМ \"ВЕЛ-Q47\""));
    QVERIFY(w.RS232TestMM->isEnabled());
    // The button is found by its object name, SerialTestButton. Its tooltip names the journal
    // chip.
    QCOMPARE(w.findChild<QToolButton*>("SerialTestButton")->toolTip(),
             QStringLiteral("Тест микросхемы электронного журнала (DD4)"));
}

// The display test: the status request, then all twelve positions set to each pattern in turn
// (the digits 0 to 9, the dots alone, blank), 750 ms each.
void StationQ47Test::displayTestShowsTheTwelvePatternsInOrder() {
    Q47StationFixture f;
    TMainForm& w = f.form();
    // Clearing the heard frames leaves only the display test's own frames to count.
    f.board().framesHeard.clear();
    w.IndTestButtonClick();
    QCOMPARE(f.rows().last().result, QStringLiteral("Ok"));
    QCOMPARE(f.rows().last().position, 12);
    std::vector<int> ops;
    QList<uint8_t> patterns;
    for (const QByteArray& frame : f.board().framesHeard) {
        // Frame layout: byte 1 is the command, byte 2 the display operation, then kDisplayDigits
        // digit bytes from offset 3.
        if (frame.size() < 3 || uint8_t(frame.at(1)) != q47::CmdIndicator)
            continue;
        ops.push_back(uint8_t(frame.at(2)));
        if (uint8_t(frame.at(2)) != 0x01)
            continue;
        const QByteArray digits = frame.mid(3, q47::kDisplayDigits);
        // Each pattern frame sets every position to the same byte.
        QCOMPARE(digits, QByteArray(q47::kDisplayDigits, digits.at(0)));
        patterns.append(uint8_t(digits.at(0)));
    }
    // 13 operations: the 0x00 status request, then 12 pattern frames with operation 0x01.
    QCOMPARE(ops.front(), 0x00);
    QCOMPARE(ops.size(), size_t(13));
    QCOMPARE(patterns, (QList<uint8_t>{0xBB, 0xA0, 0x9D, 0xBC, 0xA6, 0x3E, 0x3F, 0xB0, 0xBF, 0xBE,
                                       0x40, 0x00}));
    // The display ends blank, every position zero.
    QCOMPARE(f.board().display, (std::array<uint8_t, 12>{}));
}

void StationQ47Test::timerTestEdges_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("passes");
    // The boundaries are 8 and 12, which fail, and 9 to 11, which pass.
    QTest::newRow("8 s") << 8 << false;
    QTest::newRow("9 s") << 9 << true;
    QTest::newRow("10 s") << 10 << true;
    QTest::newRow("11 s") << 11 << true;
    QTest::newRow("12 s") << 12 << false;
}

// After its ten seconds the clock test accepts a seconds counter of 9 to 11.
void StationQ47Test::timerTestEdges() {
    QFETCH(int, seconds);
    QFETCH(bool, passes);
    Q47StationFixture f;
    TMainForm& w = f.form();
    // Half a second past the count, so that the exchanges' own milliseconds do not matter.
    f.board().rtc.rate = (seconds + 0.5) / 10.0;
    w.TimerTestButtonClick();
    // The seconds byte is masked with 0x7F and compared as BCD: 11 gives (1<<4)|1 = 0x11, and 8
    // gives 0x08.
    QCOMPARE(f.board().rtc.time().at(0) & 0x7F, ((seconds / 10) << 4) | (seconds % 10));
    QCOMPARE(f.rows().last().result,
             passes ? QStringLiteral("Ok") : QStringLiteral("Неисправность"));
    QCOMPARE(f.logTexts().last(),
             passes ? testInfo(Q47Test::Timer).successText
                    : QStringLiteral("Неверный ход часов таймера - за время тестирования показания "
                                     "секундного счетчика изменились не верно"));
}

void StationQ47Test::timerTestOnABusyPc_data() {
    QTest::addColumn<bool>("clockRuns");
    QTest::newRow("healthy") << true;
    QTest::newRow("stopped clock") << false;
}

// A busy PC wakes the program late from every sleep: the clock test still reads the seconds ten
// seconds after it set them, so a healthy clock passes and one that does not run still fails.
void StationQ47Test::timerTestOnABusyPc() {
    QFETCH(bool, clockRuns);
    Q47StationFixture f;
    // OverrunClock wraps the rig's clock with 150. Installing it as the platform clock sends the
    // station's waits through it.
    kkm::testing::OverrunClock busy(f.rig.clock(), 150);
    f.platform.clock = &busy;
    f.board().rtc.oscillatorDead = !clockRuns;
    f.form().TimerTestButtonClick();
    QCOMPARE(f.rows().last().result, clockRuns ? QStringLiteral("Ok") : text::Fault);
    // The gauge reaches 10 whether the clock runs or not, so a failure comes from the reading, not
    // from an aborted wait.
    QCOMPARE(f.rows().last().position, 10);
    QCOMPARE(f.logTexts().last(),
             clockRuns ? testInfo(Q47Test::Timer).successText
                       : QStringLiteral("Неверный ход часов таймера - за время тестирования "
                                        "показания секундного счетчика изменились не верно"));
}

// Rows made before the scroll bar appears and after it, and after the window is resized: each
// gauge is the window's width less 150, its result label 10 pixels right of it.
void StationQ47Test::everyGaugeIsTheWindowWidthLess150() {
    Q47StationFixture f;
    TMainForm& w = f.form();
    QCoreApplication::processEvents();
    // Fourteen rows are enough to bring up the vertical scroll bar at the default size, as the
    // next check confirms.
    for (int i = 0; i < 14; ++i)
        w.BfpTestButtonClick();
    QCoreApplication::processEvents();
    QVERIFY(w.ScrollBox->verticalScrollBar()->isVisible());
    const auto check = [&] {
        for (const auto& row : w.rows()) {
            // The label sits at the gauge's right()+1+10, because QRect::right() is x+width-1.
            // Example: a gauge at x 10 with width 476 has right 485, so its label sits at 496.
            QCOMPARE(row->gauge()->width(), w.width() - 150);
            QCOMPARE(row->resultLabel()->x(), row->gauge()->geometry().right() + 1 + 10);
        }
    };
    check();
    w.resize(800, 600);
    QCoreApplication::processEvents();
    check();
    QVERIFY(w.grab().save(QStringLiteral("stationq47_rows.png")));
    // Back at the design size, the rows shrink with the window.
    w.resize(626, 610);
    QCoreApplication::processEvents();
    check();
}

void StationQ47Test::logRowsAre18PixelsHigh() {
    Q47StationFixture f;
    TMainForm& w = f.form();
    w.RSTestButtonClick();
    // The link test logs at least its start line and its result.
    QVERIFY(w.MT->rowCount() >= 2);
    for (int r = 0; r < w.MT->rowCount(); ++r)
        QCOMPARE(w.DBGrid->rowHeight(r), 18);
    // The second log row starts at 18, so rows have no spacing between them.
    QCOMPARE(w.DBGrid->visualRect(w.MT->index(1, 2)).top(), 18);
}

// The automatic loading's check box wraps its text in a dialog of ordinary width.
void StationQ47Test::settingsCheckBoxWraps() {
    Q47StationFixture f;
    TSetupForm& s = f.station().setupForm;
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    // The dialog is 300 pixels wide, narrow enough to force the label to wrap.
    QCOMPARE(s.width(), 300);
    QCheckBox* box = s.AutoLoadSoftCB;
    QCOMPARE(
        box->text(),
        QStringLiteral("После прохождения полного тестирования автоматически загружать ПО ККМ "));
    QVERIFY(box->geometry().right() < s.width());
    // The box is at least two text lines high and no lower than its heightForWidth, so no wrapped
    // line is cut off.
    QVERIFY(box->height() >= 2 * box->fontMetrics().height());
    QVERIFY(box->height() >= box->heightForWidth(box->width()));
    // mapTo turns the OK button's origin into dialog coordinates, so the box must end above the
    // buttons.
    QVERIFY(box->geometry().bottom() < s.OkButton->mapTo(&s, QPoint(0, 0)).y());
    // The whole box takes the click, its text too.
    QVERIFY(!box->isChecked());
    // The click lands near the bottom right, on the wrapped text rather than the indicator.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 20, box->height() - 5));
    QVERIFY(box->isChecked());
    QVERIFY(s.grab().save(QStringLiteral("stationq47_setup.png")));
    s.CancelButton->click();
    // The help file is named at start-up.
    QCOMPARE(qApp->property("HelpFile").toString(), QStringLiteral("boardbench52tr.hlp"));
}

// Runs every case of StationQ47Test and returns QTest::qExec's result, which is 0 when all pass.
int RunStationQ47Tests(int argc, char** argv) {
    StationQ47Test t;
    return QTest::qExec(&t, argc, argv);
}

#include "StationQ47Test.moc"
