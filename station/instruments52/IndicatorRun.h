#pragma once

#include "station/instruments52/InstrumentSession.h"

#include <array>
#include <cstdint>

namespace kkm::station {

// The indicator window as the run drives it.
class IndicatorView {
public:
    virtual ~IndicatorView() = default;
    // Cell 1-32 shows `ch`.
    virtual void showCell(int cell, uint8_t ch) = 0;
};

// The indicator instrument's run: both display controllers initialised, then twelve test
// characters written one after the other into the 16 positions of both lines of both displays.
class IndicatorRun {
public:
    enum class Outcome { NoFirmware, NoLink, CashierBusy, CustomerBusy, Stopped, Finished };

    // The characters in order: the digits, a blank, all dots lit.
    static constexpr std::array<uint8_t, 12> kTestChars{0x30, 0x31, 0x32, 0x33, 0x34, 0x35,
                                                        0x36, 0x37, 0x38, 0x39, 0x20, 0xFF};
    static constexpr int kPositions = 16;

    explicit IndicatorRun(InstrumentSession& session) : s_(session) {}

    // The view mirrors each position once both displays have it.
    Outcome run(IndicatorView& view);

    // The message of an outcome ("" for none).
    QString message(Outcome outcome) const;

private:
    bool command(int display, uint8_t cmd, bool checked, Outcome& failure);
    void data(int display, uint8_t value);

    InstrumentSession& s_;
};

} // namespace kkm::station
