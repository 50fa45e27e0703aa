/*
 * Builds the main window, the settings dialog and the About box in member order, with both dialogs
 * parented to the main window, then hands the dialogs to the main window.
 */
#include "PresetApp.h"

namespace kkm::preset {

PresetApp::PresetApp(PresetModel model, const Platform& platform,
                     std::function<QString()> fileVersion)
    : profile(presetProfile(model)), mainForm(profile, platform), setupForm(profile, &mainForm),
      aboutBox(aboutProfile(profile.about), &mainForm, std::move(fileVersion)) {
    mainForm.setDialogs(&setupForm, &aboutBox);
}

} // namespace kkm::preset
