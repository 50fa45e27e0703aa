#pragma once

#include "KkmSettings.h"
#include "core/cpubackup/NetworkNumber.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace kkm::preset {

// The register's settings in the journal chip: addresses, encodings, erased values, checksum
// blocks and tax records. An erased cell reads FFh; numbers are big-endian.

namespace chip {
inline constexpr uint16_t CashPass = 0x05; // 8 x 4 bytes, then Adm1Pass, Adm2Pass
inline constexpr uint16_t Adm1Pass = 0x25;
inline constexpr uint16_t Adm2Pass = 0x29;
inline constexpr uint16_t Spare = 0x2D; // 4 bytes of no setting inside the password block
inline constexpr uint16_t TehnPass = 0x31;
inline constexpr int PasswordBlockSize = 48;
inline constexpr uint16_t SectEnabled = 0x41;
inline constexpr uint16_t CashEnabled = 0x43;
inline constexpr uint16_t DiscEnabled = 0x44;
inline constexpr uint16_t Duplicate = 0x45;
inline constexpr uint16_t NetMode = 0x47;
inline constexpr uint16_t LockFreeSum = 0x49;
inline constexpr uint16_t SaleMode = 0x4A;
inline constexpr uint16_t PrintCode = 0x4C;
inline constexpr uint16_t SectNsp = 0x52;
inline constexpr uint16_t PrintCountMK = 0x60;
inline constexpr uint16_t CashStat = 0x76;
inline constexpr uint16_t Bright = 0x110;
inline constexpr uint16_t PrintTypeOrHeight = 0x111;
inline constexpr uint16_t LimitSum = 0x12A;
inline constexpr uint16_t StationNo = cpubackup::kNetworkNumberAddress; // 133h
inline constexpr uint16_t LocPref = 0x13B;
inline constexpr uint16_t FindOnlyBC = 0x13C;
inline constexpr uint16_t Header = 0x140; // 6 lines of 19 bytes
inline constexpr uint16_t Footer = 0x1C1; // 3 lines of 19 bytes
inline constexpr int LineSize = 19;
inline constexpr uint16_t Shift = 0xC00; // 15 bytes, all FFh while the shift is closed
inline constexpr int ShiftSize = 15;
inline constexpr int ReadSize = 64; // every read fetches 64 bytes
// The part of the chip that the utility reads or writes, as a mirror for decoding.
inline constexpr int ImageSize = 0x1000;
} // namespace chip

// Technician password shown when its cells are erased.
inline constexpr int kTehnPassFactoryDefault = 1;

// Checksum of a block: NOT of the 8-bit sum of its bytes.
uint8_t settingsChecksum(QByteArrayView block);

struct ChecksumBlock {
    uint16_t first;
    int length;
    uint16_t at;
};
// In the order their checksums are written.
const QList<ChecksumBlock>& checksumBlocks();
// The 64-byte reads that bring a block in (140h..202h takes four).
QList<uint16_t> checksumReads(const ChecksumBlock& block);

// Encoders (window -> chip).
uint8_t encodeByte(int value); // list index, flag, small value: the low byte
QByteArray encodeInt32(int32_t value);
QByteArray encodeLimitSum(double roubles); // whole roubles x 100 as 40 bits
uint8_t encodeLocPref(int value);          // 25 -> 25h
int32_t encodeRate(double rate);           // rate x 100, truncated
// A text the chip holds in Windows-1251 (checked first with unprintableLineMessage()).
QByteArray encodeCheckLine(const TCheckLine& line);
// Why a character cannot go into a receipt line: the chip holds the lines in Windows-1251.
QString notInChipCodePage(const QString& character);
// The first header or footer line whose text holds a character Windows-1251 cannot hold, as a
// message naming the line and the character; empty when every line can be written.
QString unprintableLineMessage(const TKkmSettings& s);
QByteArray encodeCashStat(const TKkmSettings& s);
QByteArray encodeSectNsp(const TKkmSettings& s);
// The 48 bytes from 05h: the passwords, with `spare` (4 bytes) at 2Dh..30h.
QByteArray encodePasswordBlock(const TKkmSettings& s, QByteArrayView spare);

// Decoders (chip -> window), before the ranges of the controls are applied.
int decodeByte(uint8_t b, int erased);
bool decodeFlag(uint8_t b, bool erased);
int32_t decodeInt32(QByteArrayView bytes);
double decodeLimitSum(QByteArrayView bytes);
int decodeLocPref(uint8_t b);
TCheckLine decodeCheckLine(QByteArrayView bytes, bool firstOfGroup, const QString& erasedText);

inline const QString kHeaderErasedText = QStringLiteral("ЗАГОЛОВОК");
inline const QString kFooterErasedText = QStringLiteral("СПАСИБО!");

// Tax record that carries the sales tax, and the record of section k (1..8).
int salesTaxRecord(const PresetProfile& p);
int sectionVatRecord(const PresetProfile& p, int section);

// One step of the read: its status text, the 64-byte reads it makes, and how it fills the
// settings from the chip's mirror once all its reads have succeeded.
struct ReadStep {
    QString status;
    QList<uint16_t> reads;
    std::function<void(const QByteArray& image, TKkmSettings& s)> decode;
};
const QList<ReadStep>& readSteps(const PresetProfile& p);
// Header line i (0..5) or footer line j (0..2) from the mirror.
TCheckLine decodeHeaderLine(const QByteArray& image, int i);
TCheckLine decodeFooterLine(const QByteArray& image, int j);

// One step of the write.
struct WriteStep {
    QString status;
    uint16_t address = 0;
    QByteArray bytes;  // written at address; for a tax record its 32 bytes
    int taxRecord = 0; // 1..9: written with WriteTaxRecord (value taxValue)
    int32_t taxValue = 0;
    bool pauseBefore = true;       // 200 ms before the step
    bool pauseBeforeWrite = false; // 200 ms between building the bytes and writing them
};
// `spare` is what goes into 2Dh..30h (the chip's current content there).
QList<WriteStep> writeSteps(const TKkmSettings& s, const PresetProfile& p, QByteArrayView spare);

// The whole map at once, on a mirror of the chip (ImageSize bytes): what a full read shows
// (decoded over `base`, clamped to the controls), and what a full write leaves in the chip,
// checksums included.
TKkmSettings decodeImage(const QByteArray& image, const PresetProfile& p, TKkmSettings base);
void encodeIntoImage(QByteArray& image, const TKkmSettings& s, const PresetProfile& p);

} // namespace kkm::preset
