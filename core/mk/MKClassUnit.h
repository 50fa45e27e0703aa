#pragma once

#include "core/mk/ConstUnit.h"
#include "core/mk/MkFrames.h"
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

// The PC side of the code-frame service firmware. Every request follows the same steps: purge,
// the wake bytes where the operation asks for them, one write of the frame, the acceptance byte
// 01h within T1, the reply within T2. A failed step gives False with LastError 2 and leaves the
// output arguments as they were. Device faults behind the firmware (I2C statuses, the display's
// busy flag, the bytes read from memory) are results, not link errors. The program given at
// construction selects the templates; an operation whose template the program does not carry
// fails like a refused request: False, LastError 2, nothing sent.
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

    // Code frames. Time-outs are T1 (acceptance) / T2 (reply) in milliseconds. Port 0-3 is P0-P3
    // (above 3: P0), Bit 0-7 (above 7: bit 0). Buffers come back with exactly the bytes read.

    // 250/250: Value := bit (0 or 1).
    bool ReadBit(int Port, int Bit, uint8_t& Value);
    // Five wake bytes and a second purge, 500/500: sets (Value non-zero) or clears the bit;
    // LastPortByte := P1 after the write.
    bool WriteBit(int Port, int Bit, int Value);
    bool ReadPort(int Port, uint8_t& Value);           // 250/250
    bool WritePort(int Port, uint8_t Value);           // 250, acceptance only
    bool ReadXdataPage(uint8_t Page, QByteArray& Buf); // 250/350, 256 bytes
    // 250, acceptance only, then 90 ms while the firmware fills the page.
    bool FillXdataPage(uint8_t Page, uint8_t Value);
    bool ReadCodeByte(uint16_t Addr, uint8_t& Value); // 250/250
    // Three wake bytes before each of up to five attempts, 250/2500, 256 bytes.
    bool ReadCodePage(uint8_t Page, QByteArray& Buf);
    // 250/500: each cell written and read back at once, 256 bytes.
    bool FillVerifyXdataPage(uint8_t Page, uint8_t Value, QByteArray& Buf);
    // 250/500: cell i holds i after the test when the page is sound, 256 bytes.
    bool AddressTestXdataPage(uint8_t Page, QByteArray& Buf);
    bool BeepPulses(); // 500, acceptance only: 256 pulses on P1.7
    // 400 / status 500 / data 1500. Status 11h: Buf := 64 bytes from Addr, Acked True. Any other
    // status: True with Acked False, Buf and LastError untouched.
    bool I2cRead64(uint16_t Addr, QByteArray& Buf, bool& Acked);
    // 350 / status 250 / data 250: 8 clock registers from Reg. A clock chip that does not answer:
    // True with Acked False and LastError 0.
    bool ReadClock(uint8_t Reg, QByteArray& Buf, bool& Acked);
    // 350 / status 250; acknowledged: 20 ms for the chip's write. Not acknowledged: True with
    // Acked False and LastError 0.
    bool WriteClockByte(uint8_t Reg, uint8_t Value, bool& Acked);
    // Display 0 is the cashier's, any other the customer's; 250/250. The status byte is the one
    // read before the write: Busy := its bit 7, Ok := (status = 01h).
    bool IndicatorCommand(int Display, uint8_t Cmd, bool& Busy);
    bool IndicatorData(int Display, uint8_t Data, bool& Ok);
    bool IndicatorCommandXdata(int Display, uint8_t Cmd, bool& Busy);
    bool IndicatorDataXdata(int Display, uint8_t Data, bool& Ok);
    // 250, acceptance only. Triples 00h, drive mask, sense byte follow without end until the PC
    // sends any byte; the caller reads them with WaitForBytes and ReadRaw.
    bool StartKeyboardScan();
    bool StartKeyboardScanXdata();
    // One frame per byte (400 / status 500, then 20 ms for the EEPROM). Count 0: True, Acked True,
    // nothing sent. A refused byte: True with Acked False, the rest not sent. Count beyond Data:
    // refused (False, LastError 2, nothing sent).
    bool I2cWriteBytes(uint16_t Addr, const QByteArray& Data, int Count, bool& Acked);
    // Connector line of the 52TR test station through the output latch: P2.7, P1.3, P3.6 high;
    // line 0 all eight lines (P2 and P1.1), 1-7 P2.(Line-1), 8 P1.1, above 8 none; then the strobe
    // on P3.6. Any step failing ends it with LastError 2.
    bool SetOutputLine(int Line, uint8_t Value);

    // Built-in commands. Every failure, the tests' own time-outs included, gives LastError 2.

    // Any byte within 100 ms switches the port to 115200 baud. BaudRate keeps its value, and the
    // firmware stays at 115200 until the CPU is reset.
    bool SetBaud115200();
    // Result := 6 zero bytes, then five wake bytes, acceptance within 1000 ms, and up to 10 s for
    // the six result bytes while the gauge (0..6, may be null) follows them.
    bool TestRam(uint16_t Start, uint16_t End, QByteArray& Result, MkGauge* Gauge);
    // Result := 4 zero bytes, three wake bytes, acceptance within 250 ms, up to 40 s for the four
    // result bytes with the gauge 0..4.
    bool TestJournalChip(QByteArray& Result, MkGauge* Gauge);
    // Status := 0; Mode 0 sends command 0Dh, Mode 1 DDh, any other Mode the command byte of the
    // last block written with mode 0 or 1 (0Dh before any). Block 0-1023 (address Block x 64), 64
    // bytes of Data; anything else is refused with LastError 2 and nothing sent. 1500 for the
    // acceptance, 3000 for the status byte: Status := status (0 written, 1 erase failed).
    bool WriteFlashBlock(int Mode, uint8_t Bank, int Block, const QByteArray& Data, int& Status);
    // Command 1Dh with a byte address: 400 for the acceptance, the status within 15 s at 2000h
    // (the bank is erased first) and 2 s elsewhere.
    bool WriteFlashBlockEx(uint8_t Bank, uint16_t Addr, const QByteArray& Data, int& Status);

protected:
    // ReadBit of P0.0, then 20 ms for the firmware to settle.
    bool Probe() override;

private:
    bool fail();
    // A late reply to the last request let come and dropped (the port purged), wake bytes (a
    // purge after them when asked), the frame in one write, the acceptance byte within acceptMs.
    bool sendFrame(const QByteArray& frame, int wakeBytes, bool purgeAfterWake, int acceptMs);
    // `count` reply bytes within timeoutMs, read in one call.
    bool receive(int count, int timeoutMs, QByteArray& out);
    bool request(const QByteArray& frame, int acceptMs, int replyCount, int replyMs,
                 QByteArray& reply);
    bool readStatusByte(int timeoutMs, uint8_t& status);
    bool awaitBytes(int count, int timeoutMs, MkGauge* gauge);
    bool indicatorRequest(const QByteArray& frame, uint8_t& status);

    MkFrames frames_;
    // The flash block command as the last mode 0 or 1 write left it.
    uint8_t flashCommand_ = kFlashCommandMode0;
    static constexpr uint8_t kFlashCommandMode0 = 0x0D;
    static constexpr uint8_t kFlashCommandMode1 = 0xDD;
};

} // namespace kkm
