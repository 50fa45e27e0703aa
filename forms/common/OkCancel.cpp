/*
 * Creates a dialog's Ok and Cancel push buttons, named for lookup, and places them at the right of
 * the row after a stretch.
 */
#include "OkCancel.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace kkm {

std::pair<QPushButton*, QPushButton*> addOkCancel(QHBoxLayout* row, QWidget* parent,
                                                  const QString& okText) {
    auto* ok = new QPushButton(okText, parent);
    ok->setObjectName(QStringLiteral("OkButton"));
    // As the default button, Ok is pressed by Enter. No clicks are connected here; the caller
    // wires both buttons.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), parent);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return {ok, cancel};
}

} // namespace kkm
