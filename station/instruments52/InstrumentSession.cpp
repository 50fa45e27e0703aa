/*
 * Chooses a model's profile and carries out the session's link steps. IndicatorRun takes them in
 * the order ensureServiceFirmware, reopen, raiseP13, and uses failureText for a later failed
 * request.
 */
#include "station/instruments52/InstrumentSession.h"

#include "core/port/PortOpenText.h"
#include "core/port/PortSetting.h"

namespace kkm::station {

const InstrumentProfile& instrumentProfile(InstrModel model) {
    // These are function-local statics, so the reference a session keeps in profile_ stays valid
    // for the program's life.
    static const InstrumentProfile tr52{
        .model = InstrModel::Tr52,
        .xdataDevices = false,
        .raiseP13 = false,
        .portP0Preparation = true,
        .cashierBusy =
            QStringLiteral("Не удается инициализировать индикатор кассира (разъем X4) !"),
        .customerBusy =
            QStringLiteral("Не удается инициализировать индикатор покупателя (разъем X5) !"),
    };
    static const InstrumentProfile tr52_01{
        .model = InstrModel::Tr52_01,
        .xdataDevices = true,
        .raiseP13 = true,
        .portP0Preparation = false,
        .cashierBusy = QStringLiteral("Не удается инициализировать индикатор кассира!"),
        .customerBusy = QStringLiteral("Не удается инициализировать индикатор покупателя!"),
    };
    // Any model other than Tr52 gets the 52TR-01 profile.
    return model == InstrModel::Tr52 ? tr52 : tr52_01;
}

int InstrumentSession::iniPort() const {
    return ctx_.ini->ReadInteger(kCommonSection, kPortKey, 1);
}

bool InstrumentSession::ensureServiceFirmware() {
    TMicroController& mk = link();
    mk.PortNumber = iniPort();
    mk.BaudRate = kBaud;
    // An open that succeeds counts as the service firmware answering. The link is closed either
    // way, so reopen starts from a closed port.
    const bool running = mk.Open();
    mk.Close();
    if (running)
        return true;
    // An empty loader gives false without being called.
    return ctx_.writeKiaToCpu && ctx_.writeKiaToCpu();
}

void InstrumentSession::reopen() {
    link().PortNumber = iniPort();
    link().Open();
}

QString InstrumentSession::failureText(const QString& text) const {
    return portOpenText(text, link());
}

void InstrumentSession::raiseP13() {
    if (profile_.raiseP13)
        link().WriteBit(1, 3, 1);
}

} // namespace kkm::station
