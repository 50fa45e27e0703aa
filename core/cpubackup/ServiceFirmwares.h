#pragma once

#include "core/cpubackup/CpuPages.h"
#include "core/port/Platform.h"

#include <QList>
#include <QStringList>

// The suite's service firmwares the guard knows: those of the program folders involved and every
// one it has loaded, kept in the state folder. Here too the guard reads a firmware file, notes one
// it loads, and tells what a CPU image holds against them.
namespace kkm::cpubackup {

// Those in the platform's program folder and in `folders`, and those kept in the state folder;
// each once.
QList<KnownFirmware> knownServiceFirmwares(const Platform& platform, const QStringList& folders);

} // namespace kkm::cpubackup
