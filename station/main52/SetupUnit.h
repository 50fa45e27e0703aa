#pragma once

#include "StationProfile.h"
#include "core/port/Platform.h"
#include "core/text/IniFile.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace kkm::station {

// The settings dialog "Настройка": the port and the model's switches, loaded from the INI file
// each time it is shown and written back only by OK.
class TSetupForm : public QDialog {
    Q_OBJECT
public:
    TSetupForm(const StationProfile& profile, const Platform& platform, IniFile& ini,
               QWidget* parent = nullptr);

    QSpinBox* ComSpin;
    QComboBox* VerCombo = nullptr;                 // 52TR
    QCheckBox* X6_X12_CB = nullptr;                // 52TR
    QCheckBox* ConfirmLoadServiceSoftCB = nullptr; // 52TR-01
    QCheckBox* AutoLoadKkmSoftCB = nullptr;        // 52TR-01
    QCheckBox* CheckLoadKKMSoftCB = nullptr;       // 52TR-01
    QPushButton* OkButton;
    QPushButton* CancelButton;

public slots:
    void FormActivate();
    void OkButtonClick();
    void CancelButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A check box of the dialog and the Boolean key it edits, `byDefault` where the key is missing.
    struct KeyBox {
        QCheckBox* box;
        const QString* key;
        bool byDefault;
    };

    const Platform& platform_;
    IniFile& ini_;
    std::vector<KeyBox> keyBoxes_; // the profile's check boxes, from the top
};

} // namespace kkm::station
