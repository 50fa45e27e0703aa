#include "DeskApp.h"

namespace kkm::firmwaredesk {

namespace {
AboutProgram aboutProgram(DeskModel model) {
    switch (model) {
    case DeskModel::Q47:
        return AboutProgram::FirmwareDeskQ47;
    case DeskModel::Tr52:
        return AboutProgram::FirmwareDesk52TR;
    case DeskModel::Tr52_01:
        break;
    }
    return AboutProgram::FirmwareDesk52TR_01;
}
} // namespace

DeskApp::DeskApp(DeskModel model, const Platform& platform, std::function<QString()> fileVersion)
    : profile(deskProfile(model)), mainForm(profile, platform, report),
      setupForm(mainForm.commands().settings(), platform, &mainForm),
      reportForm(report, platform, &mainForm),
      aboutBox(aboutProfile(aboutProgram(model)), &mainForm, std::move(fileVersion)) {
    mainForm.setSetupForm(&setupForm);
    mainForm.setReportForm(&reportForm);
    mainForm.setAboutBox(&aboutBox);
}

} // namespace kkm::firmwaredesk
