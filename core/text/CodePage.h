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
// True when Windows-1251 has a byte for the character (ASCII, the Cyrillic letters, signs such as
// №, «», —); the unassigned byte 98h counts as none.
bool hasCp1251Byte(char16_t u);

} // namespace kkm
