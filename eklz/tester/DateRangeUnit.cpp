#include "DateRangeUnit.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>

namespace kkm::eklz {

namespace {
QDateEdit* datePicker(QWidget* parent, const QString& name) {
    auto* edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return edit;
}
} // namespace

TDateRangeForm::TDateRangeForm(QWidget* parent)
    : InputDialog(parent, QStringLiteral("DateRangeForm"), QStringLiteral("Диапазон дат")) {
    BeginEdit = datePicker(this, QStringLiteral("BeginEdit"));
    EndEdit = datePicker(this, QStringLiteral("EndEdit"));
    fields()->addWidget(new QLabel(QStringLiteral("C"), this), 0, 0);
    fields()->addWidget(BeginEdit, 0, 1);
    fields()->addWidget(new QLabel(QStringLiteral("ПО"), this), 0, 2);
    fields()->addWidget(EndEdit, 0, 3);
    // Two whole dates side by side in the dialog's 250 pixels: narrower margins and gaps, and
    // neither picker squeezed below the width of its text.
    layout()->setContentsMargins(6, 6, 6, 6);
    fields()->setHorizontalSpacing(4);
    for (QDateEdit* edit : {BeginEdit, EndEdit})
        edit->setMinimumWidth(edit->sizeHint().width());
}

} // namespace kkm::eklz
