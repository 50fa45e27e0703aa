#pragma once

#include "forms/common/MenuAndToolbar.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <map>
#include <vector>

class QAction;
class QCloseEvent;
class QColor;
class QDialog;
class QIcon;
class QStyle;
class QToolBar;
class QToolButton;
class QWidget;

namespace kkm {
class CommandGuard;
struct Platform;
} // namespace kkm

namespace kkm::stationcommon {

// The station windows' menus are named as every window's are.
using kkm::addNamedItem;
using kkm::addNamedMenu;

// The toolbar in its dock `dock`, in a row with margins; `stretchAfter` keeps it at the left.
QToolBar* addDockToolbar(QWidget* dock, bool stretchAfter);

// The standard picture `picture` of `style` at toolbar size, with a greyed form of its own for a
// disabled button on a face of colour `background`.
QIcon toolIcon(QStyle* style, int picture, const QColor& background);
// A toolbar button named `name` with the standard picture `picture` of `style`, unmarked.
QToolButton* addToolButton(QToolBar* toolbar, QStyle* style, const char* name, int picture,
                           const QString& hint);

// The running command's button stands out (property "marked") or no longer; either way it stays
// disabled like the others, so that a click cannot start a second command on the link.
void markButton(QToolButton* button, bool on);

// The instrument items of a station's menu: each stays disabled until its window is attached, and
// then shows that window through `show` (modally, as a command of its own).
class InstrumentItems {
public:
    void attach(std::initializer_list<QAction*> items, std::function<void(QDialog*)> show);
    // The window of the item named `item`; none disables the item again.
    void setWindow(const QString& item, QDialog* window);

private:
    std::vector<QAction*> items_;
    std::map<QAction*, QDialog*> windows_;
};

// A station window closes only once its running command has ended, and only when the operator
// confirms it.
class DeferredClose {
public:
    // From closeEvent: true when the window may close now. While a command runs the close is kept
    // by `guard` for the command's end; then, and when the operator says No, the event is ignored.
    static bool allow(QCloseEvent* event, CommandGuard& guard, const Platform& platform);
};

} // namespace kkm::stationcommon
