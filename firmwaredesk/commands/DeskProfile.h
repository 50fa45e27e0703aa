#pragma once

#include "core/cpubackup/CpuBackupGuard.h"
#include "core/mk/ConstUnit.h"

#include <QString>
#include <QStringList>

namespace kkm {

// The three builds of the software service.
enum class DeskModel { Q47, Tr52, Tr52_01 };

// Everything in which the three builds of the software service differ: files, INI keys, texts and
// the steps they run. One window class and one set of commands read it.
struct DeskProfile {
    DeskModel model;
    MkProgram mkProgram;
    QString programName; // as other programs' messages name it
    // The register's model, as the CPU backup's record names it.
    CpuBackupGuard::Model registerModel;

    // INI file in the program folder and its keys.
    QString iniFile;
    QString section;
    QString portKey;

    // Main window.
    QString caption;
    int statLabelTop;
    QString restoreCaption; // the write command's menu item
    QString imageFilter;    // OpenDialog: "*.010" or "*.040"
    QString imageSuffix;    // "010" or "040"

    // Service firmware.
    QString codeFrameFirmware; // the code-frame service firmware of the write and the BFP compare
    QString q47Firmware;       // the command-set service firmware of the Q47 swap (Q47 only)

    // CPU program read and compare.
    QString cpuReadStep;
    QString cpuTitle;
    QString cpuHeader;
    QString cpuRule;
    QString cpuGap; // between the file byte and the CPU byte of a difference line
    QString cpuCompareStep;

    // External-flash read, compare and write.
    QString romTitle;
    QString romReadStep;
    QString romLinkFailure;
    QString romCompareStep;
    QString imageSizeText;
    QString writeKiaStep;
    QString writeRomStep;
    QString writeCpuStep;
    int writeAttempts;
    int romGaugeMax; // blocks of a full read

    // Fiscal-memory-block compare.
    QString bfpCpuReadStep;
    QString bfpBlockStep;
    QString bfpRestoreStep;
    QString bfpRestoreStepBlock0; // the restore after a failure on block 0
    int bfpOpenPauseMs;
    bool bfpSavesReadOut; // "BFP7_Read.bin"
    // "Temps.bin" stays once the CPU program is back (the 52TR builds); Q47 removes it.
    bool keepsCpuBackup;
    bool bfpClosingBox;
    bool bfpAltPins; // the block's bus on P3.2/P3.3 (else P3.4/P3.5)

    bool journalErase; // "Стереть микросхему ЭЖ" (Q47)

    bool isQ47() const { return model == DeskModel::Q47; }
};

const DeskProfile& deskProfile(DeskModel model);

// Fixed file names in the program folder.
namespace desk_files {
inline const QString& Backup = CpuBackupGuard::deskBackup(); // "Temps.bin"
inline const QString BfpReference = QStringLiteral("BFP7.bin");
inline const QString BfpReadOut = QStringLiteral("BFP7_Read.bin");
} // namespace desk_files

} // namespace kkm
