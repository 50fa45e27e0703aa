/*
 * Sets a label's wrapped text and steps its font down until the text fits a given height.
 */
#include "FitText.h"

#include <QFont>
#include <QLabel>

#include <algorithm>

namespace kkm {

int fitWrappedText(QLabel* label, const QString& text, const QFont& font, int width, int height,
                   double smallestPoints) {
    label->setWordWrap(true);
    label->setFont(font);
    label->setText(text);
    int needed = label->heightForWidth(width);
    QFont smaller = font;
    // From 10 pt with smallest 8, this tries 9.5, 9, 8.5 and 8, then stops even if the text is
    // still too tall.
    while (needed > height && smaller.pointSizeF() - 0.5 >= smallestPoints) {
        smaller.setPointSizeF(smaller.pointSizeF() - 0.5);
        label->setFont(smaller);
        needed = label->heightForWidth(width);
    }
    // At the smallest size the text may still be taller, so the result is capped at height.
    return std::min(needed, height);
}

} // namespace kkm
