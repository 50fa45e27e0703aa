#pragma once

#include "station/instruments52/IndicatorRun.h"
#include "station/instruments52/Instrument52Window.h"

#include <array>

class QFrame;
class QToolButton;

namespace kkm {
class TMatrix;
}

namespace kkm::station {

class BevelPanel;

// "Тест индикатора": both of the register's displays run through the test characters, each
// written position mirrored on 32 dot-matrix cells (line 1 on Matrix1-16, line 2 on Matrix17-32).
class TIndInstrForm : public Instrument52Window, public IndicatorView {
    Q_OBJECT
public:
    TIndInstrForm(const InstrumentContext& context, const InstrumentProfile& profile,
                  QWidget* parent = nullptr);

    // Every cell shows `ch`.
    void FillSoftInd(uint8_t ch);
    TMatrix* cell(int number) const { return cells_.at(number - 1); }

    QToolButton* StartButton;
    QFrame* Bevel1;
    BevelPanel* BackPanel;

public slots:
    void StartButtonClick();

private:
    void showCell(int number, uint8_t ch) override;

    IndicatorRun run_;
    std::array<TMatrix*, 32> cells_{};
};

} // namespace kkm::station
