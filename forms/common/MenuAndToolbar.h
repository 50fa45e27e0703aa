#pragma once

#include <QAnyStringView>
#include <QSize>
#include <QString>
#include <QStyle>

class QAction;
class QIcon;
class QMenu;
class QMenuBar;
class QToolBar;
class QToolButton;
class QWidget;

namespace kkm {

// A menu of `bar` titled `title`, the menu and its menu action both named `name`.
QMenu* addNamedMenu(QMenuBar* bar, QAnyStringView name, const QString& title);
// An item of `menu` titled `title` and named `name`.
QAction* addNamedItem(QMenu* menu, QAnyStringView name, const QString& title);

// A fixed toolbar named "Toolbar" in its dock `dock`, in a row with margins, its pictures at
// `iconSize`; `keepLeft` keeps it at the dock's left rather than letting it take the dock's width.
QToolBar* addDockToolbar(QWidget* dock, QSize iconSize, bool keepLeft);

// How a window draws its toolbar buttons.
struct ToolButtonLook {
    QSize size; // empty: the button's own
    QSize icon; // empty: the toolbar's
    bool autoRaise = true;
};

// A button named `name` with the picture `icon` and the hint `hint`, at the end of `toolbar`.
QToolButton* addToolButton(QToolBar* toolbar, QAnyStringView name, const QIcon& icon,
                           const QString& hint, const ToolButtonLook& look = {});
// The same with the standard picture `picture` as the toolbar's style draws it (standardIcon).
QToolButton* addToolButton(QToolBar* toolbar, QAnyStringView name, QStyle::StandardPixmap picture,
                           const QString& hint, const ToolButtonLook& look = {});

} // namespace kkm
