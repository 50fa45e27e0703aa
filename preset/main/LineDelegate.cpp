/*
 * Edits the text column of a receipt-line grid. The model keeps the chip's line with its control
 * bytes; displayText and setEditorData show those bytes as control pictures through shownLineText,
 * and setModelData turns the editor's text back with lineTextOfShown. The editor gets a
 * LineValidator that reports refused characters to `refused`. post lets the window commit an open
 * editor before it reads the model.
 */
#include "LineDelegate.h"

#include "KkmSettings.h"
#include "LineText.h"
#include "LineValidator.h"

#include <QAbstractItemView>
#include <QLineEdit>

#include <algorithm>

namespace kkm::preset {

LineDelegate::LineDelegate(std::function<void(const QString&)> refused, QObject* parent)
    : QStyledItemDelegate(parent), refused_(std::move(refused)) {}

QWidget* LineDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    // Only a QLineEdit editor gets the limits; any other editor the base returns is left as it is.
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setMaxLength(kLineLength);
        // The validator is parented to the editor, so it goes when the editor goes.
        line->setValidator(new LineValidator(refused_, line));
    }
    return editor;
}

QString LineDelegate::displayText(const QVariant& value, const QLocale& locale) const {
    return QStyledItemDelegate::displayText(shownLineText(value.toString()), locale);
}

void LineDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // The editor's bound counts UTF-16 units: a line of 18 characters with one beyond the
        // 16-bit range among them (from a file) would lose half of it. The validator holds what
        // is typed to 18 characters.
        const QString shown = shownLineText(index.data(Qt::EditRole).toString());
        // For example, 18 characters with one surrogate pair are 19 UTF-16 units, so the bound
        // becomes 19; a shorter line keeps 18.
        line->setMaxLength(std::max<int>(kLineLength, int(shown.size())));
        line->setText(shown);
    } else
        QStyledItemDelegate::setEditorData(editor, index);
}

void LineDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                const QModelIndex& index) const {
    // The shown text goes back through lineTextOfShown, so a control picture typed or kept in the
    // editor is stored as its control byte.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        model->setData(index, lineTextOfShown(line->text()), Qt::EditRole);
    else
        QStyledItemDelegate::setModelData(editor, model, index);
}

// commitData goes out before closeEditor, so the typed text reaches the model before the editor is
// destroyed. Nothing happens when no editor is open on the current cell.
void LineDelegate::post(QAbstractItemView* grid) {
    if (QWidget* editor = grid->indexWidget(grid->currentIndex())) {
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

} // namespace kkm::preset
