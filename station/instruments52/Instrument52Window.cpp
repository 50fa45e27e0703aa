/*
 * Base of the 52TR instrument windows: it sets up the shared window as a fixed-size dialog, owns
 * the run's session on the given context and profile, and lays out the toolbar dock and the bevel
 * beneath it.
 */
#include "station/instruments52/Instrument52Window.h"

#include <QFrame>
#include <QToolBar>

namespace kkm::station {

// context.platform is dereferenced here, so it must be set.
Instrument52Window::Instrument52Window(const InstrumentContext& context,
                                       const InstrumentProfile& profile, QWidget* parent)
    : stationcommon::InstrumentWindow(*context.platform, parent,
                                      Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                          Qt::WindowCloseButtonHint,
                                      {QSize(23, 22), QSize(), false}),
      session_(context, profile) {}

QToolBar* Instrument52Window::addDock(int height) {
    auto* dock = new QWidget(this);
    dock->setObjectName(QStringLiteral("Dock"));
    // The dock and the bar take width() as it is now, so the window's size has to be fixed before
    // this call.
    dock->setGeometry(0, 0, width(), height);
    auto* bar = new QToolBar(dock);
    bar->setObjectName(QStringLiteral("Toolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(16, 16));
    bar->setGeometry(0, 0, width(), height);
    return bar;
}

QFrame* Instrument52Window::addBevel(const char* name, int height) {
    auto* bevel = new QFrame(this);
    bevel->setObjectName(QString::fromLatin1(name));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(0, 28, width(), height);
    return bevel;
}

} // namespace kkm::station
