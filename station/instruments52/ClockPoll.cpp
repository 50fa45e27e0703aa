/*
 * Turns the clock chip's register bytes into ten digit cells and the list of cells that differ
 * from what is shown. ClockPoll switches the link to service firmware, opens the port, and then
 * reads and shows the clock until a stop is requested or a read fails. message gives the text for
 * each failure outcome.
 */
#include "station/instruments52/ClockPoll.h"

namespace kkm::station {

ClockFace clockFace(const QByteArray& registers) {
    ClockFace face{};
    // Register of each pair of cells: date, month, hours, minutes, seconds.
    constexpr int kRegister[5] = {4, 5, 2, 1, 0};
    for (int pair = 0; pair < 5; ++pair) {
        const int r = kRegister[pair];
        // A register beyond the bytes read counts as 0.
        const uint8_t v = r < registers.size() ? static_cast<uint8_t>(registers.at(r)) : 0;
        // Each byte gives two cells, its high nibble then its low nibble, each added to the
        // character '0'. For example, 0x59 gives '5' and '9'.
        face[pair * 2] = static_cast<uint8_t>(0x30 + (v >> 4));
        face[pair * 2 + 1] = static_cast<uint8_t>(0x30 + (v & 0x0F));
    }
    return face;
}

std::vector<CellChange> clockChanges(const ClockFace& shown, const QByteArray& registers) {
    const ClockFace face = clockFace(registers);
    std::vector<CellChange> out;
    // Cells are numbered from 1 and checked seconds first (9, 10), then minutes, hours, date and
    // month. Only the changed cells are listed.
    for (int cell : {9, 10, 7, 8, 5, 6, 1, 2, 3, 4}) {
        if (shown[cell - 1] != face[cell - 1])
            out.push_back({cell, face[cell - 1]});
    }
    return out;
}

bool ClockPoll::connect() {
    if (!s_.ensureServiceFirmware())
        return false;
    TMicroController& mk = s_.link();
    mk.PortNumber = s_.iniPort();
    mk.BaudRate = InstrumentSession::kBaud;
    // If opening fails, the port is closed and tried once more at kFallbackBaud.
    if (!mk.Open()) {
        mk.Close();
        mk.BaudRate = kFallbackBaud;
        mk.Open();
    }
    return true;
}

ClockPoll::Step ClockPoll::read(QByteArray& registers) {
    bool acked = false;
    if (!s_.link().ReadClock(0, registers, acked))
        return Step::NoLink;
    // A failed exchange means no link; a read that the chip did not acknowledge means no chip.
    return acked ? Step::Read : Step::NoChip;
}

ClockPoll::Outcome ClockPoll::run(ClockView& view) {
    s_.beginRun();
    if (!connect())
        return Outcome::NoFirmware;
    s_.clearStop();
    Outcome out = Outcome::Stopped;
    QByteArray regs;
    // The loop ends with Stopped on a stop request, or with the outcome of the first failed read.
    while (!s_.stopped()) {
        const Step step = read(regs);
        if (step != Step::Read) {
            out = step == Step::NoLink ? Outcome::NoLink : Outcome::NoChip;
            break;
        }
        view.showClock(regs);
        // Events are processed between reads so that a stop request can arrive.
        s_.events();
    }
    // Once connect has succeeded, the link is closed on every exit.
    s_.link().Close();
    return out;
}

// `caption` is written only for NoLink and NoChip, so it must be non-null for those outcomes.
// Other outcomes return empty text and leave the caption untouched.
QString ClockPoll::message(Outcome outcome, QString* caption) const {
    switch (outcome) {
    case Outcome::NoLink:
        *caption = caption::Information;
        return s_.failureText(kNoLinkText);
    case Outcome::NoChip:
        *caption = QStringLiteral("Неисправность");
        return QStringLiteral("Нет связи с микросхемой таймера");
    default:
        return {};
    }
}

} // namespace kkm::station
