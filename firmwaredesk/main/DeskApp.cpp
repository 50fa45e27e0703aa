#include "DeskApp.h"

namespace kkm::firmwaredesk {

DeskApp::DeskApp(DeskModel model, const Platform& platform, std::function<QString()> fileVersion)
    : profile(deskProfile(model)), mainForm(profile, platform, report),
      setupForm(mainForm.commands().settings(), platform, &mainForm),
      reportForm(report, platform, &mainForm),
      aboutBox(profile, std::move(fileVersion), &mainForm) {
    mainForm.setSetupForm(&setupForm);
    mainForm.setReportForm(&reportForm);
    mainForm.setAboutBox(&aboutBox);
}

} // namespace kkm::firmwaredesk
