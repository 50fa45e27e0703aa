// StationNo52TR_01: reads and sets the network number of a 52TR-01 register.
#include "stationno/main/Main.h"
#include "forms/common/ProgramPlatform.h"
#include "forms/common/ProgramStart.h"
#include "stationno/main/InitComm.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kkm::startProgram(app);

    kkm::ProgramPlatform program;
    const kkm::Platform& platform = program.platform();

    kkm::stationno::TMainForm mainForm(platform);
    // The port dialog needs the main window as its parent, so it is built second and given back to
    // the window through setInitCom.
    kkm::stationno::TInit_Com initCom(&mainForm);
    mainForm.setInitCom(&initCom);
    // Prompts from the program appear over the main window.
    program.prompter().setParent(&mainForm);

    mainForm.show();
    return app.exec();
}
