/*
 * Gathers the service firmwares that CPU images are compared against, reads and stores single
 * firmware files, and names what an image holds. knownServiceFirmwares reads four named files from
 * the program folder and the given folders, then every *.052 in the state folder's
 * service-firmware subfolder, padding each and keeping one per content. noteServiceFirmware fills
 * that subfolder, naming each copy after its SHA-1. classify passes the gathered list to
 * classifyPages, and contentWarning turns the answer into the message shown with a saved file.
 */
#include "core/cpubackup/ServiceFirmwares.h"

#include "core/cpubackup/BackupFiles.h"
#include "core/cpubackup/StateFolder.h"
#include "core/text/TextFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kkm::cpubackup {

namespace {

const QString kFirmwareFolder = QStringLiteral("service-firmware");

// The service firmwares of the suite, as the programs keep them in their program folders.
const QStringList& serviceFirmwareFiles() {
    static const QStringList names{QStringLiteral("kia.052"), QStringLiteral("kia52tr.052"),
                                   QStringLiteral("kia52tr_01.052"),
                                   QStringLiteral("kia_velq47.052")};
    return names;
}

} // namespace

QList<KnownFirmware> knownServiceFirmwares(const Platform& platform, const QStringList& folders) {
    QList<KnownFirmware> out;
    auto add = [&out](QByteArray fw) {
        // Empty files and files longer than kCpuSize are skipped. The rest are padded before
        // comparing, so a short file and its padded form count as one firmware.
        if (fw.isEmpty() || fw.size() > kCpuSize)
            return;
        fw = padded(fw);
        if (std::none_of(out.begin(), out.end(),
                         [&fw](const KnownFirmware& k) { return k.bytes == fw; }))
            out.append(knownFirmware(fw));
    };
    QStringList all = folders;
    all.prepend(platform.programFolder);
    // The program folder comes first, and a folder named twice is read once.
    all.removeDuplicates();
    for (const QString& folder : all) {
        for (const QString& name : serviceFirmwareFiles()) {
            QByteArray fw;
            // A file that is missing or does not read is skipped without a message.
            if (readWholeFile(QDir(folder).filePath(name), &fw))
                add(fw);
        }
    }
    const QDir kept(QDir(CpuBackupGuard::stateFolderOf(platform)).filePath(kFirmwareFolder));
    for (const QString& name : kept.entryList({QStringLiteral("*.052")}, QDir::Files)) {
        QByteArray fw;
        if (readWholeFile(kept.filePath(name), &fw))
            add(fw);
    }
    return out;
}

} // namespace kkm::cpubackup

namespace kkm {

bool CpuBackupGuard::readServiceFirmware(const QString& programFolder, const QString& name,
                                         bool exact, QByteArray& firmware, QString& error) {
    const QString path = QDir(programFolder).filePath(name);
    if (!QFileInfo::exists(path)) {
        error = QStringLiteral("Не найден файл %1").arg(name);
        return false;
    }
    QString reason;
    if (!readWholeFile(path, &firmware, &reason)) {
        error = QStringLiteral("Не удалось прочитать файл %1: %2").arg(name, reason);
        return false;
    }
    // With exact, the file must be exactly kCpuSize. Otherwise any non-empty file up to kCpuSize
    // is taken and padded to full size.
    if (!exact && firmware.isEmpty()) {
        error = QStringLiteral("Файл %1 пуст").arg(name);
        return false;
    }
    if (exact ? firmware.size() != cpubackup::kCpuSize : firmware.size() > cpubackup::kCpuSize) {
        error = QStringLiteral("Файл %1 должен иметь размер %2")
                    .arg(name, exact ? QStringLiteral("8кБ") : QStringLiteral("не более 8кБ"));
        return false;
    }
    firmware = cpubackup::padded(firmware);
    return true;
}

bool CpuBackupGuard::noteServiceFirmware(const Platform& platform, const QByteArray& firmware,
                                         QString& error) {
    const QString folder = QDir(stateFolderOf(platform)).filePath(cpubackup::kFirmwareFolder);
    // The name is the first 16 hex digits of the content's SHA-1 plus ".052", so one firmware
    // always lands on one name and the "*.052" filter of knownServiceFirmwares finds it.
    const QString path =
        QDir(folder).filePath(cpubackup::sha1Hex(firmware).left(16) + QStringLiteral(".052"));
    if (!cpubackup::stateFolderReady(platform, true, error) ||
        !cpubackup::folderReady(folder, true, error))
        return false;
    QByteArray existing;
    // A copy already there with the same bytes means nothing needs writing.
    if (readWholeFile(path, &existing) && existing == firmware)
        return true;
    QString reason;
    if (!cpubackup::writeChecked(path, firmware, reason)) {
        error =
            QStringLiteral("Не удалось записать файл %1: %2").arg(cpubackup::native(path), reason);
        return false;
    }
    return true;
}

CpuBackupGuard::CpuContent CpuBackupGuard::classify(const QByteArray& cpu,
                                                    const Platform& platform) {
    // An image of any other size is taken for a register program without checking its pages.
    if (cpu.size() != cpubackup::kCpuSize)
        return CpuContent::RegisterProgram;
    return cpubackup::classifyPages(cpu, cpubackup::knownServiceFirmwares(platform, {}));
}

QString CpuBackupGuard::contentWarning(CpuContent content) {
    switch (content) {
    case CpuContent::RegisterProgram:
        return {};
    case CpuContent::Erased:
        return QStringLiteral("Внимание! Память ЦП ККМ стёрта: сохранённый файл не содержит "
                              "программы ККМ.");
    case CpuContent::ServiceFirmware:
        return QStringLiteral("Внимание! В ЦП ККМ сервисное ПО: сохранённый файл не содержит "
                              "программы ККМ.");
    case CpuContent::Mixed:
        // Mixed leaves the switch and gets the message below.
        break;
    }
    return QStringLiteral("Внимание! В ЦП ККМ части сервисного ПО и другой программы: "
                          "сохранённый файл не содержит целой программы ККМ.");
}

} // namespace kkm
