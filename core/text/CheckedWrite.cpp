#include "CheckedWrite.h"

#include "FileErrorText.h"
#include "core/port/FileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace kkm {

namespace {

FileWriteFault& fileWriteFault() {
    static FileWriteFault fault;
    return fault;
}

// The error number a test asks the given stage of a write to fail with, 0 for none.
int injectedFault(const QString& path, FileWriteStage stage) {
    const FileWriteFault& fault = fileWriteFault();
    return fault ? fault(path, stage) : 0;
}

// What a write made beside the file for itself (a temporary file, a copy of the old content) and
// could not remove, each with its path and the reason.
struct Leftovers {
    QStringList told;
};

// False with the reason when `path` names something that exists and is no regular file.
bool regularOrMissing(const QString& path, QString* error) {
    fs::Status st;
    if (fs::status(path, &st) != 0 || st.kind == fs::Kind::Regular)
        return true;
    return fileFailure(error, notRegularReason(st.kind));
}

// The file a write replaces: a symbolic link's target, so that the link stays a link.
QString writeTarget(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
        // A dangling link: the file it names is made.
        return info.symLinkTarget();
    }
    return path;
}

QString folderOf(const QString& file) {
    const qsizetype slash = file.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return file.left(slash);
}

// Opens a new file named by `stem`, made with `rights` (less the mask), never one that was there;
// 0 or the error number.
int createUnique(const QString& stem, const char* suffix, uint32_t rights, fs::File* file,
                 QString* name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = stem + u'.' +
                QString::number(QRandomGenerator::global()->generate() & 0xffffff, 36) +
                QLatin1String(suffix);
        const int err = file->open(*name, fs::File::Mode::CreateNew, rights);
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}

constexpr qint64 kChunk = 64 * 1024;

// Reads the file back and compares it with what was meant; 0 or the error number.
int verifyWritten(const fs::File& file, const QByteArray& bytes) {
    fs::Status st;
    if (const int err = file.status(&st); err != 0)
        return err;
    if (st.size != bytes.size())
        return EIO;
    QByteArray back(qMin<qint64>(bytes.size(), kChunk), Qt::Uninitialized);
    qint64 at = 0;
    while (at < bytes.size()) {
        qint64 n = 0;
        if (const int err =
                file.readAt(back.data(), qMin<qint64>(back.size(), bytes.size() - at), at, &n);
            err != 0)
            return err;
        if (n == 0 || std::memcmp(back.constData(), bytes.constData() + at, size_t(n)) != 0)
            return EIO;
        at += n;
    }
    return 0;
}

// Makes `to` hold what `from` holds, synced and read back; 0 or the error number.
int copyContent(const fs::File& from, const fs::File& to) {
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QByteArray back(kChunk, Qt::Uninitialized);
    qint64 at = 0;
    for (;;) {
        qint64 n = 0;
        if (const int err = from.readAt(chunk.data(), kChunk, at, &n); err != 0)
            return err;
        if (n == 0)
            break;
        if (const int err = to.writeAt(chunk.constData(), n, at); err != 0)
            return err;
        at += n;
    }
    if (const int err = to.resize(at); err != 0)
        return err;
    if (const int err = to.sync(); err != 0)
        return err;
    for (qint64 done = 0; done < at;) {
        qint64 a = 0;
        if (const int err = from.readAt(chunk.data(), qMin(kChunk, at - done), done, &a); err != 0)
            return err;
        if (a == 0)
            return EIO;
        qint64 b = 0;
        if (const int err = to.readAt(back.data(), a, done, &b); err != 0)
            return err;
        if (b != a || std::memcmp(chunk.constData(), back.constData(), size_t(a)) != 0)
            return EIO;
        done += a;
    }
    return 0;
}

// Makes the rename itself last over a power cut. The new file is whole on the disk by then and
// has replaced the old one: a folder that cannot be synced (some file systems refuse) changes
// nothing the caller could mend, so it is no failure.
void syncFolder(const QString& folder) {
    fs::File dir;
    if (dir.open(folder, fs::File::Mode::Folder) != 0)
        return;
    dir.sync();
}

// Writes the bytes as the file's whole content, syncs it and reads it back; 0 or the error number.
// A refused write leaves part of the bytes in the file, as a full disk does.
int writeSyncedAndRead(const QString& path, const fs::File& file, const QByteArray& bytes) {
    int err = injectedFault(path, FileWriteStage::Write);
    if (int werr = file.writeAt(bytes.constData(), err ? bytes.size() / 2 : bytes.size(), 0);
        werr != 0)
        err = werr;
    if (err == 0)
        err = file.resize(bytes.size());
    if (err == 0)
        err = injectedFault(path, FileWriteStage::Flush);
    if (err == 0)
        err = file.sync();
    if (err == 0)
        err = verifyWritten(file, bytes);
    return err;
}

// Removes a temporary file or a copy the write of `path` made; one that stays is noted.
void removeLeftover(const QString& path, const QString& name, bool copy, Leftovers* left) {
    int err = injectedFault(path, FileWriteStage::Remove);
    if (err == 0 && (err = fs::remove(name)) == ENOENT)
        err = 0;
    if (err == 0)
        return;
    const QString what = copy ? QStringLiteral("копия прежнего содержимого %1 не удалена (%2)")
                              : QStringLiteral("временный файл %1 не удалён (%2)");
    left->told.append(what.arg(QDir::toNativeSeparators(name), fileErrorReason(err)));
}

// A folder that does not let the writer make a file in it.
bool folderRefuses(int err) {
    return err == EACCES || err == EPERM;
}

enum class Replaced { Done, Failed, NotHere };

// Writes the bytes into a new file beside the target and renames it over the target. For an
// existing file the new one takes its group and rights; NotHere when the folder takes no new
// file or the group cannot be given, so that the file is written in place instead.
Replaced replaceByRename(const QString& path, const QString& target, const QByteArray& bytes,
                         const fs::Status* old, FileAccess access, QString* error,
                         Leftovers* left) {
    const bool ownerOnly = access == FileAccess::OwnerOnly;
    fs::File file;
    QString temporary;
    if (const int err =
            createUnique(target, ".tmp", old || ownerOnly ? 0600 : 0666, &file, &temporary);
        err != 0) {
        if (old && folderRefuses(err))
            return Replaced::NotHere;
        fileFailure(error, fileErrorReason(err));
        return Replaced::Failed;
    }
    const auto discard = [&](int err) {
        file.close();
        removeLeftover(path, temporary, false, left);
        if (err == 0)
            return Replaced::NotHere;
        fileFailure(error, fileErrorReason(err));
        return Replaced::Failed;
    };
    if (old) {
        fs::Status made;
        if (const int err = file.status(&made); err != 0)
            return discard(err);
        if (made.group != old->group && file.setGroup(old->group) != 0)
            return discard(0);
        if (file.setRights(old->rights) != 0)
            return discard(0);
    } else if (ownerOnly) {
        if (const int err = file.setRights(0600); err != 0)
            return discard(err);
    }

    int err = writeSyncedAndRead(path, file, bytes);
    if (err != 0)
        return discard(err);
    if (err = file.close(); err != 0) {
        removeLeftover(path, temporary, false, left);
        fileFailure(error, fileErrorReason(err));
        return Replaced::Failed;
    }
    err = injectedFault(path, FileWriteStage::Commit);
    if (err == 0)
        err = fs::rename(temporary, target);
    if (err != 0) {
        removeLeftover(path, temporary, false, left);
        fileFailure(error, fileErrorReason(err));
        return Replaced::Failed;
    }
    syncFolder(folderOf(target));
    return Replaced::Done;
}

// Opens a copy of the file's content as `copy`, for the owner of the copy alone: beside the file,
// or in the temporary folder where the file's folder takes no new file. 0 or the error number.
int keepCopy(const QString& path, const fs::File& file, const QString& target, fs::File* copy,
             QString* name, Leftovers* left) {
    int err = createUnique(target, ".old", 0600, copy, name);
    if (folderRefuses(err)) {
        const QString stem = QDir::tempPath() + u'/' + target.mid(target.lastIndexOf(u'/') + 1);
        err = createUnique(stem, ".old", 0600, copy, name);
    }
    if (err != 0)
        return err;
    if (err = copyContent(file, *copy); err != 0) {
        copy->close();
        removeLeftover(path, *name, true, left);
        return err;
    }
    return 0;
}

// Writes the bytes into the file itself, which keeps its owner, group, rights and links. Its old
// content stays in a copy until the new content has been read back, and is put back on failure.
bool writeInPlace(const QString& path, const QString& target, const QByteArray& bytes,
                  QString* error, Leftovers* left) {
    fs::File file;
    if (const int err = file.open(target, fs::File::Mode::ReadWrite); err != 0)
        return fileFailure(error, fileErrorReason(err));
    fs::Status st;
    if (const int err = file.status(&st); err != 0 || st.kind != fs::Kind::Regular)
        return fileFailure(error, err != 0 ? fileErrorReason(err) : notRegularReason(st.kind));
    fs::File copy;
    QString copyName;
    if (const int err = keepCopy(path, file, target, &copy, &copyName, left); err != 0) {
        const QString reason = fileErrorReason(err);
        file.close();
        return fileFailure(
            error,
            QStringLiteral("не удалось сохранить копию прежнего содержимого (%1)").arg(reason));
    }

    int err = writeSyncedAndRead(path, file, bytes);
    if (err == 0)
        err = injectedFault(path, FileWriteStage::Commit);
    QString reason;
    bool keep = false;
    if (err != 0) {
        reason = fileErrorReason(err);
        keep = copyContent(copy, file) != 0;
        if (keep)
            reason += QStringLiteral("; прежнее содержимое файла сохранено в %1").arg(copyName);
    }
    copy.close();
    file.close();
    if (!keep)
        removeLeftover(path, copyName, true, left);
    return err == 0 || fileFailure(error, reason);
}

bool writeChecked(const QString& path, const QByteArray& bytes, QString* error, FileAccess access,
                  Leftovers* left) {
    const QString target = writeTarget(path);
    fs::Status old;
    if (fs::status(target, &old) != 0)
        return replaceByRename(path, target, bytes, nullptr, access, error, left) == Replaced::Done;
    if (old.kind != fs::Kind::Regular)
        return fileFailure(error, notRegularReason(old.kind));
    // A file its owner made read-only is not replaced behind his back.
    if (const int err = fs::mayWrite(target); err != 0)
        return fileFailure(error, fileErrorReason(err));
    // Renaming a new file over the old one would make it the writer's, or split its links.
    if (old.owner == fs::currentUser() && old.links == 1) {
        const Replaced r = replaceByRename(path, target, bytes, &old, access, error, left);
        if (r != Replaced::NotHere)
            return r == Replaced::Done;
    }
    return writeInPlace(path, target, bytes, error, left);
}

struct FileNotices {
    std::mutex lock;
    std::function<void(const QString&)> reporter;
};

FileNotices& fileNotices() {
    static FileNotices notices;
    return notices;
}

} // namespace

void setFileWriteFaultForTests(FileWriteFault fault) {
    fileWriteFault() = std::move(fault);
}

void setFileNoticeReporter(std::function<void(const QString& message)> reporter) {
    FileNotices& n = fileNotices();
    const std::lock_guard<std::mutex> hold(n.lock);
    n.reporter = std::move(reporter);
}

void tellFileNotice(const QString& message) {
    FileNotices& n = fileNotices();
    std::function<void(const QString&)> report;
    {
        const std::lock_guard<std::mutex> hold(n.lock);
        report = n.reporter;
    }
    // Told outside the lock: a message box runs the event loop, which may write a file again.
    if (report)
        report(message);
}

bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error,
                     FileAccess access) {
    // A device or a FIFO in the file's place would be replaced by a regular file, or written to.
    if (!regularOrMissing(path, error))
        return false;
    Leftovers left;
    QString reason;
    const bool written = writeChecked(path, bytes, &reason, access, &left);
    if (!written) {
        for (const QString& leftover : left.told)
            reason += QStringLiteral("; ") + leftover;
        return fileFailure(error, reason);
    }
    for (const QString& leftover : left.told)
        tellFileNotice(QStringLiteral("Файл %1 записан, но %2.")
                           .arg(QDir::toNativeSeparators(path), leftover));
    return true;
}

} // namespace kkm
