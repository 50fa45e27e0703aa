/*
 * A QDoubleSpinBox for a whole-percent rate: it shows values in their shortest decimal form,
 * accepts only typed digits, and resizes itself whenever its text changes. validate and fixup
 * together keep a loaded fraction until the user edits it; after that only the leading digits
 * remain.
 */
#include "RateEdit.h"

#include <QFontMetrics>
#include <QLocale>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cmath>

namespace kkm::preset {

RateEdit::RateEdit(QWidget* parent, int chars) : QDoubleSpinBox(parent), chars_(chars) {
    // Every text change refits the width, whether the user typed it or setValue caused it.
    connect(this, &QDoubleSpinBox::textChanged, this, [this] { fitText(); });
}

QString RateEdit::textFromValue(double value) const {
    QLocale l = locale();
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    // Shortest form: 18.0 shows as 18, and 18.29 shows as 18,29 in a locale with a decimal comma.
    return l.toString(value, 'f', QLocale::FloatingPointShortest);
}

QValidator::State RateEdit::validate(QString& input, int&) const {
    const QString kept = textFromValue(value());
    if (input == kept)
        return QValidator::Acceptable;
    if (input.isEmpty())
        return QValidator::Intermediate;
    // With chars_ 2, the input 99 is accepted and 123 is not.
    if (input.size() <= chars_ && std::all_of(input.cbegin(), input.cend(), isDigit))
        return QValidator::Acceptable;
    // Deleting from the end of a kept fraction ("18,29" to "18,2"): the fixup takes the whole
    // part when the edit is left.
    if (kept.startsWith(input))
        return QValidator::Intermediate;
    return QValidator::Invalid;
}

// Keeps the leading digits, at most chars_ of them, so "18,2" becomes "18".
void RateEdit::fixup(QString& input) const {
    qsizetype n = 0;
    while (n < input.size() && n < chars_ && isDigit(input.at(n)))
        ++n;
    input.truncate(n);
}

void RateEdit::stepBy(int steps) {
    const double v = value();
    // From 18.29, one step up gives floor 18 + 1 = 19 and one step down gives ceil 19 - 1 = 18.
    setValue(steps > 0 ? std::floor(v) + steps : std::ceil(v) + steps);
}

void RateEdit::fitText() {
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QFontMetrics fm = fontMetrics();
    const int textWidth =
        std::max(fm.horizontalAdvance(text()), fm.horizontalAdvance(QString(chars_, u'0')));
    // The line edit's own margins and cursor.
    const QSize content(textWidth + 2 * 2 + 2, fm.height());
    const int wide = style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this).width();
    // The width is never below 16 + 8 × chars_ pixels, which is 32 for two characters.
    setFixedWidth(std::max(16 + 8 * chars_, wide));
}

} // namespace kkm::preset
