#pragma once

#include "station/instruments52/Instrument52Window.h"
#include "station/instruments52/KeyboardScan.h"

#include <array>

class QFrame;
class QLabel;
class QToolButton;

namespace kkm::station {

class BevelPanel;

// "Тест клавиатуры": the register's keyboard as 33 key panels; a key held on the board is shown
// lowered, with a short beep, while the firmware's scan reports it.
class TKeybInstrForm : public Instrument52Window, public KeyboardView {
    Q_OBJECT
public:
    TKeybInstrForm(const InstrumentContext& context, const InstrumentProfile& profile,
                   QWidget* parent = nullptr);

    // KeyboardView
    void PressKey(const QString& name) override;
    void UnPressKey(const QString& name) override;
    void UnPressKeys() override;
    void resetLeds() override;

    // Whether the key is shown pressed.
    bool isPressed(const QString& name) const;

    QToolButton* StartButton;
    QFrame* BackBevel;
    BevelPanel* BackPanel;
    std::array<BevelPanel*, 6> Leds{};

public slots:
    void StartButtonClick();
    void FormActivate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    KeyboardScan scan_;
};

} // namespace kkm::station
