/*
 * Splits text by cutting each item and its delimiter off the front of a working copy until nothing
 * is left, and builds a version caption from the first two items of such a split.
 */
#include "SplitString.h"

namespace kkm {

QStringList SplitString(const QString& S, const QString& Delim) {
    QStringList list;
    QString rest = S;
    // The loop stops once the rest is empty, so a delimiter at the very end adds no empty last
    // item.
    while (!rest.isEmpty()) {
        const qsizetype pos = Delim.isEmpty() ? -1 : rest.indexOf(Delim);
        if (pos < 0) {
            list.append(rest);
            rest.clear();
        } else {
            list.append(rest.left(pos));
            // Drops the item and the delimiter after it, so the next search starts just past this
            // match.
            rest.remove(0, pos + Delim.size());
        }
    }
    return list;
}

QString versionCaption(const QString& fileVersion) {
    const QStringList items = SplitString(fileVersion.trimmed(), QStringLiteral("."));
    if (items.size() < 2)
        return QString();
    return QStringLiteral("Версия ") + items.at(0) + QLatin1Char('.') + items.at(1);
}

} // namespace kkm
