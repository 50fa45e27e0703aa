/*
 * Holds the two fixed profiles of the utility, one for each register model, and gives a profile's
 * software service program.
 */
#include "PresetProfile.h"

namespace kkm::preset {

const PresetProfile& presetProfile(PresetModel model) {
    // Function-local statics are built on the first call and live for the program's run, so
    // callers may keep the returned reference, as PresetApp and TMainForm do.
    static const PresetProfile tr52{
        .model = PresetModel::Tr52,
        .program = MkProgram::PresetTool52TR,
        .programmer = LinkProfile::Programmer,
        .iniFile = QStringLiteral("PresetTool52TR.ini"),
        .caption = QStringLiteral("Утилита программирования ККМ ВЕЛ-52TR"),
        .printType = false,
        .brightAtStart = 2,
        .modelName = QStringLiteral("VEL-52TR"),
        .about = AboutProgram::PresetTool52TR,
        .kiaStartWaitMs = 0,
        .salesTaxFirst = false,
        .programName = QStringLiteral("PresetTool52TR"),
        .registerModel = CpuBackupGuard::Model::Tr52,
    };
    static const PresetProfile tr52_01{
        .model = PresetModel::Tr52_01,
        .program = MkProgram::PresetTool52TR_01,
        .programmer = LinkProfile::Programmer52TR01,
        .iniFile = QStringLiteral("PresetTool.ini"),
        .caption = QStringLiteral("Утилита программирования ККМ ВЕЛ-52TR-01"),
        .printType = true,
        .brightAtStart = 10,
        .modelName = QStringLiteral("VEL-52TR-01"),
        .about = AboutProgram::PresetTool52TR_01,
        .kiaStartWaitMs = 3000,
        .salesTaxFirst = true,
        .programName = QStringLiteral("PresetTool52TR_01"),
        .registerModel = CpuBackupGuard::Model::Tr52_01,
    };
    // Any model other than Tr52 gets the 52TR-01 profile.
    return model == PresetModel::Tr52 ? tr52 : tr52_01;
}

// This test keys on Tr52_01, the reverse of presetProfile's test, and gives the same pairing for
// both models.
QString softwareServiceOf(const PresetProfile& profile) {
    return profile.model == PresetModel::Tr52_01 ? QStringLiteral("FirmwareDesk52TR_01.exe")
                                                 : QStringLiteral("FirmwareDesk52TR.exe");
}

} // namespace kkm::preset
