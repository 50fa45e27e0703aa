#include "core/fiscal/BfpReadCommand.h"

#include "core/fiscal/BfpMonitor.h"
#include "core/port/PortOpenText.h"
#include "core/text/TextFile.h"

#include <QDir>
#include <QFileInfo>

namespace kkm {

const QString& BfpReadCommand::serviceFirmwareFile() {
    static const QString name = QStringLiteral("kia.052");
    return name;
}

const QString& BfpReadCommand::backupFile() {
    return CpuBackupGuard::presetFiscalBackup();
}

BfpReadCommand::BfpReadCommand(const Platform& platform, BfpReadSettings settings, BfpImage& image,
                               BfpReadView& view)
    : platform_(platform), settings_(std::move(settings)), image_(image), view_(view),
      backup_(platform,
              {backupFile(), true, settings_.programWriter, settings_.model, settings_.program}),
      swap_(platform, backup_,
            {.profile = settings_.programmerProfile,
             .port = settings_.portNumber,
             .restoreSettleMs = kRestoreSettleMs}) {}

QString BfpReadCommand::backupPath() const {
    return backup_.backupPath();
}

QString BfpReadCommand::firmwarePath() const {
    return QDir(platform_.programFolder).filePath(serviceFirmwareFile());
}

void BfpReadCommand::tell(const QString& caption, const QString& text, bool error) {
    platform_.tell(caption, text, error ? MessageIcon::Error : MessageIcon::Information);
}

void BfpReadCommand::processEvents() {
    if (platform_.processEvents)
        platform_.processEvents();
}

// The fixed waits keep the window painted: pending messages are processed in slices.
void BfpReadCommand::wait(int ms) {
    platform_.pause(ms);
}

bool BfpReadCommand::startSwap() {
    CpuSwap::Hooks hooks;
    hooks.beforeSwap = [this](QString&) {
        view_.setStatus(QStringLiteral("Открытие БФП на чтение"));
        processEvents();
        return true;
    };
    QString error;
    switch (swap_.start({platform_.programFolder, serviceFirmwareFile(), true}, error, hooks)) {
    case CpuSwap::Start::Swapped:
        return true;
    case CpuSwap::Start::Stopped:
        return false;
    case CpuSwap::Start::FileFailed:
    case CpuSwap::Start::SwapFailed:
        break;
    }
    tell(caption::Error, error);
    view_.setStatus(QString());
    return false;
}

bool BfpReadCommand::writeBack() {
    QString error;
    if (swap_.writeBack(error))
        return true;
    tell(caption::Error, error);
    return false;
}

bool BfpReadCommand::monitorFailed(BfpMonitor& mon, uint8_t err) {
    mon.CloseMonitorPort();
    if (err == BfpErrUnsteady) {
        // Only the opening block must read sure, and the service firmware answered every frame:
        // the register gets its program back before the failure and its places are told.
        view_.setStatus(bfpUnsteadyText());
        if (writeBack())
            tell(caption::Error, unsteady_.failureText(bfpUnsteadyText()));
        return false;
    }
    const QString text = err == BfpErrBus ? QStringLiteral("Нет связи с БФП")
                                          : QStringLiteral("Нет связи с микроконтроллером");
    view_.setStatus(text);
    tell(caption::Information, text + backup_.noProgramNote());
    return false;
}

bool BfpReadCommand::ReadBfp() {
    const CpuBackupGuard::CommandScope command(backup_);
    stop_ = false;
    unsteady_.clear();
    if (!startSwap())
        return false;
    const int port = settings_.portNumber();
    wait(kFirmwareStartMs);
    // The register's network number goes into the record while the firmware is still at 9600.
    swap_.identify();

    BfpMonitor mon(platform_, settings_.pins);
    mon.CloseMonitorPort();
    if (!mon.OpenMonitorPort(port)) {
        const QString text = QStringLiteral("Не удается открыть COM-порт");
        tell(caption::Information, portOpenText(text, mon) + backup_.noProgramNote());
        view_.setStatus(text);
        return false;
    }
    mon.SetMonitorBaud115200();
    wait(kSpeedSettleMs);

    uint8_t err = 0;
    QByteArray block0;
    bool opened = false;
    for (int i = 0; i < kOpenAttempts && !opened; ++i) {
        // Its places that never read the same are kept, to be named if they still do not.
        QList<int> places;
        opened = mon.I2cRead256(0, block0, err, &places);
        if (opened && !places.isEmpty()) {
            opened = false;
            err = BfpErrUnsteady;
        }
        unsteady_.setBlock(0, places);
    }
    if (!opened || !mon.I2cWriteBlock(bfpOpeningKey(block0), err))
        return monitorFailed(mon, err);

    view_.setStatus(QStringLiteral("Чтение БФП"));
    stop_ = false;
    int gauge = 0;
    view_.showGauge(0, kGaugeMax);
    view_.setGaugePosition(gauge);
    processEvents();

    QByteArray data;
    QList<int> places;
    const auto readBlock = [&](int j) {
        if (!mon.I2cRead256(static_cast<uint8_t>(j), data, err, &places))
            return false;
        image_.setBlock(j, data);
        unsteady_.setBlock(j, places);
        return true;
    };
    for (int j = 0; j < kBlocks && !stop_; ++j) {
        if (!readBlock(j))
            return monitorFailed(mon, err);
        processEvents();
        view_.setGaugePosition(++gauge);
    }
    // The EKLZ activations are read again in any case, so a stopped read still shows them.
    for (int j : {122, 123}) {
        if (!readBlock(j))
            return monitorFailed(mon, err);
    }
    mon.CloseMonitorPort();

    if (!writeBack())
        return false;
    stop_ = false;
    view_.hideGauge();
    view_.setStatus(QString());
    view_.readDone();
    const QString done = QStringLiteral("Чтение БФП завершено");
    if (unsteady_.isEmpty())
        tell(caption::Information, done, false);
    else
        platform_.tell(caption::Warning, unsteady_.boxText(done), MessageIcon::Warning);
    return true;
}

} // namespace kkm
