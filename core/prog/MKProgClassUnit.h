#pragma once

#include "core/port/LinkPort.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace kkm {

// The programmer adapter between the PC's port and the register's CPU. The adapter holds the CPU in
// reset and passes the CPU's serial-programming instructions through, so that the CPU's 8 KB
// internal flash (32 pages of 256 bytes) can be erased, written and read. Every flash operation
// opens and closes the port itself; the reset commands run inside an open link.
//
// Adapter frames: length (command and arguments), command, arguments, 8-bit sum. The adapter echoes
// the sum; a pass-through (command 10h) then answers a count n, n bytes (three head bytes and the
// bytes read from the CPU) and a check byte, the NOT of the 8-bit sum of n and the n bytes.
class T52TRProg : public LinkPort {
public:
    static constexpr int kFlashSize = 8192;
    static constexpr int kPages = 32;
    static constexpr int kPageSize = 256;
    static constexpr int kChunkSize = 64;
    static constexpr int kAnswerTimeoutMs = 2500;
    static constexpr int kWakeBytes = 70;
    static constexpr int kReadAttempts = 3;
    static constexpr int kResetAttempts = 5;
    static constexpr int kResetPauseMs = 1000;
    static constexpr int kEraseMs = 666;
    static constexpr int kPagePauseMs = 50;
    static constexpr uint8_t kEnabledAnswer = 0x69;
    // Quiet time that ends a broken answer before a read chunk is tried again.
    static constexpr int kSettleMs = 20;

    // Min, Max, Position: (0, 31, page) after each page, (0, 31, 32) at the end.
    using ProgressHandler = std::function<void(int Min, int Max, int Position)>;

    // `profile` is the program's row of port parameters: LinkProfile::Programmer (programs of
    // models 52TR and Q47) or LinkProfile::Programmer52TR01.
    explicit T52TRProg(const Platform& platform, LinkProfile profile = LinkProfile::Programmer);

    ProgressHandler OnProgress;

    // Releases an open port; LastError is left as it is.
    void Close() { closeQuietly(); }

    bool HoldReset();
    bool ReleaseReset();
    bool ProgrammingEnable(bool& Enabled);
    bool ChipErase();

    // Erases the CPU and writes the 8192 bytes of `Data`; with `Release` the CPU is let out of
    // reset at the end, else it stays held. Data of any other size is refused before the port is
    // opened.
    bool WriteFlash(const QByteArray& Data, bool Release);
    // Reads the CPU's 8192 bytes. `Data` is replaced only when the whole flash was read.
    bool ReadFlash(QByteArray& Data, bool Release);
    // Holds the CPU in reset for 100 ms and lets it go: the register's program starts afresh.
    bool ResetPulse();
    // Whether the last WriteFlash (or ChipErase) got as far as sending the chip erase: from then
    // on the CPU may have lost its program, whatever the result.
    bool FlashTouched() const { return flashTouched_; }

    // The text of LastError; for a port that did not open, with the port layer's reason beneath.
    QString ErrorText() const;
    void ErrorText(QString& Text) const { Text = ErrorText(); }
    static QString errorText(int code);

protected:
    // No probe: 70 single 00h bytes, one write each, bring the adapter to the start of a frame.
    bool Probe() override;

private:
    bool resetFrame(uint8_t arg);
    // One pass-through: shifts `instruction` to the CPU and reads `readCount` bytes back. `answer`
    // gets the n bytes of the adapter's answer (three head bytes, then the bytes read).
    bool passThrough(const QByteArray& instruction, int readCount, QByteArray* answer);
    bool sendFrame(const QByteArray& body);
    bool enterProgramming();
    // The end of a whole-flash pass: the last progress step, reset released when asked, port
    // closed.
    bool leaveProgramming(bool release);
    void progress(int position);
    void settle();

    bool flashTouched_ = false;
};

} // namespace kkm
