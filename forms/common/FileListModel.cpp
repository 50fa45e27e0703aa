/*
 * A proxy over the file dialog's QFileSystemModel that rewrites only the display text of the size,
 * type and date columns; every other column and role passes through unchanged. Sizes and dates are
 * formatted with the default QLocale, so they follow the locale set at start-up. The type text is
 * built from the file's info.
 */
#include "FileListModel.h"

#include <QDateTime>
#include <QFileSystemModel>
#include <QLocale>
#include <QMimeDatabase>

namespace kkm {

namespace {
// QFileSystemModel's column order: 0 name, 1 size, 2 type, 3 date modified.
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

QString typeText(const QFileInfo& file) {
    if (file.isDir())
        return QStringLiteral("Папка с файлами");
    // MatchExtension looks only at the name, so listing a folder never reads its files. An unknown
    // extension gives the default type, which falls through to the suffix: "data.xyz" becomes
    // "Файл "XYZ"", and "README" becomes "Файл".
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    if (!type.isDefault() && !type.comment().isEmpty())
        return type.comment();
    const QString suffix = file.suffix();
    return suffix.isEmpty() ? QStringLiteral("Файл")
                            : QStringLiteral("Файл \"%1\"").arg(suffix.toUpper());
}
} // namespace

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    // If the source is not a QFileSystemModel, the cast yields null and every call passes straight
    // through.
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    const int column = index.column();
    if (!files || role != Qt::DisplayRole ||
        (column != kSizeColumn && column != kTypeColumn && column != kDateColumn))
        return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    if (column == kTypeColumn)
        return typeText(files->fileInfo(source));
    if (column == kSizeColumn) {
        // Folders keep whatever size text the source model gives them.
        if (files->isDir(source))
            return QIdentityProxyModel::data(index, role);
        return QLocale().formattedDataSize(files->size(source));
    }
    // A file with no valid modification time shows an empty cell rather than a formatted invalid
    // date.
    const QDateTime modified = files->lastModified(source);
    return modified.isValid() ? QLocale().toString(modified, QLocale::ShortFormat) : QString();
}

} // namespace kkm
