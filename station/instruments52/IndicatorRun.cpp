/*
 * Tests both indicator displays over the link. After the session's firmware check, reopen and P1.3
 * step, each display gets its initialising commands. Then each test character is addressed and
 * written into every position of both lines, on both displays per position, with the view mirrored
 * and events processed after each position. Every return after the reopen goes through end, which
 * closes the link.
 */
#include "station/instruments52/IndicatorRun.h"

namespace kkm::station {

// Sends one command over the bus the profile names. Unchecked, the result is dropped and true is
// returned. Checked, a dead link gives NoLink, and a busy display gives CashierBusy for display 0
// or CustomerBusy otherwise.
bool IndicatorRun::command(int display, uint8_t cmd, bool checked, Outcome& failure) {
    TMicroController& mk = s_.link();
    bool busy = false;
    const bool ok = s_.profile().xdataDevices ? mk.IndicatorCommandXdata(display, cmd, busy)
                                              : mk.IndicatorCommand(display, cmd, busy);
    if (!checked)
        return true;
    if (!ok) {
        failure = Outcome::NoLink;
        return false;
    }
    if (busy) {
        failure = display == 0 ? Outcome::CashierBusy : Outcome::CustomerBusy;
        return false;
    }
    return true;
}

void IndicatorRun::data(int display, uint8_t value) {
    TMicroController& mk = s_.link();
    bool ok = false;
    if (s_.profile().xdataDevices)
        mk.IndicatorDataXdata(display, value, ok);
    else
        mk.IndicatorData(display, value, ok);
}

IndicatorRun::Outcome IndicatorRun::run(IndicatorView& view) {
    s_.beginRun();
    if (!s_.ensureServiceFirmware())
        return Outcome::NoFirmware;
    s_.reopen();
    s_.raiseP13();
    Outcome failure = Outcome::Finished;
    auto end = [this](Outcome o) {
        s_.link().Close();
        return o;
    };
    for (int display = 0; display < 2; ++display) {
        // Only the first command of each display is checked; the five after it are sent unchecked.
        if (!command(display, 0x38, true, failure))
            return end(failure);
        for (uint8_t cmd : {0x0C, 0x06, 0x01, 0x0F, 0x01})
            command(display, cmd, false, failure);
    }
    command(0, 0x0C, false, failure);
    command(1, 0x0C, false, failure);
    // A Stop during the initialisation does not count; a closing window does.
    s_.clearStop();
    for (uint8_t ch : kTestChars) {
        for (int line = 0; line < 2; ++line) {
            const uint8_t base = line == 0 ? 0x80 : 0xC0;
            for (int n = 0; n < kPositions; ++n) {
                for (int display = 0; display < 2; ++display) {
                    if (!command(display, static_cast<uint8_t>(base + n), true, failure))
                        return end(failure);
                    data(display, ch);
                }
                view.showCell(line * kPositions + n + 1, ch);
                s_.events();
                if (s_.stopped())
                    return end(Outcome::Stopped);
            }
        }
        s_.events();
        if (s_.stopped())
            return end(Outcome::Stopped);
    }
    return end(Outcome::Finished);
}

QString IndicatorRun::message(Outcome outcome) const {
    switch (outcome) {
    case Outcome::NoLink:
        return s_.failureText(kNoLinkText);
    case Outcome::CashierBusy:
        return s_.profile().cashierBusy;
    case Outcome::CustomerBusy:
        return s_.profile().customerBusy;
    default:
        return {};
    }
}

} // namespace kkm::station
