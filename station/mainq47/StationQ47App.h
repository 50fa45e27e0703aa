#pragma once

#include "MainUnit.h"
#include "SetupUnit.h"
#include "core/loader/KiaLoader.h"
#include "core/writer/PoWriter.h"
#include "forms/about/About.h"
#include "forms/loader/CPUInfoUnit.h"
#include "forms/loader/MKProgProgressUnit.h"
#include "station/instrumentsq47/IndInstrUnit.h"
#include "station/instrumentsq47/KeybInstrUnit.h"
#include "station/instrumentsq47/RSTestUnit.h"
#include "station/instrumentsq47/TimerInstrUnit.h"

#include <functional>

namespace kkm::stationq47 {

// The forms of the Q47 test station in the order the program makes them (main window, settings,
// display, keyboard and clock instruments, About box, the loaders' progress and warning windows,
// the exchange window), with the loader of the service firmware and the register-program writer
// bound to the main window's link and INI file.
class StationQ47App {
public:
    // `beep` sounds the PC's loudspeaker (frequency in Hz, duration in ms).
    StationQ47App(const Platform& platform, std::function<void(int hz, int ms)> beep = {});
    ~StationQ47App();

    // The application's help file, a bare name taken in the program folder; the program sets it
    // as the application's property "HelpFile".
    static constexpr const char* kHelpFile = "boardbench52tr.hlp";

    TMainForm mainForm;
    TSetupForm setupForm;
    TIndInstrForm indInstrForm;
    TKeybInstrForm keybInstrForm;
    TTimerInstrForm timerInstrForm;
    TAboutBox aboutBox;
    TMKProgProgressForm progressForm;
    TCPUInfoForm cpuInfoForm;
    TRSInstrForm rsInstrForm;
    KiaLoader loader;
    PoWriterQ47 writer;

private:
    static Q47InstrumentContext context(TMainForm& form, const Platform& platform,
                                        std::function<void(int, int)> beep);
};

} // namespace kkm::stationq47
