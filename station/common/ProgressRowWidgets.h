#pragma once

#include "controls/common/GaugeBar.h"
#include "station/common/TestRow.h"

#include <QFont>
#include <QString>

#include <memory>
#include <vector>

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
};

// The widgets of one progress row: the caption above its gauge, the result label right of it.
// They belong to the row: it deletes them.
class ProgressRowWidgets {
public:
    // `initial` is the result label's text until the test sets it.
    ProgressRowWidgets(QWidget* parent, int top, const RowLook& look, const QString& caption,
                       const QString& initial);
    ~ProgressRowWidgets();
    ProgressRowWidgets(const ProgressRowWidgets&) = delete;
    ProgressRowWidgets& operator=(const ProgressRowWidgets&) = delete;

    void setRange(int minimum, int maximum);
    // The position, kept within the gauge's range.
    void setPosition(int position);
    int position() const;
    // The result text in green (pass), red (fail) or the parent's text colour.
    void setResult(const QString& text, ResultColor colour);

    GaugeBar* const gauge;
    QLabel* const caption;
    QLabel* const result;
};

// Where the next row goes: one pitch below the last row's gauge, or `current` when there is none.
template <class Row> int nextRowTop(const std::vector<std::unique_ptr<Row>>& rows, int current) {
    return rows.empty() ? current : rows.back()->gauge()->y() + kRowPitch;
}

// Deletes every widget directly in `content`: whatever rows left behind.
void deleteChildWidgets(QWidget* content);

} // namespace kkm::stationcommon
