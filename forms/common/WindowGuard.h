#pragma once

#include "core/ui/CommandGuard.h"

#include <QString>

#include <functional>

class QStatusBar;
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

} // namespace kkm
