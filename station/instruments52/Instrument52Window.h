#pragma once

#include "station/common/InstrumentWindow.h"
#include "station/instruments52/InstrumentSession.h"

class QFrame;
class QToolBar;

namespace kkm::station {

// The instrument windows of models 52TR and 52TR-01: the run's session on the program's link,
// whose stop flags Stop and the window's closing set, and their toolbar dock.
class Instrument52Window : public stationcommon::InstrumentWindow {
    Q_OBJECT
public:
    Instrument52Window(const InstrumentContext& context, const InstrumentProfile& profile,
                       QWidget* parent);

    InstrumentSession& session() { return session_; }

protected:
    // The dock with its toolbar along the top of the client area.
    QToolBar* addDock(int height);
    // The sunken box under the dock, `height` pixels high, across the window.
    QFrame* addBevel(const char* name, int height);

    void stopRun() override { session_.stop(); }
    void closeWhileRunning() override { session_.abort(); }

private:
    InstrumentSession session_;
};

} // namespace kkm::station
