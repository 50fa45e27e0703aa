#pragma once

#include "controls/common/GaugeBar.h"
#include "core/fiscal/BfpImage.h"
#include "core/fiscal/BfpReadCommand.h"
#include "core/port/Platform.h"
#include "core/text/IniFile.h"
#include "core/ui/CommandGuard.h"
#include "fiscalview/main/FiscalViewProfile.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QPlainTextEdit;
class QToolBar;
class QToolButton;

namespace kkm {
class TAboutBox;
class TzsbStatusBar;
class WindowCommands;
} // namespace kkm

namespace kkm::fiscalview {

class TNastrForm;

// The fiscal-memory service's main window: reads the fiscal memory (around a backup of the CPU's
// program), shows its report, saves the report or the image and reopens saved images. While a
// read runs only Stop is enabled, and a close waits for the read to end.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    static const QString kIniFile;    // "FiscalView.ini"
    static const QString kIniSection; // "Общие"
    static const QString kIniPort;    // "НомерПорта"
    static const QString kSaveFilter;
    static const QString kOpenFilter;

    TMainForm(const Platform& platform, const FiscalViewProfile& profile,
              QWidget* parent = nullptr);
    ~TMainForm() override;

    // The dialogs, made after this window.
    void setDialogs(TNastrForm* nastr, TAboutBox* about) {
        nastrForm_ = nastr;
        aboutBox_ = about;
    }
    IniFile& ini() { return ini_; }
    const FiscalViewProfile& profile() const { return profile_; }
    BfpImage& image() { return image_; }
    bool busy() const { return guard_.busy(); }
    QStringList reportLines() const;

    // The file a save writes from the name chosen with filter 1 (text), 2 (image) or 3 (all
    // files): ".bin" added for the image, ".txt" for the others, unless the path holds it already.
    static QString savedName(const QString& chosen, int filter);

    QToolBar* Toolbar971;
    QToolButton* SaveButton;
    QToolButton* OpenButton;
    QToolButton* ReadBfpButton;
    QToolButton* StopButton;
    QToolButton* NastrButton;
    QToolButton* AboutButton;
    QToolButton* ExitButton;
    QMenu* FileMM;
    QMenu* ActionMM;
    QMenu* HelpMM;
    QAction* OpenMM;
    QAction* SaveMM;
    QAction* ExitMM;
    QAction* ReadBFPMM;
    QAction* NastrMM;
    QAction* AboutMM;
    QPlainTextEdit* Memo;
    TzsbStatusBar* StatusBar;
    GaugeBar* Gauge;

public slots:
    void FormActivate();
    void ExitMMClick();
    void SaveMMClick();
    void OpenMMClick();
    void NastrMMClick();
    void AboutMMClick();
    void ReadBFPMMClick();
    void StopButtonClick();
    void ToggleControls(bool Enable);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class ReadView;

    // The report of the image, headed by the places a read could not be sure of.
    void showReport(const BfpUnsteady& unsteady);
    void placeGauge();
    void readBfp();
    void showStatus();
    int portNumber() const;

    const Platform& platform_;
    const FiscalViewProfile& profile_;
    IniFile ini_;
    BfpImage image_;
    TNastrForm* nastrForm_ = nullptr;
    TAboutBox* aboutBox_ = nullptr;
    BfpReadCommand* reader_ = nullptr;
    CommandGuard guard_;
    WindowCommands* commands_ = nullptr;
    QString status_;
    QString closeNote_;
    bool activated_ = false;
};

} // namespace kkm::fiscalview
