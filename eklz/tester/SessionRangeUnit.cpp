/*
 * Session-range dialog: two NumberSpin boxes, the first and last session, on one row of the
 * InputDialog's grid, each after its label.
 */
#include "SessionRangeUnit.h"

#include "NumUnit.h"

#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

namespace kkm::eklz {

TSessionRangeForm::TSessionRangeForm(QWidget* parent)
    : InputDialog(parent, QStringLiteral("SessionRangeForm"), QStringLiteral("Диапазон смен")) {
    BeginSpin = NumberSpin(this, QStringLiteral("BeginSpin"));
    EndSpin = NumberSpin(this, QStringLiteral("EndSpin"));
    // Columns 0 to 3 hold, in order: a label, the first spin box, a label, the last spin box.
    fields()->addWidget(new QLabel(QStringLiteral("C"), this), 0, 0);
    fields()->addWidget(BeginSpin, 0, 1);
    fields()->addWidget(new QLabel(QStringLiteral("ПО"), this), 0, 2);
    fields()->addWidget(EndSpin, 0, 3);
}

} // namespace kkm::eklz
