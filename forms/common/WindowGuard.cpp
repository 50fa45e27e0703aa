#include "WindowGuard.h"

#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

namespace kkm {

QString closePendingText() {
    return QStringLiteral("Окно закроется после завершения операции ...");
}

void showGuardOn(CommandGuard& guard, QWidget* window, std::function<void(const QString&)> note) {
    QPointer<QWidget> w(window);
    guard.showWorking = [w](bool working) {
        if (!w)
            return;
        if (working)
            w->setCursor(Qt::BusyCursor);
        else
            w->unsetCursor();
    };
    guard.showClosePending = [note = std::move(note)](bool pending) {
        if (note)
            note(pending ? closePendingText() : QString());
    };
    guard.closeNow = [w] {
        if (w)
            QTimer::singleShot(0, w, [w] {
                if (w)
                    w->close();
            });
    };
}

std::function<void(const QString&)> statusBarNote(QStatusBar* bar) {
    QPointer<QStatusBar> b(bar);
    return [b](const QString& text) {
        if (!b)
            return;
        if (text.isEmpty())
            b->clearMessage();
        else
            b->showMessage(text);
    };
}

} // namespace kkm
