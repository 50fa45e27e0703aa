#pragma once

#include "DeskDisplay.h"
#include "DeskProfile.h"
#include "DeskReport.h"
#include "DeskSettings.h"
#include "core/cpubackup/CpuSwap.h"
#include "core/port/Platform.h"
#include "core/prog/MKProgClassUnit.h"
#include "core/text/IniFile.h"
#include "core/ui/CommandGuard.h"

#include <QByteArray>
#include <QString>

namespace kkm {

// The commands of the software service without their window: the CPU program read and compare,
// the external-flash read, compare and write, the fiscal-memory block's program compare, the Q47
// journal-chip erase and the CPU backup swap. Each command opens its links, runs to its end on the
// caller's thread (pending window messages processed between blocks), closes them and tells the
// user through the platform's prompter. A command refuses to start while another one runs (the
// guard).
class DeskCommands {
public:
    DeskCommands(const DeskProfile& profile, const Platform& platform, IniFile& ini,
                 ComparisonReport& report, DeskView& view);
    ~DeskCommands();

    const DeskProfile& profile() const { return profile_; }
    const DeskSettings& settings() const { return settings_; }
    const DeskIndicators& indicators() const { return display_.indicators(); }
    bool busy() const { return guard_.busy(); }
    // The busy guard of the commands; the window shows it and keeps its close there.
    CommandGuard& guard() { return guard_; }

    // Each returns true when it reached its successful end. They are the menu handlers' work.
    bool ReadCPU(); // "Чтение ПО процессора СП"
    bool CompCPU(); // "Сравнение ПО процессора СП"
    bool ReadROM(); // "Чтение ПО СП"
    bool CompROM(); // "Сравнение ПО СП"
    bool Restore(); // "Запись ПО в ККМ"
    bool CompBFP(); // "Сравнение программы БФП"
    bool ClearEM(); // "Стереть микросхему ЭЖ" (Q47)

    // The Q47 swap: the CPU program to "Temps.bin", then "kia_velq47.052" into the CPU; and back
    // (only while the backup's record says it is pending). The firmware file is checked first,
    // then the command's own questions (`confirmed`), then the pending restores are settled;
    // `error` stays empty when one of those has told why not.
    bool Write_kia_velq47(QString& error, const std::function<bool()>& confirmed = {});
    bool Restore_kia_velq47(QString& error);

    // Texts that the commands show beyond the fixed ones.
    static QString fillStatusText(int status);
    static QString noProgramNote(const DeskProfile& profile);

    static constexpr int kCpuSize = 8192;
    static constexpr int kFlashSize = 0x20000;
    static constexpr int kBfpSize = 2048;

private:
    template <typename F> bool guarded(F&& work);

    // The commands' bodies: the CPU program here, the external flash in DeskFlash, the journal
    // erase in DeskSwapQ47, the fiscal-memory block's compare in DeskBfp.
    bool readCpu();
    bool compCpu();
    bool readRom();
    bool compRom();
    bool restore();
    bool compBfp();
    bool clearEm();

    // Both flash banks into `image`; false (the link closed) when the link fails.
    bool readFlash(QByteArray& image);
    // False when the link fails; `failure` comes in as the link failure's text and gets the port's
    // reason beneath it when the port did not open.
    bool readFlashQ47(QByteArray& image, QString& failure);
    bool readFlash52(QByteArray& image, QString& failure);
    bool writeFlashBlocks(class TMicroController& mc, const QByteArray& image, QString& error);

    // The start of every command but the write: a program left in "Temps.bin" by an
    // interrupted command is offered back first. False when the command is not to go on.
    bool settlePending();
    // The pending restores shown while they are written back.
    void restoring(bool restoring);
    // The service firmware file of the profile's `key`.
    CpuSwap::Firmware serviceFirmwareFile(const QString& key, bool exact) const;
    // The start of a command around the swap: `file` checked, `confirmed` asked, the pending
    // restores settled, then the step `step` and the swap; `err` for a failed file or swap.
    CpuSwap::Start startSwap(const CpuSwap::Firmware& file, const QString& step, QString& err,
                             const std::function<bool()>& confirmed = {});
    // "Temps.bin" back into the CPU with the step `step`; false (told) when it fails. With
    // `keepFile` the file stays in every build.
    bool writeBackBackup(const QString& step, bool keepFile = false);
    // The code-frame service firmware of the profile, 8 kB; false (told) otherwise.
    bool loadServiceFirmware(QByteArray& kia);

    // File checks before any port use: the whole file, or false (told) with `missingText` when
    // there is none, or the reason it could not be read.
    bool loadFile(const QString& path, const QString& missingText, QByteArray& bytes);

    // The CPU program read with the step `step`; false (told) when the programmer fails.
    bool readCpuProgram(const QString& step, QByteArray& cpu);
    // The end of a read command: `bytes` saved to `path`, then `doneText` and the closing box.
    bool finishRead(const QString& path, const QByteArray& bytes, const QString& doneText);
    // The end of a compare command: the report, the verdict and the closing box.
    void finishCompare(const CompareResult& result);

    const DeskProfile& profile_;
    const Platform& platform_;
    DeskSettings settings_;
    ComparisonReport& report_;
    // "Temps.bin" and its "restore pending" record.
    CpuBackupGuard backup_;
    // The swap around it, and the programmer link of every command.
    CpuSwap swap_;
    DeskDisplay display_;
    CommandGuard guard_;
};

} // namespace kkm
