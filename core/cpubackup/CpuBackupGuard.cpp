#include "core/cpubackup/CpuBackupGuard.h"

#include "core/text/IniFile.h"
#include "core/text/TextFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <unistd.h>

namespace kkm {

namespace {

const QString kCaptionError = QStringLiteral("Ошибка");
const QString kCaptionAsk = QStringLiteral("Подтверждение");
const QString kCaptionWarning = QStringLiteral("Предупреждение");
const QString kRecordPrefix = QStringLiteral("restore-");
const QString kRecordSuffix = QStringLiteral(".pending");
// The records of the guard before the suite had its state folder: beside the backup.
const QString kLegacySuffix = QStringLiteral(".pending");
const QString kFirmwareFolder = QStringLiteral("service-firmware");
const QString kSection = QStringLiteral("Restore");
const QString kKeyBackup = QStringLiteral("Backup");
const QString kKeySize = QStringLiteral("Size");
const QString kKeySha1 = QStringLiteral("SHA1");
const QString kKeyProgram = QStringLiteral("Program");
const QString kKeyModel = QStringLiteral("Model");
const QString kKeyTime = QStringLiteral("Time");
const QString kKeyFolder = QStringLiteral("ProgramFolder");
const QString kKeyNetwork = QStringLiteral("NetworkNumber");
const QString kKeyRegister = QStringLiteral("RegisterNumber");

constexpr int kCpuSize = T52TRProg::kFlashSize;
constexpr int kPageSize = T52TRProg::kPageSize;
constexpr int kPages = kCpuSize / kPageSize;

// The service firmwares of the suite, as the programs keep them in their program folders.
const QStringList& serviceFirmwareFiles() {
    static const QStringList names{QStringLiteral("kia.052"), QStringLiteral("kia52tr.052"),
                                   QStringLiteral("kia52tr_01.052"),
                                   QStringLiteral("kia_velq47.052")};
    return names;
}

QString sha1Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

QByteArrayView pageOf(const QByteArray& image, int page) {
    return QByteArrayView(image).sliced(page * kPageSize, kPageSize);
}

bool pageErased(QByteArrayView page) {
    return std::all_of(page.begin(), page.end(),
                       [](char c) { return static_cast<uint8_t>(c) == 0xFF; });
}

bool pageZero(QByteArrayView page) {
    return std::all_of(page.begin(), page.end(), [](char c) { return c == 0; });
}

// A firmware as it goes into the CPU: padded with 00h to 8 KB.
QByteArray padded(QByteArray fw) {
    fw.append(QByteArray(kCpuSize - fw.size(), '\0'));
    return fw;
}

bool firmwarePage(const QList<QByteArray>& firmwares, const QByteArray& cpu, int page) {
    const QByteArrayView p = pageOf(cpu, page);
    return std::any_of(firmwares.begin(), firmwares.end(),
                       [&](const QByteArray& fw) { return pageOf(fw, page) == p; });
}

// A page on its way from erased to `target`: a write cut in the middle of the page, or one that
// did not take, leaves bits erased (1) where the target has 0, never the other way.
bool partOf(QByteArrayView page, QByteArrayView target) {
    for (qsizetype i = 0; i < page.size(); ++i) {
        const auto t = static_cast<uint8_t>(target[i]);
        if ((static_cast<uint8_t>(page[i]) & t) != t)
            return false;
    }
    return true;
}

bool partOfFirmware(const QList<QByteArray>& firmwares, const QByteArray& cpu, int page) {
    const QByteArrayView p = pageOf(cpu, page);
    return std::any_of(firmwares.begin(), firmwares.end(),
                       [&](const QByteArray& fw) { return partOf(p, pageOf(fw, page)); });
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString noteFor(const QString& backupPath) {
    return QStringLiteral("\r\n\r\nВ ККМ нет работоспособной программы. Программа ЦП ККМ сохранена "
                          "в файле %1;\r\nследующая команда предложит записать её обратно в ККМ.")
        .arg(native(backupPath));
}

// Writes `bytes` owner-only and reads them back.
bool writeChecked(const QString& path, const QByteArray& bytes, QString& reason) {
    if (!writeFileAtomic(path, bytes, &reason, FileAccess::OwnerOnly))
        return false;
    QByteArray back;
    if (!readWholeFile(path, &back, &reason))
        return false;
    if (back != bytes) {
        reason = QStringLiteral("прочитанный файл отличается от записанного");
        return false;
    }
    return true;
}

// The folder exists; a folder the guard makes is the owner's alone.
bool ensureFolder(const QString& path) {
    if (QFileInfo(path).isDir())
        return true;
    if (!QDir().mkpath(path))
        return false;
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

CpuBackupGuard::RecordRemovalFault& recordRemovalFault() {
    static CpuBackupGuard::RecordRemovalFault fault;
    return fault;
}

} // namespace

struct CpuBackupGuard::Record {
    QString path;   // of the record
    QString backup; // the backup file's whole path
    int size = -1;
    QString sha1;
    QString program;
    QString model;
    QDateTime time;
    QString folder;
    QString network;
    QString registerNumber;
};

const QString& CpuBackupGuard::presetFiscalBackup() {
    static const QString name = QStringLiteral("Tempi.bin");
    return name;
}

const QString& CpuBackupGuard::deskBackup() {
    static const QString name = QStringLiteral("Temps.bin");
    return name;
}

QString CpuBackupGuard::userStateFolder() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir(QDir::homePath()).filePath(QStringLiteral(".local/state"));
    return QDir(base).filePath(QStringLiteral("kkm-suite"));
}

QString CpuBackupGuard::stateFolderOf(const Platform& platform) {
    return platform.stateFolder.isEmpty() ? platform.programFolder : platform.stateFolder;
}

CpuBackupGuard::CpuBackupGuard(const Platform& platform, Settings settings)
    : platform_(platform), settings_(std::move(settings)) {
    if (settings_.program.isEmpty())
        settings_.program = QCoreApplication::applicationName();
}

QString CpuBackupGuard::backupPath() const {
    return QDir(platform_.programFolder).absoluteFilePath(settings_.backupFile);
}

QString CpuBackupGuard::recordPathFor(const Platform& platform, const QString& backupPath) {
    const QString key = QFileInfo(backupPath).absoluteFilePath();
    const QString id = sha1Hex(key.toUtf8()).left(16);
    return QDir(stateFolderOf(platform))
        .filePath(kRecordPrefix + QFileInfo(backupPath).completeBaseName() + QLatin1Char('-') + id +
                  kRecordSuffix);
}

QString CpuBackupGuard::recordPath() const {
    return recordPathFor(platform_, backupPath());
}

QString CpuBackupGuard::nativeBackupPath() const {
    return native(backupPath());
}

bool CpuBackupGuard::restorePending() const {
    return QFileInfo::exists(recordPath()) || QFileInfo::exists(backupPath() + kLegacySuffix);
}

QString CpuBackupGuard::noProgramNote() const {
    return noteFor(backupPath());
}

QString CpuBackupGuard::noRegisterProgramText() const {
    return QStringLiteral("В ККМ нет работоспособной программы: в ЦП ККМ сервисное ПО или стёртая "
                          "память.\r\nЗапишите программу ККМ %1.")
        .arg(settings_.programWriter);
}

bool CpuBackupGuard::readServiceFirmware(const QString& programFolder, const QString& name,
                                         bool exact, QByteArray& firmware, QString& error) {
    const QString path = QDir(programFolder).filePath(name);
    if (!QFileInfo::exists(path)) {
        error = QStringLiteral("Не найден файл %1").arg(name);
        return false;
    }
    QString reason;
    if (!readWholeFile(path, &firmware, &reason)) {
        error = QStringLiteral("Не удалось прочитать файл %1: %2").arg(name, reason);
        return false;
    }
    if (!exact && firmware.isEmpty()) {
        error = QStringLiteral("Файл %1 пуст").arg(name);
        return false;
    }
    if (exact ? firmware.size() != kCpuSize : firmware.size() > kCpuSize) {
        error = QStringLiteral("Файл %1 должен иметь размер %2")
                    .arg(name, exact ? QStringLiteral("8кБ") : QStringLiteral("не более 8кБ"));
        return false;
    }
    firmware = padded(firmware);
    return true;
}

QList<QByteArray> CpuBackupGuard::knownServiceFirmwares(const Platform& platform,
                                                        const QStringList& folders) {
    QList<QByteArray> out;
    auto add = [&out](QByteArray fw) {
        if (fw.isEmpty() || fw.size() > kCpuSize)
            return;
        fw = padded(fw);
        if (!out.contains(fw))
            out.append(fw);
    };
    QStringList all = folders;
    all.prepend(platform.programFolder);
    all.removeDuplicates();
    for (const QString& folder : all) {
        for (const QString& name : serviceFirmwareFiles()) {
            QByteArray fw;
            if (readWholeFile(QDir(folder).filePath(name), &fw))
                add(fw);
        }
    }
    const QDir kept(QDir(stateFolderOf(platform)).filePath(kFirmwareFolder));
    for (const QString& name : kept.entryList({QStringLiteral("*.052")}, QDir::Files)) {
        QByteArray fw;
        if (readWholeFile(kept.filePath(name), &fw))
            add(fw);
    }
    return out;
}

bool CpuBackupGuard::noteServiceFirmware(const Platform& platform, const QByteArray& firmware,
                                         QString& error) {
    const QString folder = QDir(stateFolderOf(platform)).filePath(kFirmwareFolder);
    const QString path = QDir(folder).filePath(sha1Hex(firmware).left(16) + QStringLiteral(".052"));
    QByteArray existing;
    if (readWholeFile(path, &existing) && existing == firmware)
        return true;
    QString reason;
    if (!ensureFolder(stateFolderOf(platform)) || !ensureFolder(folder)) {
        error = QStringLiteral("Не удалось создать папку %1").arg(native(folder));
        return false;
    }
    if (!writeChecked(path, firmware, reason)) {
        error = QStringLiteral("Не удалось записать файл %1: %2").arg(native(path), reason);
        return false;
    }
    return true;
}

CpuBackupGuard::CpuContent CpuBackupGuard::classify(const QByteArray& cpu,
                                                    const Platform& platform) {
    if (cpu.size() != kCpuSize)
        return CpuContent::RegisterProgram;
    const QList<QByteArray> firmwares = knownServiceFirmwares(platform, {});
    int erased = 0;
    int firmware = 0; // pages of a service firmware that are not all 00h
    int other = 0;
    for (int p = 0; p < kPages; ++p) {
        if (pageErased(pageOf(cpu, p)))
            ++erased;
        else if (firmwarePage(firmwares, cpu, p))
            firmware += pageZero(pageOf(cpu, p)) ? 0 : 1;
        else
            ++other;
    }
    if (erased == kPages)
        return CpuContent::Erased;
    if (other == 0)
        return CpuContent::ServiceFirmware;
    return firmware > 0 ? CpuContent::Mixed : CpuContent::RegisterProgram;
}

QString CpuBackupGuard::contentWarning(CpuContent content) {
    switch (content) {
    case CpuContent::RegisterProgram:
        return {};
    case CpuContent::Erased:
        return QStringLiteral("Внимание! Память ЦП ККМ стёрта: сохранённый файл не содержит "
                              "программы ККМ.");
    case CpuContent::ServiceFirmware:
        return QStringLiteral("Внимание! В ЦП ККМ сервисное ПО: сохранённый файл не содержит "
                              "программы ККМ.");
    case CpuContent::Mixed:
        break;
    }
    return QStringLiteral("Внимание! В ЦП ККМ части сервисного ПО и другой программы: "
                          "сохранённый файл не содержит целой программы ККМ.");
}

CpuBackupGuard::Record CpuBackupGuard::readRecord(const QString& path,
                                                  const QString& folderOfLegacy) {
    const IniFile ini(path);
    Record r;
    r.path = path;
    r.backup = ini.ReadString(kSection, kKeyBackup, QString());
    if (!folderOfLegacy.isEmpty())
        r.backup = QDir(folderOfLegacy).absoluteFilePath(r.backup);
    r.size = ini.ReadInteger(kSection, kKeySize, -1);
    r.sha1 = ini.ReadString(kSection, kKeySha1, QString());
    r.program = ini.ReadString(kSection, kKeyProgram, QString());
    r.model = ini.ReadString(kSection, kKeyModel, QString());
    r.time = QDateTime::fromString(ini.ReadString(kSection, kKeyTime, QString()), Qt::ISODate);
    r.folder = ini.ReadString(kSection, kKeyFolder, folderOfLegacy);
    r.network = ini.ReadString(kSection, kKeyNetwork, QString());
    r.registerNumber = ini.ReadString(kSection, kKeyRegister, QString());
    return r;
}

QList<CpuBackupGuard::Record> CpuBackupGuard::pendingRecords(const Platform& platform) {
    QList<Record> out;
    const QDir state(stateFolderOf(platform));
    for (const QString& name :
         state.entryList({kRecordPrefix + QLatin1Char('*') + kRecordSuffix}, QDir::Files))
        out.append(readRecord(state.filePath(name), QString()));
    for (const QString& backup : {presetFiscalBackup(), deskBackup()}) {
        const QString legacy = QDir(platform.programFolder).filePath(backup) + kLegacySuffix;
        if (QFileInfo(legacy).isFile())
            out.append(readRecord(legacy, platform.programFolder));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Record& a, const Record& b) { return a.time < b.time; });
    return out;
}

CpuBackupGuard::Kept CpuBackupGuard::loadKept(const Record& record, QByteArray& program,
                                              QString& reason) {
    if (!QFileInfo::exists(record.path))
        return Kept::NoRecord;
    if (!QFileInfo(record.backup).isFile())
        return Kept::Missing;
    if (!readWholeFile(record.backup, &program, &reason))
        return Kept::Damaged;
    if (program.size() != kCpuSize || record.size != int(program.size()) ||
        record.sha1.compare(sha1Hex(program), Qt::CaseInsensitive) != 0) {
        reason.clear();
        return Kept::Damaged;
    }
    return Kept::Ok;
}

QString CpuBackupGuard::keptProblemText(const Record& record, Kept kept, const QString& reason,
                                        bool cut) const {
    QString text;
    switch (kept) {
    case Kept::NoRecord:
        return QStringLiteral("Нет сохранённой программы ЦП ККМ для записи в ККМ");
    case Kept::Missing:
        text = QStringLiteral("не найден");
        break;
    case Kept::Damaged:
    case Kept::Ok:
        text = reason.isEmpty() ? QStringLiteral("повреждён")
                                : QStringLiteral("не читается: %1").arg(reason);
        break;
    }
    return (cut ? QStringLiteral("Предыдущая команда не была завершена, но файл %1 с программой "
                                 "ЦП ККМ %2.\r\nЗапишите программу ККМ %3.")
                : QStringLiteral("Программа ЦП ККМ не записана обратно: файл %1 с программой ЦП "
                                 "ККМ %2.\r\nЗапишите программу ККМ %3."))
        .arg(native(record.backup), text, settings_.programWriter);
}

QString CpuBackupGuard::offerText(const Record& r) const {
    QStringList lines;
    lines << QStringLiteral("Программа ЦП ККМ сохранена в файле %1").arg(native(r.backup));
    if (!r.program.isEmpty())
        lines << QStringLiteral("Сохранена программой: %1").arg(r.program);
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

void CpuBackupGuard::setRecordRemovalFaultForTests(RecordRemovalFault fault) {
    recordRemovalFault() = std::move(fault);
}

bool CpuBackupGuard::removeRecord(const QString& path, QString& error) {
    if (!QFileInfo::exists(path))
        return true;
    const int fault = recordRemovalFault() ? recordRemovalFault()(path) : 0;
    if (fault == 0) {
        const QByteArray name = QFile::encodeName(path);
        if (::unlink(name.constData()) == 0)
            return true;
    }
    const int err = fault != 0 ? fault : errno;
    error =
        QStringLiteral("Не удалось удалить файл %1: %2").arg(native(path), fileErrorReason(err));
    return false;
}

void CpuBackupGuard::tellRecordLeft(const QString& error) const {
    if (platform_.prompter)
        platform_.prompter->tell(
            kCaptionWarning,
            QStringLiteral("Программа ЦП ККМ записана обратно в ККМ и проверена, но запись о "
                           "ней не удалена.\r\n%1\r\nУдалите этот файл: пока он есть, команды "
                           "будут проверять ККМ перед работой и предлагать эту программу.")
                .arg(error),
            MessageIcon::Warning);
}

bool CpuBackupGuard::writeAndCheck(const Record& record, const QByteArray& program, T52TRProg& prog,
                                   QString& error) const {
    const QString note = noteFor(record.backup);
    if (!prog.WriteFlash(program, true)) {
        error = prog.ErrorText() + note;
        return false;
    }
    QByteArray back;
    if (!prog.ReadFlash(back, true)) {
        error = QStringLiteral("Программа ЦП ККМ записана, но не прочитана из ККМ для "
                               "проверки:\r\n") +
                prog.ErrorText() + note;
        return false;
    }
    if (back != program) {
        int page = 0;
        while (page < kPages && pageOf(back, page) == pageOf(program, page))
            ++page;
        error = QStringLiteral("Программа ЦП ККМ записана с ошибками: прочитанная из ККМ "
                               "программа отличается от файла %1 (страница %2).")
                    .arg(native(record.backup))
                    .arg(page) +
                note;
        return false;
    }
    QString left;
    if (!removeRecord(record.path, left))
        tellRecordLeft(left);
    return true;
}

bool CpuBackupGuard::setAside(const Record& record, QString& error) const {
    const QFileInfo info(record.backup);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target;
    for (int n = 0;; ++n) {
        target = info.dir().filePath(QStringLiteral("%1-%2%3.%4")
                                         .arg(info.completeBaseName(), stamp,
                                              n == 0 ? QString() : QStringLiteral("-%1").arg(n),
                                              info.suffix()));
        if (!QFileInfo::exists(target))
            break;
    }
    if (info.exists() && !QFile::rename(record.backup, target)) {
        error = QStringLiteral("Не удалось переименовать файл %1 в %2")
                    .arg(native(record.backup), native(target));
        return false;
    }
    // The record goes beside the backup set aside, so that it still tells where it came from.
    QByteArray text;
    if (readWholeFile(record.path, &text))
        writeFileAtomic(target + QStringLiteral(".txt"), text, nullptr, FileAccess::OwnerOnly);
    if (!removeRecord(record.path, error))
        return false;
    if (platform_.prompter)
        platform_.prompter->tell(
            QStringLiteral("Информация"),
            QStringLiteral("Файл %1 отложен: он сохранён под именем %2 и больше не "
                           "предлагается для записи в ККМ.")
                .arg(native(record.backup), native(target)),
            MessageIcon::Information);
    return true;
}

bool CpuBackupGuard::settleOne(const Record& record, T52TRProg& prog,
                               const std::function<void(bool)>& restoring) {
    Prompter* prompter = platform_.prompter;
    QByteArray program;
    QString reason;
    const Kept kept = loadKept(record, program, reason);
    if (kept == Kept::NoRecord)
        return true;
    if (kept != Kept::Ok) {
        prompter->tell(kCaptionError, keptProblemText(record, kept, reason, true),
                       MessageIcon::Error);
        return false;
    }
    QByteArray cpu;
    if (!prog.ReadFlash(cpu, true)) {
        prompter->tell(kCaptionError, prog.ErrorText(), MessageIcon::Error);
        return false;
    }
    QStringList folders{record.folder, QFileInfo(record.backup).absolutePath()};
    const QList<QByteArray> firmwares = knownServiceFirmwares(platform_, folders);
    bool allBackup = true;
    bool foreign = false;
    for (int p = 0; p < kPages; ++p) {
        const bool backupPage = pageOf(cpu, p) == pageOf(program, p);
        allBackup = allBackup && backupPage;
        if (!backupPage && !partOf(pageOf(cpu, p), pageOf(program, p)) &&
            !partOfFirmware(firmwares, cpu, p))
            foreign = true;
    }
    QString error;
    if (allBackup) {
        // Written back already; only the record was left.
        if (!removeRecord(record.path, error))
            tellRecordLeft(error);
        return true;
    }
    if (foreign) {
        const QString question =
            QStringLiteral("В ККМ другая программа: ЦП ККМ содержит не сервисное ПО и не "
                           "программу, сохранённую незавершённой командой.\r\nВозможно, "
                           "подключена другая ККМ, или в ККМ записана новая программа.\r\n%1\r\n"
                           "\r\nЭта программа в ККМ не записывается. Отложить файл (он "
                           "сохранится под другим именем) и больше не предлагать его?")
                .arg(offerText(record));
        if (!prompter->ask(kCaptionAsk, question, MessageIcon::Warning)) {
            prompter->tell(
                QStringLiteral("Информация"),
                QStringLiteral("Команда не выполнена, в ККМ ничего не записано; файл %1 "
                               "остаётся.\r\nЕсли программа сохранена с другой ККМ, подключите "
                               "ту ККМ и повторите команду: программа будет записана обратно. "
                               "Если эта ККМ должна работать со своей программой, повторите "
                               "команду и ответьте \"Да\": файл будет отложен.")
                    .arg(native(record.backup)),
                MessageIcon::Information);
            return false;
        }
        if (!setAside(record, error)) {
            prompter->tell(kCaptionError, error, MessageIcon::Error);
            return false;
        }
        return true;
    }
    const QString question =
        QStringLiteral("Предыдущая команда не была завершена: ККМ осталась без своей программы.\r\n"
                       "%1\r\n\r\nЗаписать её обратно в ККМ перед выполнением команды?\r\n(При "
                       "ответе \"Нет\" команда не выполняется.)")
            .arg(offerText(record));
    if (!prompter->ask(kCaptionAsk, question, MessageIcon::Question))
        return false;
    if (restoring)
        restoring(true);
    const bool ok = writeAndCheck(record, program, prog, error);
    if (restoring)
        restoring(false);
    if (!ok) {
        prompter->tell(kCaptionError, error, MessageIcon::Error);
        return false;
    }
    return true;
}

bool CpuBackupGuard::settlePending(T52TRProg& prog, const std::function<void(bool)>& restoring) {
    const QList<Record> records = pendingRecords(platform_);
    if (records.isEmpty())
        return true;
    if (!platform_.prompter)
        return false;
    for (const Record& record : records) {
        if (!settleOne(record, prog, restoring))
            return false;
    }
    return true;
}

QString CpuBackupGuard::recordText(const QByteArray& cpu) const {
    QStringList lines{QStringLiteral("[%1]").arg(kSection)};
    auto add = [&lines](const QString& key, const QString& value) {
        if (!value.isEmpty())
            lines << key + QLatin1Char('=') + value;
    };
    add(kKeyBackup, backupPath());
    add(kKeySize, QString::number(cpu.size()));
    add(kKeySha1, sha1Hex(cpu));
    add(kKeyProgram, settings_.program);
    add(kKeyModel, settings_.model);
    add(kKeyTime, keptAt_.toString(Qt::ISODate));
    add(kKeyFolder, QDir(platform_.programFolder).absolutePath());
    add(kKeyNetwork, networkNumber_);
    add(kKeyRegister, registerNumber_);
    lines << QString();
    return lines.join(QStringLiteral("\r\n"));
}

void CpuBackupGuard::noteRegister(const QString& networkNumber, const QString& registerNumber) {
    networkNumber_ = networkNumber;
    registerNumber_ = registerNumber;
    if (!QFileInfo::exists(recordPath()) || keptCpu_.isEmpty())
        return;
    QString reason;
    // The record without the numbers still serves: a failure here costs only what it shows.
    writeChecked(recordPath(), recordText(keptCpu_).toUtf8(), reason);
}

bool CpuBackupGuard::keep(const QByteArray& cpu, QString& error) {
    previousSaved_ = false;
    if (restorePending()) {
        error = QStringLiteral("Программа ЦП ККМ, сохранённая в файле %1, ещё не записана обратно "
                               "в ККМ.")
                    .arg(nativeBackupPath());
        return false;
    }
    if (cpu.size() != kCpuSize) {
        error = T52TRProg::errorText(ErrAnswer);
        return false;
    }
    const CpuContent content = classify(cpu, platform_);
    if (content == CpuContent::Erased || content == CpuContent::ServiceFirmware) {
        error = noRegisterProgramText();
        return false;
    }
    if (!ensureFolder(stateFolderOf(platform_))) {
        error = QStringLiteral("Не удалось создать папку %1").arg(native(stateFolderOf(platform_)));
        return false;
    }

    // An earlier backup that cannot be read is left to itself if the load fails untouched.
    previous_.reset();
    previousKnown_ = true;
    if (QFileInfo::exists(backupPath())) {
        QByteArray old;
        previousKnown_ = readWholeFile(backupPath(), &old);
        if (previousKnown_)
            previous_ = old;
    }

    QString reason;
    if (!writeChecked(backupPath(), cpu, reason)) {
        error = QStringLiteral("Не удалось сохранить программу ККМ в файл %1: %2")
                    .arg(nativeBackupPath(), reason);
        previousSaved_ = true;
        putPreviousBack();
        return false;
    }
    keptAt_ = QDateTime::currentDateTime();
    keptCpu_ = cpu;
    if (!writeChecked(recordPath(), recordText(cpu).toUtf8(), reason)) {
        error = QStringLiteral("Не удалось записать файл %1: %2").arg(native(recordPath()), reason);
        previousSaved_ = true;
        putPreviousBack();
        return false;
    }
    previousSaved_ = true;
    return true;
}

void CpuBackupGuard::putPreviousBack() {
    if (!previousSaved_)
        return;
    previousSaved_ = false;
    // A record left behind here describes the program still in the CPU: the next command finds
    // every page the backup's and removes it.
    QString ignored;
    removeRecord(recordPath(), ignored);
    if (previous_)
        writeFileAtomic(backupPath(), *previous_, nullptr, FileAccess::OwnerOnly);
    else if (previousKnown_)
        QFile::remove(backupPath());
    previous_.reset();
}

bool CpuBackupGuard::loadServiceFirmware(T52TRProg& prog, const QByteArray& firmware,
                                         QString& error) {
    if (prog.WriteFlash(firmware, true)) {
        previousSaved_ = false;
        previous_.reset();
        return true;
    }
    error = prog.ErrorText();
    if (!prog.FlashTouched()) {
        // The CPU still holds its program: nothing is pending.
        putPreviousBack();
        return false;
    }
    previousSaved_ = false;
    previous_.reset();
    error += noProgramNote();
    return false;
}

bool CpuBackupGuard::swapIn(T52TRProg& prog, const QByteArray& firmware, QString& error,
                            const std::function<void()>& loading) {
    if (!noteServiceFirmware(platform_, firmware, error))
        return false;
    QByteArray cpu;
    if (!prog.ReadFlash(cpu, true)) {
        error = prog.ErrorText();
        return false;
    }
    if (!keep(cpu, error))
        return false;
    if (loading)
        loading();
    return loadServiceFirmware(prog, firmware, error);
}

bool CpuBackupGuard::writeBack(T52TRProg& prog, QString& error, bool keepFile) {
    QString path = recordPath();
    if (!QFileInfo::exists(path)) {
        const QString legacy = backupPath() + kLegacySuffix;
        if (QFileInfo::exists(legacy))
            path = legacy;
    }
    // This command's own backup, whatever name the record gives it.
    Record own = readRecord(path, QString());
    own.backup = backupPath();
    QByteArray program;
    QString reason;
    const Kept kept = loadKept(own, program, reason);
    if (kept != Kept::Ok) {
        error = keptProblemText(own, kept, reason, false);
        return false;
    }
    if (!writeAndCheck(own, program, prog, error))
        return false;
    keptCpu_.clear();
    if (!settings_.keepBackup && !keepFile)
        QFile::remove(backupPath());
    return true;
}

bool CpuBackupGuard::programReplaced(const Platform& platform, QString* error) {
    bool all = true;
    for (const Record& record : pendingRecords(platform)) {
        QString why;
        if (!removeRecord(record.path, why)) {
            all = false;
            if (error)
                *error = why;
        }
    }
    return all;
}

} // namespace kkm
