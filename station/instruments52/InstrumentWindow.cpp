/*
 * Base dialog of the instrument windows: builds the toolbar of run buttons, Stop and Exit, and
 * hands their switching to a CommandGuard. While a run goes on, the run buttons and Exit are off
 * and Stop is on. Start handlers put their work in runGuarded and call workDone before telling the
 * result. A close or Esc while the guard keeps closes sets the session's abort flag instead, and
 * the run sees it through stopped().
 */
#include "station/instruments52/InstrumentWindow.h"

#include "forms/common/WindowGuard.h"

#include <QCloseEvent>
#include <QFrame>
#include <QToolBar>
#include <QToolButton>

namespace kkm::station {

InstrumentWindow::InstrumentWindow(const InstrumentContext& context,
                                   const InstrumentProfile& profile, QWidget* parent)
    : QDialog(parent), session_(context, profile) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    // The run's buttons and Exit off while a run goes on, Stop on; the busy cursor; a close kept
    // for the run's end follows queued, once the start handler has unwound.
    guard_.enableCommands = [this](bool enabled) { AllControlsEnabled(enabled); };
    showGuardOn(guard_, this, {});
}

QToolBar* InstrumentWindow::addDock(int height) {
    auto* dock = new QWidget(this);
    dock->setObjectName(QStringLiteral("Dock"));
    dock->setGeometry(0, 0, width(), height);
    auto* bar = new QToolBar(dock);
    bar->setObjectName(QStringLiteral("Toolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(16, 16));
    bar->setGeometry(0, 0, width(), height);
    return bar;
}

QToolButton* InstrumentWindow::addButton(QToolBar* bar, const char* name, const QString& hint,
                                         QStyle::StandardPixmap picture) {
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setIcon(style()->standardIcon(picture));
    b->setFixedSize(23, 22);
    bar->addWidget(b);
    return b;
}

QToolButton* InstrumentWindow::addRunButton(QToolBar* bar, const char* name, const QString& hint,
                                            QStyle::StandardPixmap picture) {
    QToolButton* b = addButton(bar, name, hint, picture);
    // Recorded so that AllControlsEnabled can switch every run button together.
    runButtons_.push_back(b);
    return b;
}

void InstrumentWindow::addStopAndExit(QToolBar* bar) {
    StopButton = addButton(bar, "StopButton", QStringLiteral("Остановить"), QStyle::SP_MediaStop);
    // Stays off until the guard turns it on for a run.
    StopButton->setEnabled(false);
    bar->addSeparator();
    ExitButton =
        addButton(bar, "ExitButton", QStringLiteral("Выход"), QStyle::SP_DialogCloseButton);
    connect(StopButton, &QToolButton::clicked, this, &InstrumentWindow::StopButtonClick);
    connect(ExitButton, &QToolButton::clicked, this, &InstrumentWindow::ExitButtonClick);
}

QFrame* InstrumentWindow::addBevel(const char* name, int height) {
    auto* bevel = new QFrame(this);
    bevel->setObjectName(QString::fromLatin1(name));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(0, 28, width(), height);
    return bevel;
}

void InstrumentWindow::AllControlsEnabled(bool value) {
    for (QToolButton* b : runButtons_)
        b->setEnabled(value);
    ExitButton->setEnabled(value);
    StopButton->setEnabled(!value);
}

void InstrumentWindow::StopButtonClick() {
    // Only sets the flag; the run ends when it next checks stopped().
    session_.stop();
}

void InstrumentWindow::ExitButtonClick() {
    // close() goes through closeEvent, so the guard still decides whether the window closes.
    close();
}

void InstrumentWindow::runGuarded(const std::function<void()>& body) {
    guard_.run(body);
}

void InstrumentWindow::tell(const QString& caption, const QString& text, MessageIcon icon) {
    session_.platform().tell(caption, text, icon);
}

void InstrumentWindow::reject() {
    // Esc comes here. If the guard keeps the close, this sets abort and leaves the dialog open, as
    // closeEvent does.
    if (guard_.keepClose()) {
        session_.abort();
        return;
    }
    QDialog::reject();
}

void InstrumentWindow::closeEvent(QCloseEvent* event) {
    if (guard_.keepClose()) {
        session_.abort();
        // Ignoring the event keeps the window open, while the abort flag makes the run end.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace kkm::station
