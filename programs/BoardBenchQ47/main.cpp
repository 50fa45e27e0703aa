// BoardBenchQ47: the control-board test station of model Q47.
#include "core/port/Platform.h"
#include "core/port/PosixSerialPort.h"
#include "forms/common/QtPrompter.h"
#include "station/mainq47/StationQ47App.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);

    const QString programFolder = QCoreApplication::applicationDirPath();
    kkm::PosixPortProvider ports(programFolder);
    kkm::RealClock clock;
    kkm::QtPrompter prompter;
    kkm::Platform platform;
    platform.ports = &ports;
    platform.clock = &clock;
    platform.processEvents = [] { QCoreApplication::processEvents(); };
    platform.programFolder = programFolder;
    platform.prompter = &prompter;

    kkm::stationq47::StationQ47App station(platform, [](int, int) { QApplication::beep(); });
    prompter.setParent(&station.mainForm);

    station.mainForm.show();
    return app.exec();
}
