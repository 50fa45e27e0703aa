#include "ProgressRow.h"

#include "controls/common/Color.h"
#include "controls/common/FitText.h"

#include <QLabel>

namespace kkm::stationcommon {

namespace {

// Windows colours 00BBGGRRh: clBlue, clGreen, clRed.
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kGreen = 0x008000;
constexpr uint32_t kRed = 0x0000FF;

// A fitted result text stays within its row: at most this high, centred on its gauge, so that 4
// pixels stay free between the results of two rows.
constexpr int kResultMaxHeight = kRowPitch - 4;
// A long result text is set smaller, down to this size, rather than reach into the next row.
constexpr double kSmallestResultPoints = 6.5;

} // namespace

QFont rowFont(const QFont& base, bool tahoma, bool bold) {
    QFont f = base;
    if (tahoma) {
        f.setFamily(QStringLiteral("Tahoma"));
        f.setPointSize(8);
    }
    f.setBold(bold);
    return f;
}

ProgressRow::ProgressRow(QWidget* parent, int top, const RowLook& look, const QString& captionText)
    : gauge_(new GaugeBar(parent)), caption_(new QLabel(parent)), result_(new QLabel(parent)),
      resultWidth_(look.resultWidth), fit_(look.fitResult),
      resultFont_(rowFont(result_->font(), look.tahoma, true)) {
    gauge_->setObjectName(QStringLiteral("Gauge"));
    gauge_->setGeometry(kGaugeLeft, top, look.gaugeWidth, kGaugeHeight);
    gauge_->setAlignment(Qt::AlignCenter);
    if (look.gaugeFont)
        gauge_->setFont(rowFont(gauge_->font(), look.tahoma, false));
    QPalette bar = gauge_->palette();
    bar.setColor(QPalette::Highlight, colorFromBgr(kBlue));
    gauge_->setPalette(bar);
    gauge_->setRange(0, 100);
    gauge_->setValue(0);

    caption_->setObjectName(QStringLiteral("CaptionLabel"));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFont(rowFont(caption_->font(), look.tahoma, true));
    caption_->setText(captionText);
    caption_->adjustSize();
    caption_->move(kGaugeLeft, top - caption_->height() - 1);

    result_->setObjectName(QStringLiteral("ResultLabel"));
    result_->setTextFormat(Qt::PlainText);
    result_->setFont(resultFont_);
    result_->setGeometry(kGaugeLeft + look.gaugeWidth + kResultGap, top + 1, look.resultWidth,
                         result_->fontMetrics().height() + 2);
    result_->setText(look.initial);

    gauge_->show();
    caption_->show();
    result_->show();
}

ProgressRow::~ProgressRow() {
    delete gauge_;
    delete caption_;
    delete result_;
}

void ProgressRow::setRange(int minimum, int maximum) {
    gauge_->setRange(minimum, maximum);
}

void ProgressRow::setPosition(int position) {
    gauge_->setPosition(position);
}

int ProgressRow::position() const {
    return gauge_->position();
}

int ProgressRow::maximum() const {
    return gauge_->maximum();
}

void ProgressRow::setResult(const QString& text, ResultColor colour) {
    colour_ = colour;
    QPalette p = result_->palette();
    if (colour == ResultColor::Pass)
        p.setColor(QPalette::WindowText, colorFromBgr(kGreen));
    else if (colour == ResultColor::Fail)
        p.setColor(QPalette::WindowText, colorFromBgr(kRed));
    else
        p.setColor(QPalette::WindowText,
                   result_->parentWidget()->palette().color(QPalette::WindowText));
    result_->setPalette(p);
    result_->setText(text);
    if (fit_)
        fitResult(text);
}

void ProgressRow::fitResult(const QString& text) {
    // A text too long for the room right of the gauge wraps there, centred on the gauge and
    // reaching up beside the caption; one that would still reach into the next row is set
    // smaller. It stays whole within the row's 40 pixels.
    const int left = gauge_->x() + gauge_->width() + kResultGap;
    const int top = gauge_->y();
    const int room = resultWidth_;
    result_->setFont(resultFont_);
    const int oneLine = result_->fontMetrics().horizontalAdvance(text) + 4;
    if (oneLine <= room) {
        result_->setWordWrap(false);
        result_->setGeometry(left, top + 1, room, result_->fontMetrics().height() + 2);
    } else {
        const int height = fitWrappedText(result_, text, resultFont_, room, kResultMaxHeight,
                                          kSmallestResultPoints);
        result_->setGeometry(left, top + kGaugeHeight / 2 - height / 2, room, height);
    }
    result_->setToolTip(oneLine > room ? text : QString());
}

void ProgressRow::setGaugeWidth(int width) {
    gauge_->resize(width, gauge_->height());
    result_->move(gauge_->x() + gauge_->width() + kResultGap, result_->y());
}

void deleteChildWidgets(QWidget* content) {
    for (QWidget* w : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete w;
}

} // namespace kkm::stationcommon
