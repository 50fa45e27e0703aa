#pragma once

#include "StationProfile.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace kkm::station {

// "Версия " and the first two parts of a file version ("1.2.0.5" gives "Версия 1.2").
QString versionText(const QString& fileVersion);

// The About box "О программе".
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // `fileVersion` gives the program file's version ("1.2.0.5") when the box is shown.
    TAboutBox(const StationProfile& profile, std::function<QString()> fileVersion,
              QWidget* parent = nullptr);

    QLabel* ProductName;
    QLabel* VersLabel = nullptr;    // 52TR
    QLabel* VersionLabel = nullptr; // 52TR-01
    QPushButton* OKButton;

public slots:
    void FormActivate();
    void OKButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const StationProfile& profile_;
    std::function<QString()> fileVersion_;
};

} // namespace kkm::station
