#include "CodePageGuess.h"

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

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetterOrDigit(QChar c) {
    return isAsciiLetter(c) || isAsciiDigit(c);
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
    // Cyrillic: a word of its own, a Russian letter cut short with a dot ("г.", "100 р."), or a
    // capital as Russian text writes one alone: an initial, a letter of a series or an account
    // ("Р/с 40702810", "Т 12", "И0A-5"), or the whole of a value ("Й"). The end of the text (NUL)
    // ends its line too.
    const bool capital = (c >= 0x0410 && c <= 0x042F) || c == 0x0401;
    const bool russian = capital || (c >= 0x0430 && c <= 0x044F) || c == 0x0451;
    const bool endsLine = after == u'\r' || after == u'\n' || after.isNull();
    const bool afterCapital = after == u'/' || after == u' ' || isAsciiDigit(after) || endsLine;
    return !isAsciiLetter(before) && !isAsciiLetter(after) &&
           (isOneLetterWord(c) || (russian && after == u'.') || (capital && afterCapital));
}

} // namespace

bool readsAsSettingsText(QStringView text) {
    const auto beyondAscii = [](QChar c) { return c.unicode() >= 0x80; };
    // Two characters beyond ASCII side by side, or one of three bytes or more (a character of four
    // bytes is a pair of surrogates): a Windows-1251 text forms them only as nonsense (capital,
    // sign, capital, sign; a small letter and two or three signs).
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() >= 0x800 ||
            (beyondAscii(text[i]) && i + 1 < text.size() && beyondAscii(text[i + 1])))
            return true;
    }
    // Every character beyond ASCII stands alone: each one decides.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            continue;
        const QChar before = i > 0 ? text[i - 1] : QChar();
        const QChar after = i + 1 < text.size() ? text[i + 1] : QChar();
        if (!isSettingsCharacter(c) || !standsAsInText(c, before, after))
            return false;
    }
    return true;
}

} // namespace kkm
