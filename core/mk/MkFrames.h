#pragma once

#include "core/mk/ConstUnit.h"

#include <QByteArray>

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace kkm {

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
    // data is 64 bytes. Anything else is refused (the command byte of another mode is the link's
    // to choose: TMicroController::WriteFlashBlock).
    QByteArray writeFlashBlock(int mode, uint8_t bank, int block, const QByteArray& data) const;
    // The same with the command byte given (0Dh or DDh).
    QByteArray flashBlock(uint8_t command, uint8_t bank, int block, const QByteArray& data) const;
    QByteArray writeFlashBlockEx(uint8_t bank, uint16_t addr, const QByteArray& data) const;

private:
    QByteArray patched(MkTemplate t, std::initializer_list<std::pair<int, uint8_t>> patches) const;

    MkProgram program_;
};

} // namespace kkm
