#pragma once

#include <QColor>
#include <QFrame>

namespace kkm::station {

// A panel with an outer and an inner bevel and a fill colour, as the keyboard window draws its
// keys and LEDs.
class BevelPanel : public QFrame {
    Q_OBJECT
public:
    enum class Bevel { None, Lowered, Raised };

    explicit BevelPanel(QWidget* parent = nullptr);

    Bevel BevelInner() const { return inner_; }
    Bevel BevelOuter() const { return outer_; }
    int BevelWidth() const { return bevelWidth_; }
    QColor Color() const { return colour_; }

    void SetBevelInner(Bevel b);
    void SetBevelOuter(Bevel b);
    void SetBevelWidth(int w);
    void SetColor(const QColor& c);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Bevel inner_ = Bevel::None;
    Bevel outer_ = Bevel::Raised;
    int bevelWidth_ = 1;
    QColor colour_ = Qt::lightGray;
};

} // namespace kkm::station
