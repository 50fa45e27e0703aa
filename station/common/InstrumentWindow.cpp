/*
 * Base dialog of the instrument windows. It builds toolbar buttons in the family's look and keeps
 * the run buttons in a list. Its CommandGuard switches them through AllControlsEnabled around each
 * run. Runs go through runGuarded, and Stop and close requests during a run reach the subclass
 * through stopRun and closeWhileRunning.
 */
#include "station/common/InstrumentWindow.h"

#include "controls/common/StandardIcons.h"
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
    guard_.enableCommands = [this](bool enabled) { AllControlsEnabled(enabled); };
    showGuardOn(guard_, this, {});
}

QToolButton* InstrumentWindow::addToolButton(QToolBar* bar, const char* name, const QString& hint,
                                             QStyle::StandardPixmap picture) {
    // Parented to the toolbar, which then owns it.
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setIcon(standardIcon(style(), picture));
    // An empty icon size keeps the style's default.
    if (!look_.icon.isEmpty())
        b->setIconSize(look_.icon);
    b->setFixedSize(look_.size);
    b->setAutoRaise(look_.autoRaise);
    bar->addWidget(b);
    return b;
}

QToolButton* InstrumentWindow::addRunButton(QToolBar* bar, const char* name, const QString& hint,
                                            QStyle::StandardPixmap picture) {
    QToolButton* b = addToolButton(bar, name, hint, picture);
    runButtons_.push_back(b);
    return b;
}

void InstrumentWindow::addStopAndExit(QToolBar* bar) {
    StopButton =
        addToolButton(bar, "StopButton", QStringLiteral("Остановить"), QStyle::SP_MediaStop);
    // Disabled until the guard enables it for a run.
    StopButton->setEnabled(false);
    bar->addSeparator();
    ExitButton =
        addToolButton(bar, "ExitButton", QStringLiteral("Выход"), QStyle::SP_DialogCloseButton);
    connect(StopButton, &QToolButton::clicked, this, &InstrumentWindow::StopButtonClick);
    connect(ExitButton, &QToolButton::clicked, this, &InstrumentWindow::ExitButtonClick);
}

// Needs addStopAndExit to have run first, since both Stop and Exit are dereferenced here.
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
    // runEnded is handed to the guard as the step that follows every run.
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
    if (guard_.keepClose()) {
        closeWhileRunning();
        // Ignoring the event keeps the window open until the run lets go.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace kkm::stationcommon
