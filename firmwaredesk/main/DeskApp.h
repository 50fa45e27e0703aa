#pragma once

#include "MainUnit.h"
#include "ReportUnit.h"
#include "SetupUnit.h"
#include "forms/about/About.h"

#include <functional>

namespace kkm::firmwaredesk {

// The forms of one software service in the order the program makes them: the main window, the
// settings dialog, the comparison report window and the About box.
class DeskApp {
public:
    DeskApp(DeskModel model, const Platform& platform, std::function<QString()> fileVersion = {});

    const DeskProfile& profile;
    ComparisonReport report;
    TMainForm mainForm;
    TSetupForm setupForm;
    TReportForm reportForm;
    kkm::TAboutBox aboutBox;
};

// The program of one model's software service: makes the application with the file version
// `fileVersion`, the bench PC's seams and the forms, shows the main window and runs until it
// closes.
int runDesk(DeskModel model, const char* fileVersion, int argc, char** argv);

} // namespace kkm::firmwaredesk
