#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;

namespace kkm {

// The programs that share the About box, each with its own texts.
enum class AboutProgram {
    PresetTool52TR_01,
    PresetTool52TR,
    FiscalView52TR_01,
    FiscalView52TR,
    FiscalViewQ47,
    FirmwareDesk52TR_01,
    FirmwareDesk52TR,
    FirmwareDeskQ47,
};

struct AboutProfile {
    AboutProgram program;
    QStringList productTexts; // the labels above the version, top to bottom
    // The version label's text: fixed, or the design text shown until the program file's version
    // has been read (and kept when that version has fewer than two parts).
    QString versionText;
    bool versionFromFile; // the label is `VersionLabel` and follows the program file's version
};

const AboutProfile& aboutProfile(AboutProgram program);

// The About box "О программе": the program's picture, its product texts and its version.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // `fileVersion` gives the program file's version ("1.0.0.17"); by default the application
    // version that the program's main sets.
    explicit TAboutBox(const AboutProfile& profile, QWidget* parent = nullptr,
                       std::function<QString()> fileVersion = {});

    const AboutProfile& profile() const { return profile_; }

    QList<QLabel*> ProductLabels;   // "ProductName", "Comments1", "Comments2", ...
    QLabel* VersionLabel = nullptr; // the version read from the program file
    QLabel* Version = nullptr;      // the fixed version text
    QPushButton* OKButton = nullptr;

public slots:
    // Reads the version of the program file into VersionLabel (where the program has one).
    void FormActivate();
    void OKButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const AboutProfile& profile_;
    std::function<QString()> fileVersion_;
};

} // namespace kkm
