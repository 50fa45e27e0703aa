#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPixmap;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kkm {

// The pieces the About boxes "О программе" are made of.

// The program's picture at the top of `row` (ProgramIcon), a child of `panel`.
QLabel* addProgramIcon(QHBoxLayout* row, QWidget* panel, const QPixmap& picture);
// The sunken vertical line between the picture and the texts (Bevel1).
void addBevel(QHBoxLayout* row, QWidget* panel);
// A plain-text label named `name` below the others in `texts`.
QLabel* addAboutLabel(QVBoxLayout* texts, QWidget* panel, const QString& name, const QString& text);
// The default button "OK" (OKButton) centred in a row of its own at the foot of `layout`.
QPushButton* addCentredOk(QVBoxLayout* layout, QDialog* box);

} // namespace kkm
