/*
 * Creates every form of the Q47 station and wires them to the main window. The members are built
 * in declaration order, and the initializer list relies on that order. setupForm, the instruments
 * and cpuInfoForm take mainForm's station INI file. loader needs cpuInfoForm and progressForm, and
 * writer needs loader. The Q47Loaders lambdas given to mainForm capture `this` and reach loader
 * and writer, which are built after mainForm. They must therefore not be called while mainForm is
 * being constructed.
 */
#include "StationQ47App.h"

#include <QCoreApplication>

namespace kkm::stationq47 {

// Each instrument gets its own context. The preamble captures the form by reference and reads
// LinkPreamble() at each call, so the form must outlive the context. beep is moved into this copy.
Q47InstrumentContext StationQ47App::context(TMainForm& form, const Platform& platform,
                                            std::function<void(int, int)> beep) {
    Q47InstrumentContext c;
    c.platform = &platform;
    c.link = &form.station().link();
    c.ini = &form.station().iniFile();
    c.preamble = [&form] { return form.station().LinkPreamble(); };
    c.beep = std::move(beep);
    return c;
}

StationQ47App::StationQ47App(const Platform& platform, std::function<void(int hz, int ms)> beep)
    : mainForm(platform,
               Q47Loaders{[this] { return loader.WriteKiaToCpuQ47(); },
                          [this](const QString& path) { return writer.WritePoToCpu(path); },
                          [this](const QString& path) { return writer.ReadFlashToFile(path); }}),
      setupForm(platform, mainForm.station().iniFile(), &mainForm),
      indInstrForm(context(mainForm, platform, beep), &mainForm),
      keybInstrForm(context(mainForm, platform, beep), &mainForm),
      timerInstrForm(context(mainForm, platform, beep), &mainForm),
      aboutBox(aboutProfile(AboutProgram::BoardBenchQ47), &mainForm), progressForm(&mainForm),
      cpuInfoForm(kiaLoaderProfile(KiaProgram::BoardBenchQ47).warning, mainForm.station().iniFile(),
                  platform.prompter, &mainForm),
      rsInstrForm(platform, mainForm.station().iniFile(), &mainForm),
      loader(kiaLoaderProfile(KiaProgram::BoardBenchQ47), platform, mainForm.station().iniFile(),
             cpuInfoForm, progressForm),
      writer(platform, mainForm.station().iniFile(), mainForm.station().link(), loader,
             progressForm) {
    // instance() is null when no application object exists yet; the help-file property is then not
    // set.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty("HelpFile", QString::fromLatin1(kHelpFile));
    mainForm.setSetupForm(&setupForm);
    mainForm.setAboutBox(&aboutBox);
    mainForm.setInstrumentWindow(QStringLiteral("KeybInstrMM"), &keybInstrForm);
    mainForm.setInstrumentWindow(QStringLiteral("IndInstrMM"), &indInstrForm);
    mainForm.setInstrumentWindow(QStringLiteral("TimerInstrMM"), &timerInstrForm);
    mainForm.setInstrumentWindow(QStringLiteral("RS232TestMM"), &rsInstrForm);
    // The progress window pumps events with the platform's function.
    progressForm.processEvents = platform.processEvents;
}

StationQ47App::~StationQ47App() = default;

} // namespace kkm::stationq47
