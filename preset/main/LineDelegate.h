#pragma once

#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;

namespace kkm::preset {

// The text column of a receipt-line grid: at most 18 characters of Windows-1251, and a way to post
// the row being edited. A byte of the chip's line that is not printable (0Ah) stays in the line as
// it is and shows as its control picture (␊), in the cell and in its editor. A character refused
// is named to `refused`.
class LineDelegate : public QStyledItemDelegate {
public:
    LineDelegate(std::function<void(const QString&)> refused, QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

    // Commits and closes the editor open on the grid's current cell, if any.
    void post(QAbstractItemView* grid);

private:
    std::function<void(const QString&)> refused_;
};

} // namespace kkm::preset
