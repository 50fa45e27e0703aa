#pragma once

#include <QIdentityProxyModel>

namespace kkm {

// The file list of Qt's own file dialog with its sizes and dates in the program's language: the
// dialog's model takes them from the machine's locale (often C on Linux, "16 Dec", "KiB"), the
// rest of the program from the default locale the start-up sets.
class FileListModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

} // namespace kkm
