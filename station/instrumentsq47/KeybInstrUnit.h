#pragma once

#include "InstrumentQ47.h"

#include <QFrame>

class QLabel;

namespace kkm::stationq47 {

// The keyboard window "Тест клавиатуры": one panel per key of the keyboard matrix, shown pressed
// while the register reads it down, and the five LEDs walked one step per pass.
class TKeybInstrForm : public Q47InstrumentWindow {
    Q_OBJECT
public:
    explicit TKeybInstrForm(const Q47InstrumentContext& context, QWidget* parent = nullptr);

    QFrame* BackPanel;
    std::array<QFrame*, 5> LedPanels{};

    // Shown pressed / released; the name is the key's ("b7").
    void PressKey(const QString& name);
    void UnPressKey(const QString& name);
    void UnPressKeys();
    bool isPressed(const QString& name) const;
    // The lit LED (1..5), 0 when none.
    int litLed() const;

    static constexpr uint32_t kLedDark = 0x004000;
    static constexpr uint32_t kLedLit = 0x00FF00;

public slots:
    void FormActivate();
    void StartButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setLeds(int lit);
    QFrame* panel(const QString& name) const;
    QLabel* label(const QString& name) const;
};

} // namespace kkm::stationq47
