#pragma once

#include "EklzArchive.h"
#include "sim/line/SimLine.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace kkm::sim {

enum class EklzFaultKind {
    Silence,    // no acceptance, no reply
    Nak,        // the request is refused with 15h
    AckOnly,    // accepted, then no reply
    Refuse,     // the reply carries `code` and no data (a page read: 528 bytes FFh)
    BadCheck,   // the reply's check byte is wrong
    ShortReply, // the reply lacks its last `missingBytes` bytes
    LateReply,  // the reply's STX arrives `delayMs` after the acceptance byte
    StuckCode,  // the reply carries `code` with the data it would carry, and nothing moves on
    BadData,    // the reply's data byte `dataIndex` is `dataValue`, under a right check byte
};

// A fault on one command: hits the occurrence-th frame of `command` and the `count` - 1 after it
// (count 0: every one from there on).
struct EklzFault {
    uint8_t command = 0;
    EklzFaultKind kind = EklzFaultKind::Silence;
    int occurrence = 1;
    int count = 1;
    int code = 2;
    double delayMs = 0;
    int missingBytes = 1;
    int dataIndex = 0;
    uint8_t dataValue = 0;
};

// The EKLZ on the bench line: one baud rate (deaf at the others), the frame protocol with its
// acceptance byte, 15h for a bad check, and the PC's 06h or 15h after each reply; the commands
// answered from an EklzArchive.
class SimEklz : public LineDevice {
public:
    explicit SimEklz(SimLine& line, EklzArchive archive = EklzScenario::fresh(), int baud = 9600);
    ~SimEklz() override;
    SimEklz(const SimEklz&) = delete;
    SimEklz& operator=(const SimEklz&) = delete;

    EklzArchive& archive() { return archive_; }
    const EklzArchive& archive() const { return archive_; }
    int baud() const { return baud_; }
    void setBaud(int baud) { baud_ = baud; }

    void addFault(const EklzFault& fault) { faults_.push_back(fault); }
    void clearFaults() { faults_.clear(); }

    // Time from the request's check byte to the acceptance byte, and from there to the reply.
    double ackDelayMs = 0.5;
    double replyDelayMs = 2;
    uint8_t acceptByte = 0x06;

    // The command byte of every well-formed request, in order.
    const std::vector<uint8_t>& commands() const { return commands_; }
    // What the PC sent back after each reply (06h or 15h).
    const std::vector<uint8_t>& pcAnswers() const { return pcAnswers_; }
    // Requests answered with 15h for a bad check.
    int badFrames() const { return badFrames_; }
    bool reportWaiting() const { return reportActive_; }
    // Called after a command changed the archive (benchsim saves it).
    std::function<void()> onArchiveChanged;

    void onByte(const WireByte& byte) override;

private:
    struct Reply {
        int code = 0;
        QByteArray data;
        bool page = false;
    };

    void handleFrame(const QByteArray& body);
    Reply execute(uint8_t cmd, const QByteArray& data);
    Reply startReport(uint8_t cmd, const QByteArray& data);
    QByteArray statusData(int kind) const;
    const EklzFault* faultFor(uint8_t cmd, int occurrence) const;
    void sendBytes(const QByteArray& bytes, double delayMs);
    LineSettings settings() const { return {baud_, Parity::None}; }

    SimLine& line_;
    EklzArchive archive_;
    int baud_;
    std::vector<EklzFault> faults_;
    std::map<uint8_t, int> seen_;
    std::vector<uint8_t> commands_;
    std::vector<uint8_t> pcAnswers_;
    int badFrames_ = 0;

    enum class Rx { Idle, Len, Body, Check } rx_ = Rx::Idle;
    int len_ = 0;
    QByteArray body_;
    double lastByteAt_ = -1e9;
    bool awaitingAnswer_ = false;

    bool reportActive_ = false;
    std::vector<QByteArray> reportLines_;
    size_t reportNext_ = 0;
};

} // namespace kkm::sim
