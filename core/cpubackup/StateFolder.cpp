#include "core/cpubackup/StateFolder.h"

#include "core/cpubackup/BackupFiles.h"
#include "core/cpubackup/CpuBackupGuard.h"
#include "core/port/FileSystem.h"
#include "core/port/Folders.h"
#include "core/text/TextFile.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>
#include <chrono>
#include <thread>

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
    QString failed;
    if (const int err = fs::makeFolders(path, 0700, &failed); err != 0) {
        error = QStringLiteral("Не удалось создать папку %1: %2")
                    .arg(native(failed), fileErrorReason(err));
        return false;
    }
    return true;
}

// The text of a lock's holder. A holder that has just taken the lock writes it a moment later: the
// reader waits a little for a whole text (it ends with its process id's line).
QByteArray readHolder(const fs::File& file) {
    constexpr int kTries = 500; // a second at the most
    constexpr auto kStep = std::chrono::milliseconds(2);
    QByteArray text;
    for (int i = 0; i < kTries; ++i) {
        char buf[512];
        qint64 n = 0;
        text = file.readAt(buf, sizeof buf, 0, &n) == 0 && n > 0 ? QByteArray(buf, int(n))
                                                                 : QByteArray();
        if (text.contains("Pid=") && text.endsWith("\r\n"))
            break;
        std::this_thread::sleep_for(kStep);
    }
    return text;
}

} // namespace

bool folderReady(const QString& path, bool make, QString& error) {
    fs::Status st;
    if (const int err = fs::status(path, &st); err != 0) {
        if (err != ENOENT) {
            error = QStringLiteral("Не удалось открыть папку %1: %2")
                        .arg(native(path), fileErrorReason(err));
            return false;
        }
        if (!make)
            return true;
        if (!makeFolders(path, error))
            return false;
    }
    fs::File folder;
    if (const int err = folder.open(path, fs::File::Mode::Folder); err != 0) {
        error =
            err == ENOTDIR
                ? QStringLiteral("%1 не является папкой.\r\n%2").arg(native(path), kNothingWritten)
                : QStringLiteral("Не удалось открыть папку %1: %2")
                      .arg(native(path), fileErrorReason(err));
        return false;
    }
    int err = folder.status(&st);
    bool ok = err == 0;
    if (!ok) {
        error = QStringLiteral("Не удалось открыть папку %1: %2")
                    .arg(native(path), fileErrorReason(err));
    } else if (st.owner != fs::currentUser()) {
        ok = false;
        error = QStringLiteral("Папка %1 принадлежит другому пользователю, и записи о сохранённых "
                               "программах ЦП ККМ в ней не защищены.\r\n%2\r\nУдалите эту папку "
                               "или передайте её этому пользователю.")
                    .arg(native(path), kNothingWritten);
    } else if ((st.rights & 07077) != 0 && (err = folder.setRights(0700)) != 0) {
        ok = false;
        error = QStringLiteral("Папка %1 открыта другим пользователям, и закрыть её не удалось: "
                               "%2.\r\n%3")
                    .arg(native(path), fileErrorReason(err), kNothingWritten);
    }
    return ok;
}

bool stateFolderReady(const Platform& platform, bool make, QString& error) {
    return platform.stateFolder.isEmpty() || folderReady(platform.stateFolder, make, error);
}

// --- the lock ------------------------------------------------------------------------------------

RestoreLock::Result RestoreLock::takeOnce(const QString& path, QString& info, bool& stale) {
    stale = false;
    if (const int err = file_.open(path, fs::File::Mode::OpenOrCreate, 0600); err != 0) {
        info = QStringLiteral("Не удалось открыть файл %1: %2")
                   .arg(native(path), fileErrorReason(err));
        return Result::Failed;
    }
    fs::Status st;
    if (file_.status(&st) != 0 || st.kind != fs::Kind::Regular) {
        file_.close();
        info = QStringLiteral("Не удалось открыть файл %1: %2")
                   .arg(native(path), QStringLiteral("это не обычный файл"));
        return Result::Failed;
    }
    if (const int err = file_.lock(); err != 0) {
        if (err == EWOULDBLOCK)
            info = QString::fromUtf8(readHolder(file_));
        else
            info = QStringLiteral("Не удалось открыть файл %1: %2")
                       .arg(native(path), fileErrorReason(err));
        file_.close();
        return err == EWOULDBLOCK ? Result::Busy : Result::Failed;
    }
    // The holder before removed the file between the open and the lock: the name stands for
    // another file now, or for none.
    fs::Status named;
    if (fs::nameStatus(path, &named) != 0 || named.device != st.device || named.file != st.file) {
        file_.close();
        stale = true;
    }
    return Result::Taken;
}

RestoreLock::Result RestoreLock::take(const QString& path, const QByteArray& holder,
                                      QString& info) {
    release();
    // Each round that finds a removed file follows a holder that let go meanwhile.
    constexpr int kRounds = 100;
    for (int round = 0; round < kRounds; ++round) {
        bool stale = false;
        const Result result = takeOnce(path, info, stale);
        if (result != Result::Taken)
            return result;
        if (stale)
            continue;
        path_ = path;
        // Over the empty file its last holder left (or the text of one that was killed), then cut
        // to its length: a reader never finds the file empty while the lock is held.
        // Who holds it serves only the others' messages: a write that fails costs only that.
        if (file_.writeAt(holder.constData(), holder.size(), 0) != 0 ||
            file_.resize(holder.size()) != 0)
            info.clear();
        return Result::Taken;
    }
    info = QStringLiteral("Не удалось открыть файл %1: %2")
               .arg(native(path), QStringLiteral("его всё время удаляют другие команды"));
    return Result::Failed;
}

void RestoreLock::release() {
    if (!file_.isOpen())
        return;
    // Only the holder removes the file, and only while it holds it; a taker that opened it
    // meanwhile sees it gone and opens the name again. Should the removal fail, what the next
    // holder finds is no name of ours (the cut), and it writes over it all the same.
    fs::Status own;
    fs::Status named;
    const bool ours = file_.status(&own) == 0 && fs::nameStatus(path_, &named) == 0 &&
                      named.device == own.device && named.file == own.file;
    if (!ours || fs::remove(path_) != 0) {
        const bool cleared = file_.resize(0) == 0;
        (void)cleared;
    }
    file_.close();
    path_.clear();
}

QByteArray holderText(const QString& program, int port) {
    return QStringLiteral("%1=%2\r\n%3=%4\r\nPid=%5\r\n")
        .arg(kHolderProgram, program, kHolderPort)
        .arg(port)
        .arg(QCoreApplication::applicationPid())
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
