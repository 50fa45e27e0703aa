#include "DateRangeUnit.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>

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
    : TInputDialog(parent, QStringLiteral("DateRangeForm"), QStringLiteral("Диапазон дат")) {
    BeginEdit = datePicker(this, QStringLiteral("BeginEdit"));
    EndEdit = datePicker(this, QStringLiteral("EndEdit"));
    fields()->addWidget(new QLabel(QStringLiteral("C"), this), 0, 0);
    fields()->addWidget(BeginEdit, 0, 1);
    fields()->addWidget(new QLabel(QStringLiteral("ПО"), this), 0, 2);
    fields()->addWidget(EndEdit, 0, 3);
}

} // namespace kkm::eklz
