/*
 * Builds the fixed-size frame of the tester's small input dialogs: a grid for fields on top, a
 * stretch, then the Ok and Cancel pair made by addOkCancel. run shows the dialog modally and reads
 * Tag, which showEvent sets to 2 on each showing and only the Ok click sets to 1. The focus chain
 * is rebuilt on each showing, so fields a subclass places in the grid at any time before showing
 * still come first.
 */
#include "InputDialog.h"

#include "forms/common/OkCancel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <tuple>

namespace kkm::eklz {

InputDialog::InputDialog(QWidget* parent, const QString& name, const QString& caption)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(name);
    setWindowTitle(caption);
    setFixedSize(250, 103);
    auto* layout = new QVBoxLayout(this);
    fields_ = new QGridLayout;
    layout->addLayout(fields_);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    std::tie(OkButton, CancelButton) = addOkCancel(buttons, this);
    layout->addLayout(buttons);
    connect(OkButton, &QPushButton::clicked, this, &InputDialog::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &InputDialog::CancelButtonClick);
}

bool InputDialog::run() {
    exec();
    return Tag == 1;
}

void InputDialog::showEvent(QShowEvent* event) {
    // Reset on every showing, so a dialog reused after an Ok reports a later Cancel or close box
    // as not confirmed.
    Tag = 2;
    orderFocus();
    QDialog::showEvent(event);
}

// The fields in the order they were placed, then "Ok" and "Отмена"; each showing starts in the
// first field.
void InputDialog::orderFocus() {
    QList<QWidget*> chain;
    for (int i = 0; i < fields_->count(); ++i) {
        QWidget* w = fields_->itemAt(i)->widget();
        // Only widgets that take tab focus join the chain, so field labels are skipped.
        if (w && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    }
    chain << OkButton << CancelButton;
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
    // The chain always holds at least Ok and Cancel, so first() has an element even with no
    // fields.
    chain.first()->setFocus(Qt::OtherFocusReason);
}

void InputDialog::OkButtonClick() {
    Tag = 1;
    accept();
}

void InputDialog::CancelButtonClick() {
    reject();
}

} // namespace kkm::eklz
