/*
 * Wires one test station together. It picks the model's profile, builds the main window with
 * loader callbacks bound to this object's loader and writer, then the dialogs, and last the
 * service-firmware loader and the register-program writer over the main window's INI file and
 * link. Members are built in declaration order, so mainForm exists before the dialogs that take it
 * as parent and before the loader and writer that use its commands' INI file and link.
 */
#include "StationApp.h"

#include "station/instruments52/RegisterInstruments.h"

namespace kkm::station {

namespace {

// Tr52 takes the 52TR bench program; every other model takes the 52TR-01 one.
KiaProgram kiaProgram(StationModel model) {
    return model == StationModel::Tr52 ? KiaProgram::BoardBench52TR : KiaProgram::BoardBench52TR_01;
}

} // namespace

StationApp::StationApp(StationModel model, const Platform& platform,
                       std::function<QString()> fileVersion)
    : profile(stationProfile(model)),
      mainForm(profile, platform,
               StationLoaders{[this](bool ask) {
                                  // These lambdas must not run during mainForm's construction,
                                  // since loader and writer are built after it. Without
                                  // warningOnRequest the ask flag is dropped and the loader's
                                  // no-argument form is called.
                                  return profile.warningOnRequest ? loader.WriteKiaToCpu(ask)
                                                                  : loader.WriteKiaToCpu();
                              },
                              [this](const QString& path) {
                                  // Every call is counted and its outcome kept in lastWrite; any
                                  // outcome other than Failed reports success.
                                  lastWrite = writer.WritePoKkm(path);
                                  ++writes;
                                  return lastWrite != PoWriteOutcome::Failed;
                              }}),
      setupForm(profile, platform, mainForm.commands().iniFile(), &mainForm),
      aboutBox(aboutProfile(profile.about), &mainForm, std::move(fileVersion)),
      cpuInfoForm(kiaLoaderProfile(kiaProgram(model)).warning, mainForm.commands().iniFile(),
                  platform.prompter, &mainForm),
      progressForm(&mainForm), loader(kiaLoaderProfile(kiaProgram(model)), platform,
                                      mainForm.commands().iniFile(), cpuInfoForm, progressForm),
      writer(model == StationModel::Tr52 ? PoModel::Tr52 : PoModel::Tr52_01, platform,
             mainForm.commands().iniFile(), mainForm.commands().link(), loader, progressForm) {
    mainForm.setSetupForm(&setupForm);
    mainForm.setAboutBox(&aboutBox);
    registerInstruments(mainForm);
    progressForm.processEvents = platform.processEvents;
    TMicroController& link = mainForm.commands().link();
    // The loader's probe counts a link that opens at 9600 baud on the given port as the service
    // firmware running, and closes it again either way. The captured link lives in mainForm, which
    // is destroyed after loader.
    loader.ServiceRunning = [&link](int port) {
        link.PortNumber = port;
        link.BaudRate = 9600;
        const bool running = link.Open();
        link.Close();
        return running;
    };
}

StationApp::~StationApp() = default;

} // namespace kkm::station
