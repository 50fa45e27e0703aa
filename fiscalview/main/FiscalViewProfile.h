#pragma once

#include "core/cpubackup/CpuBackupGuard.h"
#include "core/fiscal/BfpFrames.h"
#include "core/port/LinkPort.h"
#include "forms/about/About.h"

#include <QString>

namespace kkm::fiscalview {

// Where the three builds of the fiscal-memory service differ.
struct FiscalViewProfile {
    QString caption;       // the main window's caption
    QString repairProgram; // the program named in the warning at activation
    BfpPins pins;          // the fiscal-memory block's I2C pins
    LinkProfile programmerProfile;
    AboutProgram about;
    QString repairCommand; // the command of repairProgram that writes the register's program
    // The register's model, as the CPU backup's record names it.
    CpuBackupGuard::Model registerModel;
    QString programName; // as other programs' messages name it

    static const FiscalViewProfile& tr52();
    static const FiscalViewProfile& tr52_01();
    static const FiscalViewProfile& q47();
};

} // namespace kkm::fiscalview
