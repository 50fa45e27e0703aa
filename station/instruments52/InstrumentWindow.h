#pragma once

#include "core/ui/CommandGuard.h"
#include "station/instruments52/InstrumentSession.h"

#include <QDialog>
#include <QStyle>

#include <functional>
#include <vector>

class QFrame;
class QToolBar;
class QToolButton;

namespace kkm::station {

// What the four instrument windows share: the run's session on the program's link, the toolbar
// dock, and a run that the window's closing stops. A close or Esc while a run uses the link stops
// the run as Stop does and the window closes once the run has let go of the link.
class InstrumentWindow : public QDialog {
    Q_OBJECT
public:
    InstrumentWindow(const InstrumentContext& context, const InstrumentProfile& profile,
                     QWidget* parent);

    InstrumentSession& session() { return session_; }
    bool running() const { return guard_.busy(); }

    // The run's buttons and Exit enabled, Stop the other way round.
    void AllControlsEnabled(bool value);

    void reject() override;

    QToolButton* StopButton = nullptr;
    QToolButton* ExitButton = nullptr;

public slots:
    void StopButtonClick();
    void ExitButtonClick();

protected:
    // The dock with its toolbar along the top of the client area.
    QToolBar* addDock(int height);
    QToolButton* addButton(QToolBar* bar, const char* name, const QString& hint,
                           QStyle::StandardPixmap picture);
    // A button that starts a run: disabled while a run goes on.
    QToolButton* addRunButton(QToolBar* bar, const char* name, const QString& hint,
                              QStyle::StandardPixmap picture);
    // Stop (disabled until a run starts), a separator and Exit, wired to their slots.
    void addStopAndExit(QToolBar* bar);
    // The sunken box under the dock, `height` pixels high, across the window.
    QFrame* addBevel(const char* name, int height);
    // Runs `body` as the window's run (nothing when one runs already), the controls switched for
    // the run meanwhile.
    void runGuarded(const std::function<void()>& body);
    // The run's work is over: the controls are back for the result it tells.
    void workDone() { guard_.workDone(); }
    void tell(const QString& caption, const QString& text, MessageIcon icon);

    void closeEvent(QCloseEvent* event) override;

private:
    InstrumentSession session_;
    std::vector<QToolButton*> runButtons_;
    CommandGuard guard_;
};

} // namespace kkm::station
