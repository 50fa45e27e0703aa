#pragma once

#include "core/port/Platform.h"
#include "core/prog/MKProgClassUnit.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kkm {

// The register's own CPU program while a command replaces it with a service firmware and puts
// it back afterwards (the settings utilities, the fiscal-memory services, the software services).
// One guard for the whole suite:
//
// The program read from the CPU goes into a backup file in the program folder ("Tempi.bin" or
// "Temps.bin"), and a record "restore pending" into the suite's per-user state folder, which every
// program of the suite shares whatever folder it runs from. The record names the backup (its
// whole path, size and SHA-1) and where it came from: the program, the model, the date and time,
// the program folder and, where the command read them, the register's numbers. Backup and record
// are owner-only, written whole or not at all, and read back before the CPU is first touched.
//
// At its start every command of every program sees every pending restore. For each one the CPU is
// read and each of its pages classed: erased, a page of one of the suite's service firmwares
// (those of the program folders involved and every one the guard has loaded, kept in the state
// folder), or that page of the backup.
//  - every page is the backup's: the program is back already; the record goes;
//  - only such pages: the register is without its program, the user is told where it came from
//    and offered to write it back; "Нет" ends the command with nothing touched;
//  - any other page: the register holds another program (another register, or reprogrammed);
//    nothing is written, and the user is offered to set the backup aside under a dated name
//    (never deleted), which ends the pending restore.
// A write-back is read back and compared before its record is cleared; a record that cannot be
// removed is told. A whole register program written (the stations' and the software service's
// writers) ends every pending restore. With no record a backup file is never written into a
// register, and a CPU that holds no register program is told as such and left alone.
//
// A command reads:
//   settlePending(prog)                  // at its start
//   swapIn(prog, firmware, error)        // the CPU read, kept, the service firmware loaded
//   ... its work; failures add noProgramNote() ...
//   writeBack(prog, error)               // read back, the record cleared
class CpuBackupGuard {
public:
    // The suite's two backups, each in the program folder: the settings utilities and the
    // fiscal-memory services share "Tempi.bin", the software services keep "Temps.bin".
    static const QString& presetFiscalBackup();
    static const QString& deskBackup();

    struct Settings {
        QString backupFile;
        // The backup file stays once the program is back (else it is removed).
        bool keepBackup = true;
        // How the user writes a register program, after "Запишите программу ККМ ": for example
        // `командой "Запись ПО в ККМ"`.
        QString programWriter;
        // For the record: the model ("52TR", "52TR-01", "Q47") and the program (empty: the
        // running program's name).
        QString model;
        QString program;
    };

    // The suite's state folder of this user: $XDG_STATE_HOME/kkm-suite, else
    // ~/.local/state/kkm-suite.
    static QString userStateFolder();
    // The platform's state folder, or its program folder when it has none.
    static QString stateFolderOf(const Platform& platform);

    CpuBackupGuard(const Platform& platform, Settings settings);

    QString backupPath() const;
    QString recordPath() const;
    bool restorePending() const;

    // A service-firmware file of the program folder: "Не найден файл <name>" when it is missing,
    // "Файл <name> должен иметь размер 8кБ" (`exact`) when its size does not fit; else "Файл <name>
    // пуст" or "... должен иметь размер не более 8кБ". A shorter one (not `exact`) is padded with
    // 00h to the CPU's 8 KB.
    static bool readServiceFirmware(const QString& programFolder, const QString& name, bool exact,
                                    QByteArray& firmware, QString& error);

    // The start of a command: every pending restore of the suite settled. `prog` (port and
    // profile set by the caller) reads the CPU and writes a backup back; `restoring` is called
    // with true before a write-back and false after it. True when the command may go on.
    bool settlePending(T52TRProg& prog, const std::function<void(bool)>& restoring = {});

    // The register's numbers as the command read them, added to the pending record.
    void noteRegister(const QString& networkNumber, const QString& registerNumber);

    // `cpu`, just read through the programmer, becomes the backup: the file and then the record,
    // each read back. False with `error` when the CPU holds no register program (the backup is
    // not touched), when a restore is still pending, or when a file cannot be written.
    bool keep(const QByteArray& cpu, QString& error);

    // Programs `firmware` into the CPU through `prog` after keep(). On failure `error` has the
    // programmer's text; when the CPU was not reached, the record is cleared and the backup put
    // back as it was, else the note is added.
    bool loadServiceFirmware(T52TRProg& prog, const QByteArray& firmware, QString& error);

    // The swap in one call: the CPU read, kept, and `firmware` loaded, in this order; `loading`
    // is called once the program is safe, before the CPU is first touched.
    bool swapIn(T52TRProg& prog, const QByteArray& firmware, QString& error,
                const std::function<void()>& loading = {});

    // Writes the kept program back through `prog`, reads the CPU back and compares, and clears
    // the record; the backup file is then removed unless the settings or `keepFile` keep it.
    // False with `error` and the note; a backup that no record vouches for is never written. A
    // record that cannot be removed is told (the result stays true: the program is back).
    bool writeBack(T52TRProg& prog, QString& error, bool keepFile = false);

    // For every failure while the register is without its program: that it has none, and where
    // its program is kept (starts with a blank line).
    QString noProgramNote() const;
    // The CPU holds no register program and no backup is pending.
    QString noRegisterProgramText() const;

    // A whole register program is being written: no backup of the suite describes what the
    // register should get back any more, so every pending restore ends. The files stay. False
    // when a record cannot be removed (`error` tells which).
    static bool programReplaced(const Platform& platform, QString* error = nullptr);

    // Notes `firmware` (as it goes into the CPU) among the service firmwares the guard knows,
    // wherever the program runs. False when it cannot (`error` tells why).
    static bool noteServiceFirmware(const Platform& platform, const QByteArray& firmware,
                                    QString& error);

    // Asked before a record of a pending restore is removed; a non-zero errno (EACCES, EROFS...)
    // makes the removal fail as the folder would. An empty function removes it.
    using RecordRemovalFault = std::function<int(const QString& path)>;
    static void setRecordRemovalFaultForTests(RecordRemovalFault fault);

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
    struct Record;
    enum class Kept { Ok, NoRecord, Missing, Damaged };
    // The record at `path`; a record of the earlier layout, beside its backup in
    // `folderOfLegacy`, names the backup relative to that folder.
    static Record readRecord(const QString& path, const QString& folderOfLegacy);
    static QList<Record> pendingRecords(const Platform& platform);
    static QString recordPathFor(const Platform& platform, const QString& backupPath);
    static QList<QByteArray> knownServiceFirmwares(const Platform& platform,
                                                   const QStringList& folders);

    static Kept loadKept(const Record& record, QByteArray& program, QString& reason);
    // `cut`: the record is one of an earlier command.
    QString keptProblemText(const Record& record, Kept kept, const QString& reason, bool cut) const;
    QString offerText(const Record& record) const;
    bool settleOne(const Record& record, T52TRProg& prog,
                   const std::function<void(bool)>& restoring);
    bool setAside(const Record& record, QString& error) const;
    // Writes `program` into the CPU, reads it back and compares; then the record goes.
    bool writeAndCheck(const Record& record, const QByteArray& program, T52TRProg& prog,
                       QString& error) const;
    static bool removeRecord(const QString& path, QString& error);
    void tellRecordLeft(const QString& error) const;
    QString nativeBackupPath() const;
    QString recordText(const QByteArray& cpu) const;
    // The service firmware did not reach the CPU: the record goes and the backup file holds
    // again what it held before keep().
    void putPreviousBack();

    const Platform& platform_;
    Settings settings_;
    QDateTime keptAt_;
    QByteArray keptCpu_; // what the record describes while it is this command's
    QString networkNumber_;
    QString registerNumber_;
    // What the backup file held before keep() replaced it (nullopt: there was none).
    std::optional<QByteArray> previous_;
    bool previousKnown_ = true;
    // keep() has replaced the backup and the service firmware has not been loaded yet.
    bool previousSaved_ = false;
};

} // namespace kkm
