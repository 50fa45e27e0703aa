#pragma once

#include "core/port/Platform.h"
#include "core/prog/MKProgClassUnit.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kkm {

// The guard's rooms beside this class, which holds the flow: RecordStore (the records of pending
// restores), CpuPages (what the pages of a CPU image prove), ServiceFirmwares (the firmwares the
// guard knows), StateFolder (its folders and the locks) and BackupFiles (files written and read
// back, removed through the platform).
namespace cpubackup {
struct RestoreRecord;
class RestoreLock;
enum class Kept;
} // namespace cpubackup

// The register's own CPU program while a command replaces it with a service firmware and puts
// it back afterwards (the settings utilities, the fiscal-memory services, the software services).
// One guard for the whole suite:
//
// The program read from the CPU goes into a backup file in the program folder ("Tempi.bin" or
// "Temps.bin"), and a record "restore pending" into the suite's per-user state folder, which every
// program of the suite shares whatever folder it runs from. The record names the backup (its
// whole path, size and SHA-1) and where it came from: the program, its port, the model, the date
// and time, the program folder and the register's network number, read as soon as the command's
// service firmware runs (models 52TR and 52TR-01: bytes alone do not tell registers apart, since
// every register of one program version holds the same 8 KB). Backup and record are owner-only,
// written whole or not at all, and read back before the CPU is first touched. The state folder is
// this user's alone (0700): made so, corrected to it, or refused.
//
// Backup and record belong to one command at a time. The command that keeps them holds a lock
// beside the record (flock, which the kernel drops when the process ends, however it ends) from
// before it reads the CPU until the command ends; a command that settles a pending restore holds
// that restore's lock while it does, and each holder removes the lock file as it lets go. A
// restore whose lock another command holds is live: it is never offered, set aside, overwritten
// or ended; the command that finds it says which program holds it and ends before it touches its
// own register. A command that ended or was killed holds no lock, so its record is pending for any
// later command. The write-back writes only what its own command kept: the record and the backup
// are read again and must hold the bytes and the time it kept.
//
// At its start, once its service firmware file is checked and its questions answered, and before
// it first touches its port, every command of every program sees every pending restore (and
// whatever else stands under a record's name).
//  - A record of another model stops nothing: it is left pending for the programs of its model
//    and told in one line; one that names this command's own backup first moves, with its file,
//    to a dated name, pending still.
//  - A damaged record or backup, or one that is no file the guard can read, is told with what is
//    wrong with it, and the user is asked whether to set it aside (kept as it is under a dated
//    name) and go on; "Нет" ends the command.
//  - Otherwise the CPU is read and each of its pages classed: erased, a page of one of the suite's
//    service firmwares (those of the program folders involved and every one the guard has loaded,
//    kept in the state folder), or that page of the backup. A page vouches only by its own bytes:
//    it counts for a non-blank page that it equals or is on its way to from erased (a page write
//    cut or not taken leaves bits erased); a blank page (all 00h, all FFh) of a firmware or of the
//    backup counts only for itself, and a firmware's padding beyond its real length for nothing
//    else.
//     - every page is the backup's: the program is back, if this is its register. The record goes
//       where it names no number and was made on this port of this program folder. Otherwise it
//       stays pending (moved to a dated name when the command needs its file); a command that
//       reads the number once its own service firmware runs ends it then if the number agrees,
//       and any other tells why it stays;
//     - only such pages: the register is without its program. Where the command can read the
//       register's network number through the running service firmware and the record names
//       one, a different number is another register's (below). The user is told where the program
//       came from and offered to write it back, with "Да" the default where the numbers agree;
//       where either is unknown the offer says that the program may be another register's and
//       "Нет" is the default. "Нет" ends the command with nothing touched;
//     - any other page, or another register's number: the register holds another program;
//       nothing is written, and the user is offered ("Нет" the default) to set the backup aside
//       under a dated name (never deleted), which ends the pending restore.
// A write-back is read back and compared before its record is cleared; a record that cannot be
// removed is told; the backup then goes or stays by the rule of the program that kept it. A
// restore ends in no other way: a register program written into some register (the stations'
// and the software service's writers) ends none. With no record a backup file is never written
// into a register, and a CPU that holds no register program is told as such and left alone.
//
// A command reads (CpuSwap, beside this class, holds these steps and the programmer link for it):
//   CpuBackupGuard::CommandScope scope(guard);  // the command's locks go when it ends
//   settlePending(prog, how)             // at its start
//   swapIn(prog, firmware, error)        // the CPU read, kept, the service firmware loaded
//   identified(number)                   // once the service firmware runs
//   ... its work; failures add noProgramNote() ...
//   writeBack(prog, error)               // read back, the record cleared
class CpuBackupGuard {
public:
    // The suite's two backups, each in the program folder: the settings utilities and the
    // fiscal-memory services share "Tempi.bin", the software services keep "Temps.bin".
    static const QString& presetFiscalBackup();
    static const QString& deskBackup();

    enum class Model { Tr52, Tr52_01, Q47 };
    // "52TR", "52TR-01", "Q47": as the record names it.
    static QString modelName(Model model);

    struct Settings {
        QString backupFile;
        // The backup file stays once the program is back (else it is removed).
        bool keepBackup = true;
        // How the user writes a register program, after "Запишите программу ККМ ": for example
        // `командой "Запись ПО в ККМ"`.
        QString programWriter;
        // The register's model the command works on, compared with a record's.
        Model model = Model::Tr52;
        // The program, as the messages of other programs name it (empty: the running program's
        // name).
        QString program;
    };

    // The suite's state folder of this user: $XDG_STATE_HOME/kkm-suite, else
    // ~/.local/state/kkm-suite.
    static QString userStateFolder();
    // The platform's state folder, or its program folder when it has none.
    static QString stateFolderOf(const Platform& platform);

    CpuBackupGuard(const Platform& platform, Settings settings);
    ~CpuBackupGuard();
    CpuBackupGuard(const CpuBackupGuard&) = delete;
    CpuBackupGuard& operator=(const CpuBackupGuard&) = delete;

    // One command of the guard's program: whatever the command holds goes when it ends, and so do
    // the register's numbers it noted.
    class CommandScope {
    public:
        explicit CommandScope(CpuBackupGuard& guard) : guard_(guard) {}
        ~CommandScope() { guard_.endCommand(); }
        CommandScope(const CommandScope&) = delete;
        CommandScope& operator=(const CommandScope&) = delete;

    private:
        CpuBackupGuard& guard_;
    };
    void endCommand();

    QString backupPath() const;
    QString recordPath() const;
    Model model() const { return settings_.model; }
    bool restorePending() const;

    // A service-firmware file of the program folder: "Не найден файл <name>" when it is missing,
    // "Файл <name> должен иметь размер 8кБ" (`exact`) when its size does not fit; else "Файл <name>
    // пуст" or "... должен иметь размер не более 8кБ". A shorter one (not `exact`) is padded with
    // 00h to the CPU's 8 KB.
    static bool readServiceFirmware(const QString& programFolder, const QString& name, bool exact,
                                    QByteArray& firmware, QString& error);

    // The register's network number as the running service firmware tells it (nullopt: it could
    // not be read). Called with the CPU released, running what it holds.
    using NetworkReader = std::function<std::optional<QString>()>;

    // How a command settles the pending restores.
    struct Settling {
        // Called with true before a write-back and false after it.
        std::function<void(bool)> restoring;
        // Where the command can, the register's network number through the service firmware.
        NetworkReader readNetwork;
        // The command keeps its own backup next: a restore left pending under that name moves
        // out of its way. With `readNetwork`, the command also tells the register's number once
        // its own service firmware runs (identified()), which settles what the number decides.
        bool swapping = false;
    };

    // Every pending restore of the suite settled, after the command's own file checks and
    // questions and before it first touches its port. `prog` (port and profile set by the caller)
    // reads the CPU and writes a backup back. True when the command may go on.
    //
    // Bytes do not tell registers apart (every register of one program version holds the same
    // 8 KB); the network number does, where both the record and the register on the line have
    // one. A backup is offered with "Да" the default only to a register whose number agrees;
    // where a number is unknown, the offer says that the program may be another register's and
    // "Нет" is the default. A register that holds exactly a backup ends its restore only where
    // the numbers agree, or where neither is known and the record was made on this port of this
    // program folder; otherwise the restore stays pending.
    bool settlePending(T52TRProg& prog, const Settling& how);
    bool settlePending(T52TRProg& prog);

    // The register's network number (nullopt: it could not be read), read once this command's
    // service firmware runs: it goes into this command's record, and a restore that settling left
    // for want of it, whose backup the register held, ends when the number agrees.
    void identified(const std::optional<QString>& networkNumber);
    // The command is about to write `networkNumber` into the register's settings: until it ends,
    // its record names the register by either number (where the one before is known).
    void renumbering(const QString& networkNumber);

    // The swap in one call: this command's lock taken, the CPU read, kept as the backup (the file
    // and then the record, each read back), and `firmware` loaded, in this order; `loading` is
    // called once the program is safe, before the CPU is first touched. False with `error` when
    // another command holds the backup, when the CPU holds no register program (the backup is not
    // touched), when a restore is still pending, when a file cannot be written (the files put
    // back as they were), or when the programmer fails (the note added once the CPU was touched).
    bool swapIn(T52TRProg& prog, const QByteArray& firmware, QString& error,
                const std::function<void()>& loading = {});

    // Writes the kept program back through `prog`, reads the CPU back and compares, and clears
    // the record; the backup file is then removed unless the settings or `keepFile` keep it.
    // Only what this command kept is written: a record or backup that no longer holds it is a
    // failure that writes nothing (the kept program saved anew, pending, and named). False with
    // `error` and the note. A record that cannot be removed is told (the result stays true: the
    // program is back).
    bool writeBack(T52TRProg& prog, QString& error, bool keepFile = false);

    // For every failure while the register is without its program: that it has none, and where
    // its program is kept (starts with a blank line).
    QString noProgramNote() const;
    // The same note for a register left without a working program for `why` (none: no reason
    // given), followed by what to do (`remedy`, with its own separator): every such note of the
    // suite reads alike.
    static QString noProgramNote(const QString& why, const QString& remedy);
    // The CPU holds no register program and no backup is pending.
    QString noRegisterProgramText() const;

    // Notes `firmware` (as it goes into the CPU) among the service firmwares the guard knows,
    // wherever the program runs. False when it cannot (`error` tells why).
    static bool noteServiceFirmware(const Platform& platform, const QByteArray& firmware,
                                    QString& error);

    // What an 8 KB CPU image holds, page by page, against the suite's known service firmwares.
    enum class CpuContent {
        RegisterProgram, // some page is neither erased nor a service firmware's
        Erased,          // every page erased
        ServiceFirmware, // every page erased or that page of one service firmware
        Mixed,           // pages of a service firmware beside pages of something else
    };
    static CpuContent classify(const QByteArray& cpu, const Platform& platform);
    // The warning for a saved CPU image that is not a register program (empty for one).
    static QString contentWarning(CpuContent content);

private:
    using Record = cpubackup::RestoreRecord;
    using Lock = cpubackup::RestoreLock;
    using Kept = cpubackup::Kept;
    // Whether a record names another model (one without a model may be this one's).
    bool ofOtherModel(const Record& record) const;
    // Another model's record told and left pending; moved out of the way of this command's own
    // backup. False when it had to move and could not (told).
    bool leaveOtherModel(const Record& record);

    // What is wrong with a record or (`reason`) its backup.
    QString keptProblemText(const Record& record, const QString& reason) const;
    bool settleOne(const Record& record, T52TRProg& prog, const Settling& how);
    // The record was made on this port of this program folder.
    bool madeHere(const Record& record) const;
    // The register holds exactly the backup, but whose it is cannot be told yet: the record stays
    // pending, moved when the command needs its file; it is settled once the command has read the
    // number, or told now.
    bool leaveUnproven(const Record& record, const QByteArray& program, const Settling& how);
    // Why a restore whose backup the register holds stays pending (`read`: the command tried to
    // read the register's number; `connected`: what it read).
    QString unprovenText(const Record& record, bool read,
                         const std::optional<QString>& connected) const;
    // The record's restore ends: the record goes, then its backup by the rule of the program that
    // kept it (`duplicate`: a copy made here, which goes in any case).
    void endRestore(const Record& record, bool duplicate) const;
    // The record is another register's (`why`): told, and set aside when the user says so.
    bool offerSetAside(const Record& record, const QByteArray& program, const QString& why);
    bool setAside(const Record& record, const QByteArray& program, QString& error) const;
    // A damaged record or backup: told, and set aside when the user says so; true to go on.
    bool offerDamagedSetAside(const Record& record, const QString& reason);
    // The backup a record stands for: the one it names, else, for a record that cannot be read,
    // the one whose record it is by its name (this command's own, or an earlier build's beside its
    // backup); empty when none is known.
    QString backupNamedBy(const Record& record) const;
    // A backup written back into the register removed, unless `keep` or while its record
    // `record` still names it.
    void dropWrittenBackup(bool keep, const QString& backup, const QString& record) const;
    // The damaged record's bytes and its file `backup` (none: no file), as they are, under dated
    // names.
    bool setAsideDamaged(const Record& record, const QString& backup, QString& error) const;
    // The backup and its record under a dated name beside the backup: the record pending in the
    // state folder (`pending`), else beside the file as "<file>.txt", offered no more. The old
    // record goes, then the old file; a step that fails leaves the restore as it was. True with
    // the new name in `target` (and in `error` a file that could not be removed).
    bool relocate(const Record& record, const QByteArray& program, bool pending, QString& target,
                  QString& error) const;
    // Writes `program` into the CPU, reads it back and compares; then the record goes.
    bool writeAndCheck(const Record& record, const QByteArray& program, T52TRProg& prog,
                       QString& error) const;
    void tellRecordLeft(const QString& error) const;
    // This command's record written again with the numbers it knows now.
    void rewriteOwnRecord();
    QString nativeBackupPath() const;
    // This command's record of `cpu` kept in `backup` at the time it kept it.
    Record ownRecord(const QString& backup, const QByteArray& cpu) const;
    // This command's lock, taken (true) or why not (`error`).
    bool takeOwnLock(QString& error);
    // `cpu`, just read through the programmer, becomes the backup: the file and then the record,
    // each read back. False with `error` otherwise.
    bool keep(const QByteArray& cpu, QString& error);
    // Programs `firmware` into the CPU through `prog` after keep(). On failure `error` has the
    // programmer's text; when the CPU was not reached, the record is cleared and the backup put
    // back as it was, else the note is added.
    bool loadServiceFirmware(T52TRProg& prog, const QByteArray& firmware, QString& error);
    // The service firmware did not reach the CPU: the record goes and the backup file holds
    // again what it held before keep(). What could not be put back (empty: all of it).
    QString putPreviousBack();
    // The record as this command wrote it, for what it kept.
    bool isOwnRecord(const Record& record) const;
    // The record or backup of this command changed under it: what it kept saved anew under a
    // dated name with a record of its own (the record goes when `recordOurs`: it is this
    // command's, but its backup is no more); the text to tell.
    QString keptChanged(bool recordOurs);

    const Platform& platform_;
    Settings settings_;
    // The port of the command's programmer, as other commands are told it.
    int port_ = 0;
    std::unique_ptr<Lock> lock_; // this command's own backup and record, while it holds them
    QDateTime keptAt_;
    QByteArray keptCpu_;         // what the record describes while it is this command's
    QStringList networkNumbers_; // the register's, as this command knows them
    // Restores that settling left for want of the register's number: the record, its SHA-1, and
    // whether its file is a copy made for this command.
    struct Unproven {
        QString record;
        QString sha1;
        bool moved = false;
    };
    QList<Unproven> unproven_;
    // What the backup file held before keep() replaced it (nullopt: there was none).
    std::optional<QByteArray> previous_;
    bool previousKnown_ = true;
    // keep() has replaced the backup and the service firmware has not been loaded yet.
    bool previousSaved_ = false;
};

} // namespace kkm
