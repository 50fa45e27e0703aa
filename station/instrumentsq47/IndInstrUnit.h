#pragma once

#include "InstrumentQ47.h"

class QFrame;

namespace kkm {
class TDigit;
}

namespace kkm::stationq47 {

// The display window "Тест индикатора": the segments A to G and the dot are lit one after another
// on all twelve digits of the register, and the window's twelve digits mirror them.
class TIndInstrForm : public Q47InstrumentWindow {
    Q_OBJECT
public:
    explicit TIndInstrForm(const Q47InstrumentContext& context, QWidget* parent = nullptr);

    QFrame* BackPanel;
    std::array<TDigit*, 12> Digits{};

    // Lights segment 0..7 on every digit; 8 leaves them dark.
    void FillInd(int segment);

    static constexpr int kStepPauseMs = 500;

public slots:
    void FormActivate();
    void StartButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showError(bool exchanged, uint8_t status);
};

} // namespace kkm::stationq47
