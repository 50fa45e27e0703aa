/*
 * Guards a cash register's CPU program while a command replaces it with service firmware, and
 * settles restores that earlier, unfinished commands left behind. settlePending runs first: keep
 * refuses to work while any record is pending. For each pending record, settlePending locks it,
 * compares the CPU with the backup, and then writes the program back, sets the files aside, or
 * leaves the record. swapIn takes this command's lock, reads the CPU, saves a backup and a record
 * through keep, and loads the service firmware. identified and renumbering add network numbers to
 * the record. identified also decides the restores that were deferred. writeBack writes the kept
 * program back and checks it. endCommand clears the shared state: lock_, keptCpu_, previous_ and
 * previousSaved_, networkNumbers_ and unproven_.
 */
#include "core/cpubackup/CpuBackupGuard.h"

#include "core/cpubackup/BackupFiles.h"
#include "core/cpubackup/CpuPages.h"
#include "core/cpubackup/RecordStore.h"
#include "core/cpubackup/ServiceFirmwares.h"
#include "core/cpubackup/StateFolder.h"
#include "core/text/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <utility>

namespace kkm {

// The guard's rooms. This source comes last in its library, so that in a unity source the
// directive reaches no other.
using namespace cpubackup;

namespace {

// A function-local static, built on first use and shared by every "no program" message.
const QString& noProgramHead() {
    static const QString head = QStringLiteral("В ККМ нет работоспособной программы");
    return head;
}

// The note that ends any failure which may leave the CPU without its program. It names the file
// that holds the program, so the user knows the next command will offer it.
QString noteFor(const QString& backupPath) {
    return CpuBackupGuard::noProgramNote(
        QString(),
        QStringLiteral(" Программа ЦП ККМ сохранена в файле %1;\r\nследующая команда предложит "
                       "записать её обратно в ККМ.")
            .arg(native(backupPath)));
}

} // namespace

// Fixed file names, returned by reference to statics that are built once.
const QString& CpuBackupGuard::presetFiscalBackup() {
    static const QString name = QStringLiteral("Tempi.bin");
    return name;
}

const QString& CpuBackupGuard::deskBackup() {
    static const QString name = QStringLiteral("Temps.bin");
    return name;
}

// Model::Q47 breaks out of the switch. It shares the final return with any value outside the
// listed cases, so every input gets a name.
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

// The constructor copies the platform into platform_, which every file, message and question of
// the guard goes through.
CpuBackupGuard::CpuBackupGuard(const Platform& platform, Settings settings)
    : platform_(platform), settings_(std::move(settings)) {
    // An empty program name is replaced by the application's name, so records and lock holder
    // texts always name a program.
    if (settings_.program.isEmpty())
        settings_.program = QCoreApplication::applicationName();
}

CpuBackupGuard::~CpuBackupGuard() = default;

// Call this between commands. keep, writeBack, rewriteOwnRecord and identified read these fields,
// and stale values would tie the next command to this one's backup. Resetting lock_ destroys the
// Lock that swapIn or writeBack took.
void CpuBackupGuard::endCommand() {
    lock_.reset();
    keptCpu_.clear();
    networkNumbers_.clear();
    unproven_.clear();
    previous_.reset();
    previousSaved_ = false;
}

// The backup name from the settings is resolved against the program folder. A relative name
// therefore follows the folder, and an absolute one stands as it is.
QString CpuBackupGuard::backupPath() const {
    return QDir(platform_.programFolder).absoluteFilePath(settings_.backupFile);
}

QString CpuBackupGuard::recordPath() const {
    return recordPathFor(platform_, backupPath());
}

QString CpuBackupGuard::nativeBackupPath() const {
    return native(backupPath());
}

// The restore counts as pending when either the current or the legacy record path is taken, so
// records that earlier builds wrote beside the backup still block keep.
bool CpuBackupGuard::restorePending() const {
    return nameTaken(recordPath()) || nameTaken(legacyRecordPath(backupPath()));
}

QString CpuBackupGuard::noProgramNote() const {
    return noteFor(backupPath());
}

// For example, why "x" and remedy " y" give CRLF CRLF + head + ": x" + "." + " y". An empty why
// leaves just head + "." + remedy.
QString CpuBackupGuard::noProgramNote(const QString& why, const QString& remedy) {
    const QString reason = why.isEmpty() ? QString() : QStringLiteral(": ") + why;
    return QStringLiteral("\r\n\r\n") + noProgramHead() + reason + u'.' + remedy;
}

QString CpuBackupGuard::noRegisterProgramText() const {
    return noProgramHead() + QStringLiteral(": в ЦП ККМ сервисное ПО или стёртая "
                                            "память.\r\nЗапишите программу ККМ %1.")
                                 .arg(settings_.programWriter);
}

// --- pending restores ---------------------------------------------------------------------------

QString CpuBackupGuard::keptProblemText(const Record& record, const QString& reason) const {
    // An empty problem means the record itself was read; the kept file failed, so the text names
    // that file with `reason`. Otherwise the record is at fault and is named with its own problem.
    const QString what =
        record.problem.isEmpty()
            ? QStringLiteral("файл %1 с программой ЦП ККМ %2").arg(native(record.backup), reason)
            : QStringLiteral("запись %1 о программе ЦП ККМ %2")
                  .arg(native(record.path), record.problem);
    return QStringLiteral("Предыдущая команда не была завершена, но ") + what + QLatin1Char('.');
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

// Writes the program, reads the whole flash back and compares it byte for byte. Only a verified
// match removes the record. A record that cannot be removed only brings a warning, and the call
// still returns true because the CPU now holds its program.
bool CpuBackupGuard::writeAndCheck(const Record& record, const QByteArray& program, T52TRProg& prog,
                                   QString& error) const {
    const QString note = noteFor(record.backup);
    // Every failure ends with the note that names record.backup, because the program is still only
    // in that file.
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
        // The message names the first page that differs, as firstDifferentPage counts it, so the
        // user can tell a partial write from another program.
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

// `pending` decides what goes beside the copy. With true it gets a full record under
// recordPathFor(target), so the restore stays offered under the new name. With false it gets a
// ".txt" note that nothing offers. `target` is returned so the caller can name it.
bool CpuBackupGuard::relocate(const Record& record, const QByteArray& program, bool pending,
                              QString& target, QString& error) const {
    // The copy and its record first, then the record goes, then the file: a step that fails
    // leaves the pending restore as it was.
    target = datedName(record.backup);
    const QString moved =
        pending ? recordPathFor(platform_, target) : target + QStringLiteral(".txt");
    Record copy = record;
    copy.backup = target;
    // Removing both new files leaves the restore as it stood. removeFile treats a missing file as
    // removed, so undo also works after the first write failed.
    auto undo = [&] {
        QString ignored;
        removeFile(platform_, moved, ignored);
        removeFile(platform_, target, ignored);
    };
    QString reason;
    // The second write runs only when the first succeeded. Either failure triggers undo, which
    // also clears a half-made pair.
    if (!writeChecked(target, program, reason) || !writeChecked(moved, recordBytes(copy), reason)) {
        error = (pending ? QStringLiteral("Не удалось перенести файл %1 под другое имя: %2")
                         : QStringLiteral("Не удалось отложить файл %1: %2"))
                    .arg(native(record.backup), reason);
        undo();
        return false;
    }
    // Removing the old record is the step that hands the restore over. If it fails, the copies go
    // again, so that two records never name one program.
    if (!removeRecord(platform_, record.path, error)) {
        undo();
        error += (pending ? QStringLiteral(".\r\nФайл %1 не перенесён.")
                          : QStringLiteral(".\r\nФайл %1 не отложен."))
                     .arg(native(record.backup));
        return false;
    }
    // No record names the file any more.
    QString left;
    // A backup that cannot be removed does not fail the move, since nothing names it any more. The
    // function returns true with `error` set, and callers show that text as an addendum.
    if (!removeFile(platform_, record.backup, left))
        error = left;
    return true;
}

// `error` is cleared first because relocate can succeed and still leave a message. That message is
// appended to the success notice.
bool CpuBackupGuard::setAside(const Record& record, const QByteArray& program,
                              QString& error) const {
    QString target;
    error.clear();
    if (!relocate(record, program, false, target, error))
        return false;
    platform_.tell(caption::Information,
                   QStringLiteral("Файл %1 отложен: он сохранён под именем %2 и больше не "
                                  "предлагается для записи в ККМ.%3")
                       .arg(native(record.backup), native(target),
                            error.isEmpty() ? QString() : QStringLiteral("\r\n") + error),
                   MessageIcon::Information);
    return true;
}

// The backup is looked up in order: the record's own field; a legacy record "x.bin.pending" names
// "x.bin"; then this command's record path maps to backupPath. If none applies, the result is
// empty and no file is set aside.
QString CpuBackupGuard::backupNamedBy(const Record& record) const {
    if (!record.backup.isEmpty())
        return record.backup;
    if (!record.legacyFolder.isEmpty() && record.path.endsWith(QStringLiteral(".pending")))
        return record.path.chopped(int(QStringLiteral(".pending").size()));
    return record.path == recordPath() ? backupPath() : QString();
}

// A damaged record is handled in one of two ways. If it is readable within the bound, its bytes
// are copied, and the original record is removed at the end. If not, the record itself is renamed
// to the note name. Each failing step reverses the earlier ones.
bool CpuBackupGuard::setAsideDamaged(const Record& record, const QString& backup,
                                     QString& error) const {
    // What is there is kept as it is: the file renamed, the record's own bytes beside it. What
    // cannot be copied (no regular file, unreadable, too long to keep a copy of) is renamed where
    // it is. The copy is read back within the length written.
    const bool withFile = !backup.isEmpty();
    const QString target = withFile ? datedName(backup) : QString();
    QByteArray text;
    QString reason;
    // The bound is 1 MiB (1 048 576 bytes). A larger record is renamed rather than copied.
    constexpr qint64 kMaxKeptRecord = 1024 * 1024;
    const bool copied = readWholeFile(record.path, &text, &reason, kMaxKeptRecord);
    // A copied record with a file beside it takes target + ".txt", so the pair shares one stem.
    // Otherwise the note gets a dated name of its own. For example, datedName("r.rec.txt") gives
    // "r.rec-<stamp>.txt".
    const QString note = copied && withFile ? target + QStringLiteral(".txt")
                                            : datedName(record.path + QStringLiteral(".txt"));
    // Undoing the note depends on how it was made: a copy is deleted, and a renamed record is
    // moved back to its own path.
    const auto undoNote = [&] {
        QString ignored;
        if (copied)
            removeFile(platform_, note, ignored);
        else
            fs::rename(note, record.path);
    };
    if (copied ? !writeChecked(note, text, reason) : !renamed(record.path, note, reason)) {
        error =
            QStringLiteral("Не удалось отложить запись %1: %2").arg(native(record.path), reason);
        // Only the copy case needs undoing here. A failed rename left the record where it was.
        if (copied)
            undoNote();
        return false;
    }
    if (withFile && !renamed(backup, target, reason)) {
        error = QStringLiteral("Не удалось переименовать файл %1 в %2: %3")
                    .arg(native(backup), native(target), reason);
        undoNote();
        return false;
    }
    // Only a copied record still exists at record.path. In the rename case it has already moved to
    // `note`.
    if (copied && !removeRecord(platform_, record.path, error)) {
        // On failure the renamed file is moved back too, so the record found again names its file.
        if (withFile)
            fs::rename(target, backup);
        undoNote();
        error += QStringLiteral(".\r\nЗапись не отложена.");
        return false;
    }
    platform_.tell(caption::Information,
                   withFile ? QStringLiteral("Файл %1 и запись о нём отложены: они сохранены под "
                                             "именами %2 и %3 и больше не предлагаются для записи "
                                             "в ККМ.")
                                  .arg(native(backup), native(target), native(note))
                            : QStringLiteral("Запись %1 отложена: она сохранена под именем %2 и "
                                             "больше не предлагается.")
                                  .arg(native(record.path), native(note)),
                   MessageIcon::Information);
    return true;
}

// Returns true only when the user agrees and both files were set aside. A false result stops the
// command, so the settling loop does not go on to other records.
bool CpuBackupGuard::offerDamagedSetAside(const Record& record, const QString& reason) {
    // The file the question names is the one set aside.
    QString backup = backupNamedBy(record);
    // A name that is not taken is cleared, so the question offers to set aside only the record,
    // and setAsideDamaged renames no file.
    if (!nameTaken(backup))
        backup.clear();
    const bool withFile = !backup.isEmpty();
    const QString question =
        keptProblemText(record, reason) +
        QStringLiteral("\r\nЕсли ККМ осталась без своей программы, запишите программу ККМ %1."
                       "\r\n\r\n%2 и выполнить команду?\r\n(При ответе \"Нет\" команда не "
                       "выполняется.)")
            .arg(settings_.programWriter,
                 withFile ? QStringLiteral("Отложить запись и файл (они сохранятся под другими "
                                           "именами)")
                          : QStringLiteral("Отложить запись (она сохранится под другим именем)"));
    // The default answer is No, so the damaged files stay as they are unless the user chooses
    // otherwise.
    if (!platform_.ask(caption::Confirm, question, MessageIcon::Warning, DefaultButton::No))
        return false;
    QString error;
    if (!setAsideDamaged(record, backup, error)) {
        platform_.tell(caption::Error, error + QStringLiteral("\r\n") + kNothingWritten,
                       MessageIcon::Error);
        return false;
    }
    return true;
}

// A record with no model counts as this model's, so records without a model field are still
// settled here.
bool CpuBackupGuard::ofOtherModel(const Record& record) const {
    return !record.model.isEmpty() && record.model != modelName(settings_.model);
}

// Returns true whenever the restore is left in place or moved, so settling goes on with the next
// record. False comes only when the backup under this command's name cannot be moved.
bool CpuBackupGuard::leaveOtherModel(const Record& record) {
    // Another model's restore is left to the programs of that model; only a backup under this
    // command's own name moves out of its way, pending still.
    if (QFileInfo(record.backup).absoluteFilePath() != backupPath()) {
        platform_.tell(caption::Information,
                       QStringLiteral("Программа ЦП ККМ модели %1 в файле %2 ждёт записи обратно "
                                      "программой для этой модели; эта команда её не трогает.")
                           .arg(record.model, native(record.backup)),
                       MessageIcon::Information);
        return true;
    }
    QByteArray program;
    QString error;
    QString target;
    // If the backup cannot be read, relocate is never tried, and the command stops with the read
    // error.
    if (!readWholeFile(record.backup, &program, &error)) {
        error = QStringLiteral("Файл %1 с программой ЦП ККМ модели %2 не читается: %3")
                    .arg(native(record.backup), record.model, error);
    } else if (relocate(record, program, true, target, error)) {
        platform_.tell(caption::Information,
                       QStringLiteral("Программа ЦП ККМ модели %1 перенесена из файла %2 в файл "
                                      "%3 и ждёт записи обратно программой для этой модели.%4")
                           .arg(record.model, native(record.backup), native(target),
                                error.isEmpty() ? QString() : QStringLiteral("\r\n") + error),
                       MessageIcon::Information);
        return true;
    }
    platform_.tell(caption::Error, error + QStringLiteral("\r\n") + kNothingWritten,
                   MessageIcon::Error);
    return false;
}

// A No answer keeps the file and returns false, which stops the command. The notice explains how
// to get either outcome next time.
bool CpuBackupGuard::offerSetAside(const Record& record, const QByteArray& program,
                                   const QString& why) {
    const QString question = QStringLiteral("%1\r\n%2\r\n\r\nЭта программа в ККМ не записывается. "
                                            "Отложить файл (он сохранится под другим именем) и "
                                            "больше не предлагать его?")
                                 .arg(why, offerText(record));
    if (!platform_.ask(caption::Confirm, question, MessageIcon::Warning, DefaultButton::No)) {
        platform_.tell(caption::Information,
                       QStringLiteral("Команда не выполнена, в ККМ ничего не записано; файл %1 "
                                      "остаётся.\r\nЕсли программа сохранена с другой ККМ, "
                                      "подключите ту ККМ и повторите команду: программа будет "
                                      "записана обратно. Если эта ККМ должна работать со своей "
                                      "программой, повторите команду и ответьте \"Да\": файл "
                                      "будет отложен.")
                           .arg(native(record.backup)),
                       MessageIcon::Information);
        return false;
    }
    QString error;
    if (!setAside(record, program, error)) {
        platform_.tell(caption::Error, error, MessageIcon::Error);
        return false;
    }
    return true;
}

// Paths are compared after QDir::absolutePath, so two spellings of the same program folder match.
// The port must be the one this command uses.
bool CpuBackupGuard::madeHere(const Record& record) const {
    return record.port == port_ &&
           QDir(record.folder).absolutePath() == QDir(platform_.programFolder).absolutePath();
}

// The record goes first; the backup is dropped only once no record names it. `duplicate` marks a
// copy that leaveUnproven moved, which is dropped even when keepBackup is set.
void CpuBackupGuard::endRestore(const Record& record, bool duplicate) const {
    QString error;
    if (!removeRecord(platform_, record.path, error)) {
        tellRecordLeft(error);
        return;
    }
    dropWrittenBackup(record.keepBackup && !duplicate, record.backup, record.path);
}

// There are three cases. First, the record has no number. Second, a number is known: identified
// passes it after the read. Third, no number is known, and `read` tells whether a read was tried
// and failed, or was not possible.
QString CpuBackupGuard::unprovenText(const Record& record, bool read,
                                     const std::optional<QString>& connected) const {
    QString why;
    if (record.networks.isEmpty())
        why = QStringLiteral("в записи о ней нет сетевого номера ККМ, и сделана она не на этом "
                             "порту этой папки программ");
    else if (connected)
        why = QStringLiteral("она сохранена с ККМ с сетевым номером %1, а у подключённой ККМ "
                             "сетевой номер %2")
                  .arg(networksText(record), *connected);
    else
        why = QStringLiteral("она сохранена с ККМ с сетевым номером %1, а сетевой номер "
                             "подключённой ККМ %2")
                  .arg(networksText(record),
                       read ? QStringLiteral("прочитать не удалось")
                            : QStringLiteral("не читается, пока в ней работает её программа"));
    return QStringLiteral("В подключённой ККМ та же программа ЦП, что сохранена незавершённой "
                          "командой, но у всех ККМ одной версии программа ЦП одна и та же, а %1."
                          "\r\n%2\r\n\r\nЗапись о программе остаётся: программа будет предложена "
                          "для записи обратно, когда её ККМ окажется без своей программы.")
        .arg(why, offerText(record));
}

// The record is left pending either way. While this command swaps firmware, a backup under this
// command's own name is moved to a dated name, so keep can write its own backup under that name.
// `left` then points at the moved record and is marked moved.
bool CpuBackupGuard::leaveUnproven(const Record& record, const QByteArray& program,
                                   const Settling& how) {
    Unproven left{record.path, record.sha1, false};
    QString moved;
    if (how.swapping && QFileInfo(record.backup).absoluteFilePath() == backupPath()) {
        QString target;
        QString error;
        if (!relocate(record, program, true, target, error)) {
            platform_.tell(caption::Error, error + QStringLiteral("\r\n") + kNothingWritten,
                           MessageIcon::Error);
            return false;
        }
        left = {recordPathFor(platform_, target), record.sha1, true};
        moved =
            QStringLiteral("\r\nФайл перенесён под именем %1.%2")
                .arg(native(target), error.isEmpty() ? QString() : QStringLiteral("\r\n") + error);
    }
    // The number that decides is read once this command's service firmware runs.
    if (how.swapping && how.readNetwork) {
        unproven_.append(left);
        return true;
    }
    platform_.tell(caption::Information, unprovenText(record, false, std::nullopt) + moved,
                   MessageIcon::Information);
    return true;
}

// Returns false to stop the command, and true when this record no longer blocks it: settled, set
// aside, left pending, or not found.
bool CpuBackupGuard::settleOne(const Record& listed, T52TRProg& prog, const Settling& how) {
    // While this command holds its own lock, its own record is not settled against itself.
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
        platform_.tell(caption::Error,
                       busyText(listed.backup.isEmpty() ? listed.path : listed.backup, info,
                                listed.program, listed.port),
                       MessageIcon::Error);
        return false;
    case Lock::Result::Failed:
        platform_.tell(caption::Error, info + QStringLiteral(".\r\n") + kNothingWritten,
                       MessageIcon::Error);
        return false;
    }
    // Read again under the lock: the command that held it may have ended the restore.
    const Record record = readRecord(listed.path, listed.lock, listed.legacyFolder);
    if (!record.found)
        return true;
    // A record of another model is never written, whatever the CPU holds, and stops nothing.
    if (record.problem.isEmpty() && ofOtherModel(record))
        return leaveOtherModel(record);
    QByteArray program;
    QString reason;
    // Any load result other than Ok goes to offerDamagedSetAside with its reason, so a damaged
    // record or backup is never written to the CPU.
    if (loadKept(record, program, reason) != Kept::Ok)
        return offerDamagedSetAside(record, reason);

    QByteArray cpu;
    if (!prog.ReadFlash(cpu, true)) {
        platform_.tell(caption::Error, prog.ErrorText(), MessageIcon::Error);
        return false;
    }
    const QList<KnownFirmware> firmwares =
        knownServiceFirmwares(platform_, {record.folder, QFileInfo(record.backup).absolutePath()});
    // The CPU pages are compared with the backup. Pages that match a known service firmware, from
    // the record's folder or the backup's folder, are allowed.
    const BackupPages pages = compareWithBackup(cpu, program, firmwares);
    if (pages.allBackup) {
        // The register holds exactly the backup. Every register of its program version does: the
        // restore ends here only where nothing tells another register.
        if (!record.networks.isEmpty() || !madeHere(record))
            return leaveUnproven(record, program, how);
        endRestore(record, false);
        return true;
    }
    // "foreign" pages are neither the backup nor a known service firmware. Writing would overwrite
    // some other program, so the file is only offered for setting aside.
    if (pages.foreign)
        return offerSetAside(
            record, program,
            QStringLiteral("В ККМ другая программа: ЦП ККМ содержит не сервисное ПО и не "
                           "программу, сохранённую незавершённой командой.\r\nВозможно, "
                           "подключена другая ККМ, или в ККМ записана новая программа."));
    // Where the running service firmware tells the register's network number, a different one
    // is another register's.
    std::optional<QString> connected;
    // The number can be read only when a reader is given and the CPU holds service firmware alone.
    const bool readable =
        how.readNetwork && classifyPages(cpu, firmwares) == CpuContent::ServiceFirmware;
    // The reader is called only when the record has numbers to compare against.
    if (readable && !record.networks.isEmpty())
        connected = how.readNetwork();
    // A read number that is not in the record's list proves the register is another one.
    if (connected && !record.networks.contains(*connected))
        return offerSetAside(record, program,
                             QStringLiteral("Программа ЦП ККМ сохранена с другой ККМ: её "
                                            "сетевой номер %1, а у подключённой ККМ сетевой "
                                            "номер %2.")
                                 .arg(networksText(record), *connected));
    // Without two numbers that agree, the register on the line may be another one.
    QString unsure;
    // The first missing condition gives the warning. With no number in the record, the reading
    // state is not considered.
    if (record.networks.isEmpty())
        unsure = QStringLiteral("В записи нет сетевого номера ККМ, с которой сохранена программа");
    else if (!connected)
        unsure = readable ? QStringLiteral("Сетевой номер подключённой ККМ прочитать не удалось")
                 : how.readNetwork
                     ? QStringLiteral("Сетевой номер подключённой ККМ не читается: в ЦП ККМ "
                                      "не только сервисное ПО")
                     : QStringLiteral("Сетевой номер подключённой ККМ эта команда прочитать не "
                                      "может");
    const bool sure = unsure.isEmpty();
    if (!sure)
        unsure = QStringLiteral("\r\n\r\n") + unsure +
                 QStringLiteral(": программа может принадлежать другой ККМ. Убедитесь, что "
                                "подключена та же ККМ, с которой сохранена программа (сверьте "
                                "её данные с указанными выше).");
    const QString question =
        QStringLiteral("Предыдущая команда не была завершена: ККМ осталась без своей программы.\r\n"
                       "%1%2\r\n\r\nЗаписать её обратно в ККМ перед выполнением команды?\r\n(При "
                       "ответе \"Нет\" команда не выполняется.)")
            .arg(offerText(record), unsure);
    // With two numbers that agree, the default answer is Yes; with any doubt it is No.
    if (!platform_.ask(caption::Confirm, question, MessageIcon::Question,
                       sure ? DefaultButton::Yes : DefaultButton::No))
        return false;
    // The restoring callback brackets the write. It is called with false whether or not the write
    // succeeded.
    if (how.restoring)
        how.restoring(true);
    QString error;
    const bool ok = writeAndCheck(record, program, prog, error);
    if (how.restoring)
        how.restoring(false);
    if (!ok) {
        platform_.tell(caption::Error, error, MessageIcon::Error);
        return false;
    }
    // The backup goes or stays by the rule of the program that kept it.
    dropWrittenBackup(record.keepBackup, record.backup, record.path);
    return true;
}

bool CpuBackupGuard::settlePending(T52TRProg& prog) {
    // The default Settling gives no reader and no restoring callback, and is not swapping. Every
    // unproven restore is therefore reported at once rather than deferred.
    return settlePending(prog, Settling{});
}

bool CpuBackupGuard::settlePending(T52TRProg& prog, const Settling& how) {
    // port_ is set before anything else because madeHere, the holder texts and ownRecord read it.
    port_ = prog.PortNumber;
    unproven_.clear();
    QString error;
    // The folder is checked with false before any records are looked for. The check with true
    // comes only once there is a record to settle.
    if (!stateFolderReady(platform_, false, error)) {
        platform_.tell(caption::Error, error, MessageIcon::Error);
        return false;
    }
    const QList<Record> records = pendingRecords(platform_);
    if (records.isEmpty())
        return true;
    // Without a prompter, the questions below cannot be asked, so the command does not run.
    if (!platform_.prompter)
        return false;
    // A record that an earlier build left beside its backup has its lock in the state folder,
    // which this user may not have yet.
    if (!stateFolderReady(platform_, true, error)) {
        platform_.tell(caption::Error, error, MessageIcon::Error);
        return false;
    }
    // The loop stops at the first record that stops the command. Records settled before it stay
    // settled.
    for (const Record& record : records) {
        if (!settleOne(record, prog, how))
            return false;
    }
    return true;
}

// --- this command's own backup ------------------------------------------------------------------

CpuBackupGuard::Record CpuBackupGuard::ownRecord(const QString& backup,
                                                 const QByteArray& cpu) const {
    // The size, SHA-1 and time text written here are what isOwnRecord later checks. keptAt_ must
    // therefore already be set when this is built.
    Record r;
    r.backup = backup;
    r.size = int(cpu.size());
    r.sha1 = sha1Hex(cpu);
    r.program = settings_.program;
    r.port = port_;
    r.model = modelName(settings_.model);
    r.timeText = recordTimeText(keptAt_);
    r.folder = QDir(platform_.programFolder).absolutePath();
    // networkNumbers_ may still be empty here. rewriteOwnRecord adds the numbers once they are
    // known.
    r.networks = networkNumbers_;
    r.keepBackup = settings_.keepBackup;
    return r;
}

// Does nothing after the restore has ended, since keptCpu_ is then cleared, or when another
// command has changed the record.
void CpuBackupGuard::rewriteOwnRecord() {
    // Only this command's own record, as it wrote it, gets the numbers.
    if (!lock_ || keptCpu_.isEmpty() ||
        !isOwnRecord(readRecord(recordPath(), QString(), QString())))
        return;
    QString reason;
    // The record without the numbers still serves: a failure here costs only what it shows.
    writeChecked(recordPath(), recordBytes(ownRecord(backupPath(), keptCpu_)), reason);
}

// An empty list means the number from before the change is unknown, so no number is added. A
// number already listed adds nothing. Otherwise the new number is appended beside the old one, and
// the record then accepts either.
void CpuBackupGuard::renumbering(const QString& networkNumber) {
    // With the number before unknown, the register's may still be that one.
    if (networkNumbers_.isEmpty() || networkNumbers_.contains(networkNumber))
        return;
    networkNumbers_ << networkNumber;
    rewriteOwnRecord();
}

// Replaces the numbers with the one just read, or with none if no number was read.
void CpuBackupGuard::identified(const std::optional<QString>& networkNumber) {
    networkNumbers_.clear();
    if (networkNumber) {
        networkNumbers_ << *networkNumber;
        rewriteOwnRecord();
    }
    // The restores whose backup the register held when this command began: this command kept
    // the same program, and the number now tells whose register it is.
    const QList<Unproven> unproven = std::exchange(unproven_, {});
    for (const Unproven& left : unproven) {
        Lock lock;
        QString info;
        // Each restore is locked only for its own iteration. One that another command holds now is
        // skipped without a message.
        if (lock.take(lockPathOf(left.record), holderText(settings_.program, port_), info) !=
            Lock::Result::Taken)
            continue; // another command has it now
        const Record record = readRecord(left.record, lockPathOf(left.record), QString());
        // A record that changed since it was deferred (gone, damaged or holding other bytes) is
        // not decided here.
        if (!record.found || !record.problem.isEmpty() ||
            record.sha1.compare(left.sha1, Qt::CaseInsensitive) != 0)
            continue;
        // The register held the backup when this command began, and this command kept those same
        // bytes. The number therefore decides whose register it is.
        const bool sameProgram =
            !keptCpu_.isEmpty() && record.sha1.compare(sha1Hex(keptCpu_), Qt::CaseInsensitive) == 0;
        // A listed number ends the restore. left.moved makes the moved copy go, even with
        // keepBackup.
        if (sameProgram && networkNumber && record.networks.contains(*networkNumber)) {
            endRestore(record, left.moved);
            continue;
        }
        platform_.tell(caption::Information, unprovenText(record, true, networkNumber),
                       MessageIcon::Information);
    }
}

// Idempotent: a held lock is reused, so swapIn followed by writeBack takes the lock only once.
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
        // On Busy, the record is read only to name the program and port that hold the lock in the
        // message.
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

// Refuses in this order: a restore is still pending, the size is not kCpuSize, the CPU is erased
// or holds service firmware, or the state folder is not ready. After those checks it snapshots the
// earlier backup, then writes the backup, then the record. `error` explains any false result.
bool CpuBackupGuard::keep(const QByteArray& cpu, QString& error) {
    // Cleared first, so an early refusal does not let putPreviousBack touch the file.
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
    // If there is no earlier file, previousKnown_ stays true with previous_ empty, and undoing
    // means removing the new file. If an earlier file cannot be read, previousKnown_ is false, and
    // undoing leaves the new file in place.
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
    // keptCpu_ and keptAt_ are set before the record is written, because ownRecord and later
    // isOwnRecord depend on them.
    keptCpu_ = cpu;
    // If the record cannot be written, the backup is undone too. A backup without its record would
    // not be offered.
    if (!writeChecked(recordPath(), recordBytes(ownRecord(backupPath(), cpu)), reason)) {
        error = QStringLiteral("Не удалось записать файл %1: %2").arg(native(recordPath()), reason);
        const QString left = putPreviousBack();
        if (!left.isEmpty())
            error += QStringLiteral("\r\n") + left;
        return false;
    }
    return true;
}

// Runs at most once per keep: previousSaved_ is cleared at once. The result is empty on success,
// otherwise text to add to the caller's error.
QString CpuBackupGuard::putPreviousBack() {
    if (!previousSaved_)
        return {};
    previousSaved_ = false;
    keptCpu_.clear();
    const std::optional<QByteArray> previous = std::move(previous_);
    // The optional is reset explicitly, because a moved-from std::optional stays engaged.
    previous_.reset();
    QString error;
    // The record goes first: while it stays it describes the backup as it is now (the program
    // still in the CPU), which the next command finds back in the register and ends.
    if (!removeRecord(platform_, recordPath(), error))
        return error + QStringLiteral(".\r\nВ файле %1 оставлена программа, которая сейчас в ККМ: "
                                      "прежнее содержимое файла не восстановлено.")
                           .arg(nativeBackupPath());
    // An earlier file that existed is written back. If there was none, the new backup is removed.
    // An earlier file that could not be read leaves the new backup in place.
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

// On success, the snapshot of the earlier file is dropped: the new backup and its record stay
// pending until writeBack.
bool CpuBackupGuard::loadServiceFirmware(T52TRProg& prog, const QByteArray& firmware,
                                         QString& error) {
    if (prog.WriteFlash(firmware, true)) {
        previousSaved_ = false;
        previous_.reset();
        return true;
    }
    error = prog.ErrorText();
    // FlashTouched tells whether the failed write changed the flash at all.
    if (!prog.FlashTouched()) {
        // The CPU still holds its program: nothing is pending.
        const QString left = putPreviousBack();
        if (!left.isEmpty())
            error += QStringLiteral("\r\n") + left;
        return false;
    }
    // The flash was touched, so the CPU may hold no program. The backup and record stay in place,
    // and the note tells the user where the program is.
    previousSaved_ = false;
    previous_.reset();
    error += noProgramNote();
    return false;
}

// Steps run in this order: note the service firmware, take this command's lock, read the CPU, keep
// it, call `loading`, then load the firmware. Any failure stops at its step.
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

// Every field must match what keep wrote: path, size, hash (compared case-insensitively) and time.
// Another command's record for the same file therefore does not count as this command's.
bool CpuBackupGuard::isOwnRecord(const Record& record) const {
    return record.found && record.problem.isEmpty() &&
           QFileInfo(record.backup).absoluteFilePath() == backupPath() &&
           record.size == int(keptCpu_.size()) &&
           record.sha1.compare(sha1Hex(keptCpu_), Qt::CaseInsensitive) == 0 &&
           record.timeText == recordTimeText(keptAt_);
}

// Saves what this command kept under a dated name with a full record, so a later command offers
// it. This command's record is removed only while it is still this command's. The function always
// drops keptCpu_ and the lock, and returns the text to show.
QString CpuBackupGuard::keptChanged(bool recordOurs) {
    QString text =
        QStringLiteral("Программа ЦП ККМ не записана обратно: файл %1 или запись о нём %2 "
                       "изменены другой командой, и в них уже не та программа, которую сохранила "
                       "эта команда.")
            .arg(nativeBackupPath(), native(recordPath()));
    // What this command kept stays pending under a name of its own.
    const QString stray = datedName(backupPath());
    QString reason;
    // If even the stray copy cannot be written, the program exists nowhere, and the user is told
    // to write the register's program with programWriter.
    if (!writeChecked(stray, keptCpu_, reason)) {
        text += noProgramNote(QString(),
                              QStringLiteral(" Программу ЦП ККМ, которую сохранила эта команда, не "
                                             "удалось записать в файл %1: %2.\r\nЗапишите "
                                             "программу ККМ %3.")
                                  .arg(native(stray), reason, settings_.programWriter));
    } else if (!writeChecked(recordPathFor(platform_, stray),
                             recordBytes(ownRecord(stray, keptCpu_)), reason)) {
        text += noProgramNote(QString(),
                              QStringLiteral(" Программа ЦП ККМ сохранена в файле %1, но запись о "
                                             "ней не сделана (%2): команды не предложат её.\r\n"
                                             "Запишите программу ККМ %3.")
                                  .arg(native(stray), reason, settings_.programWriter));
    } else {
        // The record that is still this command's describes a file that holds something else
        // now: the restore moves to the new name.
        QString left;
        // A record that another command changed belongs to that command and is left alone.
        if (recordOurs && !removeRecord(platform_, recordPath(), left))
            text += QStringLiteral("\r\n") + left + QStringLiteral(".");
        text += noteFor(stray);
    }
    keptCpu_.clear();
    lock_.reset();
    return text;
}

// Writes back only what this command kept, after checking that the record and the file on disk
// still match it. keepFile keeps the backup even when the settings would drop it.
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
    // The file is read only when the record is this command's, and it must equal keptCpu_ byte for
    // byte.
    if (!recordOurs || !readWholeFile(backupPath(), &onDisk) || onDisk != keptCpu_) {
        error = keptChanged(recordOurs);
        return false;
    }
    // If the write fails, keptCpu_ and the lock are kept, so the record still names the program
    // for the next command.
    if (!writeAndCheck(own, keptCpu_, prog, error))
        return false;
    keptCpu_.clear();
    lock_.reset();
    // A backup without its record is never written.
    dropWrittenBackup(settings_.keepBackup || keepFile, backupPath(), own.path);
    return true;
}

// A kept backup, or one whose record could not be removed, stays in place. Removal errors are
// ignored.
void CpuBackupGuard::dropWrittenBackup(bool keep, const QString& backup,
                                       const QString& record) const {
    // One whose record stayed is still named by it; one that cannot be removed costs nothing.
    if (keep || QFileInfo::exists(record))
        return;
    QString ignored;
    removeFile(platform_, backup, ignored);
}

} // namespace kkm
