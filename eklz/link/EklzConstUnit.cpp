/*
 * Turns EKLZ codes and bytes into text. The error and reply-code tables are indexed by code, and a
 * code outside them gets a text with its number. DosToWin converts code-page-866 bytes to Unicode,
 * keeps the characters Windows-1251 can hold and puts a plain look-alike for the rest. BcdDigits
 * shows a packed BCD byte as two characters.
 */
#include "EklzConstUnit.h"

#include "core/text/CodePage.h"

namespace kkm::eklz {

QString EklzErrorText(int code) {
    if (code >= 0 && code < static_cast<int>(EklzErrorMessages.size()))
        return QString::fromUtf8(EklzErrorMessages[code]);
    return QStringLiteral("Неизвестная ошибка связи с ЭКЛЗ (код %1)").arg(code);
}

QString EklzCodeText(int code) {
    if (code >= 0 && code < static_cast<int>(EklzCodeMessages.size()))
        return QString::fromUtf8(EklzCodeMessages[code]);
    return QStringLiteral("Неизвестный код ответа ЭКЛЗ (%1)").arg(code);
}

namespace {

// A character of code page 866 that Windows-1251 lacks: the nearest plain symbol.
char16_t lookAlike(char16_t u) {
    // Double and single vertical lines become '|' and horizontal ones '-'; every other box-drawing
    // piece becomes '+', and the block and shade characters '#'.
    if (u == 0x2502 || u == 0x2551)
        return u'|';
    if (u == 0x2500 || u == 0x2550)
        return u'-';
    if (u >= 0x2500 && u <= 0x257F)
        return u'+';
    if ((u >= 0x2580 && u <= 0x2593) || u == 0x25A0)
        return u'#';
    if (u == 0x2219)
        return 0x00B7;
    if (u == 0x221A)
        return u'V';
    return u'?';
}

} // namespace

QString DosToWin(QByteArrayView text) {
    QString out;
    out.reserve(text.size());
    for (char c : text) {
        const char16_t u = cp866ToUnicode(static_cast<uint8_t>(c));
        // ASCII passes unchanged.
        if (u < 0x80) {
            out.append(QChar(u));
            continue;
        }
        const QChar ch(u);
        // A character that encodeCp1251 turns into "?" is taken as missing from Windows-1251.
        const bool inCp1251 = encodeCp1251(QStringView(&ch, 1)) != QByteArrayLiteral("?");
        out.append(inCp1251 ? ch : QChar(lookAlike(u)));
    }
    return out;
}

QString BcdDigits(uint8_t b) {
    QString s;
    for (int nibble : {b >> 4, b & 0x0F})
        s.append(nibble <= 9 ? QChar(u'0' + nibble) : QChar(u'?'));
    return s;
}

} // namespace kkm::eklz
