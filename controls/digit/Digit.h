#pragma once

#include "controls/common/Rect.h"

#include <QColor>
#include <QWidget>
#include <array>

namespace kkm {

// The segments of a seven-segment digit: A to G, and H, the decimal dot.
enum class Segment { A, B, C, D, E, F, G, H };

struct SegmentRect {
    Segment segment;
    Rect rect;
};

// The segment rectangles of a digit of the given size, in the order they are painted:
// A, G, D, F, B, E, C, H.
std::array<SegmentRect, 8> DigitSegmentRects(int width, int height);

// One seven-segment digit with a decimal dot, each segment lit or unlit, drawn as flat
// rectangles. Unlit segments are painted in Reset_Color; a digit whose Reset_Color equals its
// BG_Color shows only the lit segments.
class TDigit : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Seg_A READ Seg_A WRITE SetSeg_A)
    Q_PROPERTY(bool Seg_B READ Seg_B WRITE SetSeg_B)
    Q_PROPERTY(bool Seg_C READ Seg_C WRITE SetSeg_C)
    Q_PROPERTY(bool Seg_D READ Seg_D WRITE SetSeg_D)
    Q_PROPERTY(bool Seg_E READ Seg_E WRITE SetSeg_E)
    Q_PROPERTY(bool Seg_F READ Seg_F WRITE SetSeg_F)
    Q_PROPERTY(bool Seg_G READ Seg_G WRITE SetSeg_G)
    Q_PROPERTY(bool Seg_H READ Seg_H WRITE SetSeg_H)
    Q_PROPERTY(QColor BG_Color READ BG_Color WRITE SetBG_Color)
    Q_PROPERTY(QColor Set_Color READ Set_Color WRITE SetSet_Color)
    Q_PROPERTY(QColor Reset_Color READ Reset_Color WRITE SetReset_Color)

public:
    // A new digit is 100 x 100 pixels, every segment unlit, grey on black, lit in green.
    explicit TDigit(QWidget* owner = nullptr);

    bool IsLit(kkm::Segment segment) const { return m_segments[int(segment)]; }
    // Every writer repaints the digit, also when the value does not change.
    void SetLit(kkm::Segment segment, bool lit);

    bool Seg_A() const { return IsLit(kkm::Segment::A); }
    bool Seg_B() const { return IsLit(kkm::Segment::B); }
    bool Seg_C() const { return IsLit(kkm::Segment::C); }
    bool Seg_D() const { return IsLit(kkm::Segment::D); }
    bool Seg_E() const { return IsLit(kkm::Segment::E); }
    bool Seg_F() const { return IsLit(kkm::Segment::F); }
    bool Seg_G() const { return IsLit(kkm::Segment::G); }
    bool Seg_H() const { return IsLit(kkm::Segment::H); }
    void SetSeg_A(bool lit) { SetLit(kkm::Segment::A, lit); }
    void SetSeg_B(bool lit) { SetLit(kkm::Segment::B, lit); }
    void SetSeg_C(bool lit) { SetLit(kkm::Segment::C, lit); }
    void SetSeg_D(bool lit) { SetLit(kkm::Segment::D, lit); }
    void SetSeg_E(bool lit) { SetLit(kkm::Segment::E, lit); }
    void SetSeg_F(bool lit) { SetLit(kkm::Segment::F, lit); }
    void SetSeg_G(bool lit) { SetLit(kkm::Segment::G, lit); }
    void SetSeg_H(bool lit) { SetLit(kkm::Segment::H, lit); }

    QColor BG_Color() const { return m_bgColor; }
    QColor Set_Color() const { return m_setColor; }
    QColor Reset_Color() const { return m_resetColor; }
    void SetBG_Color(const QColor& color);
    void SetSet_Color(const QColor& color);
    void SetReset_Color(const QColor& color);

    // The control keeps the size it is given, also inside a layout.
    QSize sizeHint() const override { return size(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<bool, 8> m_segments{};
    QColor m_bgColor;
    QColor m_setColor;
    QColor m_resetColor;
};

} // namespace kkm
