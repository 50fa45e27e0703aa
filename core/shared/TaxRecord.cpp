/*
 * Builds, locates and reads the 32-byte journal-chip tax records, and writes one through the
 * microcontroller's I2C write to the chip.
 */
#include "TaxRecord.h"

#include "core/port/ReplyFrame.h"

namespace kkm {

QByteArray taxRecord(int32_t value) {
    QByteArray rec(kTaxRecordSize, '\0');
    const auto v = static_cast<uint32_t>(value);
    rec[25] = char(v >> 24);
    rec[26] = char(v >> 16);
    rec[27] = char(v >> 8);
    rec[28] = char(v);
    // The check covers bytes 0 to 30, so it is written only after the value bytes are in place.
    rec[31] = char(notSum8(QByteArrayView(rec).first(31)));
    return rec;
}

uint16_t taxRecordAddress(uint8_t n) {
    // Record 1 is at 0A00h and record 3 at 0A40h; n = 0 gives 09E0h, just below the base.
    return uint16_t(kTaxRecordBase + 32 * (int(n) - 1));
}

int32_t taxRecordValue(const QByteArray& record) {
    // A record too short to reach byte 28 reads as -1, the same as a stored -1.
    if (record.size() < 29)
        return -1;
    uint32_t v = 0;
    for (int i = 25; i <= 28; ++i)
        v = (v << 8) | uint8_t(record[i]);
    return static_cast<int32_t>(v);
}

bool WriteTaxRecord(TMicroController& link, uint8_t N, int32_t Value) {
    bool acked = false;
    const bool ok =
        link.I2cWriteBytes(taxRecordAddress(N), taxRecord(Value), kTaxRecordSize, acked);
    // A write that went through but was not acknowledged also counts as failure.
    return ok && acked;
}

} // namespace kkm
