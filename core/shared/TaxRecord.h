#pragma once

#include "core/mk/MKClassUnit.h"

#include <QByteArray>

#include <cstdint>

namespace kkm {

// A 32-byte tax record of the journal chip: bytes 25 to 28 hold the value, most significant byte
// first, byte 31 is FFh minus the 8-bit sum of bytes 0 to 30, every other byte is 00h.
inline constexpr int kTaxRecordSize = 32;
inline constexpr uint16_t kTaxRecordBase = 0x0A00;

QByteArray taxRecord(int32_t value);
// Chip address of record N (1, 2, ...): 0A00h + 32 x (N - 1) in 16 bits.
uint16_t taxRecordAddress(uint8_t n);
// The value of a record read from the chip (bytes 25 to 28 as a signed big-endian number).
int32_t taxRecordValue(const QByteArray& record);

// Writes record N with `value` through the open link of the running service firmware. True only
// when the write went through and the chip acknowledged every byte.
bool WriteTaxRecord(TMicroController& link, uint8_t N, int32_t Value);

} // namespace kkm
