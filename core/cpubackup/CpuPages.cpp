#include "core/cpubackup/CpuPages.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>

namespace kkm::cpubackup {

namespace {

QByteArrayView pageOf(const QByteArray& image, int page) {
    return QByteArrayView(image).sliced(page * kPageSize, kPageSize);
}

bool allBytes(QByteArrayView bytes, uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [value](char c) { return static_cast<uint8_t>(c) == value; });
}

bool pageErased(QByteArrayView page) {
    return allBytes(page, 0xFF);
}

// All 00h or all FFh: such a page proves nothing but itself.
bool pageBlank(QByteArrayView page) {
    return allBytes(page, 0x00) || allBytes(page, 0xFF);
}

// On its way from erased to `target`: a write cut in the middle of the page, or one that did not
// take, leaves bits erased (1) where the target has 0, never the other way.
bool onItsWay(QByteArrayView page, QByteArrayView target) {
    for (qsizetype i = 0; i < page.size(); ++i) {
        const auto t = static_cast<uint8_t>(target[i]);
        if ((static_cast<uint8_t>(page[i]) & t) != t)
            return false;
    }
    return true;
}

// The CPU's page may be `target` or a write of it that did not end: equal to it, or on its way
// to it when the target is no blank page.
bool vouchesFor(QByteArrayView target, QByteArrayView page) {
    return page == target || (!pageBlank(target) && onItsWay(page, target));
}

// The CPU's page is that page of `fw`: equal to it (its padding too, which proves only itself), or
// within the firmware's real length on its way to it, the padding of that page written or still
// erased.
bool firmwareAccounts(const KnownFirmware& fw, const QByteArray& cpu, int page) {
    const QByteArrayView target = pageOf(fw.bytes, page);
    const QByteArrayView p = pageOf(cpu, page);
    if (p == target)
        return true;
    const int start = page * kPageSize;
    if (start >= fw.length || pageBlank(target))
        return false;
    const int real = std::min(kPageSize, fw.length - start);
    const QByteArrayView tail = p.sliced(real);
    return onItsWay(p.first(real), target.first(real)) &&
           std::all_of(tail.begin(), tail.end(),
                       [](char c) { return c == 0 || static_cast<uint8_t>(c) == 0xFF; });
}

} // namespace

QByteArray padded(QByteArray fw) {
    fw.append(QByteArray(kCpuSize - fw.size(), '\0'));
    return fw;
}

KnownFirmware knownFirmware(const QByteArray& padded) {
    int length = int(padded.size());
    while (length > 0 && padded.at(length - 1) == 0)
        --length;
    return {padded, length};
}

CpuBackupGuard::CpuContent classifyPages(const QByteArray& cpu,
                                         const QList<KnownFirmware>& firmwares) {
    using CpuContent = CpuBackupGuard::CpuContent;
    if (cpu.size() != kCpuSize)
        return CpuContent::RegisterProgram;
    int erased = 0;
    int firmware = 0; // pages of a service firmware that are not all 00h
    int other = 0;
    for (int p = 0; p < kPages; ++p) {
        const QByteArrayView page = pageOf(cpu, p);
        if (pageErased(page))
            ++erased;
        else if (std::any_of(firmwares.begin(), firmwares.end(),
                             [&](const KnownFirmware& fw) { return pageOf(fw.bytes, p) == page; }))
            firmware += allBytes(page, 0x00) ? 0 : 1;
        else
            ++other;
    }
    if (erased == kPages)
        return CpuContent::Erased;
    if (other == 0)
        return CpuContent::ServiceFirmware;
    return firmware > 0 ? CpuContent::Mixed : CpuContent::RegisterProgram;
}

BackupPages compareWithBackup(const QByteArray& cpu, const QByteArray& backup,
                              const QList<KnownFirmware>& firmwares) {
    BackupPages out;
    for (int p = 0; p < kPages; ++p) {
        const QByteArrayView page = pageOf(cpu, p);
        out.allBackup = out.allBackup && page == pageOf(backup, p);
        if (!pageErased(page) && !vouchesFor(pageOf(backup, p), page) &&
            std::none_of(firmwares.begin(), firmwares.end(),
                         [&](const KnownFirmware& fw) { return firmwareAccounts(fw, cpu, p); }))
            out.foreign = true;
    }
    return out;
}

int firstDifferentPage(const QByteArray& a, const QByteArray& b) {
    int page = 0;
    while (page < kPages && pageOf(a, page) == pageOf(b, page))
        ++page;
    return page;
}

} // namespace kkm::cpubackup
