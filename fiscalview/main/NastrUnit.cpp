/*
 * Builds the modal settings dialog with one COM-port spin box and Ok and Cancel buttons. The port
 * is read from and written to the INI file under the section and key constants that TMainForm
 * declares. Each showing reloads the spin box from the file; only Ok writes, and Cancel just
 * rejects.
 */
#include "fiscalview/main/NastrUnit.h"

#include "fiscalview/main/MainUnit.h"
#include "forms/common/SettingsDialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kkm::fiscalview {

TNastrForm::TNastrForm(IniFile& ini, Prompter& prompter, QWidget* parent)
    : QDialog(parent), ini_(ini), prompter_(prompter) {
    setObjectName(QStringLiteral("NastrForm"));
    setWindowTitle(QStringLiteral("Настройка"));
    // Only the title and close hints are set, so the dialog gets no minimize or maximize buttons.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    GroupBox1 = new QGroupBox(QStringLiteral(" Общие "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label1 = new QLabel(QStringLiteral("COM-порт"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComSpin = addPortSpin(GroupBox1);
    auto* row = new QHBoxLayout(GroupBox1);
    row->addWidget(Label1);
    row->addWidget(ComSpin);

    OkButton = new QPushButton(QStringLiteral("Ok"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(OkButton, &QPushButton::clicked, this, &TNastrForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TNastrForm::CancelButtonClick);
}

// Reloading before the base show means a value that was edited and then cancelled is never shown
// again; the stored entry wins.
void TNastrForm::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
}

void TNastrForm::FormActivate() {
    ComSpin->setValue(ini_.ReadInteger(TMainForm::kIniSection, TMainForm::kIniPort, 1));
}

void TNastrForm::OkButtonClick() {
    // WriteInteger runs while the arguments are evaluated, so the write is already done when
    // acceptWhenWritten gets its result.
    acceptWhenWritten(
        this, ini_.WriteInteger(TMainForm::kIniSection, TMainForm::kIniPort, ComSpin->value()),
        ini_, &prompter_);
}

void TNastrForm::CancelButtonClick() {
    reject();
}

} // namespace kkm::fiscalview
