#include "TextFile.h"

#include "CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace kkm {

QString fileErrorReason(int errorNumber) {
    switch (errorNumber) {
    case ENOENT:
        return QStringLiteral("нет такого файла или папки");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет доступа");
    case EISDIR:
        return QStringLiteral("это папка, а не файл");
    case ENOTDIR:
        return QStringLiteral("часть пути не является папкой");
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("нет места на диске");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
#ifdef ELOOP
    case ELOOP:
        return QStringLiteral("слишком много символических ссылок");
#endif
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return QStringLiteral("файл занят");
    case EFBIG:
        return QStringLiteral("файл слишком большой");
    case ENOMEM:
        return QStringLiteral("недостаточно памяти");
    case EEXIST:
        return QStringLiteral("файл уже существует");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("нет такого устройства");
    default:
        return QStringLiteral("ошибка файловой системы (код %1)").arg(errorNumber);
    }
}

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

bool failWith(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

QString sizeText(qint64 bytes) {
    if (bytes % 1024 == 0)
        return QStringLiteral("%1 КБ").arg(bytes / 1024);
    return QStringLiteral("%1 байт").arg(bytes);
}

QString tooLongReason(qint64 maxSize) {
    return QStringLiteral("файл больше допустимых %1").arg(sizeText(maxSize));
}

// What a write made beside the file for itself (a temporary file, a copy of the old content) and
// could not remove, each with its path and the reason.
struct Leftovers {
    QStringList told;
};

#ifdef Q_OS_UNIX

QString notRegularReason(mode_t mode) {
    if (S_ISDIR(mode))
        return fileErrorReason(EISDIR);
    if (S_ISFIFO(mode))
        return QStringLiteral("это канал (FIFO), а не обычный файл");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("это устройство, а не обычный файл");
    if (S_ISSOCK(mode))
        return QStringLiteral("это сокет, а не обычный файл");
    return QStringLiteral("это не обычный файл");
}

// False with the reason when `path` names something that exists and is no regular file.
bool regularOrMissing(const QString& path, QString* error) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return true;
    return failWith(error, notRegularReason(st.st_mode));
}

// Reads at most `limit` bytes, or, with `refuseLonger`, refuses a file longer than `limit`.
// A FIFO or a device is never opened, and the open does not block should the name have been
// replaced by one since the look.
bool readRegular(const QString& path, qint64 limit, bool refuseLonger, QByteArray* bytes,
                 QString* error) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return failWith(error, fileErrorReason(errno));
    if (!S_ISREG(st.st_mode))
        return failWith(error, notRegularReason(st.st_mode));
    if (refuseLonger && st.st_size > limit)
        return failWith(error, tooLongReason(limit));
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failWith(error, fileErrorReason(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString reason =
            S_ISREG(st.st_mode) ? fileErrorReason(errno) : notRegularReason(st.st_mode);
        ::close(fd);
        return failWith(error, reason);
    }
    // One byte more than allowed shows a file that grew past the bound since the look.
    const qint64 want = refuseLonger ? limit + 1 : limit;
    QByteArray out(qMin<qint64>(qMax<qint64>(st.st_size, 0) + 1, want), Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        if (got == out.size()) {
            if (out.size() >= want)
                break;
            out.resize(qMin<qint64>(out.size() * 2, want));
        }
        const ssize_t n = ::read(fd, out.data() + got, size_t(out.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return failWith(error, fileErrorReason(err));
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (refuseLonger && got > limit)
        return failWith(error, tooLongReason(limit));
    out.truncate(got);
    *bytes = out;
    return true;
}

// The file a write replaces: a symbolic link's target, so that the link stays a link.
QByteArray writeTarget(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return QFile::encodeName(target);
        // A dangling link: the file it names is made.
        return QFile::encodeName(info.symLinkTarget());
    }
    return QFile::encodeName(path);
}

QByteArray folderOf(const QByteArray& file) {
    const qsizetype slash = file.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return file.left(slash);
}

// A new file beside `target` (or named by `stem`), made with `mode` (less the umask), never one
// that was there; -1 with errno on failure.
int createUnique(const QByteArray& stem, const char* suffix, mode_t mode, QByteArray* name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = stem + '.' +
                QByteArray::number(QRandomGenerator::global()->generate() & 0xffffff, 36) + suffix;
        const int fd = ::open(name->constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes `count` bytes of `data` at the file's start, each write's result checked; 0 or the error
// number. A write that takes no byte counts as a full disk.
int writeAt(int fd, const char* data, qint64 count, qint64 at = 0) {
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(count - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += n;
    }
    return 0;
}

// Reads up to `count` bytes at `at`; the number read (0 at the end), or -1 with errno.
ssize_t readAt(int fd, char* data, qint64 count, qint64 at) {
    for (;;) {
        const ssize_t n = ::pread(fd, data, size_t(count), off_t(at));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

constexpr qint64 kChunk = 64 * 1024;

// Reads the file back and compares it with what was meant; 0 or the error number.
int verifyWritten(int fd, const QByteArray& bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (st.st_size != bytes.size())
        return EIO;
    QByteArray back(qMin<qint64>(bytes.size(), kChunk), Qt::Uninitialized);
    qint64 at = 0;
    while (at < bytes.size()) {
        const ssize_t n = readAt(fd, back.data(), qMin<qint64>(back.size(), bytes.size() - at), at);
        if (n < 0)
            return errno;
        if (n == 0 || std::memcmp(back.constData(), bytes.constData() + at, size_t(n)) != 0)
            return EIO;
        at += n;
    }
    return 0;
}

// Makes `to` hold what `from` holds, synced and read back; 0 or the error number.
int copyContent(int from, int to) {
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QByteArray back(kChunk, Qt::Uninitialized);
    qint64 at = 0;
    for (;;) {
        const ssize_t n = readAt(from, chunk.data(), kChunk, at);
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        if (const int err = writeAt(to, chunk.constData(), n, at); err != 0)
            return err;
        at += n;
    }
    if (::ftruncate(to, off_t(at)) != 0 || ::fsync(to) != 0)
        return errno;
    for (qint64 done = 0; done < at;) {
        const ssize_t a = readAt(from, chunk.data(), qMin(kChunk, at - done), done);
        if (a <= 0)
            return a < 0 ? errno : EIO;
        const ssize_t b = readAt(to, back.data(), a, done);
        if (b != a || std::memcmp(chunk.constData(), back.constData(), size_t(a)) != 0)
            return b < 0 ? errno : EIO;
        done += a;
    }
    return 0;
}

// Makes the rename itself last over a power cut. The new file is whole on the disk by then and
// has replaced the old one: a folder that cannot be synced (some file systems refuse) changes
// nothing the caller could mend, so it is no failure.
void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Writes the bytes as the file's whole content, syncs it and reads it back; 0 or the error number.
// A refused write leaves part of the bytes in the file, as a full disk does.
int writeSyncedAndRead(const QString& path, int fd, const QByteArray& bytes) {
    int err = injectedFault(path, FileWriteStage::Write);
    if (int werr = writeAt(fd, bytes.constData(), err ? bytes.size() / 2 : bytes.size()); werr != 0)
        err = werr;
    if (err == 0 && ::ftruncate(fd, off_t(bytes.size())) != 0)
        err = errno;
    if (err == 0)
        err = injectedFault(path, FileWriteStage::Flush);
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (err == 0)
        err = verifyWritten(fd, bytes);
    return err;
}

// Removes a temporary file or a copy the write of `path` made; one that stays is noted.
void removeLeftover(const QString& path, const QByteArray& name, bool copy, Leftovers* left) {
    int err = injectedFault(path, FileWriteStage::Remove);
    if (err == 0 && ::unlink(name.constData()) != 0 && errno != ENOENT)
        err = errno;
    if (err == 0)
        return;
    const QString what = copy ? QStringLiteral("копия прежнего содержимого %1 не удалена (%2)")
                              : QStringLiteral("временный файл %1 не удалён (%2)");
    left->told.append(
        what.arg(QDir::toNativeSeparators(QFile::decodeName(name)), fileErrorReason(err)));
}

// A folder that does not let the writer make a file in it.
bool folderRefuses(int err) {
    return err == EACCES || err == EPERM;
}

enum class Replaced { Done, Failed, NotHere };

// Writes the bytes into a new file beside the target and renames it over the target. For an
// existing file the new one takes its group and rights; NotHere when the folder takes no new
// file or the group cannot be given, so that the file is written in place instead.
Replaced replaceByRename(const QString& path, const QByteArray& target, const QByteArray& bytes,
                         const struct stat* old, FileAccess access, QString* error,
                         Leftovers* left) {
    const bool ownerOnly = access == FileAccess::OwnerOnly;
    QByteArray temporary;
    const int fd = createUnique(target, ".tmp", old || ownerOnly ? 0600 : 0666, &temporary);
    if (fd < 0) {
        if (old && folderRefuses(errno))
            return Replaced::NotHere;
        failWith(error, fileErrorReason(errno));
        return Replaced::Failed;
    }
    const auto discard = [&](int err) {
        ::close(fd);
        removeLeftover(path, temporary, false, left);
        if (err == 0)
            return Replaced::NotHere;
        failWith(error, fileErrorReason(err));
        return Replaced::Failed;
    };
    if (old) {
        struct stat made {};
        if (::fstat(fd, &made) != 0)
            return discard(errno);
        if (made.st_gid != old->st_gid && ::fchown(fd, uid_t(-1), old->st_gid) != 0)
            return discard(0);
        if (::fchmod(fd, old->st_mode & 07777) != 0)
            return discard(0);
    } else if (ownerOnly && ::fchmod(fd, 0600) != 0) {
        return discard(errno);
    }

    int err = writeSyncedAndRead(path, fd, bytes);
    if (err != 0)
        return discard(err);
    if (::close(fd) != 0) {
        err = errno;
        removeLeftover(path, temporary, false, left);
        failWith(error, fileErrorReason(err));
        return Replaced::Failed;
    }
    err = injectedFault(path, FileWriteStage::Commit);
    if (err == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        err = errno;
    if (err != 0) {
        removeLeftover(path, temporary, false, left);
        failWith(error, fileErrorReason(err));
        return Replaced::Failed;
    }
    syncFolder(folderOf(target));
    return Replaced::Done;
}

// A copy of the file's content, for the owner of the copy alone: beside the file, or in the
// temporary folder where the file's folder takes no new file. -1 with errno on failure.
int keepCopy(const QString& path, int fd, const QByteArray& target, QByteArray* name,
             Leftovers* left) {
    int copy = createUnique(target, ".old", 0600, name);
    if (copy < 0 && folderRefuses(errno)) {
        const QByteArray stem =
            QFile::encodeName(QDir::tempPath()) + '/' + target.mid(target.lastIndexOf('/') + 1);
        copy = createUnique(stem, ".old", 0600, name);
    }
    if (copy < 0)
        return -1;
    if (const int err = copyContent(fd, copy); err != 0) {
        ::close(copy);
        removeLeftover(path, *name, true, left);
        errno = err;
        return -1;
    }
    return copy;
}

// Writes the bytes into the file itself, which keeps its owner, group, rights and links. Its old
// content stays in a copy until the new content has been read back, and is put back on failure.
bool writeInPlace(const QString& path, const QByteArray& target, const QByteArray& bytes,
                  QString* error, Leftovers* left) {
    const int fd = ::open(target.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failWith(error, fileErrorReason(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString reason =
            S_ISREG(st.st_mode) ? fileErrorReason(errno) : notRegularReason(st.st_mode);
        ::close(fd);
        return failWith(error, reason);
    }
    QByteArray copyName;
    const int copy = keepCopy(path, fd, target, &copyName, left);
    if (copy < 0) {
        const QString reason = fileErrorReason(errno);
        ::close(fd);
        return failWith(
            error,
            QStringLiteral("не удалось сохранить копию прежнего содержимого (%1)").arg(reason));
    }

    int err = writeSyncedAndRead(path, fd, bytes);
    if (err == 0)
        err = injectedFault(path, FileWriteStage::Commit);
    QString reason;
    bool keep = false;
    if (err != 0) {
        reason = fileErrorReason(err);
        keep = copyContent(copy, fd) != 0;
        if (keep)
            reason += QStringLiteral("; прежнее содержимое файла сохранено в %1")
                          .arg(QFile::decodeName(copyName));
    }
    ::close(copy);
    ::close(fd);
    if (!keep)
        removeLeftover(path, copyName, true, left);
    return err == 0 || failWith(error, reason);
}

bool writeChecked(const QString& path, const QByteArray& bytes, QString* error, FileAccess access,
                  Leftovers* left) {
    const QByteArray target = writeTarget(path);
    struct stat old {};
    if (::stat(target.constData(), &old) != 0)
        return replaceByRename(path, target, bytes, nullptr, access, error, left) == Replaced::Done;
    if (!S_ISREG(old.st_mode))
        return failWith(error, notRegularReason(old.st_mode));
    // A file its owner made read-only is not replaced behind his back.
    if (::access(target.constData(), W_OK) != 0)
        return failWith(error, fileErrorReason(errno));
    // Renaming a new file over the old one would make it the writer's, or split its links.
    if (old.st_uid == ::geteuid() && old.st_nlink == 1) {
        const Replaced r = replaceByRename(path, target, bytes, &old, access, error, left);
        if (r != Replaced::NotHere)
            return r == Replaced::Done;
    }
    return writeInPlace(path, target, bytes, error, left);
}

#else

// The reason a Qt file class failed with: the system's error number where it left one, else
// the class's own kind of error.
QString qtFileReason(QFileDevice::FileError kind, int errorNumber) {
    if (errorNumber != 0)
        return fileErrorReason(errorNumber);
    switch (kind) {
    case QFileDevice::PermissionsError:
        return fileErrorReason(EACCES);
    case QFileDevice::ResourceError:
        return fileErrorReason(ENOSPC);
    case QFileDevice::RenameError:
        return QStringLiteral("не удалось заменить файл");
    case QFileDevice::OpenError:
        return QStringLiteral("не удалось открыть файл");
    case QFileDevice::WriteError:
        return QStringLiteral("ошибка записи");
    case QFileDevice::ReadError:
        return QStringLiteral("ошибка чтения");
    default:
        return QStringLiteral("ошибка файловой системы");
    }
}

bool regularOrMissing(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return true;
    return failWith(error,
                    info.isDir() ? fileErrorReason(EISDIR) : QStringLiteral("это не обычный файл"));
}

bool readRegular(const QString& path, qint64 limit, bool refuseLonger, QByteArray* bytes,
                 QString* error) {
    const QFileInfo info(path);
    if (!info.exists())
        return failWith(error, fileErrorReason(ENOENT));
    if (!info.isFile())
        return regularOrMissing(path, error);
    if (refuseLonger && info.size() > limit)
        return failWith(error, tooLongReason(limit));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return failWith(error, qtFileReason(f.error(), 0));
    QByteArray out = f.read(refuseLonger ? limit + 1 : limit);
    if (f.error() != QFileDevice::NoError)
        return failWith(error, qtFileReason(f.error(), 0));
    if (refuseLonger && out.size() > limit)
        return failWith(error, tooLongReason(limit));
    *bytes = out;
    return true;
}

bool writeChecked(const QString& path, const QByteArray& bytes, QString* error, FileAccess access,
                  Leftovers*) {
    QSaveFile f(path);
    errno = 0;
    if (!f.open(QIODevice::WriteOnly))
        return failWith(error, qtFileReason(f.error(), errno));
    if (access == FileAccess::OwnerOnly &&
        !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        f.cancelWriting();
        return failWith(error, qtFileReason(QFileDevice::PermissionsError, 0));
    }
    int err = injectedFault(path, FileWriteStage::Write);
    if (err == 0 && f.write(bytes) != bytes.size())
        err = EIO;
    if (err == 0)
        err = injectedFault(path, FileWriteStage::Flush);
    if (err == 0 && !f.flush())
        err = EIO;
    if (err != 0) {
        f.cancelWriting();
        return failWith(error, fileErrorReason(err));
    }
    err = injectedFault(path, FileWriteStage::Commit);
    if (err != 0) {
        f.cancelWriting();
        return failWith(error, fileErrorReason(err));
    }
    if (!f.commit())
        return failWith(error, qtFileReason(f.error(), 0));
    return true;
}

#endif

} // namespace

void setFileWriteFaultForTests(FileWriteFault fault) {
    fileWriteFault() = std::move(fault);
}

namespace {

struct FileNotices {
    std::mutex lock;
    std::function<void(const QString&)> reporter;
};

FileNotices& fileNotices() {
    static FileNotices notices;
    return notices;
}

} // namespace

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
        return failWith(error, reason);
    }
    for (const QString& leftover : left.told)
        tellFileNotice(QStringLiteral("Файл %1 записан, но %2.")
                           .arg(QDir::toNativeSeparators(path), leftover));
    return true;
}

bool writeTextFileAtomic(const QString& path, const QString& text, QString* error,
                         FileAccess access) {
    QByteArray bytes;
    if (!encodeDiskText(text, &bytes)) {
        const qsizetype at = firstLoneSurrogate(text);
        if (at < 0)
            return failWith(error, QStringLiteral("текст содержит знаки, которые нельзя записать"));
        return failWith(error, QStringLiteral("текст содержит знак %1, который нельзя записать")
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
