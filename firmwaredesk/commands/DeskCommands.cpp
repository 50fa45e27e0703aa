// The software service's commands: their entry points under the busy guard, the files and the
// CPU backup of every command, the common ends of the reads and compares, and the CPU program.
// The external flash, the Q47 swap and the fiscal-memory block's compare have sources of their
// own (DeskFlash, DeskSwapQ47, DeskBfp).
#include "DeskCommands.h"

#include "DeskTexts.h"
#include "core/cpubackup/CpuBackupGuard.h"
#include "core/text/TextFile.h"

#include <QFileInfo>

namespace kkm {

// settings_ is declared before backup_ and swap_, and backup_ before swap_, so each is built
// before the member that takes it. The swap's port is a lambda, so it reads the port setting each
// time it is asked, not once here.
DeskCommands::DeskCommands(const DeskProfile& profile, const Platform& platform, IniFile& ini,
                           ComparisonReport& report, DeskView& view)
    : profile_(profile), platform_(platform), settings_(profile, ini, platform.programFolder),
      report_(report),
      backup_(platform,
              {desk_files::Backup, profile.keepsCpuBackup,
               QStringLiteral("командой \"") + profile.restoreCaption + QStringLiteral("\""),
               profile.registerModel, profile.programName}),
      swap_(platform, backup_,
            {.profile = LinkProfile::Programmer,
             .port = [this] { return settings_.port(); },
             .restoreSettleMs = 0}),
      display_(platform, view) {
    // The programmer's progress moves the gauge, then pending messages are processed.
    swap_.programmer().OnProgress = [this](int min, int max, int pos) {
        display_.progress(min, max, pos);
    };
}

DeskCommands::~DeskCommands() = default;

template <typename F> bool DeskCommands::guarded(F&& work) {
    // result stays false unless guard_.run calls the lambda, so a command the guard does not run
    // reports failure to its caller.
    bool result = false;
    guard_.run([&] {
        // Whatever the command holds of the CPU backup goes when it ends.
        const CpuBackupGuard::CommandScope command(backup_);
        result = work();
    });
    return result;
}

bool DeskCommands::ReadCPU() {
    return guarded([this] { return readCpu(); });
}
bool DeskCommands::CompCPU() {
    return guarded([this] { return compCpu(); });
}
bool DeskCommands::ReadROM() {
    return guarded([this] { return readRom(); });
}
bool DeskCommands::CompROM() {
    return guarded([this] { return compRom(); });
}
bool DeskCommands::Restore() {
    return guarded([this] { return restore(); });
}
bool DeskCommands::CompBFP() {
    return guarded([this] { return compBfp(); });
}
bool DeskCommands::ClearEM() {
    // Without journal erase in the profile the command ends false at once, still under the guard
    // and its backup scope.
    return guarded([this] { return profile_.journalErase && clearEm(); });
}

// Codes 1 to 4 have their own texts; any other value, 0 included, gives the unknown-code text with
// the number, e.g. 7 ends in "код ошибки 7".
QString DeskCommands::fillStatusText(int status) {
    switch (status) {
    case 1:
        return QStringLiteral("Нет связи с МС ЭЖ. Линия SCL не в \"1\".");
    case 2:
        return QStringLiteral("Нет связи с МС ЭЖ. Не удалось освободить (установить в \"0\") линию "
                              "SDA");
    case 3:
        return QStringLiteral("Нет связи с МС ЭЖ. Не удалось записать данные - микросхема не "
                              "отвечает");
    case 4:
        return QStringLiteral("Нет связи с МС ЭЖ. Записанные данные не сравнились");
    default:
        return QStringLiteral("Нет связи с МС ЭЖ. Неизвестный код ошибки %1").arg(status);
    }
}

QString DeskCommands::noProgramNote(const DeskProfile& profile) {
    // The repeat hint quotes profile.restoreCaption, the same caption the constructor gives
    // backup_.
    return CpuBackupGuard::noProgramNote(
        QStringLiteral("программное обеспечение ККМ записано не полностью"),
        QStringLiteral("\r\nПовторите команду \"") + profile.restoreCaption +
            QStringLiteral("\"."));
}

// --- files --------------------------------------------------------------------------------------

bool DeskCommands::loadFile(const QString& path, const QString& missingText, QByteArray& bytes) {
    // An empty path and a missing file both get missingText; only a file that exists but fails to
    // read gets the reader's reason.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        display_.error(missingText);
        return false;
    }
    QString reason;
    if (!readWholeFile(path, &bytes, &reason)) {
        display_.error(desk_text::fileReadError(path, reason));
        return false;
    }
    return true;
}

CpuSwap::Firmware DeskCommands::serviceFirmwareFile(const QString& key, bool exact) const {
    // absolutePath is the folder without the file name, so the swap gets the folder and the name
    // apart; `exact` is passed through unchanged.
    const QFileInfo file(settings_.inProgramDir(key));
    return {file.absolutePath(), file.fileName(), exact};
}

bool DeskCommands::loadServiceFirmware(QByteArray& kia) {
    QString err;
    const CpuSwap::Firmware file = serviceFirmwareFile(profile_.codeFrameFirmware, true);
    if (CpuBackupGuard::readServiceFirmware(file.folder, file.name, file.exact, kia, err))
        return true;
    display_.error(err);
    return false;
}

bool DeskCommands::writeBackBackup(const QString& step, bool keepFile) {
    // The step is shown before the write-back starts. On failure display_.fail hides the
    // indicators and tells err; an empty err tells nothing more.
    display_.beginStep(step);
    QString err;
    if (!swap_.writeBack(err, keepFile))
        return display_.fail(err);
    return true;
}

void DeskCommands::restoring(bool restoring) {
    // Every command shows its pending restores under the profile's BFP restore step, with the
    // gauge from its start; afterwards both indicators are hidden.
    if (restoring)
        display_.beginStep(profile_.bfpRestoreStep);
    else
        display_.hideBoth();
}

bool DeskCommands::settlePending() {
    // The restoring hook shows the restore step while a program left in the backup is written back
    // and hides it afterwards.
    return swap_.settle([this](bool on) { restoring(on); });
}

CpuSwap::Start DeskCommands::startSwap(const CpuSwap::Firmware& file, const QString& step,
                                       QString& err, const std::function<bool()>& confirmed) {
    CpuSwap::Hooks hooks;
    hooks.confirmed = confirmed;
    hooks.restoring = [this](bool on) { restoring(on); };
    // step is captured by reference, so this hook is only valid while this call lasts. It always
    // gives true and leaves its text argument untouched.
    hooks.beforeSwap = [this, &step](QString&) {
        display_.beginStep(step);
        return true;
    };
    // The gauge goes back to zero with the loading text, so the firmware load starts its own
    // progress.
    hooks.loading = [this] { display_.restartStep(desk_text::LoadService); };
    return swap_.start(file, err, hooks);
}

// --- the commands' common ends -------------------------------------------------------------------

bool DeskCommands::readCpuProgram(const QString& step, QByteArray& cpu) {
    display_.beginStep(step);
    T52TRProg& prog = swap_.programmer();
    // On failure the programmer's own error text is shown.
    if (!prog.ReadFlash(cpu, true))
        return display_.fail(prog.ErrorText());
    return true;
}

bool DeskCommands::finishRead(const QString& path, const QByteArray& bytes,
                              const QString& doneText) {
    QString reason;
    // The file is written before anything is shown as done; a failed write hides the indicators
    // and tells the path and reason.
    if (!writeFileAtomic(path, bytes, &reason))
        return display_.fail(desk_text::fileWriteError(path, reason));
    display_.pause(200);
    display_.hideGauge();
    display_.showResult(doneText, StatColor::Black);
    display_.info(desk_text::ReadDone);
    return true;
}

void DeskCommands::finishCompare(const CompareResult& result) {
    // The report is replaced before the verdict is shown. Nothing here can fail, so a compare that
    // reaches this point ends successfully.
    report_.replace(result.lines);
    display_.showVerdict(result.different, result.unsure);
    display_.pause(200);
    display_.hideGauge();
    display_.info(desk_text::CompareDone);
}

// --- CPU program --------------------------------------------------------------------------------

bool DeskCommands::readCpu() {
    const QString path =
        platform_.prompter->saveFileName(desk_text::SaveCaption, settings_.programDir(), QString());
    // A cancelled dialog gives an empty path and ends before any pending restore or port use. The
    // save location is asked for before the CPU is read.
    if (path.isEmpty() || !settlePending())
        return false;
    QByteArray cpu;
    if (!readCpuProgram(profile_.cpuReadStep, cpu))
        return false;
    // A service firmware, an erased CPU or a mix of pages saved as if it were the program.
    const QString warning =
        CpuBackupGuard::contentWarning(CpuBackupGuard::classify(cpu, platform_));
    // The warning does not stop the save: the user is told, then the bytes are written anyway.
    if (!warning.isEmpty())
        platform_.tell(caption::Warning, warning, MessageIcon::Warning);
    return finishRead(path, cpu, QStringLiteral("Чтение ПО процессора СП завершено"));
}

bool DeskCommands::compCpu() {
    const QString ref = settings_.cpuReference();
    QByteArray reference;
    // The reference is loaded before settlePending, so a missing or unreadable file stops the
    // command before any port is used.
    if (!loadFile(ref, desk_text::NotFound + ref, reference) || !settlePending())
        return false;
    QByteArray cpu;
    if (!readCpuProgram(profile_.cpuCompareStep, cpu))
        return false;
    finishCompare(compareCpuProgram(profile_, ref, reference, cpu));
    // True whether or not the program matched; a difference shows only in the verdict and the
    // report.
    return true;
}

} // namespace kkm
