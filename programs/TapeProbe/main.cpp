// TapeProbe: the EKLZ tester.
#include "core/port/Platform.h"
#include "core/port/PosixSerialPort.h"
#include "eklz/tester/MainUnit.h"
#include "eklz/tester/SplashUnit.h"
#include "forms/common/QtPrompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Тестирование ЭКЛЗ"));
    QApplication::setApplicationVersion(QStringLiteral(TAPEPROBE_VERSION));
    app.setProperty("FileVersion", QStringLiteral(TAPEPROBE_FILE_VERSION));

    // The splash stays on the screen for a moment while the program starts.
    auto* splash = new kkm::eklz::TSplashForm;
    splash->show();
    splash->repaint();
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 1500) {
        QApplication::processEvents();
        QThread::msleep(20);
    }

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

    kkm::eklz::TMainForm mainForm(platform, splash);
    prompter.setParent(&mainForm);
    mainForm.show();
    return app.exec();
}
