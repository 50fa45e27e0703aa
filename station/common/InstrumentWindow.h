#pragma once

#include "core/port/Platform.h"
#include "core/ui/CommandGuard.h"
#include "forms/common/MenuAndToolbar.h"

#include <QDialog>
#include <QStyle>

#include <functional>

class QCloseEvent;
class QToolBar;
class QToolButton;

namespace kkm {
class WindowCommands;
}

namespace kkm::stationcommon {

// What the instrument windows of every station share: the buttons that start a run, Stop and
// Exit, and a run that goes on inside its start handler under the window's busy guard. While a
// run goes on the start buttons and Exit are disabled and Stop is enabled; a close or Esc
// meanwhile stops the run as Stop does, and the window closes once the run has let go of the
// link.
class InstrumentWindow : public QDialog {
    Q_OBJECT
public:
    bool running() const { return guard_.busy(); }

    // The start buttons and Exit enabled, Stop the other way round.
    void AllControlsEnabled(bool value);

    void reject() override;

    QToolButton* StopButton = nullptr;
    QToolButton* ExitButton = nullptr;

public slots:
    void StopButtonClick();
    void ExitButtonClick();

protected:
    // How a family draws its toolbar buttons.
    using ButtonLook = ToolButtonLook;

    InstrumentWindow(const Platform& platform, QWidget* parent, Qt::WindowFlags flags,
                     ButtonLook look);

    // A toolbar button named `name` with the standard picture `picture`, in the family's look.
    QToolButton* addToolButton(QToolBar* bar, const char* name, const QString& hint,
                               QStyle::StandardPixmap picture);
    // A button that starts a run: disabled while one goes on.
    QToolButton* addRunButton(QToolBar* bar, const char* name, const QString& hint,
                              QStyle::StandardPixmap picture);
    // Stop (disabled until a run starts), a separator and Exit, wired to their slots.
    void addStopAndExit(QToolBar* bar);

    // Runs `body` as the window's run (nothing when one runs already), the controls switched for
    // the run meanwhile.
    void runGuarded(const std::function<void()>& body);
    // The run's work is over: the controls are back for the result it tells.
    void workDone() { guard_.workDone(); }
    // True once a close was asked for during the run: the run ends after its step.
    bool closing() const { return guard_.closePending(); }
    void tell(const QString& caption, const QString& text, MessageIcon icon) const {
        platform_.tell(caption, text, icon);
    }

    // Stop was clicked: the run ends after its step.
    virtual void stopRun() = 0;
    // A close was asked for during the run (closing() tells it from now on too).
    virtual void closeWhileRunning() {}
    // Within the guard, after every run, however it left.
    virtual void runEnded() {}

    void closeEvent(QCloseEvent* event) override;

private:
    const Platform& platform_;
    const ButtonLook look_;
    CommandGuard guard_;
    WindowCommands* commands_ = nullptr;
};

} // namespace kkm::stationcommon
