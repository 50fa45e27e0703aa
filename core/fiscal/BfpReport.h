#pragma once

#include "core/fiscal/BfpImage.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

namespace kkm {

// The report lines of an image. `decimalSeparator` goes before the last two digits of a total
// (the user's regional setting in the window).
QStringList DecodeBFP(const BfpImage& image, QChar decimalSeparator);

// The pieces of the report, for the decoder and its tests.
namespace bfp {
// Each byte as its high then its low nibble in decimal, so a nibble above 9 gives two characters.
QString bcdDigits(const QByteArray& bytes);
// Three BCD bytes in stored order joined by ":".
QString bcdDate(const QByteArray& bytes);
// Twelve BCD digits with the last two as the fraction: leading zeros dropped while more than
// three characters remain.
QString bcdTotal(const QByteArray& bytes, QChar decimalSeparator);
// Whether the last byte of `slot` is the 8-bit sum of the others.
bool slotSound(const QByteArray& slot);
} // namespace bfp

} // namespace kkm
