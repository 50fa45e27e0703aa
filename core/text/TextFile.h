#pragma once

#include <QByteArray>
#include <QString>

namespace kkm {

// Text read from disk: UTF-8 when the bytes are valid UTF-8 with some non-ASCII byte, else
// Windows-1251.
QString decodeDiskText(const QByteArray& bytes);
// Text for disk: Windows-1251, every line ending CR LF.
QByteArray encodeDiskText(const QString& text);

// Writes a whole file or leaves the old one untouched. `error` gets the reason on failure.
bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error = nullptr);
bool writeTextFileAtomic(const QString& path, const QString& text, QString* error = nullptr);
// Reads a whole file opened for reading only. False (with the reason) when it cannot be read.
bool readWholeFile(const QString& path, QByteArray* bytes, QString* error = nullptr);

} // namespace kkm
