#pragma once

#include "core/mk/ConstUnit.h"
#include "core/port/LinkPort.h"

#include <QByteArray>

#include <cstdint>

namespace kkm {

// A progress bar of the caller (minimum, maximum, position) that the long built-in tests move
// while their result bytes arrive.
class MkGauge {
public:
    virtual ~MkGauge() = default;
    virtual void setRange(int minimum, int maximum) = 0;
    virtual void setPosition(int position) = 0;
};

// Status byte that the I2C frames send before any data.
enum MkI2cStatus : uint8_t {
    I2cSdaHeld = 0x01, // SDA stays low when released
    I2cSclHeld = 0x02, // SCL stays low when released
    I2cNoAck = 0x03,   // the device did not acknowledge its address
    I2cAcked = 0x11,   // the device acknowledged; the transfer follows
};

// The acceptance byte of the service firmware.
inline constexpr uint8_t kMkAccept = 0x01;

// Builds the request frames of one program: copies the program's template, writes the arguments
// at their positions and stores the checksum. An empty frame means the program has no such
// template or the arguments are refused; nothing is then sent.
class MkFrames {
public:
    explicit MkFrames(MkProgram program) : program_(program) {}
    MkProgram program() const { return program_; }

    // Port 0 to 3 is P0 to P3, bit 0 to 7; a port above 3 or a bit above 7 is taken as 0.
    static uint8_t bitAddress(int port, int bit);
    static uint8_t portSfr(int port);

    QByteArray readBit(int port, int bit) const;
    QByteArray writeBit(int port, int bit, int value) const;
    QByteArray readPort(int port) const;
    QByteArray writePort(int port, uint8_t value) const;
    QByteArray readCodeByte(uint16_t addr) const;
    QByteArray readXdataPage(uint8_t page) const;
    QByteArray readCodePage(uint8_t page) const;
    QByteArray fillXdataPage(uint8_t page, uint8_t value) const;
    QByteArray fillVerifyXdataPage(uint8_t page, uint8_t value) const;
    QByteArray addressTestXdataPage(uint8_t page) const;
    QByteArray beepPulses() const;
    QByteArray i2cRead64(uint16_t addr) const;
    QByteArray readClock(uint8_t reg) const;
    QByteArray writeClockByte(uint8_t reg, uint8_t value) const;
    // Display 0 is the cashier's display, any other the customer's.
    QByteArray indicatorCommand(int display, uint8_t cmd) const;
    QByteArray indicatorData(int display, uint8_t data) const;
    QByteArray startKeyboardScan() const;
    QByteArray indicatorCommandXdata(int display, uint8_t cmd) const;
    QByteArray indicatorDataXdata(int display, uint8_t data) const;
    QByteArray startKeyboardScanXdata() const;
    // One frame of I2cWriteBytes: the byte `data` at chip address `addr`.
    QByteArray i2cWriteByte(uint16_t addr, uint8_t data) const;

    QByteArray setBaud115200() const;
    QByteArray testRam(uint16_t start, uint16_t end) const;
    QByteArray testJournalChip() const;
    // Mode 0 sends command 0Dh, mode 1 DDh; block 0 to 1023 is address block x 64 of the bank;
    // data is 64 bytes. Anything else is refused.
    QByteArray writeFlashBlock(int mode, uint8_t bank, int block, const QByteArray& data) const;
    QByteArray writeFlashBlockEx(uint8_t bank, uint16_t addr, const QByteArray& data) const;

private:
    QByteArray patched(MkTemplate t, std::initializer_list<std::pair<int, uint8_t>> patches) const;

    MkProgram program_;
};

// The PC side of the code-frame service firmware. Every request follows the same steps: purge,
// the wake bytes where the operation asks for them, one write of the frame, the acceptance byte
// 01h within T1, the reply within T2. A failed step gives False with LastError 2 and leaves the
// output arguments as they were. Device faults behind the firmware (I2C statuses, the display's
// busy flag, the bytes read from memory) are results, not link errors.
class TMicroController : public LinkPort {
public:
    TMicroController(const Platform& platform, MkProgram program);

    // P1 as the last WriteBit left it.
    uint8_t LastPortByte = 0;

    MkProgram program() const { return frames_.program(); }
    const MkFrames& frames() const { return frames_; }

    // Purges and releases the port: True with LastError 0 (also when no port was open), False with
    // LastError 3 when the port could not be released.
    bool Close();

    // Raw access for the keyboard scan stream: reads up to `count` waiting bytes (how many were
    // read), writes bytes in one call.
    int ReadRaw(uint8_t* data, int count);
    bool WriteRaw(const QByteArray& bytes);

    // Code frames.
    bool ReadBit(int Port, int Bit, uint8_t& Value);
    bool WriteBit(int Port, int Bit, int Value);
    bool ReadPort(int Port, uint8_t& Value);
    bool WritePort(int Port, uint8_t Value);
    bool ReadXdataPage(uint8_t Page, QByteArray& Buf);
    bool FillXdataPage(uint8_t Page, uint8_t Value);
    bool ReadCodeByte(uint16_t Addr, uint8_t& Value);
    bool ReadCodePage(uint8_t Page, QByteArray& Buf);
    bool FillVerifyXdataPage(uint8_t Page, uint8_t Value, QByteArray& Buf);
    bool AddressTestXdataPage(uint8_t Page, QByteArray& Buf);
    bool BeepPulses();
    bool I2cRead64(uint16_t Addr, QByteArray& Buf, bool& Acked);
    bool ReadClock(uint8_t Reg, QByteArray& Buf, bool& Acked);
    bool WriteClockByte(uint8_t Reg, uint8_t Value, bool& Acked);
    bool IndicatorCommand(int Display, uint8_t Cmd, bool& Busy);
    bool IndicatorData(int Display, uint8_t Data, bool& Ok);
    bool StartKeyboardScan();
    bool IndicatorCommandXdata(int Display, uint8_t Cmd, bool& Busy);
    bool IndicatorDataXdata(int Display, uint8_t Data, bool& Ok);
    bool StartKeyboardScanXdata();
    bool I2cWriteBytes(uint16_t Addr, const QByteArray& Data, int Count, bool& Acked);
    // Connector line of the 52TR test station through the output latch.
    bool SetOutputLine(int Line, uint8_t Value);

    // Built-in commands.
    bool SetBaud115200();
    bool TestRam(uint16_t Start, uint16_t End, QByteArray& Result, MkGauge* Gauge);
    bool TestJournalChip(QByteArray& Result, MkGauge* Gauge);
    bool WriteFlashBlock(int Mode, uint8_t Bank, int Block, const QByteArray& Data, int& Status);
    bool WriteFlashBlockEx(uint8_t Bank, uint16_t Addr, const QByteArray& Data, int& Status);

protected:
    // ReadBit of P0.0, then 20 ms for the firmware to settle.
    bool Probe() override;

private:
    bool fail();
    // Purge, wake bytes (a second purge after them when asked), the frame in one write, the
    // acceptance byte within acceptMs.
    bool sendFrame(const QByteArray& frame, int wakeBytes, bool purgeAfterWake, int acceptMs);
    // `count` reply bytes within timeoutMs, read in one call.
    bool receive(int count, int timeoutMs, QByteArray& out);
    bool request(const QByteArray& frame, int acceptMs, int replyCount, int replyMs,
                 QByteArray& reply);
    bool readStatusByte(int timeoutMs, uint8_t& status);
    bool awaitBytes(int count, int timeoutMs, MkGauge* gauge);
    bool indicatorRequest(const QByteArray& frame, uint8_t& status);

    MkFrames frames_;
};

} // namespace kkm
