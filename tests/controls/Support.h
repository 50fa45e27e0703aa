#pragma once

#include "controls/common/Rect.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

class QWidget;

namespace kkm {
// Lets QCOMPARE print rectangles.
char* toString(const Rect& rect);
} // namespace kkm

namespace testing_support {

// Paints `widget` alone into an image filled with `fill` first, so that pixels the widget leaves
// unpainted keep that colour.
QImage Render(QWidget& widget, const QColor& fill);

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget);
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace testing_support
