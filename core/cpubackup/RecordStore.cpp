/*
 * Reads, writes, finds and checks the records of pending restores. recordBytes writes a record as
 * "Key=Value" lines under [Restore], with "%XX" escapes and a Format=2 mark. readRecord parses
 * that text back, unescaping only when the mark is there, and fills a RestoreRecord whose problem
 * field says whether its form serves. pendingRecords gathers the records of the state folder and
 * the older ones beside the two preset backups, oldest first. loadKept then reads the backup a
 * record names and checks its size and SHA-1 against the record. lockPathOf derives each lock path
 * from a record path made by recordPathFor.
 */
#include "core/cpubackup/RecordStore.h"

#include "core/cpubackup/BackupFiles.h"
#include "core/cpubackup/CpuBackupGuard.h"
#include "core/cpubackup/CpuPages.h"
#include "core/port/FileSystem.h"
#include "core/text/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cerrno>

namespace kkm::cpubackup {

namespace {

const QString kRecordPrefix = QStringLiteral("restore-");
const QString kRecordSuffix = QStringLiteral(".pending");
const QString kLockSuffix = QStringLiteral(".lock");
// The records of the guard before the suite had its state folder: beside the backup.
const QString kLegacySuffix = QStringLiteral(".pending");
const QString kSection = QStringLiteral("Restore");
const QString kKeyBackup = QStringLiteral("Backup");
const QString kKeySize = QStringLiteral("Size");
const QString kKeySha1 = QStringLiteral("SHA1");
const QString kKeyProgram = QStringLiteral("Program");
const QString kKeyPort = QStringLiteral("Port");
const QString kKeyModel = QStringLiteral("Model");
const QString kKeyTime = QStringLiteral("Time");
const QString kKeyFolder = QStringLiteral("ProgramFolder");
const QString kKeyNetwork = QStringLiteral("NetworkNumber");
const QString kKeyKeep = QStringLiteral("KeepBackup");
// A record holds a few hundred bytes; anything much longer is no record of the guard.
constexpr qint64 kMaxRecordSize = 16 * 1024;
// Written by the builds that escape what a value cannot hold on its line as it is.
const QString kKeyFormat = QStringLiteral("Format");
constexpr int kEscapedFormat = 2;

// A value on its line: "%XX" (UTF-8 bytes) for "%", every control character, and a blank at
// either end, which the reader would trim; everything else as it is.
QString escapedValue(const QString& value) {
    // The value is escaped byte by byte in UTF-8, so each escape stands for one byte. Bytes of 80h
    // and up pass as they are. The bounds first and last mark the inner part, and every blank or
    // tab outside it is escaped: "  a%b " becomes "%20%20a%25b%20".
    const QByteArray utf8 = value.toUtf8();
    qsizetype first = 0;
    while (first < utf8.size() && (utf8[first] == ' ' || utf8[first] == '\t'))
        ++first;
    qsizetype last = utf8.size();
    // For a value of blanks only, first reaches the end, last stays there, and every byte is
    // escaped.
    while (last > first && (utf8[last - 1] == ' ' || utf8[last - 1] == '\t'))
        --last;
    QByteArray out;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = uchar(utf8[i]);
        if (c == '%' || c < 0x20 || c == 0x7F || i < first || i >= last)
            out += '%' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
        else
            out += char(c);
    }
    return QString::fromUtf8(out);
}

// Reverses escapedValue: the percent escapes become bytes again, and those bytes are read as
// UTF-8.
QString unescapedValue(const QString& value) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value.toUtf8()));
}

// "Key=Value" lines of the section [Restore], keys without case, the first of two equal keys.
QMap<QString, QString> parseRecord(const QByteArray& bytes) {
    QMap<QString, QString> values;
    bool inSection = false;
    // Splitting on '\n' and trimming each line also drops the '\r' of the "\r\n" endings that
    // recordBytes writes.
    for (QString line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Each header sets inSection anew, so another section ends [Restore] and a later
            // [Restore] opens it again.
            inSection =
                line.mid(1, line.size() - 2).trimmed().compare(kSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines with no '=' or an empty key (eq == 0) are skipped, as are lines outside the
        // section.
        if (!inSection || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        // Keys are stored in lower case, so callers must look them up lowered. On a repeated key
        // the first value stays.
        if (!values.contains(key))
            values.insert(key, line.mid(eq + 1).trimmed());
    }
    return values;
}

// The record's model as this build names it (an earlier build of the settings utilities wrote
// "VEL-52TR").
QString normalizedModel(QString model) {
    model = model.trimmed();
    // The prefix is matched without case, so "vel-52TR" also becomes "52TR".
    if (model.startsWith(QStringLiteral("VEL-"), Qt::CaseInsensitive))
        model = model.mid(4);
    return model;
}

// What is wrong with the form of a record's fields (empty: nothing).
QString formProblem(const RestoreRecord& r) {
    // The checks run in this order, and only the first one that fails is reported.
    if (r.backup.isEmpty())
        return QStringLiteral("повреждена: в ней не указан файл с программой");
    if (r.size != kCpuSize)
        return QStringLiteral("повреждена: размер программы указан неверно");
    static const QRegularExpression sha1(QStringLiteral("^[0-9A-Fa-f]{40}$"));
    if (!sha1.match(r.sha1).hasMatch())
        return QStringLiteral(
            "повреждена: контрольная сумма SHA-1 программы указана неверно (нужно "
            "40 шестнадцатеричных цифр)");
    return {};
}

} // namespace

bool nameTaken(const QString& path) {
    fs::Status st;
    // Any answer other than ENOENT counts as taken, including an error while reading the name's
    // status.
    return fs::nameStatus(path, &st) != ENOENT;
}

QString recordTimeText(const QDateTime& time) {
    // With milliseconds, the form that readRecord tries first.
    return time.toString(Qt::ISODateWithMs);
}

RestoreRecord readRecord(const QString& path, const QString& lock, const QString& legacyFolder) {
    RestoreRecord r;
    r.path = path;
    r.lock = lock;
    r.legacyFolder = legacyFolder;
    // A missing record comes back with found false and an empty problem.
    if (!nameTaken(path))
        return r;
    r.found = true;
    QByteArray bytes;
    QString reason;
    if (!readWholeFile(path, &bytes, &reason, kMaxRecordSize)) {
        r.problem = QStringLiteral("не читается: %1").arg(reason);
        return r;
    }
    const QMap<QString, QString> v = parseRecord(bytes);
    // A record of an earlier build holds its values as they are.
    const bool escaped = v.value(kKeyFormat.toLower()).toInt() >= kEscapedFormat;
    auto value = [&v, escaped](const QString& key) {
        const QString raw = v.value(key.toLower());
        return escaped ? unescapedValue(raw) : raw;
    };
    r.backup = value(kKeyBackup);
    if (!legacyFolder.isEmpty() && !r.backup.isEmpty())
        r.backup = QDir(legacyFolder).absoluteFilePath(r.backup);
    bool ok = false;
    r.size = value(kKeySize).toInt(&ok);
    if (!ok)
        r.size = -1;
    r.sha1 = value(kKeySha1);
    r.program = value(kKeyProgram);
    // A port that is not a number reads as 0, which recordBytes and offerText treat as no port.
    r.port = value(kKeyPort).toInt();
    r.model = normalizedModel(value(kKeyModel));
    r.timeText = value(kKeyTime);
    r.time = QDateTime::fromString(r.timeText, Qt::ISODateWithMs);
    // A time written without milliseconds is still parsed. If both forms fail, time stays invalid
    // and offerText leaves out its line.
    if (!r.time.isValid())
        r.time = QDateTime::fromString(r.timeText, Qt::ISODate);
    // The record's own folder wins whenever the key is present, even if empty. Otherwise
    // legacyFolder is used, which is empty for records of the state folder.
    r.folder = v.contains(kKeyFolder.toLower()) ? value(kKeyFolder) : legacyFolder;
    // "3, 5" gives "3" and "5". Empty parts such as those of "3,,5" are dropped.
    for (const QString& number : value(kKeyNetwork).split(QLatin1Char(','), Qt::SkipEmptyParts))
        r.networks << number.trimmed();
    // Only an exact "0" turns keeping off. A missing key reads as empty and keeps the backup.
    r.keepBackup = value(kKeyKeep) != QStringLiteral("0");
    // A file of blanks only is reported as empty rather than by the field checks.
    r.problem = bytes.trimmed().isEmpty() ? QStringLiteral("пуста") : formProblem(r);
    return r;
}

QByteArray recordBytes(const RestoreRecord& r) {
    QStringList lines{QStringLiteral("[%1]").arg(kSection),
                      kKeyFormat + QLatin1Char('=') + QString::number(kEscapedFormat)};
    auto add = [&lines](const QString& key, const QString& value) {
        // Empty values are left out and read back as empty. Size and KeepBackup always have text,
        // so they are always written.
        if (!value.isEmpty())
            lines << key + QLatin1Char('=') + escapedValue(value);
    };
    add(kKeyBackup, r.backup);
    add(kKeySize, QString::number(r.size));
    add(kKeySha1, r.sha1);
    add(kKeyProgram, r.program);
    // Port 0 or less is left out, and it reads back as 0.
    add(kKeyPort, r.port > 0 ? QString::number(r.port) : QString());
    add(kKeyModel, r.model);
    add(kKeyTime, r.timeText);
    add(kKeyFolder, r.folder);
    add(kKeyNetwork, r.networks.join(QLatin1Char(',')));
    add(kKeyKeep, r.keepBackup ? QStringLiteral("1") : QStringLiteral("0"));
    // The empty last item makes the joined text end with "\r\n".
    lines << QString();
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

QString recordPathFor(const Platform& platform, const QString& backupPath) {
    const QString key = QFileInfo(backupPath).absoluteFilePath();
    // The id is the first 16 hex digits of the SHA-1 of the backup's absolute path. Backups with
    // one base name in different folders therefore get different records, e.g. "restore-cpu-<16
    // hex>.pending" for "/x/cpu.bin".
    const QString id = sha1Hex(key.toUtf8()).left(16);
    return QDir(CpuBackupGuard::stateFolderOf(platform))
        .filePath(kRecordPrefix + QFileInfo(backupPath).completeBaseName() + QLatin1Char('-') + id +
                  kRecordSuffix);
}

QString lockPathOf(const QString& recordPath) {
    QString path = recordPath;
    // "restore-cpu-X.pending" becomes "restore-cpu-X.lock". A path without the suffix just gets
    // ".lock" appended.
    if (path.endsWith(kRecordSuffix))
        path.chop(kRecordSuffix.size());
    return path + kLockSuffix;
}

QString legacyRecordPath(const QString& backupPath) {
    return backupPath + kLegacySuffix;
}

QList<RestoreRecord> pendingRecords(const Platform& platform) {
    QList<RestoreRecord> out;
    const QDir state(CpuBackupGuard::stateFolderOf(platform));
    // Whatever stands under a record's name is seen, so that what is no record is told.
    for (const QString& name :
         state.entryList({kRecordPrefix + QLatin1Char('*') + kRecordSuffix},
                         QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString path = state.filePath(name);
        // Records in the state folder name absolute backups, so no legacy folder is passed.
        out.append(readRecord(path, lockPathOf(path), QString()));
    }
    for (const QString& backup :
         {CpuBackupGuard::presetFiscalBackup(), CpuBackupGuard::deskBackup()}) {
        const QString backupPath = QDir(platform.programFolder).filePath(backup);
        const QString legacy = legacyRecordPath(backupPath);
        if (nameTaken(legacy))
            out.append(readRecord(legacy, lockPathOf(recordPathFor(platform, backupPath)),
                                  platform.programFolder));
    }
    // The stable sort keeps the state folder's records ahead of legacy ones at equal times, and
    // keeps directory order among equals.
    std::stable_sort(out.begin(), out.end(), [](const RestoreRecord& a, const RestoreRecord& b) {
        return a.time < b.time;
    });
    return out;
}

bool removeRecord(const Platform& platform, const QString& path, QString& error) {
    if (!nameTaken(path))
        return true;
    return removeFile(platform, path, error);
}

Kept loadKept(const RestoreRecord& record, QByteArray& program, QString& reason) {
    reason.clear();
    // A record with a problem gives Damaged and leaves reason empty, since the fault is in the
    // record and not the file.
    if (!record.problem.isEmpty())
        return Kept::Damaged;
    if (!nameTaken(record.backup)) {
        reason = QStringLiteral("не найден");
        return Kept::Missing;
    }
    // What is there but is no file of ours (a FIFO, a device, a folder) is told as it is.
    QString why;
    if (!readWholeFile(record.backup, &program, &why)) {
        reason = QStringLiteral("не читается: %1").arg(why);
        return Kept::Damaged;
    }
    if (program.size() != kCpuSize) {
        reason = QStringLiteral("повреждён: его размер %1 байт, а не %2")
                     .arg(program.size())
                     .arg(kCpuSize);
        return Kept::Damaged;
    }
    // The record's SHA-1 may be in either case, so the compare ignores case.
    if (record.sha1.compare(sha1Hex(program), Qt::CaseInsensitive) != 0) {
        reason = QStringLiteral("повреждён: его содержимое не совпадает с записью о нём (SHA-1)");
        return Kept::Damaged;
    }
    return Kept::Ok;
}

QString networksText(const RestoreRecord& record) {
    // "3" and "5" give "3 или 5".
    return record.networks.join(QStringLiteral(" или "));
}

QString offerText(const RestoreRecord& r) {
    QStringList lines;
    lines << QStringLiteral("Программа ЦП ККМ сохранена в файле %1").arg(native(r.backup));
    if (!r.program.isEmpty())
        lines << QStringLiteral("Сохранена программой: %1%2")
                     .arg(r.program,
                          r.port > 0 ? QStringLiteral(", COM%1").arg(r.port) : QString());
    if (!r.model.isEmpty())
        lines << QStringLiteral("Модель ККМ: %1").arg(r.model);
    if (r.time.isValid())
        lines << QStringLiteral("Дата и время: %1")
                     .arg(r.time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    if (!r.networks.isEmpty())
        lines << QStringLiteral("Сетевой номер ККМ: %1").arg(networksText(r));
    // The SHA-1 line is always shown, uppercased, while the other optional lines appear only when
    // their fields have values.
    lines << QStringLiteral("SHA-1 программы ЦП: %1").arg(r.sha1.toUpper());
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace kkm::cpubackup
