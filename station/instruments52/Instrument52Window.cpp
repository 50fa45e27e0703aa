#include "station/instruments52/Instrument52Window.h"

#include <QFrame>
#include <QToolBar>
#include <QToolButton>

namespace kkm::station {

Instrument52Window::Instrument52Window(const InstrumentContext& context,
                                       const InstrumentProfile& profile, QWidget* parent)
    : stationcommon::InstrumentWindow(*context.platform, parent,
                                      Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                          Qt::WindowCloseButtonHint),
      session_(context, profile) {}

QToolBar* Instrument52Window::addDock(int height) {
    auto* dock = new QWidget(this);
    dock->setObjectName(QStringLiteral("Dock"));
    dock->setGeometry(0, 0, width(), height);
    auto* bar = new QToolBar(dock);
    bar->setObjectName(QStringLiteral("Toolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(16, 16));
    bar->setGeometry(0, 0, width(), height);
    return bar;
}

QToolButton* Instrument52Window::addButton(QToolBar* bar, const char* name, const QString& hint,
                                           QStyle::StandardPixmap picture) {
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setIcon(style()->standardIcon(picture));
    b->setFixedSize(23, 22);
    bar->addWidget(b);
    return b;
}

QToolButton* Instrument52Window::addRunButton(QToolBar* bar, const char* name, const QString& hint,
                                              QStyle::StandardPixmap picture) {
    QToolButton* b = addButton(bar, name, hint, picture);
    InstrumentWindow::addRunButton(b);
    return b;
}

void Instrument52Window::addStopAndExit(QToolBar* bar) {
    QToolButton* stop =
        addButton(bar, "StopButton", QStringLiteral("Остановить"), QStyle::SP_MediaStop);
    bar->addSeparator();
    QToolButton* exit =
        addButton(bar, "ExitButton", QStringLiteral("Выход"), QStyle::SP_DialogCloseButton);
    setStopAndExit(stop, exit);
}

QFrame* Instrument52Window::addBevel(const char* name, int height) {
    auto* bevel = new QFrame(this);
    bevel->setObjectName(QString::fromLatin1(name));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(0, 28, width(), height);
    return bevel;
}

} // namespace kkm::station
