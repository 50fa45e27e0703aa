#pragma once

#include <QProgressBar>

class QEvent;
class QResizeEvent;

namespace kkm {

// The gauge of a long exchange: a progress bar that can be moved after every block of the
// exchange without making the line wait for it.
//
// QProgressBar::setValue costs microseconds a call, on a desktop tens of them, whether or not the
// bar's look changes: it builds its text through QLocale, a style option with font metrics, asks
// the style for the chunk width and the groove, and sends an accessibility value-change event (on a
// desktop with an accessibility bridge, a D-Bus message). A read of 4096 blocks that moves the bar
// after each of them pays for it 4096 times, between a block's last byte and the next request.
//
// setPosition keeps every position, and hands it on to the bar only when the bar would look
// different from what it shows: the position, or the value shown, at either end of the range;
// a change of the bar's length in pixels, at the width the style draws the bar in as well as at
// the widget's full width; while the text is shown, a change of its percentage; a format that
// shows the value itself; a bar that shows no value (after reset()); an empty range. So the bar
// looks exactly as if every position had reached it (the plain style and a style sheet's frame
// alike), and a 4096-block read moves it a few hundred times. A change of size, style or font
// brings the bar to the kept position at once.
//
// position() is the position last set, within the current range. A value set on the bar directly
// is the position from then on: setValue, and reset() or a setRange that resets the bar (a reset
// bar is at its minimum).
class GaugeBar : public QProgressBar {
public:
    explicit GaugeBar(QWidget* parent = nullptr);

    void setPosition(int position);
    int position() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool showsValue() const;
    bool looksDifferent(int position);
    // The length the style draws a full bar in, along the bar: measured again whenever the
    // bar's value, size, style or font has changed.
    qint64 drawnLength();
    // After a change of size, style or font: the bar shows the kept position.
    void catchUp();

    int position_ = 0;
    // The bar's value when last seen: through valueChanged, or at the end of setPosition.
    int seen_ = value();
    qint64 drawnLength_ = -1;
    QSize measuredAt_; // the bar's size when drawnLength_ was measured
    QSize sizeSeen_;   // the size of the last resize event
};

} // namespace kkm
