#include "StationWindow.h"

#include "controls/common/StandardIcons.h"
#include "core/port/Platform.h"
#include "core/ui/CommandGuard.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace kkm::stationcommon {

namespace {

const QSize kIconSize(24, 24);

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

QIcon toolIcon(QStyle* style, int picture, const QColor& background) {
    const QPixmap normal =
        standardIcon(style, static_cast<QStyle::StandardPixmap>(picture)).pixmap(kIconSize);
    // Greyed alike whatever the picture: its grey levels pressed towards the button's face, so
    // that a dark outline goes as light as the rest.
    QImage image = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    const int face = qGray(background.rgb());
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int v = face + (qGray(line[x]) - face) * 35 / 100;
            line[x] = qRgba(v, v, v, qAlpha(line[x]));
        }
    }
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(image), QIcon::Disabled);
    return icon;
}

QToolButton* addToolButton(QToolBar* toolbar, QStyle* style, const char* name, int picture,
                           const QString& hint) {
    auto* button = new QToolButton(toolbar);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(toolIcon(style, picture, button->palette().color(QPalette::Button)));
    button->setIconSize(kIconSize);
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

bool DeferredClose::allow(QCloseEvent* event, CommandGuard& guard, const Platform& platform) {
    if (guard.keepClose()) {
        // The running command still uses the link: the close waits until it has ended.
        event->ignore();
        return false;
    }
    if (!platform.ask(caption::Confirm, QStringLiteral("Завершить работу программы?"))) {
        event->ignore();
        return false;
    }
    return true;
}

} // namespace kkm::stationcommon
