#pragma once

#include "StationCommands.h"
#include "station/common/StationWindow.h"

#include <memory>

class QAction;
class QToolButton;

namespace kkm::station {

// The main window of the control-board test stations of models 52TR and 52TR-01: a toolbar with
// the full run, one button per test and the loading buttons, the menus, and the scroll box in
// which every test adds its progress row. The commands themselves are StationCommands; the window
// shows their rows, disables its controls while one runs, and closes only once it has ended.
class TMainForm : public stationcommon::StationWindow, public StationView {
    Q_OBJECT
public:
    TMainForm(const StationProfile& profile, const Platform& platform, StationLoaders loaders,
              QWidget* parent = nullptr);
    ~TMainForm() override;

    StationCommands& commands() { return *commands_; }
    const StationProfile& profile() const { return profile_; }

    // StationView
    void markTest(BoardTest test, bool on) override { markButton(buttonOf(test), on); }
    void markWritePo(bool on) override { markButton(WritePoKkmButton, on); }
    TestRow* CreateGauge(const QString& caption) override { return addRow(caption); }
    void ClearScrollBox() override { clearRows(); }

    QToolButton* buttonOf(BoardTest test) const { return testButton(test); }

    QToolButton* RSTestButton;
    QToolButton* RamTestButton;
    QToolButton* RomTestButton;
    QToolButton* EmTestButton;
    QToolButton* TimerTestButton;
    QToolButton* BfpTestButton;
    QToolButton* SoundTestButton;
    QToolButton* WritePoKkmButton;
    QToolButton* WriteKiaPOButton;
    QAction* RamInstrMM;
    QAction* WritePOMM; // WritePOToCPUMM (52TR) or WritePOToKKMMM (52TR-01)

public slots:
    void GoAllButtonClick() override;
    void RSTestButtonClick();
    void RamTestButtonClick();
    void RomTestButtonClick();
    void EmTestButtonClick();
    void TimerTestButtonClick();
    void BfpTestButtonClick();
    void SoundTestButtonClick();
    void WritePoKkmButtonClick();
    void WriteKiaPOButtonClick();
    void WriteKiaToCPUMMClick() override;
    void WritePOMMClick();
    void ApplicationOnIdle();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const StationProfile& profile_;
    std::unique_ptr<StationCommands> commands_;
    bool shownOnce_ = false;
};

} // namespace kkm::station
