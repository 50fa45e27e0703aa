#pragma once

#include "Q47Board.h"
#include "sim/bench/Cpu.h"

#include <QByteArray>

#include <memory>

namespace kkm::sim {

// The command-set service firmware of the Q47 test station, running in the CPU at 115200 baud.
// It takes frames (L, command, arguments, check), echoes the check byte, works on the board and
// answers (N, N bytes, check). Its volatile state (the port latches, a half-heard frame) goes
// with it on a CPU reset; everything else lives in the board.
class Q47Firmware : public Firmware {
public:
    static constexpr int kBaud = 115200;
    // A pause this long inside a frame makes the firmware start over with the next byte.
    static constexpr double kFrameGapMs = 50;

    Q47Firmware(SimLine& line, Q47Board& board);
    ~Q47Firmware() override;

    void onByte(const WireByte& byte) override;

    // The port latches P0..P3 (FFh after reset).
    std::array<uint8_t, 4> latches{0xFF, 0xFF, 0xFF, 0xFF};

private:
    struct Answer {
        QByteArray payload;    // bytes 1..N
        double durationMs = 0; // work before the answer starts
        int statusAt = -1;     // position of the status byte counting N as 0, -1 none
        bool sent = true;      // false: the command has no answer (a malformed request)
    };

    void onFrame(const QByteArray& frame);
    Answer run(const QByteArray& body);

    Answer ports(const QByteArray& b);
    Answer erase(const QByteArray& b);
    Answer writeBlock(const QByteArray& b);
    Answer readBlock(const QByteArray& b);
    Answer testRam(const QByteArray& b);
    Answer testFlash(const QByteArray& b);
    Answer fillJournal(const QByteArray& b);
    Answer clock(const QByteArray& b);
    Answer bfpLink(const QByteArray& b);
    Answer indicator(const QByteArray& b);
    Answer name(const QByteArray& b);

    void setLatch(int port, uint8_t value);
    // What the board's lines on P0 and P1 make of the latches (buzzer, LED latch).
    void boardLines(uint8_t oldP1);
    uint8_t pins(int port) const;
    void sendLater(const QByteArray& bytes, double delayMs);

    SimLine& line_;
    Q47Board& board_;
    QByteArray rx_;
    double lastByteAt_ = -1;
    double busyUntil_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Registers the firmware with the CPU: a CPU whose flash holds signature::Q47Service runs it
// against `board` when reset is released.
void installQ47Firmware(Cpu& cpu, SimLine& line, Q47Board& board);

} // namespace kkm::sim
