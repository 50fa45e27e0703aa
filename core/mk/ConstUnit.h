#pragma once

#include <QByteArray>

#include <cstdint>

namespace kkm {

// The programs that talk to the code-frame service firmware. Each program carries its own set of
// request templates; where a template differs between programs (the I2C pins of the board, the
// device address of the chip), the program selects its variant.
enum class MkProgram {
    BoardBench52TR,
    BoardBench52TR_01,
    PresetTool52TR,
    PresetTool52TR_01,
    FirmwareDesk52TR,
    FirmwareDesk52TR_01,
    FirmwareDeskQ47,
};

// The request templates: code frames (00h 01h, 8051 code, two pad bytes, checksum) and the
// built-in commands of the service firmware (command byte, arguments, checksum).
enum class MkTemplate {
    SetBaud115200,
    WriteBit,
    ReadBit,
    WritePort,
    ReadPort,
    ReadCodeByte,
    ReadXdataPage,
    ReadCodePage,
    FillXdataPage,
    FillVerifyXdataPage,
    AddressTestXdataPage,
    TestRam,
    BeepPulses,
    I2cRead64,
    TestJournalChip,
    WriteFlashBlock,
    ReadClock,
    WriteClockByte,
    IndicatorCommand,
    IndicatorData,
    StartKeyboardScan,
    IndicatorCommandXdata,
    IndicatorDataXdata,
    StartKeyboardScanXdata,
    I2cWriteBytes,
    WriteFlashBlockEx,
};
inline constexpr int kMkTemplateCount = static_cast<int>(MkTemplate::WriteFlashBlockEx) + 1;

// Whether `program` carries the template.
bool mkHasTemplate(MkProgram program, MkTemplate t);

// The template's bytes as `program` sends them before patching; the last byte is the checksum
// slot (00h). Empty when the program carries no such template.
QByteArray mkTemplate(MkProgram program, MkTemplate t);

const char* mkTemplateName(MkTemplate t);

// The 8-bit sum of all bytes of the frame before the last one.
uint8_t mkChecksum(const QByteArray& frame);
// Stores mkChecksum(frame) in the frame's last byte.
void mkSeal(QByteArray& frame);

} // namespace kkm
