/*
 * A QFrame that paints its own fill and up to two bevel rings. Each setter stores its value and
 * asks for a repaint.
 */
#include "station/instruments52/BevelPanel.h"

#include <QPainter>
#include <qdrawutil.h>

namespace kkm::station {

BevelPanel::BevelPanel(QWidget* parent) : QFrame(parent) {}

void BevelPanel::SetBevelInner(Bevel b) {
    inner_ = b;
    update();
}

void BevelPanel::SetBevelOuter(Bevel b) {
    outer_ = b;
    update();
}

void BevelPanel::SetBevelWidth(int w) {
    bevelWidth_ = w;
    update();
}

void BevelPanel::SetColor(const QColor& c) {
    colour_ = c;
    update();
}

void BevelPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, colour_);
    // Each drawn bevel shrinks the rectangle by the bevel width, so the inner ring sits inside the
    // outer one. For example, a 40x20 panel with width 1 draws the inner ring on 38x18. A None
    // outer bevel does not shrink the rectangle, so the inner ring then lies on the edge.
    auto bevel = [&](Bevel b) {
        if (b == Bevel::None)
            return;
        qDrawShadeRect(&p, r, palette(), b == Bevel::Lowered, bevelWidth_, 0);
        r.adjust(bevelWidth_, bevelWidth_, -bevelWidth_, -bevelWidth_);
    };
    bevel(outer_);
    bevel(inner_);
}

} // namespace kkm::station
