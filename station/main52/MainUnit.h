#pragma once

#include "StationCommands.h"
#include "station/common/ProgressRowWidgets.h"
#include "station/common/StationWindow.h"

#include <QFont>
#include <QMainWindow>

#include <memory>
#include <vector>

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QScrollArea;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace kkm::station {

class ProgressRow;

// The main window of the control-board test stations of models 52TR and 52TR-01: a toolbar with
// the full run, one button per test and the loading buttons, the menus, and the scroll box in
// which every test adds its progress row. The commands themselves are StationCommands; the window
// shows their rows, disables its controls while one runs, and closes only once it has ended.
class TMainForm : public QMainWindow, public StationView {
    Q_OBJECT
public:
    TMainForm(const StationProfile& profile, const Platform& platform, StationLoaders loaders,
              QWidget* parent = nullptr);
    ~TMainForm() override;

    StationCommands& commands() { return *commands_; }
    const StationProfile& profile() const { return profile_; }

    // The dialogs made after this window (program start-up).
    void setSetupForm(QDialog* dialog) { setupForm_ = dialog; }
    void setAboutBox(QDialog* dialog) { aboutBox_ = dialog; }
    // An instrument window for the menu item `item` ("KeybInstrMM", "IndInstrMM", "TimerInstrMM",
    // "RamInstrMM"): the item is enabled and shows the window modally, as a command of its own.
    void setInstrumentWindow(const QString& item, QDialog* window);

    // The rows in the scroll box, oldest first.
    const std::vector<std::unique_ptr<ProgressRow>>& rows() const { return rows_; }
    int nextRowTop() const { return nextTop_; }

    // StationView
    void AllControlsEnabled(bool enabled) override;
    void markTest(BoardTest test, bool on) override;
    void markWritePo(bool on) override;
    TestRow* CreateGauge(const QString& caption) override;
    void ClearScrollBox() override;

    QToolButton* buttonOf(BoardTest test) const;

    QWidget* Dock;
    QToolBar* Toolbar;
    QScrollArea* ScrollBox;
    QStatusBar* StatusBar;
    QToolButton* GoAllButton;
    QToolButton* RSTestButton;
    QToolButton* RamTestButton;
    QToolButton* RomTestButton;
    QToolButton* EmTestButton;
    QToolButton* TimerTestButton;
    QToolButton* BfpTestButton;
    QToolButton* SoundTestButton;
    QToolButton* WritePoKkmButton;
    QToolButton* WriteKiaPOButton;
    QToolButton* ClearScrollBoxButton;
    QMenu* FileMM;
    QMenu* InstrumentsMM;
    QMenu* ServiceMM;
    QMenu* HelpMM;
    QAction* GoAllMM;
    QAction* SetupMM;
    QAction* ExitMM;
    QAction* KeybInstrMM;
    QAction* IndInstrMM;
    QAction* TimerInstrMM;
    QAction* RamInstrMM;
    QAction* WriteKiaToCPUMM;
    QAction* WritePOMM; // WritePOToCPUMM (52TR) or WritePOToKKMMM (52TR-01)
    QAction* AboutMM;

public slots:
    void GoAllButtonClick();
    void RSTestButtonClick();
    void RamTestButtonClick();
    void RomTestButtonClick();
    void EmTestButtonClick();
    void TimerTestButtonClick();
    void BfpTestButtonClick();
    void SoundTestButtonClick();
    void WritePoKkmButtonClick();
    void WriteKiaPOButtonClick();
    void ClearScrollBoxButtonClick();
    void SetupMMClick();
    void AboutMMClick();
    void WriteKiaToCPUMMClick();
    void WritePOMMClick();
    void ExitMMClick();
    void ApplicationOnIdle();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QToolButton* addButton(const char* name, int picture, const QString& hint);
    void showModal(QDialog* dialog);

    const StationProfile& profile_;
    const Platform& platform_;
    std::unique_ptr<StationCommands> commands_;
    QWidget* content_ = nullptr;
    std::vector<std::unique_ptr<ProgressRow>> rows_;
    int nextTop_ = 26;
    QDialog* setupForm_ = nullptr;
    QDialog* aboutBox_ = nullptr;
    stationcommon::InstrumentItems instruments_;
    bool shownOnce_ = false;
};

// One progress row: caption above its gauge, the result label right of it.
class ProgressRow : public TestRow {
public:
    // `initial` is the result label's text until the test clears it.
    ProgressRow(QWidget* parent, int top, const QString& caption, const QString& initial,
                bool tahoma);
    ~ProgressRow() override;

    void setRange(int minimum, int maximum) override;
    void setPosition(int position) override;
    int position() const override;
    int maximum() const override;
    void setResult(const QString& text, ResultColor colour) override;

    GaugeBar* gauge() const { return widgets_.gauge; }
    QLabel* captionLabel() const { return widgets_.caption; }
    QLabel* resultLabel() const { return widgets_.result; }
    ResultColor colour() const { return colour_; }

private:
    stationcommon::ProgressRowWidgets widgets_;
    ResultColor colour_ = ResultColor::None;
    int top_ = 0;
    QFont resultFont_; // the row's own font for the result
};

} // namespace kkm::station
