#pragma once

#include <QByteArray>

namespace kkm {

// The 32 KB fiscal memory as one image: byte i is fiscal-memory address i. A fresh image is all
// FFh, what an erased chip holds.
class BfpImage {
public:
    static constexpr int kSize = 0x8000;

    static constexpr int kNumber1 = 0x0000; // register number, 4 BCD bytes and a check byte
    static constexpr int kNumber2 = 0x0005;
    static constexpr int kFiscTable = 0x008E;
    static constexpr int kFiscSlot = 22;
    static constexpr int kFiscSlots = 30;
    static constexpr int kKlTable = 0x0400;
    static constexpr int kKlSlot = 12;
    static constexpr int kKlSlots = 2500;
    static constexpr int kActivTable = 0x7A00;
    static constexpr int kActivSlot = 11;
    static constexpr int kActivSlots = 30;

    BfpImage() : bytes_(kSize, char(0xFF)) {}

    const QByteArray& bytes() const { return bytes_; }
    // Replaces the whole image; anything but 32768 bytes is refused and changes nothing.
    bool setBytes(const QByteArray& bytes);
    // Puts the 256 bytes of block `block` (0-127) in place.
    void setBlock(int block, const QByteArray& data);
    void fill(char value) { bytes_.fill(value); }

    // Slot i (from 0) of the EKLZ activation, fiscalisation and control-tape tables.
    QByteArray GetActivSlot(int i) const {
        return bytes_.mid(kActivTable + i * kActivSlot, kActivSlot);
    }
    QByteArray GetFiscSlot(int i) const {
        return bytes_.mid(kFiscTable + i * kFiscSlot, kFiscSlot);
    }
    QByteArray GetKLSlot(int i) const { return bytes_.mid(kKlTable + i * kKlSlot, kKlSlot); }

private:
    QByteArray bytes_;
};

} // namespace kkm
