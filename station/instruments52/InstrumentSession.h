#pragma once

#include "core/mk/MKClassUnit.h"
#include "core/port/Platform.h"
#include "core/text/IniFile.h"

#include <QString>

#include <functional>

namespace kkm::station {

// The two boards the instrument windows serve.
enum class InstrModel { Tr52, Tr52_01 };

// Where the instruments of the two models differ.
struct InstrumentProfile {
    InstrModel model;
    // 52TR-01: displays and keyboard in external data memory, P1.3 raised before any work.
    bool xdataDevices;
    bool raiseP13;
    // 52TR: port P0 read before the RAM tests; FEh sets output lines 3 and 4.
    bool portP0Preparation;
    // The indicator's messages for a display that stays busy.
    QString cashierBusy;
    QString customerBusy;
};

const InstrumentProfile& instrumentProfile(InstrModel model);

// What the instrument windows take from the program: its one code-frame link, its INI file, the
// loader of the service firmware in the model's form, and the loudspeaker.
struct InstrumentContext {
    const Platform* platform = nullptr;
    TMicroController* link = nullptr;
    IniFile* ini = nullptr;
    // True when the service firmware was loaded; the loader tells its own failures.
    std::function<bool()> writeKiaToCpu;
    // A short beep of the PC's loudspeaker (frequency in Hz, duration in ms).
    std::function<void(int hz, int ms)> beep;
};

// The common steps of every instrument run on the program's link, and the run's stop flags.
class InstrumentSession {
public:
    InstrumentSession(const InstrumentContext& context, const InstrumentProfile& profile)
        : ctx_(context), profile_(profile) {}

    const InstrumentProfile& profile() const { return profile_; }
    TMicroController& link() const { return *ctx_.link; }
    const Platform& platform() const { return *ctx_.platform; }
    const InstrumentContext& context() const { return ctx_; }

    // "Порт" of section "Общие" (default 1).
    int iniPort() const;
    // Port from the INI file, 9600 baud, open and close again; when the service firmware did not
    // answer, the loader. False when it is not there and was not loaded (the loader has spoken).
    bool ensureServiceFirmware();
    // Port from the INI file again and open; the result is not looked at: the next request fails,
    // and its message (failureText) tells the port's reason when the port did not open.
    void reopen();
    // The message of a failure that follows the run's open: `text`, with the port's reason beneath
    // it when that open did not get the port.
    QString failureText(const QString& text) const;
    // 52TR-01: P1.3 := 1 (result not looked at).
    void raiseP13();
    void events() const { ctx_.platform->processEvents(); }

    // The Stop button's flag (cleared by the run where the run says) and the window's closing,
    // which also ends the run and stays set until the next run starts.
    void stop() { stop_ = true; }
    void abort() { abort_ = true; }
    void clearStop() { stop_ = false; }
    void beginRun() {
        stop_ = false;
        abort_ = false;
    }
    bool stopped() const { return stop_ || abort_; }

    static constexpr int kBaud = 9600;

private:
    InstrumentContext ctx_;
    const InstrumentProfile& profile_;
    bool stop_ = false;
    bool abort_ = false;
};

// The message of a link that stopped answering.
inline const QString kNoLinkText = QStringLiteral("Нет связи с микроконтроллером");

} // namespace kkm::station
