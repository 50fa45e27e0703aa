#include "core/cpubackup/CpuBackupGuard.h"

#include "core/text/IniFile.h"
#include "core/text/TextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kkm {

namespace {

const QString kCaptionError = QStringLiteral("Ошибка");
const QString kCaptionAsk = QStringLiteral("Подтверждение");
const QString kRecordSuffix = QStringLiteral(".pending");
const QString kSection = QStringLiteral("Restore");
const QString kKeyBackup = QStringLiteral("Backup");
const QString kKeySize = QStringLiteral("Size");
const QString kKeySha1 = QStringLiteral("SHA1");

constexpr int kCpuSize = T52TRProg::kFlashSize;
constexpr int kPageSize = T52TRProg::kPageSize;

// The service firmwares of the suite, as the programs keep them in the program folder.
const QStringList& serviceFirmwareFiles() {
    static const QStringList names{QStringLiteral("kia.052"), QStringLiteral("kia52tr.052"),
                                   QStringLiteral("kia52tr_01.052"),
                                   QStringLiteral("kia_velq47.052")};
    return names;
}

QString sha1Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

bool pageErased(QByteArrayView page) {
    for (char c : page) {
        if (static_cast<uint8_t>(c) != 0xFF)
            return false;
    }
    return true;
}

} // namespace

const QString& CpuBackupGuard::presetFiscalBackup() {
    static const QString name = QStringLiteral("Tempi.bin");
    return name;
}

const QString& CpuBackupGuard::deskBackup() {
    static const QString name = QStringLiteral("Temps.bin");
    return name;
}

CpuBackupGuard::CpuBackupGuard(const Platform& platform, Settings settings)
    : platform_(platform), settings_(std::move(settings)) {}

QString CpuBackupGuard::backupPath() const {
    return QDir(platform_.programFolder).filePath(settings_.backupFile);
}

QString CpuBackupGuard::recordPath() const {
    return backupPath() + kRecordSuffix;
}

QString CpuBackupGuard::nativeBackupPath() const {
    return QDir::toNativeSeparators(backupPath());
}

bool CpuBackupGuard::restorePending() const {
    return QFileInfo::exists(recordPath());
}

QString CpuBackupGuard::noProgramNote() const {
    return QStringLiteral("\r\n\r\nВ ККМ нет работоспособной программы. Программа ЦП ККМ сохранена "
                          "в файле %1;\r\nследующая команда предложит записать её обратно в ККМ.")
        .arg(nativeBackupPath());
}

QString CpuBackupGuard::noRegisterProgramText() const {
    return QStringLiteral("В ККМ нет работоспособной программы: в ЦП ККМ сервисное ПО или стёртая "
                          "память.\r\nЗапишите программу ККМ %1.")
        .arg(settings_.programWriter);
}

bool CpuBackupGuard::holdsNoRegisterProgram(const QByteArray& cpu, const QString& programFolder) {
    if (cpu.size() != kCpuSize)
        return false;
    const QByteArrayView view(cpu);
    bool erased = true;
    for (int p = 0; p < kCpuSize / kPageSize && erased; ++p)
        erased = pageErased(view.sliced(p * kPageSize, kPageSize));
    if (erased)
        return true;
    for (const QString& name : serviceFirmwareFiles()) {
        QByteArray fw;
        if (!readWholeFile(QDir(programFolder).filePath(name), &fw) || fw.isEmpty() ||
            fw.size() > kCpuSize)
            continue;
        // A shorter firmware goes into the CPU padded with 00h.
        fw.append(QByteArray(kCpuSize - fw.size(), '\0'));
        bool all = true;
        for (int p = 0; p < kCpuSize / kPageSize && all; ++p) {
            const QByteArrayView page = view.sliced(p * kPageSize, kPageSize);
            all = pageErased(page) || page == QByteArrayView(fw).sliced(p * kPageSize, kPageSize);
        }
        if (all)
            return true;
    }
    return false;
}

CpuBackupGuard::Kept CpuBackupGuard::loadKept(QByteArray& program, QString& reason) const {
    if (!restorePending())
        return Kept::NoRecord;
    if (!QFileInfo(backupPath()).isFile())
        return Kept::Missing;
    const IniFile record(recordPath());
    const QString sha1 = record.ReadString(kSection, kKeySha1, QString());
    if (!readWholeFile(backupPath(), &program, &reason))
        return Kept::Damaged;
    if (program.size() != kCpuSize ||
        record.ReadInteger(kSection, kKeySize, -1) != int(program.size()) ||
        sha1.compare(sha1Hex(program), Qt::CaseInsensitive) != 0) {
        reason.clear();
        return Kept::Damaged;
    }
    return Kept::Ok;
}

QString CpuBackupGuard::keptProblemText(Kept kept, const QString& reason) const {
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
    return QStringLiteral("Предыдущая команда не была завершена: ККМ осталась без своей программы,"
                          "\r\nно файл %1 с программой ЦП ККМ %2.\r\nЗапишите программу ККМ %3.")
        .arg(nativeBackupPath(), text, settings_.programWriter);
}

void CpuBackupGuard::clearRecord() const {
    QFile::remove(recordPath());
}

bool CpuBackupGuard::settlePending(const std::function<bool(QString& error)>& writeBack) {
    if (!restorePending())
        return true;
    Prompter* prompter = platform_.prompter;
    if (!prompter)
        return false;
    QByteArray program;
    QString reason;
    const Kept kept = loadKept(program, reason);
    if (kept != Kept::Ok) {
        prompter->tell(kCaptionError, keptProblemText(kept, reason), MessageIcon::Error);
        return false;
    }
    const QString question =
        QStringLiteral("Предыдущая команда не была завершена: ККМ осталась без своей программы."
                       "\r\nПрограмма ЦП ККМ сохранена в файле %1.\r\n\r\nЗаписать её обратно в "
                       "ККМ перед выполнением команды?\r\n(При ответе \"Нет\" команда не "
                       "выполняется.)")
            .arg(nativeBackupPath());
    if (!prompter->ask(kCaptionAsk, question, MessageIcon::Question))
        return false;
    QString error;
    if (!writeBack(error)) {
        prompter->tell(kCaptionError, error, MessageIcon::Error);
        return false;
    }
    return true;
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
    if (holdsNoRegisterProgram(cpu, platform_.programFolder)) {
        error = noRegisterProgramText();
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
    if (!writeFileAtomic(backupPath(), cpu, &reason)) {
        error = QStringLiteral("Не удалось сохранить программу ККМ в файл %1: %2")
                    .arg(nativeBackupPath(), reason);
        return false;
    }
    const QString record = QStringList{QStringLiteral("[%1]").arg(kSection),
                                       kKeyBackup + QLatin1Char('=') + settings_.backupFile,
                                       kKeySize + QLatin1Char('=') + QString::number(cpu.size()),
                                       kKeySha1 + QLatin1Char('=') + sha1Hex(cpu), QString()}
                               .join(QLatin1Char('\n'));
    if (!writeTextFileAtomic(recordPath(), record, &reason)) {
        error = QStringLiteral("Не удалось записать файл %1: %2")
                    .arg(QDir::toNativeSeparators(recordPath()), reason);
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
    clearRecord();
    if (previous_)
        writeFileAtomic(backupPath(), *previous_);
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

bool CpuBackupGuard::writeBack(T52TRProg& prog, QString& error, bool keepFile) {
    QByteArray program;
    QString reason;
    const Kept kept = loadKept(program, reason);
    if (kept != Kept::Ok) {
        error = keptProblemText(kept, reason);
        return false;
    }
    if (!prog.WriteFlash(program, true)) {
        error = prog.ErrorText() + noProgramNote();
        return false;
    }
    clearRecord();
    if (!settings_.keepBackup && !keepFile)
        QFile::remove(backupPath());
    return true;
}

void CpuBackupGuard::programReplaced(const QString& programFolder) {
    for (const QString& name : {presetFiscalBackup(), deskBackup()})
        QFile::remove(QDir(programFolder).filePath(name) + kRecordSuffix);
}

} // namespace kkm
