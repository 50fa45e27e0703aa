#include "core/cpubackup/CpuBackupGuard.h"

#include "core/text/TextFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kkm {

namespace {

const QString kCaptionError = QStringLiteral("Ошибка");
const QString kCaptionAsk = QStringLiteral("Подтверждение");
const QString kCaptionInfo = QStringLiteral("Информация");
const QString kCaptionWarning = QStringLiteral("Предупреждение");
const QString kNothingWritten =
    QStringLiteral("Эта команда не выполнена, в ККМ ничего не записано.");
const QString kRecordPrefix = QStringLiteral("restore-");
const QString kRecordSuffix = QStringLiteral(".pending");
const QString kLockSuffix = QStringLiteral(".lock");
// The records of the guard before the suite had its state folder: beside the backup.
const QString kLegacySuffix = QStringLiteral(".pending");
const QString kFirmwareFolder = QStringLiteral("service-firmware");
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

constexpr int kCpuSize = T52TRProg::kFlashSize;
constexpr int kPageSize = T52TRProg::kPageSize;
constexpr int kPages = kCpuSize / kPageSize;
// A record holds a few hundred bytes; anything much longer is no record of the guard.
constexpr qint64 kMaxRecordSize = 16 * 1024;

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

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString timeText(const QDateTime& time) {
    return time.toString(Qt::ISODateWithMs);
}

QString noteFor(const QString& backupPath) {
    return QStringLiteral("\r\n\r\nВ ККМ нет работоспособной программы. Программа ЦП ККМ сохранена "
                          "в файле %1;\r\nследующая команда предложит записать её обратно в ККМ.")
        .arg(native(backupPath));
}

// --- page classes --------------------------------------------------------------------------------

QByteArrayView pageOf(const QByteArray& image, int page) {
    return QByteArrayView(image).sliced(page * kPageSize, kPageSize);
}

bool allBytes(QByteArrayView bytes, uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [value](char c) { return static_cast<uint8_t>(c) == value; });
}

bool pageErased(QByteArrayView page) {
    return allBytes(page, 0xFF);
}

// All 00h or all FFh: such a page proves nothing but itself.
bool pageBlank(QByteArrayView page) {
    return allBytes(page, 0x00) || allBytes(page, 0xFF);
}

// On its way from erased to `target`: a write cut in the middle of the page, or one that did not
// take, leaves bits erased (1) where the target has 0, never the other way.
bool onItsWay(QByteArrayView page, QByteArrayView target) {
    for (qsizetype i = 0; i < page.size(); ++i) {
        const auto t = static_cast<uint8_t>(target[i]);
        if ((static_cast<uint8_t>(page[i]) & t) != t)
            return false;
    }
    return true;
}

// The CPU's page may be `target` or a write of it that did not end: equal to it, or on its way
// to it when the target is no blank page.
bool vouchesFor(QByteArrayView target, QByteArrayView page) {
    return page == target || (!pageBlank(target) && onItsWay(page, target));
}

// A service firmware as it goes into the CPU (padded with 00h to 8 KB) and its real length: up to
// its last byte that is not 00h, since a shorter file and its padding look alike.
struct KnownFirmware {
    QByteArray bytes;
    int length = 0;
};

KnownFirmware knownFirmware(const QByteArray& padded) {
    int length = int(padded.size());
    while (length > 0 && padded.at(length - 1) == 0)
        --length;
    return {padded, length};
}

// The CPU's page is that page of `fw`: equal to it (its padding too, which proves only itself), or
// within the firmware's real length on its way to it, the padding of that page written or still
// erased.
bool firmwareAccounts(const KnownFirmware& fw, const QByteArray& cpu, int page) {
    const QByteArrayView target = pageOf(fw.bytes, page);
    const QByteArrayView p = pageOf(cpu, page);
    if (p == target)
        return true;
    const int start = page * kPageSize;
    if (start >= fw.length || pageBlank(target))
        return false;
    const int real = std::min(kPageSize, fw.length - start);
    const QByteArrayView tail = p.sliced(real);
    return onItsWay(p.first(real), target.first(real)) &&
           std::all_of(tail.begin(), tail.end(),
                       [](char c) { return c == 0 || static_cast<uint8_t>(c) == 0xFF; });
}

// --- files ---------------------------------------------------------------------------------------

// A firmware as it goes into the CPU: padded with 00h to 8 KB.
QByteArray padded(QByteArray fw) {
    fw.append(QByteArray(kCpuSize - fw.size(), '\0'));
    return fw;
}

// Writes `bytes` owner-only and reads them back. `replaced` tells whether the file was replaced
// (a write that fails leaves the old file as it was; one that reads back wrong does not).
bool writeChecked(const QString& path, const QByteArray& bytes, QString& reason,
                  bool* replaced = nullptr) {
    if (replaced)
        *replaced = false;
    if (!writeFileAtomic(path, bytes, &reason, FileAccess::OwnerOnly))
        return false;
    if (replaced)
        *replaced = true;
    QByteArray back;
    if (!readWholeFile(path, &back, &reason))
        return false;
    if (back != bytes) {
        reason = QStringLiteral("прочитанный файл отличается от записанного");
        return false;
    }
    return true;
}

// Removes a file through the platform; a missing one is no failure.
bool removeFile(const Platform& platform, const QString& path, QString& error) {
    int err = 0;
    if (platform.removeFile) {
        err = platform.removeFile(path);
    } else if (::unlink(QFile::encodeName(path).constData()) != 0) {
        err = errno;
    }
    if (err == 0 || err == ENOENT)
        return true;
    error =
        QStringLiteral("Не удалось удалить файл %1: %2").arg(native(path), fileErrorReason(err));
    return false;
}

// A name beside `path` for a file set aside: base-yyyyMMdd-HHmmss[-n].suffix, free with its ".txt".
QString datedName(const QString& path) {
    const QFileInfo info(path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0;; ++n) {
        const QString target = info.dir().filePath(
            QStringLiteral("%1-%2%3.%4")
                .arg(info.completeBaseName(), stamp,
                     n == 0 ? QString() : QStringLiteral("-%1").arg(n), info.suffix()));
        if (!QFileInfo::exists(target) && !QFileInfo::exists(target + QStringLiteral(".txt")))
            return target;
    }
}

// --- the state folder ----------------------------------------------------------------------------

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

// A folder of the guard: this user's alone (0700). Made so when missing and `make`; corrected when
// others may use it; false with `error` when it is another user's, no folder, or cannot be made
// or corrected.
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

// The suite's state folder, when the platform has one (the program folder that serves otherwise
// is left as it is).
bool stateFolderReady(const Platform& platform, bool make, QString& error) {
    return platform.stateFolder.isEmpty() || folderReady(platform.stateFolder, make, error);
}

bool removeRecord(const Platform& platform, const QString& path, QString& error) {
    if (!QFileInfo::exists(path))
        return true;
    return removeFile(platform, path, error);
}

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

QString lockPathOf(const QString& recordPath) {
    QString path = recordPath;
    if (path.endsWith(kRecordSuffix))
        path.chop(kRecordSuffix.size());
    return path + kLockSuffix;
}

} // namespace

// --- the lock ------------------------------------------------------------------------------------

// An exclusive flock on a lock file that stays in the state folder (a lock file that went away
// could be locked by two commands at once). It is taken on a description of its own, so that two
// guards of one process exclude each other as two processes do, and the kernel drops it with the
// process. The holder writes who it is into the file, for the others' messages.
class CpuBackupGuard::Lock {
public:
    enum class Result { Taken, Busy, Failed };

    ~Lock() { release(); }

    // `info`: what the holder wrote (Busy), or why the lock could not be taken (Failed).
    Result take(const QString& path, const QByteArray& holder, QString& info) {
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
            if (err == EWOULDBLOCK) {
                char text[512];
                const ssize_t n = ::pread(fd, text, sizeof text, 0);
                info = n > 0 ? QString::fromUtf8(text, n) : QString();
            } else {
                info = QStringLiteral("Не удалось открыть файл %1: %2")
                           .arg(native(path), fileErrorReason(err));
            }
            ::close(fd);
            return err == EWOULDBLOCK ? Result::Busy : Result::Failed;
        }
        fd_ = fd;
        // Who holds it serves only the others' messages: a write that fails costs only that.
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, holder.constData(), holder.size(), 0) < 0)
            info.clear();
        return Result::Taken;
    }

    void release() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// --- the record store ----------------------------------------------------------------------------

struct CpuBackupGuard::Record {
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
    QString network;
    QString registerNumber;
};

CpuBackupGuard::Record CpuBackupGuard::readRecord(const QString& path, const QString& lock,
                                                  const QString& legacyFolder) {
    Record r;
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
    if (r.backup.isEmpty() || r.size < 0 || r.sha1.isEmpty())
        r.problem =
            bytes.trimmed().isEmpty() ? QStringLiteral("пуста") : QStringLiteral("повреждена");
    return r;
}

QByteArray CpuBackupGuard::recordBytes(const Record& r) {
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
    lines << QString();
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

// --- the guard -----------------------------------------------------------------------------------

const QString& CpuBackupGuard::presetFiscalBackup() {
    static const QString name = QStringLiteral("Tempi.bin");
    return name;
}

const QString& CpuBackupGuard::deskBackup() {
    static const QString name = QStringLiteral("Temps.bin");
    return name;
}

QString CpuBackupGuard::modelName(Model model) {
    switch (model) {
    case Model::Tr52:
        return QStringLiteral("52TR");
    case Model::Tr52_01:
        return QStringLiteral("52TR-01");
    case Model::Q47:
        break;
    }
    return QStringLiteral("Q47");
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

CpuBackupGuard::~CpuBackupGuard() = default;

void CpuBackupGuard::endCommand() {
    lock_.reset();
    keptCpu_.clear();
    networkNumber_.clear();
    registerNumber_.clear();
    previous_.reset();
    previousSaved_ = false;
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

namespace {

QList<KnownFirmware> knownServiceFirmwares(const Platform& platform, const QStringList& folders) {
    QList<KnownFirmware> out;
    auto add = [&out](QByteArray fw) {
        if (fw.isEmpty() || fw.size() > kCpuSize)
            return;
        fw = padded(fw);
        if (std::none_of(out.begin(), out.end(),
                         [&fw](const KnownFirmware& k) { return k.bytes == fw; }))
            out.append(knownFirmware(fw));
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
    const QDir kept(QDir(CpuBackupGuard::stateFolderOf(platform)).filePath(kFirmwareFolder));
    for (const QString& name : kept.entryList({QStringLiteral("*.052")}, QDir::Files)) {
        QByteArray fw;
        if (readWholeFile(kept.filePath(name), &fw))
            add(fw);
    }
    return out;
}

} // namespace

bool CpuBackupGuard::noteServiceFirmware(const Platform& platform, const QByteArray& firmware,
                                         QString& error) {
    const QString folder = QDir(stateFolderOf(platform)).filePath(kFirmwareFolder);
    const QString path = QDir(folder).filePath(sha1Hex(firmware).left(16) + QStringLiteral(".052"));
    if (!stateFolderReady(platform, true, error) || !folderReady(folder, true, error))
        return false;
    QByteArray existing;
    if (readWholeFile(path, &existing) && existing == firmware)
        return true;
    QString reason;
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
    const QList<KnownFirmware> firmwares = knownServiceFirmwares(platform, {});
    int erased = 0;
    int firmware = 0; // pages of a service firmware that are not all 00h
    int other = 0;
    for (int p = 0; p < kPages; ++p) {
        const QByteArrayView page = pageOf(cpu, p);
        if (pageErased(page))
            ++erased;
        else if (std::any_of(firmwares.begin(), firmwares.end(),
                             [&](const KnownFirmware& fw) { return pageOf(fw.bytes, p) == page; }))
            firmware += allBytes(page, 0x00) ? 0 : 1;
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

QList<CpuBackupGuard::Record> CpuBackupGuard::pendingRecords(const Platform& platform) {
    QList<Record> out;
    const QDir state(stateFolderOf(platform));
    for (const QString& name :
         state.entryList({kRecordPrefix + QLatin1Char('*') + kRecordSuffix}, QDir::Files)) {
        const QString path = state.filePath(name);
        out.append(readRecord(path, lockPathOf(path), QString()));
    }
    for (const QString& backup : {presetFiscalBackup(), deskBackup()}) {
        const QString backupPath = QDir(platform.programFolder).filePath(backup);
        const QString legacy = backupPath + kLegacySuffix;
        if (QFileInfo(legacy).isFile())
            out.append(readRecord(legacy, lockPathOf(recordPathFor(platform, backupPath)),
                                  platform.programFolder));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Record& a, const Record& b) { return a.time < b.time; });
    return out;
}

CpuBackupGuard::Kept CpuBackupGuard::loadKept(const Record& record, QByteArray& program,
                                              QString& reason) {
    reason.clear();
    if (!record.problem.isEmpty())
        return Kept::Damaged;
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
    const QString start = cut ? QStringLiteral("Предыдущая команда не была завершена, но ")
                              : QStringLiteral("Программа ЦП ККМ не записана обратно: ");
    const QString end =
        QStringLiteral(".\r\nЗапишите программу ККМ %1.").arg(settings_.programWriter);
    if (!record.problem.isEmpty())
        return start +
               QStringLiteral("запись %1 о программе ЦП ККМ %2")
                   .arg(native(record.path), record.problem) +
               end;
    QString text;
    switch (kept) {
    case Kept::Missing:
        text = QStringLiteral("не найден");
        break;
    case Kept::Damaged:
    case Kept::Ok:
        text = reason.isEmpty() ? QStringLiteral("повреждён")
                                : QStringLiteral("не читается: %1").arg(reason);
        break;
    }
    return start +
           QStringLiteral("файл %1 с программой ЦП ККМ %2").arg(native(record.backup), text) + end;
}

QString CpuBackupGuard::offerText(const Record& r) {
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

namespace {

// Who holds a lock, as its holder wrote it.
QByteArray holderText(const QString& program, int port) {
    return QStringLiteral("%1=%2\r\n%3=%4\r\nPid=%5\r\n")
        .arg(kKeyProgram, program, kKeyPort)
        .arg(port)
        .arg(::getpid())
        .toUtf8();
}

// Another command holds the backup `backup`: which program, on which port (`holder`, else the
// record's).
QString busyText(const QString& backup, const QString& holder, const QString& recordProgram,
                 int recordPort) {
    QString program = recordProgram;
    int port = recordPort;
    for (const QString& line : holder.split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (l.startsWith(kKeyProgram + QLatin1Char('=')) && l.size() > kKeyProgram.size() + 1)
            program = l.mid(kKeyProgram.size() + 1);
        else if (l.startsWith(kKeyPort + QLatin1Char('=')) &&
                 l.mid(kKeyPort.size() + 1).toInt() > 0)
            port = l.mid(kKeyPort.size() + 1).toInt();
    }
    QString where = program.isEmpty() ? QStringLiteral("в другой программе")
                                      : QStringLiteral("в программе %1").arg(program);
    if (port > 0)
        where += QStringLiteral(", COM%1").arg(port);
    return QStringLiteral("С программой ЦП ККМ в файле %1 работает команда, которая выполняется "
                          "%2; дождитесь её завершения.\r\n%3")
        .arg(native(backup), where, kNothingWritten);
}

} // namespace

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
    if (!removeRecord(platform_, record.path, left))
        tellRecordLeft(left);
    return true;
}

bool CpuBackupGuard::setAside(const Record& record, const QByteArray& program,
                              QString& error) const {
    // The copy and its record first, then the record goes, then the file: a step that fails
    // leaves the pending restore as it was.
    const QString target = datedName(record.backup);
    const QString text = target + QStringLiteral(".txt");
    Record aside = record;
    aside.backup = target;
    QString reason;
    if (!writeChecked(target, program, reason) || !writeChecked(text, recordBytes(aside), reason)) {
        error =
            QStringLiteral("Не удалось отложить файл %1: %2").arg(native(record.backup), reason);
        QString ignored;
        removeFile(platform_, text, ignored);
        removeFile(platform_, target, ignored);
        return false;
    }
    if (!removeRecord(platform_, record.path, error)) {
        QString ignored;
        removeFile(platform_, text, ignored);
        removeFile(platform_, target, ignored);
        error += QStringLiteral(".\r\nФайл %1 не отложен.").arg(native(record.backup));
        return false;
    }
    QString left;
    const bool removed = removeFile(platform_, record.backup, left);
    if (platform_.prompter)
        platform_.prompter->tell(
            kCaptionInfo,
            QStringLiteral("Файл %1 отложен: он сохранён под именем %2 и больше не "
                           "предлагается для записи в ККМ.%3")
                .arg(native(record.backup), native(target),
                     removed ? QString() : QStringLiteral("\r\n") + left),
            MessageIcon::Information);
    return true;
}

QString CpuBackupGuard::otherRegisterReason(const Record& record) const {
    const QString own = modelName(settings_.model);
    if (!record.model.isEmpty() && record.model != own)
        return QStringLiteral("Программа ЦП ККМ сохранена с ККМ другой модели: %1, а эта программа "
                              "работает с ККМ модели %2.")
            .arg(record.model, own);
    if (!networkNumber_.isEmpty() && !record.network.isEmpty() && record.network != networkNumber_)
        return QStringLiteral("Программа ЦП ККМ сохранена с другой ККМ: её сетевой номер %1, а у "
                              "подключённой ККМ сетевой номер %2.")
            .arg(record.network, networkNumber_);
    return {};
}

bool CpuBackupGuard::offerSetAside(const Record& record, const QByteArray& program,
                                   const QString& why) {
    Prompter* prompter = platform_.prompter;
    const QString question = QStringLiteral("%1\r\n%2\r\n\r\nЭта программа в ККМ не записывается. "
                                            "Отложить файл (он сохранится под другим именем) и "
                                            "больше не предлагать его?")
                                 .arg(why, offerText(record));
    if (!prompter->ask(kCaptionAsk, question, MessageIcon::Warning)) {
        const QString back =
            record.model.isEmpty() || record.model == modelName(settings_.model)
                ? QStringLiteral("Если программа сохранена с другой ККМ, подключите ту ККМ и "
                                 "повторите команду: программа будет записана обратно.")
                : QStringLiteral("Программу ККМ модели %1 записывает обратно программа для этой "
                                 "модели.")
                      .arg(record.model);
        prompter->tell(kCaptionInfo,
                       QStringLiteral("Команда не выполнена, в ККМ ничего не записано; файл %1 "
                                      "остаётся.\r\n%2 Если эта ККМ должна работать со своей "
                                      "программой, повторите команду и ответьте \"Да\": файл "
                                      "будет отложен.")
                           .arg(native(record.backup), back),
                       MessageIcon::Information);
        return false;
    }
    QString error;
    if (!setAside(record, program, error)) {
        prompter->tell(kCaptionError, error, MessageIcon::Error);
        return false;
    }
    return true;
}

bool CpuBackupGuard::settleOne(const Record& listed, T52TRProg& prog,
                               const std::function<void(bool)>& restoring) {
    Prompter* prompter = platform_.prompter;
    if (lock_ && listed.lock == lockPathOf(recordPath()))
        return true; // this command's own
    // The restore is this command's while it settles it; one that another command holds is
    // left to that command.
    Lock lock;
    QString info;
    switch (lock.take(listed.lock, holderText(settings_.program, port_), info)) {
    case Lock::Result::Taken:
        break;
    case Lock::Result::Busy:
        prompter->tell(kCaptionError,
                       busyText(listed.backup.isEmpty() ? listed.path : listed.backup, info,
                                listed.program, listed.port),
                       MessageIcon::Error);
        return false;
    case Lock::Result::Failed:
        prompter->tell(kCaptionError, info + QStringLiteral("\r\n") + kNothingWritten,
                       MessageIcon::Error);
        return false;
    }
    // Read again under the lock: the command that held it may have ended the restore.
    const Record record = readRecord(listed.path, listed.lock, listed.legacyFolder);
    if (!record.found)
        return true;
    QByteArray program;
    QString reason;
    const Kept kept = loadKept(record, program, reason);
    if (kept != Kept::Ok) {
        prompter->tell(kCaptionError, keptProblemText(record, kept, reason, true),
                       MessageIcon::Error);
        return false;
    }
    // A record of another model or network number is never written, whatever the CPU holds.
    const QString other = otherRegisterReason(record);
    if (!other.isEmpty())
        return offerSetAside(record, program, other);

    QByteArray cpu;
    if (!prog.ReadFlash(cpu, true)) {
        prompter->tell(kCaptionError, prog.ErrorText(), MessageIcon::Error);
        return false;
    }
    const QList<KnownFirmware> firmwares =
        knownServiceFirmwares(platform_, {record.folder, QFileInfo(record.backup).absolutePath()});
    bool allBackup = true;
    bool foreign = false;
    for (int p = 0; p < kPages; ++p) {
        const QByteArrayView page = pageOf(cpu, p);
        allBackup = allBackup && page == pageOf(program, p);
        if (!pageErased(page) && !vouchesFor(pageOf(program, p), page) &&
            std::none_of(firmwares.begin(), firmwares.end(),
                         [&](const KnownFirmware& fw) { return firmwareAccounts(fw, cpu, p); }))
            foreign = true;
    }
    QString error;
    if (allBackup) {
        // Written back already; only the record was left.
        if (!removeRecord(platform_, record.path, error))
            tellRecordLeft(error);
        return true;
    }
    if (foreign)
        return offerSetAside(
            record, program,
            QStringLiteral("В ККМ другая программа: ЦП ККМ содержит не сервисное ПО и не "
                           "программу, сохранённую незавершённой командой.\r\nВозможно, "
                           "подключена другая ККМ, или в ККМ записана новая программа."));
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
    port_ = prog.PortNumber;
    QString error;
    if (!stateFolderReady(platform_, false, error)) {
        if (platform_.prompter)
            platform_.prompter->tell(kCaptionError, error, MessageIcon::Error);
        return false;
    }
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

CpuBackupGuard::Record CpuBackupGuard::ownRecord(const QString& backup,
                                                 const QByteArray& cpu) const {
    Record r;
    r.backup = backup;
    r.size = int(cpu.size());
    r.sha1 = sha1Hex(cpu);
    r.program = settings_.program;
    r.port = port_;
    r.model = modelName(settings_.model);
    r.timeText = timeText(keptAt_);
    r.folder = QDir(platform_.programFolder).absolutePath();
    r.network = networkNumber_;
    r.registerNumber = registerNumber_;
    return r;
}

void CpuBackupGuard::noteRegister(const QString& networkNumber, const QString& registerNumber) {
    networkNumber_ = networkNumber;
    registerNumber_ = registerNumber;
    if (!lock_ || keptCpu_.isEmpty())
        return;
    // Only this command's own record, as it wrote it, gets the numbers.
    if (isOwnRecord(readRecord(recordPath(), QString(), QString()))) {
        QString reason;
        // The record without the numbers still serves: a failure here costs only what it shows.
        writeChecked(recordPath(), recordBytes(ownRecord(backupPath(), keptCpu_)), reason);
    }
}

bool CpuBackupGuard::takeOwnLock(QString& error) {
    if (lock_)
        return true;
    if (!stateFolderReady(platform_, true, error))
        return false;
    auto lock = std::make_unique<Lock>();
    QString info;
    switch (lock->take(lockPathOf(recordPath()), holderText(settings_.program, port_), info)) {
    case Lock::Result::Taken:
        lock_ = std::move(lock);
        return true;
    case Lock::Result::Busy: {
        const Record held = readRecord(recordPath(), QString(), QString());
        error = busyText(backupPath(), info, held.program, held.port);
        return false;
    }
    case Lock::Result::Failed:
        break;
    }
    error = info;
    return false;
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
    if (!stateFolderReady(platform_, true, error))
        return false;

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
    bool replaced = false;
    if (!writeChecked(backupPath(), cpu, reason, &replaced)) {
        error = QStringLiteral("Не удалось сохранить программу ККМ в файл %1: %2")
                    .arg(nativeBackupPath(), reason);
        // A write refused whole left the earlier file as it was.
        previousSaved_ = replaced;
        const QString left = putPreviousBack();
        if (!left.isEmpty())
            error += QStringLiteral("\r\n") + left;
        return false;
    }
    previousSaved_ = true;
    keptAt_ = QDateTime::currentDateTime();
    keptCpu_ = cpu;
    if (!writeChecked(recordPath(), recordBytes(ownRecord(backupPath(), cpu)), reason)) {
        error = QStringLiteral("Не удалось записать файл %1: %2").arg(native(recordPath()), reason);
        const QString left = putPreviousBack();
        if (!left.isEmpty())
            error += QStringLiteral("\r\n") + left;
        return false;
    }
    return true;
}

QString CpuBackupGuard::putPreviousBack() {
    if (!previousSaved_)
        return {};
    previousSaved_ = false;
    keptCpu_.clear();
    const std::optional<QByteArray> previous = std::move(previous_);
    previous_.reset();
    QString error;
    // The record goes first: while it stays it describes the backup as it is now (the program
    // still in the CPU), which the next command finds back in the register and ends.
    if (!removeRecord(platform_, recordPath(), error))
        return error + QStringLiteral(".\r\nВ файле %1 оставлена программа, которая сейчас в ККМ: "
                                      "прежнее содержимое файла не восстановлено.")
                           .arg(nativeBackupPath());
    if (previous) {
        QString reason;
        if (!writeChecked(backupPath(), *previous, reason))
            return QStringLiteral("Не удалось восстановить прежнее содержимое файла %1: %2")
                .arg(nativeBackupPath(), reason);
    } else if (previousKnown_ && !removeFile(platform_, backupPath(), error)) {
        return error;
    }
    return {};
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
        const QString left = putPreviousBack();
        if (!left.isEmpty())
            error += QStringLiteral("\r\n") + left;
        return false;
    }
    previousSaved_ = false;
    previous_.reset();
    error += noProgramNote();
    return false;
}

bool CpuBackupGuard::swapIn(T52TRProg& prog, const QByteArray& firmware, QString& error,
                            const std::function<void()>& loading) {
    port_ = prog.PortNumber;
    if (!noteServiceFirmware(platform_, firmware, error) || !takeOwnLock(error))
        return false;
    QByteArray cpu;
    bool ok = prog.ReadFlash(cpu, true);
    if (!ok)
        error = prog.ErrorText();
    else if ((ok = keep(cpu, error))) {
        if (loading)
            loading();
        ok = loadServiceFirmware(prog, firmware, error);
    }
    // Nothing of this command is pending: the backup is free for the others.
    if (!ok && keptCpu_.isEmpty())
        lock_.reset();
    return ok;
}

bool CpuBackupGuard::isOwnRecord(const Record& record) const {
    return record.found && record.problem.isEmpty() &&
           QFileInfo(record.backup).absoluteFilePath() == backupPath() &&
           record.size == int(keptCpu_.size()) &&
           record.sha1.compare(sha1Hex(keptCpu_), Qt::CaseInsensitive) == 0 &&
           record.timeText == timeText(keptAt_);
}

QString CpuBackupGuard::keptChanged(bool recordOurs) {
    QString text =
        QStringLiteral("Программа ЦП ККМ не записана обратно: файл %1 или запись о нём %2 "
                       "изменены другой командой, и в них уже не та программа, которую сохранила "
                       "эта команда.")
            .arg(nativeBackupPath(), native(recordPath()));
    // What this command kept stays pending under a name of its own.
    const QString stray = datedName(backupPath());
    QString reason;
    if (!writeChecked(stray, keptCpu_, reason)) {
        text += QStringLiteral("\r\n\r\nВ ККМ нет работоспособной программы. Программу ЦП ККМ, "
                               "которую сохранила эта команда, не удалось записать в файл %1: "
                               "%2.\r\nЗапишите программу ККМ %3.")
                    .arg(native(stray), reason, settings_.programWriter);
    } else if (!writeChecked(recordPathFor(platform_, stray),
                             recordBytes(ownRecord(stray, keptCpu_)), reason)) {
        text += QStringLiteral("\r\n\r\nВ ККМ нет работоспособной программы. Программа ЦП ККМ "
                               "сохранена в файле %1, но запись о ней не сделана (%2): команды "
                               "не предложат её.\r\nЗапишите программу ККМ %3.")
                    .arg(native(stray), reason, settings_.programWriter);
    } else {
        // The record that is still this command's describes a file that holds something else
        // now: the restore moves to the new name.
        QString left;
        if (recordOurs && !removeRecord(platform_, recordPath(), left))
            text += QStringLiteral("\r\n") + left + QStringLiteral(".");
        text += noteFor(stray);
    }
    keptCpu_.clear();
    lock_.reset();
    return text;
}

bool CpuBackupGuard::writeBack(T52TRProg& prog, QString& error, bool keepFile) {
    port_ = prog.PortNumber;
    // This command kept nothing: a backup file is never written on its own.
    if (keptCpu_.isEmpty()) {
        error = QStringLiteral("Нет сохранённой программы ЦП ККМ для записи в ККМ");
        return false;
    }
    if (!takeOwnLock(error)) {
        error += noProgramNote();
        return false;
    }
    // Only what this command kept: the record and the backup as it wrote them.
    const Record own = readRecord(recordPath(), QString(), QString());
    const bool recordOurs = isOwnRecord(own);
    QByteArray onDisk;
    if (!recordOurs || !readWholeFile(backupPath(), &onDisk) || onDisk != keptCpu_) {
        error = keptChanged(recordOurs);
        return false;
    }
    if (!writeAndCheck(own, keptCpu_, prog, error))
        return false;
    keptCpu_.clear();
    lock_.reset();
    // A backup without its record is never written; one that cannot be removed costs nothing.
    if (!settings_.keepBackup && !keepFile) {
        QString ignored;
        removeFile(platform_, backupPath(), ignored);
    }
    return true;
}

bool CpuBackupGuard::programReplaced(const Platform& platform, QString* error) {
    QString why;
    // A state folder that is not this user's alone is not read; the commands that swap refuse it.
    if (!stateFolderReady(platform, false, why))
        return true;
    bool all = true;
    for (const Record& record : pendingRecords(platform)) {
        Lock lock;
        QString info;
        // A restore that a running command holds is that command's.
        if (lock.take(record.lock, holderText(QCoreApplication::applicationName(), 0), info) ==
            Lock::Result::Busy)
            continue;
        if (!removeRecord(platform, record.path, why)) {
            all = false;
            if (error)
                *error = why;
        }
    }
    return all;
}

} // namespace kkm
