#pragma once

#include "core/fiscal/BfpFrames.h"
#include "core/port/LinkPort.h"

#include <QByteArray>

#include <cstdint>

namespace kkm {

// Error codes of the fiscal-memory monitor routines.
enum BfpError : uint8_t {
    BfpErrNone = 0,
    BfpErrNoReply = 1, // no valid reply after all attempts
    BfpErrBus = 2,     // a frame answered with a bus status other than 11h
};

// What the monitor routines' frames answer after the acceptance byte 01h.
inline constexpr uint8_t kBfpBusOk = 0x11;
inline constexpr uint8_t kBfpNoAck = 0x03;

// The fast form of the fiscal-memory routines (fiscal-memory service): a port of its own, opened
// at 9600 baud and switched to 115200 for whole-frame writes. Every failure is told through the
// result and Err only; the callers choose the messages.
class TBfpMonitor : public LinkPort {
public:
    static constexpr int kAttempts = 3;

    TBfpMonitor(const Platform& platform, BfpPins pins);
    ~TBfpMonitor() override;

    BfpPins pins() const { return pins_; }

    // Opens COM<Port> at 9600 baud, clears DTR and purges. False only when the port cannot be
    // opened.
    bool OpenMonitorPort(int Port);
    void CloseMonitorPort();
    // Sends the service firmware's speed command, takes its answer (up to 100 ms, not tested) and
    // moves the PC side to 115200 baud. Always true.
    bool SetMonitorBaud115200();
    bool MonitorWaitForBytes(int Count, int TimeoutMs) { return WaitForBytes(Count, TimeoutMs); }

    // Writes Value to chip addresses 8000h (high byte) and 8001h (low byte).
    bool I2cWriteBlock(uint16_t Value, uint8_t& Err);
    // Reads chip addresses Block x 256 .. Block x 256 + 255 into Data (256 bytes). Data is
    // replaced only when the whole block came.
    bool I2cRead256(uint8_t Block, QByteArray& Data, uint8_t& Err);

private:
    BfpPins pins_;
};

// The slow form (software service): the register-firmware link's port at 9600 baud, every frame
// written byte by byte, each read split into an address frame and a data frame. The link must be
// open (OpenPlainPort); this object only borrows it.
class TBfpSlowMonitor {
public:
    static constexpr int kAttempts = 3;
    static constexpr int kWriteWaitMs = 2500;
    static constexpr int kReadWaitMs = 5000;

    TBfpSlowMonitor(LinkPort& link, BfpPins pins) : link_(link), pins_(pins) {}

    bool I2cWriteBlock(uint16_t Value, uint8_t& Err);
    // Restart is true when the chip did not acknowledge its address (status 03h): the caller
    // then pulses the CPU's reset.
    bool I2cRead256(uint8_t Block, QByteArray& Data, bool& Restart, uint8_t& Err);

private:
    LinkPort& link_;
    BfpPins pins_;
};

// Opens the fiscal memory for reading: the CRC-16/XMODEM of block 0, as the chip expects it at
// 8000h/8001h.
inline uint16_t bfpOpeningKey(const QByteArray& block0) {
    return crc16Xmodem(block0.left(256));
}

} // namespace kkm
