// The indicator instrument against the bench's two display controllers, both models.

#include "Rig.h"
#include "controls/matrix/Matrix.h"
#include "station/instruments52/IndInstrUnit.h"

#include <QToolButton>
#include <QtTest>

using namespace kkm;
using namespace kkm::station;
using kkm::test::Rig;

namespace {
// DDRAM address of cell 1-32.
uint8_t cellAddress(int cell) {
    // Cells 1-16 map to 00h-0Fh and cells 17-32 to 40h-4Fh, the second line's base; for example
    // cell 17 gives 40h and cell 32 gives 4Fh.
    return static_cast<uint8_t>(cell <= 16 ? cell - 1 : 0x40 + cell - 17);
}
} // namespace

// Each slot builds its own Rig and indicator form through make(); cleanup() frees the form before
// the rig it was built from.
class IndicatorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Rig> rig;
    std::unique_ptr<TIndInstrForm> form;

    void make(InstrModel model) {
        rig = std::make_unique<Rig>(model);
        form = std::make_unique<TIndInstrForm>(rig->context, rig->profile());
        form->show();
    }
    QByteArray cells() const {
        QByteArray b;
        for (int i = 1; i <= 32; ++i)
            b.append(static_cast<char>(form->cell(i)->Sym()));
        return b;
    }
    // Cells that show something other than both displays' DDRAM (an unwritten cell is blank).
    QStringList mirrorFaults() {
        // Each cell is compared with both displays, so one wrong cell can give two entries; a
        // blank cell (0) matches a display that still holds the space 20h from its clear.
        QStringList out;
        for (int i = 1; i <= 32; ++i) {
            const uint8_t sym = form->cell(i)->Sym();
            for (int d = 0; d < 2; ++d) {
                const uint8_t dd = rig->board().display(d).ddram(cellAddress(i));
                if (sym != dd && !(sym == 0 && dd == 0x20))
                    out << QStringLiteral("cell %1 %2 display %3 %4")
                               .arg(i)
                               .arg(sym)
                               .arg(d)
                               .arg(dd);
            }
        }
        return out;
    }

private slots:
    void cleanup() {
        form.reset();
        rig.reset();
    }

    void fullRunLeavesBothDisplaysAndMirrorsThem_data() {
        QTest::addColumn<int>("model");
        QTest::newRow("52TR") << int(InstrModel::Tr52);
        QTest::newRow("52TR-01") << int(InstrModel::Tr52_01);
    }
    // The hook runs once per written position and once per pause, and checks the mirror every
    // time, so a fault that appears and is then overwritten still counts.
    void fullRunLeavesBothDisplaysAndMirrorsThem() {
        QFETCH(int, model);
        make(InstrModel(model));
        QStringList faults;
        int positions = 0;
        bool sawDigitsFull = false;
        rig->hook = [&] {
            ++positions;
            // Collection stops once five or more faults are held, so a broken mirror gives a short
            // failure list.
            if (faults.size() < 5)
                faults << mirrorFaults();
            // The last position of the digit 9: every cell shows "9".
            if (positions == 9 * 33 + 32 && cells() == QByteArray(32, '9'))
                sawDigitsFull = true;
        };
        form->StartButton->click();
        QCOMPARE(faults, QStringList());
        QVERIFY(sawDigitsFull);
        // 32 positions per character and one more pause after each character.
        QCOMPARE(positions, 12 * 33);
        QVERIFY(rig->prompter.records.isEmpty());
        // The last of the 12 characters written is FFh, so the run ends with every cell, and both
        // lines of both displays, holding it.
        QCOMPARE(cells(), QByteArray(32, char(0xFF)));
        for (int d = 0; d < 2; ++d) {
            const auto& disp = rig->board().display(d);
            QCOMPARE(disp.line(0), QByteArray(16, char(0xFF)));
            QCOMPARE(disp.line(1), QByteArray(16, char(0xFF)));
            // Cleared by the initialisation, not written: the positions beyond 16.
            QCOMPARE(disp.ddram(0x10), uint8_t(0x20));
            QCOMPARE(disp.ddram(0x50), uint8_t(0x20));
            QVERIFY(disp.displayOn());
            QVERIFY(disp.twoLines());
            QVERIFY(disp.eightBit());
        }
        QVERIFY(!rig->link->isOpen());
        QVERIFY(form->StartButton->isEnabled());
        QVERIFY(!form->StopButton->isEnabled());
        // The next start blanks the cells first.
        rig->board().display(1).alwaysBusy = true;
        form->StartButton->click();
        QCOMPARE(cells(), QByteArray(32, '\0'));
    }

    void busyDisplayEndsTheRunWithItsMessage_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("display");
        QTest::addColumn<QString>("text");
        QTest::newRow("52TR cashier")
            << int(InstrModel::Tr52) << 0
            << "Не удается инициализировать индикатор кассира (разъем X4) !";
        QTest::newRow("52TR customer")
            << int(InstrModel::Tr52) << 1
            << "Не удается инициализировать индикатор покупателя (разъем X5) !";
        QTest::newRow("52TR-01 cashier")
            << int(InstrModel::Tr52_01) << 0 << "Не удается инициализировать индикатор кассира!";
        QTest::newRow("52TR-01 customer")
            << int(InstrModel::Tr52_01) << 1 << "Не удается инициализировать индикатор покупателя!";
    }
    // The busy display fails the initialisation before any character, so no hook call happens; the
    // other display's first line shows 16 spaces, cleared but not written.
    void busyDisplayEndsTheRunWithItsMessage() {
        QFETCH(int, model);
        QFETCH(int, display);
        QFETCH(QString, text);
        make(InstrModel(model));
        rig->board().display(display).alwaysBusy = true;
        form->StartButton->click();
        QCOMPARE(rig->prompter.told(), QStringList{text});
        QCOMPARE(rig->prompter.records.first().caption, QStringLiteral("Информация"));
        QCOMPARE(rig->prompter.records.first().icon, MessageIcon::Error);
        QCOMPARE(rig->events, 0); // before any character
        QCOMPARE(cells(), QByteArray(32, '\0'));
        // 1 - display picks the other of the two displays: 0 gives 1 and 1 gives 0.
        QCOMPARE(rig->board().display(1 - display).line(0), QByteArray(16, ' '));
        QVERIFY(!rig->link->isOpen());
        QVERIFY(form->StartButton->isEnabled());
    }

    // The link goes silent after five written positions, so cells 1-5 show "0" and cell 6 is still
    // blank when the message appears.
    void lostLinkTellsNoLink() {
        make(InstrModel::Tr52);
        rig->hook = [&] {
            if (rig->events == 5)
                rig->board().monitorFaults().silentAfterFrames = 0;
        };
        form->StartButton->click();
        QCOMPARE(rig->prompter.told(), QStringList{"Нет связи с микроконтроллером"});
        QCOMPARE(cells().left(6), QByteArray(5, '0') + '\0');
        QVERIFY(!rig->link->isOpen());
    }

    void stopKeepsWhatWasWritten_data() {
        QTest::addColumn<int>("at");
        QTest::newRow("line 1") << 7;
        QTest::newRow("line 2") << 20;
        QTest::newRow("second character") << 33 + 3;
    }
    // Worked trace: at 7, cells 1-7 show "0" and the rest stay blank; at 36, three positions of
    // the second character have gone out after the 33 calls of the first, so cells 1-3 show "1"
    // and cells 4-32 keep "0".
    void stopKeepsWhatWasWritten() {
        QFETCH(int, at);
        make(InstrModel::Tr52_01);
        rig->hook = [&] {
            if (rig->events == at)
                form->StopButton->click();
        };
        form->StartButton->click();
        QCOMPARE(rig->events, at);
        QVERIFY(rig->prompter.records.isEmpty());
        QCOMPARE(mirrorFaults(), QStringList());
        const QByteArray shown = cells();
        if (at <= 32) {
            QCOMPARE(shown, QByteArray(at, '0') + QByteArray(32 - at, '\0'));
        } else {
            const int written = at - 33;
            QCOMPARE(shown, QByteArray(written, '1') + QByteArray(32 - written, '0'));
        }
        QVERIFY(!rig->link->isOpen());
        QVERIFY(form->StartButton->isEnabled());
    }

    // A close during the run is held back: the window stays visible, the link stays open and the
    // cursor shows work in progress until the click handler returns.
    void closeDuringTheRunStopsItFirst() {
        make(InstrModel::Tr52);
        rig->hook = [&] {
            if (rig->events == 3) {
                form->close();
                QVERIFY(form->isVisible());
                QVERIFY(rig->link->isOpen());
                QCOMPARE(form->cursor().shape(), Qt::BusyCursor);
            }
        };
        form->StartButton->click();
        QCOMPARE(rig->events, 3);
        QVERIFY(!rig->link->isOpen());
        // The close follows once the start handler has unwound.
        QTRY_VERIFY(!form->isVisible());
    }

    void windowDesign() {
        make(InstrModel::Tr52);
        QCOMPARE(form->windowTitle(), QStringLiteral("Тест индикатора"));
        QCOMPARE(form->size(), QSize(598, 159));
        auto* m17 = form->findChild<TMatrix*>("Matrix17");
        QCOMPARE(m17->geometry(), QRect(8, 64, 33, 49));
        QCOMPARE(form->findChild<TMatrix*>("Matrix32")->geometry(), QRect(8 + 15 * 36, 64, 33, 47));
        QCOMPARE(m17->Set_Color(), QColor(56, 56, 56));
        QCOMPARE(m17->BG_Color(), QColor(147, 192, 129));
    }
};

// Runs every private slot of a fresh IndicatorTest and returns QTest::qExec's result.
int RunIndicatorTests(int argc, char** argv) {
    IndicatorTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "IndicatorTest.moc"
