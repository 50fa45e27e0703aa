#pragma once

#include "controls/common/GaugeBar.h"
#include "core/text/IniFile.h"
#include "firmwaredesk/commands/DeskCommands.h"

#include <QMainWindow>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QAction;
class QDialog;
class QFrame;
class QLabel;
class QMenu;
class QStatusBar;

namespace kkm::firmwaredesk {

// The main window of the software service: the status label and the gauge of the running command,
// and the menus that start the commands. The commands themselves are DeskCommands; the window
// shows their state; while one runs its commands are disabled and it shows that it works, and a
// close waits (the status line says so) until the command has ended.
class TMainForm : public QMainWindow, public DeskView {
    Q_OBJECT
public:
    TMainForm(const DeskProfile& profile, const Platform& platform, ComparisonReport& report,
              QWidget* parent = nullptr);
    ~TMainForm() override;

    DeskCommands& commands() { return *commands_; }
    IniFile& ini() { return *ini_; }
    const DeskProfile& profile() const { return profile_; }

    // The dialogs made after this window (program start-up).
    void setSetupForm(QDialog* dialog) { setupForm_ = dialog; }
    void setReportForm(QDialog* dialog) { reportForm_ = dialog; }
    void setAboutBox(QDialog* dialog) { aboutBox_ = dialog; }

    QFrame* Bevel1;
    QLabel* StatLabel;
    GaugeBar* Gauge;
    QStatusBar* StatusBar1;
    QMenu* FileMM;
    QMenu* ActionMM;
    QMenu* ServiceMM;
    QMenu* HelpMM;
    QAction* SetupMM;
    QAction* ExitMM;
    QAction* CompROMMM;
    QAction* CompCPUMM;
    QAction* CompBFP;
    QAction* ReportMM;
    QAction* ReadROM;
    QAction* ReadCPU;
    QAction* RestoreMM;
    QAction* ClearEM_MM = nullptr; // Q47
    QAction* HelpContentsMM;

public slots:
    void SetupMMClick();
    void ExitMMClick();
    void CompROMMMClick();
    void CompCPUMMClick();
    void CompBFPClick();
    void ReportMMClick();
    void ReadROMClick();
    void ReadCPUClick();
    void RestoreMMClick();
    void ClearEM_MMClick();
    void HelpContentsMMClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showIndicators(const DeskIndicators& ind) override;
    void showModal(QDialog* dialog);

    const DeskProfile& profile_;
    const Platform& platform_;
    std::unique_ptr<IniFile> ini_;
    std::unique_ptr<DeskCommands> commands_;
    QDialog* setupForm_ = nullptr;
    QDialog* reportForm_ = nullptr;
    QDialog* aboutBox_ = nullptr;
    // The status text as last fitted into StatLabel, and the label's size then.
    std::optional<DeskIndicators> shown_; // what showIndicators last set
    QString fittedText_;
    QSize fittedSize_;
};

} // namespace kkm::firmwaredesk
