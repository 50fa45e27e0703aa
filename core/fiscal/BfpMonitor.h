#pragma once

#include "core/fiscal/BfpFrames.h"
#include "core/port/LinkPort.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

namespace kkm {

// Error codes of the fiscal-memory monitor routines.
enum BfpError : uint8_t {
    BfpErrNone = 0,
    BfpErrNoReply = 1,  // no valid reply after all attempts
    BfpErrBus = 2,      // a frame answered with a bus status other than 11h
    BfpErrUnsteady = 3, // the replies came, but repeated reads of the same bytes never agreed
};

// What the user is told for BfpErrUnsteady, in every program that reads the block.
const QString& bfpUnsteadyText();

// The bytes of one piece of the chip read more than once, and what can be taken from them. A byte
// counts once one read shows the value expected there (the reference of a compare), or once two
// reads agree on it. A disturbed line garbles a byte now and then; two reads garbled alike at the
// same byte, or a byte garbled into the very value expected there, are too unlikely to count.
class BfpReadVote {
public:
    // `expected` may be shorter than `size` (or empty): the bytes past it need two reads.
    explicit BfpReadVote(int size, QByteArray expected = {});

    // Takes one read of the piece; false (and nothing taken) when it has another length.
    bool add(const QByteArray& read);
    int reads() const { return static_cast<int>(reads_.size()); }
    bool settled() const;
    // The places (0 to size - 1) not settled yet.
    QList<int> unsettled() const;
    // The bytes as settled; a byte not settled yet has its value of the last read.
    QByteArray bytes() const;

private:
    // The value byte `i` settles on; false while it has none.
    bool value(int i, char& v) const;

    int size_;
    QByteArray expected_;
    std::vector<QByteArray> reads_;
};

// What the monitor routines' frames answer after the acceptance byte 01h.
inline constexpr uint8_t kBfpBusOk = 0x11;
inline constexpr uint8_t kBfpNoAck = 0x03;

// The fast form of the fiscal-memory routines (fiscal-memory service): a port of its own, opened
// at 9600 baud and switched to 115200 for whole-frame writes. Every failure is told through the
// result and Err only; the callers choose the messages. A write the port refuses (the wake frame
// or the frame) ends a routine at once with Err BfpErrNoReply and LastError 2, in both forms.
//
// No attempt takes bytes of an earlier one: before each frame the line is purged, the wake frame
// sent and, after its pause, whatever was still coming in is let end and purged again. Every
// chunk is read until two replies agree on each byte, so a byte the line garbled never reaches
// the image unmarked: a byte whose replies never agree (a failing cell) is either the read's
// failure or, for a caller that tells the user, a place named as unsteady.
class BfpMonitor : public LinkPort {
public:
    static constexpr int kAttempts = 3; // failed attempts of one chunk
    static constexpr int kReads = 4;    // replies of one chunk that may disagree

    BfpMonitor(const Platform& platform, BfpPins pins);
    ~BfpMonitor() override;

    BfpPins pins() const { return pins_; }

    // Opens COM<Port> at 9600 baud, clears DTR and purges. False only when the port cannot be
    // opened.
    bool OpenMonitorPort(int Port);
    void CloseMonitorPort();
    // Sends the service firmware's speed command, takes its answer (up to 100 ms, not tested) and
    // moves the PC side to 115200 baud. Always true.
    bool SetMonitorBaud115200();
    // Polls the input-queue count until Count bytes are there (true) or TimeoutMs have passed.
    bool MonitorWaitForBytes(int Count, int TimeoutMs) { return WaitForBytes(Count, TimeoutMs); }

    // Writes Value to chip addresses 8000h (high byte) and 8001h (low byte).
    bool I2cWriteBlock(uint16_t Value, uint8_t& Err);
    // Reads chip addresses Block x 256 .. Block x 256 + 255 into Data (256 bytes). Data is
    // replaced only when the whole block came. Without Unsteady, replies of a chunk that never
    // agree fail the read with Err BfpErrUnsteady. With it, such a chunk is taken as its replies
    // left it (the bytes two replies agreed on, the last reply's at the others), and Unsteady
    // gets the offsets (0-255) that never agreed; it is replaced only when the read succeeds.
    bool I2cRead256(uint8_t Block, QByteArray& Data, uint8_t& Err, QList<int>* Unsteady = nullptr);

private:
    BfpPins pins_;
};

// The slow form (software service): the register-firmware link's port at 9600 baud, every frame
// written byte by byte, each read split into an address frame and a data frame. The link must be
// open (OpenPlainPort); this object only borrows it. Each frame starts on a quiet line as in the
// fast form; I2cRead256 takes one reply per chunk, ReadSettled reads a block until it is sure.
class BfpSlowMonitor {
public:
    static constexpr int kAttempts = 3;
    static constexpr int kReads = 4; // reads of one block by ReadSettled that may disagree
    static constexpr int kWriteWaitMs = 2500;
    static constexpr int kReadWaitMs = 5000;

    BfpSlowMonitor(LinkPort& link, BfpPins pins) : link_(link), pins_(pins) {}

    bool I2cWriteBlock(uint16_t Value, uint8_t& Err);
    // Restart is true when the chip did not acknowledge its address (status 03h): the caller
    // then pulses the CPU's reset.
    bool I2cRead256(uint8_t Block, QByteArray& Data, bool& Restart, uint8_t& Err);
    // Reads the block until each byte is settled (BfpReadVote against Expected, the bytes it
    // should hold where they are known), at most kReads times. A failed read ends it with that
    // read's Restart and Err. Reads that never settle end it with BfpErrUnsteady, or, given
    // Unsteady, are taken as in BfpMonitor::I2cRead256, the offsets that never agreed in it.
    bool ReadSettled(uint8_t Block, const QByteArray& Expected, QByteArray& Data, bool& Restart,
                     uint8_t& Err, QList<int>* Unsteady = nullptr);
    // Block 0, whose CRC opens the chip: read until two reads agree on every byte.
    bool ReadKeyBlock(QByteArray& Data, bool& Restart, uint8_t& Err) {
        return ReadSettled(0, QByteArray(), Data, Restart, Err);
    }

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
