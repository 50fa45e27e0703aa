#pragma once

#include "InstrumentQ47.h"

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace kkm::stationq47 {

// What one exchange of the exchange window saw.
struct RsExchangeResult {
    bool opened = false;   // the port opened
    bool answered = false; // the last P1.7 := 1 was answered
    QString failure;       // why the port did not open, told in the window (no box)
};

// The exchange window's two panels as an exchange drives them.
class RsView {
public:
    virtual ~RsView() = default;
    virtual void showOutLit(bool lit) = 0;
    // 0 face colour, 1 green, 2 red.
    virtual void showInState(int state) = 0;
};

// The window's words for a port that did not open, the port layer's reason beneath.
inline const QString kRsPortFailed = QStringLiteral("Не удается открыть COM-порт");

// One exchange of the exchange window, without its widgets: the port opened directly (no ping,
// no name query, no loader), up to five pulses of P1.7, the port closed. The view is told when
// the panels change.
RsExchangeResult rsExchange(const Platform& platform, int port, RsView& view);

// The exchange window "Обмен с прошивкой КИА": a repeating exchange with the service firmware on
// a timer, to check the serial link by eye.
class TRSInstrForm : public QDialog, public RsView {
    Q_OBJECT
public:
    TRSInstrForm(const Platform& platform, IniFile& ini, QWidget* parent = nullptr);

    QPushButton* StartButton;
    QPushButton* StopButton;
    QFrame* OutPanel;
    QFrame* InPanel;
    QSpinBox* PeriodSpin;
    // Why the port did not open at the last tick (empty while the exchanges go).
    QLabel* PortLabel;
    QTimer* Timer;

    // The panel states so far: OutPanel lit, InPanel green or red, in order.
    QStringList panelHistory;
    int exchanges() const { return exchanges_; }
    bool stopRequested() const { return stop_; }

    void reject() override;

public slots:
    void StartButtonClick();
    void StopButtonClick();
    void TimerTimer();
    bool FormCloseQuery();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showOutLit(bool lit) override;
    void showInState(int state) override;
    void paintPanel(QFrame* panel, int state);
    // The cycle runs (Start disabled, Stop enabled, the stop flag clear) or not.
    void setCycle(bool running);

    const Platform& platform_;
    IniFile& ini_;
    bool stop_ = false;
    bool inExchange_ = false;
    int exchanges_ = 0;
};

} // namespace kkm::stationq47
