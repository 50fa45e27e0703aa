#pragma once

#include "core/cpubackup/CpuBackupGuard.h"
#include "core/mk/ConstUnit.h"
#include "core/port/LinkPort.h"
#include "forms/about/About.h"

#include <QString>

namespace kkm::preset {

enum class PresetModel { Tr52, Tr52_01 };

// Where the two builds of the settings utility differ.
struct PresetProfile {
    PresetModel model;
    MkProgram program;      // templates of the code-frame link (journal chip A2h or A6h)
    LinkProfile programmer; // port parameters of the programmer link
    QString iniFile;        // in the program folder
    QString caption;        // of the main window
    // Chip byte 111h: the print type 1 to 4 (`PrintTypeSpin`, key "PrintType") or the print
    // height list "Низкая"/"Высокая" (`CheckHeightCB`, key "Height").
    bool printType;
    int brightAtStart;
    QString modelName; // the single entry of the settings dialog's model list
    AboutProgram about;
    int kiaStartWaitMs; // pause after the service firmware was programmed, before the link opens
    // The sales tax is tax record 1 and the sections' VAT records 2 to 9; else the VAT records
    // are 1 to 8 and the sales tax is record 9.
    bool salesTaxFirst;
    QString programName; // as other programs' messages name it
    // The register's model, as the CPU backup's record names it.
    CpuBackupGuard::Model registerModel;
};

const PresetProfile& presetProfile(PresetModel model);

// The software service of the utility's model, which writes a register program.
QString softwareServiceOf(const PresetProfile& profile);

} // namespace kkm::preset
