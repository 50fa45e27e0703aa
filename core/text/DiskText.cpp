/*
 * Turns file bytes into text by one rule, and writes text only in a form proven to read back as
 * the same text. readDiskText picks the form: a byte-order mark first, then pure ASCII, then valid
 * UTF-8 that readsAsSettingsText() accepts, and Windows-1251 for everything else. encodeTextProven
 * encodes through encodeAs and then passes the bytes back through readDiskText, refusing any that
 * come back inexact or different. encodeDiskText makes every line end CR LF, tries Windows-1251
 * first and falls back to UTF-8 with its mark.
 */
#include "DiskText.h"

#include "CodePage.h"
#include "CodePageGuess.h"

#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace kkm {

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr char kUtf16LeBom[] = "\xFF\xFE";
constexpr char kUtf16BeBom[] = "\xFE\xFF";

bool isAscii(QByteArrayView bytes) {
    return std::all_of(bytes.cbegin(), bytes.cend(),
                       [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// Decodes UTF-8 or UTF-16 without the byte-order mark; `exact` is cleared where the bytes are no
// text of the form.
QString decodeUnicode(QStringConverter::Encoding encoding, QByteArrayView bytes, bool* exact) {
    // Callers slice the mark off first, so ConvertInitialBom keeps a second mark in the text as
    // U+FEFF instead of silently dropping it.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless |
                                         QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        *exact = false;
    return text;
}

bool encodeAs(const QString& text, TextForm form, QByteArray* bytes) {
    // Windows-1251 goes through the suite's own table, which encodes a whole string or nothing;
    // its case below never runs.
    if (form == TextForm::Windows1251)
        return encodeCp1251(text, bytes);
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    QByteArray out;
    switch (form) {
    case TextForm::Windows1251:
    case TextForm::Utf8:
        break;
    case TextForm::Utf8WithBom:
        out = kUtf8Bom;
        break;
    case TextForm::Utf16Le:
        encoding = QStringConverter::Utf16LE;
        out = kUtf16LeBom;
        break;
    case TextForm::Utf16Be:
        encoding = QStringConverter::Utf16BE;
        out = kUtf16BeBom;
        break;
    }
    QStringEncoder encoder(encoding, QStringEncoder::Flag::Stateless);
    out += encoder.encode(text);
    // On an encoder error, `bytes` keeps what it held.
    if (encoder.hasError())
        return false;
    *bytes = out;
    return true;
}

} // namespace

DiskText readDiskText(const QByteArray& bytes) {
    DiskText read;
    if (bytes.startsWith(kUtf8Bom)) {
        read.form = TextForm::Utf8WithBom;
        read.text =
            decodeUnicode(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3), &read.exact);
    } else if (bytes.startsWith(kUtf16LeBom) || bytes.startsWith(kUtf16BeBom)) {
        const bool le = bytes.startsWith(kUtf16LeBom);
        read.form = le ? TextForm::Utf16Le : TextForm::Utf16Be;
        read.text = decodeUnicode(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                                  QByteArrayView(bytes).sliced(2), &read.exact);
        // A leftover byte is half a code unit: FF FE 41 00 42 is five bytes, with 42 left over, so
        // the file cannot be written back unchanged.
        if (bytes.size() % 2 != 0)
            read.exact = false;
    } else if (isAscii(bytes)) {
        // ASCII keeps the default Windows-1251 form, whose table writes the same bytes back.
        read.text = QString::fromLatin1(bytes);
    } else {
        bool valid = true;
        QString utf8 = decodeUnicode(QStringConverter::Utf8, bytes, &valid);
        if (valid && readsAsSettingsText(utf8)) {
            read.form = TextForm::Utf8;
            read.text = std::move(utf8);
        } else {
            // Every byte has a character in the table, so this branch never clears `exact`.
            read.text = decodeCp1251(bytes);
        }
    }
    return read;
}

QString decodeDiskText(const QByteArray& bytes) {
    return readDiskText(bytes).text;
}

bool encodeTextProven(const QString& text, TextForm form, QByteArray* bytes) {
    QByteArray out;
    if (!encodeAs(text, form, &out))
        return false;
    const DiskText back = readDiskText(out);
    // The form is not compared: ASCII encoded as Utf8 reads back as Windows-1251 with the same
    // text and is accepted, since its bytes are identical.
    if (!back.exact || back.text != text)
        return false;
    *bytes = std::move(out);
    return true;
}

bool encodeDiskText(const QString& text, QByteArray* bytes) {
    QString crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Only an LF without a CR before it gets one: "a\r\nb\nc" becomes "a\r\nb\r\nc"; a lone CR
        // stays.
        if (c == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            crlf.append(u'\r');
        crlf.append(c);
    }
    return encodeTextProven(crlf, TextForm::Windows1251, bytes) ||
           encodeTextProven(crlf, TextForm::Utf8WithBom, bytes);
}

QByteArray encodeDiskText(const QString& text) {
    QByteArray bytes;
    // On failure the empty array is returned.
    encodeDiskText(text, &bytes);
    return bytes;
}

} // namespace kkm
