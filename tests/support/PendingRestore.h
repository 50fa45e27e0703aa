#pragma once

// Whether the suite's CPU backup guard holds a pending restore for a backup file of the
// platform's program folder: its record, wherever the guard keeps it.
#include "core/cpubackup/CpuBackupGuard.h"

namespace kkm::testing {

inline bool restorePending(const Platform& platform, const QString& backupFile) {
    CpuBackupGuard::Settings settings;
    settings.backupFile = backupFile;
    return CpuBackupGuard(platform, settings).restorePending();
}

} // namespace kkm::testing
