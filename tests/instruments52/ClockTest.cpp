// The clock instrument against the bench's clock chip, which runs on the virtual clock.

#include "Rig.h"
#include "controls/matrix/Matrix.h"
#include "station/instruments52/TimerInstrUnit.h"

#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace kkm;
using namespace kkm::station;
using kkm::test::Rig;

// Each slot gets a fresh Rig and clock form from make(); cleanup() destroys the form before the
// rig whose context it was built from, so no form outlives its rig between slots.
class ClockTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Rig> rig;
    std::unique_ptr<TTimerInstrForm> form;

    // Shows the form at once, because the slots read the cells right away and the window fills
    // every cell with "0" when it is shown.
    void make(InstrModel model, bool firmware = true) {
        rig = std::make_unique<Rig>(model, firmware);
        form = std::make_unique<TTimerInstrForm>(rig->context, rig->profile());
        form->show();
    }
    // Cells 1-10 in order, one character each; after the first read in onlyChangedCellsAreAssigned
    // this gives "1612102031": day, month, hour, minute and second, two digits each.
    QString face() const {
        QString s;
        for (int i = 1; i <= 10; ++i)
            s += QChar(form->cell(i)->Sym());
        return s;
    }
    // Bytes the PC sent at `baud`.
    int sentAt(int baud) {
        // Each matching log entry adds 1, since the bool condition converts to 0 or 1; bytes from
        // the board or at another baud add nothing.
        int n = 0;
        for (const auto& e : rig->rig.line().log())
            n += e.fromPc && e.byte.line.baud == baud;
        return n;
    }

private slots:
    void cleanup() {
        form.reset();
        rig.reset();
    }

    // Worked trace of the "time" row: the cells take register bytes 4, 5, 2, 1 and 0 in that
    // order, each as its high nibble then its low nibble plus 30h, so 16 12 12 34 59 shows as
    // "1612123459"; in the second row, C0 at byte 5 gives "<0" and FB at byte 1 gives "?;".
    void faceShowsEachNibbleAsACharacter_data() {
        QTest::addColumn<QByteArray>("registers");
        QTest::addColumn<QString>("shown");
        QTest::newRow("time") << QByteArray::fromHex("5934120316122600") << "1612123459";
        // A nibble above 9 gives 3Ah-3Fh, which the cell draws from its own font.
        QTest::newRow("high nibbles") << QByteArray::fromHex("A5FB000000C0") << "00<000?;:5";
    }
    // Each byte of the face becomes one QChar, so the expected strings compare byte for byte with
    // what clockFace returns.
    void faceShowsEachNibbleAsACharacter() {
        QFETCH(QByteArray, registers);
        QFETCH(QString, shown);
        const ClockFace f = clockFace(registers);
        QString s;
        for (uint8_t c : f)
            s += QChar(c);
        QCOMPARE(s, shown);
    }

    void onlyChangedCellsAreAssigned_data() {
        QTest::addColumn<int>("model");
        QTest::newRow("52TR") << int(InstrModel::Tr52);
        QTest::newRow("52TR-01") << int(InstrModel::Tr52_01);
    }
    // The spy is drained at every hook call, so each entry of perRead holds the cells assigned by
    // one read; calls that assigned nothing are not recorded, so reads that change nothing add no
    // entry.
    void onlyChangedCellsAreAssigned() {
        QFETCH(int, model);
        make(InstrModel(model));
        rig->board().clockChip().setTime(2026, 12, 16, 10, 20, 31);
        QSignalSpy spy(form.get(), &TTimerInstrForm::cellAssigned);
        QList<QList<int>> perRead;
        QStringList faces;
        // -1 marks that no hook call has happened yet; the first call replaces it with the virtual
        // clock's time.
        double t0 = -1;
        rig->hook = [&] {
            if (t0 < 0)
                t0 = rig->rig.clock().now();
            QList<int> assigned;
            for (const QList<QVariant>& args : spy)
                assigned << args.at(0).toInt();
            spy.clear();
            if (!assigned.isEmpty()) {
                perRead << assigned;
                faces << face();
            }
            // Stopping 1500 ms of virtual time after the first call lets the seconds tick from 31
            // to 32, and the test below requires that nothing else changes in that window.
            if (rig->rig.clock().now() > t0 + 1500)
                form->StopButton->click();
        };
        form->StartButton->click();
        QVERIFY(rig->events > 5); // read back to back, some 190 ms a read
        // The first read assigns the cells that are not "0", seconds first; the next change
        // is the low digit of the seconds alone.
        QCOMPARE(perRead.size(), 2);
        // Cells 6 and 8 already hold "0" from the show, so only the other eight of "1612102031"
        // are assigned, seconds first.
        QCOMPARE(perRead[0], (QList<int>{9, 10, 7, 5, 1, 2, 3, 4}));
        QCOMPARE(faces[0], QStringLiteral("1612102031"));
        QCOMPARE(perRead[1], QList<int>{10});
        QCOMPARE(faces[1], QStringLiteral("1612102032"));
        // A clean stop shows no message, closes the link and turns the buttons back to their idle
        // state.
        QVERIFY(rig->prompter.records.isEmpty());
        QVERIFY(!rig->link->isOpen());
        QVERIFY(form->StartButton->isEnabled());
        QVERIFY(!form->StopButton->isEnabled());
        // Showing the window again sets every cell to "0".
        form->hide();
        form->show();
        QCOMPARE(face(), QString(10, '0'));
    }

    // A stopped chip still answers reads, so the loop runs for 3000 ms of virtual time, but every
    // read returns the same registers.
    void stoppedClockShowsNoChange() {
        make(InstrModel::Tr52);
        rig->board().clockChip().setTime(2026, 1, 2, 3, 4, 5);
        rig->board().clockChip().stopped = true;
        QSignalSpy spy(form.get(), &TTimerInstrForm::cellAssigned);
        int afterFirst = -1;
        double t0 = 0;
        rig->hook = [&] {
            if (afterFirst < 0) {
                // The count at the first hook call covers the cells assigned by the first read;
                // any later assignment would raise it.
                afterFirst = int(spy.size());
                t0 = rig->rig.clock().now();
            }
            if (rig->rig.clock().now() > t0 + 3000)
                form->StopButton->click();
        };
        form->StartButton->click();
        QCOMPARE(int(spy.size()), afterFirst);
        // setTime(2026, 1, 2, 3, 4, 5) shows as day 02, month 01, 03:04:05, with no year digits on
        // the face.
        QCOMPARE(face(), QStringLiteral("0201030405"));
    }

    void failuresEndTheLoopWithTheirMessage_data() {
        QTest::addColumn<bool>("chipAbsent");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("chip") << true << "Неисправность"
                              << "Нет связи с микросхемой таймера";
        QTest::newRow("link") << false << "Информация"
                              << "Нет связи с микроконтроллером";
    }
    // The fault goes in on the third hook call, so two passes succeed first; both rows expect the
    // Information icon, and only the caption and text differ.
    void failuresEndTheLoopWithTheirMessage() {
        QFETCH(bool, chipAbsent);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        make(InstrModel::Tr52_01);
        rig->hook = [&] {
            // The hook runs on every call, but this condition holds only once, so the fault is set
            // a single time.
            if (rig->events == 3) {
                if (chipAbsent)
                    rig->board().clockChip().absent = true;
                else
                    rig->board().monitorFaults().silentAfterFrames = 0;
            }
        };
        form->StartButton->click();
        // The loop ends at the failing pass; only the failed reply wait, which processes
        // window messages in slices, adds a few more.
        QVERIFY2(rig->events >= 3 && rig->events < 10, qPrintable(QString::number(rig->events)));
        QCOMPARE(rig->prompter.told(), QStringList{text});
        QCOMPARE(rig->prompter.records.first().caption, caption);
        QCOMPARE(rig->prompter.records.first().icon, MessageIcon::Information);
        QVERIFY(!rig->link->isOpen());
        QVERIFY(form->StartButton->isEnabled());
    }

    // The 10416-baud retry is taken only when the 9600-baud open fails.
    void portRefusing9600IsOpenedAt10416() {
        // With no firmware, Start calls the rig's loader; here the loader makes the simulated port
        // refuse 9600 baud and reports success, so the open has to fall back to 10416.
        make(InstrModel::Tr52, false);
        rig->loader = [&] {
            rig->simPort()->refusedBauds.insert(9600);
            return true;
        };
        form->StartButton->click();
        QCOMPARE(rig->loaderCalls, 1);
        QCOMPARE(rig->link->BaudRate, 10416);
        QVERIFY(sentAt(10416) > 0);
        // Nothing answers at that speed here: the first read ends the loop.
        QCOMPARE(rig->prompter.told(), QStringList{"Нет связи с микроконтроллером"});
        QVERIFY(!rig->link->isOpen());
    }
    // Firmware is present and the 9600-baud open succeeds, so the loader is never called and no
    // byte goes out at 10416.
    void workingPortStaysAt9600() {
        make(InstrModel::Tr52);
        rig->hook = [&] {
            if (rig->events == 2)
                form->StopButton->click();
        };
        form->StartButton->click();
        QCOMPARE(rig->loaderCalls, 0);
        QCOMPARE(rig->link->BaudRate, 9600);
        QCOMPARE(sentAt(10416), 0);
    }

    // Esc arrives during the fourth hook call; events staying at 4 shows that the loop runs no
    // further pass after it.
    void closeDuringTheLoopStopsIt() {
        make(InstrModel::Tr52);
        rig->hook = [&] {
            if (rig->events == 4)
                QTest::keyClick(form.get(), Qt::Key_Escape);
        };
        form->StartButton->click();
        QCOMPARE(rig->events, 4);
        QVERIFY(!rig->link->isOpen());
        // The window can only hide once the click handler that runs the loop has returned, so the
        // check retries instead of testing once.
        QTRY_VERIFY(!form->isVisible()); // once the start handler has unwound
    }

    void windowDesign() {
        make(InstrModel::Tr52);
        QCOMPARE(form->windowTitle(), QStringLiteral("Тест микросхемы таймера"));
        // The expected size and geometries are the window's fixed layout; Matrix6 is the sixth
        // cell.
        QCOMPARE(form->size(), QSize(430, 124));
        QCOMPARE(form->findChild<TMatrix*>("Matrix6")->geometry(), QRect(216, 12, 29, 47));
        QCOMPARE(form->findChild<TMatrix*>("Matrix1")->Set_Color(), QColor(0, 0, 160));
        QCOMPARE(face(), QString(10, '0'));
    }
};

// Runs every private slot of a fresh ClockTest and returns QTest::qExec's result, which is 0 when
// all of them pass.
int RunClockTests(int argc, char** argv) {
    ClockTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "ClockTest.moc"
