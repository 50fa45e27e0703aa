// FiscalView52TR: reads, shows and saves the fiscal memory of the register.
#include "core/port/Platform.h"
#include "core/port/PosixSerialPort.h"
#include "fiscalview/main/FiscalViewProfile.h"
#include "fiscalview/main/MainUnit.h"
#include "fiscalview/main/NastrUnit.h"
#include "forms/about/About.h"
#include "forms/common/QtPrompter.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(KKM_FILE_VERSION));
    // The 52TR profile is passed to the main window, and its about part to the about box.
    const kkm::fiscalview::FiscalViewProfile& profile = kkm::fiscalview::FiscalViewProfile::tr52();

    const QString programFolder = QCoreApplication::applicationDirPath();
    kkm::PosixPortProvider ports(programFolder);
    kkm::RealClock clock;
    kkm::QtPrompter prompter;
    // Platform points at the locals above, so they are declared first and outlive the forms that
    // use them.
    kkm::Platform platform;
    platform.ports = &ports;
    platform.clock = &clock;
    platform.processEvents = [] { QCoreApplication::processEvents(); };
    platform.programFolder = programFolder;
    platform.prompter = &prompter;

    kkm::fiscalview::TMainForm mainForm(platform, profile);
    // The settings dialog works on the main window's ini and reports through the same prompter.
    kkm::fiscalview::TNastrForm nastrForm(mainForm.ini(), prompter, &mainForm);
    kkm::TAboutBox aboutBox(kkm::aboutProfile(profile.about), &mainForm);
    // Both dialogs need the main window as their parent, so they are built after it and handed
    // over only once both exist.
    mainForm.setDialogs(&nastrForm, &aboutBox);
    prompter.setParent(&mainForm);

    mainForm.show();
    return app.exec();
}
