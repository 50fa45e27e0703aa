#pragma once

#include "controls/common/GaugeBar.h"
#include "station/instruments52/Instrument52Window.h"
#include "station/instruments52/RamTests.h"

class QColor;
class QFrame;
class QLabel;
class QStatusBar;
class QTableView;
class QToolButton;

namespace kkm::station {

// "Инструментальный тест ОЗУ": three tests of the external RAM through code frames, every failing
// cell listed with its address, the value written and the value read.
class TRamInstrForm : public Instrument52Window, public RamView {
    Q_OBJECT
public:
    TRamInstrForm(const InstrumentContext& context, const InstrumentProfile& profile,
                  QWidget* parent = nullptr);

    RamFaultModel& faults() { return model_; }
    QString statusText() const;

    QToolButton* Test1Button;
    QToolButton* Test2Button;
    QToolButton* Test3Button;
    QFrame* Bevel;
    QLabel* StatLabel;
    GaugeBar* Gauge;
    QLabel* ResultLabel;
    QTableView* ListView;
    QStatusBar* StatusBar;

public slots:
    void Test1ButtonClick() { runTest(1); }
    void Test2ButtonClick() { runTest(2); }
    void Test3ButtonClick() { runTest(3); }

private:
    void showTestStarted(int test, int gaugeMax) override;
    void addFaults(const std::vector<RamFault>& faults) override;
    void stepGauge() override;
    void runTest(int test);
    void setStatus(const QString& text);
    // The result in the gauge's place, in `colour`. A text of more lines (the port's reason
    // beneath it) keeps its last line there and reaches up over the status line, which gives way,
    // so that the list stays where it is.
    void showResult(const QString& text, const QColor& colour);

    RamTestRun run_;
    RamFaultModel model_;
    QLabel* statusPanel_;
};

} // namespace kkm::station
