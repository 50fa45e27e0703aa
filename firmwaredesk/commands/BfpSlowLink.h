#pragma once

#include "core/fiscal/BfpMonitor.h"
#include "core/kkmlink/KkmLink.h"

#include <QByteArray>

#include <cstdint>

namespace kkm {

// The fiscal-memory block's I2C port reached through the code-frame service firmware, in the
// software service's slow form: 9600 baud on the port of the register-firmware link, every frame
// sent one byte per write, each read split into an address frame and a data frame. The frames
// bit-bang SDA and SCL on P3.4/P3.5 or, with `altPins`, on P3.2/P3.3. The routines are the shared
// slow form (BfpSlowMonitor) on this link's port.
class BfpSlowLink : public KkmLink {
public:
    // Err values.
    static constexpr uint8_t kErrNoReply = BfpErrNoReply;   // no valid reply after all attempts
    static constexpr uint8_t kErrBus = BfpErrBus;           // the bus answered a status but 11h
    static constexpr uint8_t kErrUnsteady = BfpErrUnsteady; // repeated reads never agreed
    static constexpr uint8_t kStatusAcked = kBfpBusOk;
    static constexpr uint8_t kStatusNoAck = kBfpNoAck;
    static constexpr int kAttempts = BfpSlowMonitor::kAttempts;
    static constexpr int kWakeBytes = bfp::kWakeBytes;
    static constexpr int kWriteWaitMs = BfpSlowMonitor::kWriteWaitMs;
    static constexpr int kReadWaitMs = BfpSlowMonitor::kReadWaitMs;

    BfpSlowLink(const Platform& platform, KkmLinkSettings settings, bool altPins);

    // Writes Value at chip addresses 8000h (high byte) and 8001h (low byte).
    bool I2cWriteBlock(uint16_t Value, uint8_t& Err);
    // Reads chip addresses Block x 256 .. +255 into Data (256 bytes), one reply per chunk.
    // Restart is set when the block did not acknowledge (status 03h).
    bool I2cRead256(uint8_t Block, QByteArray& Data, bool& Restart, uint8_t& Err);
    // Block 0, whose CRC opens the chip, read until two reads agree on every byte.
    bool ReadKeyBlock(QByteArray& Data, bool& Restart, uint8_t& Err);
    // A block of the compare, against Reference (the file's bytes for this block; shorter or
    // empty where the file ends). A block that matches is taken at once; a byte that differs is
    // read again and counts as a difference only once two reads show the same value there. Bytes
    // past the reference need two reads that agree. Unsteady gets the offsets (0-255) whose reads
    // never agreed: they are neither equal nor different.
    bool ReadCompared(uint8_t Block, const QByteArray& Reference, QByteArray& Data, bool& Restart,
                      uint8_t& Err, QList<int>& Unsteady);

    // The frames as sent (for the tests of their layout); `low` is the chunk's address byte.
    QByteArray addressFrame(uint8_t block, uint8_t low) const;
    QByteArray dataFrame() const;
    QByteArray writeFrame(uint16_t value) const;

private:
    BfpPins pins() const { return altPins_ ? BfpPins::P32P33 : BfpPins::P34P35; }
    // The shared routines on this link; false with Err kErrNoReply while no port is open.
    bool open(uint8_t& Err);

    bool altPins_;
};

} // namespace kkm
