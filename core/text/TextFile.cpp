#include "TextFile.h"

#include "CodePage.h"
#include "core/port/FileSystem.h"

namespace kkm {

namespace {

QString sizeText(qint64 bytes) {
    if (bytes % 1024 == 0)
        return QStringLiteral("%1 КБ").arg(bytes / 1024);
    return QStringLiteral("%1 байт").arg(bytes);
}

QString tooLongReason(qint64 maxSize) {
    return QStringLiteral("файл больше допустимых %1").arg(sizeText(maxSize));
}

// Reads at most `limit` bytes, or, with `refuseLonger`, refuses a file longer than `limit`.
// A FIFO or a device is never opened, and the open does not block should the name have been
// replaced by one since the look.
bool readRegular(const QString& path, qint64 limit, bool refuseLonger, QByteArray* bytes,
                 QString* error) {
    fs::Status st;
    if (const int err = fs::status(path, &st); err != 0)
        return fileFailure(error, fileErrorReason(err));
    if (st.kind != fs::Kind::Regular)
        return fileFailure(error, notRegularReason(st.kind));
    if (refuseLonger && st.size > limit)
        return fileFailure(error, tooLongReason(limit));
    fs::File file;
    if (const int err = file.open(path, fs::File::Mode::Read); err != 0)
        return fileFailure(error, fileErrorReason(err));
    if (const int err = file.status(&st); err != 0 || st.kind != fs::Kind::Regular)
        return fileFailure(error, err != 0 ? fileErrorReason(err) : notRegularReason(st.kind));
    // One byte more than allowed shows a file that grew past the bound since the look.
    const qint64 want = refuseLonger ? limit + 1 : limit;
    QByteArray out(qMin<qint64>(qMax<qint64>(st.size, 0) + 1, want), Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        if (got == out.size()) {
            if (out.size() >= want)
                break;
            out.resize(qMin<qint64>(out.size() * 2, want));
        }
        qint64 n = 0;
        if (const int err = file.readAt(out.data() + got, out.size() - got, got, &n); err != 0)
            return fileFailure(error, fileErrorReason(err));
        if (n == 0)
            break;
        got += n;
    }
    file.close();
    if (refuseLonger && got > limit)
        return fileFailure(error, tooLongReason(limit));
    out.truncate(got);
    *bytes = out;
    return true;
}

} // namespace

bool writeTextFileAtomic(const QString& path, const QString& text, QString* error,
                         FileAccess access) {
    QByteArray bytes;
    if (!encodeDiskText(text, &bytes)) {
        const qsizetype at = firstLoneSurrogate(text);
        if (at < 0)
            return fileFailure(error,
                               QStringLiteral("текст содержит знаки, которые нельзя записать"));
        return fileFailure(error, QStringLiteral("текст содержит знак %1, который нельзя записать")
                                      .arg(characterForMessage(text, at)));
    }
    return writeFileAtomic(path, bytes, error, access);
}

bool readWholeFile(const QString& path, QByteArray* bytes, QString* error, qint64 maxSize) {
    return readRegular(path, maxSize, true, bytes, error);
}

bool readFileStart(const QString& path, qint64 count, QByteArray* bytes, QString* error) {
    return readRegular(path, count, false, bytes, error);
}

} // namespace kkm
