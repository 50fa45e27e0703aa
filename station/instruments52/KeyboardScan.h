#pragma once

#include "station/instruments52/InstrumentSession.h"
#include "station/instruments52/KeyStream.h"

#include <functional>

namespace kkm::station {

// The keyboard window as the scan drives it.
class KeyboardView {
public:
    virtual ~KeyboardView() = default;
    virtual void UnPressKeys() = 0;
    virtual void PressKey(const QString& name) = 0;
    virtual void UnPressKey(const QString& name) = 0;
    // Every start sets the six LED panels back to dark green.
    virtual void resetLeds() = 0;
};

// The keyboard instrument's run: the service firmware's streaming key-matrix scan, decoded into
// key presses and releases until the session is stopped.
class KeyboardScan {
public:
    enum class Outcome { NoFirmware, NoLink, Stopped };

    explicit KeyboardScan(InstrumentSession& session) : s_(session) {}

    Outcome run(KeyboardView& view);

    const KeyStreamParser& parser() const { return parser_; }

    static constexpr int kTripleWaitMs = 50;

private:
    InstrumentSession& s_;
    KeyStreamParser parser_;
};

} // namespace kkm::station
