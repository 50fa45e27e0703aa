#pragma once

#include "core/port/Platform.h"
#include "firmwaredesk/commands/DeskSettings.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kkm::firmwaredesk {

// The settings dialog "Настройка": the port and the reference files of the build. It reads the
// INI keys each time it is shown and writes them only on OK.
class TSetupForm : public QDialog {
    Q_OBJECT
public:
    TSetupForm(const DeskSettings& settings, const Platform& platform, QWidget* parent = nullptr);

    QSpinBox* ComSpin;
    QComboBox* KkmTypeCombo = nullptr; // Q47
    QLineEdit* ROMFileEdit = nullptr;  // Q47
    QLineEdit* CPUFileEdit = nullptr;  // Q47
    QComboBox* VerCombo = nullptr;     // 52TR
    QLineEdit* StdFile100Edit = nullptr;
    QLineEdit* StdFile110Edit = nullptr; // 52TR "StdFile110", 52TR-01 "StdFile"
    QPushButton* OkButton;
    QPushButton* CancelButton;

public slots:
    void FormActivate();
    void OkButtonClick();
    void CancelButtonClick();
    void KkmTypeComboChange();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* fileEdit(const char* name, const char* buttonName, int top);

    const DeskSettings& settings_;
    const Platform& platform_;
};

} // namespace kkm::firmwaredesk
