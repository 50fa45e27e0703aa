#include "core/fiscal/BfpReport.h"

#include "core/port/ReplyFrame.h"

#include <cstdint>

namespace kkm {

namespace bfp {

namespace {

uint8_t u8(const QByteArray& b, int i) {
    return static_cast<uint8_t>(b.at(i));
}

int word16(const QByteArray& b, int at) {
    return u8(b, at) | (u8(b, at + 1) << 8);
}

} // namespace

QString bcdDigits(const QByteArray& bytes) {
    QString out;
    for (char c : bytes) {
        const auto v = static_cast<uint8_t>(c);
        out += QString::number(v >> 4);
        out += QString::number(v & 0x0F);
    }
    return out;
}

QString bcdDate(const QByteArray& bytes) {
    QStringList parts;
    for (char c : bytes)
        parts.append(bcdDigits(QByteArray(1, c)));
    return parts.join(QLatin1Char(':'));
}

QString bcdTotal(const QByteArray& bytes, QChar decimalSeparator) {
    QString digits = bcdDigits(bytes);
    while (digits.size() > 3 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    digits.insert(digits.size() - 2, decimalSeparator);
    return digits;
}

bool slotSound(const QByteArray& slot) {
    if (slot.isEmpty())
        return false;
    return sum8(QByteArrayView(slot).chopped(1)) == u8(slot, slot.size() - 1);
}

} // namespace bfp

namespace {

QString slotStatus(const QByteArray& slot) {
    return bfp::slotSound(slot) ? QStringLiteral("Слот хранится нормально")
                                : QStringLiteral("Слот сбойный !!!");
}

void registerNumber(QStringList& out, const QString& caption, const QByteArray& number) {
    out << caption + bfp::bcdDigits(number.left(4))
        << (bfp::slotSound(number) ? QStringLiteral("Хранится нормально")
                                   : QStringLiteral("Номер сбойный"))
        << QString();
}

bool endMark(const QByteArray& slot) {
    return static_cast<uint8_t>(slot.at(0)) == 0xFF;
}

} // namespace

QStringList DecodeBFP(const BfpImage& image, QChar sep) {
    QStringList out;
    const QByteArray& b = image.bytes();
    registerNumber(out, QStringLiteral("1-ый номер ККМ - "), b.mid(BfpImage::kNumber1, 5));
    registerNumber(out, QStringLiteral("2-ой номер ККМ - "), b.mid(BfpImage::kNumber2, 5));

    out << QStringLiteral("*************************")
        << QStringLiteral("*     Информация об     *")
        << QStringLiteral("*   активизациях ЭКЛЗ   *")
        << QStringLiteral("*************************");
    for (int i = 0; i < BfpImage::kActivSlots; ++i) {
        const QByteArray s = image.GetActivSlot(i);
        if (endMark(s))
            break;
        out << QStringLiteral("--- Активизация №%1 ---").arg(i + 1)
            << QStringLiteral("Рег. № ЭКЛЗ - ") + bfp::bcdDigits(s.left(5))
            << QStringLiteral("Дата активизации - ") + bfp::bcdDate(s.mid(5, 3))
            << QStringLiteral("Номер КЛ - %1").arg(bfp::word16(s, 8) + 1) << slotStatus(s)
            << QString();
    }

    out << QString() << QString() << QStringLiteral("*************************")
        << QStringLiteral("*      Фискализации     *")
        << QStringLiteral("*************************");
    for (int i = 0; i < BfpImage::kFiscSlots; ++i) {
        const QByteArray s = image.GetFiscSlot(i);
        if (endMark(s))
            break;
        const int password = (bfp::u8(s, 17) << 16) | (bfp::u8(s, 18) << 8) | bfp::u8(s, 19);
        out << QStringLiteral("--- Фискализация №%1 ---").arg(i + 1)
            << QStringLiteral("ИНН - ") + bfp::bcdDigits(s.left(6))
            << QStringLiteral("ПФП - ") + bfp::bcdDigits(s.mid(6, 6))
            << QStringLiteral("Дата фискализации - ") + bfp::bcdDate(s.mid(12, 3))
            << QStringLiteral("Номер КЛ - %1").arg(bfp::word16(s, 15) + 1)
            << QStringLiteral("Пароль - %1").arg(password) << slotStatus(s) << QString();
    }

    out << QString() << QString() << QStringLiteral("*************************")
        << QStringLiteral("*   Контрольные ленты   *")
        << QStringLiteral("*************************");
    for (int i = 0; i < BfpImage::kKlSlots; ++i) {
        const QByteArray s = image.GetKLSlot(i);
        if (endMark(s))
            break;
        out << QStringLiteral("--- Контрольная лента №%1 ---").arg(bfp::word16(s, 6))
            << QStringLiteral("Дата вывода - ") + bfp::bcdDate(s.mid(8, 3))
            << QStringLiteral("Итог - ") + bfp::bcdTotal(s.left(6), sep) << slotStatus(s)
            << QString();
    }
    return out;
}

} // namespace kkm
