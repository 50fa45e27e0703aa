// The window stays alive through every EKLZ command: the longest stretch of virtual time in which
// no pending window message is processed, from the click to the command's end.
#include "TesterFixture.h"

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace kkm::eklz::test {

namespace {

// Answers the next modal number dialog with `n`.
void answerNumberDialog(int n) {
    QTimer::singleShot(0, [n] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        dialog->findChild<QSpinBox*>("NumSpin")->setValue(n);
        dialog->findChild<QPushButton*>("OkButton")->click();
    });
}

} // namespace

class AliveTest : public QObject {
    Q_OBJECT

private slots:
    void commandsProcessMessagesEverySlice_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("state report") << "state";
        QTest::newRow("control tape") << "tape";
        QTest::newRow("control tape stopped") << "stop";
        QTest::newRow("archive test") << "archive";
        QTest::newRow("session closed") << "close";
        QTest::newRow("archive flag removed") << "flag";
        QTest::newRow("no EKLZ at any rate") << "silent";
    }
    void commandsProcessMessagesEverySlice() {
        QFETCH(QString, command);
        TesterRig rig;
        if (command == "flag")
            rig.eklz(sim::EklzScenario::faulty(sim::EklzScenario::Damage::ArchiveClosed));
        else if (command != "silent")
            rig.eklz(sim::EklzScenario::activated(1, 3, 2, 40, true));
        rig.form->show();
        double last = rig.clock.now(), longest = 0, longestAt = 0;
        auto mark = [&] {
            const double now = rig.clock.now();
            if (now - last > longest) {
                longest = now - last;
                longestAt = now;
            }
            last = now;
        };
        int stopIn = 6; // window-message calls while the report runs
        rig.onEvents = [&] {
            mark();
            if (command == "stop" && rig.form->StopButton->isVisible() && --stopIn == 0)
                rig.form->StopButton->click();
        };
        rig.prompter.defaultAnswer = true;
        const double start = rig.clock.now();
        if (command == "state") {
            rig.form->GetStatusMMClick();
        } else if (command == "tape" || command == "stop") {
            answerNumberDialog(2);
            rig.form->KLItogsMMClick();
        } else if (command == "archive") {
            rig.form->EKLZTestMMClick();
        } else if (command == "close") {
            answerNumberDialog(1);
            rig.form->CloseSessionMMClick();
        } else if (command == "flag") {
            rig.form->RemoveFlagCloseArcMMClick();
        } else {
            rig.form->GetStatusMMClick();
        }
        mark();
        rig.onEvents = {};
        QVERIFY(!rig.form->busy());
        // The command really ran and talked to the EKLZ for a while.
        QVERIFY(rig.clock.now() - start > 500);
        if (command == "stop") {
            QVERIFY(stopIn <= 0);
            QCOMPARE(rig.commands().back(), 0x06);
        }
        // Two slices (the end of a wait, then the first slice of a pause), and the line time of
        // a reply's body, which a wait shorter than a slice takes without a break.
        QVERIFY2(longest <= 2 * Platform::kEventSliceMs + 100,
                 qPrintable(QStringLiteral("%1 ms without window messages, ending %2 ms into the "
                                           "command")
                                .arg(longest)
                                .arg(longestAt - start)));
    }
};

} // namespace kkm::eklz::test

QTEST_MAIN(kkm::eklz::test::AliveTest)
#include "AliveTest.moc"
