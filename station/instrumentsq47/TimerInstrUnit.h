#pragma once

#include "InstrumentQ47.h"

class QFrame;
class QLabel;

namespace kkm {
class TMatrix;
}

namespace kkm::stationq47 {

// The clock window "Тест микросхемы таймера": the clock chip read continuously and shown as day,
// month, hours, minutes and seconds in ten dot-matrix cells.
class TTimerInstrForm : public Q47InstrumentWindow {
    Q_OBJECT
public:
    explicit TTimerInstrForm(const Q47InstrumentContext& context, QWidget* parent = nullptr);

    QLabel* Label1;
    QFrame* BackPanel;
    std::array<TMatrix*, 10> Matrices{};

    // The ten characters shown.
    QByteArray shown() const;

public slots:
    void FormActivate();
    void StartButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace kkm::stationq47
