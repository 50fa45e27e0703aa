/*
 * Ties a CommandGuard to a Qt window by filling in its callbacks. showGuardOn sets the busy
 * cursor, the close-pending note and a queued close. WindowCommands sets enableCommands to switch
 * the registered menus, toolbars, controls and stops. Each callback holds QPointers, so it does
 * nothing once its window, status bar or WindowCommands is gone. A window's closeEvent asks
 * closeKept whether the guard keeps the close.
 */
#include "WindowGuard.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWidget>
#include <QWidgetAction>

#include <algorithm>

namespace kkm {

QString closePendingText() {
    return QStringLiteral("Окно закроется после завершения операции ...");
}

void showGuardOn(CommandGuard& guard, QWidget* window, std::function<void(const QString&)> note) {
    // The guard can outlive the window. The QPointer turns null when the window is destroyed.
    QPointer<QWidget> w(window);
    guard.showWorking = [w](bool working) {
        if (!w)
            return;
        if (working)
            w->setCursor(Qt::BusyCursor);
        else
            w->unsetCursor();
    };
    // An empty `note` leaves the kept close unshown. Passing false sends an empty text, which
    // clears the note.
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

// A false return lets the window's closeEvent go on with its normal close.
bool closeKept(CommandGuard& guard, QCloseEvent* event) {
    if (!guard.keepClose())
        return false;
    event->ignore();
    return true;
}

WindowCommands::WindowCommands(CommandGuard& guard, QWidget* window) : QObject(window) {
    // The guard may outlive this object, so the callback holds a QPointer, not `this`.
    guard.enableCommands = [self = QPointer<WindowCommands>(this)](bool enabled) {
        if (self)
            self->setEnabled(enabled);
    };
}

WindowCommands& wireCommands(CommandGuard& guard, QWidget* window) {
    // The window is this object's QObject parent, so the reference stays valid as long as the
    // window does.
    return *new WindowCommands(guard, window);
}

WindowCommands& WindowCommands::itemsOf(QMenu* menu) {
    // Only the menu is stored, not its items, so items added later are found when setEnabled walks
    // it.
    menus_.emplace_back(menu);
    return *this;
}

WindowCommands& WindowCommands::wholeMenu(QMenu* menu) {
    // Disabling the menu action greys the title in the bar and stops the menu from opening.
    return control(menu->menuAction());
}

WindowCommands& WindowCommands::buttonsOf(QToolBar* toolbar) {
    toolbars_.emplace_back(toolbar);
    return *this;
}

WindowCommands& WindowCommands::control(QWidget* widget) {
    controls_.emplace_back(widget);
    return *this;
}

WindowCommands& WindowCommands::control(QAction* action) {
    controls_.emplace_back(action);
    return *this;
}

WindowCommands& WindowCommands::stop(QWidget* widget) {
    stops_.emplace_back(widget);
    return *this;
}

WindowCommands& WindowCommands::except(QObject* control) {
    excepted_.push_back(control);
    return *this;
}

// Excepted entries are compared by address only and never dereferenced. Stops are excluded too, so
// a stop on a handed-over toolbar only gets the reverse switching.
bool WindowCommands::switched(const QObject* control) const {
    const auto is = [control](const auto& other) { return other == control; };
    return std::none_of(excepted_.begin(), excepted_.end(), is) &&
           std::none_of(stops_.begin(), stops_.end(), is);
}

void WindowCommands::setEnabled(bool enabled) {
    for (const QPointer<QMenu>& menu : menus_) {
        if (!menu)
            continue;
        for (QAction* item : menu->actions()) {
            if (!item->isSeparator() && switched(item))
                item->setEnabled(enabled);
        }
    }
    for (const QPointer<QToolBar>& toolbar : toolbars_) {
        if (!toolbar)
            continue;
        for (QAction* action : toolbar->actions()) {
            if (action->isSeparator())
                continue;
            // A widget placed on the toolbar is switched itself, a plain action through its button.
            if (qobject_cast<QWidgetAction*>(action)) {
                QWidget* widget = toolbar->widgetForAction(action);
                if (widget && switched(widget) && switched(action))
                    widget->setEnabled(enabled);
            } else if (switched(action)) {
                action->setEnabled(enabled);
            }
        }
    }
    // Explicit controls are switched without the except and stop check. Destroyed ones give null
    // casts and are skipped.
    for (const QPointer<QObject>& control : controls_) {
        if (auto* widget = qobject_cast<QWidget*>(control))
            widget->setEnabled(enabled);
        else if (auto* action = qobject_cast<QAction*>(control))
            action->setEnabled(enabled);
    }
    // setEnabled(false) turns the commands off and the stops on; setEnabled(true) does the
    // reverse.
    for (const QPointer<QWidget>& stop : stops_) {
        if (stop)
            stop->setEnabled(!enabled);
    }
}

} // namespace kkm
