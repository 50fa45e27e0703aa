/*
 * Runs the keyboard scan. It loads the service firmware, clears the view and reopens the link,
 * then starts the firmware's scan, using the xdata variant when the profile asks for it. Incoming
 * bytes are fed to parser_, and each decoded triple is expanded by keyStates into press and
 * release calls by key name. This repeats until the session is stopped, after which three zero
 * bytes are written and the link is closed.
 */
#include "station/instruments52/KeyboardScan.h"

namespace kkm::station {

KeyboardScan::Outcome KeyboardScan::run(KeyboardView& view) {
    s_.beginRun();
    if (!s_.ensureServiceFirmware())
        return Outcome::NoFirmware;
    view.UnPressKeys();
    s_.events();
    s_.reopen();
    s_.clearStop();
    view.resetLeds();
    s_.raiseP13();
    TMicroController& mk = s_.link();
    const bool started =
        s_.profile().xdataDevices ? mk.StartKeyboardScanXdata() : mk.StartKeyboardScan();
    if (!started) {
        mk.Close();
        return Outcome::NoLink;
    }
    parser_.reset();
    uint8_t buf[96];
    while (!s_.stopped()) {
        // The wait is bounded, so session events are processed at least every kTripleWaitMs and
        // Stop is seen even when no key changes.
        if (mk.WaitForBytes(3, kTripleWaitMs)) {
            const int n = mk.ReadRaw(buf, int(sizeof buf));
            for (const KeyTriple& t : parser_.feed(buf, n)) {
                for (const KeyState& k : keyStates(t)) {
                    const QString name = QString::fromLatin1(k.key->name);
                    if (k.pressed)
                        view.PressKey(name);
                    else
                        view.UnPressKey(name);
                }
            }
        }
        s_.events();
    }
    // Any byte ends the firmware's scan.
    mk.WriteRaw(QByteArray(3, '\0'));
    mk.Close();
    return Outcome::Stopped;
}

} // namespace kkm::station
