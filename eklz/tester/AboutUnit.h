#pragma once

#include <QDialog>
#include <QString>

#include <array>

class QLabel;
class QPushButton;

namespace kkm::eklz {

// The version block of the program file: its string entries and its fixed number.
struct VersionInfo {
    QString productVersion; // empty when the entry is missing
    QString fileVersion;
    std::array<int, 4> fixed{};

    // The program's own: the application version as the product version and the property
    // "FileVersion" of the application object; the fixed number from the application version.
    static VersionInfo ofProgram();
};

// "Версия <product> (Build <file>)"; a missing entry is the fixed number "%d.%d.%d.%d".
QString VersionLabelText(const VersionInfo& info);

// The About box.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QLabel* VersionLabel;
    QPushButton* OKButton;

    static constexpr const char* WebPage = "https://www.example.com/";
    static constexpr const char* Mail = "service@example.com";

public slots:
    void FormActivate();

protected:
    void showEvent(QShowEvent* event) override;
};
using TAboutBox = TAboutForm;

} // namespace kkm::eklz
