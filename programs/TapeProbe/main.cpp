// TapeProbe: the EKLZ tester.
#include "eklz/tester/MainUnit.h"
#include "eklz/tester/SplashUnit.h"
#include "forms/common/ProgramPlatform.h"
#include "forms/common/ProgramStart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kkm::startProgram(app);
    QApplication::setApplicationVersion(QStringLiteral(TAPEPROBE_VERSION));
    // The file version is kept in an application property of its own, beside the application
    // version set above.
    app.setProperty("FileVersion", QStringLiteral(TAPEPROBE_FILE_VERSION));

    // The splash stays on the screen for a moment while the program starts.
    auto* splash = new kkm::eklz::TSplashForm;
    splash->show();
    // repaint draws the splash at once, before any event loop has run.
    splash->repaint();
    QElapsedTimer shown;
    shown.start();
    // For 1500 ms, events are processed in 20 ms steps so that the splash stays painted while
    // nothing else is running.
    while (shown.elapsed() < 1500) {
        QApplication::processEvents();
        QThread::msleep(20);
    }

    kkm::ProgramPlatform program;
    const kkm::Platform& platform = program.platform();

    // The splash pointer goes to the main window; nothing here deletes it.
    kkm::eklz::TMainForm mainForm(platform, splash);
    program.prompter().setParent(&mainForm);
    mainForm.show();
    return app.exec();
}
