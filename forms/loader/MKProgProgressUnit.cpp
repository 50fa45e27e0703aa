/*
 * Shows the progress of a loader operation in a small tool window that stays on top of its owner
 * without blocking it. Callers set the caption and range, move the gauge through OnProgress or
 * setPosition, and finish with closeWindow. OnProgress also runs the processEvents hook, so the
 * window repaints while the caller's own loop holds the thread. CloseAllowed, read through
 * FormCloseQuery, gates both closeEvent and reject, so while it is False even closeWindow is
 * refused.
 */
#include "MKProgProgressUnit.h"

#include "controls/common/Color.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QVBoxLayout>

namespace kkm {

// The processEvents hook defaults to QCoreApplication::processEvents; a caller may replace it or
// set it empty, and OnProgress then skips the call.
TMKProgProgressForm::TMKProgProgressForm(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      processEvents([] { QCoreApplication::processEvents(); }) {
    setObjectName(QStringLiteral("MKProgProgressForm"));
    setModal(false);
    setFixedSize(254, 65);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Panel1);

    // The gauge starts at 0 of 0..100 until a caller sets its own range.
    Gauge = new GaugeBar(Panel1);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setFixedSize(209, 22);
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    // A plain progress bar in the gauge's blue (clBlue), its percentage centred on it.
    Gauge->setAlignment(Qt::AlignCenter);
    QPalette bar = Gauge->palette();
    bar.setColor(QPalette::Highlight, colorFromBgr(0xFF0000));
    Gauge->setPalette(bar);
    auto* inner = new QVBoxLayout(Panel1);
    inner->addWidget(Gauge, 0, Qt::AlignCenter);
}

void TMKProgProgressForm::setGaugeVisible(bool visible) {
    Gauge->setVisible(visible);
}

void TMKProgProgressForm::setRange(int min, int max) {
    Gauge->setMinimum(min);
    Gauge->setMaximum(max);
}

void TMKProgProgressForm::setPosition(int position) {
    // A position past either end shows the full or the empty bar.
    Gauge->setPosition(position);
}

// The range is set before the position, so the position is measured against the new bounds rather
// than the previous call's.
void TMKProgProgressForm::OnProgress(int Min, int Max, int Position) {
    Gauge->setMinimum(Min);
    Gauge->setMaximum(Max);
    setPosition(Position);
    if (processEvents)
        processEvents();
}

// Centres on the owner's frame. For example, an owner frame centred at (500, 400) puts this 254×65
// window's top-left at (500 − 127, 400 − 32) = (373, 368). With no owner the window opens wherever
// the system places it.
void TMKProgProgressForm::showWindow() {
    if (QWidget* owner = parentWidget()) {
        const QRect r = owner->frameGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
    show();
}

void TMKProgProgressForm::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        QDialog::closeEvent(event);
    else
        event->ignore();
}

// Escape reaches a QDialog as reject, so this override makes Escape obey CloseAllowed just as the
// close box does.
void TMKProgProgressForm::reject() {
    if (FormCloseQuery())
        QDialog::reject();
}

} // namespace kkm
