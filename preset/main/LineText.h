#pragma once

#include <QString>

namespace kkm::preset {

// A receipt line as the grid shows it: control characters (00h to 1Fh, 7Fh) as their pictures
// (U+2400 to U+241F, U+2421).
QString shownLineText(const QString& text);
// The receipt line of what the grid shows: the control pictures back as their characters.
QString lineTextOfShown(const QString& shown);

} // namespace kkm::preset
