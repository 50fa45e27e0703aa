// The Q47 instrument windows against the simulated register: the keyboard with its LEDs, the
// display walk, the clock read-out and the serial exchange, each with Stop, its closing in the
// middle of a run and its link errors.
#include "Q47StationFixture.h"
#include "controls/digit/Digit.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace kkm;
using namespace kkm::stationq47;
using namespace kkm::stationq47::testing;

// Runs the Q47 instrument windows (keyboard, display, clock and serial exchange) against a
// simulated register that Q47StationFixture builds fresh in each test. The run-loop tests set
// f.hook to record what the window and the simulated board show, and to press Stop, Esc or close
// at a chosen pass. The hook is cleared as soon as the start click returns, since by then the
// window reports it is no longer running. After every run the test checks the buttons, that the
// link is closed and what the prompter was told.
class InstrumentsQ47Test : public QObject {
    Q_OBJECT

private slots:
    void keyboardShowsKeysAndWalksLeds();
    void keyboardCloseStopsTheLoop();
    void keyboardSilentFirmware();
    void displayWalksTheSegments();
    void displayFaultIsTold();
    void clockCellsFromTheClockBytes();
    void clockShowsTheChipsTime();
    void clockErrors_data();
    void clockErrors();
    void exchangeRunsOnItsTimer();
    void exchangeStopAndClose();
    void exchangePortThatDoesNotOpen();
    void portTakenAfterTheLoaderIsToldWithItsReason_data();
    void portTakenAfterTheLoaderIsToldWithItsReason();
    void instrumentFromTheMenuHoldsTheMainWindow();
};

// While b7 and СБ are held, the second LED pass must show both pressed with only Stop enabled, and
// then b7 is released. By the fourth pass b7 shows released while СБ stays pressed, and the
// seventh pass presses Stop. The panel LED walks 1 to 5 and wraps, and in the same pass the board
// latch holds one bit, from 0x10 for LED 1 down to 0x01 for LED 5.
void InstrumentsQ47Test::keyboardShowsKeysAndWalksLeds() {
    Q47StationFixture f;
    TKeybInstrForm& kb = f.station().keybInstrForm;
    kb.show();
    const QPoint labelAt = kb.findChild<QLabel*>("b7_Label")->pos();
    // b7 and СБ share scan column 08h (row 3 of the matrix).
    f.board().press(3, 0);
    f.board().press(3, 3);
    int passes = 0;
    QList<int> panelLeds;
    QList<int> boardLeds;
    bool checked = false;
    // A pass is counted only when the lit LED changes, so repeated reads of the same step count
    // once.
    f.hook = [&] {
        if (!kb.running())
            return;
        const int lit = kb.litLed();
        if (lit != 0 && (panelLeds.isEmpty() || panelLeds.last() != lit)) {
            panelLeds.append(lit);
            boardLeds.append(f.board().litLeds());
            ++passes;
        }
        if (passes == 2 && !checked) {
            checked = true;
            QVERIFY(kb.isPressed("b7"));
            QVERIFY(kb.isPressed("bSB"));
            QVERIFY(!kb.isPressed("b8"));
            QVERIFY(!kb.StartButton->isEnabled());
            QVERIFY(!kb.ExitButton->isEnabled());
            QVERIFY(kb.StopButton->isEnabled());
            // A key shown pressed moves its label once, however often it is read.
            QCOMPARE(kb.findChild<QLabel*>("b7_Label")->pos(), labelAt + QPoint(2, 2));
            f.board().release(3, 0);
        }
        if (passes == 4 && checked) {
            QVERIFY(!kb.isPressed("b7"));
            QVERIFY(kb.isPressed("bSB"));
            QCOMPARE(kb.findChild<QLabel*>("b7_Label")->pos(), labelAt);
        }
        if (passes == 7)
            kb.StopButton->click();
    };
    kb.StartButton->click();
    f.hook = nullptr;

    QCOMPARE(panelLeds, (QList<int>{1, 2, 3, 4, 5, 1, 2}));
    // The board's latch lights the LED of the panel in the same pass: LED 1 is P0.4.
    QCOMPARE(boardLeds, (QList<int>{0x10, 0x08, 0x04, 0x02, 0x01, 0x10, 0x08}));
    // At least one beep for each counted pass.
    QVERIFY(f.beeps >= passes);
    QVERIFY(!kb.running());
    QVERIFY(kb.StartButton->isEnabled());
    QVERIFY(!kb.StopButton->isEnabled());
    QVERIFY(!f.commands().link().isOpen());
    QCOMPARE(f.prompter.told(), QStringList());

    // A new opening shows every key released.
    kb.hide();
    kb.show();
    QVERIFY(!kb.isPressed("bSB"));
    kb.hide();
}

// Esc on the 20th hook call of the run asks the window to close. It stays visible until the loop
// lets go of the link, which must happen within 12 frames, and the wait at the end lets the
// deferred close happen.
void InstrumentsQ47Test::keyboardCloseStopsTheLoop() {
    Q47StationFixture f;
    TKeybInstrForm& kb = f.station().keybInstrForm;
    kb.show();
    int rounds = 0;
    int framesAtClose = -1;
    f.hook = [&] {
        if (kb.running() && ++rounds == 20) {
            QTest::keyClick(&kb, Qt::Key_Escape);
            QVERIFY(kb.isVisible()); // closes once the loop has let go of the link
            framesAtClose = f.board().totalFrames;
        }
    };
    kb.StartButton->click();
    f.hook = nullptr;
    QVERIFY(!kb.running());
    QVERIFY(!f.commands().link().isOpen());
    // The loop ended within the step that followed the Esc.
    QVERIFY(f.board().totalFrames - framesAtClose <= 12);
    QTRY_VERIFY(!kb.isVisible());
}

void InstrumentsQ47Test::keyboardSilentFirmware() {
    Q47StationFixture f;
    TKeybInstrForm& kb = f.station().keybInstrForm;
    kb.show();
    // The preamble's ping and name, the loop's first scans; then the firmware goes silent.
    f.board().faults.push_back({sim::FrameFault::Silence, -1, 20, 0, 0});
    kb.StartButton->click();
    // Exactly one error box under the keyboard's caption, and the window returns to its stopped
    // state with the link closed.
    QCOMPARE(f.prompter.records.size(), 1);
    QCOMPARE(f.prompter.records.at(0).caption, QStringLiteral("Тест клавиатуры"));
    QCOMPARE(f.prompter.records.at(0).text, QStringLiteral("Нет связи с сервисной прошивкой КИА"));
    QCOMPARE(f.prompter.records.at(0).icon, MessageIcon::Error);
    QVERIFY(kb.StartButton->isEnabled());
    QVERIFY(!f.commands().link().isOpen());
    kb.hide();
}

// Each display write on the board is recorded with the segment that digit 0 shows, and every digit
// and every display byte must agree. Ten writes trace segments 0 to 7 and wrap, showing the board
// bit of each: 0→0x10, 1→0x80, 2→0x20, 3→0x08, 4→0x01, 5→0x02, 6→0x04, 7→0x40.
void InstrumentsQ47Test::displayWalksTheSegments() {
    Q47StationFixture f;
    TIndInstrForm& ind = f.station().indInstrForm;
    ind.show();
    QList<int> boardBytes;
    QList<int> shownSegments;
    int lastWrites = f.board().displayWrites;
    f.hook = [&] {
        if (!ind.running() || f.board().displayWrites == lastWrites)
            return;
        lastWrites = f.board().displayWrites;
        boardBytes.append(f.board().display[0]);
        // The last lit segment found on digit 0 is taken as the step's segment; it stays -1 if
        // none is lit.
        int lit = -1;
        for (int s = 0; s < 8; ++s) {
            if (ind.Digits[0]->IsLit(static_cast<Segment>(s)))
                lit = s;
        }
        shownSegments.append(lit);
        for (TDigit* d : ind.Digits)
            QCOMPARE(d->IsLit(static_cast<Segment>(lit)), true);
        for (uint8_t b : f.board().display)
            QCOMPARE(int(b), boardBytes.last());
        if (boardBytes.size() == 10)
            ind.StopButton->click();
    };
    ind.StartButton->click();
    f.hook = nullptr;
    QCOMPARE(boardBytes, (QList<int>{0x10, 0x80, 0x20, 0x08, 0x01, 0x02, 0x04, 0x40, 0x10, 0x80}));
    QCOMPARE(shownSegments, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1}));
    QVERIFY(!ind.running());
    QVERIFY(ind.StartButton->isEnabled());
    QVERIFY(!f.commands().link().isOpen());
    // Opening again clears the digits.
    ind.hide();
    ind.show();
    for (int s = 0; s < 8; ++s)
        QVERIFY(!ind.Digits[5]->IsLit(static_cast<Segment>(s)));
    ind.hide();
}

// With the display's bus not answering, the fault is told once under the display caption, and no
// display write reaches the board.
void InstrumentsQ47Test::displayFaultIsTold() {
    Q47StationFixture f;
    TIndInstrForm& ind = f.station().indInstrForm;
    f.board().displayBus = sim::I2cFault::NoAnswer;
    ind.show();
    ind.StartButton->click();
    QCOMPARE(f.prompter.records.size(), 1);
    QCOMPARE(f.prompter.records.at(0).caption, QStringLiteral("Тест индикатора"));
    QCOMPARE(f.prompter.records.at(0).text,
             QStringLiteral("Ошибка при работе с индикатором: Не удалось записать данные - "
                            "индикатор не отвечает"));
    QVERIFY(ind.StartButton->isEnabled());
    QCOMPARE(f.board().displayWrites, 0);
    ind.hide();
}

// First case: seconds 59, minutes 08, hours 23, day 16 and month 12 become day, month, hours,
// minutes, seconds, "1612230859", and weekday, year and control are left out. Second case: day 01,
// then month D0 as "=0", hours 00, minutes 00, and seconds 5A as "5:".
void InstrumentsQ47Test::clockCellsFromTheClockBytes() {
    // seconds, minutes, hours, weekday, day, month, year, control
    QCOMPARE(clockCells(QByteArray::fromHex("5908230316120026")), QByteArray("1612230859"));
    // A nibble above 9 gives the characters 3Ah to 3Fh.
    QCOMPARE(clockCells(QByteArray::fromHex("5A00003F01D0")), QByteArray("01=000005:"));
}

// The window shows ten zeros before its first read. Started at 23:59:57 on day 16 of month 12,
// four distinct readings step through the seconds and roll over to day 17 at 00:00:00.
void InstrumentsQ47Test::clockShowsTheChipsTime() {
    Q47StationFixture f;
    TTimerInstrForm& clock = f.station().timerInstrForm;
    clock.show();
    QCOMPARE(clock.shown(), QByteArray("0000000000"));
    f.board().rtc.setDateTime(2026, 12, 16, 23, 59, 57);
    QList<QByteArray> seen;
    f.hook = [&] {
        if (!clock.running())
            return;
        // Only changes are kept, so a second read twice appears once.
        if (seen.isEmpty() || seen.last() != clock.shown())
            seen.append(clock.shown());
        if (seen.size() == 4)
            clock.StopButton->click();
    };
    clock.StartButton->click();
    f.hook = nullptr;
    QCOMPARE(seen, (QList<QByteArray>{"1612235957", "1612235958", "1612235959", "1712000000"}));
    QVERIFY(!clock.running());
    QVERIFY(clock.StartButton->isEnabled());
    QVERIFY(!f.commands().link().isOpen());
    clock.hide();
}

// A silent clock chip and a silent firmware are told with different captions and texts.
void InstrumentsQ47Test::clockErrors_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("message");
    QTest::newRow("clock chip silent") << "chip"
                                       << "Неисправность"
                                       << "Нет связи с микросхемой таймера";
    QTest::newRow("firmware silent") << "firmware"
                                     << "Информация"
                                     << "Нет связи с микроконтроллером";
}

void InstrumentsQ47Test::clockErrors() {
    QFETCH(QString, fault);
    QFETCH(QString, caption);
    QFETCH(QString, message);
    Q47StationFixture f;
    TTimerInstrForm& clock = f.station().timerInstrForm;
    if (fault == "chip")
        f.board().clockBus = sim::I2cFault::NoAnswer;
    else
        f.board().faults.push_back({sim::FrameFault::Silence, q47::CmdClock, 3, 0, 0});
    clock.show();
    clock.StartButton->click();
    QCOMPARE(f.prompter.records.size(), 1);
    QCOMPARE(f.prompter.records.at(0).caption, caption);
    QCOMPARE(f.prompter.records.at(0).text, message);
    QVERIFY(clock.StartButton->isEnabled());
    QVERIFY(!f.commands().link().isOpen());
    clock.hide();
}

// The period spin starts at 100 and sets the timer's interval. TimerTimer is called directly so
// that one exchange runs at a known moment. That exchange shows the send panel, then a green
// receive panel, gives 5 buzzer pulses and takes at least 200 ms of simulated time. It sends no
// name query.
void InstrumentsQ47Test::exchangeRunsOnItsTimer() {
    Q47StationFixture f;
    TRSInstrForm& rs = f.station().rsInstrForm;
    rs.show();
    QCOMPARE(rs.PeriodSpin->value(), 100);
    rs.PeriodSpin->setValue(1);
    rs.StartButton->click();
    QVERIFY(rs.Timer->isActive());
    QCOMPARE(rs.Timer->interval(), 1);
    QVERIFY(!rs.StartButton->isEnabled());
    QVERIFY(rs.StopButton->isEnabled());

    const int names = f.heard(q47::CmdDeviceName);
    const double before = f.rig.clock().now();
    rs.TimerTimer();
    QCOMPARE(rs.panelHistory, (QStringList{"out", "in:green"}));
    QCOMPARE(f.board().buzzerPulses, 5);
    QVERIFY(f.rig.clock().now() - before >= 200); // even at a period of 1 ms
    QCOMPARE(f.heard(q47::CmdDeviceName), names); // no name query, no ping
    QVERIFY(rs.Timer->isActive());

    // A silent firmware: the exchange goes on, the receive panel turns red.
    f.board().faults.push_back({sim::FrameFault::Silence, -1, 1, 0, 0});
    rs.TimerTimer();
    QCOMPARE(rs.panelHistory.mid(2), (QStringList{"out", "in:red"}));
    // A silent firmware adds no buzzer pulses and raises no message box; the failure shows only as
    // the red panel while the timer keeps running.
    QCOMPARE(f.board().buzzerPulses, 5);
    QVERIFY(rs.Timer->isActive());
    QCOMPARE(f.prompter.records.size(), 0);
    rs.StopButton->click();
    rs.hide();
}

// A tick that arrives after Stop runs no exchange. Closing from the hook during an exchange lets
// that exchange finish, counted as one, then stops the timer and hides the window. A later tick
// leaves the buzzer count unchanged.
void InstrumentsQ47Test::exchangeStopAndClose() {
    Q47StationFixture f;
    TRSInstrForm& rs = f.station().rsInstrForm;
    rs.show();
    rs.StartButton->click();
    rs.StopButton->click();
    QVERIFY(rs.StartButton->isEnabled());
    rs.TimerTimer(); // the tick after Stop
    QCOMPARE(rs.exchanges(), 0);
    QVERIFY(!rs.Timer->isActive());

    // Closing in the middle of an exchange ends the cycle after it.
    rs.StartButton->click();
    bool closed = false;
    f.hook = [&] {
        if (!closed) {
            closed = true;
            rs.close();
        }
    };
    rs.TimerTimer();
    f.hook = nullptr;
    QVERIFY(closed);
    QCOMPARE(rs.exchanges(), 1);
    QVERIFY(!rs.Timer->isActive());
    QVERIFY(!rs.isVisible());
    const int pulses = f.board().buzzerPulses;
    rs.TimerTimer();
    QCOMPARE(f.board().buzzerPulses, pulses);
}

// The ini names port 5, which does not open. The first tick puts the window back to stopped, with
// no panel shown and no message box. The reason goes into PortLabel after kRsPortFailed on a COM5
// line, and the next start empties it.
void InstrumentsQ47Test::exchangePortThatDoesNotOpen() {
    Q47StationFixture f;
    f.ini().WriteInteger(ini::Section, ini::Port, 5);
    TRSInstrForm& rs = f.station().rsInstrForm;
    rs.show();
    rs.StartButton->click();
    rs.TimerTimer();
    QVERIFY(rs.StartButton->isEnabled());
    QVERIFY(!rs.StopButton->isEnabled());
    QVERIFY(!rs.Timer->isActive());
    QVERIFY(rs.panelHistory.isEmpty());
    QCOMPARE(f.prompter.records.size(), 0);
    // Why, the window says beneath its buttons; the next start clears it.
    QVERIFY(rs.PortLabel->text().startsWith(kRsPortFailed + QStringLiteral("\r\nCOM5: ")));
    rs.StartButton->click();
    QVERIFY(rs.PortLabel->text().isEmpty());
    rs.StopButton->click();
    rs.hide();
}

void InstrumentsQ47Test::portTakenAfterTheLoaderIsToldWithItsReason_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("message");
    QTest::newRow("keyboard") << "keyboard"
                              << "Тест клавиатуры"
                              << "Нет связи с сервисной прошивкой КИА";
    QTest::newRow("display") << "display"
                             << "Тест индикатора"
                             << "Нет связи с сервисной прошивкой КИА";
    QTest::newRow("clock") << "clock"
                           << "Информация"
                           << "Нет связи с микроконтроллером";
}

// Another program takes the port once the preamble has loaded the service firmware: the window's
// message says why beneath its own text, and the window takes the next start.
void InstrumentsQ47Test::portTakenAfterTheLoaderIsToldWithItsReason() {
    QFETCH(QString, window);
    QFETCH(QString, caption);
    QFETCH(QString, message);
    // Here the fixture is built with false and the CPU is started from the named image before the
    // station is taken.
    Q47StationFixture f(false);
    f.rig.startCpu(sim::fixtureImageNamed(QStringLiteral("aq47.052")));
    StationQ47App& app = f.station();
    // The clock window is the default; the keyboard and display rows replace it.
    Q47InstrumentWindow* form = &app.timerInstrForm;
    if (window == "keyboard")
        form = &app.keybInstrForm;
    if (window == "display")
        form = &app.indInstrForm;
    form->show();
    // The port is taken by another holder once the given signature runs. It is still open after
    // the start, and the told message gets the COM1 reason on its own line.
    f.takePortOnceRunning(sim::signature::Q47Service);
    form->StartButton->click();
    QVERIFY(f.takenPort->isOpen());
    QCOMPARE(f.prompter.records.size(), 1);
    QCOMPARE(f.prompter.records.at(0).caption, caption);
    QCOMPARE(f.prompter.records.at(0).text, message + "\r\nCOM1: порт занят");
    QVERIFY(form->StartButton->isEnabled());
    QVERIFY(!f.commands().link().isOpen());
    form->hide();
}

// Triggering the menu item shows the clock window and keeps the commands busy until it closes. The
// zero-delay timer fires while the window is shown and tries Go-all, which must add no rows and no
// log lines. It then presses Exit, after which the commands are no longer busy.
void InstrumentsQ47Test::instrumentFromTheMenuHoldsTheMainWindow() {
    Q47StationFixture f;
    TMainForm& w = f.form();
    bool refused = false;
    QTimer::singleShot(0, &w, [&] {
        QVERIFY(f.station().timerInstrForm.isVisible());
        QVERIFY(f.commands().busy());
        w.GoAllButtonClick(); // refused while the window is open
        refused = w.rows().empty() && f.form().log().lines().isEmpty();
        f.station().timerInstrForm.ExitButton->click();
    });
    w.TimerInstrMM->trigger();
    QVERIFY(refused);
    QVERIFY(!f.commands().busy());
    QVERIFY(!f.station().timerInstrForm.isVisible());
}

// Runs this suite under QTest::qExec with the given arguments and returns its result, which is
// zero when every test passed.
int RunInstrumentsQ47Tests(int argc, char** argv) {
    InstrumentsQ47Test t;
    return QTest::qExec(&t, argc, argv);
}

#include "InstrumentsQ47Test.moc"
