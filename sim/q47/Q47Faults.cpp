/*
 * Turns one fault option into a change on the Q47Board. Frame faults (silence, delay, short or
 * noisy answers, wrong echo or check, forced status) are appended to board.faults, where the
 * firmware matches them against each frame heard. Bus faults set one of the board's I2cFault
 * fields. RAM, flash, keyboard, clock and name faults set dedicated board fields. Values are
 * parsed with number and lineLow. An unknown name and a bad value produce different messages in
 * `error`.
 */
#include "Q47Faults.h"

#include <QStringList>

namespace kkm::sim {

namespace {

// The name as the firmware keeps it: code page 1251 (Cyrillic letters, else Latin-1 or '?').
QByteArray nameBytes(const QString& text) {
    // Cyrillic А..я (U+0410..U+044F) map in order to C0h..FFh, so А is C0h and я is FFh. Ё and ё
    // get A8h and B8h, other characters below 100h pass unchanged, and anything else becomes '?'.
    QByteArray out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x0410 && u <= 0x044F)
            out.append(static_cast<char>(0xC0 + (u - 0x0410)));
        else if (u == 0x0401 || u == 0x0451)
            out.append(static_cast<char>(u == 0x0401 ? 0xA8 : 0xB8));
        else
            out.append(u < 0x100 ? static_cast<char>(u) : '?');
    }
    // Cut to 24 bytes, the size the firmware's name answer pads to.
    return out.left(24);
}

// Bounds are inclusive, and `out` is assigned even when the range check fails. Text that toInt
// rejects, such as an empty string, fails. Base 16 takes values like "1F".
bool number(const QString& text, int base, int lo, int hi, int& out) {
    bool ok = false;
    out = text.toInt(&ok, base);
    return ok && out >= lo && out <= hi;
}

// "N:0" with N in lo..hi: only lines stuck low are modelled.
bool lineLow(const QString& text, int hi, int& line) {
    const QStringList p = text.split(QLatin1Char(':'));
    return p.size() == 2 && number(p[0], 10, 0, hi, line) && p[1] == QLatin1String("0");
}

} // namespace

bool applyQ47Fault(Q47Board& board, const QString& fault, QString& error) {
    const int eq = fault.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? fault : fault.left(eq);
    const QString v = eq < 0 ? QString() : fault.mid(eq + 1);
    // Command -1 makes the fault match every frame, counted by the total frame number from `first`
    // on. A count of 0 puts no end to it.
    const auto all = [&](FrameFault::Kind kind, int value, int first = 1) {
        board.faults.push_back({kind, -1, first, 0, value});
    };
    int n = 0, m = 0;
    bool ok = true;
    if (name == QLatin1String("silent-after")) {
        // The first matching occurrence is n + 1, so silent-after=3 answers three frames and falls
        // silent from the fourth.
        ok = number(v, 10, 0, 1 << 30, n);
        if (ok)
            all(FrameFault::Silence, 0, n + 1);
    } else if (name == QLatin1String("reply-delay")) {
        // Milliseconds added to the answer's working time, up to ten minutes.
        ok = number(v, 10, 0, 600000, n);
        if (ok)
            all(FrameFault::LateAnswer, n);
    } else if (name == QLatin1String("reply-limit")) {
        // The answer's payload is cut to this many bytes.
        ok = number(v, 10, 0, 255, n);
        if (ok)
            all(FrameFault::ShortAnswer, n);
    } else if (name == QLatin1String("noise")) {
        // Every n-th byte sent is garbled, so 0 is refused.
        ok = number(v, 10, 1, 1 << 30, n);
        if (ok)
            all(FrameFault::Noise, n);
    } else if (name == QLatin1String("bad-echo")) {
        all(FrameFault::WrongEcho, 0);
    } else if (name == QLatin1String("bad-check")) {
        all(FrameFault::WrongCheck, 0);
    } else if (name == QLatin1String("status")) {
        const QStringList p = v.split(QLatin1Char(':'));
        // Both parts are hex: status=08:02 makes every answer to command 08h carry 02h in its
        // status byte.
        ok = p.size() == 2 && number(p[0], 16, 0, 255, n) && number(p[1], 16, 0, 255, m);
        if (ok)
            board.faults.push_back({FrameFault::Status, n, 1, 0, m});
    } else if (name == QLatin1String("sda-stuck")) {
        board.journalBus = I2cFault::SdaStuck;
    } else if (name == QLatin1String("scl-stuck")) {
        board.journalBus = I2cFault::SclLow;
    } else if (name == QLatin1String("no-journal")) {
        board.journalBus = I2cFault::NoAnswer;
    } else if (name == QLatin1String("no-clock")) {
        board.clockBus = I2cFault::NoAnswer;
    } else if (name == QLatin1String("no-fiscal")) {
        board.bfpBus = I2cFault::NoAnswer;
    } else if (name == QLatin1String("fiscal-sda-stuck")) {
        board.bfpBus = I2cFault::SdaStuck;
    } else if (name == QLatin1String("no-display")) {
        board.displayBus = I2cFault::NoAnswer;
    } else if (name == QLatin1String("journal-cell")) {
        // A hex cell index inside the journal; the range follows the journal's current size.
        ok = number(v, 16, 0, static_cast<int>(board.journal.size()) - 1, board.journalBadCell);
    } else if (name == QLatin1String("ram-cell")) {
        const QStringList p = v.split(QLatin1Char(':'));
        // Hex address and hex value, for example ram-cell=1F0:00.
        ok = p.size() == 2 && number(p[0], 16, 0, Q47Board::kRamSize - 1, n) &&
             number(p[1], 16, 0, 255, m);
        if (ok) {
            board.ramBadCell = n;
            board.ramBadCellValue = static_cast<uint8_t>(m);
        }
    } else if (name == QLatin1String("ram-bit")) {
        ok = lineLow(v, 7, n);
        if (ok)
            board.ramDataBitsStuckLow |= static_cast<uint8_t>(1 << n);
    } else if (name == QLatin1String("ram-address")) {
        ok = lineLow(v, 14, board.ramAddressLineStuck);
    } else if (name == QLatin1String("flash-address")) {
        ok = lineLow(v, 16, board.flashAddressLineStuck);
    } else if (name == QLatin1String("flash-bit")) {
        ok = lineLow(v, 7, n);
        if (ok)
            board.flashDataBitsStuckLow |= static_cast<uint8_t>(1 << n);
    } else if (name == QLatin1String("unerasable")) {
        // A decimal sector number below kFlashSectors; several may be given.
        ok = number(v, 10, 0, Q47Board::kFlashSectors - 1, n);
        if (ok)
            board.unerasableSectors.insert(n);
    } else if (name == QLatin1String("no-jumper")) {
        board.flashWriteProtected = true;
    } else if (name == QLatin1String("stuck-key")) {
        const QStringList p = v.split(QLatin1Char(':'));
        // Two decimal coordinates, the first 0..6 and the second 0..4, passed to board.press as
        // they stand.
        ok = p.size() == 2 && number(p[0], 10, 0, 6, n) && number(p[1], 10, 0, 4, m);
        if (ok)
            board.press(n, m);
    } else if (name == QLatin1String("clock-stopped")) {
        board.rtc.oscillatorDead = true;
    } else if (name == QLatin1String("clock-rate")) {
        // Any non-negative number is taken, 0 included.
        const double rate = v.toDouble(&ok);
        ok = ok && rate >= 0;
        if (ok)
            board.rtc.rate = rate;
    } else if (name == QLatin1String("name")) {
        board.deviceName = nameBytes(v);
    } else {
        // An unknown name returns at once, with its own message instead of the bad-value one.
        error = QStringLiteral("unknown fault %1").arg(name);
        return false;
    }
    // Options that take no value leave ok true, so any value given with them is ignored.
    if (!ok)
        error = QStringLiteral("bad value in --fault %1").arg(fault);
    return ok;
}

} // namespace kkm::sim
