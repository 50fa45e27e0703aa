#pragma once

#include "MainUnit.h"
#include "SetupUnit.h"
#include "core/loader/KiaLoader.h"
#include "core/writer/PoWriter.h"
#include "forms/about/About.h"
#include "forms/loader/CPUInfoUnit.h"
#include "forms/loader/MKProgProgressUnit.h"

#include <functional>

namespace kkm::station {

// The forms of one test station in the order the program makes them (main window, settings,
// About box, the loaders' warning and progress windows), with the loader of the service firmware
// and the writer of the register program bound to the main window's link and INI file.
class StationApp {
public:
    // `fileVersion` gives the program file's version for the About box ("1.2.0.5").
    StationApp(StationModel model, const Platform& platform,
               std::function<QString()> fileVersion = {});
    ~StationApp();

    const StationProfile& profile;
    TMainForm mainForm;
    TSetupForm setupForm;
    TAboutBox aboutBox;
    TCPUInfoForm cpuInfoForm;
    TMKProgProgressForm progressForm;
    KiaLoader loader;
    PoWriter52 writer;
    // The outcome of the last register-program write.
    PoWriteOutcome lastWrite = PoWriteOutcome::Failed;
    int writes = 0;
};

} // namespace kkm::station
