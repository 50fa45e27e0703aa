#include "station/common/InstrumentWindow.h"

#include "forms/common/WindowGuard.h"

#include <QCloseEvent>
#include <QToolButton>

namespace kkm::stationcommon {

InstrumentWindow::InstrumentWindow(const Platform& platform, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), platform_(platform) {
    setModal(true);
    // The busy cursor while a run goes on; a close kept for the run's end follows queued, once
    // the start handler has unwound.
    guard_.enableCommands = [this](bool enabled) { AllControlsEnabled(enabled); };
    showGuardOn(guard_, this, {});
}

void InstrumentWindow::addRunButton(QToolButton* button) {
    runButtons_.push_back(button);
}

void InstrumentWindow::setStopAndExit(QToolButton* stop, QToolButton* exit) {
    StopButton = stop;
    ExitButton = exit;
    StopButton->setEnabled(false);
    connect(StopButton, &QToolButton::clicked, this, &InstrumentWindow::StopButtonClick);
    connect(ExitButton, &QToolButton::clicked, this, &InstrumentWindow::ExitButtonClick);
}

void InstrumentWindow::AllControlsEnabled(bool value) {
    for (QToolButton* b : runButtons_)
        b->setEnabled(value);
    ExitButton->setEnabled(value);
    StopButton->setEnabled(!value);
}

void InstrumentWindow::StopButtonClick() {
    stopRun();
}

void InstrumentWindow::ExitButtonClick() {
    close();
}

void InstrumentWindow::runGuarded(const std::function<void()>& body) {
    guard_.run([&] {
        body();
        runEnded();
    });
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
    if (guard_.keepClose()) {
        closeWhileRunning();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace kkm::stationcommon
