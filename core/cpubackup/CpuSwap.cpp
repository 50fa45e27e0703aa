/*
 * Runs one command's swap through the guard in a fixed order: start() reads the firmware, asks,
 * settles pending restores and swaps in, stopping at the first failure; identify() and writeBack()
 * come later, each through programmer().
 */
#include "core/cpubackup/CpuSwap.h"

#include "core/cpubackup/NetworkNumber.h"

namespace kkm {

// prog_ takes settings_.profile after the move, which works because settings_ is declared before
// prog_.
CpuSwap::CpuSwap(const Platform& platform, CpuBackupGuard& guard, Settings settings)
    : platform_(platform), guard_(guard), settings_(std::move(settings)),
      prog_(platform, settings_.profile),
      readNetwork_(cpubackup::networkReader(platform, guard.model(), settings_.port)) {}

T52TRProg& CpuSwap::programmer() {
    // The port is read again on each call, so a changed setting counts from the next step.
    prog_.PortNumber = settings_.port();
    return prog_;
}

bool CpuSwap::readFirmware(const Firmware& file, QString& error) {
    // Cleared first, so a failed read leaves no earlier firmware for swapIn().
    firmware_.clear();
    return CpuBackupGuard::readServiceFirmware(file.folder, file.name, file.exact, firmware_,
                                               error);
}

bool CpuSwap::settle(const std::function<void(bool)>& restoring, bool swapping) {
    return guard_.settlePending(programmer(), {restoring, readNetwork_, swapping});
}

bool CpuSwap::swapIn(QString& error, const std::function<void()>& loading) {
    return guard_.swapIn(programmer(), firmware_, error, loading);
}

CpuSwap::Start CpuSwap::start(const Firmware& file, QString& error, const Hooks& hooks) {
    error.clear();
    if (!readFirmware(file, error))
        return Start::FileFailed;
    if (hooks.confirmed && !hooks.confirmed())
        return Start::Stopped;
    // swapping is true, so a restore pending under this command's backup name moves out of its
    // way.
    if (!settle(hooks.restoring, true))
        return Start::Stopped;
    if (hooks.beforeSwap && !hooks.beforeSwap(error))
        return Start::SwapFailed;
    return swapIn(error, hooks.loading) ? Start::Swapped : Start::SwapFailed;
}

void CpuSwap::identify() {
    // Without a reader the guard is given nullopt, and the number stays unknown.
    guard_.identified(readNetwork_ ? readNetwork_() : std::nullopt);
}

bool CpuSwap::writeBack(QString& error, bool keepFile) {
    if (!guard_.writeBack(programmer(), error, keepFile))
        return false;
    if (settings_.restoreSettleMs > 0)
        platform_.pause(settings_.restoreSettleMs);
    return true;
}

} // namespace kkm
