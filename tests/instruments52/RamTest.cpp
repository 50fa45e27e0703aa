// The RAM instrument's three tests against the bench's external RAM and its faults.

#include "Rig.h"
#include "station/instruments52/RamInstrUnit.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace kkm;
using namespace kkm::station;
using kkm::test::Rig;

namespace {
using Rows = QList<QStringList>;
}

// Drives the RAM instrument window against a simulated bench: each test builds a fresh Rig and
// TRamInstrForm through make, starts a test by clicking its button, then inspects the fault list,
// labels, gauge and link. The rig calls its hook while a run is in progress, so tests use it to
// watch the gauge or to click Stop, close the window or silence the board mid-run. verifyVerdict
// gathers the checks every finished run shares, and cleanup drops the form before the rig whose
// context it was built on.
class RamTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Rig> rig;
    std::unique_ptr<TRamInstrForm> form;

    // Passing firmware as false is what the refused-loader test uses; the form is shown so the
    // visibility checks on its labels and gauge are meaningful.
    void make(InstrModel model, bool firmware = true) {
        rig = std::make_unique<Rig>(model, firmware);
        form = std::make_unique<TRamInstrForm>(rig->context, rig->profile());
        form->show();
    }
    void start(int test) {
        QToolButton* b[] = {form->Test1Button, form->Test2Button, form->Test3Button};
        // Tests are numbered 1 to 3, so test 1 maps to index 0; any other number would index past
        // the array.
        b[test - 1]->click();
    }
    // The list as the view shows it.
    Rows rows(int limit = 1000) const {
        Rows out;
        QAbstractItemModel* m = form->ListView->model();
        for (int r = 0; r < std::min(limit, m->rowCount()); ++r) {
            QStringList row;
            // Columns 0 to 2 are address, value written and value read, as windowDesign's headers
            // show.
            for (int c = 0; c < 3; ++c)
                row << m->index(r, c).data().toString();
            out << row;
        }
        return out;
    }
    int rowCount() const { return form->ListView->model()->rowCount(); }
    QColor textColour(QLabel* l) const { return l->palette().color(QPalette::WindowText); }
    // A finished run with faults must show red text (255,0,0) and the faults message; without
    // faults, green (0,128,0) and the no-faults message, with the link closed and Stop disabled
    // either way.
    void verifyVerdict(bool faults) {
        QCOMPARE(form->StatLabel->text(), QStringLiteral("Тест завершен"));
        QVERIFY(form->StatLabel->isVisible());
        QVERIFY(form->ResultLabel->isVisible());
        QVERIFY(!form->Gauge->isVisible());
        QCOMPARE(form->ResultLabel->text(), faults ? QStringLiteral("Обнаружены сбойные ячейки")
                                                   : QStringLiteral("Сбойных ячеек не обнаружено"));
        const QColor c = faults ? QColor(255, 0, 0) : QColor(0, 128, 0);
        QCOMPARE(textColour(form->ResultLabel), c);
        QCOMPARE(textColour(form->StatLabel), c);
        QCOMPARE(form->statusText(), QString());
        QVERIFY(!rig->link->isOpen());
        QVERIFY(form->Test1Button->isEnabled());
        QVERIFY(!form->StopButton->isEnabled());
    }

private slots:
    void cleanup() {
        form.reset();
        rig.reset();
    }

    void stuckCellIsListedWhereItFails_data() {
        QTest::addColumn<int>("cell");
        QTest::addColumn<int>("test");
        QTest::addColumn<Rows>("listed");
        // Test 1 writes 55h, AAh and FFh to each cell, so a cell stuck at 00h fails all three
        // patterns and gives three rows.
        QTest::newRow("test 1") << 0x1A2B << 1
                                << Rows{{"1A2BH", "55H", "00H"},
                                        {"1A2BH", "AAH", "00H"},
                                        {"1A2BH", "FFH", "00H"}};
        // Test 2 writes each cell's low address byte: 1A2Bh gets 2Bh and fails, while 1A00h gets
        // 00h, which matches the stuck value, so nothing is listed.
        QTest::newRow("test 2") << 0x1A2B << 2 << Rows{{"1A2BH", "2BH", "00H"}};
        QTest::newRow("test 2, offset 0") << 0x1A00 << 2 << Rows{};
        // Test 3 writes each cell's page number: 1A2Bh gets 1Ah, while page 0 writes 00h and so
        // hides the stuck cell.
        QTest::newRow("test 3") << 0x1A2B << 3 << Rows{{"1A2BH", "1AH", "00H"}};
        QTest::newRow("test 3, page 0") << 0x002B << 3 << Rows{};
    }
    void stuckCellIsListedWhereItFails() {
        QFETCH(int, cell);
        QFETCH(int, test);
        QFETCH(Rows, listed);
        make(InstrModel::Tr52_01);
        rig->board().ramFaults().stuckCells[uint16_t(cell)] = 0x00;
        int maxGauge = -1;
        // The largest gauge position seen must equal gaugeMax, proving the gauge ran to its end
        // before the verdict.
        rig->hook = [&] { maxGauge = std::max(maxGauge, form->Gauge->position()); };
        start(test);
        QCOMPARE(rows(), listed);
        verifyVerdict(!listed.isEmpty());
        QCOMPARE(maxGauge, RamTestRun::gaugeMax(test));
        QVERIFY(rig->prompter.records.isEmpty());
    }

    void aliasedPagesAreFoundByTest3Only_data() {
        QTest::addColumn<int>("test");
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
    }
    void aliasedPagesAreFoundByTest3Only() {
        QFETCH(int, test);
        make(InstrModel::Tr52);
        // A14 stuck low: pages 40h-7Fh land on pages 00h-3Fh.
        rig->board().ramFaults().addressLine = 14;
        start(test);
        if (test < 3) {
            QCOMPARE(rowCount(), 0);
            verifyVerdict(false);
            return;
        }
        // Every cell of the pages filled first reads the number of the page that overwrote it.
        QCOMPARE(rowCount(), 64 * 256);
        // Passing rowCount lifts the default limit, so last() is the real final row.
        const Rows r = rows(rowCount());
        QCOMPARE(r.first(), (QStringList{"0000H", "00H", "40H"}));
        QCOMPARE(r.last(), (QStringList{"3FFFH", "3FH", "7FH"}));
        verifyVerdict(true);
    }

    void stopGivesTheVerdictSoFar_data() {
        QTest::addColumn<int>("test");
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<int>("listed");
        // Stuck bit 0 low: patterns 55h and FFh fail on every cell, the address test on the odd
        // cells, test 3 on the odd pages. Stop is seen after the frame that follows it.
        QTest::newRow("test 1") << 1 << 5 << 3 * 256;            // page 0 (55h, FFh), page 1 (55h)
        QTest::newRow("test 2") << 2 << 3 << 4 * 128;            // pages 0-3
        // 128 + 2 puts the stop in the compare phase; of pages 0 to 2 only page 1 is odd, hence
        // 256 rows.
        QTest::newRow("test 3, compare") << 3 << 128 + 2 << 256; // pages 0-2 read back
    }
    void stopGivesTheVerdictSoFar() {
        QFETCH(int, test);
        QFETCH(int, stopAt);
        QFETCH(int, listed);
        make(InstrModel::Tr52_01);
        rig->board().ramFaults().stuckBit = 0;
        int frames = 0;
        rig->hook = [&] {
            // The first call shows the test's name; then one per frame (test 1: and per page).
            if (form->Gauge->position() == stopAt && ++frames == 1)
                form->StopButton->click();
        };
        start(test);
        QCOMPARE(rowCount(), listed);
        verifyVerdict(true);
    }

    // A dead data bit: every odd cell fails the address test. The list takes one batch per frame.
    void rowsComeInOneBatchPerFrame() {
        make(InstrModel::Tr52);
        rig->board().ramFaults().stuckBit = 0;
        // The spy counts rowsInserted signals, one per batch, independently of how many rows each
        // batch holds.
        QSignalSpy batches(form->ListView->model(), &QAbstractItemModel::rowsInserted);
        start(2);
        // 128 pages of 256 cells, half of them odd, gives 128 × 128 rows in 128 batches of 128.
        QCOMPARE(rowCount(), 128 * 128);
        QCOMPARE(int(batches.size()), 128);
        const Rows r = rows(2);
        // With bit 0 dead, 01h reads back as 00h and 03h as 02h.
        QCOMPARE(r, (Rows{{"0001H", "01H", "00H"}, {"0003H", "03H", "02H"}}));
        verifyVerdict(true);
    }

    void stopInTest3FillGivesNoVerdict() {
        make(InstrModel::Tr52);
        rig->hook = [&] {
            // Gauge position 10 falls in test 3's fill, before anything is read back, so the run
            // ends with no verdict and no message.
            if (form->Gauge->position() == 10)
                form->StopButton->click();
        };
        start(3);
        QVERIFY(!form->StatLabel->isVisible());
        QVERIFY(!form->Gauge->isVisible());
        QVERIFY(!form->ResultLabel->isVisible());
        QCOMPARE(form->statusText(), QString());
        QVERIFY(rig->prompter.records.isEmpty());
        QVERIFY(!rig->link->isOpen());
        QVERIFY(form->Test3Button->isEnabled());
    }

    void lostLinkKeepsTheRowsFound() {
        make(InstrModel::Tr52_01);
        // Test 2 writes 05h to cell 0105h, which reads FFh, so that row is found before the link
        // is cut.
        rig->board().ramFaults().stuckCells[0x0105] = 0xFF;
        rig->hook = [&] {
            if (form->Gauge->position() == 3) {
                QCOMPARE(form->statusText(), QStringLiteral(" Идет тестирование"));
                // Silencing the board from the third gauge step makes the run lose its link
                // mid-test; the row already listed must survive and the loss is told once under
                // the caption Информация.
                rig->board().monitorFaults().silentAfterFrames = 0;
            }
        };
        start(2);
        QCOMPARE(rows(), (Rows{{"0105H", "05H", "FFH"}}));
        QCOMPARE(rig->prompter.told(), QStringList{"Нет связи с микроконтроллером"});
        QCOMPARE(rig->prompter.records.first().caption, QStringLiteral("Информация"));
        QVERIFY(!form->StatLabel->isVisible());
        QVERIFY(!form->Gauge->isVisible());
        QVERIFY(!form->ResultLabel->isVisible());
        QVERIFY(!rig->link->isOpen());
        QVERIFY(form->Test2Button->isEnabled());
    }

    // The 52TR's board preparation: test 1 sets output lines 3 and 4 when port P0 reads FEh, as
    // the station's own RAM test does; tests 2 and 3 set them when P0 reads 00h. The board's log
    // of what its output latch took tells whether the two lines were set.
    void portP0PreparesThe52TRBoard_data() {
        QTest::addColumn<int>("p0");
        QTest::addColumn<int>("test");
        QTest::addColumn<bool>("linesSet");
        for (int test = 1; test <= 3; ++test) {
            QTest::addRow("FEh, test %d", test) << 0xFE << test << (test == 1);
            QTest::addRow("00h, test %d", test) << 0x00 << test << (test != 1);
            QTest::addRow("7Fh, test %d", test) << 0x7F << test << false;
        }
    }
    void portP0PreparesThe52TRBoard() {
        QFETCH(int, p0);
        QFETCH(int, test);
        QFETCH(bool, linesSet);
        make(InstrModel::Tr52);
        // p0External sets what the board reports on port P0, which selects whether preparation
        // sets the output lines.
        rig->board().p0External = uint8_t(p0);
        std::vector<uint8_t> latched;
        bool seen = false;
        rig->hook = [&] {
            if (!seen) {
                seen = true;
                // The log is taken at the very first hook call and the run stopped at once, so
                // only preparation's strobes are in it.
                latched = rig->board().outputLatchLog();
                form->StopButton->click();
            }
        };
        start(test);
        QVERIFY(seen);
        if (!linesSet) {
            QVERIFY(latched.empty());
            return;
        }
        // SetOutputLine(3, 1), then SetOutputLine(4, 1): one strobe each, lines 3 and 4 being
        // P2.2 and P2.3.
        QCOMPARE(latched.size(), size_t(2));
        QCOMPARE(latched[0] & 0x04, 0x04);
        QCOMPARE(latched[1] & 0x0C, 0x0C);
    }

    void failedPortReadSaysNoMk() {
        make(InstrModel::Tr52);
        // The probes of the two opens answer, the port read does not.
        rig->board().monitorFaults().silentAfterFrames = 2;
        start(1);
        QCOMPARE(form->ResultLabel->text(), QStringLiteral("Нет связи с МК"));
        QVERIFY(form->ResultLabel->isVisible());
        QCOMPARE(textColour(form->ResultLabel), QColor(255, 0, 0));
        QVERIFY(rig->prompter.records.isEmpty());
        QVERIFY(!rig->link->isOpen());
        QVERIFY(form->Test1Button->isEnabled());
    }

    void refusedLoaderLeavesTheListEmpty() {
        make(InstrModel::Tr52, false);
        // The row added beforehand shows that starting a test empties the list even when the
        // loader refuses.
        form->faults().append({{1, 2, 3}});
        start(2);
        QCOMPARE(rig->loaderCalls, 1);
        QCOMPARE(rowCount(), 0);
        QVERIFY(rig->prompter.records.isEmpty());
        QVERIFY(!form->StatLabel->isVisible());
        QVERIFY(form->Test2Button->isEnabled());
    }

    void closeDuringATestStopsIt() {
        make(InstrModel::Tr52_01);
        rig->hook = [&] {
            // Closing at gauge step 4 must stop the run and close the link first; the window only
            // disappears afterwards.
            if (form->Gauge->position() == 4)
                form->close();
        };
        start(1);
        QVERIFY(!rig->link->isOpen());
        QCOMPARE(form->StatLabel->text(), QStringLiteral("Тест завершен"));
        QTRY_VERIFY(!form->isVisible()); // once the start handler has unwound
    }

    // The design is checked at rest, before any run: status hidden and Stop disabled.
    void windowDesign() {
        make(InstrModel::Tr52);
        QCOMPARE(form->windowTitle(), QStringLiteral("Инструментальный тест ОЗУ"));
        QCOMPARE(form->size(), QSize(356, 239));
        QCOMPARE(form->Test3Button->toolTip(), QStringLiteral("Запустить тест №3"));
        QAbstractItemModel* m = form->ListView->model();
        QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Адрес"));
        QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Записано"));
        QCOMPARE(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Прочитано"));
        QCOMPARE(form->ListView->columnWidth(2), 105);
        QVERIFY(!form->StatLabel->isVisible());
        QVERIFY(!form->StopButton->isEnabled());
    }
};

// Returns qExec's result, zero when every test passes.
int RunRamTests(int argc, char** argv) {
    RamTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "RamTest.moc"
