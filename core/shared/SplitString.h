#pragma once

#include <QString>
#include <QStringList>

namespace kkm {

// Splits S at every occurrence of Delim, from the front. A text ending in the delimiter gives no
// empty last item, a text starting with it gives an empty first item, an empty text an empty list;
// an empty delimiter takes the whole text as one item.
QStringList SplitString(const QString& S, const QString& Delim);

// "Версия " and the first two items of a file version split at "." ("1.0.0.17" gives
// "Версия 1.0"). Empty when the version has fewer than two items.
QString versionCaption(const QString& fileVersion);

} // namespace kkm
