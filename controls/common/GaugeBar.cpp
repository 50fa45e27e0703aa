#include "GaugeBar.h"

#include <QEvent>
#include <QLatin1String>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include <algorithm>

namespace kkm {

GaugeBar::GaugeBar(QWidget* parent) : QProgressBar(parent) {
    // Whatever value reaches the bar, through setPosition or set on it directly, is the position.
    connect(this, &QProgressBar::valueChanged, this, [this](int value) {
        position_ = value;
        seen_ = value;
        drawnLength_ = -1;
    });
}

void GaugeBar::setPosition(int position) {
    position = std::clamp(position, minimum(), maximum());
    if (position != value() && looksDifferent(position))
        setValue(position);
    position_ = position;
    seen_ = value();
}

int GaugeBar::position() const {
    if (!showsValue())
        return minimum();
    // reset() and a setRange that resets the bar change its value without a signal.
    if (value() != seen_)
        return value();
    return std::clamp(position_, minimum(), maximum());
}

bool GaugeBar::showsValue() const {
    return value() >= minimum() && value() <= maximum();
}

bool GaugeBar::looksDifferent(int position) {
    const qint64 min = minimum();
    const qint64 max = maximum();
    const int shown = value();
    if (max == min || !showsValue() || shown != seen_)
        return true;
    if (position == min || position == max || shown == min || shown == max)
        return true;
    if (format().contains(QLatin1String("%v")))
        return true;
    const qint64 steps = max - min;
    const qint64 from = shown - min;
    const qint64 to = position - min;
    if (isTextVisible() && format().contains(QLatin1String("%p")) &&
        from * 100 / steps != to * 100 / steps)
        return true;
    // The style may draw the bar inside a frame of its own, narrower than the widget, or across
    // the whole widget: the length changes at different positions in the two, so both count.
    const qint64 full = orientation() == Qt::Horizontal ? width() : height();
    const qint64 drawn = drawnLength();
    return from * full / steps != to * full / steps || from * drawn / steps != to * drawn / steps;
}

qint64 GaugeBar::drawnLength() {
    if (drawnLength_ < 0 || measuredAt_ != size()) {
        measuredAt_ = size();
        // A style sheet sets the bar's frame only once the bar is polished.
        ensurePolished();
        QStyleOptionProgressBar option;
        initStyleOption(&option);
        const QRect contents =
            style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
        drawnLength_ =
            std::max(0, orientation() == Qt::Horizontal ? contents.width() : contents.height());
    }
    return drawnLength_;
}

void GaugeBar::catchUp() {
    drawnLength_ = -1;
    const int position = this->position();
    if (showsValue() && position != value())
        setValue(position);
}

void GaugeBar::resizeEvent(QResizeEvent* event) {
    QProgressBar::resizeEvent(event);
    // A hidden widget is sent its size again whenever it is rendered.
    if (event->size() != sizeSeen_) {
        sizeSeen_ = event->size();
        catchUp();
    }
}

void GaugeBar::changeEvent(QEvent* event) {
    QProgressBar::changeEvent(event);
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
        catchUp();
        break;
    default:
        break;
    }
}

} // namespace kkm
