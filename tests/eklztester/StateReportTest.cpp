// The state report against the simulated EKLZ: golden texts for a new EKLZ, an activated one with
// an open document, a refused integrity test and refused state requests; the connect procedure
// over the four baud rates; activation totals that never end; the window after a report.
#include "TesterFixture.h"

#include "controls/statusbar/zsbStatusBar.h"
#include "forms/common/WindowGuard.h"

#include <QDir>
#include <QtTest>

using namespace kkm;
using namespace kkm::eklz;
using namespace kkm::eklz::test;

// The report rows carry whole archives and fault lists as QTest data columns, and QFETCH can only
// take types declared to Qt's meta-type system.
Q_DECLARE_METATYPE(sim::EklzArchive)
Q_DECLARE_METATYPE(std::vector<sim::EklzFault>)

namespace {

// The 33 dump lines of a page, written here independently of the tester.
QStringList dump(const QByteArray& page) {
    // Each page is read as 33 rows of 16 bytes, so it needs at least 528 bytes, the size of the
    // empty page in expand. Each byte becomes two uppercase hex digits and a space, so every line
    // ends with a space. For example, a row of 0xFF bytes gives "FF " sixteen times.
    QStringList out;
    // Only rows 0 to 32 are dumped, so the loop stops at byte 527.
    for (int r = 0; r < 33; ++r) {
        QString line;
        for (int c = 0; c < 16; ++c)
            line += QString::asprintf("%02X ", static_cast<uint8_t>(page[16 * r + c]));
        out << line;
    }
    return out;
}

// The report text with "@0" and "@1" standing for the dumps of pages 0 and 1, "@FF" for a dump of
// an empty page.
QStringList expand(const QStringList& lines, const sim::EklzArchive& a) {
    QStringList out;
    // A marker must fill the whole line to be expanded, and it then becomes 33 lines in its place.
    // Any other line is copied unchanged.
    for (const QString& l : lines) {
        if (l == "@0")
            out << dump(a.page(0));
        else if (l == "@1")
            out << dump(a.page(1));
        else if (l == "@FF")
            out << dump(QByteArray(528, '\xFF'));
        else
            out << l;
    }
    return out;
}

// The six opening lines of a report that got the EKLZ's number, up to the heading of the integrity
// test. The refused rows below expect these first two lines to be empty instead.
const QStringList Head = {"Отчет о состоянии ЭКЛЗ №0000012345",
                          "Дата отчета: 16.12.2026 10:05",
                          "",
                          "",
                          " 1. Тест целостности архива.",
                          ""};

// Builds sections 1 to 4 and the heading of section 5 with the values expected from the activated
// scenario. Only the integrity-test line and the d flag vary. Callers append the rest of section 5
// and everything after it.
QStringList activatedBody(const char* testResult, bool docOpen) {
    QStringList l = Head;
    l << testResult << ""
      << " 2. Текущая смена."
      << "";
    l << "Номер смены            = 4"
      << "Итог продаж            = 6.00"
      << "Итог покупок           = 0.00"
      << "Итог возвратов продаж  = 0.00"
      << "Итог возвратов покупок = 0.00";
    l << ""
      << " 3. Текущий документ."
      << "";
    l << "Итог документа  = 6.00"
      << "Дата документа  = 05.03.07"
      << "Время документа = 11:00"
      << "Номер КПК       = 00000007";
    l << ""
      << " 4. Флаги."
      << "";
    l << "t = 0  (Документ - продажа)"
      << "i = 1  (Архив открыт)"
      << "f = 1  (Выполнена активизация)"
      << "w = 0  (Нет запрошенных данных отчета)"
      << (docOpen ? "d = 1  (Открыт документ)" : "d = 0  (Документ закрыт)")
      << "s = 1  (Открыта смена)"
      << "a = 0  (Ошибок устройства нет)";
    l << ""
      << " 5. Итоги активизации."
      << "";
    return l;
}

} // namespace

// Each test gets a new rig, whose form is the tester and whose simulated EKLZ is attached per
// test. Each report is started by the button or by the menu handler, and results are read back
// from the rig's recorded lines, bauds, commands and prompts.
class StateReportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TesterRig> rig;

private slots:
    // Makes default-locale formatting follow the C locale, whatever the machine running the tests
    // is set to.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init() { rig = std::make_unique<TesterRig>(); }
    // Every test must leave the tester's EKLZ link closed, including tests whose report failed.
    // The rig is destroyed only after that check.
    void cleanup() {
        QVERIFY(!rig->form->eklz().isOpen());
        rig.reset();
    }

    // The expected lines may hold the "@0", "@1" and "@FF" markers, and reportKind is the form's
    // ReportKind() after the report.
    void goldenReports_data() {
        QTest::addColumn<sim::EklzArchive>("archive");
        QTest::addColumn<std::vector<sim::EklzFault>>("faults");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("reportKind");

        // For a new EKLZ, the flags carry no explanations, a "not activated" note follows them,
        // and section 5 says activation was not done. Both archive pages are expected as empty
        // 0xFF dumps.
        QStringList fresh = Head;
        fresh << "Завершен успешно."
              << ""
              << " 2. Текущая смена."
              << ""
              << "Номер смены            = 1"
              << "Итог продаж            = 0.00"
              << "Итог покупок           = 0.00"
              << "Итог возвратов продаж  = 0.00"
              << "Итог возвратов покупок = 0.00"
              << ""
              << " 3. Текущий документ."
              << ""
              << "Итог документа  = 0.00"
              << "Дата документа  = 00.00.00"
              << "Время документа = 00:00"
              << "Номер КПК       = 00000000"
              << ""
              << " 4. Флаги."
              << ""
              << "t = 0"
              << "i = 0"
              << "f = 0"
              << "w = 0"
              << "d = 0"
              << "s = 0"
              << "a = 0"
              << ""
              << "ЭКЛЗ не активизирована"
              << ""
              << " 5. Итоги активизации."
              << ""
              << "Активизация не выполнена."
              << ""
              << "Версия ЭКЛЗ: ver 02.05"
              << ""
              << " 6. Архив. Страница №0."
              << ""
              << "@FF"
              << ""
              << ""
              << " 7. Архив. Страница №1."
              << ""
              << "@FF";
        QTest::newRow("new EKLZ") << sim::EklzScenario::fresh() << std::vector<sim::EklzFault>{}
                                  << fresh << 1;

        // With a document open, the report still runs to its end. The reads of both archive pages
        // are refused with code 2, and each still prints a dump of an empty page after the error
        // lines.
        sim::EklzArchive open = sim::EklzScenario::activated();
        open.documentOpen = true;
        QStringList docOpen = activatedBody("Завершен успешно.", true);
        docOpen << "Не выполняется условие \"Флаг w + Флаг d + Флаг a = 0\""
                << ""
                << "Версия ЭКЛЗ: ver 02.05"
                << ""
                << " 6. Архив. Страница №0."
                << ""
                << "Невозможно выполнить команду чтение дампа архива."
                << "Условие \"Флаг w + Флаг d = 0\" не выполняется."
                << "Ошибка ЭКЛЗ при чтении архива."
                << "Код ответа = 2. Некорректное состояние ЭКЛЗ"
                << "@FF"
                << ""
                << ""
                << " 7. Архив. Страница №1."
                << ""
                << "Ошибка ЭКЛЗ при чтении архива."
                << "Код ответа = 2. Некорректное состояние ЭКЛЗ"
                << "@FF";
        QTest::newRow("activated, document open")
            << open << std::vector<sim::EklzFault>{} << docOpen << 1;

        // The second self-test code is set to 3, so the integrity test is refused with code 3. The
        // report still goes on through the activation totals and dumps the real pages "@0" and
        // "@1".
        sim::EklzArchive broken = sim::EklzScenario::activated();
        broken.selfTestCodes[1] = 3;
        QStringList refused = activatedBody("НЕ ПРОЙДЕН!. Код ответа = 3. Авария ЭКЛЗ", false);
        refused << "Тип ККМ: ККМ 52TR"
                << "ИТОГИ АКТИВИЗАЦИИ"
                << "ЭКЛЗ 0000012345"
                << "АКТИВИЗАЦИЯ 01.03.07 09:05"
                << "СМЕН 3"
                << "ПРОДАЖИ            36.00"
                << "ПОКУПКИ            0.00"
                << "ВОЗВРАТЫ ПРОДАЖ    0.00"
                << "ВОЗВРАТЫ ПОКУПОК   0.00"
                << ""
                << "Версия ЭКЛЗ: ver 02.05"
                << ""
                << " 6. Архив. Страница №0."
                << ""
                << "@0"
                << ""
                << ""
                << " 7. Архив. Страница №1."
                << ""
                << "@1";
        QTest::newRow("integrity test refused")
            << broken << std::vector<sim::EklzFault>{} << refused << 1;

        // Here the status command 0x07 is refused with code 2 only on its second use, so section 1
        // passes and the report stops under section 2. It ends with kind 0 and no EKLZ number in
        // the first two lines.
        const QStringList kind2 = {"",
                                   "",
                                   " 1. Тест целостности архива.",
                                   "",
                                   "Завершен успешно.",
                                   "",
                                   " 2. Текущая смена.",
                                   "",
                                   "Ошибка ЭКЛЗ при выполнении команды чтения статуса.",
                                   "Код ответа = 2. Некорректное состояние ЭКЛЗ"};
        QTest::newRow("kind 2 refused")
            << sim::EklzScenario::activated()
            << std::vector<sim::EklzFault>{{.command = 0x07,
                                            .kind = sim::EklzFaultKind::Refuse,
                                            .occurrence = 2,
                                            .code = 2}}
            << kind2 << 0;

        // A refused kind-1 request carries no state: the report ends there instead of showing
        // the zeros of an empty reply as a new EKLZ.
        const QStringList kind1 = {"",
                                   "",
                                   " 1. Тест целостности архива.",
                                   "",
                                   "Завершен успешно.",
                                   "Ошибка ЭКЛЗ при выполнении команды чтения статуса.",
                                   "Код ответа = 3. Авария ЭКЛЗ"};
        // With no occurrence given, the refusal with code 3 is expected to cut the report off
        // right after section 1.
        QTest::newRow("kind 1 refused")
            << sim::EklzScenario::activated()
            << std::vector<sim::EklzFault>{{.command = 0x07,
                                            .kind = sim::EklzFaultKind::Refuse,
                                            .code = 3}}
            << kind1 << 0;
    }
    // Lines are compared one by one before the counts, so a failure names the first differing line
    // rather than only a size difference. The EKLZ number and the success status are expected only
    // when the kind is nonzero, and no row may raise a message box.
    void goldenReports() {
        QFETCH(sim::EklzArchive, archive);
        QFETCH(std::vector<sim::EklzFault>, faults);
        QFETCH(QStringList, expected);
        QFETCH(int, reportKind);
        // The simulator is attached with the row's archive and returned, so faults can be added
        // before the button starts the report.
        sim::SimEklz& dev = rig->eklz(archive);
        for (const sim::EklzFault& f : faults)
            dev.addFault(f);
        rig->form->GetStatBtn->click();
        // The markers are expanded from the archive the simulator holds after the report, not from
        // the row's copy.
        const QStringList want = expand(expected, dev.archive());
        const QStringList& got = rig->lines();
        for (int i = 0; i < std::min(want.size(), got.size()); ++i)
            QCOMPARE(got[i], want[i]);
        QCOMPARE(got.size(), want.size());
        QCOMPARE(rig->form->ReportKind(), reportKind);
        QCOMPARE(rig->form->EklzNumber(), reportKind ? QString("0000012345") : QString());
        QCOMPARE(rig->form->statusText(), reportKind ? QString("Чтение ОК!") : QString());
        QVERIFY(rig->prompter.records.isEmpty());
        // The window shows the same text.
        QCOMPARE(rig->form->Memo->toPlainText(), got.join('\n'));
    }

    // The warning must sit right after the success line, with one blank line before the section 2
    // heading, which is three lines below the success line.
    void nearFullWarnsAfterTheIntegrityTest() {
        sim::EklzArchive a = sim::EklzScenario::activated();
        a.nearFull = true;
        rig->eklz(a);
        rig->form->GetStatusMMClick();
        const QStringList& l = rig->lines();
        const int at = l.indexOf("Завершен успешно.");
        // indexOf gives -1 when the line is missing, so this check also keeps at + 1 and at + 3
        // from being read for a missing line.
        QVERIFY(at > 0);
        QCOMPARE(l[at + 1], QString("Ресурс ЭКЛЗ близок к завершению!"));
        QCOMPARE(l[at + 3], QString(" 2. Текущая смена."));
    }

    // A digit above 9 in an amount shows as '?', as in the text fields, in the document part and
    // in the session part.
    void amountWithABadDigitShowsAQuestionMark() {
        // Two BadData faults hit the first and second status replies. Byte 0x1B packs digits 1 and
        // B, and B is above 9, so the document total must show "1?". Byte 0xA0 packs A and 0, so
        // the sales total shows "?0".
        sim::SimEklz& dev = rig->eklz(sim::EklzScenario::activated());
        // The document total's digits d0..d3, d4; the session's sales d2..d6, d7.
        dev.addFault({.command = 0x07,
                      .kind = sim::EklzFaultKind::BadData,
                      .occurrence = 1,
                      .dataIndex = 2,
                      .dataValue = 0x1B});
        dev.addFault({.command = 0x07,
                      .kind = sim::EklzFaultKind::BadData,
                      .occurrence = 2,
                      .dataIndex = 5,
                      .dataValue = 0xA0});
        rig->form->GetStatusMMClick();
        const QStringList& l = rig->lines();
        // Sales d5 = A0h: "000000?0" + d6, the leading zeros dropped.
        const QRegularExpression sales(QStringLiteral("^Итог продаж {12}= \\?0\\d\\d\\.\\d\\d$"));
        QVERIFY(!l.filter(sales).isEmpty());
        QVERIFY(l.contains("Итог покупок           = 0.00"));
        bool docLine = false;
        for (const QString& line : l) {
            // A bad digit must not be turned into a number that prints as "nan" on any line.
            QVERIFY2(!line.contains("nan", Qt::CaseInsensitive), qPrintable(line));
            docLine = docLine || (line.startsWith("Итог документа  = ") && line.contains("1?"));
        }
        QVERIFY(docLine);
        // Bad digits do not stop the report from counting as kind 1.
        QCOMPARE(rig->form->ReportKind(), 1);
    }

    void linkFailureKeepsTheTextAndSaysWhy() {
        sim::SimEklz& dev = rig->eklz(sim::EklzScenario::activated());
        // The 0x2A command gets a Silence fault with count 0. The expected result is that the text
        // up to the heading of section 5 stays, and no archive section is added.
        dev.addFault({.command = 0x2A, .kind = sim::EklzFaultKind::Silence, .count = 0});
        rig->form->GetStatusMMClick();
        QVERIFY(rig->lines().contains(" 5. Итоги активизации."));
        QVERIFY(!rig->lines().contains(" 6. Архив. Страница №0."));
        QCOMPARE(rig->form->ReportKind(), 0);
        // A link lost in the middle of a report is expected to produce exactly one error box,
        // titled "Ошибка", and no success status.
        QCOMPARE(rig->prompter.records.size(), 1);
        QCOMPARE(rig->prompter.records[0].caption, QString("Ошибка"));
        QCOMPARE(rig->prompter.records[0].text, QString("Нет связи с ЭКЛЗ"));
        QCOMPARE(rig->prompter.records[0].icon, MessageIcon::Error);
        QCOMPARE(rig->form->statusText(), QString());
    }

    void connectFindsTheEklzAt19200AfterThreeRates() {
        // The simulated EKLZ answers only at 19200, so the tester is expected to try 9600, 2400
        // and 4800 first, in that order.
        rig->eklz(sim::EklzScenario::activated(), 19200);
        rig->form->GetStatusMMClick();
        QCOMPARE(rig->form->ReportKind(), 1);
        QCOMPARE(rig->bauds(), (std::vector<int>{9600, 2400, 4800, 19200}));
        // Each failed rate was one probe (an interrupt) and nothing else.
        const std::vector<int> cmds = rig->commands();
        // One 0x06 per rate, the successful one included, makes up the first four commands. The
        // rate that worked is kept in BaudRate.
        QCOMPARE(std::vector<int>(cmds.begin(), cmds.begin() + 4), (std::vector<int>{6, 6, 6, 6}));
        QCOMPARE(rig->form->eklz().BaudRate, 19200);
    }

    void connectFailures_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("eklz");
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::vector<int>>("bauds");
        // A missing port fails before any rate is tried, and the message has two lines joined by
        // CRLF. A port with no EKLZ tries all four rates first. Both cases are reported with the
        // caption "Информация".
        QTest::newRow("no such port")
            << 2 << true << "Ошибка инициализации COM-порта\r\nCOM2: нет такого порта"
            << std::vector<int>{};
        QTest::newRow("no EKLZ") << 1 << false << "Нет связи с ЭКЛЗ"
                                 << std::vector<int>{9600, 2400, 4800, 19200};
    }
    void connectFailures() {
        QFETCH(int, port);
        QFETCH(bool, eklz);
        QFETCH(QString, message);
        QFETCH(std::vector<int>, bauds);
        if (eklz)
            rig->eklz(sim::EklzScenario::activated());
        // The port is written to the ini file before the report, and the tester is expected to
        // keep it in Port even when connecting fails.
        QVERIFY(rig->form->iniFile().WriteInteger("Общие", "COM-порт", port));
        rig->form->GetStatusMMClick();
        QCOMPARE(rig->bauds(), bauds);
        QCOMPARE(rig->prompter.records.size(), 1);
        QCOMPARE(rig->prompter.records[0].caption, QString("Информация"));
        QCOMPARE(rig->prompter.records[0].text, message);
        // A connect failure leaves the report text empty.
        QCOMPARE(rig->lines(), QStringList());
        QCOMPARE(rig->form->statusText(), QString());
        QCOMPARE(rig->form->eklz().Port, port);
    }

    // The activation totals of an EKLZ that never ends them: broken off at their limit with a
    // line that says so, and the report goes on; the stop button and the close box end them too.
    void endlessActivationTotals_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("note");
        // An empty "how" lets the tester stop at its own line limit. "stop" and "close" act on the
        // fifth event handled while the stop button is visible.
        QTest::newRow("limit") << ""
                               << "ЭКЛЗ не завершила выдачу итогов активизации";
        QTest::newRow("stop") << "stop"
                              << "Чтение итогов активизации прервано";
        QTest::newRow("close") << "close"
                               << "Чтение итогов активизации прервано";
    }
    void endlessActivationTotals() {
        QFETCH(QString, how);
        QFETCH(QString, note);
        sim::SimEklz& dev = rig->eklz(sim::EklzScenario::activated());
        // From its second use, the 0x05 command is made to keep replying with code 0 and count 0,
        // so the activation totals never end unless the tester stops them.
        dev.addFault({.command = 0x05,
                      .kind = sim::EklzFaultKind::StuckCode,
                      .occurrence = 2,
                      .count = 0,
                      .code = 0});
        rig->form->show();
        int calls = 0;
        bool closeKept = false, working = false;
        // Runs while the rig processes events. Only events during a long read, when the stop
        // button is visible, count. It also records whether the busy cursor was ever shown.
        rig->onEvents = [&] {
            if (!rig->form->StopButton->isVisible())
                return;
            working = working || rig->form->cursor().shape() == Qt::BusyCursor;
            if (++calls != 5)
                return;
            if (how == "stop") {
                rig->form->StopButton->click();
            } else if (how == "close") {
                // closeKept is true only if the window refused to close and stayed visible. The
                // status then must show the text for a close still pending.
                closeKept = !rig->form->close() && rig->form->isVisible();
                QCOMPARE(rig->form->statusText(), closePendingText());
            }
        };
        rig->form->GetStatusMMClick();
        const QStringList& l = rig->lines();
        // The heading's index plus 2 skips the blank line and lands on the first totals line. A
        // missing heading gives -1 + 2 = 1, which the check on the next line rejects.
        const qsizetype first = l.indexOf(" 5. Итоги активизации.") + 2;
        const qsizetype noteAt = l.indexOf(note);
        QVERIFY(first > 2);
        QVERIFY(noteAt > first);
        QCOMPARE(l[first], QString("Тип ККМ: ККМ 52TR"));
        // At the limit, the note comes after the type line and MaxActivationLines + 1 more lines.
        // A stop or close on the fifth event leaves between 3 and 9 lines before it.
        if (how.isEmpty())
            QCOMPARE(noteAt - first, 1 + TEklz::MaxActivationLines + 1);
        else
            QVERIFY(noteAt - first > 2 && noteAt - first < 10);
        // After the note, the report goes on: the version line comes two lines later.
        QCOMPARE(l[noteAt + 2], QString("Версия ЭКЛЗ: ver 02.05"));
        // The EKLZ was told to stop, and the archive pages were still read.
        const std::vector<int> cmds = rig->commands();
        // Searching from the end finds the last 0x05 sent. Stepping a reverse iterator back by one
        // gives the command sent right after it, which must be 0x06.
        const auto last05 = std::find(cmds.rbegin(), cmds.rend(), 0x05);
        QCOMPARE(*(last05 - 1), 0x06);
        // The simulator must be left with no report data still waiting.
        QVERIFY(!dev.reportWaiting());
        QCOMPARE(rig->form->ReportKind(), 1);
        // The busy cursor must have been shown during the read and restored after it, and the
        // progress bar hidden.
        QVERIFY(working);
        QVERIFY(rig->form->cursor().shape() != Qt::BusyCursor);
        QVERIFY(!rig->form->ProgressBar->isVisible());
        // The close refused during the read must still let the report finish with the success
        // status. The window must then hide on its own, which QTRY_VERIFY waits for.
        if (how == "close") {
            QVERIFY(closeKept);
            QCOMPARE(rig->form->statusText(), QString("Чтение ОК!"));
            QTRY_VERIFY(!rig->form->isVisible());
        } else {
            QVERIFY(rig->form->isVisible());
        }
    }

    // After a report, the window must be back in its idle look: normal title, progress and stop
    // controls hidden, and the menu item enabled again.
    void windowAfterAStateReport() {
        rig->eklz(sim::EklzScenario::activated());
        rig->form->show();
        rig->form->GetStatusMMClick();
        QCOMPARE(rig->form->windowTitle(), QString("Тестирование ЭКЛЗ"));
        QVERIFY(!rig->form->ProgressBar->isVisible());
        QVERIFY(!rig->form->StopButton->isVisible());
        QVERIFY(rig->form->GetStatusMM->isEnabled());
        // A picture to look at, not compared.
        const QString path = QDir::current().filePath("tapeprobe_state_report.png");
        QVERIFY(rig->form->grab().save(path));
        qInfo("window picture: %s", qPrintable(path));
    }
};

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(StateReportTest)
#include "StateReportTest.moc"
