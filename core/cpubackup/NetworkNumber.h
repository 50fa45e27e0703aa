#pragma once

#include "core/cpubackup/CpuBackupGuard.h"
#include "core/port/Platform.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The register's identity as the guard knows it: the network number its settings in the journal
// chip hold, read through the code-frame service firmware running in its CPU. Models 52TR and
// 52TR-01; of model Q47 the suite knows no place of a number.
namespace kkm::cpubackup {

// Where the journal chip holds the network number.
inline constexpr uint16_t kNetworkNumberAddress = 0x133;

// The number as the settings show it: 0 to 15, an erased byte (FFh) 0.
int networkNumberOf(uint8_t chipByte);

// The number read once (nullopt: the service firmware or the chip did not answer, or the model
// keeps none).
std::optional<QString> readNetworkNumber(const Platform& platform, CpuBackupGuard::Model model,
                                         int port);

// The reader of the model for the guard (none for a model that keeps no number), on the port
// `port` gives at each read.
CpuBackupGuard::NetworkReader networkReader(const Platform& platform, CpuBackupGuard::Model model,
                                            std::function<int()> port);

} // namespace kkm::cpubackup
