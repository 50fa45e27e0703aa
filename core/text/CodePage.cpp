// Code-page tables: the Unicode character of each byte 80h..FFh. Windows-1251 is the text of the
// bench PCs' files; code page 866 is what the EKLZ sends.
#include "CodePage.h"

#include <QHash>

namespace kkm {

namespace {

// clang-format off
const char16_t kCp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

const char16_t kCp866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};
// clang-format on

QString decodeWith(const char16_t* table, QByteArrayView bytes) {
    QString out;
    // Each input byte gives exactly one UTF-16 unit, so the output's length is known in advance.
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        // Bytes below 80h are the same code point in both code pages; only the upper half is
        // looked up in the table.
        out.append(b < 0x80 ? QChar(b) : QChar(table[b - 0x80]));
    }
    return out;
}

const QHash<char16_t, uint8_t>& reverseOf(const char16_t* table) {
    // The reverse maps are built lazily and cached per table pointer; being thread_local, each
    // thread builds its own and no lock is needed.
    static thread_local QHash<const char16_t*, QHash<char16_t, uint8_t>> reverse;
    auto& map = reverse[table];
    // An empty map means this thread has not built it yet.
    if (map.isEmpty()) {
        // Going from the top byte down means that, should a character occur twice in a table, the
        // later insert of the lower byte wins.
        for (int i = 127; i >= 0; --i)
            map.insert(table[i], static_cast<uint8_t>(0x80 + i));
    }
    return map;
}

// The byte of a character, -1 for none.
int byteOf(const char16_t* table, char16_t u) {
    // Characters below 80h are their own byte and skip the map.
    if (u < 0x80)
        return u;
    const auto& map = reverseOf(table);
    const auto it = map.constFind(u);
    return it == map.constEnd() ? -1 : it.value();
}

QByteArray encodeWith(const char16_t* table, QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const int b = byteOf(table, ch.unicode());
        // A character with no byte becomes '?', so a surrogate pair becomes two '?' bytes.
        out.append(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

} // namespace

QString decodeCp1251(QByteArrayView bytes) {
    return decodeWith(kCp1251, bytes);
}
QByteArray encodeCp1251(QStringView text) {
    return encodeWith(kCp1251, text);
}
QString decodeCp866(QByteArrayView bytes) {
    return decodeWith(kCp866, bytes);
}
QByteArray encodeCp866(QStringView text) {
    return encodeWith(kCp866, text);
}

char16_t cp866ToUnicode(uint8_t b) {
    return b < 0x80 ? char16_t(b) : kCp866[b - 0x80];
}
char16_t cp1251ToUnicode(uint8_t b) {
    return b < 0x80 ? char16_t(b) : kCp1251[b - 0x80];
}

bool encodeCp1251(QStringView text, QByteArray* bytes) {
    // The check runs first, so `bytes` is left untouched when any character has no byte.
    if (firstWithoutCp1251Byte(text) >= 0)
        return false;
    *bytes = encodeWith(kCp1251, text);
    return true;
}

// The result is an index of a UTF-16 unit, not a count of characters.
qsizetype firstWithoutCp1251Byte(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (byteOf(kCp1251, text[i].unicode()) < 0)
            return i;
    }
    return -1;
}

qsizetype firstLoneSurrogate(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A well-formed pair is stepped over as a whole; a low surrogate alone, or a high one at
        // the end or not followed by a low one, returns its index.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return i;
    }
    return -1;
}

QString leftCharacters(QStringView text, qsizetype count) {
    qsizetype units = 0;
    // `count` counts characters, a pair being one: for "a", a pair, then "b", a count of 2 takes 3
    // units; a count beyond the text takes it all.
    for (qsizetype taken = 0; taken < count && units < text.size(); ++taken) {
        const bool pair = text[units].isHighSurrogate() && units + 1 < text.size() &&
                          text[units + 1].isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units).toString();
}

QString characterForMessage(QStringView text, qsizetype at) {
    // `at` must be a valid index into `text`.
    char32_t code = text[at].unicode();
    qsizetype length = 1;
    if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        code = QChar::surrogateToUcs4(text[at], text[at + 1]);
        length = 2;
    }
    const QString shown =
        text[at].isPrint() || length == 2 ? text.sliced(at, length).toString() : QString();
    // The code is padded to at least four hex digits and upper-cased: 7 gives "U+0007", 1F600h
    // gives "U+1F600".
    const QString number = QStringLiteral("U+%1").arg(uint(code), 4, 16, QChar(u'0')).toUpper();
    // A printable 'A' gives «A» (U+0041).
    return shown.isEmpty() ? number : QStringLiteral("«%1» (%2)").arg(shown, number);
}

} // namespace kkm
