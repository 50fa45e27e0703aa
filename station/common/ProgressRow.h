#pragma once

#include "controls/common/GaugeBar.h"
#include "station/common/TestRow.h"

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace kkm::stationcommon {

// The rows in a station's scroll box: the first gauge's top, one row below the other.
constexpr int kFirstRowTop = 26;
constexpr int kRowPitch = 40;
constexpr int kGaugeLeft = 16;
constexpr int kGaugeHeight = 17;
// The result label stands this far right of the gauge's right edge.
constexpr int kResultGap = 10;

// `base` in Tahoma 8 when `tahoma`, bold when `bold`.
QFont rowFont(const QFont& base, bool tahoma, bool bold);

// How a station draws its rows.
struct RowLook {
    int gaugeWidth;
    int resultWidth; // the room of the result label right of the gauge
    bool tahoma;     // the labels in Tahoma 8
    bool gaugeFont;  // the gauge takes the row font too
    // A result text too long for its room wraps there, beside the caption, set smaller where it
    // must, and stays whole within the row; else it is cut at the room's end.
    bool fitResult;
    QString initial; // the result label's text until the test sets it
};

// One progress row: the caption above its gauge, the result label right of it. The widgets go
// into `parent`; the row deletes them.
class ProgressRow : public TestRow {
public:
    ProgressRow(QWidget* parent, int top, const RowLook& look, const QString& caption);
    ~ProgressRow() override;
    ProgressRow(const ProgressRow&) = delete;
    ProgressRow& operator=(const ProgressRow&) = delete;

    void setRange(int minimum, int maximum) override;
    // The position, kept within the gauge's range.
    void setPosition(int position) override;
    int position() const override;
    int maximum() const override;
    // The result text in green (pass), red (fail) or the parent's text colour.
    void setResult(const QString& text, ResultColor colour) override;

    GaugeBar* gauge() const { return gauge_; }
    QLabel* captionLabel() const { return caption_; }
    QLabel* resultLabel() const { return result_; }
    ResultColor colour() const { return colour_; }
    // The gauge takes `width`, the result label follows its right end.
    void setGaugeWidth(int width);

private:
    void fitResult(const QString& text);

    GaugeBar* const gauge_;
    QLabel* const caption_;
    QLabel* const result_;
    const int resultWidth_;
    const bool fit_;
    const QFont resultFont_; // the row's own font for the result
    ResultColor colour_ = ResultColor::None;
};

// Deletes every widget directly in `content`: whatever rows left behind.
void deleteChildWidgets(QWidget* content);

} // namespace kkm::stationcommon
