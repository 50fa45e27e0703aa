#pragma once

#include <QIcon>
#include <QStyle>

class QWidget;

namespace kkm {

// The standard picture `picture` as `widget`'s style draws it: the one place where the windows
// take their standard icons.
QIcon standardIcon(QStyle::StandardPixmap picture, const QWidget* widget);

} // namespace kkm
