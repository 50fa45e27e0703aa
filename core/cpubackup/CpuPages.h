#pragma once

#include "core/cpubackup/CpuBackupGuard.h"
#include "core/prog/MKProgClassUnit.h"

#include <QByteArray>
#include <QList>

// What the pages of an 8 KB CPU image prove against the suite's service firmwares and a backup,
// by the rules the guard's header gives (a page vouches only by its own bytes).
namespace kkm::cpubackup {

inline constexpr int kCpuSize = T52TRProg::kFlashSize;
inline constexpr int kPageSize = T52TRProg::kPageSize;
inline constexpr int kPages = kCpuSize / kPageSize;

// A firmware as it goes into the CPU: padded with 00h to 8 KB.
QByteArray padded(QByteArray fw);

// A service firmware as it goes into the CPU (padded with 00h to 8 KB) and its real length: up to
// its last byte that is not 00h, since a shorter file and its padding look alike.
struct KnownFirmware {
    QByteArray bytes;
    int length = 0;
};
KnownFirmware knownFirmware(const QByteArray& padded);

// An 8 KB image against the firmwares, page by page (any other size is no service firmware's).
CpuBackupGuard::CpuContent classifyPages(const QByteArray& cpu,
                                         const QList<KnownFirmware>& firmwares);

// The CPU read at the start of a command against the backup of a pending restore.
struct BackupPages {
    bool allBackup = true; // every page is the backup's: the program is back
    bool foreign = false;  // some page is neither erased, the backup's nor a firmware's
};
BackupPages compareWithBackup(const QByteArray& cpu, const QByteArray& backup,
                              const QList<KnownFirmware>& firmwares);

// The first page in which two 8 KB images differ (kPages: none).
int firstDifferentPage(const QByteArray& a, const QByteArray& b);

} // namespace kkm::cpubackup
