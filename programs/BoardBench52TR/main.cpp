// BoardBench52TR: the control-board test station of model 52TR.
#include "core/port/Platform.h"
#include "core/port/PosixSerialPort.h"
#include "forms/common/QtPrompter.h"
#include "station/main52/StationApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(KKM_FILE_VERSION));

    const QString programFolder = QCoreApplication::applicationDirPath();
    kkm::PosixPortProvider ports(programFolder);
    kkm::RealClock clock;
    kkm::QtPrompter prompter;
    // Platform only points at the port provider, clock and prompter declared above, so they are
    // built first and destroyed after the station that uses them.
    kkm::Platform platform;
    platform.ports = &ports;
    platform.clock = &clock;
    // Lets code working through the platform run pending Qt events in the middle of its own work.
    platform.processEvents = [] { QCoreApplication::processEvents(); };
    platform.programFolder = programFolder;
    platform.prompter = &prompter;

    kkm::station::StationApp station(kkm::station::StationModel::Tr52, platform,
                                     [] { return QCoreApplication::applicationVersion(); });
    // The prompter's dialogs are parented to the station's main window, which exists only once the
    // station is built.
    prompter.setParent(&station.mainForm);
    // The display name comes from the station's profile caption.
    QApplication::setApplicationDisplayName(station.profile.caption);

    station.mainForm.show();
    return app.exec();
}
