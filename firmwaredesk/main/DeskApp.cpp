/*
 * Builds one firmware-service program: runDesk creates the Qt application, the platform seams and
 * a DeskApp, then runs the event loop until the main window closes. DeskApp's members are
 * initialised in declaration order, so the profile and the report exist before the main window
 * takes them, and the main window exists before the three dialogs that use it as parent. After
 * that, the constructor hands the dialogs back to the main window.
 */
#include "DeskApp.h"

#include "forms/common/ProgramPlatform.h"
#include "forms/common/ProgramStart.h"

#include <QApplication>

namespace kkm::firmwaredesk {

namespace {
// Tr52_01 leaves the switch and reaches the final return, as does any value the switch does not
// list.
AboutProgram aboutProgram(DeskModel model) {
    switch (model) {
    case DeskModel::Q47:
        return AboutProgram::FirmwareDeskQ47;
    case DeskModel::Tr52:
        return AboutProgram::FirmwareDesk52TR;
    case DeskModel::Tr52_01:
        break;
    }
    return AboutProgram::FirmwareDesk52TR_01;
}
} // namespace

DeskApp::DeskApp(DeskModel model, const Platform& platform, std::function<QString()> fileVersion)
    : profile(deskProfile(model)), mainForm(profile, platform, report),
      setupForm(mainForm.commands().settings(), platform, &mainForm),
      reportForm(report, platform, &mainForm),
      aboutBox(aboutProfile(aboutProgram(model)), &mainForm, std::move(fileVersion)) {
    // The dialogs need the main window and its commands, so they are built after it; the window
    // only learns about them here.
    mainForm.setSetupForm(&setupForm);
    mainForm.setReportForm(&reportForm);
    mainForm.setAboutBox(&aboutBox);
}

int runDesk(DeskModel model, const char* fileVersion, int argc, char** argv) {
    QApplication app(argc, argv);
    kkm::startProgram(app);
    QApplication::setApplicationVersion(QString::fromLatin1(fileVersion));

    // Declared before desk so it is destroyed after it, because the forms keep references to its
    // platform.
    ProgramPlatform program;
    // The About box reads its version text back from the application version set just above.
    DeskApp desk(model, program.platform(), [] { return QCoreApplication::applicationVersion(); });
    program.prompter().setParent(&desk.mainForm);

    desk.mainForm.show();
    return app.exec();
}

} // namespace kkm::firmwaredesk
