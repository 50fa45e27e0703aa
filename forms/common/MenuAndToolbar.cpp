/*
 * Builders for menus and toolbars that give each object they create an object name, so that it can
 * later be found by name. Menus and items are appended to their parent. The dock toolbar gets a
 * new horizontal layout on its dock. Buttons are appended to the toolbar as widgets.
 */
#include "MenuAndToolbar.h"

#include "controls/common/StandardIcons.h"

#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

namespace kkm {

QMenu* addNamedMenu(QMenuBar* bar, QAnyStringView name, const QString& title) {
    QMenu* menu = bar->addMenu(title);
    menu->setObjectName(name);
    // The menu action is the entry shown in the bar and what disabling a whole menu switches, so
    // it carries the same name as the menu.
    menu->menuAction()->setObjectName(name);
    return menu;
}

QAction* addNamedItem(QMenu* menu, QAnyStringView name, const QString& title) {
    QAction* item = menu->addAction(title);
    item->setObjectName(name);
    return item;
}

QToolBar* addDockToolbar(QWidget* dock, QSize iconSize, bool keepLeft) {
    // This sets the dock's layout, so the dock must not have one yet; Qt refuses a second layout
    // and warns.
    auto* dockLayout = new QHBoxLayout(dock);
    dockLayout->setContentsMargins(2, 1, 2, 1);
    auto* toolbar = new QToolBar(dock);
    toolbar->setObjectName(QStringLiteral("Toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(iconSize);
    dockLayout->addWidget(toolbar);
    // With the stretch after it, the toolbar keeps its own width at the left. Without it, the
    // toolbar fills the row.
    if (keepLeft)
        dockLayout->addStretch();
    return toolbar;
}

QToolButton* addToolButton(QToolBar* toolbar, QAnyStringView name, const QIcon& icon,
                           const QString& hint, const ToolButtonLook& look) {
    auto* button = new QToolButton(toolbar);
    button->setObjectName(name);
    button->setIcon(icon);
    // An empty size in the look leaves the toolbar's icon size or the button's own size hint in
    // place.
    if (!look.icon.isEmpty())
        button->setIconSize(look.icon);
    if (!look.size.isEmpty())
        button->setFixedSize(look.size);
    button->setAutoRaise(look.autoRaise);
    button->setToolTip(hint);
    // addWidget wraps the button in a QWidgetAction; WindowCommands switches such buttons through
    // the widget.
    toolbar->addWidget(button);
    return button;
}

QToolButton* addToolButton(QToolBar* toolbar, QAnyStringView name, QStyle::StandardPixmap picture,
                           const QString& hint, const ToolButtonLook& look) {
    // The icon comes from the toolbar's own style, so `toolbar` must not be null.
    return addToolButton(toolbar, name, standardIcon(toolbar->style(), picture), hint, look);
}

} // namespace kkm
