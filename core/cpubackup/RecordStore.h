#pragma once

#include "core/port/Platform.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The records of pending restores: one file per backup in the state folder ("restore-<backup
// name>-<id>.pending", its lock beside it), or of the earlier layout beside the backup
// ("<backup>.pending"). A record is a section [Restore] of "Key=Value" lines naming the backup
// (whole path, size, SHA-1) and where it came from. A value that cannot stand on its line as it
// is (a blank at its ends, a line end, a control character) is written with "%XX" escapes, which
// the key "Format=2" announces; a record without it holds its values as they are.
namespace kkm::cpubackup {

struct RestoreRecord {
    QString path;         // of the record
    QString lock;         // its lock file
    QString legacyFolder; // a record of the earlier layout: the folder it and its backup are in
    bool found = false;
    QString problem; // why the record itself serves nothing (empty: it serves)
    QString backup;  // the backup file's whole path
    int size = -1;
    QString sha1;
    QString program;
    int port = 0;
    QString model;
    QString timeText;
    QDateTime time;
    QString folder;
    // The register's network numbers: the one it had, and one that a command writing its settings
    // may have given it meanwhile (empty: not known).
    QStringList networks;
    // The backup stays once written back, by the rule of the program that kept it (a record of
    // an earlier build, which does not say, keeps it).
    bool keepBackup = true;
};

// Something, of whatever kind, stands under the name `path` (a record or a backup, or whatever is
// in its place, a dangling link too).
bool nameTaken(const QString& path);

// A time as a record holds it.
QString recordTimeText(const QDateTime& time);

// The record at `path` with its lock file; a record of the earlier layout, beside its backup in
// `legacyFolder`, names the backup relative to that folder.
RestoreRecord readRecord(const QString& path, const QString& lock, const QString& legacyFolder);
QByteArray recordBytes(const RestoreRecord& record);

// The record of the backup `backupPath` in the platform's state folder, and the lock beside a
// record.
QString recordPathFor(const Platform& platform, const QString& backupPath);
QString lockPathOf(const QString& recordPath);
// A record of the earlier layout beside `backupPath`.
QString legacyRecordPath(const QString& backupPath);

// Every record of the suite the platform sees, the oldest first.
QList<RestoreRecord> pendingRecords(const Platform& platform);

// Removes a record (a missing one is no failure) through the platform.
bool removeRecord(const Platform& platform, const QString& path, QString& error);

// The backup a record names, read and checked against it; `reason` tells what is wrong with the
// file ("не найден", "повреждён: ...", "не читается: ..."; empty when the record itself is).
enum class Kept { Ok, Missing, Damaged };
Kept loadKept(const RestoreRecord& record, QByteArray& program, QString& reason);

// The numbers of `record` as the messages name them ("7", "3 или 5").
QString networksText(const RestoreRecord& record);

// Where a pending restore came from, for the questions.
QString offerText(const RestoreRecord& record);

} // namespace kkm::cpubackup
