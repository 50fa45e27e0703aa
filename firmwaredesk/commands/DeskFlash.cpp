// The software service's commands on the external flash: its read and compare through the
// register-firmware link (52TR) or the Q47 service firmware, and the write of a whole program
// through the 52TR service firmware.
#include "DeskCommands.h"
#include "DeskTexts.h"
#include "core/kkmlink/KkmLink.h"
#include "core/mk/MKClassUnit.h"
#include "core/port/PortOpenText.h"
#include "core/q47/MKClassUnitQ47.h"
#include "core/writer/RegisterFlashWriter.h"

namespace kkm {

namespace {
constexpr int kFlashBlock64 = 64;
constexpr int kBankBlocks64 = 1024;
} // namespace

bool DeskCommands::readFlashQ47(QByteArray& image, QString& failure) {
    TMK_Q47 mcu(platform_, LinkProfile::McuQ47Service);
    mcu.PortNumber = settings_.port();
    mcu.BaudRate = 115200;
    if (!mcu.Open()) {
        failure = portOpenText(failure, mcu);
        mcu.Close();
        return false;
    }
    // A block takes a few milliseconds at 115200 baud: the window's messages are taken once a
    // slice.
    EventSlices events(platform_);
    // Bank 1 first, then bank 0.
    for (int b = 0; b < 2; ++b) {
        const uint8_t bank = b == 0 ? 1 : 0;
        for (int i = 0; i < kBankBlocks64; ++i) {
            QByteArray block;
            bool ok = false;
            for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
                ok = mcu.ReadFlashBlock(static_cast<uint16_t>(kFlashBlock64 * i), bank, block);
                if (!ok)
                    display_.pause(500);
            }
            if (!ok) {
                mcu.Close();
                return false;
            }
            image.replace(b * 0x10000 + kFlashBlock64 * i, kFlashBlock64, block);
            display_.advanceGauge();
            events.step();
        }
    }
    mcu.Close();
    return true;
}

bool DeskCommands::readFlash52(QByteArray& image, QString& failure) {
    KkmLink link(platform_, KkmLinkSettings::firmwareDesk52TR());
    if (!link.OpenKkmPort(settings_.port())) {
        failure = portOpenText(failure, link);
        link.CloseKkmPort();
        return false;
    }
    // A block takes 5 ms at 115200 baud: the window's messages are taken once a slice.
    EventSlices events(platform_);
    for (int b = 0; b < 2; ++b) {
        const uint8_t bank = b == 0 ? 6 : 7;
        for (int i = 0; i < KkmLink::kBankBlocks; ++i) {
            uint8_t data[KkmLink::kBlockSize];
            if (!link.ReadKkmBlock32(static_cast<uint16_t>(KkmLink::kBlockSize * i), bank, data)) {
                link.CloseKkmPort();
                return false;
            }
            image.replace(b * 0x10000 + KkmLink::kBlockSize * i, KkmLink::kBlockSize,
                          reinterpret_cast<const char*>(data), KkmLink::kBlockSize);
            display_.advanceGauge();
            events.step();
        }
    }
    link.CloseKkmPort();
    return true;
}

bool DeskCommands::readFlash(QByteArray& image) {
    image = QByteArray(kFlashSize, char(0xFF));
    display_.setGauge(0, profile_.romGaugeMax, 0);
    QString failure = profile_.romLinkFailure;
    const bool ok = profile_.isQ47() ? readFlashQ47(image, failure) : readFlash52(image, failure);
    // Q47: the service firmware is in the CPU in place of the register's program.
    if (!ok)
        return display_.fail(failure + (profile_.isQ47() ? backup_.noProgramNote() : QString()));
    if (profile_.isQ47()) {
        display_.pause(250);
        QString err;
        if (!Restore_kia_velq47(err))
            return display_.fail(err);
    }
    return true;
}

bool DeskCommands::readRom() {
    QString path;
    const auto chosen = [this, &path] {
        path = platform_.prompter->saveFileName(desk_text::SaveCaption, settings_.programDir(),
                                                QString());
        return !path.isEmpty();
    };
    if (profile_.isQ47()) {
        // Q47: the firmware file is checked before the file is asked for.
        QString err;
        if (!Write_kia_velq47(err, chosen))
            return display_.fail(err);
    } else if (!chosen() || !settlePending()) {
        return false;
    }
    display_.beginStep(profile_.romReadStep);
    QByteArray image;
    return readFlash(image) && finishRead(path, image, QStringLiteral("Чтение ПО СП завершено"));
}

bool DeskCommands::compRom() {
    const QString ref = settings_.romReference();
    QByteArray reference;
    if (!loadFile(ref, desk_text::NotFound + ref, reference))
        return false;
    if (!profile_.isQ47() && !settlePending())
        return false;
    QString err;
    if (profile_.isQ47() && !Write_kia_velq47(err))
        return display_.fail(err);
    display_.beginStep(profile_.romCompareStep);
    QByteArray flash;
    if (!readFlash(flash))
        return false;
    finishCompare(compareFlashProgram(profile_, ref, reference, flash));
    return true;
}

bool DeskCommands::writeFlashBlocks(TMicroController& mc, const QByteArray& image, QString& err) {
    QList<RegisterFlashWriter::Bank> banks;
    if (profile_.isQ47()) {
        banks.push_back({1, 0});
        if (image.size() == kFlashSize)
            banks.push_back({0, 0x10000});
    } else {
        banks = {{6, 0}, {7, 0x10000}};
    }
    const int mode = settings_.writeMode();
    RegisterFlashWriter writer(platform_, profile_.writeAttempts);
    writer.afterBlock = [this] {
        display_.processEvents();
        display_.advanceGauge();
    };
    return writer.write(
        banks, image,
        [&](uint8_t bank, int block, const QByteArray& data, int& status) {
            return profile_.isQ47()
                       ? mc.WriteFlashBlockEx(
                             bank, static_cast<uint16_t>(block * RegisterImageLayout::kBlockSize),
                             data, status)
                       : mc.WriteFlashBlock(mode, bank, block, data, status);
        },
        err);
}

bool DeskCommands::restore() {
    const QString path =
        platform_.prompter->openFileName(QString(), settings_.programDir(), profile_.imageFilter);
    if (path.isEmpty())
        return false;
    QByteArray image;
    if (!loadFile(path, desk_text::NotFound + path, image))
        return false;
    const bool sizeOk = image.size() == kFlashSize || (profile_.isQ47() && image.size() == 0x10000);
    if (!sizeOk) {
        display_.error(profile_.imageSizeText);
        return false;
    }
    QByteArray kia;
    if (!loadServiceFirmware(kia))
        return false;

    const QString note = noProgramNote(profile_);
    QString err;
    if (!CpuBackupGuard::noteServiceFirmware(platform_, kia, err)) {
        display_.error(err);
        return false;
    }
    display_.beginStep(profile_.writeKiaStep);
    T52TRProg& prog = swap_.programmer();
    // A write that failed before the chip erase left the CPU as it was.
    if (!prog.WriteFlash(kia, true))
        return display_.fail(prog.ErrorText() + (prog.FlashTouched() ? note : QString()));
    display_.pause(2000);

    TMicroController mc(platform_, profile_.mkProgram);
    mc.PortNumber = settings_.port();
    if (!mc.Open()) {
        const QString failure = portOpenText(desk_text::NoKkm, mc);
        mc.Close();
        return display_.fail(failure + note);
    }
    mc.SetBaud115200();
    // From the first block the flash holds part of the new program: the way back is this
    // command. A pending restore of this register is offered to be set aside at its next command.
    display_.setStep(profile_.writeRomStep);
    display_.setGauge(0, profile_.isQ47() && image.size() == 0x10000 ? 896 : 1792, 0);
    if (!writeFlashBlocks(mc, image, err)) {
        mc.Close();
        return display_.fail(err + note);
    }
    mc.Close();
    display_.pause(1000);

    display_.beginStep(profile_.writeCpuStep);
    // The port as the setting stands now.
    if (!swap_.programmer().WriteFlash(image.left(kCpuSize), true))
        return display_.fail(prog.ErrorText() + note);
    display_.pause(200);
    display_.showResult(QStringLiteral("Запись программного обеспечения завершена"),
                        StatColor::Green);
    display_.hideGauge();
    return true;
}

} // namespace kkm
