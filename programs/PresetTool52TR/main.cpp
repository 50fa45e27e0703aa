// PresetTool52TR and PresetTool52TR_01: the settings programming utility of models 52TR and
// 52TR-01, one source built once per model (KKM_PRESET_MODEL).
#include "core/port/Platform.h"
#include "core/port/PosixSerialPort.h"
#include "forms/common/QtPrompter.h"
#include "preset/main/PresetApp.h"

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

    kkm::preset::PresetApp preset(kkm::preset::PresetModel::KKM_PRESET_MODEL, platform);
    prompter.setParent(&preset.mainForm);

    preset.mainForm.show();
    return app.exec();
}
