#include "core/cpubackup/RecordStore.h"

#include "core/cpubackup/BackupFiles.h"
#include "core/cpubackup/CpuBackupGuard.h"
#include "core/cpubackup/CpuPages.h"
#include "core/text/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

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
const QString kKeyRegister = QStringLiteral("RegisterNumber");
const QString kKeyKeep = QStringLiteral("KeepBackup");

// A record holds a few hundred bytes; anything much longer is no record of the guard.
constexpr qint64 kMaxRecordSize = 16 * 1024;

// "Key=Value" lines of the section [Restore], keys without case, the first of two equal keys.
QMap<QString, QString> parseRecord(const QByteArray& bytes) {
    QMap<QString, QString> values;
    bool inSection = false;
    for (QString line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inSection =
                line.mid(1, line.size() - 2).trimmed().compare(kSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inSection || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        if (!values.contains(key))
            values.insert(key, line.mid(eq + 1).trimmed());
    }
    return values;
}

// The record's model as this build names it (an earlier build of the settings utilities wrote
// "VEL-52TR").
QString normalizedModel(QString model) {
    model = model.trimmed();
    if (model.startsWith(QStringLiteral("VEL-"), Qt::CaseInsensitive))
        model = model.mid(4);
    return model;
}

// What is wrong with the form of a record's fields (empty: nothing).
QString formProblem(const RestoreRecord& r) {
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

QString recordTimeText(const QDateTime& time) {
    return time.toString(Qt::ISODateWithMs);
}

RestoreRecord readRecord(const QString& path, const QString& lock, const QString& legacyFolder) {
    RestoreRecord r;
    r.path = path;
    r.lock = lock;
    r.legacyFolder = legacyFolder;
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return r;
    r.found = true;
    QByteArray bytes;
    QString reason;
    if (!readWholeFile(path, &bytes, &reason, kMaxRecordSize)) {
        r.problem = QStringLiteral("не читается: %1").arg(reason);
        return r;
    }
    const QMap<QString, QString> v = parseRecord(bytes);
    auto value = [&v](const QString& key) { return v.value(key.toLower()); };
    r.backup = value(kKeyBackup);
    if (!legacyFolder.isEmpty() && !r.backup.isEmpty())
        r.backup = QDir(legacyFolder).absoluteFilePath(r.backup);
    bool ok = false;
    r.size = value(kKeySize).toInt(&ok);
    if (!ok)
        r.size = -1;
    r.sha1 = value(kKeySha1);
    r.program = value(kKeyProgram);
    r.port = value(kKeyPort).toInt();
    r.model = normalizedModel(value(kKeyModel));
    r.timeText = value(kKeyTime);
    r.time = QDateTime::fromString(r.timeText, Qt::ISODateWithMs);
    if (!r.time.isValid())
        r.time = QDateTime::fromString(r.timeText, Qt::ISODate);
    r.folder = v.contains(kKeyFolder.toLower()) ? value(kKeyFolder) : legacyFolder;
    r.network = value(kKeyNetwork);
    r.registerNumber = value(kKeyRegister);
    r.keepBackup = value(kKeyKeep) != QStringLiteral("0");
    r.problem = bytes.trimmed().isEmpty() ? QStringLiteral("пуста") : formProblem(r);
    return r;
}

QByteArray recordBytes(const RestoreRecord& r) {
    QStringList lines{QStringLiteral("[%1]").arg(kSection)};
    auto add = [&lines](const QString& key, const QString& value) {
        if (!value.isEmpty())
            lines << key + QLatin1Char('=') + value;
    };
    add(kKeyBackup, r.backup);
    add(kKeySize, QString::number(r.size));
    add(kKeySha1, r.sha1);
    add(kKeyProgram, r.program);
    add(kKeyPort, r.port > 0 ? QString::number(r.port) : QString());
    add(kKeyModel, r.model);
    add(kKeyTime, r.timeText);
    add(kKeyFolder, r.folder);
    add(kKeyNetwork, r.network);
    add(kKeyRegister, r.registerNumber);
    add(kKeyKeep, r.keepBackup ? QStringLiteral("1") : QStringLiteral("0"));
    lines << QString();
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

QString recordPathFor(const Platform& platform, const QString& backupPath) {
    const QString key = QFileInfo(backupPath).absoluteFilePath();
    const QString id = sha1Hex(key.toUtf8()).left(16);
    return QDir(CpuBackupGuard::stateFolderOf(platform))
        .filePath(kRecordPrefix + QFileInfo(backupPath).completeBaseName() + QLatin1Char('-') + id +
                  kRecordSuffix);
}

QString lockPathOf(const QString& recordPath) {
    QString path = recordPath;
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
    for (const QString& name :
         state.entryList({kRecordPrefix + QLatin1Char('*') + kRecordSuffix}, QDir::Files)) {
        const QString path = state.filePath(name);
        out.append(readRecord(path, lockPathOf(path), QString()));
    }
    for (const QString& backup :
         {CpuBackupGuard::presetFiscalBackup(), CpuBackupGuard::deskBackup()}) {
        const QString backupPath = QDir(platform.programFolder).filePath(backup);
        const QString legacy = legacyRecordPath(backupPath);
        if (QFileInfo(legacy).isFile())
            out.append(readRecord(legacy, lockPathOf(recordPathFor(platform, backupPath)),
                                  platform.programFolder));
    }
    std::stable_sort(out.begin(), out.end(), [](const RestoreRecord& a, const RestoreRecord& b) {
        return a.time < b.time;
    });
    return out;
}

bool removeRecord(const Platform& platform, const QString& path, QString& error) {
    if (!QFileInfo::exists(path))
        return true;
    return removeFile(platform, path, error);
}

Kept loadKept(const RestoreRecord& record, QByteArray& program, QString& reason) {
    reason.clear();
    if (!record.problem.isEmpty())
        return Kept::Damaged;
    if (!QFileInfo(record.backup).isFile()) {
        reason = QStringLiteral("не найден");
        return Kept::Missing;
    }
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
    if (record.sha1.compare(sha1Hex(program), Qt::CaseInsensitive) != 0) {
        reason = QStringLiteral("повреждён: его содержимое не совпадает с записью о нём (SHA-1)");
        return Kept::Damaged;
    }
    return Kept::Ok;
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
    if (!r.registerNumber.isEmpty())
        lines << QStringLiteral("Заводской номер ККМ: %1").arg(r.registerNumber);
    if (!r.network.isEmpty())
        lines << QStringLiteral("Сетевой номер ККМ: %1").arg(r.network);
    lines << QStringLiteral("SHA-1 программы ЦП: %1").arg(r.sha1.toUpper());
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace kkm::cpubackup
