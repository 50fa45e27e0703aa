/*
 * Simulates the code-frame service firmware on the serial line: it collects bytes into frames,
 * checks their sums, and answers each accepted frame with an acceptance byte followed by its
 * command's replies. A code frame runs on the 8051 core in slices of cycles scheduled on the line
 * clock, so CPU time and line time advance together. RAM tests, journal-chip tests and flash block
 * writes are done natively on the board, step by step, with each step scheduled at the CPU time it
 * reached. mode_ decides what an incoming byte does: it is parsed in Idle, passed to the core's
 * serial port in Code, and dropped otherwise. The board's MonitorFaults bend the acceptance byte,
 * the reply length and timing, and the flash statuses.
 */
#include "sim/board52/CodeFrameMonitor.h"

#include "sim/bench/Checksum.h"

#include <algorithm>
#include <memory>

namespace kkm::sim {

namespace {
// 8051 special function register addresses of the stack pointer, the serial control register and
// the program status word.
constexpr uint8_t SP = 0x81, SCON = 0x98, PSW = 0xD0;
constexpr uint8_t kAccept = 0x01;
constexpr uint8_t kClosing = 0x01;
// A code frame runs at most this many cycles before yielding to the line clock.
constexpr int kSliceCycles = 1000;
constexpr double kSetupMs = 0.05; // the monitor copies and checks a frame before running it
constexpr double kProgramByteMs = 0.02;

// Machine cycles for one 10-bit serial byte at the given baud rate, rounded to the nearest cycle.
int txCycles(int baud) {
    return static_cast<int>(10.0 * 1000.0 / baud / CodeFrameMonitor::kCycleMs + 0.5);
}

} // namespace

CodeFrameMonitor::CodeFrameMonitor(SimLine& line, CodeFrameBoard& board,
                                   const QByteArray& internalFlash)
    : line_(line), board_(board), internal_(internalFlash), core_(*this) {
    core_.reset();
    board_.cpuReset();
    core_.setSerialTxCycles(txCycles(settings_.baud));
    core_.setSfr(SCON, 0x50); // mode 1, receiver on
    cpuMs_ = line_.clock().now();
    // From here on the board's chips read the monitor's now(), which can lead the line clock while
    // code executes.
    board_.setTimeSource([this] { return now(); });
}

CodeFrameMonitor::~CodeFrameMonitor() {
    // Scheduled actions capture this, so each one still pending is cancelled before the monitor
    // goes.
    for (uint64_t id : pending_)
        line_.clock().cancel(id);
    board_.setTimeSource({});
    // In reset the port pins float high on their pull-ups.
    board_.cpuReset();
}

double CodeFrameMonitor::now() const {
    // In Code mode the time is the slice's start plus the cycles run since then times kCycleMs; it
    // is never earlier than the line clock.
    double t = cpuMs_;
    if (mode_ == Mode::Code)
        t = sliceMs_ + static_cast<double>(core_.cycles() - sliceCycles_) * kCycleMs;
    return std::max(line_.clock().now(), t);
}

uint64_t CodeFrameMonitor::at(double timeMs, std::function<void()> action) {
    // The id is only known once schedule returns, so it is passed through a shared pointer that
    // the action reads when it fires, to drop itself from pending_.
    auto id = std::make_shared<uint64_t>(0);
    *id = line_.clock().schedule(timeMs - line_.clock().now(), [this, id, action] {
        pending_.erase(*id);
        action();
    });
    pending_.insert(*id);
    return *id;
}

double CodeFrameMonitor::send(uint8_t value, double timeMs) {
    // A replyLeft_ of 0 drops the byte and leaves the time unchanged, a negative value sends
    // without limit, and a positive one counts down; the returned time is what line_.send reports,
    // and it becomes the start of the next step.
    if (replyLeft_ == 0)
        return timeMs;
    if (replyLeft_ > 0)
        --replyLeft_;
    value = board_.monitorFaults().throughNoise(value);
    const double delay = std::max(0.0, timeMs - line_.clock().now());
    return line_.send(QByteArray(1, static_cast<char>(value)), settings_, delay);
}

// ---- receiving

void CodeFrameMonitor::onByte(const WireByte& byte) {
    // A byte sent at another baud rate reaches the monitor garbled.
    const uint8_t v = byte.heardAt(settings_.baud) ? byte.value : garbled(byte.value);
    switch (mode_) {
    case Mode::Idle:
        parse(v);
        break;
    case Mode::Code:
        received_ = v;
        core_.serialReceive(v);
        break;
    default: // busy with a command, or silent
        break;
    }
}

void CodeFrameMonitor::parse(uint8_t v) {
    const double t = line_.clock().now();
    // A gap longer than kGapMs discards a partly collected frame, so the new byte is judged as a
    // frame start.
    if (!frame_.isEmpty() && t - lastByteMs_ > kGapMs)
        frame_.clear();
    lastByteMs_ = t;

    if (frame_.isEmpty()) {
        // The first byte fixes the length: 05h means a 6-byte RAM-test frame, 0Dh, DDh or 1Dh a
        // 69-byte flash block, and 00h waits for the second byte; anything else is dropped.
        switch (v) {
        case 0x00:
            expected_ = 0;
            break;
        case 0x05:
            expected_ = 6;
            break;
        case 0x0D:
        case 0xDD:
        case 0x1D:
            expected_ = 69;
            break;
        default:
            return; // noise between frames
        }
        frame_.append(static_cast<char>(v));
        return;
    }
    // After 00h, another 00h keeps the single 00h, 01h opens a code frame of open length, and 04h
    // or 0Ah a 5-byte command; any other byte drops the 00h and is parsed again as a first byte.
    if (frame_.size() == 1 && frame_[0] == 0) {
        switch (v) {
        case 0x00: // the one before was a wake byte
            return;
        case 0x01:
            expected_ = 0;
            break;
        case 0x04:
        case 0x0A:
            expected_ = 5;
            break;
        default:
            frame_.clear();
            parse(v);
            return;
        }
        frame_.append(static_cast<char>(v));
        return;
    }
    frame_.append(static_cast<char>(v));
    const int n = static_cast<int>(frame_.size());
    if (expected_ > 0) {
        if (n < expected_)
            return;
        const QByteArray frame = frame_;
        frame_.clear();
        // The last byte must equal sum8 of the others; a frame that fails the sum is dropped
        // without an answer.
        if (sum8(QByteArrayView(frame).first(n - 1)) == static_cast<uint8_t>(frame[n - 1]))
            dispatch(frame);
        return;
    }
    // A code frame ends with 00 00 and its sum; 00 00 inside the code is followed by a byte
    // that is not the sum, and the frame goes on.
    if (n >= 5 && frame_[n - 3] == 0 && frame_[n - 2] == 0 &&
        sum8(QByteArrayView(frame_).first(n - 1)) == static_cast<uint8_t>(frame_[n - 1])) {
        const QByteArray frame = frame_;
        frame_.clear();
        dispatch(frame);
        return;
    }
    // A collection that grows past kMaxFrame bytes without an end starts over.
    if (n > kMaxFrame)
        frame_.clear();
}

// ---- frames

void CodeFrameMonitor::dispatch(const QByteArray& frame) {
    const MonitorFaults& faults = board_.monitorFaults();
    // Once silentAfterFrames frames have been accepted, a further frame gets no answer and the
    // monitor goes silent.
    if (faults.silentAfterFrames >= 0 && accepted_ >= faults.silentAfterFrames) {
        mode_ = Mode::Silent;
        return;
    }
    ++accepted_;
    // The acceptance byte goes out without limit; replyLimit then counts only the bytes after it.
    replyLeft_ = -1;
    const double start = now() + std::max(0.0, faults.replyDelayMs);
    const double accepted = send(static_cast<uint8_t>(faults.acceptanceByte), start);
    replyLeft_ = faults.replyLimit;

    const uint8_t first = static_cast<uint8_t>(frame[0]);
    const uint8_t second = static_cast<uint8_t>(frame[1]);
    if (first == 0 && second == 0x01) {
        startCode(frame, accepted + kSetupMs);
        return;
    }
    mode_ = Mode::Command;
    if (first == 0 && second == 0x04) {
        // The switch to 115200 happens once the acceptance byte has gone, so that byte still
        // leaves at the old rate; bytes arriving meanwhile are ignored in Command mode.
        at(accepted, [this] {
            settings_.baud = 115200;
            core_.setSerialTxCycles(txCycles(settings_.baud));
            mode_ = Mode::Idle;
        });
    } else if (first == 0 && second == 0x0A) {
        journalTest(static_cast<uint8_t>(frame[2]), static_cast<uint8_t>(frame[3]), accepted);
    } else if (first == 0x05) {
        // Little-endian: bytes 1-2 are the start address and bytes 3-4 the end.
        const auto word = [&frame](int i) {
            return static_cast<uint16_t>(static_cast<uint8_t>(frame[i]) |
                                         (static_cast<uint8_t>(frame[i + 1]) << 8));
        };
        ramTest(word(1), word(3), accepted);
    } else {
        flashWrite(frame, accepted);
    }
}

void CodeFrameMonitor::commandDone(double endMs) {
    cpuMs_ = endMs;
    // Idle comes only at endMs, so bytes that arrive while the command is still replying are
    // ignored.
    at(endMs, [this] { mode_ = Mode::Idle; });
}

// ---- code frames

uint8_t CodeFrameMonitor::readCode(uint16_t addr) {
    // The frame's code overlays everything else at kFrameBase. Below 2000h the CPU's internal
    // flash is read, giving FFh past its end, and above 2000h the board's banked flash.
    if (addr >= kFrameBase && addr < kFrameBase + code_.size())
        return static_cast<uint8_t>(code_[addr - kFrameBase]);
    if (addr < 0x2000)
        return addr < internal_.size() ? static_cast<uint8_t>(internal_[addr]) : 0xFF;
    return board_.readCode(addr);
}

void CodeFrameMonitor::serialTransmit(uint8_t value) {
    send(value, now());
}

void CodeFrameMonitor::startCode(const QByteArray& frame, double startMs) {
    // The code with its two pad bytes (NOPs), and a RET of the monitor's after them.
    code_ = frame.mid(2, frame.size() - 3);
    code_.append(char(0x22));
    // Called as a subroutine: the return address is the monitor's entry at 1800h.
    core_.setIram(0x60, uint8_t(kMonitorPage & 0xFF));
    core_.setIram(0x61, uint8_t(kMonitorPage >> 8));
    core_.setSfr(SP, 0x61);
    core_.setSfr(PSW, 0x00);
    // Clearing RI in SCON stops a byte received before the code from looking unread.
    core_.setSfr(SCON, static_cast<uint8_t>(core_.sfr(SCON) & ~0x01));
    core_.setPc(kFrameBase);
    cpuMs_ = startMs;
    sliceMs_ = startMs;
    sliceCycles_ = core_.cycles();
    mode_ = Mode::Code;
    at(startMs, [this] { runSlice(); });
}

void CodeFrameMonitor::runSlice() {
    // Each slice is measured from the CPU time at which the previous one ended, so now() stays
    // continuous across slices.
    sliceMs_ = cpuMs_;
    sliceCycles_ = core_.cycles();
    const auto outside = [this] {
        const uint16_t pc = core_.pc();
        return pc < kFrameBase || pc >= kFrameBase + code_.size();
    };
    // The core stops early when PC leaves the frame's code; otherwise another slice is scheduled
    // at the CPU time reached, which lets line events in between.
    core_.run(kSliceCycles, outside);
    cpuMs_ = sliceMs_ + static_cast<double>(core_.cycles() - sliceCycles_) * kCycleMs;
    if (outside()) {
        finishCode();
        return;
    }
    at(cpuMs_, [this] { runSlice(); });
}

void CodeFrameMonitor::finishCode() {
    const uint16_t pc = core_.pc();
    mode_ = Mode::Idle;
    // Only code that leaves at kMonitorPage + 5 gets the closing byte; a return through the
    // appended RET lands on kMonitorPage itself and ends without it.
    if (pc == kMonitorPage + 5)
        send(kClosing, cpuMs_);
    // A byte that came while the code ran and that the code left unread starts the next frame.
    if (core_.sfr(SCON) & 0x01) {
        core_.setSfr(SCON, static_cast<uint8_t>(core_.sfr(SCON) & ~0x01));
        parse(received_);
    }
}

// ---- native pins

void CodeFrameMonitor::setPin(int port, int bit, bool level) {
    // Port n's latch is the SFR at 80h + 10h times n, so P1 is 90h and P3 is B0h.
    const uint8_t addr = static_cast<uint8_t>(0x80 + 0x10 * port);
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    const uint8_t latch = core_.sfr(addr);
    const uint8_t v = level ? (latch | mask) : static_cast<uint8_t>(latch & ~mask);
    if (v != latch)
        core_.setSfr(addr, v);
}

bool CodeFrameMonitor::pin(int port, int bit) {
    const uint8_t addr = static_cast<uint8_t>(0x80 + 0x10 * port);
    // The level comes from the board's readPins, so a device pulling the line low reads 0 even
    // with the latch bit at 1.
    return (board_.readPins(port, core_.sfr(addr)) >> bit) & 1;
}

// ---- built-in commands

void CodeFrameMonitor::ramTest(uint16_t start, uint16_t end, double startMs) {
    // The cell count wraps through FFFFh: start FFF0h and end 000Fh give 32 cells, and start equal
    // to end gives 1.
    ram_ = {start, ((end - start) & 0xFFFF) + 1, 0};
    cpuMs_ = startMs;
    at(cpuMs_, [this] { ramPass(); });
}

void CodeFrameMonitor::ramPass() {
    const auto each = [this](const std::function<void(uint16_t)>& f) {
        uint16_t a = ram_.start;
        for (int i = 0; i < ram_.cells; ++i, ++a)
            f(a);
    };
    // Four passes of a pattern, then the low and the high address byte in each cell.
    static constexpr uint8_t kPatterns[] = {0x00, 0x55, 0xAA, 0xFF};
    bool good = true;
    // Pattern passes write and read back each cell at once, while the address passes write every
    // cell before reading any, so cells aliased by a stuck address line read the later cell's
    // byte.
    if (ram_.pass < 4) {
        const uint8_t pattern = kPatterns[ram_.pass];
        each([&](uint16_t a) {
            board_.writeXdata(a, pattern);
            good = board_.readXdata(a) == pattern && good;
        });
        // Each cell costs 14 machine cycles in a pattern pass and 20 in an address pass.
        cpuMs_ += ram_.cells * 14 * kCycleMs;
    } else {
        const int shift = ram_.pass == 4 ? 0 : 8;
        each([&](uint16_t a) { board_.writeXdata(a, static_cast<uint8_t>(a >> shift)); });
        each([&](uint16_t a) { good = board_.readXdata(a) == uint8_t(a >> shift) && good; });
        cpuMs_ += ram_.cells * 20 * kCycleMs;
    }
    // One status byte per pass, 01h good and 00h bad, six in all before the monitor goes idle.
    send(good ? 0x01 : 0x00, cpuMs_);
    if (++ram_.pass == 6) {
        commandDone(cpuMs_);
        return;
    }
    at(cpuMs_, [this] { ramPass(); });
}

namespace {

// A bit-banged I2C master on two P3 pins, for the monitor's own chip test. Every pin access
// costs the CPU two machine cycles.
class NativeI2c {
public:
    NativeI2c(std::function<void(int, bool)> set, std::function<bool(int)> get, int sda, int scl,
              double& timeMs)
        : set_(std::move(set)), get_(std::move(get)), sda_(sda), scl_(scl), t_(timeMs) {}

    // Releases both lines and returns false when either still reads low, which the journal test
    // reports as 04h.
    bool idle() {
        sda(true);
        scl(true);
        return read(sda_) && read(scl_);
    }
    void start() {
        sda(true);
        scl(true);
        sda(false);
        scl(false);
    }
    void stop() {
        sda(false);
        scl(true);
        sda(true);
    }
    bool write(uint8_t v) {
        // Bits go most significant first; then SDA is released for the ninth clock, and a low SDA
        // is the acknowledge.
        for (int i = 7; i >= 0; --i) {
            sda((v >> i) & 1);
            scl(true);
            scl(false);
        }
        sda(true);
        scl(true);
        const bool ack = !read(sda_);
        scl(false);
        return ack;
    }
    uint8_t read(bool ack) {
        uint8_t v = 0;
        sda(true);
        for (int i = 0; i < 8; ++i) {
            scl(true);
            v = static_cast<uint8_t>((v << 1) | (read(sda_) ? 1 : 0));
            scl(false);
        }
        // The master acknowledges by pulling SDA low and leaves it high after the last byte to end
        // the read.
        sda(!ack);
        scl(true);
        scl(false);
        sda(true);
        return v;
    }
    // START and the device byte; true when the device acknowledges. Polls while the chip is
    // busy with its write cycle (up to about 20 ms).
    bool address(uint8_t device, bool poll) {
        // With poll set it makes up to 200 START-and-address tries while the chip withholds its
        // acknowledge; without it, one try.
        for (int attempt = 0; attempt < 200; ++attempt) {
            start();
            if (write(device))
                return true;
            stop();
            if (!poll)
                break;
        }
        return false;
    }

private:
    // Time advances through the reference to the monitor's cpuMs_, so the bus work moves the
    // command's own time.
    void tick() { t_ += 2 * CodeFrameMonitor::kCycleMs; }
    void sda(bool v) {
        set_(sda_, v);
        tick();
    }
    void scl(bool v) {
        set_(scl_, v);
        tick();
    }
    bool read(int bit) {
        tick();
        return get_(bit);
    }

    std::function<void(int, bool)> set_;
    std::function<bool(int)> get_;
    int sda_, scl_;
    double& t_;
};

} // namespace

namespace {

bool readJournalPage(NativeI2c& bus, uint8_t dev, int addr, int page, QByteArray& out) {
    if (!bus.address(dev, true))
        return false;
    // The address goes high byte first, so 1234h sends 12h and then 34h; a repeated START with the
    // read bit then reads the page, acknowledging every byte but the last.
    bus.write(static_cast<uint8_t>(addr >> 8));
    bus.write(static_cast<uint8_t>(addr));
    bus.start();
    if (!bus.write(dev | 1)) {
        bus.stop();
        return false;
    }
    out.resize(page);
    for (int i = 0; i < page; ++i)
        out[i] = static_cast<char>(bus.read(i + 1 < page));
    bus.stop();
    return true;
}

bool writeJournalPage(NativeI2c& bus, uint8_t dev, int addr, const QByteArray& data) {
    if (!bus.address(dev, true))
        return false;
    bus.write(static_cast<uint8_t>(addr >> 8));
    bus.write(static_cast<uint8_t>(addr));
    // Acknowledges of the data bytes are not checked; the read-back that follows shows whether
    // they were kept.
    for (char c : data)
        bus.write(static_cast<uint8_t>(c));
    bus.stop();
    return true;
}

// One page of the chip test: its bytes inverted and read back, then its own bytes put back.
// 02h good, 01h a byte did not keep what was written, 03h no acknowledge.
uint8_t testJournalPage(NativeI2c& bus, uint8_t dev, int addr, int page) {
    QByteArray original, back;
    if (!readJournalPage(bus, dev, addr, page, original))
        return 0x03;
    QByteArray inverted = original;
    for (char& c : inverted)
        c = static_cast<char>(~c);
    uint8_t result = 0x02;
    bool ok =
        writeJournalPage(bus, dev, addr, inverted) && readJournalPage(bus, dev, addr, page, back);
    // A read-back that differs from the inverted bytes marks 01h, but the restore still runs.
    if (ok && back != inverted)
        result = 0x01;
    // The cell's own contents go back whatever the test found.
    ok = writeJournalPage(bus, dev, addr, original) &&
         readJournalPage(bus, dev, addr, page, back) && ok;
    if (!ok)
        return 0x03;
    return back != original ? 0x01 : result;
}

} // namespace

void CodeFrameMonitor::journalTest(uint8_t device, int page, double startMs) {
    // A page size of 0 or above 256 becomes 64.
    if (page <= 0 || page > 256)
        page = 64;
    // The device byte is forced to its write form by clearing bit 0.
    journal_ = {static_cast<uint8_t>(device & 0xFE), page, 0, 0, 0x02, false};
    cpuMs_ = startMs;
    at(cpuMs_, [this] { journalStep(); });
}

void CodeFrameMonitor::journalStep() {
    // The 32 KB chip is tested in four 8 KB quarters; with 64-byte pages a quarter takes one idle
    // check and 128 page steps.
    constexpr int kQuarter = 32768 / 4;
    NativeI2c bus([this](int bit, bool v) { setPin(3, bit, v); },
                  [this](int bit) { return pin(3, bit); }, board_.journalSdaBit(),
                  board_.journalSclBit(), cpuMs_);
    JournalRun& j = journal_;
    const int end = (j.quarter + 1) * kQuarter;
    // The first step of each quarter only checks that the bus is idle.
    if (!j.begun) {
        j.begun = true;
        j.addr = j.quarter * kQuarter;
        j.result = bus.idle() ? 0x02 : 0x04;
    } else {
        j.result = testJournalPage(bus, j.device, j.addr, j.page);
        j.addr += j.page;
    }
    // A quarter ends on its first failing result or after its last page, sending that one status;
    // a failing quarter does not stop the next one.
    if (j.result != 0x02 || j.addr >= end) {
        // STOP releases a bus left mid-transfer by a failed acknowledge or by an idle check that
        // failed.
        if (j.result == 0x04 || j.result == 0x03)
            bus.stop();
        send(j.result, cpuMs_);
        j.begun = false;
        if (++j.quarter == 4) {
            commandDone(cpuMs_);
            return;
        }
    }
    // Each step is its own event, scheduled at the CPU time it reached.
    at(cpuMs_, [this] { journalStep(); });
}

void CodeFrameMonitor::flashWrite(const QByteArray& frame, double startMs) {
    const int bank = static_cast<uint8_t>(frame[1]) & 7;
    const uint16_t addr = static_cast<uint16_t>(static_cast<uint8_t>(frame[2]) |
                                                (static_cast<uint8_t>(frame[3]) << 8));
    const auto lines = board_.sectorSelectBits();
    for (int i = 0; i < 3; ++i)
        setPin(1, lines[i], (bank >> i) & 1);
    double t = startMs;
    uint8_t status = 0x00;
    auto& scripted = board_.monitorFaults().flashStatuses;
    // A scripted status answers the block without erasing or programming anything.
    if (!scripted.empty()) {
        status = static_cast<uint8_t>(scripted.front());
        scripted.pop_front();
        send(status, t);
        commandDone(t);
        return;
    }
    // A block at 0000h or 2000h first erases the selected sector; when the erase fails the status
    // is 01h and nothing is programmed.
    if (addr == 0x0000 || addr == 0x2000) {
        t += kEraseMs;
        if (!board_.eraseFlashSector())
            status = 0x01;
    }
    if (status == 0x00) {
        for (int i = 0; i < 64; ++i) {
            const uint16_t a = static_cast<uint16_t>(addr + i);
            const uint8_t v = static_cast<uint8_t>(frame[4 + i]);
            board_.programFlash(a, v);
            // Below 2000h the CPU sees its own flash, so only the upper part can be verified.
            if (a >= 0x2000 && board_.readCode(a) != v)
                status = 0x02;
        }
        // Programming 64 bytes costs 1.28 ms on top of any erase time.
        t += 64 * kProgramByteMs;
    }
    // The status is 02h when any verified byte read back differently.
    send(status, t);
    commandDone(t);
}

} // namespace kkm::sim
