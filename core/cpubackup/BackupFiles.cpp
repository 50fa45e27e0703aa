/*
 * Helpers for the guard's files. writeChecked writes a file atomically with owner-only access and
 * then compares a read-back copy with what was written. renamed and removeFile turn an errno into
 * a reason text, and removeFile goes through the platform's removeFile hook when one is set.
 * datedName finds a free name with a timestamp beside a path. Each helper reports failure through
 * its bool result and a reason or error string.
 */
#include "core/cpubackup/BackupFiles.h"

#include "core/port/FileSystem.h"
#include "core/text/TextFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace kkm::cpubackup {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString sha1Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// `replaced` turns true only once writeFileAtomic has succeeded. A caller that gets false with
// `replaced` still false knows the old file is untouched. With `replaced` true, the old content is
// gone even though the read-back failed.
bool writeChecked(const QString& path, const QByteArray& bytes, QString& reason, bool* replaced) {
    if (replaced)
        *replaced = false;
    if (!writeFileAtomic(path, bytes, &reason, FileAccess::OwnerOnly))
        return false;
    if (replaced)
        *replaced = true;
    // Read back with the length written as its bound: what was written is never too long to check.
    QByteArray back;
    if (!readWholeFile(path, &back, &reason, bytes.size()))
        return false;
    // A read-back that differs from the written bytes fails with its own reason, while the new
    // file stays in place.
    if (back != bytes) {
        reason = QStringLiteral("прочитанный файл отличается от записанного");
        return false;
    }
    return true;
}

bool renamed(const QString& from, const QString& to, QString& reason) {
    if (const int err = fs::rename(from, to); err != 0) {
        reason = fileErrorReason(err);
        return false;
    }
    return true;
}

bool removeFile(const Platform& platform, const QString& path, QString& error) {
    // A platform hook, when set, takes the place of fs::remove; both give 0 or an errno value.
    // ENOENT counts as success, so removing the same path twice is no failure.
    const int err = platform.removeFile ? platform.removeFile(path) : fs::remove(path);
    if (err == 0 || err == ENOENT)
        return true;
    error =
        QStringLiteral("Не удалось удалить файл %1: %2").arg(native(path), fileErrorReason(err));
    return false;
}

QString datedName(const QString& path) {
    const QFileInfo info(path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // n = 0 adds no counter. For "d/cpu.bin" the loop tries "d/cpu-<stamp>.bin", then
    // "d/cpu-<stamp>-1.bin", and so on, until a name is free. The loop has no upper bound.
    for (int n = 0;; ++n) {
        const QString target = info.dir().filePath(
            QStringLiteral("%1-%2%3.%4")
                .arg(info.completeBaseName(), stamp,
                     n == 0 ? QString() : QStringLiteral("-%1").arg(n), info.suffix()));
        // The ".txt" companion must be free too, because callers write a note under target +
        // ".txt" beside the file they set aside.
        if (!QFileInfo::exists(target) && !QFileInfo::exists(target + QStringLiteral(".txt")))
            return target;
    }
}

} // namespace kkm::cpubackup
