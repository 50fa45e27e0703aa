/*
 * Speaks the Q47 command set to the register over a LinkPort at 9600 baud. Each request goes out
 * as a counted frame with a NOT-sum check; the register echoes that check byte, then sends a
 * counted reply. Fixed-length commands go through exchangeFixed and variable ones through
 * exchangeVariable. Callers take result bytes by index in the reply, where index 0 is N, and every
 * failure leaves ErrAnswer in LastError through fail().
 */
#include "MKClassUnitQ47.h"

#include "core/port/ReplyFrame.h"
#include "core/text/CodePage.h"

namespace kkm {

namespace {

// Time-outs of the exchanges, in milliseconds.
constexpr int kPortsMs = 250;
constexpr int kWritePortMs = 500;
constexpr int kEraseEchoMs = 250;
constexpr int kEraseChipMs = 15000;
constexpr int kEraseSectorMs = 1500;
constexpr int kWriteFlashEchoMs = 5000;
constexpr int kWriteFlashMs = 10000;
constexpr int kReadFlashEchoStationMs = 500;
constexpr int kReadFlashEchoServiceMs = 1500;
constexpr int kReadFlashMs = 1500;
constexpr int kTestEchoMs = 500;
constexpr int kTestMs = 5000;
constexpr int kFillEchoMs = 500;
constexpr int kFillMs = 15000;
constexpr int kVariableEchoMs = 500;
constexpr int kLengthMs = 1500;
constexpr int kRestMs = 250;
constexpr int kNameMs = 500;
constexpr int kPingSleepMs = 20;
// Each pulse is two ports commands: one writes bit 7 of port 1 as 1, the other as 0.
constexpr int kBeepPulses = 50;

// Answer lengths of the fixed commands, N and check included.
constexpr int kPortsAnswer = 7;
// N is the length less two. For the erase answer of 5 bytes, N is 3, so the status read at index 3
// is the last byte before the check.
constexpr int kEraseAnswer = 5;
constexpr int kWriteFlashAnswer = 8;
constexpr int kReadFlashAnswer = 71;
constexpr int kTestAnswer = 7;
constexpr int kFillAnswer = 5;
// The name answer: echo, N, one more byte, the name, check.
constexpr int kNameAnswer = 3 + q47::kNameBytes + 1;
constexpr int kNameN = 1 + q47::kNameBytes;

// Reads a byte as unsigned, so values of 80h and above don't turn negative.
uint8_t at(const QByteArray& a, int i) {
    return static_cast<uint8_t>(a[i]);
}

} // namespace

TMK_Q47::TMK_Q47(const Platform& platform, LinkProfile profile)
    : LinkPort(platform, profile, 9600) {}

const QString& TMK_Q47::unknownName() {
    static const QString name = QStringLiteral("Неизвестная");
    return name;
}

bool TMK_Q47::Close() {
    return closeReportingErrors();
}

// A ports read serves as the link check: only its failure fails the probe, while a failed name
// query just leaves the fallback name.
bool TMK_Q47::Probe() {
    uint8_t p0 = 0;
    if (!ReadPorts(0, p0))
        return false;
    if (!GetDeviceName())
        DeviceName = unknownName();
    clock().sleep(kPingSleepMs);
    return true;
}

bool TMK_Q47::fail() {
    LastError = ErrAnswer;
    return false;
}

// The purge drops leftovers of earlier answers before writing. The echo counts only when it equals
// the frame's own check byte.
bool TMK_Q47::sendAndCheckEcho(const QByteArray& b, int echoMs) {
    const QByteArray frame = countedFrame(b);
    if (!purgeAndWrite(frame))
        return fail();
    if (!WaitForBytes(1, echoMs))
        return fail();
    QByteArray echo;
    if (!readExact(1, &echo))
        return fail();
    if (echo[0] != frame.back())
        return fail();
    return true;
}

// Checks the echo, then waits for all answerLength bytes at once. Because the reply is exactly
// that size, the count check holds only when N is answerLength minus two: for the 7-byte ports
// answer, N must be 5.
bool TMK_Q47::exchangeFixed(const QByteArray& b, Timing t, int answerLength, QByteArray& answer) {
    if (!sendAndCheckEcho(b, t.echoMs))
        return false;
    QByteArray reply;
    if (!WaitForBytes(answerLength, t.answerMs) || !readExact(answerLength, &reply))
        return fail();
    // The answer's own N must say the length the command documents: a shorter answer followed by
    // other bytes is no answer, even where the bytes happen to make a right check.
    if (!countedReplyOk(reply, answerLength - 2))
        return fail();
    answer = reply;
    return true;
}

// lastUsed is the highest reply index the caller reads, and N must be at least that. With
// TimerCommand's 3, a reply whose N is 2 fails instead of handing back its check byte as the
// status.
bool TMK_Q47::exchangeVariable(const QByteArray& b, int echoMs, int lastUsed, QByteArray& answer) {
    if (!sendAndCheckEcho(b, echoMs))
        return false;
    QByteArray n;
    if (!WaitForBytes(1, kLengthMs) || !readExact(1, &n))
        return fail();
    const int count = at(n, 0);
    QByteArray rest;
    if (!WaitForBytes(count + 1, kRestMs) || !readExact(count + 1, &rest))
        return fail();
    // A frame too short for the bytes the command takes from it carries no result: reading past
    // its end would take whatever an earlier answer left behind.
    QByteArray reply = n + rest;
    if (!countedReplyOk(reply, lastUsed))
        return fail();
    answer = reply;
    return true;
}

bool TMK_Q47::portsCommand(const uint8_t (&masks)[8], int timeoutMs, QByteArray& answer) {
    QByteArray b(1, static_cast<char>(q47::CmdPorts));
    for (uint8_t m : masks)
        b.append(static_cast<char>(m));
    return exchangeFixed(b, {timeoutMs, timeoutMs}, kPortsAnswer, answer);
}

// All-zero masks are sent, and ports 0 to 3 come back at indexes 2 to 5. A Port outside that range
// still runs the exchange and returns true with Value untouched.
bool TMK_Q47::ReadPorts(int Port, uint8_t& Value) {
    const uint8_t masks[8] = {};
    QByteArray a;
    if (!portsCommand(masks, kPortsMs, a))
        return false;
    if (Port >= 0 && Port <= 3)
        Value = at(a, 2 + Port);
    return true;
}

bool TMK_Q47::WritePort(int Port, uint8_t Value) {
    uint8_t masks[8] = {};
    // Mask Port takes Value and mask 4+Port takes its complement. An out-of-range Port sends
    // all-zero masks, the same request ReadPorts makes.
    if (Port >= 0 && Port <= 3) {
        masks[Port] = Value;
        masks[4 + Port] = static_cast<uint8_t>(~Value);
    }
    QByteArray a;
    return portsCommand(masks, kWritePortMs, a);
}

bool TMK_Q47::WriteBit(int Port, int Bit, int Value) {
    uint8_t masks[8] = {};
    if (Port >= 0 && Port <= 3 && Bit >= 0 && Bit <= 7) {
        // A nonzero Value puts the bit in mask Port, and zero puts it in mask 4+Port; Bit 7 gives
        // 80h.
        const uint8_t bit = static_cast<uint8_t>(1u << Bit);
        if (Value != 0)
            masks[Port] = bit;
        else
            masks[4 + Port] = bit;
    }
    QByteArray a;
    return portsCommand(masks, kPortsMs, a);
}

bool TMK_Q47::EraseSector(uint8_t Sector, uint8_t& Status) {
    const int answerMs = Sector == q47::kWholeChip ? kEraseChipMs : kEraseSectorMs;
    QByteArray a;
    if (!exchangeFixed(frameBytes({q47::CmdErase, Sector}), {kEraseEchoMs, answerMs}, kEraseAnswer,
                       a))
        return false;
    Status = at(a, 3);
    return true;
}

bool TMK_Q47::WriteFlashBlock(uint16_t Addr, uint8_t Bank, const QByteArray& Data64, bool& Failed) {
    // The address goes low byte first: 1234h is sent as 34h, 12h, then the bank and the block
    // length.
    QByteArray b = frameBytes({q47::CmdWriteFlash, static_cast<uint8_t>(Addr & 0xFF),
                               static_cast<uint8_t>(Addr >> 8), Bank, q47::kFlashBlock});
    // Shorter data is padded with FFh and longer data is cut to one block, so the frame length
    // never varies.
    QByteArray data = Data64.left(q47::kFlashBlock);
    data.append(QByteArray(q47::kFlashBlock - data.size(), char(0xFF)));
    b.append(data);
    QByteArray a;
    if (!exchangeFixed(b, {kWriteFlashEchoMs, kWriteFlashMs}, kWriteFlashAnswer, a))
        return false;
    // Byte 6 is the last of the answer's 6 counted bytes; any nonzero value marks the block as
    // failed.
    Failed = at(a, 6) != 0;
    return true;
}

bool TMK_Q47::ReadFlashBlock(uint16_t Addr, uint8_t Bank, QByteArray& Buf64) {
    const int echoMs =
        profile() == LinkProfile::McuQ47Service ? kReadFlashEchoServiceMs : kReadFlashEchoStationMs;
    QByteArray a;
    if (!exchangeFixed(frameBytes({q47::CmdReadFlash, static_cast<uint8_t>(Addr & 0xFF),
                                   static_cast<uint8_t>(Addr >> 8), Bank, q47::kFlashBlock}),
                       {echoMs, kReadFlashMs}, kReadFlashAnswer, a))
        return false;
    // The block starts after N and five more head bytes, at index 6.
    Buf64 = a.mid(6, q47::kFlashBlock);
    return true;
}

bool TMK_Q47::TestRam(uint8_t Test, uint8_t Value, uint8_t& Result) {
    QByteArray a;
    if (!exchangeFixed(frameBytes({q47::CmdTestRam, Test, Value}), {kTestEchoMs, kTestMs},
                       kTestAnswer, a))
        return false;
    Result = at(a, 3);
    return true;
}

bool TMK_Q47::TestFlash(uint8_t Test, uint8_t Sector, uint8_t& Result) {
    QByteArray a;
    if (!exchangeFixed(frameBytes({q47::CmdTestFlash, Test, 0x00, Sector}), {kTestEchoMs, kTestMs},
                       kTestAnswer, a))
        return false;
    Result = at(a, 3);
    return true;
}

bool TMK_Q47::fillPhase(uint8_t phase, uint8_t Value, uint8_t& Status) {
    QByteArray a;
    if (!exchangeFixed(frameBytes({q47::CmdFillJournal, phase, Value}), {kFillEchoMs, kFillMs},
                       kFillAnswer, a))
        return false;
    Status = at(a, 3);
    return true;
}

// With Flag 0, phase 01h runs first, and a nonzero status from it is returned as the result
// without running phase 00h. Any other Flag runs phase 00h alone.
bool TMK_Q47::FillJournalChip(uint8_t Value, int Flag, uint8_t& Status) {
    if (Flag == 0) {
        uint8_t first = 0;
        if (!fillPhase(0x01, Value, first))
            return false;
        if (first != 0) {
            Status = first;
            return true;
        }
    }
    return fillPhase(0x00, Value, Status);
}

bool TMK_Q47::TimerCommand(uint8_t Reg, uint8_t Value, uint8_t& Status) {
    QByteArray a;
    if (!exchangeVariable(frameBytes({q47::CmdClock, 0x01, Reg, 0x01, Value}), kVariableEchoMs, 3,
                          a))
        return false;
    Status = at(a, 3);
    return true;
}

bool TMK_Q47::ReadClock(QByteArray& Buf8, uint8_t& Status) {
    QByteArray a;
    if (!exchangeVariable(frameBytes({q47::CmdClock, 0x00, 0x00, q47::kClockRegisters}),
                          kVariableEchoMs, 3, a))
        return false;
    // A nonzero status is returned with Buf8 untouched. Only status 0 needs the registers, which
    // start at index 4.
    const uint8_t status = at(a, 3);
    if (status == 0) {
        // A good status promises the eight registers: an answer without them is a bad answer.
        if (at(a, 0) < 3 + q47::kClockRegisters)
            return fail();
        Buf8 = a.mid(4, q47::kClockRegisters);
    }
    Status = status;
    return true;
}

bool TMK_Q47::TestBfpLink(uint8_t& Status) {
    QByteArray a;
    // This answer carries its status at index 2, so lastUsed is 2.
    if (!exchangeVariable(frameBytes({q47::CmdBfpLink}), kVariableEchoMs, 2, a))
        return false;
    Status = at(a, 2);
    return true;
}

bool TMK_Q47::IndicatorStatus(uint8_t& Status) {
    QByteArray a;
    if (!exchangeVariable(frameBytes({q47::CmdIndicator, 0x00}), kVariableEchoMs, 3, a))
        return false;
    Status = at(a, 3);
    return true;
}

bool TMK_Q47::IndicatorWrite(const QByteArray& Data12, uint8_t& Status) {
    QByteArray b = frameBytes({q47::CmdIndicator, 0x01});
    QByteArray data = Data12.left(q47::kDisplayDigits);
    data.append(QByteArray(q47::kDisplayDigits - data.size(), '\0'));
    b.append(data);
    QByteArray a;
    if (!exchangeVariable(b, kVariableEchoMs, 3, a))
        return false;
    Status = at(a, 3);
    return true;
}

// Unlike the other commands, the echo is read together with the answer in one fixed-length wait,
// and once the echo is dropped, N must equal kNameN. The name starts at index 3, after the echo, N
// and the extra byte, ends at its first zero byte and is decoded by decodeCp1251.
bool TMK_Q47::GetDeviceName() {
    const QByteArray frame = countedFrame(frameBytes({q47::CmdDeviceName}));
    if (!purgeAndWrite(frame))
        return fail();
    QByteArray a;
    if (!WaitForBytes(kNameAnswer, kNameMs) || !readExact(kNameAnswer, &a))
        return fail();
    // The echo, the length and the check must all be right before the name is believed.
    if (a[0] != frame.back() || !countedReplyOk(QByteArrayView(a).sliced(1), kNameN))
        return fail();
    QByteArray name = a.mid(3, q47::kNameBytes);
    const int end = name.indexOf('\0');
    if (end >= 0)
        name.truncate(end);
    DeviceName = decodeCp1251(name);
    return true;
}

bool TMK_Q47::BeepPulses() {
    for (int i = 0; i < kBeepPulses; ++i) {
        // A failed write stops the pulses at once and reports ErrAnswer.
        if (!WriteBit(1, 7, 1) || !WriteBit(1, 7, 0))
            return fail();
    }
    return true;
}

} // namespace kkm
