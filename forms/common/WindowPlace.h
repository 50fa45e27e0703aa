#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kkm {

// Puts a window that is about to be shown in the middle of the screen. Placed before it is shown,
// its place is known at once, so that the boxes it opens next centre on it rather than on where a
// window manager has yet to put it.
inline void centreOnScreen(QWidget& window) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
}

// The width at which a window manager's title bar shows the whole caption of `window`: the
// caption in a bold title font somewhat larger than the window's own, and room for the frame's
// icon and buttons. For the small windows whose width is theirs to choose.
inline int captionWidth(const QWidget& window) {
    QFont title = window.font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.3);
    const QFontMetrics metrics(title);
    return metrics.horizontalAdvance(window.windowTitle()) + 5 * metrics.height();
}

} // namespace kkm
