#pragma once

#include "MainUnit.h"
#include "SetupUnit.h"
#include "forms/about/About.h"

#include <functional>

namespace kkm::preset {

// The forms of the settings utility in the order the program makes them: the main window, the
// settings dialog and the About box.
class PresetApp {
public:
    // `fileVersion` gives the program file's version for the About box ("1.0.0.17").
    PresetApp(PresetModel model, const Platform& platform,
              std::function<QString()> fileVersion = {});

    const PresetProfile& profile;
    TMainForm mainForm;
    TSetupForm setupForm;
    TAboutBox aboutBox;
};

} // namespace kkm::preset
