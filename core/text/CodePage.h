#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace kkm {

// Characters with no byte in the code page become '?'.
QString decodeCp1251(QByteArrayView bytes);
QByteArray encodeCp1251(QStringView text);
QString decodeCp866(QByteArrayView bytes);
QByteArray encodeCp866(QStringView text);
char16_t cp866ToUnicode(uint8_t b);
char16_t cp1251ToUnicode(uint8_t b);

} // namespace kkm
