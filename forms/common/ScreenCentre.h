#pragma once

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

} // namespace kkm
