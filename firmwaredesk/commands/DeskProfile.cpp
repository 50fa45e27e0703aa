/*
 * Builds the three fixed DeskProfile records that the window and the commands read. makeQ47 fills
 * the Q47 record. make52 fills both 52TR records from one template, and the r01 flag picks the few
 * values that differ between them. deskProfile builds all three records on its first call and from
 * then on returns references to them, which stay valid for the rest of the program's life.
 */
#include "DeskProfile.h"

#include "core/port/PortSetting.h"

namespace kkm {

namespace {

// Joins the lines of the multi-line compare step texts below.
const QString kCrLf = QStringLiteral("\r\n");

// The designated initialisers must follow the member order of DeskProfile, so a field added to or
// moved in the struct has to be placed here in the same order. Q47 is the only build that takes
// its INI section and port key from kCommonSection and kPortKey, names a q47Firmware, enables
// journalErase and shows the closing box. With keepsCpuBackup false, it removes the CPU backup
// once the program is back.
DeskProfile makeQ47() {
    return {
        .model = DeskModel::Q47,
        .mkProgram = MkProgram::FirmwareDeskQ47,
        .programName = QStringLiteral("FirmwareDeskQ47"),
        .registerModel = CpuBackupGuard::Model::Q47,
        .iniFile = QStringLiteral("FirmwareDeskQ47.ini"),
        .section = kCommonSection,
        .portKey = kPortKey,
        .caption = QStringLiteral("Сервис ПО ККМ \"ВЕЛ-Q47(-01)\" "),
        .statLabelTop = 32,
        .restoreCaption = QStringLiteral("Запись ПО в ККМ"),
        .imageFilter = QStringLiteral("*.010 (*.010)"),
        .imageSuffix = QStringLiteral("010"),
        .codeFrameFirmware = QStringLiteral("kia.052"),
        .q47Firmware = QStringLiteral("kia_velq47.052"),

        .cpuReadStep = QStringLiteral("Чтение ПО процессора СП ..."),
        .cpuTitle = QStringLiteral("Сравнение ПО процессора СП ККМ \"ВЕЛ-Q47\" с файлом"),
        .cpuHeader = QStringLiteral("Адрес     Файл   ЦП"),
        .cpuRule = QString(19, u'-'),
        .cpuGap = QStringLiteral("H    "),
        .cpuCompareStep = QStringLiteral("Сравнение ПО процессора СП ..."),

        .romTitle = QStringLiteral("Сравнение ПО СП ККМ \"ВЕЛ-Q47\" с файлом"),
        .romReadStep = QStringLiteral("Чтение ПО СП ..."),
        .romLinkFailure = QStringLiteral("Нет связи с сервисной прошивкой КИА"),
        .romCompareStep = QStringLiteral("Сравнение ПО СП. Сравнение производится") + kCrLf +
                          QStringLiteral("в диапазоне адресов 2000H-FFFFH и 12000-1FFFFH.") +
                          kCrLf + QStringLiteral("В диапазонах адресов 0000H...1FFFH размещается") +
                          kCrLf + QStringLiteral("программа процессора СП."),
        .imageSizeText = QStringLiteral("Файл должен иметь размер 64 или 128 кБ"),
        .writeKiaStep = QStringLiteral("Запись сервисного ПО ..."),
        .writeRomStep = QStringLiteral("Запись ПО СП ..."),
        .writeCpuStep = QStringLiteral("Запись ПО процессора СП ..."),
        .writeAttempts = 2,
        .romGaugeMax = 2048,

        .bfpCpuReadStep = QStringLiteral("Чтение ПО процессора СП ..."),
        .bfpBlockStep = QStringLiteral("Сравнение программы БФП ..."),
        .bfpRestoreStep = QStringLiteral("Восстановление ПО процессора СП ..."),
        .bfpRestoreStepBlock0 = QStringLiteral("Восстановление ПО процессора СП  ..."),
        .bfpOpenPauseMs = 5000,
        .bfpSavesReadOut = false,
        .keepsCpuBackup = false,
        .bfpClosingBox = true,
        .bfpAltPins = false,
        .journalErase = true,
    };
}

// Each field is either shared by both 52TR builds or chosen by r01. The fields chosen by r01 are
// mkProgram, programName, registerModel, caption, the two compare titles, bfpOpenPauseMs (5000 for
// 52TR-01, 7000 for 52TR) and bfpAltPins. q47Firmware stays empty because these builds have no Q47
// swap.
DeskProfile make52(DeskModel model) {
    // Only Tr52_01 selects the 52TR-01 values; any other model passed in gets the plain 52TR
    // values, while .model keeps whatever was passed.
    const bool r01 = model == DeskModel::Tr52_01;
    // The restore after a failure on block 0 is told as any other.
    const QString restore = QStringLiteral("Восстановление программы ЦП...");
    // With bfpAltPins equal to r01, only 52TR-01 drives the block's bus on P3.2/P3.3. Both 52TR
    // builds save the BFP read-out and keep the CPU backup.
    return {
        .model = model,
        .mkProgram = r01 ? MkProgram::FirmwareDesk52TR_01 : MkProgram::FirmwareDesk52TR,
        .programName =
            r01 ? QStringLiteral("FirmwareDesk52TR_01") : QStringLiteral("FirmwareDesk52TR"),
        .registerModel = r01 ? CpuBackupGuard::Model::Tr52_01 : CpuBackupGuard::Model::Tr52,
        // Both 52TR builds share the INI file name, each with its own keys.
        .iniFile = QStringLiteral("FirmwareDesk52TR.ini"),
        .section = QStringLiteral("Common"),
        .portKey = QStringLiteral("Port"),
        .caption = r01 ? QStringLiteral("Сервис ПО ККМ ВЕЛ-52ТР-01")
                       : QStringLiteral("Сервис ПО ККМ ВЕЛ-52ТР"),
        .statLabelTop = 56,
        .restoreCaption = QStringLiteral("Запись программного обеспечения в ККМ"),
        .imageFilter = QStringLiteral("*.040 (*.040)"),
        .imageSuffix = QStringLiteral("040"),
        .codeFrameFirmware = QStringLiteral("kia52tr.052"),
        .q47Firmware = {},

        .cpuReadStep = QStringLiteral("Чтение ПО процессора СП"),
        .cpuTitle = r01 ? QStringLiteral("Сравнение ПО процессора СП ККМ ВЕЛ-52ТР-01 с файлом")
                        : QStringLiteral("Сравнение ПО процессора СП ККМ ВЕЛ-52ТР с файлом"),
        .cpuHeader = QStringLiteral("Адрес    Файл   ЦП"),
        .cpuRule = QString(18, u'-'),
        .cpuGap = QStringLiteral("H   "),
        .cpuCompareStep = QStringLiteral("Сравнение ПО процессора СП. Сравнение производится") +
                          kCrLf + QStringLiteral("в диапазоне адресов 0000H ... 1FFFH."),

        .romTitle = r01 ? QStringLiteral("Сравнение ПО СП ККМ ВЕЛ-52ТР-01 с файлом")
                        : QStringLiteral("Сравнение ПО СП ККМ ВЕЛ-52ТР с файлом"),
        .romReadStep = QStringLiteral("Чтение ПО СП"),
        .romLinkFailure = QStringLiteral("Нет связи с ККМ"),
        .romCompareStep = QStringLiteral("Сравнение ПО СП. Сравнение производится") + kCrLf +
                          QStringLiteral("в диапазоне адресов 2000H ... 1FFFFH. В диапазоне") +
                          kCrLf +
                          QStringLiteral("0000H...1FFFH размещается программа процессора СП."),
        .imageSizeText = QStringLiteral("Файл должен иметь размер 128кБ"),
        .writeKiaStep = QStringLiteral("Запись сервисного ПО ..."),
        .writeRomStep = QStringLiteral("Запись программы ПЗУ ..."),
        .writeCpuStep = QStringLiteral("Запись программы ЦП ..."),
        .writeAttempts = 5,
        .romGaugeMax = 4096,

        .bfpCpuReadStep = QStringLiteral("Чтение программы ЦП ..."),
        .bfpBlockStep = QStringLiteral("Сравнение программы БФП..."),
        .bfpRestoreStep = restore,
        .bfpRestoreStepBlock0 = restore,
        .bfpOpenPauseMs = r01 ? 5000 : 7000,
        .bfpSavesReadOut = true,
        .keepsCpuBackup = true,
        .bfpClosingBox = false,
        .bfpAltPins = r01,
        .journalErase = false,
    };
}

} // namespace

// The function-local statics are initialised once, on the first call, and C++ makes that
// initialisation thread-safe. All three profiles are built on that call, whichever model is asked
// for.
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
        // Tr52_01 leaves the switch and reaches the final return. Any value outside the three
        // enumerators also reaches it, so every path returns a reference.
        break;
    }
    return tr52_01;
}

} // namespace kkm
