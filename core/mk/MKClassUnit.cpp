#include "core/mk/MKClassUnit.h"

#include <algorithm>

namespace kkm {

// ---------------------------------------------------------------------------------------------
// Frames

uint8_t MkFrames::bitAddress(int port, int bit) {
    if (port < 0 || port > 3)
        port = 0;
    if (bit < 0 || bit > 7)
        bit = 0;
    return static_cast<uint8_t>(0x80 + 0x10 * port + bit);
}

uint8_t MkFrames::portSfr(int port) {
    if (port < 0 || port > 3)
        port = 0;
    return static_cast<uint8_t>(0x80 + 0x10 * port);
}

QByteArray MkFrames::patched(MkTemplate t,
                             std::initializer_list<std::pair<int, uint8_t>> patches) const {
    QByteArray frame = mkTemplate(program_, t);
    if (frame.isEmpty())
        return {};
    for (const auto& [pos, value] : patches)
        frame[pos] = static_cast<char>(value);
    mkSeal(frame);
    return frame;
}

QByteArray MkFrames::readBit(int port, int bit) const {
    return patched(MkTemplate::ReadBit, {{3, bitAddress(port, bit)}});
}

QByteArray MkFrames::writeBit(int port, int bit, int value) const {
    const uint8_t op = value != 0 ? 0xD2 : 0xC2; // SETB : CLR
    return patched(MkTemplate::WriteBit, {{2, op}, {3, bitAddress(port, bit)}});
}

QByteArray MkFrames::readPort(int port) const {
    return patched(MkTemplate::ReadPort, {{3, portSfr(port)}});
}

QByteArray MkFrames::writePort(int port, uint8_t value) const {
    return patched(MkTemplate::WritePort, {{3, portSfr(port)}, {4, value}});
}

QByteArray MkFrames::readCodeByte(uint16_t addr) const {
    return patched(MkTemplate::ReadCodeByte,
                   {{4, static_cast<uint8_t>(addr & 0xFF)}, {7, static_cast<uint8_t>(addr >> 8)}});
}

QByteArray MkFrames::readXdataPage(uint8_t page) const {
    return patched(MkTemplate::ReadXdataPage, {{4, page}});
}

QByteArray MkFrames::readCodePage(uint8_t page) const {
    return patched(MkTemplate::ReadCodePage, {{7, page}});
}

QByteArray MkFrames::fillXdataPage(uint8_t page, uint8_t value) const {
    return patched(MkTemplate::FillXdataPage, {{4, value}, {7, page}});
}

QByteArray MkFrames::fillVerifyXdataPage(uint8_t page, uint8_t value) const {
    return patched(MkTemplate::FillVerifyXdataPage, {{4, value}, {7, page}});
}

QByteArray MkFrames::addressTestXdataPage(uint8_t page) const {
    return patched(MkTemplate::AddressTestXdataPage, {{4, page}});
}

QByteArray MkFrames::beepPulses() const {
    return patched(MkTemplate::BeepPulses, {});
}

QByteArray MkFrames::i2cRead64(uint16_t addr) const {
    return patched(MkTemplate::I2cRead64, {{55, static_cast<uint8_t>(addr >> 8)},
                                           {77, static_cast<uint8_t>(addr & 0xFF)}});
}

QByteArray MkFrames::readClock(uint8_t reg) const {
    return patched(MkTemplate::ReadClock, {{55, reg}});
}

QByteArray MkFrames::writeClockByte(uint8_t reg, uint8_t value) const {
    return patched(MkTemplate::WriteClockByte, {{55, reg}, {85, value}});
}

namespace {
// Display select of the port form (P2 during the bus cycle) and high address byte of the XDATA
// form.
uint8_t portSelect(int display) {
    return display == 0 ? 0x84 : 0x88;
}
uint8_t xdataSelect(int display) {
    return display == 0 ? 0xC0 : 0xD0;
}
} // namespace

QByteArray MkFrames::indicatorCommand(int display, uint8_t cmd) const {
    const uint8_t sel = portSelect(display);
    return patched(MkTemplate::IndicatorCommand, {{7, sel}, {29, sel}, {32, cmd}});
}

QByteArray MkFrames::indicatorData(int display, uint8_t data) const {
    const uint8_t sel = portSelect(display);
    return patched(MkTemplate::IndicatorData, {{7, sel}, {29, sel}, {32, data}});
}

QByteArray MkFrames::startKeyboardScan() const {
    return patched(MkTemplate::StartKeyboardScan, {});
}

QByteArray MkFrames::indicatorCommandXdata(int display, uint8_t cmd) const {
    const uint8_t sel = xdataSelect(display);
    return patched(MkTemplate::IndicatorCommandXdata, {{7, sel}, {21, sel}, {24, cmd}});
}

QByteArray MkFrames::indicatorDataXdata(int display, uint8_t data) const {
    const uint8_t sel = xdataSelect(display);
    return patched(MkTemplate::IndicatorDataXdata, {{7, sel}, {21, sel}, {24, data}});
}

QByteArray MkFrames::startKeyboardScanXdata() const {
    return patched(MkTemplate::StartKeyboardScanXdata, {});
}

QByteArray MkFrames::i2cWriteByte(uint16_t addr, uint8_t data) const {
    return patched(MkTemplate::I2cWriteBytes, {{55, static_cast<uint8_t>(addr >> 8)},
                                               {77, static_cast<uint8_t>(addr & 0xFF)},
                                               {107, data}});
}

QByteArray MkFrames::setBaud115200() const {
    return patched(MkTemplate::SetBaud115200, {});
}

QByteArray MkFrames::testRam(uint16_t start, uint16_t end) const {
    return patched(MkTemplate::TestRam, {{1, static_cast<uint8_t>(start & 0xFF)},
                                         {2, static_cast<uint8_t>(start >> 8)},
                                         {3, static_cast<uint8_t>(end & 0xFF)},
                                         {4, static_cast<uint8_t>(end >> 8)}});
}

QByteArray MkFrames::testJournalChip() const {
    return patched(MkTemplate::TestJournalChip, {});
}

QByteArray MkFrames::writeFlashBlock(int mode, uint8_t bank, int block,
                                     const QByteArray& data) const {
    if (mode != 0 && mode != 1)
        return {};
    return flashBlock(mode == 0 ? 0x0D : 0xDD, bank, block, data);
}

QByteArray MkFrames::flashBlock(uint8_t command, uint8_t bank, int block,
                                const QByteArray& data) const {
    // Only the two commands of the firmware exist, and a block beyond the 64 KB bank would wrap
    // to its start (an erase of the bank's first sector block): both are refused.
    if ((command != 0x0D && command != 0xDD) || block < 0 || block > 1023 || data.size() != 64)
        return {};
    QByteArray frame = mkTemplate(program_, MkTemplate::WriteFlashBlock);
    if (frame.isEmpty())
        return {};
    const unsigned addr = static_cast<unsigned>(block) * 64u;
    frame[0] = static_cast<char>(command);
    frame[1] = static_cast<char>(bank);
    frame[2] = static_cast<char>(addr & 0xFF);
    frame[3] = static_cast<char>((addr >> 8) & 0xFF);
    frame.replace(4, 64, data);
    mkSeal(frame);
    return frame;
}

QByteArray MkFrames::writeFlashBlockEx(uint8_t bank, uint16_t addr, const QByteArray& data) const {
    if (data.size() != 64)
        return {};
    QByteArray frame = mkTemplate(program_, MkTemplate::WriteFlashBlockEx);
    if (frame.isEmpty())
        return {};
    frame[1] = static_cast<char>(bank);
    frame[2] = static_cast<char>(addr & 0xFF);
    frame[3] = static_cast<char>(addr >> 8);
    frame.replace(4, 64, data);
    mkSeal(frame);
    return frame;
}

// ---------------------------------------------------------------------------------------------
// Link

TMicroController::TMicroController(const Platform& platform, MkProgram program)
    : LinkPort(platform, LinkProfile::MicroController, 9600), frames_(program) {}

bool TMicroController::Close() {
    return closeReportingErrors();
}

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
    const uint32_t limit = timeoutMs < 0 ? 0 : static_cast<uint32_t>(timeoutMs);
    for (;;) {
        const int waiting = port()->bytesWaiting();
        gauge->setPosition(std::min(waiting, count));
        if (waiting >= count)
            return true;
        const uint32_t elapsed = ticksSince(start, c.tickCount());
        if (elapsed > limit)
            return false;
        WaitForBytes(waiting + 1, static_cast<int>(std::max<uint32_t>(1, limit - elapsed)));
    }
}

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
    if (frame.isEmpty())
        return fail();
    dropLateReply();
    for (int i = 0; i < wakeBytes; ++i) {
        if (!writeBytes(QByteArray(1, '\0')))
            return fail();
    }
    if (wakeBytes > 0 && purgeAfterWake)
        purge();
    if (!writeBytes(frame))
        return fail();
    QByteArray accept;
    if (!receive(1, acceptMs, accept) || static_cast<uint8_t>(accept[0]) != kMkAccept)
        return fail();
    return true;
}

bool TMicroController::receive(int count, int timeoutMs, QByteArray& out) {
    if (!awaitBytes(count, timeoutMs, nullptr))
        return fail();
    return readExact(count, &out) || fail();
}

bool TMicroController::request(const QByteArray& frame, int acceptMs, int replyCount, int replyMs,
                               QByteArray& reply) {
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
    Value = static_cast<uint8_t>(r[0]) & 1;
    return true;
}

bool TMicroController::WriteBit(int Port, int Bit, int Value) {
    QByteArray r;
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
    if (frame.isEmpty())
        return fail();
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
    Busy = (status & 0x80) != 0;
    return true;
}

bool TMicroController::IndicatorData(int Display, uint8_t Data, bool& Ok) {
    uint8_t status = 0;
    if (!indicatorRequest(frames_.indicatorData(Display, Data), status))
        return false;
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
    if (Count < 0 || Count > Data.size() || !mkHasTemplate(program(), MkTemplate::I2cWriteBytes))
        return fail();
    for (int i = 0; i < Count; ++i) {
        const auto addr = static_cast<uint16_t>(Addr + i);
        uint8_t status = 0;
        if (!sendFrame(frames_.i2cWriteByte(addr, static_cast<uint8_t>(Data[i])), 0, false, 400) ||
            !readStatusByte(500, status))
            return false;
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
    setLine(115200, Parity::None);
    port()->clearDtr();
    return true;
}

bool TMicroController::TestRam(uint16_t Start, uint16_t End, QByteArray& Result, MkGauge* Gauge) {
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
    const uint8_t command = Mode == 0   ? kFlashCommandMode0
                            : Mode == 1 ? kFlashCommandMode1
                                        : flashCommand_;
    const QByteArray frame = frames_.flashBlock(command, Bank, Block, Data);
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
