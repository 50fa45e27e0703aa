#include "StandardIcons.h"

#include <QGuiApplication>

namespace kkm {

QIcon standardIcon(const QStyle* style, QStyle::StandardPixmap picture) {
    // The styles consult the icon theme only while the application takes the desktop's settings;
    // for this one call it does not, and afterwards it does as before.
    const bool aware = QGuiApplication::desktopSettingsAware();
    QGuiApplication::setDesktopSettingsAware(false);
    QIcon icon = style->standardIcon(picture);
    QGuiApplication::setDesktopSettingsAware(aware);
    return icon;
}

} // namespace kkm
