#pragma once

#include <QByteArray>
#include <QString>

namespace kkm {

// The forms of text on disk. The suite writes Windows-1251, as on the Windows bench PCs; a file
// edited on Linux may be UTF-8; Windows Notepad's "Unicode" is UTF-16 LE with its byte-order mark.
enum class TextForm { Windows1251, Utf8, Utf8WithBom, Utf16Le, Utf16Be };

// Text as read from disk. `exact` is false when the bytes are not all text of their form (a
// UTF-16 file of odd length, a file with a UTF-8 mark and bytes that are not UTF-8): such a file
// cannot be written back unchanged.
struct DiskText {
    QString text;
    TextForm form = TextForm::Windows1251;
    bool exact = true;
};

// The one rule by which the suite reads text: a byte-order mark decides (UTF-8, UTF-16 LE or BE,
// the mark dropped); otherwise bytes are UTF-8 where they are valid UTF-8 that
// readsAsSettingsText(), and Windows-1251 where it does not.
DiskText readDiskText(const QByteArray& bytes);
QString decodeDiskText(const QByteArray& bytes);

// `text` in `form` (with its byte-order mark where the form has one), proven: false when the form
// cannot hold a character of it, or when the bytes would not read back as `text` by the rule
// above (Windows-1251 bytes that happen to be valid UTF-8, "РІ" read as "в").
bool encodeTextProven(const QString& text, TextForm form, QByteArray* bytes);

// Text for disk, every line ending CR LF: Windows-1251 where that reads back as the text, else
// UTF-8 with a byte-order mark, so that no character is lost. False only for text that no form
// holds (a lone surrogate).
bool encodeDiskText(const QString& text, QByteArray* bytes);
QByteArray encodeDiskText(const QString& text);

} // namespace kkm
