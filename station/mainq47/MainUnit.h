#pragma once

#include "Q47Station.h"
#include "TestLogModel.h"
#include "station/common/ProgressRowWidgets.h"
#include "station/common/StationWindow.h"

#include <QMainWindow>

#include <memory>
#include <vector>

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QTableView;
class QToolBar;
class QToolButton;

namespace kkm::stationq47 {

class ProgressRow;

// The main window of the Q47 control-board test station: the toolbar with the full run and one
// button per test, the menus, the scroll box with one progress row per test, and the test log
// below it. The commands are Q47Station's; the window shows their rows and log lines, disables
// its controls while one runs, and closes only once it has ended.
class TMainForm : public QMainWindow, public Q47View {
    Q_OBJECT
public:
    explicit TMainForm(const Platform& platform, Q47Loaders loaders, QWidget* parent = nullptr);
    ~TMainForm() override;

    Q47Station& station() { return *station_; }
    TestLogModel& log() { return *MT; }

    void setSetupForm(QDialog* dialog) { setupForm_ = dialog; }
    void setAboutBox(QDialog* dialog) { aboutBox_ = dialog; }
    // The instrument window of the menu item `item` ("KeybInstrMM", "IndInstrMM",
    // "TimerInstrMM", "RS232TestMM"): shown modally, as a command of its own.
    void setInstrumentWindow(const QString& item, QDialog* window);

    const std::vector<std::unique_ptr<ProgressRow>>& rows() const { return rows_; }
    int nextRowTop() const { return nextTop_; }
    QToolButton* buttonOf(Q47Test test) const;
    int gridHeight() const;

    // Q47View
    TestRow* CreateGauge(const QString& caption) override;
    void ClearScrollBox() override;
    void AddToCommentGrid(int icon, const QString& comment) override;
    void setStatusText(const QString& text) override;
    void AllControlsEnabled(bool enabled) override;
    void markTest(Q47Test test, bool on) override;

    QWidget* Dock;
    QToolBar* Toolbar;
    QScrollArea* ScrollBox;
    QSplitter* Splitter;
    QTableView* DBGrid;
    TestLogModel* MT;
    QStatusBar* StatusBar;
    QLabel* StatusPanel0;
    QToolButton* GoAllButton;
    QToolButton* RSTestButton;
    QToolButton* RamTestButton;
    QToolButton* FlashTestButton;
    QToolButton* SerialTestButton;
    QToolButton* TimerTestButton;
    QToolButton* BfpTestButton;
    QToolButton* IndTestButton;
    QToolButton* SoundTestButton;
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
    QAction* RS232TestMM;
    QAction* WriteKiaToCPUMM;
    QAction* WritePOToCPUMM;
    QAction* ReadFlashToFileMM;
    QAction* ClearFlashMM;
    QAction* AboutMM;

    static constexpr int kDesignLeft = 355;
    static constexpr int kDesignTop = 238;
    static constexpr int kDesignWidth = 626;
    static constexpr int kDesignHeight = 610;
    static constexpr int kDesignGridHeight = 81;

public slots:
    void GoAllButtonClick();
    void RSTestButtonClick();
    void RamTestButtonClick();
    void FlashTestButtonClick();
    void SerialTestButtonClick();
    void TimerTestButtonClick();
    void BfpTestButtonClick();
    void IndTestButtonClick();
    void SoundTestButtonClick();
    void ClearScrollBoxButtonClick();
    void DBGridDblClick();
    void SetupMMClick();
    void AboutMMClick();
    void WriteKiaToCPUMMClick();
    void WritePOToCPUMMClick();
    void ReadFlashToFileMMClick();
    void ClearFlashMMClick();
    void ExitMMClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* addButton(const char* name, int picture, const QString& hint);
    void showModal(QDialog* dialog);
    // The stored placement (section "MainForm", "DBGrid"/"Height"), design values as defaults.
    void restorePlacement();
    bool storePlacement();
    void applyGridHeight();
    // A gauge's width: the window's width less 150.
    int gaugeWidth() const;

    const Platform& platform_;
    std::unique_ptr<Q47Station> station_;
    QWidget* content_ = nullptr;
    std::vector<std::unique_ptr<ProgressRow>> rows_;
    int nextTop_ = 26;
    int storedGridHeight_ = kDesignGridHeight;
    bool gridApplied_ = false;
    QDialog* setupForm_ = nullptr;
    QDialog* aboutBox_ = nullptr;
    stationcommon::InstrumentItems instruments_;
};

// One progress row: the caption above its gauge, the result label right of it.
class ProgressRow : public TestRow {
public:
    ProgressRow(QWidget* parent, int top, int gaugeWidth, const QString& caption);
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
    // The gauge takes `width`, the result label follows its right end.
    void setGaugeWidth(int width);

private:
    stationcommon::ProgressRowWidgets widgets_;
    ResultColor colour_ = ResultColor::None;
};

} // namespace kkm::stationq47
