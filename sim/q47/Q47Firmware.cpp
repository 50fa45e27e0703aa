/*
 * Serves the Q47 command set over the simulated serial line. onByte builds frames from the length
 * byte, drops partial frames after a pause and bytes heard while busy, and checks the notSum8
 * check byte. onFrame counts and logs each frame, picks the FrameFaults that match it, echoes the
 * check byte, and dispatches the body through run to one handler per command. It then applies
 * status, length and delay faults to the Answer and schedules the reply. Handlers act on the
 * Q47Board (flash, RAM, journal, clock, display, fiscal link, name) and on the four port latches.
 * busyUntil_ spans the echo delay plus the command's working time.
 */
#include "Q47Firmware.h"

#include "sim/bench/Checksum.h"

#include <algorithm>

namespace kkm::sim {

namespace {

// Every echo and answer goes out at 115200 baud with no parity.
const LineSettings kLine{Q47Firmware::kBaud, Parity::None};

uint8_t at(const QByteArray& a, int i) {
    return static_cast<uint8_t>(a[i]);
}

QByteArray bytes(std::initializer_list<uint8_t> list) {
    QByteArray b;
    for (uint8_t v : list)
        b.append(static_cast<char>(v));
    return b;
}

// Result bytes of the tests.
constexpr uint8_t kOk = 0;
constexpr uint8_t kFailed = 1;
constexpr uint8_t kUnknownTest = 0xFF;
// Status of the journal fill when what was written does not read back.
constexpr uint8_t kMismatch = 4;

// A fault covers occurrences first..first+count-1: first 4 and count 2 hit the fourth and fifth.
// Count 0 has no end, and command -1 matches any command.
bool faultHits(const FrameFault& f, int command, int occurrence) {
    if (f.command >= 0 && f.command != command)
        return false;
    if (occurrence < f.first)
        return false;
    return f.count == 0 || occurrence < f.first + f.count;
}

} // namespace

Q47Firmware::Q47Firmware(SimLine& line, Q47Board& board) : line_(line), board_(board) {
    // The pins come out of reset high.
    boardLines(0xFF);
}

Q47Firmware::~Q47Firmware() {
    *alive_ = false;
}

void Q47Firmware::onByte(const WireByte& byte) {
    const double now = line_.clock().now();
    // A single-threaded firmware hears nothing while it works on a command.
    if (now < busyUntil_)
        return;
    // The gap is checked only while a frame is half-heard, so a pause over 50 ms drops that
    // partial frame and the new byte starts a fresh one.
    if (!rx_.isEmpty() && now - lastByteAt_ > kFrameGapMs)
        rx_.clear();
    lastByteAt_ = now;
    // A byte sent at another baud rate arrives as whatever garbled makes of it.
    const uint8_t v = byte.heardAt(kBaud) ? byte.value : garbled(byte.value);
    if (rx_.isEmpty() && v == 0)
        return; // no command is empty: wait for a length
    rx_.append(static_cast<char>(v));
    // A frame is the length byte, that many body bytes and the check. With L = 3, that is [03,
    // cmd, a1, a2, check], five bytes.
    const int length = at(rx_, 0);
    if (rx_.size() < length + 2)
        return;
    const QByteArray frame = rx_;
    rx_.clear();
    // The check covers the length byte and the body. A bad frame is counted on the board and gets
    // no echo and no answer.
    if (at(frame, length + 1) != notSum8(QByteArrayView(frame).first(length + 1))) {
        ++board_.badFrames;
        return;
    }
    onFrame(frame);
}

void Q47Firmware::sendLater(const QByteArray& out, double delayMs) {
    // The callback keeps only a weak pointer to the flag. When the firmware is gone, or the flag
    // is false, the scheduled answer is dropped instead of reaching the line.
    std::weak_ptr<bool> alive = alive_;
    SimLine* line = &line_;
    line_.clock().schedule(delayMs, [alive, line, out] {
        // A CPU reset in the meantime takes the answer with it.
        if (auto a = alive.lock(); a && *a)
            line->send(out, kLine);
    });
}

void Q47Firmware::onFrame(const QByteArray& frame) {
    const int command = at(frame, 1);
    ++board_.heard[command];
    ++board_.totalFrames;
    auto& log = board_.framesHeard;
    // When the log reaches its limit, the older half is discarded before the new frame is added.
    if (log.size() >= Q47Board::kFrameLogLimit)
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() / 2));
    log.push_back(frame);

    std::vector<FrameFault> hits;
    for (const FrameFault& f : board_.faults) {
        // The counters were already incremented for this frame, so the first frame heard is
        // occurrence 1.
        const int occurrence =
            f.command < 0 ? board_.totalFrames : board_.heard[static_cast<uint8_t>(f.command)];
        if (faultHits(f, command, occurrence))
            hits.push_back(f);
    }
    const auto has = [&](FrameFault::Kind k) {
        return std::any_of(hits.begin(), hits.end(),
                           [k](const FrameFault& f) { return f.kind == k; });
    };
    // Silence means no echo, no answer and no busy time, so the next frame is heard at once.
    if (has(FrameFault::Silence))
        return;

    // If several Noise faults hit, the last one sets the spacing. The board's noiseCount runs on
    // across echoes and answers.
    int noiseEvery = 0;
    for (const FrameFault& f : hits) {
        if (f.kind == FrameFault::Noise)
            noiseEvery = f.value;
    }
    const auto noisy = [&](QByteArray bytes) {
        for (char& c : bytes) {
            if (noiseEvery > 0 && ++board_.noiseCount % noiseEvery == 0)
                c = static_cast<char>(garbled(static_cast<uint8_t>(c)));
        }
        return bytes;
    };

    // The echo is the frame's own check byte.
    uint8_t echo = at(frame, frame.size() - 1);
    if (has(FrameFault::WrongEcho))
        echo = static_cast<uint8_t>(echo ^ 0xFF);
    line_.send(noisy(QByteArray(1, static_cast<char>(echo))), kLine, board_.timing.echo);

    // The body handed to run is the frame without its length byte and its check.
    Answer a = run(frame.mid(1, frame.size() - 2));
    // A malformed or unknown command has been echoed, but it gets no answer and leaves busyUntil_
    // where it was.
    if (!a.sent)
        return;
    for (const FrameFault& f : hits) {
        switch (f.kind) {
        case FrameFault::Status:
            // statusAt counts N as 0, so the status byte is payload[statusAt - 1]. For erase,
            // statusAt 3 is the ok/failed byte. Answers with statusAt -1 are not touched.
            if (a.statusAt >= 1 && a.statusAt <= a.payload.size())
                a.payload[a.statusAt - 1] = static_cast<char>(f.value);
            break;
        case FrameFault::ShortAnswer: {
            const int size = static_cast<int>(a.payload.size());
            // A negative value trims from the end: -2 on a 5-byte payload leaves 3. The result
            // stays within 0..size.
            a.payload.truncate(std::clamp(f.value < 0 ? size + f.value : f.value, 0, size));
            break;
        }
        case FrameFault::LateAnswer:
            a.durationMs += f.value;
            break;
        default:
            break;
        }
    }
    // N is a single byte. readBlock's cap of 250 keeps its 5 + 250 payload bytes within it.
    QByteArray out(1, static_cast<char>(a.payload.size()));
    out.append(a.payload);
    // The answer's check covers N and the payload.
    uint8_t c = notSum8(out);
    if (has(FrameFault::WrongCheck))
        c = static_cast<uint8_t>(c ^ 0xFF);
    out.append(static_cast<char>(c));
    const double delay = board_.timing.echo + a.durationMs;
    // Bytes that arrive before the answer starts are ignored by onByte.
    busyUntil_ = line_.clock().now() + delay;
    sendLater(noisy(out), delay);
}

Q47Firmware::Answer Q47Firmware::run(const QByteArray& b) {
    // The first body byte selects the handler.
    switch (at(b, 0)) {
    case 0x01:
        return writeBlock(b);
    case 0x02:
        return readBlock(b);
    case 0x03:
        return erase(b);
    case 0x04:
        return ports(b);
    case 0x05:
        return testRam(b);
    case 0x06:
        return testFlash(b);
    case 0x07:
        return fillJournal(b);
    case 0x08:
        return clock(b);
    case 0x0C:
        return bfpLink(b);
    case 0x0D:
        return indicator(b);
    case 0xFF:
        return name(b);
    default:
        // An unknown command is echoed and not answered.
        return {{}, 0, -1, false};
    }
}

uint8_t Q47Firmware::pins(int port) const {
    // P0 carries the keyboard's sense lines while P1.2 enables them.
    if (port == 0 && !(latches[1] & 0x04))
        return static_cast<uint8_t>(latches[0] & board_.senseLines(latches[2]));
    return latches[port];
}

void Q47Firmware::setLatch(int port, uint8_t value) {
    // P1 is saved before the write so boardLines can see falling edges on it.
    const uint8_t oldP1 = latches[1];
    latches[port] = value;
    boardLines(oldP1);
}

void Q47Firmware::boardLines(uint8_t oldP1) {
    const uint8_t p1 = latches[1];
    // The buzzer sounds while P1.7 is high; a pulse is complete when the line falls again.
    if ((oldP1 & 0x80) && !(p1 & 0x80))
        ++board_.buzzerPulses;
    // The buzzer follows the P1.7 level, while buzzerPulses counts its falls.
    board_.buzzerOn = p1 & 0x80;
    // The LED latch follows P0.0..P0.4 while P1.4 is high and holds them when it falls.
    if (p1 & 0x10)
        board_.ledLatch = static_cast<uint8_t>(latches[0] & 0x1F);
    // A fall of P1.4 counts one strobe of the LED latch.
    if ((oldP1 & 0x10) && !(p1 & 0x10))
        ++board_.ledStrobes;
}

Q47Firmware::Answer Q47Firmware::ports(const QByteArray& b) {
    if (b.size() < 9)
        return {{}, 0, -1, false};
    for (int p = 0; p < 4; ++p) {
        const uint8_t set = at(b, 1 + p);
        const uint8_t clear = at(b, 5 + p);
        // Set comes before clear, so a bit named in both ends cleared: latch FFh, set 00h, clear
        // 80h gives 7Fh. Ports go in order 0..3, so a new P0 value is already in place when P1
        // strobes the LED latch.
        setLatch(p, static_cast<uint8_t>((latches[p] | set) & ~clear));
    }
    // Pins are read after all four latches are written.
    return {bytes({0x04, pins(0), pins(1), pins(2), pins(3)}), board_.timing.ports};
}

Q47Firmware::Answer Q47Firmware::erase(const QByteArray& b) {
    if (b.size() < 2)
        return {{}, 0, -1, false};
    const uint8_t sector = at(b, 1);
    bool ok;
    double ms;
    // Sector FFh erases the whole chip; any other value erases one sector, each with its own
    // timing.
    if (sector == 0xFF) {
        ok = board_.flashEraseChip();
        ms = board_.timing.eraseChip;
    } else {
        ok = board_.flashEraseSector(sector);
        ms = board_.timing.eraseSector;
    }
    return {bytes({0x03, sector, ok ? kOk : kFailed}), ms, 3};
}

Q47Firmware::Answer Q47Firmware::writeBlock(const QByteArray& b) {
    if (b.size() < 5)
        return {{}, 0, -1, false};
    // The address comes low byte first.
    const uint16_t addr = static_cast<uint16_t>(at(b, 1) | (at(b, 2) << 8));
    const uint8_t bank = at(b, 3);
    // Only the data bytes actually present are written: a count of 10 with 6 bytes writes 6. The
    // answer still repeats the requested count.
    const int count = std::min<int>(at(b, 4), static_cast<int>(b.size()) - 5);
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        if (!board_.flashProgram(bank, static_cast<uint16_t>(addr + i), at(b, 5 + i)))
            ok = false;
    }
    return {bytes({0x01, at(b, 1), at(b, 2), bank, at(b, 4), ok ? kOk : kFailed}),
            board_.timing.writeBlock, 6};
}

Q47Firmware::Answer Q47Firmware::readBlock(const QByteArray& b) {
    if (b.size() < 5)
        return {{}, 0, -1, false};
    const uint16_t addr = static_cast<uint16_t>(at(b, 1) | (at(b, 2) << 8));
    const uint8_t bank = at(b, 3);
    // Reads are capped at 250 bytes, while the answer repeats the requested count byte.
    const int count = std::min<int>(at(b, 4), 250);
    QByteArray p = bytes({0x02, at(b, 1), at(b, 2), bank, at(b, 4)});
    for (int i = 0; i < count; ++i)
        p.append(static_cast<char>(board_.flashRead(bank, static_cast<uint16_t>(addr + i))));
    return {p, board_.timing.readBlock};
}

Q47Firmware::Answer Q47Firmware::testRam(const QByteArray& b) {
    if (b.size() < 3)
        return {{}, 0, -1, false};
    const uint8_t test = at(b, 1);
    const uint8_t value = at(b, 2);
    Q47Board& d = board_;
    int bad = -1;
    // Only the first failing address is kept.
    const auto expect = [&](int addr, uint8_t v) {
        if (bad < 0 && d.ramRead(addr) != v)
            bad = addr;
    };
    uint8_t result = kOk;
    double ms = d.timing.ramTest;
    switch (test) {
    case 1:
        // Both patterns through every data bit of one cell.
        for (uint8_t v : {uint8_t(0x55), uint8_t(0xAA)}) {
            d.ramWrite(0x0100, v);
            expect(0x0100, v);
        }
        break;
    case 2:
    case 3: {
        // Each address line alone: a line that does not switch folds its cell onto cell 0.
        const int from = test == 2 ? 0 : 8;
        const int to = test == 2 ? 8 : 15;
        d.ramWrite(0, 0x00);
        for (int i = from; i < to; ++i)
            d.ramWrite(1 << i, static_cast<uint8_t>(i + 1));
        expect(0, 0x00);
        for (int i = from; i < to; ++i)
            expect(1 << i, static_cast<uint8_t>(i + 1));
        break;
    }
    case 4:
        for (int a = 0; a < Q47Board::kRamSize; ++a)
            d.ramWrite(a, value);
        for (int a = 0; a < Q47Board::kRamSize; ++a)
            expect(a, value);
        // Test 4 writes the given value into every cell and reads them all back, timed as a fill.
        ms = d.timing.ramFill;
        break;
    default:
        // An unknown test answers FFh with no address fault, since nothing was read.
        result = kUnknownTest;
        break;
    }
    if (bad >= 0)
        result = kFailed;
    // The first bad address goes out high byte first, or 0000h when every cell matched.
    const int where = bad < 0 ? 0 : bad;
    return {bytes({0x05, test, result, static_cast<uint8_t>(where >> 8),
                   static_cast<uint8_t>(where & 0xFF)}),
            ms, 3};
}

Q47Firmware::Answer Q47Firmware::testFlash(const QByteArray& b) {
    if (b.size() < 4)
        return {{}, 0, -1, false};
    const uint8_t test = at(b, 1);
    const uint8_t sector = at(b, 3);
    Q47Board& d = board_;
    // Bit 2 of a sector number picks the bank, and its low two bits pick the 16 KB slot: sector 5
    // is bank 1 at 4000h.
    const auto bankOf = [](int s) { return (s >> 2) & 1; };
    const auto baseOf = [](int s) {
        return static_cast<uint16_t>((s & 3) * Q47Board::kFlashSectorSize);
    };
    bool ok = true;
    uint8_t result = kOk;
    const int bank = bankOf(sector);
    const uint16_t base = baseOf(sector);
    switch (test) {
    case 1:
        // Two cells of the (erased) sector take both patterns.
        ok = d.flashProgram(bank, base, 0x55) && d.flashProgram(bank, base + 1, 0xAA);
        break;
    case 2:
        // Address lines A0..A13 inside the sector, each alone.
        d.flashProgram(bank, base, 0x00);
        for (int i = 0; i < 14; ++i)
            d.flashProgram(bank, static_cast<uint16_t>(base + (1 << i)),
                           static_cast<uint8_t>(i + 1));
        // Everything is written before any cell is read, so a line folding one cell onto another
        // shows up as a wrong value.
        ok = d.flashRead(bank, base) == 0x00;
        for (int i = 0; i < 14 && ok; ++i)
            ok = d.flashRead(bank, static_cast<uint16_t>(base + (1 << i))) == i + 1;
        break;
    case 3:
        // The sector lines A14..A16: each sector's first cell holds its number, the sectors after
        // it are still erased.
        d.flashProgram(bank, base, sector);
        for (int s = 0; s < Q47Board::kFlashSectors && ok; ++s) {
            // For sector 2, sectors 0, 1 and 2 must read 0, 1 and 2, and every later sector must
            // read FFh.
            const uint8_t want = s <= sector ? static_cast<uint8_t>(s) : 0xFF;
            ok = d.flashRead(bankOf(s), baseOf(s)) == want;
        }
        break;
    default:
        result = kUnknownTest;
        break;
    }
    if (!ok)
        result = kFailed;
    // The fourth answer byte is the sector number and the fifth is always 00h.
    return {bytes({0x06, test, result, sector, 0x00}), d.timing.flashTest, 3};
}

Q47Firmware::Answer Q47Firmware::fillJournal(const QByteArray& b) {
    if (b.size() < 3)
        return {{}, 0, -1, false};
    const uint8_t phase = at(b, 1);
    const uint8_t value = at(b, 2);
    Q47Board& d = board_;
    const int size = static_cast<int>(d.journal.size());
    uint8_t status = kOk;
    double ms = 1;
    // While the journal bus is faulted, the journal is not touched and the status is the fault's
    // value.
    if (d.journalBus != I2cFault::None) {
        status = static_cast<uint8_t>(d.journalBus);
    } else if (phase == 0x01) {
        // Phase 01h writes the value into every cell, page by page.
        d.journal.fill(static_cast<char>(value));
        // One page time per 64 bytes plus one byte time each: a 256-byte journal takes 4 page
        // times plus 256 byte times.
        ms = (size / 64) * d.timing.journalPage + size * d.timing.journalByte;
    } else {
        // Phase 00h reads the chip back against the value.
        for (int i = 0; i < size && status == kOk; ++i) {
            // The bad cell always reads 5Ah, so a fill with 5Ah does not reveal it.
            const uint8_t got = i == d.journalBadCell ? 0x5A : at(d.journal, i);
            if (got != value)
                status = kMismatch;
        }
        ms = size * d.timing.journalByte;
    }
    return {bytes({0x07, phase, status}), ms, 3};
}

Q47Firmware::Answer Q47Firmware::clock(const QByteArray& b) {
    if (b.size() < 4)
        return {{}, 0, -1, false};
    const uint8_t op = at(b, 1);
    const int reg = at(b, 2);
    // The count is cut so reg + count stays within 64: register 60 with count 10 reads 4.
    // Registers past 64 give a count of 0.
    const int count = std::min<int>(at(b, 3), Q47Clock::kRegisters - std::min(reg, 64));
    Q47Board& d = board_;
    QByteArray p = bytes({0x08, op, kOk});
    if (d.clockBus != I2cFault::None) {
        p[2] = static_cast<char>(d.clockBus);
    } else if (op == 0x01) {
        // Writes stop at the data bytes actually present in the frame.
        for (int i = 0; i < count && 4 + i < b.size(); ++i)
            d.rtc.write(reg + i, at(b, 4 + i));
    } else {
        for (int i = 0; i < count; ++i)
            p.append(static_cast<char>(d.rtc.read(reg + i)));
    }
    return {p, d.timing.clock, 3};
}

Q47Firmware::Answer Q47Firmware::bfpLink(const QByteArray&) {
    // Arguments are ignored; the answer's second byte is the fiscal bus fault value.
    return {bytes({0x0C, static_cast<uint8_t>(board_.bfpBus)}), board_.timing.bfpLink, 2};
}

Q47Firmware::Answer Q47Firmware::indicator(const QByteArray& b) {
    if (b.size() < 2)
        return {{}, 0, -1, false};
    const uint8_t op = at(b, 1);
    Q47Board& d = board_;
    uint8_t status = static_cast<uint8_t>(d.displayBus);
    // The display takes up to 12 bytes, and only when the display bus reports status 0 and the op
    // is 01h.
    if (status == kOk && op == 0x01) {
        for (int i = 0; i < 12 && 2 + i < b.size(); ++i)
            d.display[i] = at(b, 2 + i);
        ++d.displayWrites;
    }
    return {bytes({0x0D, op, status}), d.timing.indicator, 3};
}

Q47Firmware::Answer Q47Firmware::name(const QByteArray&) {
    // FFh followed by the name, cut to or padded with zeros to 24 bytes. No status position is
    // given, so Status faults leave it alone.
    QByteArray p(1, char(0xFF));
    QByteArray n = board_.deviceName.left(24);
    n.append(QByteArray(24 - n.size(), '\0'));
    p.append(n);
    return {p, board_.timing.name};
}

void installQ47Firmware(Cpu& cpu, SimLine& line, Q47Board& board) {
    // The factory captures `line` and `board` by reference, so both must outlive every firmware
    // the CPU creates from it.
    cpu.addFirmware(signature::Q47Service,
                    [&line, &board] { return std::make_unique<Q47Firmware>(line, board); });
}

} // namespace kkm::sim
