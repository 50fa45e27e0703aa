#pragma once

#include "core/port/Platform.h"
#include "core/text/IniFile.h"

#include <QDialog>

class QPushButton;
class QSpinBox;

namespace kkm::eklz {

// The settings dialog: the number of the EKLZ's serial port, "Общие"/"COM-порт" of the INI file.
class TSetupForm : public QDialog {
    Q_OBJECT
public:
    TSetupForm(const Platform& platform, IniFile& ini, QWidget* parent = nullptr);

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
    const Platform& platform_;
    IniFile& ini_;
};

} // namespace kkm::eklz
