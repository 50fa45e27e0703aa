/*
 * Computes the eight segment rectangles of a seven-segment digit from the widget's size and paints
 * TDigit with them: a background fill, then each segment in the lit or unlit colour. Setters store
 * their value and schedule a repaint. The rectangles are recomputed on every paint, so a resize
 * needs no other step.
 */
#include "controls/digit/Digit.h"

#include "controls/common/Color.h"
#include "controls/common/Draw.h"

#include <QPainter>
#include <QResizeEvent>

namespace kkm {

std::array<SegmentRect, 8> DigitSegmentRects(int width, int height) {
    // The height is split into ninths. Height 100 gives u = 11, so A spans y 1 to 11, G spans 44
    // to 55 and D spans 88 to 99.
    const int u = height / 9;
    // Width 100 gives b = 90 / 5 = 18, so the horizontal segments span x 18 to 72 and the dot
    // spans x 92 to 98.
    const int b = ((width / 10) * 9) / 5;
    return {{
        {Segment::A, {b, 1, 4 * b, u}},
        {Segment::G, {b, 4 * u, 4 * b, 5 * u}},
        {Segment::D, {b, 8 * u, 4 * b, 9 * u}},
        {Segment::F, {1, u, b + 1, 4 * u}},
        {Segment::B, {4 * b, u, 5 * b, 4 * u}},
        {Segment::E, {1, 5 * u, b + 1, 8 * u}},
        {Segment::C, {4 * b, 5 * u, 5 * b, 8 * u}},
        {Segment::H, {(width / 10) * 9 + 2, 8 * u, width - 2, 9 * u}},
    }};
}

TDigit::TDigit(QWidget* owner)
    : QWidget(owner), m_bgColor(colorFromBgr(0x000000)), m_setColor(colorFromBgr(0x008000)),
      m_resetColor(colorFromBgr(0x808080)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(100, 100);
}

void TDigit::SetLit(kkm::Segment segment, bool lit) {
    m_segments[int(segment)] = lit;
    update();
}

void TDigit::SetBG_Color(const QColor& color) {
    m_bgColor = color;
    update();
}

void TDigit::SetSet_Color(const QColor& color) {
    m_setColor = color;
    update();
}

void TDigit::SetReset_Color(const QColor& color) {
    m_resetColor = color;
    update();
}

void TDigit::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background starts one pixel inside the top-left corner.
    fillSolidRect(painter, {1, 1, width(), height()}, m_bgColor);
    for (const SegmentRect& s : DigitSegmentRects(width(), height()))
        fillSolidRect(painter, s.rect, IsLit(s.segment) ? m_setColor : m_resetColor);
}

void TDigit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateGeometry();
}

} // namespace kkm
