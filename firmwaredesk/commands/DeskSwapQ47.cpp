// The Q47 swap of the software service: the CPU program kept in "Temps.bin" while the Q47 service
// firmware is in the CPU, and back; and the journal chip's erase, which runs inside the swap.
#include "DeskCommands.h"
#include "DeskTexts.h"
#include "core/port/PortOpenText.h"
#include "core/q47/MKClassUnitQ47.h"

#include <QFileInfo>

namespace kkm {

bool DeskCommands::Write_kia_velq47(QString& err, const std::function<bool()>& confirmed) {
    // The pending restores are settled once the firmware file is known good (told there).
    if (startSwap(serviceFirmwareFile(profile_.q47Firmware, false),
                  QStringLiteral("Чтение ПО процессора СП ..."), err,
                  confirmed) != CpuSwap::Start::Swapped)
        return false;
    display_.pause(3000);
    swap_.identify();
    return true;
}

bool DeskCommands::Restore_kia_velq47(QString& err) {
    display_.beginStep(QStringLiteral("Восстановление ПО процессора СП ..."));
    return swap_.writeBack(err);
}

bool DeskCommands::clearEm() {
    const auto confirmed = [this] {
        return platform_.ask(caption::Confirm, QStringLiteral("Стереть микросхему ЭЖ?"),
                             MessageIcon::Question);
    };
    QString err;
    if (!Write_kia_velq47(err, confirmed))
        return display_.fail(err);
    display_.showGauge(0, 2, 0);
    display_.showStep(QStringLiteral("Стирание микросхемы ЭЖ ..."));

    bool erased = false;
    {
        TMK_Q47 mcu(platform_, LinkProfile::McuQ47Service);
        mcu.PortNumber = settings_.port();
        mcu.BaudRate = 115200;
        if (!mcu.Open()) {
            const QString failure = portOpenText(desk_text::NoKia, mcu);
            mcu.Close();
            display_.error(failure);
        } else {
            erased = true;
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF)}) {
                uint8_t status = 0;
                if (!mcu.FillJournalChip(value, 0, status)) {
                    mcu.Close();
                    display_.error(desk_text::NoKia);
                    erased = false;
                    break;
                }
                if (status != 0) {
                    mcu.Close();
                    display_.error(fillStatusText(status));
                    erased = false;
                    break;
                }
                if (value == 0xFF)
                    mcu.Close();
                display_.advanceGauge();
                if (value == 0xFF)
                    display_.pause(2000);
                display_.processEvents();
            }
        }
    }
    // The CPU gets its program back whatever happened to the erase.
    const bool restored = Restore_kia_velq47(err);
    display_.hideBoth();
    if (!restored)
        display_.error(err);
    return erased && restored;
}

} // namespace kkm
