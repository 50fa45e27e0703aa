#include "controls/matrix/Matrix.h"

#include "controls/common/Color.h"
#include "controls/common/Draw.h"
#include "controls/matrix/MatrixFont.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

namespace kkm {

TMatrix::TMatrix(QWidget* owner)
    : QWidget(owner), m_bgColor(colorFromBgr(0x000000)), m_setColor(colorFromBgr(0x008000)),
      m_resetColor(colorFromBgr(0x808080)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(34, 55);
}

void TMatrix::SetBG_Color(const QColor& color) {
    m_bgColor = color;
    update();
}

void TMatrix::SetSet_Color(const QColor& color) {
    m_setColor = color;
    update();
}

void TMatrix::SetReset_Color(const QColor& color) {
    m_resetColor = color;
    update();
}

void TMatrix::SetSym(uint8_t code) {
    m_sym = code;
    update();
}

void TMatrix::Click() {
    emit OnClick(this);
}

void TMatrix::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const MatrixDotMetrics metrics = MatrixDotSize(width());
    // The background starts one pixel inside the top-left corner; the dots start at the corner.
    fillSolidRect(painter, {1, 1, width(), height()}, m_bgColor);
    const MatrixGlyph& glyph = MatrixFontGlyph(MatrixGlyphIndex(m_sym));
    for (int r = 0; r < MatrixRows; ++r)
        for (int c = 0; c < MatrixColumns; ++c)
            fillSolidRect(painter, MatrixDotRect(metrics, r, c),
                          glyph[r * MatrixColumns + c] ? m_setColor : m_resetColor);
}

// A click is a left press and release inside the cell; the second press of a double click
// does not count as another click.
void TMatrix::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void TMatrix::mouseDoubleClickEvent(QMouseEvent*) {
    m_pressed = false;
}

void TMatrix::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (rect().contains(event->position().toPoint()))
        Click();
}

void TMatrix::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateGeometry();
}

} // namespace kkm
