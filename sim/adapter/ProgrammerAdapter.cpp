/*
 * Simulates the programmer adapter on the bench line and the CPU's serial-programming port behind
 * it. onByte assembles the bytes into frames, dropping noise, bad sums and whatever follows them
 * until a quiet gap or a wake-up run. handleFrame checks the frame's shape, logs it, and then
 * either moves the CPU's reset or passes bytes through. passThrough shifts the sent bytes and the
 * dummy bytes through CpuIsp, whose state machine carries out enable, erase, page write and page
 * read on the CPU's flash. It then builds the answer, alters it when a fault matches the frame,
 * and sends the echo and the answer.
 */
#include "ProgrammerAdapter.h"

#include "sim/bench/Checksum.h"

#include <algorithm>

namespace kkm::sim {

namespace {

// A page is 256 bytes; page numbers are masked to 5 bits, so 32 pages cover 8 KB.
constexpr int kPageSize = 256;
// Pages travel in 64-byte chunks, so an offset divided by this gives the chunk 0..3 that faults
// name.
constexpr int kChunkSize = 64;

} // namespace

// --- CpuIsp ---

void CpuIsp::reset() {
    // Leaving programming mode means the PC must send the programming enable again after every
    // reset move.
    state_ = State::Opcode;
    enabled_ = false;
    offset_ = 0;
}

void CpuIsp::abandonRead() {
    // Only a read is cut short; an unfinished page write goes on collecting its 256 bytes.
    if (state_ == State::ReadAddr || state_ == State::ReadData)
        state_ = State::Opcode;
}

uint8_t CpuIsp::shift(uint8_t in) {
    // Out of reset the CPU runs its program and its programming pins are ordinary port pins.
    if (!cpu_.inReset())
        return 0xFF;
    // Every byte shifted out is FFh except the enable's answer and the bytes of a page read.
    uint8_t out = 0xFF;
    switch (state_) {
    case State::Opcode:
        // AC starts an enable or an erase at any time; 50h and 30h count only once enabled, and
        // any other byte leaves the state at Opcode.
        if (in == 0xAC)
            state_ = State::AcSecond;
        else if (enabled_ && in == 0x50)
            state_ = State::WriteAddr;
        else if (enabled_ && in == 0x30)
            state_ = State::ReadAddr;
        break;
    case State::AcSecond:
        if (in == 0x53)
            state_ = State::EnableThird;
        else if (in == 0x80 && enabled_)
            state_ = State::EraseThird;
        else
            state_ = State::Skip2;
        break;
    case State::EnableThird:
        state_ = State::EnableFourth;
        break;
    case State::EnableFourth:
        // With refuseEnable set, the fourth byte shifts out FFh and programming mode stays off.
        if (!refuseEnable) {
            enabled_ = true;
            out = 0x69;
        }
        state_ = State::Opcode;
        break;
    case State::EraseThird:
        state_ = State::EraseFourth;
        break;
    case State::EraseFourth:
        // An erase that arrives during the busy window is ignored.
        if (!busy()) {
            cpu_.flash.fill(char(0xFF));
            busyUntil_ = clock_.now() + kEraseMs;
        }
        state_ = State::Opcode;
        break;
    case State::Skip2:
        state_ = State::Skip1;
        break;
    case State::Skip1:
        state_ = State::Opcode;
        break;
    case State::WriteAddr:
        // Only the low 5 bits choose the page: 21h selects page 1.
        page_ = in & 0x1F;
        offset_ = 0;
        pageBuffer_ = QByteArray(kPageSize, char(0xFF));
        state_ = State::WriteData;
        break;
    case State::WriteData:
        pageBuffer_[offset_++] = static_cast<char>(in);
        if (offset_ == kPageSize) {
            // A page completed while the chip is busy is dropped and is not counted as written.
            if (!busy()) {
                // On a weak page, the first cell whose value would change keeps its old content:
                // old F0h and new 0Fh give 00h, so that cell stays F0h while the rest of the page
                // is written.
                bool weak = cpu_.weakPages.count(page_) > 0;
                for (int i = 0; i < kPageSize; ++i) {
                    char& cell = cpu_.flash[page_ * kPageSize + i];
                    // The AND can only clear bits: 3Ch written over FFh gives 3Ch, but C3h written
                    // over 3Ch gives 00h.
                    const char value = static_cast<char>(cell & pageBuffer_[i]);
                    if (weak && value != cell) {
                        weak = false;
                        continue;
                    }
                    cell = value;
                }
                ++pagesWritten_;
            }
            state_ = State::Opcode;
        }
        break;
    case State::ReadAddr:
        page_ = in & 0x1F;
        offset_ = 0;
        state_ = State::ReadData;
        break;
    case State::ReadData:
        // While busy, each byte reads FFh, yet the offset still advances, so the page still counts
        // as read.
        out = busy() ? 0xFF : static_cast<uint8_t>(cpu_.flash.at(page_ * kPageSize + offset_));
        if (++offset_ == kPageSize) {
            ++pagesRead_;
            state_ = State::Opcode;
        }
        break;
    }
    return out;
}

// --- ProgrammerAdapter ---

ProgrammerAdapter::ProgrammerAdapter(SimLine& line, Cpu& cpu)
    : line_(line), cpu_(cpu), isp_(cpu, line.clock()) {
    line_.attach(this);
}

ProgrammerAdapter::~ProgrammerAdapter() {
    line_.detach(this);
}

int ProgrammerAdapter::countFrames(const QByteArray& frame) const {
    int n = 0;
    for (const QByteArray& f : frames_)
        n += f == frame ? 1 : 0;
    return n;
}

void ProgrammerAdapter::onByte(const WireByte& byte) {
    const double now = line_.clock().now();
    // A pause longer than kFrameGapMs ends both the frame in progress and any discarding.
    if (now - lastByteAt_ > kFrameGapMs) {
        rx_.clear();
        discarding_ = false;
    }
    lastByteAt_ = now;
    // A byte at another speed or parity loses the partial frame, and the adapter ignores what
    // follows until a gap or a wake-up run.
    if (!byte.heardAt(kBaud) || byte.line.parity != Parity::None) {
        rx_.clear();
        discarding_ = true;
        zeroRun_ = 0;
        return;
    }
    // No frame holds more than 65 00h in a row (a chunk of 64 zero bytes after its nRead 00h), so
    // a longer run is the PC's wake-up: whatever came before it, noise, a bad frame or a frame
    // begun by other traffic of the line, the receiver starts afresh.
    zeroRun_ = byte.value == 0 ? zeroRun_ + 1 : 0;
    // 66 zero bytes in a row is one more than any frame can hold.
    if (zeroRun_ >= kWakeRun) {
        rx_.clear();
        discarding_ = false;
        return;
    }
    if (discarding_)
        return;
    // A 00h cannot be a frame's length, so it is skipped where a frame would start.
    if (rx_.isEmpty() && byte.value == 0)
        return;
    rx_.append(static_cast<char>(byte.value));
    // The frame is complete at length + 2 bytes: 02 20 00 22 is four bytes.
    const int length = static_cast<uint8_t>(rx_[0]);
    if (rx_.size() < length + 2)
        return;
    const QByteArray frame = rx_;
    rx_.clear();
    // The sum includes the length byte: 02h + 20h + 00h = 22h.
    if (sum8(QByteArrayView(frame).chopped(1)) != static_cast<uint8_t>(frame.back())) {
        discarding_ = true;
        return;
    }
    handleFrame(frame);
}

void ProgrammerAdapter::handleFrame(const QByteArray& frame) {
    const int length = static_cast<uint8_t>(frame[0]);
    const uint8_t command = static_cast<uint8_t>(frame[1]);
    const uint8_t sum = static_cast<uint8_t>(frame.back());
    // A pass-through's length counts the command, nSend, nRead and the sent bytes: sending AC 53
    // with nRead 2 gives 05 10 02 02 AC 53 and then the sum.
    const bool resetShape = command == 0x20 && length == 2;
    const bool passShape =
        command == 0x10 && length >= 3 && length == 3 + static_cast<uint8_t>(frame[2]);
    if (!resetShape && !passShape) {
        discarding_ = true;
        return;
    }
    // A bench that serves for hours keeps the latest frames only.
    if (frames_.size() >= kFramesKept)
        frames_.erase(frames_.begin(), frames_.begin() + kFramesKept / 4);
    frames_.push_back(frame);
    // A silent adapter still logs each frame but neither answers nor acts on it.
    if (silent)
        return;
    if (resetShape) {
        const uint8_t arg = static_cast<uint8_t>(frame[2]);
        // The answer to a reset frame is its sum byte alone.
        line_.send(QByteArray(1, static_cast<char>(sum)), {kBaud, Parity::None}, kTurnaroundMs);
        // Hold stops the CPU and then resets the ISP; release resets the ISP before the CPU runs;
        // any other argument is answered and does nothing else.
        if (arg == 0x00) {
            cpu_.holdReset();
            isp_.reset();
        } else if (arg == 0x01) {
            isp_.reset();
            cpu_.releaseReset();
        }
        return;
    }
    passThrough(frame, sum);
}

const ProgrammerAdapter::FrameFault* ProgrammerAdapter::takeFault(const QByteArray& sent, int page,
                                                                  int chunk, bool startFrame) {
    // resize keeps the hit counts already recorded and gives faults added later a count of zero.
    faultHits_.resize(faults.size(), 0);
    for (size_t i = 0; i < faults.size(); ++i) {
        const FrameFault& f = faults[i];
        // The first fault that matches and still has hits left is the one used.
        const bool match =
            !f.instruction.isEmpty()
                ? sent.startsWith(f.instruction)
                : page >= 0 && f.page == page && (f.chunk < 0 ? startFrame : f.chunk == chunk);
        if (!match || (f.times > 0 && faultHits_[i] >= f.times))
            continue;
        ++faultHits_[i];
        return &f;
    }
    return nullptr;
}

void ProgrammerAdapter::passThrough(const QByteArray& frame, uint8_t sum) {
    const int nSend = static_cast<uint8_t>(frame[2]);
    const int nRead = static_cast<uint8_t>(frame[3]);
    const QByteArray send = frame.mid(4, nSend);

    // Which page and chunk this frame serves, for the faults.
    int page = -1;
    int chunk = -1;
    bool startFrame = false;
    const uint8_t op = nSend > 0 ? static_cast<uint8_t>(send[0]) : 0;
    // A read start is both the start frame and chunk 0, since its dummy bytes bring the first 64
    // bytes back; a write start carries no data, so its chunk stays -1.
    if (nSend >= 2 && (op == 0x50 || op == 0x30)) {
        page = static_cast<uint8_t>(send[1]) & 0x1F;
        startFrame = true;
        chunk = op == 0x30 ? 0 : -1;
    } else if (isp_.state() == CpuIsp::State::WriteData && nSend > 0) {
        page = isp_.page();
        chunk = isp_.offset() / kChunkSize;
    } else if (isp_.state() == CpuIsp::State::ReadData && nSend == 0) {
        page = isp_.page();
        chunk = isp_.offset() / kChunkSize;
    }

    // Instruction bytes first end an unfinished read, so a PC that lost an answer can start the
    // page read again.
    if (nSend > 0)
        isp_.abandonRead();
    // These counters, taken before shifting, show whether this frame completed a page.
    const int written = isp_.pagesWritten();
    const int read = isp_.pagesRead();
    for (char c : send)
        isp_.shift(static_cast<uint8_t>(c));
    QByteArray answer;
    answer.append(static_cast<char>(0x10));
    answer.append(static_cast<char>(nSend));
    answer.append(static_cast<char>(nRead));
    for (int i = 0; i < nRead; ++i)
        answer.append(static_cast<char>(isp_.shift(0x00)));
    if (onPage && (isp_.pagesWritten() != written || isp_.pagesRead() != read))
        onPage(isp_.page(), isp_.pagesWritten() != written);
    // n = 3 + nRead, for example 67 for a 64-byte read chunk.
    const uint8_t n = static_cast<uint8_t>(answer.size());

    uint8_t echo = sum;
    QByteArray rest;
    rest.append(static_cast<char>(n));
    rest.append(answer);
    const uint8_t check = notSum8(rest);
    rest.append(static_cast<char>(check));
    if (const FrameFault* f = takeFault(send, page, chunk, startFrame)) {
        switch (f->kind) {
        case FaultKind::WrongEcho:
            echo = static_cast<uint8_t>(sum ^ 0x5A);
            break;
        case FaultKind::WrongCount:
            rest[0] = static_cast<char>(n + 1);
            break;
        case FaultKind::WrongCheck:
            rest[rest.size() - 1] = static_cast<char>(check ^ 0x01);
            break;
        case FaultKind::Garble:
            // Noise on the way back: a byte of the answer changes after the check was made.
            // (rest: n, three head bytes, the bytes read, the check; the first byte read is hit).
            rest[rest.size() > 5 ? 4 : 1] = static_cast<char>(rest[rest.size() > 5 ? 4 : 1] ^ 0x10);
            break;
        case FaultKind::NoCheck:
            rest.chop(1);
            break;
        case FaultKind::ShortAnswer: {
            // A negative keep counts back from n, so on a 67-byte answer keep -1 keeps 66 bytes;
            // the result is clamped to 0..n.
            const int kept = std::clamp(f->keep < 0 ? n + f->keep : f->keep, 0, int(n));
            const QByteArray part = answer.left(kept);
            rest = QByteArray(1, static_cast<char>(kept)) + part;
            rest.append(static_cast<char>(notSum8(rest)));
            break;
        }
        }
    }
    const LineSettings line{kBaud, Parity::None};
    line_.send(QByteArray(1, static_cast<char>(echo)), line, kTurnaroundMs);
    // The answer's delay grows by 0.01 ms per byte shifted, so a 64-byte read chunk waits 0.64 ms.
    line_.send(rest, line, (nSend + nRead) * kShiftMsPerByte);
}

} // namespace kkm::sim
