#pragma once

#include "core/port/Platform.h"

#include <QByteArray>
#include <QString>

// The files of the CPU-backup guard (backups, records, set-aside copies, kept service firmwares):
// each written whole and read back, removed through the platform, set aside under a dated name.
namespace kkm::cpubackup {

// Ends every refusal of the guard that leaves the register as it was.
inline const QString kNothingWritten =
    QStringLiteral("Эта команда не выполнена, в ККМ ничего не записано.");

// `path` as the messages show it.
QString native(const QString& path);
QString sha1Hex(const QByteArray& bytes);

// Writes `bytes` owner-only and reads them back. `replaced` tells whether the file was replaced
// (a write that fails leaves the old file as it was; one that reads back wrong does not).
bool writeChecked(const QString& path, const QByteArray& bytes, QString& reason,
                  bool* replaced = nullptr);

// Renames what `from` names, of whatever kind, to the free name `to`; false with `reason`.
bool renamed(const QString& from, const QString& to, QString& reason);

// Removes a file through the platform; a missing one is no failure.
bool removeFile(const Platform& platform, const QString& path, QString& error);

// A name beside `path` for a file set aside: base-yyyyMMdd-HHmmss[-n].suffix, free with its ".txt".
QString datedName(const QString& path);

} // namespace kkm::cpubackup
