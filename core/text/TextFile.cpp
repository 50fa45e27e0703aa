#include "TextFile.h"

#include "CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace kkm {

QString decodeDiskText(const QByteArray& bytes) {
    bool ascii = true;
    for (char c : bytes) {
        if (static_cast<uint8_t>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (!ascii) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError()) {
            if (text.startsWith(QChar(0xFEFF)))
                text.remove(0, 1);
            return text;
        }
    }
    return decodeCp1251(bytes);
}

QByteArray encodeDiskText(const QString& text) {
    QString crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            crlf.append(u'\r');
        crlf.append(c);
    }
    return encodeCp1251(crlf);
}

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

// A new temporary file beside `target`, made with `mode` (less the umask), never one that was
// there; -1 with errno on failure.
int createTemporary(const QByteArray& target, mode_t mode, QByteArray* name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = target + '.' +
                QByteArray::number(QRandomGenerator::global()->generate() & 0xffffff, 36) + ".tmp";
        const int fd = ::open(name->constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes all of `bytes` at the file's start, each write's result checked; 0 or the error number.
// A write that takes no byte counts as a full disk.
int writeAll(int fd, const QByteArray& bytes, qint64 count) {
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(count - done));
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

// Reads the file back and compares it with what was meant; 0 or the error number.
int verifyWritten(int fd, const QByteArray& bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (st.st_size != bytes.size())
        return EIO;
    QByteArray back(qMin<qsizetype>(bytes.size(), 64 * 1024), Qt::Uninitialized);
    qint64 at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::pread(fd, back.data(),
                                  size_t(qMin<qint64>(back.size(), bytes.size() - at)), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0 || std::memcmp(back.constData(), bytes.constData() + at, size_t(n)) != 0)
            return EIO;
        at += n;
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

bool writeChecked(const QString& path, const QByteArray& bytes, QString* error, FileAccess access) {
    const QByteArray target = writeTarget(path);
    struct stat old {};
    const bool existed = ::stat(target.constData(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode))
        return failWith(error, notRegularReason(old.st_mode));
    // A file its owner made read-only is not replaced behind his back.
    if (existed && ::access(target.constData(), W_OK) != 0)
        return failWith(error, fileErrorReason(errno));

    const bool ownerOnly = access == FileAccess::OwnerOnly;
    QByteArray temporary;
    const int fd = createTemporary(target, ownerOnly ? 0600 : 0666, &temporary);
    if (fd < 0)
        return failWith(error, fileErrorReason(errno));
    const auto discard = [&](int err) {
        ::close(fd);
        ::unlink(temporary.constData());
        return failWith(error, fileErrorReason(err));
    };
    const mode_t mode = ownerOnly ? mode_t(0600) : (old.st_mode & 07777);
    if ((ownerOnly || existed) && ::fchmod(fd, mode) != 0)
        return discard(errno);

    // A refused write leaves part of the bytes in the temporary file, as a full disk does.
    int err = injectedFault(path, FileWriteStage::Write);
    if (int werr = writeAll(fd, bytes, err ? bytes.size() / 2 : bytes.size()); werr != 0)
        err = werr;
    if (err != 0)
        return discard(err);
    err = injectedFault(path, FileWriteStage::Flush);
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (err == 0)
        err = verifyWritten(fd, bytes);
    if (err != 0)
        return discard(err);
    if (::close(fd) != 0) {
        err = errno;
        ::unlink(temporary.constData());
        return failWith(error, fileErrorReason(err));
    }
    err = injectedFault(path, FileWriteStage::Commit);
    if (err == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temporary.constData());
        return failWith(error, fileErrorReason(err));
    }
    syncFolder(folderOf(target));
    return true;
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

bool writeChecked(const QString& path, const QByteArray& bytes, QString* error, FileAccess access) {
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

bool writeFileAtomic(const QString& path, const QByteArray& bytes, QString* error,
                     FileAccess access) {
    // A device or a FIFO in the file's place would be replaced by a regular file, or written to.
    if (!regularOrMissing(path, error))
        return false;
    return writeChecked(path, bytes, error, access);
}

bool writeTextFileAtomic(const QString& path, const QString& text, QString* error,
                         FileAccess access) {
    return writeFileAtomic(path, encodeDiskText(text), error, access);
}

bool readWholeFile(const QString& path, QByteArray* bytes, QString* error, qint64 maxSize) {
    return readRegular(path, maxSize, true, bytes, error);
}

bool readFileStart(const QString& path, qint64 count, QByteArray* bytes, QString* error) {
    return readRegular(path, count, false, bytes, error);
}

} // namespace kkm
