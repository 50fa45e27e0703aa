/*
 * Implements the PC side of the code-frame service firmware on top of LinkPort. Each operation
 * builds its frame through frames_ and sends it with sendFrame, which drops any late reply, writes
 * optional wake bytes, writes the frame and checks for the 01h acceptance byte. The reply is then
 * taken with receive or readStatusByte, and request chains these two steps. Every failed step goes
 * through fail, which sets LastError to ErrAnswer and returns False. Besides the port, the shared
 * state is LastPortByte, written by WriteBit, and flashCommand_, which carries the flash command
 * from one WriteFlashBlock call to the next. The long tests pass an MkGauge to awaitBytes, which
 * polls so that the gauge moves.
 */
#include "core/mk/MKClassUnit.h"

#include <algorithm>

namespace kkm {

// The link starts at 9600 baud; only SetBaud115200 switches the line to the higher rate.
TMicroController::TMicroController(const Platform& platform, MkProgram program)
    : LinkPort(platform, LinkProfile::MicroController, 9600), frames_(program) {}

bool TMicroController::Close() {
    return closeReportingErrors();
}

// The bit value itself is ignored; only whether the firmware answered counts.
bool TMicroController::Probe() {
    uint8_t value = 0;
    if (!ReadBit(0, 0, value))
        return false;
    clock().sleep(20);
    return true;
}

bool TMicroController::fail() {
    LastError = ErrAnswer;
    return false;
}

// Without a gauge this is the plain WaitForBytes. With a gauge, a count of zero or less succeeds
// at once and a closed port fails.
bool TMicroController::awaitBytes(int count, int timeoutMs, MkGauge* gauge) {
    if (!gauge)
        return WaitForBytes(count, timeoutMs);
    if (count <= 0)
        return true;
    if (!isOpen())
        return false;
    // The same wait, one byte at a time, so that the gauge shows the bytes waiting.
    Clock& c = clock();
    const uint32_t start = c.tickCount();
    // A negative time-out is treated as zero, so the loop checks the port once more and then gives
    // up.
    const uint32_t limit = timeoutMs < 0 ? 0 : static_cast<uint32_t>(timeoutMs);
    for (;;) {
        const int waiting = port()->bytesWaiting();
        gauge->setPosition(std::min(waiting, count));
        if (waiting >= count)
            return true;
        const uint32_t elapsed = ticksSince(start, c.tickCount());
        if (elapsed > limit)
            return false;
        // Waits for one byte more than is present, bounded by the time left and never less than 1
        // ms. Example: count 6, 2 bytes waiting, 300 of 10000 ms spent gives WaitForBytes(3,
        // 9700). When elapsed equals the limit, one more 1 ms wait runs before the loop gives up.
        WaitForBytes(waiting + 1, static_cast<int>(std::max<uint32_t>(1, limit - elapsed)));
    }
}

// Returns 0 on a closed port or a count of zero or less; otherwise it returns whatever the port's
// read delivers, which may be fewer bytes than count.
int TMicroController::ReadRaw(uint8_t* data, int count) {
    if (!isOpen() || count <= 0)
        return 0;
    return port()->read(data, count);
}

bool TMicroController::WriteRaw(const QByteArray& bytes) {
    return writeBytes(bytes);
}

bool TMicroController::sendFrame(const QByteArray& frame, int wakeBytes, bool purgeAfterWake,
                                 int acceptMs) {
    // An empty frame means the program carries no such template, so it fails with nothing sent.
    if (frame.isEmpty())
        return fail();
    dropLateReply();
    for (int i = 0; i < wakeBytes; ++i) {
        // Each wake byte is a separate one-byte 00h write.
        if (!writeBytes(QByteArray(1, '\0')))
            return fail();
    }
    // The purge drops whatever the wake bytes provoked before the real frame goes out.
    if (wakeBytes > 0 && purgeAfterWake)
        purge();
    if (!writeBytes(frame))
        return fail();
    QByteArray accept;
    // A byte other than kMkAccept fails just like silence does.
    if (!receive(1, acceptMs, accept) || static_cast<uint8_t>(accept[0]) != kMkAccept)
        return fail();
    return true;
}

bool TMicroController::receive(int count, int timeoutMs, QByteArray& out) {
    if (!awaitBytes(count, timeoutMs, nullptr))
        return fail();
    // When readExact fails, fail() sets LastError and supplies the False result.
    return readExact(count, &out) || fail();
}

bool TMicroController::request(const QByteArray& frame, int acceptMs, int replyCount, int replyMs,
                               QByteArray& reply) {
    // Used only for frames without wake bytes.
    return sendFrame(frame, 0, false, acceptMs) && receive(replyCount, replyMs, reply);
}

bool TMicroController::readStatusByte(int timeoutMs, uint8_t& status) {
    QByteArray b;
    if (!receive(1, timeoutMs, b))
        return false;
    status = static_cast<uint8_t>(b[0]);
    return true;
}

// ----- Code frames ---------------------------------------------------------------------------

bool TMicroController::ReadBit(int Port, int Bit, uint8_t& Value) {
    QByteArray r;
    if (!request(frames_.readBit(Port, Bit), 250, 1, 250, r))
        return false;
    // Only bit 0 of the reply byte is kept.
    Value = static_cast<uint8_t>(r[0]) & 1;
    return true;
}

bool TMicroController::WriteBit(int Port, int Bit, int Value) {
    QByteArray r;
    // The byte that follows the acceptance is P1 after the write, and it is stored below.
    if (!sendFrame(frames_.writeBit(Port, Bit, Value), 5, true, 500) || !receive(1, 500, r))
        return false;
    LastPortByte = static_cast<uint8_t>(r[0]);
    return true;
}

bool TMicroController::ReadPort(int Port, uint8_t& Value) {
    QByteArray r;
    if (!request(frames_.readPort(Port), 250, 1, 250, r))
        return false;
    Value = static_cast<uint8_t>(r[0]);
    return true;
}

bool TMicroController::WritePort(int Port, uint8_t Value) {
    return sendFrame(frames_.writePort(Port, Value), 0, false, 250);
}

bool TMicroController::ReadXdataPage(uint8_t Page, QByteArray& Buf) {
    QByteArray r;
    if (!request(frames_.readXdataPage(Page), 250, 256, 350, r))
        return false;
    Buf = r;
    return true;
}

bool TMicroController::FillXdataPage(uint8_t Page, uint8_t Value) {
    if (!sendFrame(frames_.fillXdataPage(Page, Value), 0, false, 250))
        return false;
    clock().sleep(90); // the fill runs
    return true;
}

bool TMicroController::ReadCodeByte(uint16_t Addr, uint8_t& Value) {
    QByteArray r;
    if (!request(frames_.readCodeByte(Addr), 250, 1, 250, r))
        return false;
    Value = static_cast<uint8_t>(r[0]);
    return true;
}

bool TMicroController::ReadCodePage(uint8_t Page, QByteArray& Buf) {
    const QByteArray frame = frames_.readCodePage(Page);
    // A missing template is checked once, so it is not retried five times.
    if (frame.isEmpty())
        return fail();
    // Each attempt resends the frame with its three wake bytes. A failed attempt already sets
    // LastError, and the last failure sets it again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QByteArray r;
        if (sendFrame(frame, 3, false, 250) && receive(256, 2500, r)) {
            Buf = r;
            return true;
        }
    }
    return fail();
}

bool TMicroController::FillVerifyXdataPage(uint8_t Page, uint8_t Value, QByteArray& Buf) {
    QByteArray r;
    if (!request(frames_.fillVerifyXdataPage(Page, Value), 250, 256, 500, r))
        return false;
    Buf = r;
    return true;
}

bool TMicroController::AddressTestXdataPage(uint8_t Page, QByteArray& Buf) {
    QByteArray r;
    if (!request(frames_.addressTestXdataPage(Page), 250, 256, 500, r))
        return false;
    Buf = r;
    return true;
}

bool TMicroController::BeepPulses() {
    return sendFrame(frames_.beepPulses(), 0, false, 500);
}

bool TMicroController::I2cRead64(uint16_t Addr, QByteArray& Buf, bool& Acked) {
    uint8_t status = 0;
    if (!sendFrame(frames_.i2cRead64(Addr), 0, false, 400) || !readStatusByte(500, status))
        return false;
    // Unlike ReadClock, a refused status here leaves LastError as it was before the call.
    if (status != I2cAcked) {
        Acked = false;
        return true;
    }
    QByteArray r;
    if (!receive(64, 1500, r))
        return false;
    Buf = r;
    Acked = true;
    return true;
}

bool TMicroController::ReadClock(uint8_t Reg, QByteArray& Buf, bool& Acked) {
    uint8_t status = 0;
    if (!sendFrame(frames_.readClock(Reg), 0, false, 350) || !readStatusByte(250, status))
        return false;
    // Clears LastError, so a silent clock chip is not reported as a lost link.
    if (status != I2cAcked) {
        LastError = ErrNone;
        Acked = false;
        return true;
    }
    QByteArray r;
    if (!receive(8, 250, r))
        return false;
    Buf = r;
    Acked = true;
    return true;
}

bool TMicroController::WriteClockByte(uint8_t Reg, uint8_t Value, bool& Acked) {
    uint8_t status = 0;
    if (!sendFrame(frames_.writeClockByte(Reg, Value), 0, false, 350) ||
        !readStatusByte(250, status))
        return false;
    if (status != I2cAcked) {
        LastError = ErrNone;
        Acked = false;
        return true;
    }
    clock().sleep(20); // the chip's write
    Acked = true;
    return true;
}

bool TMicroController::indicatorRequest(const QByteArray& frame, uint8_t& status) {
    QByteArray r;
    if (!request(frame, 250, 1, 250, r))
        return false;
    status = static_cast<uint8_t>(r[0]);
    return true;
}

bool TMicroController::IndicatorCommand(int Display, uint8_t Cmd, bool& Busy) {
    uint8_t status = 0;
    if (!indicatorRequest(frames_.indicatorCommand(Display, Cmd), status))
        return false;
    // Only bit 7 counts as busy; the other bits are ignored.
    Busy = (status & 0x80) != 0;
    return true;
}

bool TMicroController::IndicatorData(int Display, uint8_t Data, bool& Ok) {
    uint8_t status = 0;
    if (!indicatorRequest(frames_.indicatorData(Display, Data), status))
        return false;
    // Any status other than exactly 01h gives Ok False.
    Ok = status == 0x01;
    return true;
}

bool TMicroController::StartKeyboardScan() {
    return sendFrame(frames_.startKeyboardScan(), 0, false, 250);
}

bool TMicroController::IndicatorCommandXdata(int Display, uint8_t Cmd, bool& Busy) {
    uint8_t status = 0;
    if (!indicatorRequest(frames_.indicatorCommandXdata(Display, Cmd), status))
        return false;
    Busy = (status & 0x80) != 0;
    return true;
}

bool TMicroController::IndicatorDataXdata(int Display, uint8_t Data, bool& Ok) {
    uint8_t status = 0;
    if (!indicatorRequest(frames_.indicatorDataXdata(Display, Data), status))
        return false;
    Ok = status == 0x01;
    return true;
}

bool TMicroController::StartKeyboardScanXdata() {
    return sendFrame(frames_.startKeyboardScanXdata(), 0, false, 250);
}

bool TMicroController::I2cWriteBytes(uint16_t Addr, const QByteArray& Data, int Count,
                                     bool& Acked) {
    // A negative count, a count beyond Data or a missing template is refused before anything is
    // sent. A count of 0 skips the loop and reports Acked True.
    if (Count < 0 || Count > Data.size() || !mkHasTemplate(program(), MkTemplate::I2cWriteBytes))
        return fail();
    for (int i = 0; i < Count; ++i) {
        // The address wraps at 16 bits, so Addr FFFFh plus 1 is 0000h.
        const auto addr = static_cast<uint16_t>(Addr + i);
        uint8_t status = 0;
        if (!sendFrame(frames_.i2cWriteByte(addr, static_cast<uint8_t>(Data[i])), 0, false, 400) ||
            !readStatusByte(500, status))
            return false;
        // The bytes before the refused one stay written on the chip.
        if (status != I2cAcked) {
            Acked = false;
            return true;
        }
        clock().sleep(20); // the EEPROM's write cycle
    }
    Acked = true;
    return true;
}

bool TMicroController::SetOutputLine(int Line, uint8_t Value) {
    if (!mkHasTemplate(program(), MkTemplate::WritePort))
        return fail();
    bool ok = WriteBit(2, 7, 1) && WriteBit(1, 3, 1) && WriteBit(3, 6, 1);
    if (ok) {
        if (Line == 0)
            ok = WritePort(2, static_cast<uint8_t>((Value & 0x7F) | 0x80)) &&
                 WriteBit(1, 1, Value & 0x80);
        else if (Line >= 1 && Line <= 7)
            ok = WriteBit(2, Line - 1, Value);
        else if (Line == 8)
            ok = WriteBit(1, 1, Value);
    }
    // Strobe of the latch.
    ok = ok && WriteBit(3, 6, 0) && WriteBit(3, 6, 1);
    // Any failed step, including a write that failed without going through fail, is reported with
    // LastError 2.
    return ok || fail();
}

// ----- Built-in commands ---------------------------------------------------------------------

bool TMicroController::SetBaud115200() {
    const QByteArray frame = frames_.setBaud115200();
    if (frame.isEmpty())
        return fail();
    // The one byte that comes back is the acceptance; its value is not looked at. Silence is a
    // lost link (LastError 2) like every other failed request.
    QByteArray b;
    if (!purgeAndWrite(frame) || !receive(1, 100, b))
        return fail();
    // The line switches only after the acceptance has arrived at 9600 baud.
    setLine(115200, Parity::None);
    port()->clearDtr();
    return true;
}

bool TMicroController::TestRam(uint16_t Start, uint16_t End, QByteArray& Result, MkGauge* Gauge) {
    // Result is zeroed first, so a failed test leaves six zero bytes to the caller.
    Result = QByteArray(6, '\0');
    if (!sendFrame(frames_.testRam(Start, End), 5, false, 1000))
        return false;
    if (Gauge) {
        Gauge->setRange(0, 6);
        Gauge->setPosition(0);
    }
    // The test runs for seconds; the gauge follows the result bytes as they come. Its own
    // time-out is a lost link like any other.
    if (!awaitBytes(6, 10000, Gauge))
        return fail();
    QByteArray r;
    if (!readExact(6, &r))
        return fail();
    Result = r;
    return true;
}

bool TMicroController::TestJournalChip(QByteArray& Result, MkGauge* Gauge) {
    // Result is zeroed first, so a failed test leaves four zero bytes to the caller.
    Result = QByteArray(4, '\0');
    if (!sendFrame(frames_.testJournalChip(), 3, false, 250))
        return false;
    if (Gauge) {
        Gauge->setRange(0, 4);
        Gauge->setPosition(0);
    }
    if (!awaitBytes(4, 40000, Gauge))
        return fail();
    QByteArray r;
    if (!readExact(4, &r))
        return fail();
    Result = r;
    return true;
}

bool TMicroController::WriteFlashBlock(int Mode, uint8_t Bank, int Block, const QByteArray& Data,
                                       int& Status) {
    Status = 0;
    // Example: a Mode 1 block sends DDh, and a later Mode 2 block sends DDh again. Mode 2 before
    // any Mode 0 or 1 write sends 0Dh.
    const uint8_t command = Mode == 0   ? kFlashCommandMode0
                            : Mode == 1 ? kFlashCommandMode1
                                        : flashCommand_;
    const QByteArray frame = frames_.flashBlock(command, Bank, Block, Data);
    // A refused block, one with an empty frame, leaves the remembered command unchanged. A built
    // frame updates it even when sending then fails.
    if (!frame.isEmpty())
        flashCommand_ = command;
    uint8_t status = 0;
    if (!sendFrame(frame, 0, false, 1500) || !readStatusByte(3000, status))
        return false;
    Status = status;
    return true;
}

bool TMicroController::WriteFlashBlockEx(uint8_t Bank, uint16_t Addr, const QByteArray& Data,
                                         int& Status) {
    Status = 0;
    uint8_t status = 0;
    // The first block of the bank starts with the erase of the bank's sectors.
    const int statusMs = Addr == 0x2000 ? 15000 : 2000;
    if (!sendFrame(frames_.writeFlashBlockEx(Bank, Addr, Data), 0, false, 400) ||
        !readStatusByte(statusMs, status))
        return false;
    Status = status;
    return true;
}

} // namespace kkm
