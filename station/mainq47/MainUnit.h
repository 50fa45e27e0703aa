#pragma once

#include "Q47Station.h"
#include "TestLogModel.h"
#include "station/common/StationWindow.h"

#include <memory>

class QAction;
class QLabel;
class QSplitter;
class QTableView;
class QToolButton;

namespace kkm::stationq47 {

// The main window of the Q47 control-board test station: the toolbar with the full run and one
// button per test, the menus, the scroll box with one progress row per test, and the test log
// below it. The commands are Q47Station's; the window shows their rows and log lines, disables
// its controls while one runs, and closes only once it has ended.
class TMainForm : public stationcommon::StationWindow, public Q47View {
    Q_OBJECT
public:
    explicit TMainForm(const Platform& platform, Q47Loaders loaders, QWidget* parent = nullptr);
    ~TMainForm() override;

    Q47Station& station() { return *station_; }
    TestLogModel& log() { return *MT; }

    QToolButton* buttonOf(Q47Test test) const { return testButton(test); }
    int gridHeight() const;

    // Q47View
    TestRow* CreateGauge(const QString& caption) override { return addRow(caption); }
    void ClearScrollBox() override { clearRows(); }
    void AddToCommentGrid(int icon, const QString& comment) override;
    void setStatusText(const QString& text) override;
    void markTest(Q47Test test, bool on) override { markButton(buttonOf(test), on); }

    QSplitter* Splitter;
    QTableView* DBGrid;
    TestLogModel* MT;
    QLabel* StatusPanel0;
    QToolButton* RSTestButton;
    QToolButton* RamTestButton;
    QToolButton* FlashTestButton;
    QToolButton* SerialTestButton;
    QToolButton* TimerTestButton;
    QToolButton* BfpTestButton;
    QToolButton* IndTestButton;
    QToolButton* SoundTestButton;
    QAction* RS232TestMM;
    QAction* WritePOToCPUMM;
    QAction* ReadFlashToFileMM;
    QAction* ClearFlashMM;

    static constexpr int kDesignLeft = 355;
    static constexpr int kDesignTop = 238;
    static constexpr int kDesignWidth = 626;
    static constexpr int kDesignHeight = 610;
    static constexpr int kDesignGridHeight = 81;

public slots:
    void GoAllButtonClick() override;
    void RSTestButtonClick();
    void RamTestButtonClick();
    void FlashTestButtonClick();
    void SerialTestButtonClick();
    void TimerTestButtonClick();
    void BfpTestButtonClick();
    void IndTestButtonClick();
    void SoundTestButtonClick();
    void DBGridDblClick();
    void WriteKiaToCPUMMClick() override;
    void WritePOToCPUMMClick();
    void ReadFlashToFileMMClick();
    void ClearFlashMMClick();

protected:
    void showEvent(QShowEvent* event) override;
    // A gauge's width: the window's width less 150.
    int rowGaugeWidth() const override;
    // The placement goes into the INI file.
    void closing() override;

private:
    // The stored placement (section "MainForm", "DBGrid"/"Height"), design values as defaults.
    void restorePlacement();
    bool storePlacement();
    void applyGridHeight();

    std::unique_ptr<Q47Station> station_;
    int storedGridHeight_ = kDesignGridHeight;
    bool gridApplied_ = false;
};

} // namespace kkm::stationq47
