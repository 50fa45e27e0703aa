#pragma once

#include "core/firmware/DeskProfile.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace kkm::firmwaredesk {

// "Версия " and the first two dot-separated parts of a file version ("1.2.0.2" gives
// "Версия 1.2"); "Версия" alone when the version has fewer parts.
QString versionText(const QString& fileVersion);

// The About box "О программе" with the build's product lines and its version.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // `fileVersion` gives the program file's version for the builds that show it.
    TAboutBox(const DeskProfile& profile, std::function<QString()> fileVersion,
              QWidget* parent = nullptr);

    QLabel* VersionLabel; // "Version" where the text is fixed
    QPushButton* OKButton;

public slots:
    void FormActivate();
    void OKButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const DeskProfile& profile_;
    std::function<QString()> fileVersion_;
};

} // namespace kkm::firmwaredesk
