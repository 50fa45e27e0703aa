// The instrument windows in the test station: its "Инструменты" menu opens them modally on the
// station's own link, and a close of the main window during an instrument's run waits for it.

#include "sim/board52/Board52.h"
#include "sim/rig/BenchRig.h"
#include "station/instruments52/RamInstrUnit.h"
#include "station/instruments52/RegisterInstruments.h"
#include "station/main52/StationApp.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowTestBound.h"

#include <QAction>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace kkm;
using namespace kkm::station;

class MenuTest : public QObject {
    Q_OBJECT

    struct Station {
        explicit Station(StationModel m)
            : rig(m == StationModel::Tr52 ? sim::Model::Tr52 : sim::Model::Tr52_01) {
            rig.startServiceFirmware();
            platform.ports = &rig.ports();
            platform.clock = &rig.clock();
            platform.prompter = &prompter;
            platform.programFolder = dir.path();
            platform.processEvents = [this] {
                bound.check(*platform.clock);
                QCoreApplication::processEvents();
                if (hook)
                    hook();
            };
            app = std::make_unique<StationApp>(m, platform);
            app->mainForm.show();
            QCoreApplication::processEvents();
        }
        QTemporaryDir dir;
        sim::BenchRig rig;
        ScriptedPrompter prompter;
        Platform platform;
        kkm::testing::WindowTestBound bound;
        std::function<void()> hook;
        std::unique_ptr<StationApp> app;
    };

private slots:
    void menuOpensTheWindowsOnTheStationsLink_data() {
        QTest::addColumn<int>("model");
        QTest::newRow("52TR") << int(StationModel::Tr52);
        QTest::newRow("52TR-01") << int(StationModel::Tr52_01);
    }
    void menuOpensTheWindowsOnTheStationsLink() {
        QFETCH(int, model);
        Station s{StationModel(model)};
        TMainForm& main = s.app->mainForm;
        for (QAction* a : {main.KeybInstrMM, main.IndInstrMM, main.TimerInstrMM, main.RamInstrMM})
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        auto* ram = main.findChild<TRamInstrForm*>();
        QVERIFY(ram);
        s.rig.board52()->ramFaults().stuckCells[0x0102] = 0x00;
        bool busyInside = false;
        QTimer::singleShot(0, ram, [&] {
            QVERIFY(ram->isVisible());
            busyInside = main.commands().busy();
            ram->Test2Button->click();
            ram->ExitButton->click();
        });
        main.RamInstrMM->trigger();
        QVERIFY(busyInside); // the station runs nothing else meanwhile
        QVERIFY(!ram->isVisible());
        QCOMPARE(ram->faults().rowCount(), 1);
        QVERIFY(!main.commands().busy());
        QVERIFY(!main.commands().link().isOpen());
    }

    void closingTheStationDuringARunWaitsForIt() {
        Station s{StationModel::Tr52_01};
        TMainForm& main = s.app->mainForm;
        auto* ram = main.findChild<TRamInstrForm*>();
        int rounds = 0;
        s.hook = [&] {
            if (++rounds == 5) {
                main.close();
                // The instrument still uses the station's link: both windows stay.
                QVERIFY(main.isVisible());
                QVERIFY(ram->isVisible());
                ram->close();
            }
        };
        QTimer::singleShot(0, ram, [&] { ram->Test1Button->click(); });
        main.RamInstrMM->trigger();
        QVERIFY(!ram->isVisible());
        // The run was stopped by the close, well before its 512 frames.
        QVERIFY(rounds < 20);
        QCOMPARE(ram->StatLabel->text(), QStringLiteral("Тест завершен"));
        QVERIFY(!main.commands().link().isOpen());
        // The deferred close of the main window follows once the command has ended.
        QTRY_VERIFY(!main.isVisible());
    }
};

int RunMenuTests(int argc, char** argv) {
    MenuTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "MenuTest.moc"
