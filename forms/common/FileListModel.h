#pragma once

#include <QIdentityProxyModel>

namespace kkm {

// The file list of Qt's own file dialog in the program's language: its sizes and dates as the
// default locale the start-up sets writes them (the dialog's model takes the machine's locale,
// often C on Linux: "16 Dec", "KiB"), and its type column in Russian as on the bench PCs:
// "Папка с файлами" for a folder (Qt has no Russian text for it), the file type known by the
// file's extension, else "Файл "DAT"".
class FileListModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

} // namespace kkm
