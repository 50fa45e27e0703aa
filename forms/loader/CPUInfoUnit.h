#pragma once

#include "core/loader/KiaLoader.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kkm {

class IniFile;
class Prompter;

// The warning shown before the service firmware is loaded into the register's CPU. Tag carries
// the answer: 2 while open, 1 after "Да". Both buttons store the state of NotShowCB in the INI key
// "Предупреждение"; the close box answers No and leaves the key as it was.
class TCPUInfoForm : public QDialog, public WarningDialog {
    Q_OBJECT
public:
    // `prompter` tells the user when the INI file cannot be written (may be null).
    TCPUInfoForm(const CpuInfoProfile& profile, IniFile& ini, Prompter* prompter,
                 QWidget* owner = nullptr);

    int Tag = 0;
    QLabel* Label1;
    QLabel* Label2 = nullptr; // the programs whose profile has it
    QLabel* Label3 = nullptr;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    QCheckBox* NotShowCB;

    // Shows the dialog modally; True when the answer was "Да".
    bool confirm() override;

    void FormActivate();
    void OkButtonClick();
    void CancelButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void storeNotShow();

    const CpuInfoProfile& profile_;
    IniFile& ini_;
    Prompter* prompter_;
};

} // namespace kkm
