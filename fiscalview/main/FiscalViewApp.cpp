/*
 * Starts one build of the fiscal memory viewer. It sets up the application and its version,
 * creates the platform, builds the main window, the settings dialog on the window's INI file and
 * the About box, and hands both dialogs to the window. Then it runs the event loop.
 */
#include "FiscalViewApp.h"

#include "MainUnit.h"
#include "NastrUnit.h"
#include "forms/about/About.h"
#include "forms/common/ProgramPlatform.h"
#include "forms/common/ProgramStart.h"

#include <QApplication>

namespace kkm::fiscalview {

int runFiscalView(const FiscalViewProfile& profile, const char* fileVersion, int argc,
                  char** argv) {
    QApplication app(argc, argv);
    kkm::startProgram(app);
    QApplication::setApplicationVersion(QString::fromLatin1(fileVersion));

    // Declared before the forms, so it outlives the references they keep to its platform and
    // prompter.
    ProgramPlatform program;
    QtPrompter& prompter = program.prompter();
    TMainForm mainForm(program.platform(), profile);
    TNastrForm nastrForm(mainForm.ini(), prompter, &mainForm);
    TAboutBox aboutBox(aboutProfile(profile.about), &mainForm);
    mainForm.setDialogs(&nastrForm, &aboutBox);
    prompter.setParent(&mainForm);

    mainForm.show();
    return app.exec();
}

} // namespace kkm::fiscalview
