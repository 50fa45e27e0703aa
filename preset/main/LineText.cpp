/*
 * Converts a receipt line to what the grid shows and back. Each control character maps to one
 * picture character of the same length, so character positions stay the same both ways.
 */
#include "LineText.h"

namespace kkm::preset {

QString shownLineText(const QString& text) {
    QString shown = text;
    for (QChar& c : shown) {
        // For example, 0Ah becomes U+240A, and 7Fh becomes U+2421.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QChar(char16_t(c.unicode() == 0x7F ? 0x2421 : 0x2400 + c.unicode()));
    }
    return shown;
}

QString lineTextOfShown(const QString& shown) {
    QString text = shown;
    for (QChar& c : text) {
        // The reverse map: U+240A gives 0Ah back, and U+2421 gives 7Fh.
        if ((c.unicode() >= 0x2400 && c.unicode() < 0x2420) || c.unicode() == 0x2421)
            c = QChar(char16_t(c.unicode() == 0x2421 ? 0x7F : c.unicode() - 0x2400));
    }
    return text;
}

} // namespace kkm::preset
