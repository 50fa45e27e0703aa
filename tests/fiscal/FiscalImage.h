#pragma once

// Builds fiscal-memory images from the record layout: register numbers, EKLZ activations,
// fiscalisations and control tapes, each slot sealed with its check byte unless asked not to.

#include "core/fiscal/BfpImage.h"

#include <QByteArray>

#include <cstdint>

namespace kkm::test {

class FiscalImageBuilder {
public:
    FiscalImageBuilder() : bytes_(BfpImage::kSize, char(0xFF)) {}

    FiscalImageBuilder& number(int copy, const char* bcdHex, bool sound = true) {
        put(copy == 1 ? BfpImage::kNumber1 : BfpImage::kNumber2, seal(hex(bcdHex), sound));
        return *this;
    }
    FiscalImageBuilder& activation(int i, const char* regHex, const char* dateHex, int tape,
                                   bool sound = true) {
        put(BfpImage::kActivTable + i * BfpImage::kActivSlot,
            seal(hex(regHex) + hex(dateHex) + le16(tape), sound));
        return *this;
    }
    FiscalImageBuilder& fiscalisation(int i, const char* innHex, const char* pfpHex,
                                      const char* dateHex, int tape, uint32_t password,
                                      bool sound = true) {
        QByteArray s = hex(innHex) + hex(pfpHex) + hex(dateHex) + le16(tape);
        s += char(password >> 16);
        s += char(password >> 8);
        s += char(password);
        s += char(0x00); // byte 20, not reported
        put(BfpImage::kFiscTable + i * BfpImage::kFiscSlot, seal(s, sound));
        return *this;
    }
    FiscalImageBuilder& tape(int i, const char* totalHex, int number, const char* dateHex,
                             bool sound = true) {
        put(BfpImage::kKlTable + i * BfpImage::kKlSlot,
            seal(hex(totalHex) + le16(number) + hex(dateHex), sound));
        return *this;
    }
    FiscalImageBuilder& raw(int at, const QByteArray& bytes) {
        put(at, bytes);
        return *this;
    }

    QByteArray bytes() const { return bytes_; }
    BfpImage image() const {
        BfpImage img;
        img.setBytes(bytes_);
        return img;
    }

private:
    static QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
    static QByteArray le16(int v) {
        QByteArray b;
        b += char(v & 0xFF);
        b += char((v >> 8) & 0xFF);
        return b;
    }
    static QByteArray seal(QByteArray s, bool sound) {
        uint8_t sum = 0;
        for (char c : s)
            sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
        s += char(sound ? sum : sum ^ 0x5A);
        return s;
    }
    void put(int at, const QByteArray& b) { bytes_.replace(at, b.size(), b); }

    QByteArray bytes_;
};

// A register with a history: two EKLZ activations, one fiscalisation, three control tapes, the
// last one damaged.
inline FiscalImageBuilder sampleRegister() {
    FiscalImageBuilder b;
    b.number(1, "00123456").number(2, "00123456");
    b.activation(0, "0012345678", "150307", 0).activation(1, "0098765432", "010609", 417);
    b.fiscalisation(0, "007701234567", "000000004242", "140307", 0, 123456);
    b.tape(0, "000000012345", 1, "200307")
        .tape(1, "000000000000", 2, "210307")
        .tape(2, "000001000005", 3, "220307", false);
    return b;
}

} // namespace kkm::test
