#pragma once

#include <QIcon>
#include <QStyle>

namespace kkm {

// The standard picture `picture` as the style itself draws it, never looked up in the desktop's
// icon theme: the one place where the windows take their standard icons. So the buttons look
// alike on every bench PC, and a program's start does not search the theme's folders (thousands
// of file checks where the theme has no cache) for names it mostly does not hold.
QIcon standardIcon(const QStyle* style, QStyle::StandardPixmap picture);

} // namespace kkm
