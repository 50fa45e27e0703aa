/*
 * Builds the request frames of one program by copying that program's byte template, writing
 * argument bytes at fixed positions and then sealing the result. Every builder except the two
 * flash writers goes through patched, which gives an empty frame when the program has no such
 * template. The flash writers patch by hand because they also splice in a 64-byte data block. Port
 * and bit arguments become one-byte addresses through bitAddress and portSfr.
 */
#include "core/mk/MkFrames.h"

namespace kkm {

uint8_t MkFrames::bitAddress(int port, int bit) {
    // A negative port or bit is also taken as 0, not only one that is too large.
    if (port < 0 || port > 3)
        port = 0;
    if (bit < 0 || bit > 7)
        bit = 0;
    // Each port adds a stride of 0x10 to 0x80: port 2, bit 5 gives 0x80 + 0x20 + 5 = 0xA5.
    return static_cast<uint8_t>(0x80 + 0x10 * port + bit);
}

uint8_t MkFrames::portSfr(int port) {
    if (port < 0 || port > 3)
        port = 0;
    // This is the same base and stride as bitAddress without the bit, so port 1 gives 0x90.
    return static_cast<uint8_t>(0x80 + 0x10 * port);
}

QByteArray MkFrames::patched(MkTemplate t,
                             std::initializer_list<std::pair<int, uint8_t>> patches) const {
    QByteArray frame = mkTemplate(program_, t);
    // A program without this template returns here, before any patch is written.
    if (frame.isEmpty())
        return {};
    // Patches are written in list order, so a later pair at the same position overwrites an
    // earlier one. An empty list leaves the template as it is.
    for (const auto& [pos, value] : patches)
        frame[pos] = static_cast<char>(value);
    // Sealing comes after every patch, so the checksum covers the argument bytes. Sealing earlier
    // would leave a stale checksum.
    mkSeal(frame);
    return frame;
}

QByteArray MkFrames::readBit(int port, int bit) const {
    return patched(MkTemplate::ReadBit, {{3, bitAddress(port, bit)}});
}

QByteArray MkFrames::writeBit(int port, int bit, int value) const {
    // Any nonzero value chooses the set opcode, so 5 acts like 1.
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
    // The address is stored low byte first, at 4, and high byte at 7: 0x1234 puts 0x34 at 4 and
    // 0x12 at 7.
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
    // This order is the reverse of readCodeByte's: the high byte goes to 55 and the low byte to
    // 77, so 0x0102 puts 0x01 at 55 and 0x02 at 77.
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
    // The same select byte is written twice, at 7 and 29, and the command byte goes to 32.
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
    // The XDATA templates carry the select byte at 7 and 21 and the command or data byte at 24.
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
    // Both bounds are stored low byte first in bytes 1 to 4: start 0x0100 and end 0x7FFF give 00
    // 01 FF 7F.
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
    // Modes other than 0 and 1 are refused here, before a command byte is chosen.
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
    // Block 1023 gives 65472 (0xFFC0), so the address fits in 16 bits: frame[2] gets 0xC0 and
    // frame[3] gets 0xFF.
    const unsigned addr = static_cast<unsigned>(block) * 64u;
    frame[0] = static_cast<char>(command);
    frame[1] = static_cast<char>(bank);
    frame[2] = static_cast<char>(addr & 0xFF);
    frame[3] = static_cast<char>((addr >> 8) & 0xFF);
    // The 64 data bytes start at position 4, after the command, bank and two address bytes.
    frame.replace(4, 64, data);
    mkSeal(frame);
    return frame;
}

QByteArray MkFrames::writeFlashBlockEx(uint8_t bank, uint16_t addr, const QByteArray& data) const {
    if (data.size() != 64)
        return {};
    // Unlike flashBlock, byte 0 keeps the template's value and the address is any 16-bit value
    // used as given. Only the data size is checked.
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

} // namespace kkm
