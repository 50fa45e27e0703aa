#include "station/common/InstrumentWindow.h"

#include "forms/common/MenuAndToolbar.h"
#include "forms/common/WindowGuard.h"

#include <QCloseEvent>
#include <QToolBar>
#include <QToolButton>

namespace kkm::stationcommon {

InstrumentWindow::InstrumentWindow(const Platform& platform, QWidget* parent, Qt::WindowFlags flags,
                                   ButtonLook look)
    : QDialog(parent, flags), platform_(platform), look_(look) {
    setModal(true);
    // The busy cursor while a run goes on; a close kept for the run's end follows queued, once
    // the start handler has unwound.
    commands_ = &wireCommands(guard_, this);
    showGuardOn(guard_, this, {});
}

QToolButton* InstrumentWindow::addToolButton(QToolBar* bar, const char* name, const QString& hint,
                                             QStyle::StandardPixmap picture) {
    return kkm::addToolButton(bar, name, picture, hint, look_);
}

QToolButton* InstrumentWindow::addRunButton(QToolBar* bar, const char* name, const QString& hint,
                                            QStyle::StandardPixmap picture) {
    QToolButton* b = addToolButton(bar, name, hint, picture);
    commands_->control(b);
    return b;
}

void InstrumentWindow::addStopAndExit(QToolBar* bar) {
    StopButton =
        addToolButton(bar, "StopButton", QStringLiteral("Остановить"), QStyle::SP_MediaStop);
    StopButton->setEnabled(false);
    bar->addSeparator();
    ExitButton =
        addToolButton(bar, "ExitButton", QStringLiteral("Выход"), QStyle::SP_DialogCloseButton);
    commands_->control(ExitButton).stop(StopButton);
    connect(StopButton, &QToolButton::clicked, this, &InstrumentWindow::StopButtonClick);
    connect(ExitButton, &QToolButton::clicked, this, &InstrumentWindow::ExitButtonClick);
}

void InstrumentWindow::AllControlsEnabled(bool value) {
    commands_->setEnabled(value);
}

void InstrumentWindow::StopButtonClick() {
    stopRun();
}

void InstrumentWindow::ExitButtonClick() {
    close();
}

void InstrumentWindow::runGuarded(const std::function<void()>& body) {
    guard_.run(body, [this] { runEnded(); });
}

void InstrumentWindow::reject() {
    // Esc or the close box while a run goes on: the run stops first.
    if (guard_.keepClose()) {
        closeWhileRunning();
        return;
    }
    QDialog::reject();
}

void InstrumentWindow::closeEvent(QCloseEvent* event) {
    if (closeKept(guard_, event)) {
        closeWhileRunning();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace kkm::stationcommon
