#pragma once

#include "core/port/FileSystem.h"
#include "core/port/Platform.h"

#include <QByteArray>
#include <QString>

// The guard's folders, this user's alone (0700), and the locks in the state folder by which a
// command holds a backup and its record.
namespace kkm::cpubackup {

// A folder of the guard: this user's alone (0700). Made so when missing and `make`; corrected when
// others may use it; false with `error` when it is another user's, no folder, or cannot be made
// or corrected.
bool folderReady(const QString& path, bool make, QString& error);

// The suite's state folder, when the platform has one (the program folder that serves otherwise
// is left as it is).
bool stateFolderReady(const Platform& platform, bool make, QString& error);

// An exclusive lock (fs::File::lock) on a lock file in the state folder. It is taken on an open of
// its own, so that two guards of one process exclude each other as two processes do, and the
// system drops it with the process. The holder writes who it is into the file, for the others'
// messages, and removes the file as it lets go: no lock file stays behind a command that ended.
// A lock counts only on the file its name still stands for, so a taker that locked a file its
// holder has just removed opens the name again.
class RestoreLock {
public:
    enum class Result { Taken, Busy, Failed };

    RestoreLock() = default;
    ~RestoreLock() { release(); }
    RestoreLock(const RestoreLock&) = delete;
    RestoreLock& operator=(const RestoreLock&) = delete;

    // `info`: what the holder wrote (Busy), or why the lock could not be taken (Failed).
    Result take(const QString& path, const QByteArray& holder, QString& info);
    void release();

private:
    // One open and lock of the name; `stale` when the file locked is no longer the one it names.
    Result takeOnce(const QString& path, QString& info, bool& stale);

    fs::File file_;
    QString path_;
};

// Who holds a lock, as its holder writes it.
QByteArray holderText(const QString& program, int port);

// Another command holds the backup `backup`: which program, on which port (`holder`, else the
// record's).
QString busyText(const QString& backup, const QString& holder, const QString& recordProgram,
                 int recordPort);

} // namespace kkm::cpubackup
