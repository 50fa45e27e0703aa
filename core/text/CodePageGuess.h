#pragma once

#include <QStringView>

namespace kkm {

// Whether `text`, the valid UTF-8 of bytes that carry no byte-order mark, is what they hold. False
// where the bytes are Windows-1251, which many short Windows-1251 texts would otherwise be taken
// for ("Р№" is "й" in UTF-8).
//
// A Windows-1251 text is valid UTF-8 only where each of its letters is a lone capital with a sign
// right after it: two letters side by side, or a small letter before anything but two or three
// signs, are no UTF-8. So the strongest evidence decides first: bytes that hold two characters
// beyond ASCII side by side ("Касса"), or one of three bytes or more ("₽", "✓", "😀"),
// are UTF-8, whatever else they hold.
//
// Without it, every character beyond ASCII stands alone among ASCII, and each must be one a
// settings file of the suite holds (Cyrillic U+0400..U+045F, the Latin-1 letters and signs, the
// punctuation, currency signs and common symbols of U+2000..U+2BFF) and stand as it does in text:
// a Cyrillic letter is a word of its own, one of the one-letter words (а, в, и, к, о, с, у, я), a
// Russian letter cut short with a dot ("г."), or a capital before a slash, a space, a digit or the
// end of its line ("Р/с", "Т 12", "И0A", "Й"); a Latin-1 letter or sign touches a Latin letter or
// a digit ("été", "25°C", "Ø10"); a no-break space has one on both sides ("100 000").
bool readsAsSettingsText(QStringView text);

} // namespace kkm
