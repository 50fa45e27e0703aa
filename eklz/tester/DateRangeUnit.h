#pragma once

#include "InputDialog.h"

class QDateEdit;

namespace kkm::eklz {

// A range of dates, "C" first "ПО" last; both start at today's date.
class TDateRangeForm : public InputDialog {
    Q_OBJECT
public:
    explicit TDateRangeForm(QWidget* parent = nullptr);
    QDateEdit* BeginEdit;
    QDateEdit* EndEdit;
};

} // namespace kkm::eklz
