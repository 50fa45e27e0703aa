#pragma once

#include "station/instruments52/InstrumentSession.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

namespace kkm::station {

// The ten cells of the clock window (index 0 = Matrix1): date, month, hours, minutes, seconds,
// high nibble first, each as the character 30h + nibble.
using ClockFace = std::array<uint8_t, 10>;

ClockFace clockFace(const QByteArray& registers);

struct CellChange {
    int cell; // 1-10
    uint8_t ch;
};

// The cells to assign, in the window's order (seconds first), leaving out those that already
// show their character.
std::vector<CellChange> clockChanges(const ClockFace& shown, const QByteArray& registers);

// The clock window as the run drives it.
class ClockView {
public:
    virtual ~ClockView() = default;
    // The registers of a read (0-7).
    virtual void showClock(const QByteArray& registers) = 0;
};

// The clock instrument's run: the clock chip read back to back until the session is stopped.
class ClockPoll {
public:
    enum class Outcome { NoFirmware, NoLink, NoChip, Stopped };
    enum class Step { Read, NoLink, NoChip };

    explicit ClockPoll(InstrumentSession& session) : s_(session) {}

    // Service firmware, then the link at 9600 baud, or at 10416 when the port refuses 9600. The
    // second open's result is not looked at: the first read fails, and its message tells the
    // port's reason when the port did not open.
    bool connect();
    // One read of registers 0-7.
    Step read(QByteArray& registers);

    // The view gets the registers of every read; the loop processes pending messages after it.
    Outcome run(ClockView& view);

    QString message(Outcome outcome, QString* caption) const;

    static constexpr int kFallbackBaud = 10416;

private:
    InstrumentSession& s_;
};

} // namespace kkm::station
