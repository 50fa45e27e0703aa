// StationNo52TR_01: reads and sets the network number of a 52TR-01 register.
#include "stationno/main/Main.h"
#include "core/port/Platform.h"
#include "core/port/PosixSerialPort.h"
#include "forms/common/QtPrompter.h"
#include "stationno/main/InitComm.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Сетевой номер ККМ ВЕЛ-52TR-01"));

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

    kkm::stationno::TMainForm mainForm(platform);
    kkm::stationno::TInit_Com initCom(&mainForm);
    mainForm.setInitCom(&initCom);
    prompter.setParent(&mainForm);

    mainForm.show();
    return app.exec();
}
