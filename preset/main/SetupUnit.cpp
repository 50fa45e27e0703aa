/*
 * Builds the modal dialog for the COM port and the register model, and centres it over its owner
 * when it is shown. The constructor puts the port spin box (1..99) and the model combo into a
 * framed grid. The combo holds only the profile's model name. Below them is an OK and Cancel row
 * wired to accept and reject. The size is fixed at 241 by 112, and showEvent moves the dialog each
 * time the program itself shows it.
 */
#include "SetupUnit.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kkm::preset {

TSetupForm::TSetupForm(const PresetProfile& profile, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("Настройка"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* upper = new QFrame(this);
    upper->setObjectName(QStringLiteral("Panel1"));
    upper->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(upper);
    auto* comLabel = new QLabel(QStringLiteral("COM-порт"), upper);
    comLabel->setObjectName(QStringLiteral("Label1"));
    ComSpin = new QSpinBox(upper);
    ComSpin->setObjectName(QStringLiteral("ComSpin"));
    ComSpin->setRange(1, 99);
    ComSpin->setValue(1);
    ComSpin->setFixedWidth(60);
    auto* modelLabel = new QLabel(QStringLiteral("Модель ККМ"), upper);
    modelLabel->setObjectName(QStringLiteral("Label2"));
    KkmTypeCombo = new QComboBox(upper);
    KkmTypeCombo->setObjectName(QStringLiteral("KkmTypeCombo"));
    KkmTypeCombo->addItem(profile.modelName);
    KkmTypeCombo->setCurrentIndex(0);
    // Only the profile's single model is listed, so the combo shows the model without letting it
    // be changed.
    KkmTypeCombo->setEnabled(false);
    grid->addWidget(comLabel, 0, 0);
    grid->addWidget(modelLabel, 0, 1);
    grid->addWidget(ComSpin, 1, 0);
    grid->addWidget(KkmTypeCombo, 1, 1);
    layout->addWidget(upper);

    auto* lower = new QHBoxLayout;
    lower->addStretch();
    OkButton = new QPushButton(QStringLiteral("Ok"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    // As the default button, OK is the one the Enter key presses.
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    lower->addWidget(OkButton);
    lower->addWidget(CancelButton);
    layout->addLayout(lower);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(241, 112);
}

void TSetupForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a show made by the program is centred; a spontaneous show, coming from the window
    // system, keeps the dialog where it already is.
    if (!event->spontaneous()) {
        // Without a parent the dialog stays where the window system put it; the owner's frame
        // centre minus the dialog's own centre gives the top-left point that lines the two centres
        // up.
        if (QWidget* owner = parentWidget())
            move(owner->frameGeometry().center() - rect().center());
    }
}

} // namespace kkm::preset
