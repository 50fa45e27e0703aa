#pragma once

#include "station/instruments52/ClockPoll.h"
#include "station/instruments52/Instrument52Window.h"

#include <array>

class QFrame;
class QLabel;
class QToolButton;

namespace kkm {
class TMatrix;
}

namespace kkm::station {

class BevelPanel;

// "Тест микросхемы таймера": the clock chip read continuously, date, month, hours, minutes and
// seconds on ten dot-matrix cells, so that the technician can watch the clock run.
class TTimerInstrForm : public Instrument52Window, public ClockView {
    Q_OBJECT
public:
    TTimerInstrForm(const InstrumentContext& context, const InstrumentProfile& profile,
                    QWidget* parent = nullptr);

    TMatrix* cell(int number) const { return cells_.at(number - 1); }
    // What the cells show now.
    ClockFace shown() const;
    // Assigns the cells a read changes.
    void showClock(const QByteArray& registers) override;

    QToolButton* StartButton;
    QFrame* Bevel2;
    QLabel* Label1;
    BevelPanel* Panel;

signals:
    // A cell (1-10) got a new character.
    void cellAssigned(int number);

public slots:
    void StartButtonClick();
    void FormActivate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ClockPoll poll_;
    std::array<TMatrix*, 10> cells_{};
};

} // namespace kkm::station
