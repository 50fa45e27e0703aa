#pragma once

#include "core/text/IniFile.h"
#include "core/ui/Prompter.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace kkm::fiscalview {

// "Настройка": the COM port of the programmer adapter and the service firmware, kept in the
// program's INI file.
class TNastrForm : public QDialog {
    Q_OBJECT
public:
    TNastrForm(IniFile& ini, Prompter& prompter, QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QSpinBox* ComSpin;
    QPushButton* OkButton;
    QPushButton* CancelButton;

public slots:
    void FormActivate();
    void OkButtonClick();
    void CancelButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    IniFile& ini_;
    Prompter& prompter_;
};

} // namespace kkm::fiscalview
