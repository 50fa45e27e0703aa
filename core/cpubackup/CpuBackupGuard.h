#pragma once

#include "core/port/Platform.h"
#include "core/prog/MKProgClassUnit.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace kkm {

// The register's own CPU program while a command replaces it with a service firmware and puts
// it back afterwards (the settings utility, the fiscal-memory service, the software service).
//
// The program read from the CPU goes into a backup file in the program folder, and beside it a
// record "restore pending" (the backup file's name with ".pending", holding the backup's size and
// SHA-1), both written whole or not at all, before the CPU is first touched. The record is cleared
// only once the program has been written back. While it is there:
//  - no command overwrites the backup, whatever the CPU holds;
//  - the next command of any program that keeps this backup starts by telling the user and
//    offering to write the program back first; "Нет" ends that command with nothing touched.
// With no record, a backup file is never written into a register, and a CPU that holds no register
// program (erased, a service firmware, or pages of one with erased pages) is told as such and left
// alone. Every failure after the CPU was touched carries noProgramNote().
//
// A command reads:
//   settlePending(...)          // at its start
//   read the CPU -> keep(cpu)   // the backup and the record
//   loadServiceFirmware(prog)   // the CPU touched from here on
//   ... its work; failures add noProgramNote() ...
//   writeBack(prog)             // the record cleared
class CpuBackupGuard {
public:
    // The suite's two backups, each in the program folder: the settings utility and the
    // fiscal-memory service share "Tempi.bin", the software service keeps "Temps.bin".
    static const QString& presetFiscalBackup();
    static const QString& deskBackup();

    struct Settings {
        QString backupFile;
        // The backup file stays once the program is back (else it is removed).
        bool keepBackup = true;
        // How the user writes a register program, after "Запишите программу ККМ ": for example
        // `командой "Запись ПО в ККМ"`.
        QString programWriter;
    };

    CpuBackupGuard(const Platform& platform, Settings settings);

    QString backupPath() const;
    QString recordPath() const;
    bool restorePending() const;

    // The start of a command. With no restore pending: true. Otherwise the user is told that the
    // register was left without its program and where it is kept, and asked whether to write it
    // back first: "Нет" gives false with nothing touched; "Да" calls `writeBack` (which shows its
    // step and calls writeBack(prog, error)) and gives true once the program is back. A damaged
    // or missing backup, or a failed write-back, is told and gives false.
    bool settlePending(const std::function<bool(QString& error)>& writeBack);

    // `cpu`, just read through the programmer, becomes the backup: the file and then the record.
    // False with `error` when the CPU holds no register program (the backup is not touched), when
    // a restore is still pending, or when a file cannot be written.
    bool keep(const QByteArray& cpu, QString& error);

    // Programs `firmware` into the CPU through `prog` (port and profile set by the caller) after
    // keep(). On failure `error` has the programmer's text; when the CPU was not reached, the
    // record is cleared and the backup put back as it was, else the note is added.
    bool loadServiceFirmware(T52TRProg& prog, const QByteArray& firmware, QString& error);

    // Writes the kept program back through `prog` and clears the record; the backup file is then
    // removed unless the settings or `keepFile` keep it. False with `error` and the note; a backup
    // that no record vouches for is never written.
    bool writeBack(T52TRProg& prog, QString& error, bool keepFile = false);

    // For every failure while the register is without its program: that it has none, and where
    // its program is kept (starts with a blank line).
    QString noProgramNote() const;
    // The CPU holds no register program and no backup is pending.
    QString noRegisterProgramText() const;

    // A whole register program is being written (the software service's write command): the
    // backups of every program in `programFolder` no longer describe what the register should
    // get back, so their records go. The files stay.
    static void programReplaced(const QString& programFolder);

    // Whether an 8 KB CPU image holds no register program: every page erased, or every page
    // either erased or that page of one of the suite's service firmwares in `programFolder`.
    static bool holdsNoRegisterProgram(const QByteArray& cpu, const QString& programFolder);

private:
    enum class Kept { Ok, NoRecord, Missing, Damaged };
    // The backup as the record describes it.
    Kept loadKept(QByteArray& program, QString& reason) const;
    QString keptProblemText(Kept kept, const QString& reason) const;
    QString nativeBackupPath() const;
    void clearRecord() const;
    // The service firmware did not reach the CPU: the record goes and the backup file holds
    // again what it held before keep().
    void putPreviousBack();

    const Platform& platform_;
    Settings settings_;
    // What the backup file held before keep() replaced it (nullopt: there was none).
    std::optional<QByteArray> previous_;
    bool previousKnown_ = true;
    // keep() has replaced the backup and the service firmware has not been loaded yet.
    bool previousSaved_ = false;
};

} // namespace kkm
