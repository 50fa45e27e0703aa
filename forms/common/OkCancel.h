#pragma once

#include <QString>

#include <utility>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace kkm {

// A dialog's closing buttons at the right of `row`: `okText` (the default button, OkButton) and
// "Отмена" (CancelButton), children of `parent`; the two in that order.
std::pair<QPushButton*, QPushButton*> addOkCancel(QHBoxLayout* row, QWidget* parent,
                                                  const QString& okText = QStringLiteral("Ok"));

} // namespace kkm
