#pragma once

#include "controls/common/Rect.h"

#include <QColor>

class QPainter;

namespace kkm {

// Fills the pixels of `rect` (right and bottom exclusive) with one colour, as a rectangle drawn
// with a one-pixel pen and a solid brush of that colour. An empty rectangle draws nothing.
void fillSolidRect(QPainter& painter, const Rect& rect, const QColor& color);

} // namespace kkm
