// The archive consistency test: its findings for a sound archive, a new EKLZ and each damage the
// simulated EKLZ offers, for both archive kinds; the index scan's bounds, progress and stop; and
// the stamp check.
#include "TesterFixture.h"

#include "eklz/tester/TesterText.h"

#include <QtTest>

using namespace kkm;
using namespace kkm::eklz;
using namespace kkm::eklz::test;
using Damage = kkm::sim::EklzScenario::Damage;

// Lets sim::EklzArchive be a column of QTest data rows.
Q_DECLARE_METATYPE(sim::EklzArchive)

namespace {
// The finding lines the test shows, each shared by several rows below.
const QString ZeroPage = "Нарушение структуры данных 0-ой страницы архива";
const QString Recovery = "Нарушение структуры страницы восстановления";
const QString WorkArea = "Нарушение структуры рабочей области архива";
const QString Index = "Нарушение структуры индексной области архива";
} // namespace

// Each test function gets a new rig from init, and cleanup then checks that the link is closed and
// no report kind is left, however the test ended.
class ArchiveTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TesterRig> rig;

    // Reads the kind-1 recovery page number straight from the simulated archive, big-endian in
    // page 0 bytes 240 and 241, to predict which pages the test asks for.
    int recoveryPage() const {
        const QByteArray zero = rig->dev->archive().page(0);
        return static_cast<uint8_t>(zero[240]) << 8 | static_cast<uint8_t>(zero[241]);
    }
    // Checks the caption and text of the last message box shown.
    void lastBoxIs(const QString& caption, const QString& text) {
        QVERIFY(!rig->prompter.records.isEmpty());
        QCOMPARE(rig->prompter.records.last().caption, caption);
        QCOMPARE(rig->prompter.records.last().text, text);
    }

private slots:
    void init() { rig = std::make_unique<TesterRig>(); }
    void cleanup() {
        QVERIFY(!rig->form->eklz().isOpen());
        QCOMPARE(rig->form->ReportKind(), 0);
        rig.reset();
    }

    // Each row gives an archive and the lines the test must show: the kind line, the activation
    // line and then one line per finding.
    void findings_data() {
        QTest::addColumn<sim::EklzArchive>("archive");
        QTest::addColumn<QStringList>("expected");
        const QStringList k1 = {"ЭКЛЗ-1", "ЭКЛЗ активизирована"};
        const QStringList k2 = {"ЭКЛЗ-2", "ЭКЛЗ активизирована"};
        QTest::newRow("sound, kind 1") << sim::EklzScenario::activated(1) << k1;
        QTest::newRow("sound, kind 2") << sim::EklzScenario::activated(2) << k2;
        // A fresh archive is not activated and shows the kind-1 line.
        QTest::newRow("new EKLZ") << sim::EklzScenario::fresh()
                                  << QStringList{"ЭКЛЗ-1", "ЭКЛЗ неактивизирована"};
        QTest::newRow("page 0 mark")
            << sim::EklzScenario::faulty(Damage::ZeroPageMark) << k1 + QStringList{ZeroPage};
        QTest::newRow("flag f") << sim::EklzScenario::faulty(Damage::FlagF)
                                << k1 + QStringList{ZeroPage};
        QTest::newRow("archive closed")
            << sim::EklzScenario::faulty(Damage::ArchiveClosed) << k1 + QStringList{"Архив закрыт"};
        QTest::newRow("device error") << sim::EklzScenario::faulty(Damage::DeviceError)
                                      << k1 + QStringList{"Неисправимая ошибка ЭКЛЗ"};
        QTest::newRow("document stamp")
            << sim::EklzScenario::faulty(Damage::DocStamp) << k1 + QStringList{Recovery};
        QTest::newRow("work-area stamp")
            << sim::EklzScenario::faulty(Damage::WorkStamp) << k1 + QStringList{WorkArea};
        QTest::newRow("recovery stamp, kind 1")
            << sim::EklzScenario::faulty(Damage::RecoveryStamp) << k1 + QStringList{Recovery};
        QTest::newRow("recovery stamp, kind 2")
            << sim::EklzScenario::faulty(Damage::RecoveryStamp, 2) << k2 + QStringList{Recovery};
        QTest::newRow("KPK mismatch")
            << sim::EklzScenario::faulty(Damage::KpkMismatch) << k1 + QStringList{Recovery};
        QTest::newRow("number mismatch")
            << sim::EklzScenario::faulty(Damage::NumberMismatch) << k1 + QStringList{ZeroPage};
        QTest::newRow("index too many, kind 1")
            << sim::EklzScenario::faulty(Damage::IndexTooMany) << k1 + QStringList{Index};
        QTest::newRow("index too few, kind 1")
            << sim::EklzScenario::faulty(Damage::IndexTooFew) << k1 + QStringList{Index};
        QTest::newRow("index too many, kind 2")
            << sim::EklzScenario::faulty(Damage::IndexTooMany, 2) << k2 + QStringList{Index};
        QTest::newRow("index too few, kind 2")
            << sim::EklzScenario::faulty(Damage::IndexTooFew, 2) << k2 + QStringList{Index};

        // Self-test 1 is refused with code 3: the line names test 1 and the code's text, and the
        // test goes on.
        sim::EklzArchive selfTest = sim::EklzScenario::activated();
        selfTest.selfTestCodes[1] = 3;
        QTest::newRow("self-test 1 refused")
            << selfTest
            << k1 + QStringList{"Ошибка при выполнении команды \"Тест\" с кодом 1:  Авария ЭКЛЗ"};
        // An EKLZ that accepts 2Bh fails the version check, so its kind line gives way to a
        // wrong-version line carrying the version text.
        sim::EklzArchive unsupported = sim::EklzScenario::activated();
        unsupported.accepts2B = true;
        QTest::newRow("ver accepting 2Bh")
            << unsupported
            << QStringList{"Неверная версия ПО ЭКЛЗ - ver 02.05", "ЭКЛЗ активизирована"};
        // A sound archive with no closed session: the index area is empty up to its top page.
        QTest::newRow("empty index area") << sim::EklzScenario::activated(1, 0, 0, 0, true) << k1;
    }
    void findings() {
        QFETCH(sim::EklzArchive, archive);
        QFETCH(QStringList, expected);
        rig->eklz(archive);
        // Runs through the menu action, not the click handler, so the action's wiring is covered
        // too.
        rig->form->EKLZTestMM->trigger();
        QCOMPARE(rig->lines(), expected);
        // Whatever the findings, the test ends with exactly one confirmation box and an empty
        // status text.
        QCOMPARE(rig->prompter.records.size(), 1);
        lastBoxIs("Подтверждение", "Тест завершен");
        QCOMPARE(rig->form->statusText(), QString());
        // No page above 8191 may be asked; this matters for the empty index area, where page 8191
        // is already all 0xFF.
        for (int page : rig->pagesAsked())
            QVERIFY2(page <= 8191, qPrintable(QString::number(page)));
        // Each finding was shown as it came.
        QCOMPARE(rig->form->Memo->toPlainText(), expected.join('\n'));
    }

    // A fresh EKLZ runs self-test 2, here refused with code 2, and reads page 0 alone; 0x3C, the
    // KPK counter command, is never sent.
    void newEklzRunsSelfTest2AndReadsNoFurtherPages() {
        sim::EklzArchive fresh = sim::EklzScenario::fresh();
        fresh.selfTestCodes[2] = 2;
        rig->eklz(fresh);
        rig->form->EKLZTestMMClick();
        QCOMPARE(rig->lines().last(), QString("Ошибка при выполнении команды \"Тест\" с кодом 2:  "
                                              "Некорректное состояние ЭКЛЗ"));
        QCOMPARE(rig->pagesAsked(), std::vector<int>{0});
        const std::vector<int> cmds = rig->commands();
        QVERIFY(std::find(cmds.begin(), cmds.end(), 0x3C) == cmds.end());
        lastBoxIs("Подтверждение", "Тест завершен");
    }

    void indexScanReadsDownToTheFirstEmptyPage() {
        // 400 closed sessions of 3-byte records fill pages 8191 and 8190 and part of 8189.
        sim::EklzArchive a = sim::EklzScenario::activated(1, 400, 0, 0, false);
        rig->eklz(a);
        rig->form->EKLZTestMMClick();
        QCOMPARE(rig->lines(), (QStringList{"ЭКЛЗ-1", "ЭКЛЗ активизирована"}));
        const std::vector<int> pages = rig->pagesAsked();
        // Page 0, page 1, page 0 again and the recovery page come first, then the index pages down
        // to the empty 8188, and finally 8189 once more to find its last used byte.
        QCOMPARE(pages, (std::vector<int>{0, 1, 0, recoveryPage(), 8191, 8190, 8189, 8188, 8189}));
    }

    // The second status request (0x07) is refused with code 2: the test ends on a line naming that
    // request and the code's text, under an error box with the error icon.
    void refusedStateEndsTheTestWithAnErrorBox() {
        sim::SimEklz& dev = rig->eklz(sim::EklzScenario::activated());
        dev.addFault(
            {.command = 0x07, .kind = sim::EklzFaultKind::Refuse, .occurrence = 2, .code = 2});
        rig->form->EKLZTestMMClick();
        QCOMPARE(rig->lines(),
                 (QStringList{"ЭКЛЗ-1", "ЭКЛЗ активизирована",
                              "Ошибка при выполнении команды \"Запрос итога смены\":  "
                              "Некорректное состояние ЭКЛЗ"}));
        lastBoxIs("Ошибка", "Тест завершен");
        QCOMPARE(rig->prompter.records.last().icon, MessageIcon::Error);
    }

    // The device goes silent from the given occurrence of a command on; lines is how many lines
    // were shown before the link fell.
    void linkEndings_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<int>("lines");
        QTest::newRow("version") << 0x2A << 1 << 0;
        QTest::newRow("KPK counter") << 0x3C << 1 << 2;
        // The second page read is page 1; the sixth comes after the recovery page and page 8191,
        // in the order shown in indexScanReadsDownToTheFirstEmptyPage.
        QTest::newRow("work-area page") << 0x03 << 2 << 2;
        QTest::newRow("index page") << 0x03 << 6 << 2;
    }
    void linkEndings() {
        QFETCH(int, command);
        QFETCH(int, occurrence);
        QFETCH(int, lines);
        sim::SimEklz& dev = rig->eklz(sim::EklzScenario::activated());
        dev.addFault({.command = static_cast<uint8_t>(command),
                      .kind = sim::EklzFaultKind::Silence,
                      .occurrence = occurrence,
                      .count = 0});
        rig->form->EKLZTestMMClick();
        // Every link ending keeps the lines shown before it, shows a single no-link box and hides
        // the gauge.
        QCOMPARE(rig->lines().size(), lines);
        QCOMPARE(rig->prompter.records.size(), 1);
        lastBoxIs("Ошибка", "Нет связи с ЭКЛЗ");
        QVERIFY(!rig->form->ProgressBar->isVisibleTo(rig->form.get()));
    }

    // 2000 sessions spread the index over many pages; the gauge runs from 0 to 8192.
    void indexScanShowsProgressAndStops() {
        rig->eklz(sim::EklzScenario::activated(1, 2000, 0, 0, false));
        std::vector<int> seen;
        rig->onEvents = [&] {
            if (!rig->form->ProgressBar->isVisibleTo(rig->form.get()))
                return;
            QVERIFY(rig->form->StopButton->isVisibleTo(rig->form.get()));
            // Long waits process window messages too; only a change of the gauge counts.
            const int value = rig->form->ProgressBar->position();
            if (!seen.empty() && seen.back() == value)
                return;
            seen.push_back(value);
            // Stop is clicked once the gauge has shown 0, 1 and 2, so the scan reads 8191 and 8190
            // and no more, adds the interrupted line and still ends with the confirmation box.
            if (seen.size() == 3)
                rig->form->StopButton->click();
        };
        rig->form->EKLZTestMMClick();
        QCOMPARE(seen, (std::vector<int>{0, 1, 2}));
        QCOMPARE(rig->form->ProgressBar->maximum(), 8192);
        QCOMPARE(rig->lines(), (QStringList{"ЭКЛЗ-1", "ЭКЛЗ активизирована",
                                            "Проверка индексной области архива прервана"}));
        const std::vector<int> pages = rig->pagesAsked();
        QCOMPARE(std::vector<int>(pages.end() - 3, pages.end()),
                 (std::vector<int>{recoveryPage(), 8191, 8190}));
        lastBoxIs("Подтверждение", "Тест завершен");
        QVERIFY(!rig->form->ProgressBar->isVisibleTo(rig->form.get()));
    }

    // The form is exited during the scan, once the gauge reads 1 after page 8191: the form closes
    // (QTRY_VERIFY waits for that), the scan is marked as interrupted and no page after 8191 is
    // asked.
    void closeDuringTheIndexScanStopsItAndCloses() {
        rig->eklz(sim::EklzScenario::activated(1, 2000, 0, 0, false));
        rig->form->show();
        rig->onEvents = [&] {
            if (rig->form->ProgressBar->isVisible() && rig->form->ProgressBar->position() == 1)
                rig->form->ExitMM->trigger();
        };
        rig->form->EKLZTestMMClick();
        QTRY_VERIFY(!rig->form->isVisible());
        QCOMPARE(rig->lines().last(), QString("Проверка индексной области архива прервана"));
        const std::vector<int> pages = rig->pagesAsked();
        QCOMPARE(pages.back(), 8191);
    }

    // Day, month and year are BCD bytes and hour and minute plain numbers: 29.02 passes in year 08
    // and fails in 07, year 00 fails, a nibble above 9 fails, and 24:00 is the only hour-24 time
    // that passes.
    void stamps_data() {
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<bool>("valid");
        QTest::newRow("9:05") << 0x16 << 0x12 << 0x26 << 9 << 5 << true;
        QTest::newRow("day 32") << 0x32 << 0x01 << 0x07 << 9 << 5 << false;
        QTest::newRow("29.02.08 leap") << 0x29 << 0x02 << 0x08 << 0 << 0 << true;
        QTest::newRow("29.02.07") << 0x29 << 0x02 << 0x07 << 0 << 0 << false;
        QTest::newRow("year 00") << 0x01 << 0x01 << 0x00 << 0 << 0 << false;
        QTest::newRow("nibble above 9") << 0x1A << 0x03 << 0x07 << 11 << 0 << false;
        QTest::newRow("month nibble A") << 0x01 << 0x0A << 0x07 << 11 << 0 << false;
        QTest::newRow("24:00") << 0x01 << 0x01 << 0x07 << 24 << 0 << true;
        QTest::newRow("24:01") << 0x01 << 0x01 << 0x07 << 24 << 1 << false;
        QTest::newRow("23:59") << 0x31 << 0x12 << 0x99 << 23 << 59 << true;
        QTest::newRow("minute 60") << 0x01 << 0x01 << 0x07 << 10 << 60 << false;
        QTest::newRow("hour 25") << 0x01 << 0x01 << 0x07 << 25 << 0 << false;
        QTest::newRow("empty bytes") << 0xFF << 0xFF << 0xFF << 255 << 255 << false;
    }
    void stamps() {
        QFETCH(int, day);
        QFETCH(int, month);
        QFETCH(int, year);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(bool, valid);
        QCOMPARE(IsValidStamp(day, month, year, hour, minute), valid);
    }
};

QTEST_MAIN(ArchiveTest)
#include "ArchiveTest.moc"
