// BoardBench52TR_01: the control-board test station of model 52TR-01.
#include "forms/common/ProgramPlatform.h"
#include "forms/common/ProgramStart.h"
#include "station/main52/StationApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kkm::startProgram(app);
    QApplication::setApplicationVersion(QStringLiteral(KKM_FILE_VERSION));

    kkm::ProgramPlatform program;
    // The platform is a reference into program, which is declared before the station and so is
    // destroyed after it.
    const kkm::Platform& platform = program.platform();

    kkm::station::StationApp station(kkm::station::StationModel::Tr52_01, platform,
                                     [] { return QCoreApplication::applicationVersion(); });
    // The prompter can be parented only here, after the station has built its main window.
    program.prompter().setParent(&station.mainForm);

    station.mainForm.show();
    return app.exec();
}
