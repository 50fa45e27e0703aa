/*
 * Builds the three widgets of one progress row (a gauge, a bold caption above it and a result
 * label to its right), placed by fixed geometry in the parent, and passes range, position and
 * result updates straight to them. The constructor sizes the caption before placing it, because
 * the caption's top depends on its own height. rowFont gives every row widget and the window the
 * same font rule, and deleteChildWidgets clears whatever is left in a row container.
 */
#include "ProgressRowWidgets.h"

#include "controls/common/Color.h"

#include <QLabel>

namespace kkm::stationcommon {

namespace {

// Windows colours 00BBGGRRh: clBlue, clGreen, clRed.
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kGreen = 0x008000;
constexpr uint32_t kRed = 0x0000FF;

} // namespace

// Only `tahoma` changes family and size; `bold` is always applied, so passing false also removes
// bold from a bold `base`.
QFont rowFont(const QFont& base, bool tahoma, bool bold) {
    QFont f = base;
    if (tahoma) {
        f.setFamily(QStringLiteral("Tahoma"));
        f.setPointSize(8);
    }
    f.setBold(bold);
    return f;
}

ProgressRowWidgets::ProgressRowWidgets(QWidget* parent, int top, const RowLook& look,
                                       const QString& captionText, const QString& initial)
    : gauge(new GaugeBar(parent)), caption(new QLabel(parent)), result(new QLabel(parent)) {
    gauge->setObjectName(QStringLiteral("Gauge"));
    // With top = kFirstRowTop (26), the gauge covers y 26 to 42 at x 16.
    gauge->setGeometry(kGaugeLeft, top, look.gaugeWidth, kGaugeHeight);
    gauge->setAlignment(Qt::AlignCenter);
    if (look.gaugeFont)
        gauge->setFont(rowFont(gauge->font(), look.tahoma, false));
    QPalette bar = gauge->palette();
    bar.setColor(QPalette::Highlight, colorFromBgr(kBlue));
    gauge->setPalette(bar);
    // The gauge starts at 0 of 0..100 until a test sets its own range.
    gauge->setRange(0, 100);
    gauge->setValue(0);

    caption->setObjectName(QStringLiteral("CaptionLabel"));
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(rowFont(caption->font(), look.tahoma, true));
    caption->setText(captionText);
    // adjustSize must run first: the move uses the caption's fitted height. For example, a height
    // of 13 at top 26 puts the caption at y 12, its bottom one pixel above the gauge.
    caption->adjustSize();
    caption->move(kGaugeLeft, top - caption->height() - 1);

    result->setObjectName(QStringLiteral("ResultLabel"));
    result->setTextFormat(Qt::PlainText);
    result->setFont(rowFont(result->font(), look.tahoma, true));
    // For example, gaugeWidth 300 puts the label at x 16+300+10 = 326, one pixel below the gauge's
    // top, one text line plus 2 pixels high.
    result->setGeometry(kGaugeLeft + look.gaugeWidth + kResultGap, top + 1, look.resultWidth,
                        result->fontMetrics().height() + 2);
    result->setText(initial);

    // Widgets added to a parent that is already shown stay hidden until shown explicitly.
    gauge->show();
    caption->show();
    result->show();
}

ProgressRowWidgets::~ProgressRowWidgets() {
    delete gauge;
    delete caption;
    delete result;
}

void ProgressRowWidgets::setRange(int minimum, int maximum) {
    gauge->setRange(minimum, maximum);
}

void ProgressRowWidgets::setPosition(int position) {
    gauge->setPosition(position);
}

int ProgressRowWidgets::position() const {
    return gauge->position();
}

void ProgressRowWidgets::setResult(const QString& text, ResultColor colour) {
    QPalette p = result->palette();
    // Any colour other than Pass or Fail takes the parent's text colour, so a later None undoes an
    // earlier green or red. The label must have a parent widget here.
    if (colour == ResultColor::Pass)
        p.setColor(QPalette::WindowText, colorFromBgr(kGreen));
    else if (colour == ResultColor::Fail)
        p.setColor(QPalette::WindowText, colorFromBgr(kRed));
    else
        p.setColor(QPalette::WindowText,
                   result->parentWidget()->palette().color(QPalette::WindowText));
    result->setPalette(p);
    result->setText(text);
}

void deleteChildWidgets(QWidget* content) {
    // Only direct children are listed; their own children go with them.
    for (QWidget* w : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete w;
}

} // namespace kkm::stationcommon
