/*
 * Creates the four instrument windows on one InstrumentContext built from the main window's
 * commands, then registers each with the main window under its menu name. The context points at
 * the commands' platform, link and INI file. Its loader lambda captures the commands by reference,
 * so they must outlive the windows.
 */
#include "station/instruments52/RegisterInstruments.h"

#include "station/instruments52/IndInstrUnit.h"
#include "station/instruments52/KeybInstrUnit.h"
#include "station/instruments52/RamInstrUnit.h"
#include "station/instruments52/TimerInstrUnit.h"
#include "station/main52/MainUnit.h"

#include <QApplication>

namespace kkm::station {

Instruments52 registerInstruments(TMainForm& main) {
    StationCommands& commands = main.commands();
    InstrumentContext ctx;
    ctx.platform = &commands.platform();
    ctx.link = &commands.link();
    ctx.ini = &commands.iniFile();
    // Both models call the loader with the warning offered.
    ctx.writeKiaToCpu = [&commands] {
        const auto& load = commands.loaders().writeKiaToCpu;
        if (load)
            return load(true);
        commands.platform().tell(caption::Error,
                                 QStringLiteral("Загрузка сервисного ПО недоступна"),
                                 MessageIcon::Error);
        return false;
    };
    // Frequency and duration are ignored; the system's default beep is used.
    ctx.beep = [](int, int) { QApplication::beep(); };
    // A Tr52 station gets the Tr52 profile; every other model gets Tr52_01.
    const InstrumentProfile& profile = instrumentProfile(
        main.profile().model == StationModel::Tr52 ? InstrModel::Tr52 : InstrModel::Tr52_01);

    // In the order the program makes its forms.
    Instruments52 w{new TIndInstrForm(ctx, profile, &main), new TKeybInstrForm(ctx, profile, &main),
                    new TTimerInstrForm(ctx, profile, &main),
                    new TRamInstrForm(ctx, profile, &main)};
    main.setInstrumentWindow(QStringLiteral("KeybInstrMM"), w.keyboard);
    main.setInstrumentWindow(QStringLiteral("IndInstrMM"), w.indicator);
    main.setInstrumentWindow(QStringLiteral("TimerInstrMM"), w.timer);
    main.setInstrumentWindow(QStringLiteral("RamInstrMM"), w.ram);
    return w;
}

} // namespace kkm::station
