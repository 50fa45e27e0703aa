// The network-number setter's window against register stations on the simulated line.
#include "core/port/VirtualClock.h"
#include "forms/common/WindowGuard.h"
#include "sim/line/SimPort.h"
#include "sim/register/RegisterFirmware.h"
#include "sim/register/StationLineCheck.h"
#include "stationno/main/InitComm.h"
#include "stationno/main/Main.h"
#include "stationno/main/StationNoCommands.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowTestBound.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <vector>

using namespace kkm;
using namespace kkm::sim;
using namespace kkm::stationno;

// Drives the network-number setter window end to end over a simulated line with a virtual clock.
// Each test builds register stations on the line, then clicks the window's tool buttons or calls
// their handlers. It then checks the spin box, the status panel, the prompter's messages, the
// address bytes in the line log and that the link was left closed. Qt Test calls init before every
// test and cleanup after it, so each test gets a fresh line, port provider, prompter and window.
// The platform's processEvents hook is where a test acts while a command is waiting, through
// onEvents.
class StationNoTest : public QObject {
    Q_OBJECT

private:
    VirtualClock clock;
    std::unique_ptr<SimLine> line;
    std::unique_ptr<SimPortProvider> ports;
    ScriptedPrompter prompter;
    Platform platform;
    // Checked against the platform clock at every processEvents call made while a command runs.
    kkm::testing::WindowTestBound bound;
    // Per-test action run after the bound check on each processEvents call; init empties it, and
    // tests use it to change a station or close the window in the middle of a command.
    std::function<void()> onEvents;
    // Each station is built on the current line, so cleanup clears them before the line is
    // destroyed.
    std::vector<std::unique_ptr<RegisterStation>> stations;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TInit_Com> initCom;

    // The returned reference points into a unique_ptr, so it stays valid while the vector grows,
    // until cleanup clears the stations.
    RegisterStation& addStation(int number) {
        stations.push_back(std::make_unique<RegisterStation>(*line, number));
        return *stations.back();
    }
    // Counts the bytes the PC put on the line with mark parity; a read that stops at station 3
    // counts 4, one for each address 0 to 3.
    int addressesSent() const {
        int n = 0;
        for (const SimLine::Event& e : line->log())
            n += e.fromPc && e.byte.line.parity == Parity::Mark;
        return n;
    }
    QStringList told() const { return prompter.told(); }
    QString status() const { return form->findChild<QLabel*>("PanelStatus")->text(); }
    QSpinBox* number() const { return form->findChild<QSpinBox*>("StationNoSpinEdit"); }

private slots:
    // The platform is filled in before the form is built because the form takes it in its
    // constructor; the prompter is replaced so each test sees only its own messages.
    void init() {
        line = std::make_unique<SimLine>(clock);
        ports = std::make_unique<SimPortProvider>(*line, 1);
        prompter = ScriptedPrompter();
        onEvents = {};
        platform.ports = ports.get();
        platform.clock = &clock;
        platform.prompter = &prompter;
        // Every wait inside a command comes through here: the time bound is checked first, then
        // the test's onEvents runs if one is set.
        platform.processEvents = [this] {
            bound.check(*platform.clock);
            if (onEvents)
                onEvents();
        };
        form = std::make_unique<TMainForm>(platform);
        // The port dialog is built with the form and then handed back to it through setInitCom.
        initCom = std::make_unique<TInit_Com>(form.get());
        form->setInitCom(initCom.get());
        form->show();
    }

    void cleanup() {
        // Every box of the setter is a warning with the caption "Предупреждение".
        for (const ScriptedPrompter::Record& r : prompter.records) {
            QCOMPARE(r.kind, ScriptedPrompter::Record::Tell);
            QCOMPARE(r.caption, QStringLiteral("Предупреждение"));
            QCOMPARE(r.icon, MessageIcon::Warning);
        }
        // The station-side parity check of the whole log must report nothing.
        QCOMPARE(stationParityViolation(line->log()), QString());
        // Teardown runs in reverse order of building: the dialog and the form go first, then the
        // stations, then the ports and the line they were built on.
        initCom.reset();
        form.reset();
        stations.clear();
        ports.reset();
        line.reset();
    }

    void startsWithPortOneAndNumberOne() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Сетевой номер ККМ ВЕЛ-52TR-01"));
        QCOMPARE(number()->value(), 1);
        QCOMPARE(number()->minimum(), 0);
        QCOMPARE(number()->maximum(), 15);
        auto* com = initCom->findChild<QSpinBox*>("ComSpin");
        QCOMPARE(com->value(), 1);
        QCOMPARE(com->minimum(), 1);
        QCOMPARE(com->maximum(), 99);
        QCOMPARE(form->findChild<QToolButton*>("tbRead")->toolTip(),
                 QStringLiteral("Чтение сетевого номера ККМ"));
    }

    // A read polls from address 0 upward and shows the first station that answers. With stations 7
    // and 3 it shows 3 after 4 address bytes. Station 0 answers the first poll, and 15 answers
    // only the sixteenth.
    void readShowsTheFirstStation_data() {
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("addresses");
        QTest::newRow("3 and 7") << QList<int>{7, 3} << 3 << 4;
        QTest::newRow("0 at the first poll") << QList<int>{0} << 0 << 1;
        QTest::newRow("15 after fifteen silent") << QList<int>{15} << 15 << 16;
    }
    void readShowsTheFirstStation() {
        QFETCH(QList<int>, numbers);
        QFETCH(int, shown);
        QFETCH(int, addresses);
        for (int n : numbers)
            addStation(n);
        form->findChild<QToolButton*>("tbRead")->click();
        QCOMPARE(number()->value(), shown);
        QCOMPARE(status(), QStringLiteral("Чтение завершено"));
        QVERIFY(told().isEmpty());
        QCOMPARE(addressesSent(), addresses);
        QVERIFY(!form->link().isOpen());
    }

    // With no station, all sixteen addresses from 0 to 15 are polled and one message is told. The
    // status stays empty and the spin box keeps its starting 1.
    void readWithoutRegister() {
        form->findChild<QToolButton*>("tbRead")->click();
        QCOMPARE(told(), QStringList{QStringLiteral("Нет связи с ККМ")});
        QCOMPARE(status(), QString());
        QCOMPARE(number()->value(), 1);
        QCOMPARE(addressesSent(), 16);
        QVERIFY(!form->link().isOpen());
    }

    // The write reaches station 3, the one a read would find first, and gives it 9. Station 7
    // keeps its number and its 0x26 count stays 0. After both restart, 7 is the lowest number on
    // the line, so the read shows 7.
    void writeRenumbersOnlyTheFirstStation() {
        RegisterStation& seven = addStation(7);
        RegisterStation& three = addStation(3);
        number()->setValue(9);
        form->findChild<QToolButton*>("tbWrite")->click();
        QCOMPARE(told(),
                 QStringList{QStringLiteral("Запись завершена. Необходимо перестартовать ККМ.")});
        QCOMPARE(status(), QStringLiteral("Запись завершена"));
        QCOMPARE(three.state.networkNumber, 9);
        QCOMPARE(seven.state.networkNumber, 7);
        QCOMPARE(seven.state.count(0x26), 0);
        QVERIFY(!form->link().isOpen());

        // After the restart the register numbered 7 comes first.
        three.restart();
        seven.restart();
        form->findChild<QToolButton*>("tbRead")->click();
        QCOMPARE(number()->value(), 7);
    }

    // Writing the number the station already has still sends once: its 0x26 count is 1 and the
    // success text is told.
    void writeTheNumberItHas() {
        RegisterStation& four = addStation(4);
        number()->setValue(4);
        form->tbWriteClick();
        QCOMPARE(told(),
                 QStringList{QStringLiteral("Запись завершена. Необходимо перестартовать ККМ.")});
        QCOMPARE(four.state.count(0x26), 1);
        QCOMPARE(four.state.networkNumber, 4);
    }

    void writeNotAcknowledged() {
        RegisterStation& five = addStation(5);
        // Found by the search, then no longer available.
        onEvents = [&five] { five.state.unavailable = true; };
        number()->setValue(2);
        form->tbWriteClick();
        QCOMPARE(told(), QStringList{QStringLiteral("Нет связи с ККМ")});
        QCOMPARE(status(), QString());
        // The station never took 2, and the failure leaves the status empty.
        QCOMPARE(five.state.networkNumber, 5);
        QVERIFY(!form->link().isOpen());
    }

    // The panel tells the last command's outcome: a failure after a good read leaves no
    // "Чтение завершено" beside its message.
    void failureAfterAGoodReadClearsTheStatus_data() {
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("message");
        QTest::newRow("read, register gone") << false << 1 << "Нет связи с ККМ";
        QTest::newRow("write, register gone") << true << 1 << "Нет связи с ККМ";
        QTest::newRow("read, port missing")
            << false << 2 << "Выбранный COM-порт недоступен\r\nCOM2: нет такого порта";
    }
    // Each row first reads station 6 so the panel holds the read's text. It then makes the station
    // unavailable, and the third row also points the dialog at port 2, which the provider does not
    // offer. The failed command must clear the panel and leave the shown 6.
    void failureAfterAGoodReadClearsTheStatus() {
        QFETCH(bool, write);
        QFETCH(int, port);
        QFETCH(QString, message);
        RegisterStation& six = addStation(6);
        form->tbReadClick();
        QCOMPARE(status(), QStringLiteral("Чтение завершено"));
        six.state.unavailable = true;
        initCom->findChild<QSpinBox*>("ComSpin")->setValue(port);
        write ? form->tbWriteClick() : form->tbReadClick();
        QCOMPARE(told(), QStringList{message});
        QCOMPARE(status(), QString());
        QCOMPARE(number()->value(), 6);
    }

    // A disturbed register firmware: the setter tells the number written only when the register
    // acknowledged it, and "Нет связи с ККМ" otherwise, each within its polls and attempts.
    void writeUnderLineFaults_data() {
        // In these rows -1 in silentAfter and 0 in noiseEvery or delayMs leave that fault off. The
        // delay rows place the poll's wait between 40 and 60 ms.
        QTest::addColumn<int>("silentAfter");
        QTest::addColumn<int>("noiseEvery");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("written"); // "Запись завершена" or "Нет связи с ККМ"
        QTest::addColumn<int>("taken"); // the number the register keeps
        QTest::newRow("silent") << 0 << 0 << 0 << false << 3;
        QTest::newRow("silent after the search") << 1 << 0 << 0 << false << 3;
        QTest::newRow("every byte garbled") << -1 << 1 << 0 << false << 3;
        // The search's answer and the first poll of the write come through, the echo does not;
        // the next attempt is acknowledged.
        QTest::newRow("every third byte garbled") << -1 << 3 << 0 << true << 9;
        // Every echo garbled: the register took the number, but never said so.
        QTest::newRow("every second byte garbled") << -1 << 2 << 0 << false << 9;
        QTest::newRow("late within the poll's wait") << -1 << 0 << 40 << true << 9;
        // A late answer to one address is no answer to the next.
        QTest::newRow("late past the poll's wait") << -1 << 0 << 60 << false << 3;
    }
    void writeUnderLineFaults() {
        QFETCH(int, silentAfter);
        QFETCH(int, noiseEvery);
        QFETCH(int, delayMs);
        QFETCH(bool, written);
        QFETCH(int, taken);
        RegisterStation& three = addStation(3);
        three.state.replyFaults.silentAfterFrames = silentAfter;
        three.state.replyFaults.noiseEvery = noiseEvery;
        three.state.replyFaults.replyDelayMs = delayMs;
        number()->setValue(9);
        // Virtual time read before the write, so the whole command's duration can be bounded.
        const double start = clock.now();
        form->tbWriteClick();
        QCOMPARE(told(), QStringList{written ? QStringLiteral("Запись завершена. Необходимо "
                                                              "перестартовать ККМ.")
                                             : QStringLiteral("Нет связи с ККМ")});
        QCOMPARE(status(), written ? QStringLiteral("Запись завершена") : QString());
        QCOMPARE(three.state.networkNumber, taken);
        QVERIFY(!form->link().isOpen());
        // At most 16 polls of the search and five attempts of a poll and a 300 ms wait.
        QVERIFY(clock.now() - start < 16 * 50 + 5 * (50 + 300) + 100);
    }

    void missingPortSendsNothing_data() {
        QTest::addColumn<bool>("write");
        QTest::newRow("read") << false;
        QTest::newRow("write") << true;
    }
    // With port 2 missing, neither command may put a byte on the line. The log stays empty and
    // station 1 keeps its number.
    void missingPortSendsNothing() {
        QFETCH(bool, write);
        addStation(1);
        initCom->findChild<QSpinBox*>("ComSpin")->setValue(2);
        write ? form->tbWriteClick() : form->tbReadClick();
        // The setter's own text, and beneath it why the port did not open.
        QCOMPARE(told(), QStringList{QStringLiteral(
                             "Выбранный COM-порт недоступен\r\nCOM2: нет такого порта")});
        QVERIFY(line->log().empty());
        QCOMPARE(status(), QString());
        QCOMPARE(stations[0]->state.networkNumber, 1);
    }

    // The provider is moved to port 3, and tbConnect shows the dialog until Button3 is clicked. So
    // the choice is made from a zero-delay timer that fires while the dialog is shown, and the
    // next read goes out on port 3.
    void portDialogChoosesThePort() {
        ports->setPortNumber(3);
        addStation(6);
        QTimer::singleShot(0, this, [this] {
            QVERIFY(initCom->isVisible());
            QVERIFY(initCom->findChild<QPushButton*>("Button3")->isEnabled());
            initCom->findChild<QSpinBox*>("ComSpin")->setValue(3);
            initCom->findChild<QPushButton*>("Button3")->click();
        });
        form->findChild<QToolButton*>("tbConnect")->click();
        QVERIFY(!initCom->isVisible());
        QCOMPARE(initCom->windowTitle(), QStringLiteral("Установка Com-порта"));
        form->tbReadClick();
        QCOMPARE(number()->value(), 6);
        QVERIFY(told().isEmpty());
    }

    // At the third processEvents call the test closes the window and asks for a second read. The
    // window must stay open, with closePendingText in the panel, and all four buttons must be
    // disabled at every wait. The running read still ends at station 12 after 13 address bytes,
    // and only then does the window close and tbRead come back enabled.
    void closeDuringACommandWaitsForItsEnd() {
        addStation(12);
        bool sawDisabled = true;
        int calls = 0;
        onEvents = [&] {
            ++calls;
            for (const char* name : {"tbConnect", "tbRead", "tbWrite", "tbExit"})
                sawDisabled = sawDisabled && !form->findChild<QToolButton*>(name)->isEnabled();
            if (calls == 3) {
                form->close();
                form->tbReadClick(); // a second command does not start
                QVERIFY(form->isVisible());
                QCOMPARE(form->PanelStatus->text(), closePendingText());
            }
        };
        form->tbReadClick();
        QVERIFY(calls > 3);
        QVERIFY(sawDisabled);
        QCOMPARE(number()->value(), 12);
        QCOMPARE(addressesSent(), 13);
        // The close is carried out after the read ends, so the test waits on the event loop for
        // it.
        QTRY_VERIFY(!form->isVisible());
        QVERIFY(!form->link().isOpen());
        QVERIFY(form->findChild<QToolButton*>("tbRead")->isEnabled());
    }

    // Exit with nothing run closes the window without touching the line.
    void exitClosesTheWindow() {
        form->findChild<QToolButton*>("tbExit")->click();
        QVERIFY(!form->isVisible());
        QVERIFY(line->log().empty());
    }
};

// Supplies main, which creates the application object and runs every private slot of
// StationNoTest.
QTEST_MAIN(StationNoTest)
#include "StationNoTest.moc"
