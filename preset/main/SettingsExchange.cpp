/*
 * Carries the settings between the register's journal chip and a TKkmSettings. It swaps the
 * service firmware into the register's CPU, talks to that firmware over the serial link, and then
 * writes the register's own program back. Each command runs inside a backup command scope and
 * starts the swap after a confirmation. It then opens the link and reads or writes the chip in
 * steps with pauses between them, showing each step in the view's status. image_ holds the chip
 * bytes read so far, and chipWritten_ records whether the current write may already have changed
 * the chip.
 */
#include "SettingsExchange.h"

#include "SettingsMap.h"
#include "core/cpubackup/NetworkNumber.h"
#include "core/port/PortOpenText.h"
#include "core/shared/TaxRecord.h"
#include "core/text/TextFile.h"

#include <QDir>
#include <QFileInfo>

namespace kkm::preset {

namespace {

// stepFailed picks one of these three messages: no answer on the link, a refused read, or a
// refused write.
const QString kNoLink = QStringLiteral("Нет связи с прошивкой КИА");
const QString kReadNoAck = QStringLiteral("Не удается прочитать установки из МС ЭЖ");
const QString kWriteNoAck = QStringLiteral("Нет доступа к МС ЭЖ");
const QString kRestoreStatus = QStringLiteral("Восстановление прошивки ККМ ...");
// A write cut after its first chip byte: new and old settings side by side, the checksums not yet
// rewritten.
const QString kPartlyWritten = QStringLiteral(
    "\r\n\r\nЗапись установок прервана: установки в МС ЭЖ записаны лишь частично, "
    "контрольные суммы могут не сходиться.\r\nПовторите запись установок, прежде чем "
    "работать на ККМ.");
// These are the pause between chip steps and the settle time after the register's program is
// restored; probe and openService both open the link at kBaud.
constexpr int kStepPauseMs = 200;
constexpr int kRestoreSettleMs = 2000;
constexpr int kBaud = 9600;

// How the user writes a register program: the software service of the utility's own model.
QString programWriter(const PresetProfile& profile) {
    return QStringLiteral("командой \"Запись программного обеспечения в ККМ\" программы %1")
        .arg(softwareServiceOf(profile));
}

} // namespace

// The swap gets the port through a lambda that reads the ini file whenever it is called, not
// through a number copied here.
SettingsExchange::SettingsExchange(const PresetProfile& profile, const Platform& platform,
                                   TMicroController& link, IniFile& ini, PresetView& view)
    : profile_(profile), platform_(platform), link_(link), ini_(ini), view_(view),
      backup_(platform, {kBackupFile, true, programWriter(profile), profile.registerModel,
                         profile.programName}),
      swap_(platform, backup_,
            {.profile = profile.programmer,
             .port = [this] { return port(); },
             .restoreSettleMs = kRestoreSettleMs}) {}

QString SettingsExchange::backupPath() const {
    return backup_.backupPath();
}

QString SettingsExchange::kiaPath() const {
    return QDir(platform_.programFolder).filePath(kKiaFile);
}

// Port number from the ini file, 1 when the key is absent.
int SettingsExchange::port() const {
    return ini_.ReadInteger(kIniSection, kIniPort, 1);
}

// Events are processed right after the status is set, so the new text can be drawn before the next
// blocking link step.
void SettingsExchange::status(const QString& text) {
    view_.setStatus(text);
    platform_.processEvents();
}

void SettingsExchange::pause(int ms) {
    platform_.pause(ms);
}

void SettingsExchange::tellError(const QString& text) {
    platform_.tell(caption::Error, text, MessageIcon::Error);
}

void SettingsExchange::tellInfo(const QString& text) {
    platform_.tell(caption::Information, text, MessageIcon::Information);
}

CpuSwap::Firmware SettingsExchange::kiaFile() const {
    return {platform_.programFolder, kKiaFile, true};
}

// error carries the reason of the first failing stage; the swap into the CPU runs only after the
// firmware file was read.
bool SettingsExchange::Write_PO_KIA(QString& error) {
    error.clear();
    // Checked before the CPU is read, so that a bad file leaves the backup as it was.
    return swap_.readFirmware(kiaFile(), error) && swap_.swapIn(error);
}

// Writes the register's own program back through the swap; it ends both commands and also the
// refusal for an open shift.
bool SettingsExchange::Write_PO_KKM(QString& error) {
    error.clear();
    return swap_.writeBack(error);
}

// Swapped becomes Done, and Stopped becomes Cancelled with no message. A file failure or a swap
// failure clears the status, tells the error and becomes Failed.
SettingsExchange::Result SettingsExchange::startSwap(const QString& question) {
    CpuSwap::Hooks hooks;
    // The hooks capture question by reference, so they must not be used after this call returns.
    hooks.confirmed = [this, &question] { return platform_.ask(caption::Confirm, question); };
    // When the restore starts, the restore status is shown; when it ends, the status is cleared
    // and kRestoreSettleMs is waited out.
    hooks.restoring = [this](bool restoring) {
        status(restoring ? kRestoreStatus : QString());
        if (!restoring)
            pause(kRestoreSettleMs);
    };
    hooks.beforeSwap = [this](QString& error) { return probe(error); };
    QString error;
    switch (swap_.start(kiaFile(), error, hooks)) {
    case CpuSwap::Start::Swapped:
        return Result::Done;
    case CpuSwap::Start::Stopped:
        return Result::Cancelled;
    case CpuSwap::Start::FileFailed:
    case CpuSwap::Start::SwapFailed:
        break;
    }
    status(QString());
    tellError(error);
    return Result::Failed;
}

// The link is opened and closed at once. If it opens, the swap stops with the backup's
// no-register-program text; if it fails to open, the swap goes on. The firmware status is shown in
// both cases.
bool SettingsExchange::probe(QString& error) {
    link_.PortNumber = port();
    link_.BaudRate = kBaud;
    const bool running = link_.Open();
    link_.Close();
    status(QStringLiteral("Запись прошивки КИА ..."));
    if (!running)
        return true;
    error = backup_.noRegisterProgramText();
    return false;
}

// The start pause is 0 ms for 52TR and 3000 ms for 52TR-01. If the link then fails to open, it is
// closed and the open error is told with the backup's note.
bool SettingsExchange::openService(const QString& statusBeforeOpen) {
    pause(profile_.kiaStartWaitMs);
    // The register's network number goes into the record of the pending restore.
    swap_.identify();
    // An empty text, which WriteSettings passes, leaves the status set during the probe in place.
    if (!statusBeforeOpen.isEmpty())
        status(statusBeforeOpen);
    link_.PortNumber = port();
    link_.BaudRate = kBaud;
    if (link_.Open())
        return true;
    const QString failure = portOpenText(kNoLink, link_);
    status(QString());
    link_.Close();
    tellError(failure + backup_.noProgramNote());
    return false;
}

// A link failure wins over both refusals. Example: a refused write after chipWritten_ was set
// tells the write-refusal text, then the partly-written note, then the backup's note.
void SettingsExchange::stepFailed(bool linkFailure, bool reading) {
    status(QString());
    link_.Close();
    tellError((linkFailure ? kNoLink : (reading ? kReadNoAck : kWriteNoAck)) +
              (!reading && chipWritten_ ? kPartlyWritten : QString()) + backup_.noProgramNote());
}

// Reads chip::ReadSize bytes at addr into image_ at the same offset. A link error and a missing
// acknowledge or short reply each go to stepFailed, with different messages.
bool SettingsExchange::readChip(uint16_t addr, bool reading) {
    QByteArray buf;
    bool acked = false;
    if (!link_.I2cRead64(addr, buf, acked)) {
        stepFailed(true, reading);
        return false;
    }
    if (!acked || buf.size() != chip::ReadSize) {
        stepFailed(false, reading);
        return false;
    }
    // The copy is cut at the end of the image: for addr 10 bytes below chip::ImageSize, only those
    // 10 bytes are stored.
    const int n = std::min<int>(chip::ReadSize, chip::ImageSize - addr);
    image_.replace(addr, n, buf.left(n));
    return true;
}

bool SettingsExchange::writeChip(uint16_t addr, const QByteArray& bytes) {
    bool acked = false;
    const bool answered = link_.I2cWriteBytes(addr, bytes, int(bytes.size()), acked);
    // A frame cut off may have written its byte; a refusal comes after the bytes before it.
    if (!answered || acked || bytes.size() > 1)
        chipWritten_ = true;
    if (!answered) {
        stepFailed(true, false);
        return false;
    }
    if (!acked) {
        stepFailed(false, false);
        return false;
    }
    return true;
}

// The link is closed first and the register's program is written back. On success successStatus is
// shown and successText told; on failure the restore error is told.
bool SettingsExchange::restoreAndTell(const QString& successStatus, const QString& successText) {
    link_.Close();
    status(kRestoreStatus);
    QString error;
    if (!Write_PO_KKM(error)) {
        status(QString());
        tellError(error);
        return false;
    }
    status(successStatus);
    tellInfo(successText);
    return true;
}

SettingsExchange::Result SettingsExchange::ReadSettings(TKkmSettings& s) {
    // The scope lasts for the whole command, up to each return below.
    const CpuBackupGuard::CommandScope command(backup_);
    if (const Result started = startSwap(QStringLiteral("Прочитать установки из ККМ?"));
        started != Result::Done)
        return started;

    // The header and footer lines are cleared and shown before the link opens, so the window shows
    // no lines from earlier while the read runs.
    image_ = QByteArray(chip::ImageSize, '\0');
    s.Tittle.fill(TCheckLine{});
    s.Bottom.fill(TCheckLine{});
    view_.showSettings(s);

    if (!openService(QStringLiteral("Установка связи c прошивкой КИА ...")))
        return Result::Failed;

    // Each step reads its addresses with pauses between them, decodes the image into s, clamps the
    // values to what the controls accept and redraws. A failed read returns Failed after
    // stepFailed has told the error.
    for (const ReadStep& step : readSteps(profile_)) {
        status(step.status);
        for (qsizetype i = 0; i < step.reads.size(); ++i) {
            if (i > 0)
                pause(kStepPauseMs);
            if (!readChip(step.reads[i], true))
                return Result::Failed;
        }
        step.decode(image_, s);
        clampToControls(s);
        view_.showSettings(s);
        pause(kStepPauseMs);
    }
    status(QStringLiteral("Заголовок ..."));
    for (int i = 0; i < kHeaderLines; ++i) {
        if (!readChip(uint16_t(chip::Header + chip::LineSize * i), true))
            return Result::Failed;
        pause(kStepPauseMs);
        s.Tittle[i] = decodeHeaderLine(image_, i);
        view_.showSettings(s);
    }
    pause(kStepPauseMs);
    status(QStringLiteral("Подвал ..."));
    // Footer lines follow the same layout from chip::Footer.
    for (int j = 0; j < kFooterLines; ++j) {
        if (!readChip(uint16_t(chip::Footer + chip::LineSize * j), true))
            return Result::Failed;
        pause(kStepPauseMs);
        s.Bottom[j] = decodeFooterLine(image_, j);
        view_.showSettings(s);
    }
    pause(kStepPauseMs);

    return restoreAndTell(QStringLiteral("Чтение установок - Ok!"),
                          QStringLiteral("Чтение установок успешно завершено"))
               ? Result::Done
               : Result::Failed;
}

SettingsExchange::Result SettingsExchange::WriteSettings(const TKkmSettings& s) {
    // A line the chip cannot hold is told before anything is touched.
    if (const QString unprintable = unprintableLineMessage(s); !unprintable.isEmpty()) {
        tellError(unprintable);
        return Result::Failed;
    }
    const CpuBackupGuard::CommandScope command(backup_);
    if (const Result started = startSwap(QStringLiteral("Записать установки в ККМ?"));
        started != Result::Done)
        return started;
    // chipWritten_ is reset only here, after the swap, so the partly-written note refers to this
    // command alone.
    image_ = QByteArray(chip::ImageSize, '\0');
    chipWritten_ = false;
    if (!openService(QString()))
        return Result::Failed;

    // The shift must be closed: the 15 bytes at C00h all erased.
    if (!readChip(chip::Shift, false))
        return Result::Failed;
    // Any byte other than FFh refuses the write. The register's program is then restored, and a
    // failed restore is told in place of the not-done note.
    for (int i = 0; i < chip::ShiftSize; ++i) {
        if (uint8_t(image_.at(chip::Shift + i)) != 0xFF) {
            status(QString());
            link_.Close();
            tellError(QStringLiteral("Запись установок невозможна - на ККМ не закрыта смена"));
            status(kRestoreStatus);
            QString error;
            if (Write_PO_KKM(error)) {
                status(QString());
                tellInfo(QStringLiteral("Запись установок не выполнена"));
            } else {
                status(QString());
                tellError(error);
            }
            return Result::Failed;
        }
    }
    // The four cells 2Dh..30h carry no setting but lie inside the password block: they keep
    // what the chip holds.
    pause(kStepPauseMs);
    if (!readChip(chip::CashPass, false))
        return Result::Failed;
    // spare comes from the password-block read just made, and writeSteps puts these four bytes
    // back unchanged.
    const QByteArray spare = image_.mid(chip::Spare, 4);

    // A step with taxRecord above 0 goes through WriteTaxRecord, and chipWritten_ is set before it
    // starts; every other step writes its bytes at its address through writeChip.
    for (const WriteStep& step : writeSteps(s, profile_, spare)) {
        if (step.pauseBefore)
            pause(kStepPauseMs);
        status(step.status);
        if (step.pauseBeforeWrite)
            pause(kStepPauseMs);
        if (step.taxRecord > 0) {
            chipWritten_ = true;
            if (!WriteTaxRecord(link_, uint8_t(step.taxRecord), step.taxValue)) {
                stepFailed(true, false);
                return Result::Failed;
            }
        } else {
            // From this write on the register may answer to its new number.
            if (step.address <= chip::StationNo &&
                chip::StationNo < step.address + step.bytes.size())
                backup_.renumbering(QString::number(cpubackup::networkNumberOf(
                    uint8_t(step.bytes.at(chip::StationNo - step.address)))));
            if (!writeChip(step.address, step.bytes))
                return Result::Failed;
        }
    }

    pause(kStepPauseMs);
    status(QStringLiteral("Заголовок ..."));
    for (int i = 0; i < kHeaderLines; ++i) {
        if (!writeChip(uint16_t(chip::Header + chip::LineSize * i), encodeCheckLine(s.Tittle[i])))
            return Result::Failed;
    }
    pause(kStepPauseMs);
    status(QStringLiteral("Подвал ..."));
    for (int j = 0; j < kFooterLines; ++j) {
        if (!writeChip(uint16_t(chip::Footer + chip::LineSize * j), encodeCheckLine(s.Bottom[j])))
            return Result::Failed;
    }

    pause(kStepPauseMs);
    status(QStringLiteral("Запись контрольных сумм ..."));
    // For each block, the covered bytes are read back into image_ after all the writes. The sum of
    // block.first to block.first + length is then written as one byte at block.at.
    for (const ChecksumBlock& block : checksumBlocks()) {
        for (uint16_t addr : checksumReads(block)) {
            if (!readChip(addr, false))
                return Result::Failed;
            pause(kStepPauseMs);
        }
        const uint8_t sum =
            settingsChecksum(QByteArrayView(image_).sliced(block.first, block.length));
        if (!writeChip(block.at, QByteArray(1, char(sum))))
            return Result::Failed;
        pause(kStepPauseMs);
    }

    // The restore runs only after every step, line and checksum was written; any earlier failure
    // returns from within its own step.
    return restoreAndTell(QStringLiteral("Запись установок - Ok!"),
                          QStringLiteral("Запись установок успешно завершена. Для вступления\r\n"
                                         "установок в силу необходимо перестартовать ККМ."))
               ? Result::Done
               : Result::Failed;
}

} // namespace kkm::preset
