#pragma once

#include <QDialog>
#include <QList>
#include <QSize>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;

namespace kkm {

// The programs, each with its own About box texts.
enum class AboutProgram {
    BoardBench52TR,
    BoardBench52TR_01,
    BoardBenchQ47,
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

    // The test stations' look: a raised panel, and the texts wrapped, bold or in Tahoma 8.
    bool raisedPanel = false;
    bool bevel = true;        // the line between the picture and the texts
    bool wrapProduct = false; // the first text wraps within the box
    bool boldProduct = false; // the first text bold
    bool tahomaBold = false;  // every text in Tahoma 8 bold
    QString serviceVersion{}; // `VersLabel` below the version, when not empty
    QString footer{};         // `Copyright`, centred at the foot of the texts, when not empty
    QSize fixedSize{};        // the box's size; when empty, fitted to the texts
    QSize leastSize{};        // the least size of a fitted box
};

const AboutProfile& aboutProfile(AboutProgram program);

// The About box "О программе" of every program: the program's picture, its product texts and its
// version.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // `fileVersion` gives the program file's version ("1.0.0.17"); by default the application
    // version that the program's main sets.
    explicit TAboutBox(const AboutProfile& profile, QWidget* parent = nullptr,
                       std::function<QString()> fileVersion = {});

    const AboutProfile& profile() const { return profile_; }

    QList<QLabel*> ProductLabels;   // "ProductName", "Comments1", "Comments2", ...
    QLabel* ProductName = nullptr;  // the first of them
    QLabel* VersionLabel = nullptr; // the version read from the program file
    QLabel* Version = nullptr;      // the fixed version text
    QLabel* VersLabel = nullptr;    // the service version line
    QLabel* Copyright = nullptr;
    QLabel* ProgramIcon = nullptr;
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
