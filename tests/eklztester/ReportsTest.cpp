// The report commands through their dialogs, their preconditions and refusals, a report stopped
// midway, a close during a report, the busy guard, and the session and archive-flag commands.
#include "TesterFixture.h"

#include "controls/statusbar/zsbStatusBar.h"
#include "eklz/tester/DateRangeUnit.h"
#include "eklz/tester/InputDialog.h"
#include "eklz/tester/NumUnit.h"
#include "eklz/tester/SessionRangeUnit.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

using namespace kkm;
using namespace kkm::eklz;
using namespace kkm::eklz::test;

// Lets sim::EklzArchive be the type of a QTest data column, as in preconditions_data.
Q_DECLARE_METATYPE(sim::EklzArchive)

namespace {

// Answers the next modal dialog: `fill` sets its fields, then "Ok" (or "Отмена") is clicked.
void answerDialog(std::function<void(QWidget*)> fill, bool ok = true) {
    // Queued with a zero delay before the command that opens the dialog: the command blocks in the
    // dialog's modal loop, which then runs this call. An empty `fill` leaves the fields as they
    // are.
    QTimer::singleShot(0, [fill, ok] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        if (fill)
            fill(dialog);
        dialog->findChild<QPushButton*>(ok ? "OkButton" : "CancelButton")->click();
    });
}

// Types `n` into the number dialog and, when asked, keeps the dialog's title, so a test can check
// which number the command asked for.
void answerNumber(int n, QString* caption = nullptr) {
    answerDialog([n, caption](QWidget* d) {
        if (caption)
            *caption = d->windowTitle();
        d->findChild<QSpinBox*>("NumSpin")->setValue(n);
    });
}

// What the EKLZ's report looks like in the result text: the register type as the head line.
QStringList shown(QStringList report) {
    // The report is taken by value, so the archive's own copy is left untouched. It must hold at
    // least one line.
    report[0] = "Тип ККМ: " + report[0].trimmed();
    return report;
}

} // namespace

class ReportsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TesterRig> rig;

    // The simulated device's archive builds the expected texts independently of the form.
    sim::EklzArchive& archive() { return rig->dev->archive(); }

private slots:
    // The form is shown because the checks on the progress bar and Stop button depend on their
    // visibility.
    void init() {
        rig = std::make_unique<TesterRig>();
        rig->form->show();
    }
    // After every test, including refusals, stops and closes, the port must be closed again and
    // the busy flag cleared.
    void cleanup() {
        QVERIFY(!rig->form->eklz().isOpen());
        QVERIFY(!rig->form->busy());
        rig.reset();
    }

    // Columns: the menu action's object name, the number typed, the expected dialog title, the
    // report kind afterwards, and a request that must be among those sent. Each request ends with
    // the typed number: 2, 3 and 5.
    void numberedReports_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("control tape")
            << "KLItogsMM" << 2 << "Номер смены" << 4 << QByteArray("\x03\xA0\x00\x02", 4);
        QTest::newRow("session totals")
            << "SessionItogsMM" << 3 << "Номер смены" << 3 << QByteArray("\x03\xA3\x00\x03", 4);
        QTest::newRow("document") << "GetDocMM" << 5 << "Номер КПК" << 5
                                  << QByteArray("\x05\xA1\x00\x00\x00\x05", 6);
    }
    void numberedReports() {
        QFETCH(QString, item);
        QFETCH(int, number);
        QFETCH(QString, caption);
        QFETCH(int, kind);
        QFETCH(QByteArray, request);
        rig->eklz(sim::EklzScenario::activated());
        int code = 0;
        // The expected text comes from the archive call that matches the kind (4 for the control
        // tape, 3 for session totals, any other value for the document report), with the
        // register-type head line added.
        const QStringList expected =
            shown(kind == 4   ? *archive().controlTape(number, &code)
                  : kind == 3 ? *archive().sessionTotals(number, &code)
                              : *archive().documentReport(static_cast<uint32_t>(number), &code));
        QString asked;
        answerNumber(number, &asked);
        // The action is found by object name, so one test body serves every row.
        rig->form->findChild<QAction*>(item)->trigger();
        QCOMPARE(asked, caption);
        QCOMPARE(rig->lines(), expected);
        QCOMPARE(rig->form->ReportKind(), kind);
        QCOMPARE(rig->form->statusText(), QString("Чтение ОК!"));
        QVERIFY(rig->prompter.records.isEmpty());
        // The request may be anywhere in the log, not necessarily last.
        const std::vector<QByteArray> sent = rig->requests();
        QVERIFY(std::find(sent.begin(), sent.end(), request) != sent.end());
        // Both are hidden again once the report has ended.
        QVERIFY(!rig->form->ProgressBar->isVisible());
        QVERIFY(!rig->form->StopButton->isVisible());
    }

    // Each row sends either sessions 1 to 3 or the dates 1 to 31 March 2007. Whether full or
    // short, each of these reports leaves kind 2.
    void rangeReports_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("full by sessions")
            << "FullOnSessionRepMM" << QByteArray("\x06\xA2\x06\x00\x01\x00\x03", 7);
        QTest::newRow("short by sessions")
            << "ShortOnSessionRepMM" << QByteArray("\x06\xA2\x07\x00\x01\x00\x03", 7);
        QTest::newRow("full by dates")
            << "FullOnDateRepMM" << QByteArray("\x08\xA2\x04\x07\x03\x01\x07\x03\x31", 9);
        QTest::newRow("short by dates")
            << "ShortOnDateRepMM" << QByteArray("\x08\xA2\x05\x07\x03\x01\x07\x03\x31", 9);
    }
    void rangeReports() {
        QFETCH(QString, item);
        QFETCH(QByteArray, request);
        rig->eklz(sim::EklzScenario::activated());
        // The row's name selects the dialog to fill and whether the full or the short report is
        // expected.
        const bool dates = item.contains("Date");
        const bool full = item.startsWith("Full");
        answerDialog([dates](QWidget* d) {
            if (dates) {
                d->findChild<QDateEdit*>("BeginEdit")->setDate(QDate(2007, 3, 1));
                d->findChild<QDateEdit*>("EndEdit")->setDate(QDate(2007, 3, 31));
            } else {
                d->findChild<QSpinBox*>("BeginSpin")->setValue(1);
                d->findChild<QSpinBox*>("EndSpin")->setValue(3);
            }
        });
        rig->form->findChild<QAction*>(item)->trigger();
        int code = 0;
        // The archive takes the year 2007 as 7, the same value the dialog's date was turned into.
        const QStringList expected =
            shown(dates ? *archive().dateRangeReport({7, 3, 1, 0, 0}, {7, 3, 31, 0, 0}, full, &code)
                        : *archive().sessionRangeReport(1, 3, full, &code));
        QCOMPARE(rig->lines(), expected);
        QCOMPARE(rig->form->ReportKind(), 2);
        const std::vector<QByteArray> sent = rig->requests();
        QVERIFY(std::find(sent.begin(), sent.end(), request) != sent.end());
    }

    // The state report is read first so there is something that must survive the cancel.
    void cancelledDialogChangesNothing() {
        rig->eklz(sim::EklzScenario::activated());
        rig->form->GetStatusMMClick();
        const QStringList before = rig->lines();
        // Clearing the log first leaves only the traffic of the cancelled command, which must be
        // none.
        rig->line.clearLog();
        answerDialog({}, false);
        rig->form->KLItogsMMClick();
        QCOMPARE(rig->lines(), before);
        QCOMPARE(rig->form->ReportKind(), 1);
        QVERIFY(rig->line.log().empty());
        QCOMPARE(rig->form->NumForm->Tag, 2);
    }

    // Each row sets one archive condition (document open, device error, or a fresh archive) and
    // the single line the form shows for it.
    void preconditions_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<sim::EklzArchive>("archive");
        QTest::addColumn<QString>("line");
        sim::EklzArchive docOpen = sim::EklzScenario::activated();
        docOpen.documentOpen = true;
        sim::EklzArchive deviceError = sim::EklzScenario::activated();
        deviceError.deviceError = true;
        QTest::newRow("dates, document open")
            << "FullOnDateRepMM" << docOpen << "Не выполняется условие Флаг w + d = 0";
        QTest::newRow("control tape, flag a")
            << "KLItogsMM" << deviceError << "Не выполняется условие Флаг w + d + a = 0";
        QTest::newRow("document, flag a")
            << "GetDocMM" << deviceError << "Не выполняется условие Флаг w + d + a = 0";
        QTest::newRow("session totals, not activated")
            << "SessionItogsMM" << sim::EklzScenario::fresh()
            << "Не выполняется условие Флаг f = 1";
    }
    void preconditions() {
        QFETCH(QString, item);
        QFETCH(sim::EklzArchive, archive);
        QFETCH(QString, line);
        rig->eklz(archive);
        // The dialog opens before the condition is checked, so it is answered with its defaults.
        answerDialog({});
        rig->form->findChild<QAction*>(item)->trigger();
        QCOMPARE(rig->lines(), QStringList{line});
        QCOMPARE(rig->form->ReportKind(), 0);
        QVERIFY(rig->prompter.records.isEmpty());
        // The state request, then the interrupt: no report request.
        const std::vector<int> cmds = rig->commands();
        QCOMPARE(std::vector<int>(cmds.end() - 2, cmds.end()), (std::vector<int>{0x07, 0x06}));
        for (int c : cmds)
            QVERIFY(c < 0xA0);
    }

    // With the same device error that stops the control tape and document rows, session totals
    // still run and leave kind 3.
    void sessionTotalsIgnoreFlagA() {
        sim::EklzArchive a = sim::EklzScenario::activated();
        a.deviceError = true;
        rig->eklz(a);
        answerNumber(1);
        rig->form->SessionItogsMMClick();
        QCOMPARE(rig->form->ReportKind(), 3);
    }

    // Session 99 is refused with code 8. The kind returns to 0 and the status text is cleared.
    void refusedReportShowsItsCode() {
        rig->eklz(sim::EklzScenario::activated());
        answerNumber(99);
        rig->form->SessionItogsMMClick();
        QCOMPARE(rig->lines(), (QStringList{"Ошибка ЭКЛЗ при чтении отчета.",
                                            "Код ответа = 8 (Нет запрошенных данных)."}));
        QCOMPARE(rig->form->ReportKind(), 0);
        QCOMPARE(rig->form->statusText(), QString());
    }

    // Command 0x05 is refused with code 3 on its third occurrence. The three lines shown before
    // the refusal stay, and the two error lines follow them.
    void refusalMidwayShowsTheLinesAboveTheError() {
        sim::SimEklz& dev = rig->eklz(sim::EklzScenario::activated());
        dev.addFault(
            {.command = 0x05, .kind = sim::EklzFaultKind::Refuse, .occurrence = 3, .code = 3});
        answerNumber(2);
        rig->form->KLItogsMMClick();
        int code = 0;
        QStringList want = shown(*archive().controlTape(2, &code)).mid(0, 3);
        want << "Ошибка ЭКЛЗ при чтении отчета."
             << "Код ответа = 3 (Авария ЭКЛЗ).";
        QCOMPARE(rig->lines(), want);
        QCOMPARE(rig->form->ReportKind(), 0);
        // The exchange still ends with 0x06 after the refusal.
        QCOMPARE(rig->commands().back(), 0x06);
    }

    // A refused 0x07 stops the command before any report is asked for and shows the state error
    // with code 4.
    void refusedStateRequestIsShown() {
        sim::SimEklz& dev = rig->eklz(sim::EklzScenario::activated());
        dev.addFault({.command = 0x07, .kind = sim::EklzFaultKind::Refuse, .code = 4});
        answerNumber(1);
        rig->form->KLItogsMMClick();
        QCOMPARE(rig->lines(),
                 (QStringList{"Ошибка ЭКЛЗ при выполнении команды чтения статуса.",
                              "Код ответа = 4. Авария КС (Криптографического сопроцессора) в "
                              "составе ЭКЛЗ"}));
    }

    // Silence from the third 0x05 onward discards every line, unlike a refusal, and is reported
    // only through one message with the caption "Ошибка".
    void linkFailureDuringAReport() {
        sim::SimEklz& dev = rig->eklz(sim::EklzScenario::activated());
        dev.addFault(
            {.command = 0x05, .kind = sim::EklzFaultKind::Silence, .occurrence = 3, .count = 0});
        answerNumber(2);
        rig->form->KLItogsMMClick();
        QCOMPARE(rig->lines(), QStringList());
        QCOMPARE(rig->form->ReportKind(), 0);
        QCOMPARE(rig->prompter.told(), QStringList{"Нет связи с ЭКЛЗ"});
        QCOMPARE(rig->prompter.records[0].caption, QString("Ошибка"));
        QVERIFY(!rig->form->ProgressBar->isVisible());
    }

    // onEvents runs while the report is being read. Stop is clicked once, when the bar reaches 5,
    // and that click must not leave the device waiting for the rest of the report.
    void reportStoppedMidway() {
        rig->eklz(sim::EklzScenario::activated(1, 3, 2, 200));
        bool stopped = false;
        rig->onEvents = [&] {
            // The bar steps once per line.
            if (!stopped && rig->form->StopButton->isVisible() &&
                rig->form->ProgressBar->position() == 5) {
                stopped = true;
                rig->form->StopButton->click();
            }
        };
        answerNumber(2);
        rig->form->KLItogsMMClick();
        int code = 0;
        const QStringList all = shown(*archive().controlTape(2, &code));
        // Shown at the start, then once per line: the stop after the fifth line.
        QCOMPARE(rig->lines(), all.mid(0, 6));
        QCOMPARE(rig->form->ReportKind(), 4);
        QCOMPARE(rig->form->statusText(), QString("Чтение ОК!"));
        QVERIFY(!rig->dev->reportWaiting());
        QCOMPARE(rig->commands().back(), 0x06);
        // The next report runs to its end again.
        rig->onEvents = {};
        answerNumber(2);
        rig->form->KLItogsMMClick();
        QCOMPARE(rig->lines(), all);
    }

    // While a report is read, the progress bar and the Stop button stand whole in the status
    // bar: the bar at 112,8 (13 high, stretching), the button 23 x 18 at 5 from the top, 56
    // from the right end.
    void progressAndStopStandWholeInTheStatusBar() {
        // Worked through: the bar's width is the status bar's width − 112 − 59, and Stop spans
        // from width − 56 to width − 33. With a width of 428 that gives 257 and 372.
        rig->eklz(sim::EklzScenario::activated(1, 3, 2, 200));
        rig->form->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig->form.get()));
        bool seen = false;
        rig->onEvents = [&] {
            if (seen || !rig->form->StopButton->isVisible())
                return;
            seen = true;
            QWidget* bar = rig->form->StatusBar;
            const QRect progress = rig->form->ProgressBar->geometry();
            const QRect stop = rig->form->StopButton->geometry();
            QCOMPARE(progress.topLeft(), QPoint(112, 8));
            QCOMPARE(progress.height(), 13);
            QCOMPARE(progress.width(), bar->width() - 112 - 59);
            QCOMPARE(stop, QRect(bar->width() - 56, 5, 23, 18));
            QVERIFY(bar->rect().contains(progress));
            QVERIFY(bar->rect().contains(stop));
            // A screenshot of the running report is saved beside the test.
            QVERIFY(rig->form->grab().save(QStringLiteral("tapeprobe_report_running.png")));
        };
        answerNumber(2);
        rig->form->KLItogsMMClick();
        QVERIFY(seen);
        // At the design width, 257 pixels of bar and the button at 372.
        rig->form->resize(428, 473);
        QCoreApplication::processEvents();
        // Checked only when the window really received the design width, which the window system
        // may refuse.
        if (rig->form->StatusBar->width() == 428) {
            QCOMPARE(rig->form->ProgressBar->width(), 257);
            QCOMPARE(rig->form->StopButton->x(), 372);
        }
    }

    // Both date pickers show the whole date, the year's four digits included.
    void dateDialogShowsWholeDates() {
        // The dialog is 250 × 103. Each date's text, including the year 2026, must fit inside its
        // field's content width less the text margins and 4 more pixels. The two pickers must not
        // overlap, and each must end inside the dialog.
        TDateRangeForm& d = *rig->form->DateRangeForm;
        d.BeginEdit->setDate(QDate(2026, 12, 16));
        d.EndEdit->setDate(QDate(2026, 12, 28));
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.size(), QSize(250, 103));
        for (QDateEdit* edit : {d.BeginEdit, d.EndEdit}) {
            auto* line = edit->findChild<QLineEdit*>();
            QVERIFY(line);
            QVERIFY(line->text().endsWith("2026"));
            const QMargins m = line->textMargins();
            QVERIFY2(line->fontMetrics().horizontalAdvance(line->text()) <=
                         line->contentsRect().width() - m.left() - m.right() - 2 * 2,
                     qPrintable(line->text()));
            QVERIFY(edit->geometry().right() < d.width());
        }
        QVERIFY(d.BeginEdit->geometry().right() < d.EndEdit->geometry().left());
        QVERIFY(d.grab().save(QStringLiteral("tapeprobe_date_range.png")));
        d.hide();
    }

    // Each input dialog opens with the focus in its first field; Tab follows the fields, then
    // "Ok" and "Отмена", and the next showing starts in the first field again.
    void inputDialogsStartInTheirFirstField() {
        // The expected chain: the fields, then Ok, then Cancel, then back to the first field. Two
        // rounds per dialog check that a second showing starts in the first field again.
        TDateRangeForm& dates = *rig->form->DateRangeForm;
        TSessionRangeForm& sessions = *rig->form->SessionRangeForm;
        TNumForm& number = *rig->form->NumForm;
        const QList<QPair<InputDialog*, QList<QWidget*>>> dialogs = {
            {&dates, {dates.BeginEdit, dates.EndEdit}},
            {&sessions, {sessions.BeginSpin, sessions.EndSpin}},
            {&number, {number.NumSpin}},
        };
        for (const auto& [dialog, fields] : dialogs) {
            QList<QWidget*> chain = fields;
            chain << dialog->OkButton << dialog->CancelButton << fields.first();
            for (int round = 0; round < 2; ++round) {
                dialog->show();
                QApplication::setActiveWindow(dialog);
                QVERIFY(QTest::qWaitForWindowActive(dialog));
                // A field counts as focused when it, or the widget it hands focus to, has the
                // focus.
                const auto in = [](QWidget* w) {
                    QWidget* focus = QApplication::focusWidget();
                    return focus == w || focus == w->focusProxy();
                };
                for (qsizetype i = 0; i < chain.size(); ++i) {
                    QVERIFY2(in(chain[i]), qPrintable(dialog->objectName() + QString::number(i)));
                    // Tab steps through a date's day, month and year before it leaves the field.
                    for (int step = 0; step < 3 && i + 1 < chain.size() && in(chain[i]); ++step)
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                }
                // Moved off the first field before the next showing.
                dialog->CancelButton->setFocus();
                dialog->hide();
            }
        }
    }

    // 99 steps reach 99, and the 100th wraps to 0.
    void progressWrapsAtItsMaximum() {
        EklzTester& t = rig->form->tester();
        for (int i = 0; i < 99; ++i)
            t.EklzOnProgress();
        QCOMPARE(t.progressPosition(), 99);
        t.EklzOnProgress();
        QCOMPARE(t.progressPosition(), 0);
    }

    // During the state read, the menu items and button are disabled. Calling EKLZTestMMClick
    // directly then starts nothing, so 0x2A appears once in the log, and the items are enabled
    // again once the read is over.
    void commandsAreDisabledWhileOneRuns() {
        rig->eklz(sim::EklzScenario::activated());
        bool checked = false;
        rig->onEvents = [&] {
            if (checked || !rig->form->busy())
                return;
            checked = true;
            QVERIFY(!rig->form->GetStatusMM->isEnabled());
            QVERIFY(!rig->form->GetStatBtn->isEnabled());
            QVERIFY(!rig->form->KLItogsMM->isEnabled());
            QVERIFY(!rig->form->SetupMM->isEnabled());
            // A second command asked for directly does not start.
            rig->form->EKLZTestMMClick();
        };
        rig->form->GetStatusMMClick();
        QVERIFY(checked);
        QCOMPARE(rig->form->ReportKind(), 1);
        const std::vector<int> cmds = rig->commands();
        QCOMPARE(std::count(cmds.begin(), cmds.end(), 0x2A), 1L);
        QVERIFY(rig->form->GetStatusMM->isEnabled());
    }

    // Closing at position 3 is refused: the window and the port stay open. The report stops with 4
    // lines and keeps kind 4, and the deferred close follows later.
    void closeDuringAReportStopsItAndClosesAfterwards() {
        rig->eklz(sim::EklzScenario::activated(1, 3, 2, 200));
        bool closed = false;
        rig->onEvents = [&] {
            if (!closed && rig->form->StopButton->isVisible() &&
                rig->form->ProgressBar->position() == 3) {
                closed = true;
                QVERIFY(!rig->form->close());
                QVERIFY(rig->form->isVisible());
                QVERIFY(rig->form->eklz().isOpen());
            }
        };
        answerNumber(2);
        rig->form->KLItogsMMClick();
        QCOMPARE(rig->lines().size(), 4);
        QCOMPARE(rig->form->ReportKind(), 4);
        QVERIFY(!rig->dev->reportWaiting());
        // The close follows once the command's caller has unwound.
        QVERIFY(rig->form->isVisible());
        // Polls the event loop until the deferred close has run.
        QTRY_VERIFY(!rig->form->isVisible());
    }

    // An open session answered yes ends with the success line. A session that is not open asks
    // about a zero session, and the answer no leaves no lines.
    void closeSession_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("open, yes")
            << true << true << "Выполнить закрытие смены\nпо дате: 05.03.07  11:00?"
            << QStringList{"Операция успешно завершена"};
        QTest::newRow("zero session, no")
            << false << false
            << "Смена не открыта!\nВыполнить закрытие нулевой\nсмены по дате: 04.03.07  10:05?"
            << QStringList{};
    }
    // The operator number is asked first under "Номер оператора", then one confirmation is asked.
    // A yes sends 0x09, whose last request byte is the operator number 7, and the closed-session
    // count goes from 3 to 4. A no ends with 0x06 and the count stays 3.
    void closeSession() {
        QFETCH(bool, open);
        QFETCH(bool, yes);
        QFETCH(QString, question);
        QFETCH(QStringList, lines);
        sim::EklzArchive a = sim::EklzScenario::activated(1, 3, 2, 3, open);
        rig->eklz(a);
        rig->prompter.answers = {yes};
        QString caption;
        answerNumber(7, &caption);
        rig->form->CloseSessionMMClick();
        QCOMPARE(caption, QString("Номер оператора"));
        QCOMPARE(rig->prompter.records.size(), 1);
        QCOMPARE(rig->prompter.records[0].caption, QString("Подтверждение"));
        QVERIFY2(rig->prompter.records[0].text == question,
                 qPrintable(rig->prompter.records[0].text));
        QCOMPARE(rig->lines(), lines);
        QCOMPARE(rig->form->ReportKind(), 0);
        const std::vector<int> cmds = rig->commands();
        QCOMPARE(cmds.back(), yes ? 0x09 : 0x06);
        QCOMPARE(archive().closedSessions(), yes ? 4 : 3);
        if (yes)
            QCOMPARE(rig->requests().back().back(), '\x07');
    }

    // An operator number the close command cannot carry is told before the question: the user is
    // not asked to confirm a closing that cannot be sent.
    void closeSessionRefusesAnOperatorBeforeTheQuestion() {
        // 300 is outside 0..255, so a Tell record is the only one and no question is asked.
        // Nothing is shown, no 0x09 is sent, and the count of closed sessions stays at 3.
        rig->eklz(sim::EklzScenario::activated(1, 3, 2, 3, true));
        rig->prompter.answers = {true};
        answerNumber(300);
        rig->form->CloseSessionMMClick();
        QCOMPARE(rig->prompter.records.size(), 1);
        QCOMPARE(rig->prompter.records[0].kind, ScriptedPrompter::Record::Tell);
        QCOMPARE(rig->prompter.records[0].caption, QString("Ошибка"));
        QCOMPARE(rig->prompter.records[0].text,
                 QString("Недопустимое значение параметра команды: номер оператора 300 вне "
                         "диапазона 0..255"));
        QVERIFY(rig->lines().isEmpty());
        QCOMPARE(rig->form->statusText(), QString());
        const std::vector<int> cmds = rig->commands();
        QVERIFY(std::find(cmds.begin(), cmds.end(), 0x09) == cmds.end());
        QCOMPARE(archive().closedSessions(), 3);
    }

    // A fresh archive fails the check on flag i. The line is shown without any question being
    // asked.
    void closeSessionNeedsAnOpenArchive() {
        rig->eklz(sim::EklzScenario::fresh());
        answerNumber(1);
        rig->form->CloseSessionMMClick();
        QCOMPARE(rig->lines(), QStringList{"Не выполняется условие Флаг i = 1"});
        QVERIFY(rig->prompter.records.isEmpty());
    }

    // The fault kind is stored as an int so that -1 can mean no fault.
    void removeArchiveClosedFlag_data() {
        QTest::addColumn<int>("fault"); // -1 none, else the EklzFaultKind
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("removed") << -1 << "Подтверждение"
                                 << "Флаг закрытия архива успешно снят!";
        QTest::newRow("refused")
            << int(sim::EklzFaultKind::Refuse) << "Ошибка"
            << "Ошибка ЭКЛЗ при снятии флага закрытия архива.\nКод ответа = 2. Некорректное "
               "состояние ЭКЛЗ";
        QTest::newRow("no reply") << int(sim::EklzFaultKind::AckOnly) << "Ошибка"
                                  << "Команда не поддерживается в данной версии ЭКЛЗ";
    }
    // The first record is the question and the second the result. A fault on 0x40 uses code 2, and
    // AckOnly is reported as a command this EKLZ does not support.
    void removeArchiveClosedFlag() {
        QFETCH(int, fault);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        sim::SimEklz& dev =
            rig->eklz(sim::EklzScenario::faulty(sim::EklzScenario::Damage::ArchiveClosed));
        if (fault >= 0)
            dev.addFault({.command = 0x40, .kind = sim::EklzFaultKind(fault), .code = 2});
        rig->prompter.answers = {true};
        rig->form->RemoveFlagCloseArcMM->trigger();
        QCOMPARE(rig->prompter.records.size(), 2);
        QCOMPARE(rig->prompter.records[0].text, QString("Снять флаг закрытия архива ЭКЛЗ?"));
        QCOMPARE(rig->prompter.records[1].caption, caption);
        QCOMPARE(rig->prompter.records[1].text, text);
        QCOMPARE(rig->form->statusText(), QString());
    }

    // Answering no sends no traffic and leaves only the question record.
    void removeArchiveClosedFlagDeclined() {
        rig->eklz(sim::EklzScenario::activated());
        rig->prompter.answers = {false};
        rig->form->RemoveFlagCloseArcMMClick();
        QVERIFY(rig->line.log().empty());
        QCOMPARE(rig->prompter.records.size(), 1);
    }
};

// The moc include is needed because ReportsTest is a Q_OBJECT class defined in this .cpp file.
QTEST_MAIN(ReportsTest)
#include "ReportsTest.moc"
