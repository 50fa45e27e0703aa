#pragma once

#include "core/ui/CommandGuard.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QCloseEvent;
class QMenu;
class QStatusBar;
class QToolBar;
class QWidget;

namespace kkm {

// What the status line says while a close waits for the running command.
QString closePendingText();

// Shows `guard` on `window`: the busy cursor over the window while a command runs, the kept close
// told through `note` (the text, then an empty text when it is done), and the close itself queued
// for `window` once the command has ended, so that the command's caller has unwound first.
void showGuardOn(CommandGuard& guard, QWidget* window, std::function<void(const QString&)> note);

// A note shown as the temporary message of `bar`, cleared with an empty text.
std::function<void(const QString&)> statusBarNote(QStatusBar* bar);

// From a window's closeEvent: true while a command runs, the close then kept by `guard` for the
// command's end and `event` ignored.
bool closeKept(CommandGuard& guard, QCloseEvent* event);

// The commands of a window, handed once to its guard: the guard switches them off as a command
// starts and on again when it has ended, and the window's stops (a Stop button) the other way
// round. A menu or a toolbar handed over stands for every item on it, also one added to it later;
// an item excepted is left as it is (Exit, the help).
class WindowCommands : public QObject {
public:
    // The commands of `window` (which owns this), switched by `guard` from now on.
    WindowCommands(CommandGuard& guard, QWidget* window);

    // Every item of `menu` (separators aside).
    WindowCommands& itemsOf(QMenu* menu);
    // `menu` as a whole: its title in the menu bar, and so all that it holds.
    WindowCommands& wholeMenu(QMenu* menu);
    // Every button and action on `toolbar` (separators aside).
    WindowCommands& buttonsOf(QToolBar* toolbar);
    WindowCommands& control(QWidget* widget);
    WindowCommands& control(QAction* action);
    // A control enabled only while a command runs; also one on a toolbar handed over.
    WindowCommands& stop(QWidget* widget);
    // An item of a menu or a toolbar handed over that stays as it is.
    WindowCommands& except(QObject* control);

    // The commands enabled and the stops disabled, or the other way round.
    void setEnabled(bool enabled);

private:
    bool switched(const QObject* control) const;

    std::vector<QPointer<QMenu>> menus_;
    std::vector<QPointer<QToolBar>> toolbars_;
    std::vector<QPointer<QObject>> controls_;
    std::vector<QPointer<QWidget>> stops_;
    std::vector<const QObject*> excepted_;
};

// A new WindowCommands of `window`, owned by it and switched by `guard`: the window hands its
// commands to it once, at construction.
WindowCommands& wireCommands(CommandGuard& guard, QWidget* window);

} // namespace kkm
