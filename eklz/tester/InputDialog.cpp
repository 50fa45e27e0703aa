#include "InputDialog.h"

#include "forms/common/OkCancel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <tuple>

namespace kkm::eklz {

TInputDialog::TInputDialog(QWidget* parent, const QString& name, const QString& caption)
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
    connect(OkButton, &QPushButton::clicked, this, &TInputDialog::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TInputDialog::CancelButtonClick);
}

bool TInputDialog::run() {
    exec();
    return Tag == 1;
}

void TInputDialog::showEvent(QShowEvent* event) {
    Tag = 2;
    QDialog::showEvent(event);
}

void TInputDialog::OkButtonClick() {
    Tag = 1;
    accept();
}

void TInputDialog::CancelButtonClick() {
    reject();
}

} // namespace kkm::eklz
