#pragma once

#include "core/port/Platform.h"
#include "core/text/IniFile.h"

#include <QDialog>

class QCheckBox;
class QPushButton;
class QSpinBox;

namespace kkm::stationq47 {

// The settings dialog "Настройка": the port and the automatic loading of the register program,
// loaded from the INI file each time it is shown and written back only by "Ok".
class TSetupForm : public QDialog {
    Q_OBJECT
public:
    TSetupForm(const Platform& platform, IniFile& ini, QWidget* parent = nullptr);

    QSpinBox* ComSpin;
    QCheckBox* AutoLoadSoftCB;
    QPushButton* OkButton;
    QPushButton* CancelButton;

public slots:
    void FormActivate();
    void OkButtonClick();
    void CancelButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const Platform& platform_;
    IniFile& ini_;
};

} // namespace kkm::stationq47
