/*
 * Dialog that edits the serial-port number kept under "Общие"/"COM-порт" in the INI file. The
 * constructor builds the fixed-size layout and connects the two buttons. Every show centres the
 * window and reloads the stored value. OK writes the value and passes the write's result, the INI
 * and the platform's prompter to acceptWhenWritten.
 */
#include "SetupUnit.h"

#include "forms/common/OkCancel.h"
#include "forms/common/SettingsDialog.h"
#include "forms/common/WindowPlace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <tuple>

namespace kkm::eklz {

TSetupForm::TSetupForm(const Platform& platform, IniFile& ini, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      platform_(platform), ini_(ini) {
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("Настройка"));
    // Together with the fixed-size hint, the window cannot be resized.
    setFixedSize(234, 129);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("COM-порт"), this));
    ComSpin = addPortSpin(this);
    row->addWidget(ComSpin);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    std::tie(OkButton, CancelButton) = addOkCancel(buttons, this);
    layout->addLayout(buttons);
    connect(OkButton, &QPushButton::clicked, this, &TSetupForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TSetupForm::CancelButtonClick);
}

void TSetupForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Reloading on every show throws away a value that was edited and then cancelled.
    centreOnScreen(*this);
    FormActivate();
}

void TSetupForm::FormActivate() {
    // When the key is missing, port 1 is shown.
    ComSpin->setValue(ini_.ReadInteger(QStringLiteral("Общие"), QStringLiteral("COM-порт"), 1));
}

void TSetupForm::OkButtonClick() {
    // The write is made first, as an argument, so acceptWhenWritten receives its result.
    acceptWhenWritten(
        this,
        ini_.WriteInteger(QStringLiteral("Общие"), QStringLiteral("COM-порт"), ComSpin->value()),
        ini_, platform_.prompter);
}

void TSetupForm::CancelButtonClick() {
    reject();
}

} // namespace kkm::eklz
