/*
 * Returns the standard icon `picture` as drawn by `widget`'s style; `widget` must not be null.
 */
#include "StandardIcons.h"

#include <QWidget>

namespace kkm {

QIcon standardIcon(QStyle::StandardPixmap picture, const QWidget* widget) {
    return widget->style()->standardIcon(picture);
}

} // namespace kkm
