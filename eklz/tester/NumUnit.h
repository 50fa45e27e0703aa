#pragma once

#include "InputDialog.h"

class QSpinBox;

namespace kkm::eklz {

// One number: a session, a KPK or an operator; the caller sets the caption before showing it.
class TNumForm : public InputDialog {
    Q_OBJECT
public:
    explicit TNumForm(QWidget* parent = nullptr);
    QSpinBox* NumSpin;
};

// A spin edit for the numbers of the dialogs: 1 to 99999999, at most 8 characters, 1 at first.
QSpinBox* NumberSpin(QWidget* parent, const QString& name);

} // namespace kkm::eklz
