#include "InputDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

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
    OkButton = new QPushButton(QStringLiteral("Ok"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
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
