// FirmwareDesk52TR: the software service of model 52TR.
#include "core/port/Platform.h"
#include "core/port/PosixSerialPort.h"
#include "firmwaredesk/main/DeskApp.h"
#include "forms/common/QtPrompter.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(KKM_FILE_VERSION));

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

    kkm::firmwaredesk::DeskApp desk(kkm::DeskModel::Tr52, platform,
                                    [] { return QCoreApplication::applicationVersion(); });
    prompter.setParent(&desk.mainForm);
    QApplication::setApplicationDisplayName(desk.profile.caption);

    desk.mainForm.show();
    return app.exec();
}
