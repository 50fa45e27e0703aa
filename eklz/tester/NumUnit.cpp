/*
 * Builds the dialogs' number entry: NumberSpin makes the shared spin box, and TNumForm puts one
 * such box into the top-left cell of the InputDialog's field grid.
 */
#include "NumUnit.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QSpinBox>

namespace kkm::eklz {

QSpinBox* NumberSpin(QWidget* parent, const QString& name) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(1, 99999999);
    spin->setValue(1);
    // Capping the inner edit at 8 characters matches the 8 digits of 99999999, so a ninth digit
    // cannot be typed.
    if (auto* edit = spin->findChild<QLineEdit*>())
        edit->setMaxLength(8);
    return spin;
}

TNumForm::TNumForm(QWidget* parent)
    : InputDialog(parent, QStringLiteral("NumForm"), QStringLiteral("Номер смены")) {
    NumSpin = NumberSpin(this, QStringLiteral("NumSpin"));
    fields()->addWidget(NumSpin, 0, 0);
}

} // namespace kkm::eklz
