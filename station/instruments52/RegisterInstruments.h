#pragma once

#include <memory>

namespace kkm::station {

class TMainForm;
class TKeybInstrForm;
class TIndInstrForm;
class TTimerInstrForm;
class TRamInstrForm;

// The four instrument windows of a 52TR/52TR-01 test station, made on the main window's link, INI
// file and loader, owned by the main window and shown from its "Инструменты" menu.
struct Instruments52 {
    TIndInstrForm* indicator;
    TKeybInstrForm* keyboard;
    TTimerInstrForm* timer;
    TRamInstrForm* ram;
};

Instruments52 registerInstruments(TMainForm& main);

} // namespace kkm::station
