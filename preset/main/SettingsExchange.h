#pragma once

#include "KkmSettings.h"
#include "PresetProfile.h"
#include "core/cpubackup/CpuBackupGuard.h"
#include "core/cpubackup/CpuSwap.h"
#include "core/mk/MKClassUnit.h"
#include "core/port/Platform.h"
#include "core/text/IniFile.h"

#include <QByteArray>
#include <QString>

namespace kkm::preset {

// Files in the program folder.
inline const QString kKiaFile = QStringLiteral("kia.052");
inline const QString& kBackupFile = CpuBackupGuard::presetFiscalBackup(); // "Tempi.bin"
inline constexpr int kCpuImageSize = 8192;

// The INI entry of the port: section "Common", key "Port", default 1.
inline const QString kIniSection = QStringLiteral("Common");
inline const QString kIniPort = QStringLiteral("Port");

// What the settings utility's commands show in its window besides the prompter's boxes.
class PresetView {
public:
    virtual ~PresetView() = default;
    // Panel 0 of the status bar; an empty text clears it.
    virtual void setStatus(const QString& text) = 0;
    // A read's values as decoded so far, shown before the read goes on (and before its boxes).
    virtual void showSettings(const TKkmSettings&) {}
};

// The two device commands of the settings utility. The journal chip answers only while the
// register's CPU runs the service firmware, so each command saves the CPU's program into
// "Tempi.bin" and programs "kia.052" through the programmer adapter, reads or writes the chip step
// by step, and programs "Tempi.bin" back; the shared CPU backup guard keeps the backup and its
// "restore pending" record. Questions and results go through the platform's prompter; step texts
// go to the view, each followed by one pass of the pending window messages.
class SettingsExchange {
public:
    SettingsExchange(const PresetProfile& profile, const Platform& platform, TMicroController& link,
                     IniFile& ini, PresetView& view);

    enum class Result { Cancelled, Done, Failed };

    // Reads the chip into `s` (which holds what the window shows), showing each step's values as
    // they are decoded. On a failure `s` and the view keep the values decoded so far.
    Result ReadSettings(TKkmSettings& s);
    Result WriteSettings(const TKkmSettings& s);

    // Saves the CPU's program into "Tempi.bin" and programs the service firmware. True with an
    // empty text, else False with the text to show. A CPU that holds no register program is not
    // saved and not touched.
    bool Write_PO_KIA(QString& error);
    // Programs "Tempi.bin" back into the CPU (only while its record says it is pending).
    bool Write_PO_KKM(QString& error);

    QString backupPath() const;
    QString kiaPath() const;

private:
    int port() const;
    void status(const QString& text);
    void pause(int ms);
    void tellError(const QString& text);
    void tellInfo(const QString& text);
    CpuSwap::Firmware kiaFile() const;
    // "kia.052" checked before anything is touched, then the command's `question`, a program left
    // in "Tempi.bin" by an interrupted command offered back, then the probe and the swap. Done when
    // the service firmware runs; else Cancelled or Failed (already told).
    Result startSwap(const QString& question);
    // Step 1 of the common start, before the swap: a service firmware that already answers means
    // the register has no program of its own to come back to (false with the text to tell).
    bool probe(QString& error);
    // Steps 4 and 5: the pause of the build, the register's number noted, and the open. False when
    // the link did not open.
    bool openService(const QString& statusBeforeOpen);
    // Ends a command at a failed step: a link failure, or the chip not acknowledging. A write
    // that may have changed a chip byte already says that the settings are partly written.
    void stepFailed(bool linkFailure, bool reading);
    // One 64-byte read into the chip mirror; false on a failed step (already told).
    bool readChip(uint16_t addr, bool reading);
    bool writeChip(uint16_t addr, const QByteArray& bytes);
    // Closes the link, programs "Tempi.bin" back and tells how it went.
    bool restoreAndTell(const QString& successStatus, const QString& successText);

    const PresetProfile& profile_;
    const Platform& platform_;
    TMicroController& link_;
    IniFile& ini_;
    PresetView& view_;
    CpuBackupGuard backup_;
    CpuSwap swap_;
    QByteArray image_;         // mirror of the chip: the bytes read, at their addresses
    bool chipWritten_ = false; // this write has (or may have) changed a byte of the chip
};

} // namespace kkm::preset
