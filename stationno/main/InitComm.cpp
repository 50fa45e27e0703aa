/*
 * Builds a small modal dialog holding the COM port number for the current run, 1 to 99. The title
 * bar has no close button, so Button3 accepts the dialog and leaves the chosen value for
 * portNumber() to read. On each show, the dialog is centred and the button is enabled again.
 */
#include "InitComm.h"

#include "forms/common/WindowPlace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kkm::stationno {

TInit_Com::TInit_Com(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("Init_Com"));
    setWindowTitle(QStringLiteral("Установка Com-порта"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("COM-порт"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComSpin = new QSpinBox(this);
    ComSpin->setObjectName(QStringLiteral("ComSpin"));
    ComSpin->setRange(1, 99);
    ComSpin->setValue(1);
    // The spin box's editor is an internal child; two characters match the range's upper bound of
    // 99.
    if (auto* edit = ComSpin->findChild<QLineEdit*>())
        edit->setMaxLength(2);
    Button3 = new QPushButton(QStringLiteral("Закрыть"), this);
    Button3->setObjectName(QStringLiteral("Button3"));

    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(Label1);
    row->addWidget(ComSpin);
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(Button3, 0, Qt::AlignHCenter);
    // Fixes the dialog at its layout's size, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Wide enough for the whole caption in the title bar.
    const QMargins margins = layout->contentsMargins();
    // Subtracting the margins makes the dialog's total width equal captionWidth().
    layout->addStrut(captionWidth(*this) - margins.left() - margins.right());

    connect(Button3, &QPushButton::clicked, this, &TInit_Com::Button3Click);
}

uint8_t TInit_Com::portNumber() const {
    // The spin range 1–99 keeps the value within a byte.
    return static_cast<uint8_t>(ComSpin->value());
}

void TInit_Com::FormActivate() {
    Button3->setEnabled(true);
}

void TInit_Com::Button3Click() {
    accept();
}

void TInit_Com::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred after the base show, so the window already has its final size.
    centreOnScreen(*this);
    FormActivate();
}

} // namespace kkm::stationno
