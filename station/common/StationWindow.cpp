#include "StationWindow.h"

#include "core/ui/Prompter.h"
#include "forms/common/CommandGuard.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace kkm::stationcommon {

namespace {

const char* const kMarkedStyle =
    "QToolButton { background-color: #ffd84a; border: 2px solid #c02020; border-radius: 3px; }";

} // namespace

QMenu* addNamedMenu(QMenuBar* bar, const char* name, const QString& title) {
    QMenu* m = bar->addMenu(title);
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    return m;
}

QAction* addNamedItem(QMenu* menu, const QString& name, const QString& title) {
    QAction* a = menu->addAction(title);
    a->setObjectName(name);
    return a;
}

QToolBar* addDockToolbar(QWidget* dock, bool stretchAfter) {
    auto* dockLayout = new QHBoxLayout(dock);
    dockLayout->setContentsMargins(2, 1, 2, 1);
    auto* toolbar = new QToolBar(dock);
    toolbar->setObjectName(QStringLiteral("Toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(24, 24));
    dockLayout->addWidget(toolbar);
    if (stretchAfter)
        dockLayout->addStretch();
    return toolbar;
}

QToolButton* addToolButton(QToolBar* toolbar, QStyle* style, const char* name, int picture,
                           const QString& hint) {
    auto* button = new QToolButton(toolbar);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(style->standardIcon(static_cast<QStyle::StandardPixmap>(picture)));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 36);
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setProperty("marked", false);
    toolbar->addWidget(button);
    return button;
}

void markButton(QToolButton* button, bool on) {
    button->setProperty("marked", on);
    button->setStyleSheet(on ? QString::fromLatin1(kMarkedStyle) : QString());
    button->setEnabled(false);
}

void InstrumentItems::attach(std::initializer_list<QAction*> items,
                             std::function<void(QDialog*)> show) {
    items_.assign(items);
    for (QAction* a : items_) {
        a->setEnabled(false); // until its window is attached
        QObject::connect(a, &QAction::triggered, a, [this, a, show] {
            const auto it = windows_.find(a);
            if (it != windows_.end())
                show(it->second);
        });
    }
}

void InstrumentItems::setWindow(const QString& item, QDialog* window) {
    for (QAction* a : items_) {
        if (a->objectName() == item) {
            if (window)
                windows_[a] = window;
            else
                windows_.erase(a);
            a->setEnabled(window != nullptr);
        }
    }
}

bool DeferredClose::allow(QCloseEvent* event, CommandGuard& guard, Prompter* prompter) {
    if (guard.keepClose()) {
        // The running command still uses the link: the close waits until it has ended.
        event->ignore();
        return false;
    }
    const bool yes = prompter && prompter->ask(QStringLiteral("Подтверждение"),
                                               QStringLiteral("Завершить работу программы?"));
    if (!yes) {
        event->ignore();
        return false;
    }
    return true;
}

} // namespace kkm::stationcommon
