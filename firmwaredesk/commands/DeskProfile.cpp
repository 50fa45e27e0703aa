#include "DeskProfile.h"

#include "core/port/PortSetting.h"

namespace kkm {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

DeskProfile makeQ47() {
    DeskProfile p;
    p.model = DeskModel::Q47;
    p.mkProgram = MkProgram::FirmwareDeskQ47;
    p.programName = QStringLiteral("FirmwareDeskQ47");
    p.registerModel = CpuBackupGuard::Model::Q47;
    p.iniFile = QStringLiteral("FirmwareDeskQ47.ini");
    p.section = kCommonSection;
    p.portKey = kPortKey;
    p.caption = QStringLiteral("Сервис ПО ККМ \"ВЕЛ-Q47(-01)\" ");
    p.statLabelTop = 32;
    p.restoreCaption = QStringLiteral("Запись ПО в ККМ");
    p.imageFilter = QStringLiteral("*.010 (*.010)");
    p.imageSuffix = QStringLiteral("010");
    p.codeFrameFirmware = QStringLiteral("kia.052");
    p.q47Firmware = QStringLiteral("kia_velq47.052");

    p.cpuReadStep = QStringLiteral("Чтение ПО процессора СП ...");
    p.cpuTitle = QStringLiteral("Сравнение ПО процессора СП ККМ \"ВЕЛ-Q47\" с файлом");
    p.cpuHeader = QStringLiteral("Адрес     Файл   ЦП");
    p.cpuRule = QString(19, u'-');
    p.cpuGap = QStringLiteral("H    ");
    p.cpuCompareStep = QStringLiteral("Сравнение ПО процессора СП ...");

    p.romTitle = QStringLiteral("Сравнение ПО СП ККМ \"ВЕЛ-Q47\" с файлом");
    p.romReadStep = QStringLiteral("Чтение ПО СП ...");
    p.romLinkFailure = QStringLiteral("Нет связи с сервисной прошивкой КИА");
    p.romCompareStep = QStringLiteral("Сравнение ПО СП. Сравнение производится") + kCrLf +
                       QStringLiteral("в диапазоне адресов 2000H-FFFFH и 12000-1FFFFH.") + kCrLf +
                       QStringLiteral("В диапазонах адресов 0000H...1FFFH размещается") + kCrLf +
                       QStringLiteral("программа процессора СП.");
    p.imageSizeText = QStringLiteral("Файл должен иметь размер 64 или 128 кБ");
    p.writeKiaStep = QStringLiteral("Запись сервисного ПО ...");
    p.writeRomStep = QStringLiteral("Запись ПО СП ...");
    p.writeCpuStep = QStringLiteral("Запись ПО процессора СП ...");
    p.writeAttempts = 2;
    p.romGaugeMax = 2048;

    p.bfpCpuReadStep = QStringLiteral("Чтение ПО процессора СП ...");
    p.bfpBlockStep = QStringLiteral("Сравнение программы БФП ...");
    p.bfpRestoreStep = QStringLiteral("Восстановление ПО процессора СП ...");
    p.bfpRestoreStepBlock0 = QStringLiteral("Восстановление ПО процессора СП  ...");
    p.bfpOpenPauseMs = 5000;
    p.bfpSavesReadOut = false;
    p.keepsCpuBackup = false;
    p.bfpClosingBox = true;
    p.bfpAltPins = false;
    p.journalErase = true;
    return p;
}

DeskProfile make52(DeskModel model) {
    const bool r01 = model == DeskModel::Tr52_01;
    DeskProfile p;
    p.model = model;
    p.mkProgram = r01 ? MkProgram::FirmwareDesk52TR_01 : MkProgram::FirmwareDesk52TR;
    p.programName =
        r01 ? QStringLiteral("FirmwareDesk52TR_01") : QStringLiteral("FirmwareDesk52TR");
    p.registerModel = r01 ? CpuBackupGuard::Model::Tr52_01 : CpuBackupGuard::Model::Tr52;
    // Both 52TR builds share the INI file name, each with its own keys.
    p.iniFile = QStringLiteral("FirmwareDesk52TR.ini");
    p.section = QStringLiteral("Common");
    p.portKey = QStringLiteral("Port");
    p.caption = r01 ? QStringLiteral("Сервис ПО ККМ ВЕЛ-52ТР-01")
                    : QStringLiteral("Сервис ПО ККМ ВЕЛ-52ТР");
    p.statLabelTop = 56;
    p.restoreCaption = QStringLiteral("Запись программного обеспечения в ККМ");
    p.imageFilter = QStringLiteral("*.040 (*.040)");
    p.imageSuffix = QStringLiteral("040");
    p.codeFrameFirmware = QStringLiteral("kia52tr.052");

    p.cpuReadStep = QStringLiteral("Чтение ПО процессора СП");
    p.cpuTitle = r01 ? QStringLiteral("Сравнение ПО процессора СП ККМ ВЕЛ-52ТР-01 с файлом")
                     : QStringLiteral("Сравнение ПО процессора СП ККМ ВЕЛ-52ТР с файлом");
    p.cpuHeader = QStringLiteral("Адрес    Файл   ЦП");
    p.cpuRule = QString(18, u'-');
    p.cpuGap = QStringLiteral("H   ");
    p.cpuCompareStep = QStringLiteral("Сравнение ПО процессора СП. Сравнение производится") +
                       kCrLf + QStringLiteral("в диапазоне адресов 0000H ... 1FFFH.");

    p.romTitle = r01 ? QStringLiteral("Сравнение ПО СП ККМ ВЕЛ-52ТР-01 с файлом")
                     : QStringLiteral("Сравнение ПО СП ККМ ВЕЛ-52ТР с файлом");
    p.romReadStep = QStringLiteral("Чтение ПО СП");
    p.romLinkFailure = QStringLiteral("Нет связи с ККМ");
    p.romCompareStep = QStringLiteral("Сравнение ПО СП. Сравнение производится") + kCrLf +
                       QStringLiteral("в диапазоне адресов 2000H ... 1FFFFH. В диапазоне") + kCrLf +
                       QStringLiteral("0000H...1FFFH размещается программа процессора СП.");
    p.imageSizeText = QStringLiteral("Файл должен иметь размер 128кБ");
    p.writeKiaStep = QStringLiteral("Запись сервисного ПО ...");
    p.writeRomStep = QStringLiteral("Запись программы ПЗУ ...");
    p.writeCpuStep = QStringLiteral("Запись программы ЦП ...");
    p.writeAttempts = 5;
    p.romGaugeMax = 4096;

    p.bfpCpuReadStep = QStringLiteral("Чтение программы ЦП ...");
    p.bfpBlockStep = QStringLiteral("Сравнение программы БФП...");
    p.bfpRestoreStep = QStringLiteral("Восстановление программы ЦП...");
    p.bfpRestoreStepBlock0 = p.bfpRestoreStep;
    p.bfpOpenPauseMs = r01 ? 5000 : 7000;
    p.bfpSavesReadOut = true;
    p.keepsCpuBackup = true;
    p.bfpClosingBox = false;
    p.bfpAltPins = r01;
    p.journalErase = false;
    return p;
}

} // namespace

const DeskProfile& deskProfile(DeskModel model) {
    static const DeskProfile q47 = makeQ47();
    static const DeskProfile tr52 = make52(DeskModel::Tr52);
    static const DeskProfile tr52_01 = make52(DeskModel::Tr52_01);
    switch (model) {
    case DeskModel::Q47:
        return q47;
    case DeskModel::Tr52:
        return tr52;
    case DeskModel::Tr52_01:
        break;
    }
    return tr52_01;
}

} // namespace kkm
