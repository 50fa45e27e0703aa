#pragma once

#include "PresetProfile.h"

#include <QDialog>

class QComboBox;
class QPushButton;
class QSpinBox;

namespace kkm::preset {

// The settings dialog "Настройка": the port and the build's single model. The main window loads
// the port into it before showing it and stores it on OK.
class TSetupForm : public QDialog {
    Q_OBJECT
public:
    explicit TSetupForm(const PresetProfile& profile, QWidget* parent = nullptr);

    QSpinBox* ComSpin;
    QComboBox* KkmTypeCombo;
    QPushButton* OkButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace kkm::preset
