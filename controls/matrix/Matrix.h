#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>

namespace kkm {

// One character cell of 5 x 8 square dots in the built-in font (MatrixFont.h). The dot size
// follows the width (MatrixDotSize); all 40 dots are painted, the unlit ones in Reset_Color, so a
// cell whose Reset_Color equals its BG_Color shows only the lit dots.
class TMatrix : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor BG_Color READ BG_Color WRITE SetBG_Color)
    Q_PROPERTY(QColor Set_Color READ Set_Color WRITE SetSet_Color)
    Q_PROPERTY(QColor Reset_Color READ Reset_Color WRITE SetReset_Color)
    Q_PROPERTY(uint8_t Sym READ Sym WRITE SetSym)

public:
    // A new cell is 34 x 55 pixels (one glyph of 6-pixel dots with 1-pixel gaps), showing a space
    // in green on grey and black.
    explicit TMatrix(QWidget* owner = nullptr);

    QColor BG_Color() const { return m_bgColor; }
    QColor Set_Color() const { return m_setColor; }
    QColor Reset_Color() const { return m_resetColor; }
    // The character shown, a Windows-1251 code.
    uint8_t Sym() const { return m_sym; }

    // Every writer repaints the cell, also when the value does not change.
    void SetBG_Color(const QColor& color);
    void SetSet_Color(const QColor& color);
    void SetReset_Color(const QColor& color);
    void SetSym(uint8_t code);

    // The control keeps the size it is given, also inside a layout.
    QSize sizeHint() const override { return size(); }

signals:
    void OnClick(kkm::TMatrix* sender);

protected:
    void resizeEvent(QResizeEvent* event) override;
    virtual void Click();
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QColor m_bgColor;
    QColor m_setColor;
    QColor m_resetColor;
    uint8_t m_sym = 0x20;
    bool m_pressed = false;
};

} // namespace kkm
