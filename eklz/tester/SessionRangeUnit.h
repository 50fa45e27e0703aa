#pragma once

#include "InputDialog.h"

class QSpinBox;

namespace kkm::eklz {

// A range of session numbers, "C" first "ПО" last.
class TSessionRangeForm : public InputDialog {
    Q_OBJECT
public:
    explicit TSessionRangeForm(QWidget* parent = nullptr);
    QSpinBox* BeginSpin;
    QSpinBox* EndSpin;
};

} // namespace kkm::eklz
