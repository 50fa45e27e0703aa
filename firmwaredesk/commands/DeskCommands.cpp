// The software service's commands: their entry points under the busy guard, the files and the
// CPU backup of every command, the common ends of the reads and compares, and the CPU program.
// The external flash, the Q47 swap and the fiscal-memory block's compare have sources of their
// own (DeskFlash, DeskSwapQ47, DeskBfp).
#include "DeskCommands.h"

#include "DeskTexts.h"
#include "core/text/TextFile.h"

#include <QFileInfo>

namespace kkm {

DeskCommands::DeskCommands(const DeskProfile& profile, const Platform& platform, IniFile& ini,
                           ComparisonReport& report, DeskView& view)
    : profile_(profile), platform_(platform), settings_(profile, ini, platform.programFolder),
      report_(report), prog_(platform, LinkProfile::Programmer),
      backup_(platform,
              {desk_files::Backup, profile.keepsCpuBackup,
               QStringLiteral("командой \"") + profile.restoreCaption + QStringLiteral("\""),
               profile.registerModel, profile.programName}),
      display_(platform, view) {
    prog_.PortNumber = 1;
    prog_.BaudRate = 115200;
    // The programmer's progress moves the gauge, then pending messages are processed.
    prog_.OnProgress = [this](int min, int max, int pos) { display_.progress(min, max, pos); };
}

DeskCommands::~DeskCommands() = default;

template <typename F> bool DeskCommands::guarded(F&& work) {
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
    return guarded([this] { return profile_.journalErase && clearEm(); });
}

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
    return QStringLiteral("\r\n\r\nПрограммное обеспечение ККМ записано не полностью: в ККМ нет "
                          "работоспособной программы.\r\nПовторите команду \"") +
           profile.restoreCaption + QStringLiteral("\".");
}

// --- files --------------------------------------------------------------------------------------

bool DeskCommands::loadFile(const QString& path, const QString& missingText, QByteArray& bytes) {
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

bool DeskCommands::loadServiceFirmware(QByteArray& kia) {
    QString err;
    const QFileInfo file(settings_.inProgramDir(profile_.codeFrameFirmware));
    if (CpuBackupGuard::readServiceFirmware(file.absolutePath(), file.fileName(), true, kia, err))
        return true;
    display_.error(err);
    return false;
}

bool DeskCommands::writeBackBackup(const QString& step, bool keepFile) {
    prog_.PortNumber = settings_.port();
    display_.beginStep(step);
    QString err;
    if (!backup_.writeBack(prog_, err, keepFile))
        return display_.fail(err);
    return true;
}

bool DeskCommands::settlePending() {
    prog_.PortNumber = settings_.port();
    return backup_.settlePending(prog_, [this](bool restoring) {
        if (restoring)
            display_.beginStep(profile_.bfpRestoreStep);
        else
            display_.hideBoth();
    });
}

// --- the commands' common ends -------------------------------------------------------------------

bool DeskCommands::readCpuProgram(const QString& step, QByteArray& cpu) {
    prog_.PortNumber = settings_.port();
    display_.beginStep(step);
    if (!prog_.ReadFlash(cpu, true))
        return display_.fail(prog_.ErrorText());
    return true;
}

bool DeskCommands::finishRead(const QString& path, const QByteArray& bytes,
                              const QString& doneText) {
    QString reason;
    if (!writeFileAtomic(path, bytes, &reason))
        return display_.fail(desk_text::fileWriteError(path, reason));
    display_.pause(200);
    display_.hideGauge();
    display_.showResult(doneText, StatColor::Black);
    display_.info(desk_text::ReadDone);
    return true;
}

void DeskCommands::finishCompare(const CompareResult& result) {
    report_.replace(result.lines);
    display_.showVerdict(result.different);
    display_.pause(200);
    display_.hideGauge();
    display_.info(desk_text::CompareDone);
}

// --- CPU program --------------------------------------------------------------------------------

bool DeskCommands::readCpu() {
    const QString path =
        platform_.prompter->saveFileName(desk_text::SaveCaption, settings_.programDir(), QString());
    if (path.isEmpty() || !settlePending())
        return false;
    QByteArray cpu;
    if (!readCpuProgram(profile_.cpuReadStep, cpu))
        return false;
    // A service firmware, an erased CPU or a mix of pages saved as if it were the program.
    const QString warning =
        CpuBackupGuard::contentWarning(CpuBackupGuard::classify(cpu, platform_));
    if (!warning.isEmpty())
        platform_.tell(caption::Warning, warning, MessageIcon::Warning);
    return finishRead(path, cpu, QStringLiteral("Чтение ПО процессора СП завершено"));
}

bool DeskCommands::compCpu() {
    const QString ref = settings_.cpuReference();
    QByteArray reference;
    if (!loadFile(ref, desk_text::NotFound + ref, reference) || !settlePending())
        return false;
    QByteArray cpu;
    if (!readCpuProgram(profile_.cpuCompareStep, cpu))
        return false;
    finishCompare(compareCpuProgram(profile_, ref, reference, cpu));
    return true;
}

} // namespace kkm
