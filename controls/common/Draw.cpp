/*
 * Fills a rectangle with one colour, drawing nothing for empty rectangles.
 */
#include "controls/common/Draw.h"

#include <QPainter>

namespace kkm {

void fillSolidRect(QPainter& painter, const Rect& rect, const QColor& color) {
    if (!rect.isEmpty())
        painter.fillRect(rect.toQRect(), color);
}

} // namespace kkm
