#include "CodePageGuess.h"

#include <algorithm>

namespace kkm {

namespace {

bool isCyrillic(char16_t c) {
    return c >= 0x0400 && c <= 0x045F;
}

bool isLatin1(char16_t c) {
    return c >= 0x00A0 && c <= 0x00FF;
}

bool isSettingsCharacter(char16_t c) {
    return c < 0x80 || isLatin1(c) || isCyrillic(c) || (c >= 0x2000 && c <= 0x2BFF);
}

bool isAsciiLetter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isAsciiLetterOrDigit(QChar c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

bool isOneLetterWord(char16_t c) {
    return QStringView(u"аАвВиИкКоОсСуУяЯ").contains(QChar(c));
}

// A character of two bytes in UTF-8 with only ASCII (or the text's edge, NUL) `before` and
// `after` it: just what a lone Windows-1251 capital and the sign after it make, so it is taken
// for UTF-8 only where it stands as that character stands in text.
bool standsAsInText(char16_t c, QChar before, QChar after) {
    if (c == 0x00A0)
        return isAsciiLetterOrDigit(before) && isAsciiLetterOrDigit(after);
    if (isLatin1(c))
        return isAsciiLetterOrDigit(before) || isAsciiLetterOrDigit(after);
    // Cyrillic: a word of its own, or a Russian letter cut short with a dot ("г.", "100 р.").
    const bool russian = (c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451;
    return !isAsciiLetter(before) && !isAsciiLetter(after) &&
           (isOneLetterWord(c) || (russian && after == u'.'));
}

} // namespace

bool readsAsSettingsText(QStringView text) {
    const auto beyondAscii = [](QChar c) { return c.unicode() >= 0x80; };
    if (!std::all_of(text.begin(), text.end(),
                     [](QChar c) { return isSettingsCharacter(c.unicode()); }))
        return false;
    // Two characters beyond ASCII side by side, or one of three bytes or more: a Windows-1251
    // text forms them only as nonsense (capital, sign, capital, sign; a small letter and two or
    // three signs).
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() >= 0x800 ||
            (beyondAscii(text[i]) && i + 1 < text.size() && beyondAscii(text[i + 1])))
            return true;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!beyondAscii(text[i]))
            continue;
        const QChar before = i > 0 ? text[i - 1] : QChar();
        const QChar after = i + 1 < text.size() ? text[i + 1] : QChar();
        if (!standsAsInText(text[i].unicode(), before, after))
            return false;
    }
    return true;
}

} // namespace kkm
