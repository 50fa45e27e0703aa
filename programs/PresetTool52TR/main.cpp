// PresetTool52TR and PresetTool52TR_01: the settings programming utility of models 52TR and
// 52TR-01, one source built once per model (KKM_PRESET_MODEL).
#include "forms/common/ProgramPlatform.h"
#include "forms/common/ProgramStart.h"
#include "preset/main/PresetApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kkm::startProgram(app);
    QApplication::setApplicationVersion(QStringLiteral(KKM_FILE_VERSION));

    kkm::ProgramPlatform program;
    kkm::preset::PresetApp preset(kkm::preset::PresetModel::KKM_PRESET_MODEL, program.platform());
    program.prompter().setParent(&preset.mainForm);

    preset.mainForm.show();
    return app.exec();
}
