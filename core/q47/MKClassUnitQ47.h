#pragma once

#include "core/port/LinkPort.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kkm {

// The Q47 command set: a request is L, command, arguments, check; an answer is N, N bytes,
// check. Both checks are the bitwise NOT of the 8-bit sum of the bytes before them (countedFrame
// and countedReplyOk).
namespace q47 {

// Command bytes.
enum Command : uint8_t {
    CmdWriteFlash = 0x01,
    CmdReadFlash = 0x02,
    CmdErase = 0x03,
    CmdPorts = 0x04,
    CmdTestRam = 0x05,
    CmdTestFlash = 0x06,
    CmdFillJournal = 0x07,
    CmdClock = 0x08,
    CmdBfpLink = 0x0C,
    CmdIndicator = 0x0D,
    CmdDeviceName = 0xFF,
};

constexpr uint8_t kWholeChip = 0xFF; // EraseSector: every sector at once
constexpr int kFlashBlock = 64;      // bytes per flash block
constexpr int kDisplayDigits = 12;   // display bytes per IndicatorWrite
constexpr int kClockRegisters = 8;   // clock bytes of ReadClock
constexpr int kNameBytes = 24;       // name field of the device-name answer

} // namespace q47

// Link to the command-set service firmware of the Q47 test station. Every operation but the
// device-name query is one exchange: the request, its check byte echoed, then the answer frame.
// False means no echo, a wrong echo, a missing, late or short answer or a wrong answer check:
// LastError is then 2 and the output arguments are left as they were.
class TMK_Q47 : public LinkPort {
public:
    // `profile` picks the port row: McuQ47Station (test station) or McuQ47Service (software
    // service, which also waits longer for the echo of a flash read).
    explicit TMK_Q47(const Platform& platform, LinkProfile profile = LinkProfile::McuQ47Station);

    // The name the firmware reported during Open, or "Неизвестная".
    QString DeviceName;

    static const QString& unknownName();

    // Purges and releases the port: False with LastError 3 when it could not be released.
    bool Close();

    // Port access (command 04h): set masks S0..S3, then clear masks C0..C3; the answer holds
    // P0..P3.
    bool ReadPorts(int Port, uint8_t& Value);
    bool WritePort(int Port, uint8_t Value);
    bool WriteBit(int Port, int Bit, int Value);

    // Flash: Sector 0..7, or q47::kWholeChip for the whole chip.
    bool EraseSector(uint8_t Sector, uint8_t& Status);
    // Data64 must hold 64 bytes; a shorter block is padded with FFh (erased, left unwritten).
    bool WriteFlashBlock(uint16_t Addr, uint8_t Bank, const QByteArray& Data64, bool& Failed);
    // Buf64 becomes the 64 bytes read.
    bool ReadFlashBlock(uint16_t Addr, uint8_t Bank, QByteArray& Buf64);

    bool TestRam(uint8_t Test, uint8_t Value, uint8_t& Result);
    bool TestFlash(uint8_t Test, uint8_t Sector, uint8_t& Result);

    // Fill of the journal chip: with Flag 0 phase 01h and, when its status is 0, phase 00h; with
    // any other Flag phase 00h alone.
    bool FillJournalChip(uint8_t Value, int Flag, uint8_t& Status);

    // Clock chip: write one register; read registers 0..7 (Buf8 is written only on status 0).
    bool TimerCommand(uint8_t Reg, uint8_t Value, uint8_t& Status);
    bool ReadClock(QByteArray& Buf8, uint8_t& Status);

    bool TestBfpLink(uint8_t& Status);
    bool IndicatorStatus(uint8_t& Status);
    // Data12 must hold 12 display bytes; a shorter buffer is padded with 00h (blank digits).
    bool IndicatorWrite(const QByteArray& Data12, uint8_t& Status);

    // Asks for the firmware's name: True with DeviceName set when the echo and the answer check
    // are right.
    bool GetDeviceName();

    // 50 pulses of the buzzer on P1.7.
    bool BeepPulses();

protected:
    // Pings with ReadPorts(0), then asks for the name ("Неизвестная" when that fails).
    bool Probe() override;

private:
    struct Timing {
        int echoMs;
        int answerMs;
    };

    bool fail();
    // Request with its echo; then a fixed answer of `answerLength` bytes, its check verified.
    bool exchangeFixed(const QByteArray& body, Timing t, int answerLength, QByteArray& answer);
    // Request with its echo; then N within 1500 ms and N + 1 bytes within 250 ms, the check
    // verified. An answer whose N does not reach byte `lastUsed` fails.
    bool exchangeVariable(const QByteArray& body, int echoMs, int lastUsed, QByteArray& answer);
    bool sendAndCheckEcho(const QByteArray& body, int echoMs);
    bool portsCommand(const uint8_t (&masks)[8], int timeoutMs, QByteArray& answer);
    bool fillPhase(uint8_t phase, uint8_t Value, uint8_t& Status);
};

} // namespace kkm
