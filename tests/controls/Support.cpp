/*
 * Implements the shared test helpers: a printable form of Rect for QTest failure messages,
 * off-screen rendering into an image filled in advance, and a paint-event counter installed as an
 * event filter.
 */
#include "Support.h"

#include <QEvent>
#include <QWidget>

namespace kkm {
// qstrdup allocates with new[], and QTest frees the string after printing a failed comparison.
char* toString(const Rect& r) {
    return qstrdup(QString("(%1, %2, %3, %4)")
                       .arg(r.left)
                       .arg(r.top)
                       .arg(r.right)
                       .arg(r.bottom)
                       .toUtf8()
                       .constData());
}
} // namespace kkm

namespace testing_support {

QImage Render(QWidget& widget, const QColor& fill) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(fill);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

PaintCounter::PaintCounter(QWidget* widget) {
    widget->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Paint)
        ++count;
    // Returning false lets the paint event still reach the widget.
    return false;
}

} // namespace testing_support
