#pragma once

#include <QString>

namespace kkm {

// The loaders' progress window as the loaders and writers drive it: a small window that stays on
// top of the main window without blocking it while the programmer works, and that refuses to be
// closed while CloseAllowed is False.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    virtual void setCloseAllowed(bool allowed) = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual void setGaugeVisible(bool visible) = 0;
    virtual void setRange(int min, int max) = 0;
    virtual void setPosition(int position) = 0;
    // The programmer link's progress callback: minimum, maximum and position of the gauge, in
    // that order, then the pending window messages are processed.
    virtual void OnProgress(int Min, int Max, int Position) = 0;
    // Shows the window (not modal) on top of its owner.
    virtual void showWindow() = 0;
    virtual void closeWindow() = 0;
};

// The warning before the service firmware is loaded. It is shown modally and stores the state of
// its "do not warn again" box in the INI file itself.
class WarningDialog {
public:
    virtual ~WarningDialog() = default;
    // True when the user answered "Да".
    virtual bool confirm() = 0;
};

} // namespace kkm
