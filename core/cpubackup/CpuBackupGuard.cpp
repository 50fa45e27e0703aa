#include "core/cpubackup/CpuBackupGuard.h"

#include "core/cpubackup/BackupFiles.h"
#include "core/cpubackup/CpuPages.h"
#include "core/cpubackup/RecordStore.h"
#include "core/cpubackup/ServiceFirmwares.h"
#include "core/cpubackup/StateFolder.h"
#include "core/text/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>

namespace kkm {

// The guard's rooms. This source comes last in its library, so that in a unity source the
// directive reaches no other.
using namespace cpubackup;

namespace {

QString noteFor(const QString& backupPath) {
    return QStringLiteral("\r\n\r\nВ ККМ нет работоспособной программы. Программа ЦП ККМ сохранена "
                          "в файле %1;\r\nследующая команда предложит записать её обратно в ККМ.")
        .arg(native(backupPath));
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

QString CpuBackupGuard::recordPath() const {
    return recordPathFor(platform_, backupPath());
}

QString CpuBackupGuard::nativeBackupPath() const {
    return native(backupPath());
}

bool CpuBackupGuard::restorePending() const {
    return QFileInfo::exists(recordPath()) || QFileInfo::exists(legacyRecordPath(backupPath()));
}

QString CpuBackupGuard::noProgramNote() const {
    return noteFor(backupPath());
}

QString CpuBackupGuard::noRegisterProgramText() const {
    return QStringLiteral("В ККМ нет работоспособной программы: в ЦП ККМ сервисное ПО или стёртая "
                          "память.\r\nЗапишите программу ККМ %1.")
        .arg(settings_.programWriter);
}

// --- pending restores ---------------------------------------------------------------------------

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

void CpuBackupGuard::tellRecordLeft(const QString& error) const {
    platform_.tell(
        caption::Warning,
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
        const int page = firstDifferentPage(back, program);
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
    platform_.tell(caption::Information,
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
    if (!prompter->ask(caption::Confirm, question, MessageIcon::Warning)) {
        const QString back =
            record.model.isEmpty() || record.model == modelName(settings_.model)
                ? QStringLiteral("Если программа сохранена с другой ККМ, подключите ту ККМ и "
                                 "повторите команду: программа будет записана обратно.")
                : QStringLiteral("Программу ККМ модели %1 записывает обратно программа для этой "
                                 "модели.")
                      .arg(record.model);
        prompter->tell(caption::Information,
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
        prompter->tell(caption::Error, error, MessageIcon::Error);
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
        prompter->tell(caption::Error,
                       busyText(listed.backup.isEmpty() ? listed.path : listed.backup, info,
                                listed.program, listed.port),
                       MessageIcon::Error);
        return false;
    case Lock::Result::Failed:
        prompter->tell(caption::Error, info + QStringLiteral("\r\n") + kNothingWritten,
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
        prompter->tell(caption::Error, keptProblemText(record, kept, reason, true),
                       MessageIcon::Error);
        return false;
    }
    // A record of another model or network number is never written, whatever the CPU holds.
    const QString other = otherRegisterReason(record);
    if (!other.isEmpty())
        return offerSetAside(record, program, other);

    QByteArray cpu;
    if (!prog.ReadFlash(cpu, true)) {
        prompter->tell(caption::Error, prog.ErrorText(), MessageIcon::Error);
        return false;
    }
    const QList<KnownFirmware> firmwares =
        knownServiceFirmwares(platform_, {record.folder, QFileInfo(record.backup).absolutePath()});
    const BackupPages pages = compareWithBackup(cpu, program, firmwares);
    QString error;
    if (pages.allBackup) {
        // Written back already; only the record was left.
        if (!removeRecord(platform_, record.path, error))
            tellRecordLeft(error);
        return true;
    }
    if (pages.foreign)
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
    if (!prompter->ask(caption::Confirm, question, MessageIcon::Question))
        return false;
    if (restoring)
        restoring(true);
    const bool ok = writeAndCheck(record, program, prog, error);
    if (restoring)
        restoring(false);
    if (!ok) {
        prompter->tell(caption::Error, error, MessageIcon::Error);
        return false;
    }
    return true;
}

bool CpuBackupGuard::settlePending(T52TRProg& prog, const std::function<void(bool)>& restoring) {
    port_ = prog.PortNumber;
    QString error;
    if (!stateFolderReady(platform_, false, error)) {
        platform_.tell(caption::Error, error, MessageIcon::Error);
        return false;
    }
    const QList<Record> records = pendingRecords(platform_);
    if (records.isEmpty())
        return true;
    if (!platform_.prompter)
        return false;
    // A record that an earlier build left beside its backup has its lock in the state folder,
    // which this user may not have yet.
    if (!stateFolderReady(platform_, true, error)) {
        platform_.prompter->tell(caption::Error, error, MessageIcon::Error);
        return false;
    }
    for (const Record& record : records) {
        if (!settleOne(record, prog, restoring))
            return false;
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

// --- this command's own backup ------------------------------------------------------------------

CpuBackupGuard::Record CpuBackupGuard::ownRecord(const QString& backup,
                                                 const QByteArray& cpu) const {
    Record r;
    r.backup = backup;
    r.size = int(cpu.size());
    r.sha1 = sha1Hex(cpu);
    r.program = settings_.program;
    r.port = port_;
    r.model = modelName(settings_.model);
    r.timeText = recordTimeText(keptAt_);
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
           record.timeText == recordTimeText(keptAt_);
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

} // namespace kkm
