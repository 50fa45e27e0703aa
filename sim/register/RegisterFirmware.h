#pragma once

#include "sim/bench/Cpu.h"
#include "sim/bench/ExternalFlash.h"
#include "sim/line/SimLine.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kkm::sim {

// What a register keeps across restarts (its network number, held in its settings), the faults
// the bench can give its station, and a record of the commands it carried out.
struct RegisterStationState {
    // The number the station takes at its next start; command 26h changes it.
    int networkNumber = 1;
    // Where a full bench keeps the number instead (the register's settings chip): read at each
    // start, written by command 26h. Unset: networkNumber alone.
    std::function<int()> loadNumber;
    std::function<void(int)> storeNumber;

    // Faults.
    int busyAnswers = 0;      // the next polls are answered "poll again" (bit 6); -1: for ever
    bool unavailable = false; // every poll is answered "not available" (bit 7)
    int foreignAnswers = 0;   // the next polls are answered with another station's number
    int badBlockChecks = 0;   // the next block replies carry a wrong final check byte
    int lateBlockReplies = 0; // the data of the next block replies comes lateByMs after the echo
    double lateByMs = 2600;
    double answerDelayMs = 0.2; // the station's reaction time before it answers
    // The bench's faults of every firmware's answers: silence after so many answers (polls and
    // requests), a delay of every answer, a block reply cut after so many bytes past its echo,
    // noise on every byte sent.
    ReplyFaults replyFaults;

    // Record: the command byte of every request the station carried out, in order.
    std::vector<uint8_t> commands;
    int count(uint8_t command) const;
};

// The register's own firmware as a station of the network. It hears a byte only at its speed
// (9600 baud from start; command 23h changes it until the next reset); a byte with mark parity is
// an address, one with space parity data for the selected station, one without a ninth bit is
// dropped.
//
// Status byte: the station's number in bits 0-3; bit 7 "not available"; bit 6 "poll again".
// A ready station takes one request frame (length, command, arguments, NOT of the 8-bit sum) and
// then waits for its address again; a frame with a wrong check or an unknown command is ignored.
//   14h AddrLo AddrHi Bank: echo of the check byte; then 20h, 32 flash bytes, NOT of their sum with
//   20h 23h Code (0 9600, 4 57600, 5 115200): echo of the check byte at the old speed, then the
//   switch 26h N (0..15): echo of the check byte; N is the number from the next start on
class RegisterFirmware : public Firmware {
public:
    static constexpr uint8_t kBlockCount = 0x20;

    RegisterFirmware(SimLine& line, ExternalFlash& flash, RegisterStationState& state);

    void onByte(const WireByte& byte) override;

    // The number in force since this start.
    int address() const { return address_; }
    int baud() const { return baud_; }

private:
    void onAddress(uint8_t value);
    void onData(uint8_t value);
    void execute();
    // Sends an answer `delayMs` from now (with the faults of the bench); `rest` continues the
    // answer sent last. Returns when its last byte has left, now when it stays silent.
    double reply(const QByteArray& bytes, double delayMs, bool rest = false);

    SimLine& line_;
    ExternalFlash& flash_;
    RegisterStationState& state_;
    int address_ = 0;
    int baud_ = 9600;
    bool selected_ = false;
    QByteArray frame_;
    int answered_ = 0;
};

// Lets a CPU start the register firmware when its flash carries the register signature. The flash
// and the state belong to the bench and outlive every run.
void addRegisterFirmware(Cpu& cpu, SimLine& line, ExternalFlash& flash,
                         RegisterStationState& state);

// A register on the line by itself, running its own program (no programmer adapter or CPU
// model): several of them make a network for the tests of the station search.
class RegisterStation : public LineDevice {
public:
    RegisterStation(SimLine& line, int networkNumber);
    ~RegisterStation() override;
    RegisterStation(const RegisterStation&) = delete;
    RegisterStation& operator=(const RegisterStation&) = delete;

    RegisterStationState state;
    ExternalFlash flash;

    // Power off and on: the stored network number comes into force, the speed is 9600 again.
    void restart();
    RegisterFirmware& firmware() { return *firmware_; }

    void onByte(const WireByte& byte) override;

private:
    SimLine& line_;
    std::unique_ptr<RegisterFirmware> firmware_;
};

} // namespace kkm::sim
