/*
 * Simulates a register's network station. onByte passes mark-parity bytes to onAddress, which
 * answers a poll with a status byte and may select the station. It passes space-parity bytes to
 * onData, which gathers one request frame and hands it to execute when its check byte matches.
 * execute carries out commands 14h, 23h and 26h, records them in the shared RegisterStationState
 * and answers through reply, which adds the bench's reply faults. RegisterStation runs one such
 * firmware as a line device and builds a fresh one on each restart.
 */
#include "RegisterFirmware.h"

#include "sim/bench/Checksum.h"

#include <algorithm>

namespace kkm::sim {

namespace {

// A code not listed gives 0, which execute takes as a reason to ignore command 23h.
int rateOfCode(uint8_t code) {
    switch (code) {
    case 0:
        return 9600;
    case 4:
        return 57600;
    case 5:
        return 115200;
    default:
        return 0;
    }
}

// Largest accepted length byte; the length counts the command byte and its arguments.
constexpr int kMaxFrameLength = 16;

} // namespace

int RegisterStationState::count(uint8_t command) const {
    return static_cast<int>(std::count(commands.begin(), commands.end(), command));
}

RegisterFirmware::RegisterFirmware(SimLine& line, ExternalFlash& flash, RegisterStationState& state)
    : line_(line), flash_(flash), state_(state) {
    if (state_.loadNumber)
        state_.networkNumber = state_.loadNumber();
    // Only the low four bits count: a stored 18 gives address 2.
    address_ = state_.networkNumber & 0x0F;
}

void RegisterFirmware::onByte(const WireByte& byte) {
    if (!byte.heardAt(baud_)) {
        // A character at another speed is a framing error: whatever was being received is lost.
        selected_ = false;
        frame_.clear();
        return;
    }
    switch (byte.line.parity) {
    case Parity::Mark:
        onAddress(byte.value);
        break;
    case Parity::Space:
        onData(byte.value);
        break;
    case Parity::None:
        break;
    }
}

void RegisterFirmware::onAddress(uint8_t value) {
    // Any address ends a frame in progress; only our own is answered.
    selected_ = false;
    frame_.clear();
    if (value != address_)
        return;
    uint8_t status = static_cast<uint8_t>(address_);
    // Unavailable outranks busy; a negative busyAnswers is never counted down, so the station
    // stays busy.
    if (state_.unavailable) {
        status |= 0x80;
    } else if (state_.busyAnswers != 0) {
        status |= 0x40;
        if (state_.busyAnswers > 0)
            --state_.busyAnswers;
    } else {
        selected_ = true;
    }
    if (state_.foreignAnswers > 0) {
        --state_.foreignAnswers;
        // Keeps bits 4-7 and puts the next number in bits 0-3, wrapping, so address 15 answers as
        // 0; the station stays unselected even when it was ready.
        status = static_cast<uint8_t>((status & 0xF0) | ((address_ + 1) & 0x0F));
        selected_ = false;
    }
    reply(QByteArray(1, static_cast<char>(status)), state_.answerDelayMs);
}

void RegisterFirmware::onData(uint8_t value) {
    if (!selected_)
        return;
    frame_.append(static_cast<char>(value));
    const int length = static_cast<uint8_t>(frame_[0]);
    if (length == 0 || length > kMaxFrameLength) {
        selected_ = false;
        frame_.clear();
        return;
    }
    // A frame is the length byte, `length` bytes, then the check byte: for 14h (length 4) that is
    // six bytes in all.
    if (frame_.size() < length + 2)
        return;
    // Whether the check matches or not, the frame ends the selection; the next request needs a new
    // poll.
    selected_ = false;
    if (notSum8(QByteArrayView(frame_).chopped(1)) == static_cast<uint8_t>(frame_.back()))
        execute();
    frame_.clear();
}

void RegisterFirmware::execute() {
    const int length = static_cast<uint8_t>(frame_[0]);
    const auto command = static_cast<uint8_t>(frame_[1]);
    const QByteArray echo(1, frame_.back());
    auto arg = [this](int i) { return static_cast<uint8_t>(frame_[2 + i]); };

    switch (command) {
    case 0x14: {
        if (length != 4)
            return;
        state_.commands.push_back(command);
        // The address arrives low byte first; addr + i wraps at 16 bits.
        const auto addr = static_cast<uint16_t>(arg(0) | (arg(1) << 8));
        const int bank = arg(2);
        QByteArray data(1, static_cast<char>(kBlockCount));
        for (int i = 0; i < 32; ++i)
            data.append(static_cast<char>(flash_.read(bank, static_cast<uint16_t>(addr + i))));
        uint8_t check = notSum8(data);
        if (state_.badBlockChecks > 0) {
            --state_.badBlockChecks;
            check = static_cast<uint8_t>(~check);
        }
        data.append(static_cast<char>(check));
        if (state_.replyFaults.replyLimit >= 0)
            data.truncate(state_.replyFaults.replyLimit);
        double delay = 0.5;
        if (state_.lateBlockReplies > 0) {
            --state_.lateBlockReplies;
            delay = state_.lateByMs;
        }
        const double echoed = reply(echo, state_.answerDelayMs);
        // reply returns now when the station stays silent, and then no data follows. Otherwise the
        // data starts `delay` ms after the echo's last byte, sent as rest so it counts as no new
        // answer and gets no extra delay.
        if (echoed > line_.clock().now())
            reply(data, echoed - line_.clock().now() + delay, true);
        return;
    }
    case 0x23: {
        const int rate = length == 2 ? rateOfCode(arg(0)) : 0;
        if (rate == 0)
            return;
        state_.commands.push_back(command);
        // The answer goes out at the old speed; the station listens at the new one from then on.
        reply(echo, state_.answerDelayMs);
        // Set after reply, which takes baud_ when called, so the echo still goes out at the old
        // speed.
        baud_ = rate;
        return;
    }
    case 0x26: {
        if (length != 2 || arg(0) > 15)
            return;
        state_.commands.push_back(command);
        // address_ is left as is: the number takes effect only when a new firmware is built.
        state_.networkNumber = arg(0);
        if (state_.storeNumber)
            state_.storeNumber(arg(0));
        reply(echo, state_.answerDelayMs);
        return;
    }
    default:
        return;
    }
}

double RegisterFirmware::reply(const QByteArray& bytes, double delayMs, bool rest) {
    ReplyFaults& f = state_.replyFaults;
    if (!rest) {
        // answered_ belongs to this instance, so a restart starts counting again; a negative limit
        // never silences.
        if (f.silentAfterFrames >= 0 && answered_ >= f.silentAfterFrames)
            return line_.clock().now();
        ++answered_;
        delayMs += std::max(0.0, f.replyDelayMs);
    }
    QByteArray out = bytes;
    for (char& c : out)
        c = static_cast<char>(f.throughNoise(static_cast<uint8_t>(c)));
    return line_.send(out, {baud_, Parity::Space}, delayMs);
}

void addRegisterFirmware(Cpu& cpu, SimLine& line, ExternalFlash& flash,
                         RegisterStationState& state) {
    cpu.addFirmware(
        signature::Register,
        [&line, &flash, &state] { return std::make_unique<RegisterFirmware>(line, flash, state); },
        true);
}

// networkNumber is set before restart so the first firmware takes it, and the line attaches only
// once a firmware exists.
RegisterStation::RegisterStation(SimLine& line, int networkNumber) : line_(line) {
    state.networkNumber = networkNumber;
    restart();
    line_.attach(this);
}

RegisterStation::~RegisterStation() {
    line_.detach(this);
}

void RegisterStation::restart() {
    // The old instance goes first; the new one reads the stored number, starts at 9600 baud and
    // counts answers from zero.
    firmware_.reset();
    firmware_ = std::make_unique<RegisterFirmware>(line_, flash, state);
}

void RegisterStation::onByte(const WireByte& byte) {
    firmware_->onByte(byte);
}

} // namespace kkm::sim
