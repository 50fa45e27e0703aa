// BoardBenchQ47: the control-board test station of model Q47.
#include "forms/common/ProgramPlatform.h"
#include "forms/common/ProgramStart.h"
#include "station/mainq47/StationQ47App.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kkm::startProgram(app);

    kkm::ProgramPlatform program;
    const kkm::Platform& platform = program.platform();

    // The keyboard window's key beep: the PC's loudspeaker has no tone of its own here.
    kkm::stationq47::StationQ47App station(platform, [](int, int) { QApplication::beep(); });
    program.prompter().setParent(&station.mainForm);

    station.mainForm.show();
    return app.exec();
}
