// The instrument windows when the port the loader let go does not open again for the run: the
// window's own failure text with the port's reason beneath it, and nothing sent to the board.

#include "Rig.h"
#include "station/instruments52/IndInstrUnit.h"
#include "station/instruments52/KeybInstrUnit.h"
#include "station/instruments52/RamInstrUnit.h"
#include "station/instruments52/TimerInstrUnit.h"

#include <QLabel>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace kkm;
using namespace kkm::station;
using kkm::test::Rig;

Q_DECLARE_METATYPE(kkm::station::InstrModel)

class PortReasonTest : public QObject {
    Q_OBJECT

private slots:
    void portLostAfterTheLoaderIsToldWithItsReason_data() {
        QTest::addColumn<InstrModel>("model");
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("speedsRefused"); // else another program takes the port
        QTest::addColumn<QString>("reason");
        const QString taken = QStringLiteral("COM1: порт занят");
        QTest::newRow("indicator") << InstrModel::Tr52 << "indicator" << false << taken;
        QTest::newRow("keyboard") << InstrModel::Tr52_01 << "keyboard" << false << taken;
        // 52TR's RAM tests read port P0 first and say so in the window; 52TR-01's fail in the test.
        QTest::newRow("RAM 52TR") << InstrModel::Tr52 << "ram" << false << taken;
        QTest::newRow("RAM 52TR-01") << InstrModel::Tr52_01 << "ram" << false << taken;
        QTest::newRow("clock") << InstrModel::Tr52 << "clock" << false << taken;
        // Refused at 9600 and at the fallback speed: the fallback's reason.
        QTest::newRow("clock, both speeds refused")
            << InstrModel::Tr52_01 << "clock" << true << "COM1: скорость 10416 не принята";
    }
    void portLostAfterTheLoaderIsToldWithItsReason() {
        QFETCH(InstrModel, model);
        QFETCH(QString, window);
        QFETCH(bool, speedsRefused);
        QFETCH(QString, reason);
        Rig rig(model, false);
        std::unique_ptr<SerialPort> other = rig.rig.ports().createPort();
        qsizetype sentByTheLoader = -1;
        rig.loader = [&] {
            rig.rig.startServiceFirmware();
            if (speedsRefused)
                rig.simPort()->refusedBauds = {9600, 10416};
            else
                other->open(1);
            sentByTheLoader = rig.sent().size();
            return true;
        };
        std::unique_ptr<Instrument52Window> form;
        QToolButton* start = nullptr;
        TRamInstrForm* ram = nullptr;
        if (window == "indicator") {
            auto* w = new TIndInstrForm(rig.context, rig.profile());
            start = w->StartButton;
            form.reset(w);
        } else if (window == "keyboard") {
            auto* w = new TKeybInstrForm(rig.context, rig.profile());
            start = w->StartButton;
            form.reset(w);
        } else if (window == "ram") {
            ram = new TRamInstrForm(rig.context, rig.profile());
            start = ram->Test1Button;
            form.reset(ram);
        } else {
            auto* w = new TTimerInstrForm(rig.context, rig.profile());
            start = w->StartButton;
            form.reset(w);
        }
        form->show();

        start->click();
        QCOMPARE(rig.loaderCalls, 1);
        QCOMPARE(rig.sent().size(), sentByTheLoader);
        if (ram && model == InstrModel::Tr52) {
            QLabel* result = ram->ResultLabel;
            QCOMPARE(result->text(), QStringLiteral("Нет связи с МК\r\n") + reason);
            QVERIFY(result->isVisible());
            QVERIFY(rig.prompter.records.isEmpty());
            // Both lines whole, clear of the list beneath and of the status line above.
            QVERIFY(result->heightForWidth(result->width()) <= result->height());
            QVERIFY(result->geometry().bottom() < ram->ListView->y());
            QVERIFY(!ram->StatLabel->isVisible());
        } else {
            QCOMPARE(rig.prompter.told(), QStringList{kNoLinkText + "\r\n" + reason});
        }
        QVERIFY(!rig.link->isOpen());
        QVERIFY(start->isEnabled());
    }
};

int RunPortReasonTests(int argc, char** argv) {
    PortReasonTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "PortReasonTest.moc"
