#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace kkm {

// The two code pages are tables of our own: every byte has its character (the byte 98h, which
// Windows-1251 leaves unassigned, is U+0098), so that bytes read and written back are the same
// bytes, whatever build of Qt the suite runs on.
QString decodeCp1251(QByteArrayView bytes);
// Characters with no byte in the code page become '?': for callers that have checked the text
// with firstWithoutCp1251Byte() first.
QByteArray encodeCp1251(QStringView text);
// False, with `bytes` untouched, when a character of the text has no byte in the code page.
bool encodeCp1251(QStringView text, QByteArray* bytes);
QString decodeCp866(QByteArrayView bytes);
QByteArray encodeCp866(QStringView text);
char16_t cp866ToUnicode(uint8_t b);
char16_t cp1251ToUnicode(uint8_t b);
// The index of the first character of `text` that Windows-1251 cannot hold, -1 when it holds all.
qsizetype firstWithoutCp1251Byte(QStringView text);
// The index of the first character no form of text holds (a surrogate without its pair), -1 for
// none.
qsizetype firstLoneSurrogate(QStringView text);
// The first `count` characters of `text` (a pair of surrogates is one character), or all of a
// shorter text.
QString leftCharacters(QStringView text, qsizetype count);
// The character at `at` for a message: «₽» (U+20BD); a pair of surrogates is one character.
QString characterForMessage(QStringView text, qsizetype at);

} // namespace kkm
