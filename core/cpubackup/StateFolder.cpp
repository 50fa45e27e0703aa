#include "core/cpubackup/StateFolder.h"

#include "core/cpubackup/BackupFiles.h"
#include "core/cpubackup/CpuBackupGuard.h"
#include "core/text/TextFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kkm {

QString CpuBackupGuard::userStateFolder() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir(QDir::homePath()).filePath(QStringLiteral(".local/state"));
    return QDir(base).filePath(QStringLiteral("kkm-suite"));
}

QString CpuBackupGuard::stateFolderOf(const Platform& platform) {
    return platform.stateFolder.isEmpty() ? platform.programFolder : platform.stateFolder;
}

} // namespace kkm

namespace kkm::cpubackup {

namespace {

// The holder's lines in a lock file.
const QString kHolderProgram = QStringLiteral("Program");
const QString kHolderPort = QStringLiteral("Port");

// `path` and its missing parents made, each new one this user's alone.
bool makeFolders(const QString& path, QString& error) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QString sofar;
    for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        sofar += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(sofar);
        if (::mkdir(name.constData(), 0700) == 0) {
            // The mode given to mkdir is masked by the umask, which may take the owner's bits.
            if (::chmod(name.constData(), 0700) != 0) {
                error = QStringLiteral("Не удалось создать папку %1: %2")
                            .arg(native(sofar), fileErrorReason(errno));
                return false;
            }
        } else if (errno != EEXIST) {
            error = QStringLiteral("Не удалось создать папку %1: %2")
                        .arg(native(sofar), fileErrorReason(errno));
            return false;
        }
    }
    return true;
}

// The text of a lock's holder. A holder that has just taken the lock writes it a moment later: the
// reader waits a little for a whole text (it ends with its process id's line).
QByteArray readHolder(int fd) {
    constexpr int kTries = 500; // a second at the most
    constexpr auto kStep = std::chrono::milliseconds(2);
    QByteArray text;
    for (int i = 0; i < kTries; ++i) {
        char buf[512];
        const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
        text = n > 0 ? QByteArray(buf, int(n)) : QByteArray();
        if (text.contains("Pid=") && text.endsWith("\r\n"))
            break;
        std::this_thread::sleep_for(kStep);
    }
    return text;
}

} // namespace

bool folderReady(const QString& path, bool make, QString& error) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno != ENOENT) {
            error = QStringLiteral("Не удалось открыть папку %1: %2")
                        .arg(native(path), fileErrorReason(errno));
            return false;
        }
        if (!make)
            return true;
        if (!makeFolders(path, error))
            return false;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        error =
            err == ENOTDIR
                ? QStringLiteral("%1 не является папкой.\r\n%2").arg(native(path), kNothingWritten)
                : QStringLiteral("Не удалось открыть папку %1: %2")
                      .arg(native(path), fileErrorReason(err));
        return false;
    }
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        error = QStringLiteral("Не удалось открыть папку %1: %2")
                    .arg(native(path), fileErrorReason(errno));
    } else if (st.st_uid != ::geteuid()) {
        ok = false;
        error = QStringLiteral("Папка %1 принадлежит другому пользователю, и записи о сохранённых "
                               "программах ЦП ККМ в ней не защищены.\r\n%2\r\nУдалите эту папку "
                               "или передайте её этому пользователю.")
                    .arg(native(path), kNothingWritten);
    } else if ((st.st_mode & 07077) != 0 && ::fchmod(fd, 0700) != 0) {
        ok = false;
        error = QStringLiteral("Папка %1 открыта другим пользователям, и закрыть её не удалось: "
                               "%2.\r\n%3")
                    .arg(native(path), fileErrorReason(errno), kNothingWritten);
    }
    ::close(fd);
    return ok;
}

bool stateFolderReady(const Platform& platform, bool make, QString& error) {
    return platform.stateFolder.isEmpty() || folderReady(platform.stateFolder, make, error);
}

// --- the lock ------------------------------------------------------------------------------------

RestoreLock::Result RestoreLock::take(const QString& path, const QByteArray& holder,
                                      QString& info) {
    release();
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        info = QStringLiteral("Не удалось открыть файл %1: %2")
                   .arg(native(path), fileErrorReason(errno));
        return Result::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        info = QStringLiteral("Не удалось открыть файл %1: %2")
                   .arg(native(path), QStringLiteral("это не обычный файл"));
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK)
            info = QString::fromUtf8(readHolder(fd));
        else
            info = QStringLiteral("Не удалось открыть файл %1: %2")
                       .arg(native(path), fileErrorReason(err));
        ::close(fd);
        return err == EWOULDBLOCK ? Result::Busy : Result::Failed;
    }
    fd_ = fd;
    // Over the empty file its last holder left (or the text of one that was killed), then cut to
    // its length: a reader never finds the file empty while the lock is held.
    // Who holds it serves only the others' messages: a write that fails costs only that.
    if (::pwrite(fd, holder.constData(), holder.size(), 0) != holder.size() ||
        ::ftruncate(fd, holder.size()) != 0)
        info.clear();
    return Result::Taken;
}

void RestoreLock::release() {
    if (fd_ < 0)
        return;
    // What the next holder finds is no name of ours; should the cut fail, the next holder writes
    // over it all the same.
    const bool cleared = ::ftruncate(fd_, 0) == 0;
    (void)cleared;
    ::close(fd_);
    fd_ = -1;
}

QByteArray holderText(const QString& program, int port) {
    return QStringLiteral("%1=%2\r\n%3=%4\r\nPid=%5\r\n")
        .arg(kHolderProgram, program, kHolderPort)
        .arg(port)
        .arg(::getpid())
        .toUtf8();
}

QString busyText(const QString& backup, const QString& holder, const QString& recordProgram,
                 int recordPort) {
    QString program = recordProgram;
    int port = recordPort;
    for (const QString& line : holder.split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (l.startsWith(kHolderProgram + QLatin1Char('=')) && l.size() > kHolderProgram.size() + 1)
            program = l.mid(kHolderProgram.size() + 1);
        else if (l.startsWith(kHolderPort + QLatin1Char('=')) &&
                 l.mid(kHolderPort.size() + 1).toInt() > 0)
            port = l.mid(kHolderPort.size() + 1).toInt();
    }
    QString where = program.isEmpty() ? QStringLiteral("в другой программе")
                                      : QStringLiteral("в программе %1").arg(program);
    if (port > 0)
        where += QStringLiteral(", COM%1").arg(port);
    return QStringLiteral("С программой ЦП ККМ в файле %1 работает команда, которая выполняется "
                          "%2; дождитесь её завершения.\r\n%3")
        .arg(native(backup), where, kNothingWritten);
}

} // namespace kkm::cpubackup
