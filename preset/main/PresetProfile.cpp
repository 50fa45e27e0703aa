#include "PresetProfile.h"

namespace kkm::preset {

const PresetProfile& presetProfile(PresetModel model) {
    static const PresetProfile tr52{PresetModel::Tr52,
                                    MkProgram::PresetTool52TR,
                                    LinkProfile::Programmer,
                                    QStringLiteral("PresetTool52TR.ini"),
                                    QStringLiteral("Утилита программирования ККМ ВЕЛ-52TR"),
                                    false,
                                    2,
                                    QStringLiteral("VEL-52TR"),
                                    AboutProgram::PresetTool52TR,
                                    0,
                                    false,
                                    QStringLiteral("PresetTool52TR"),
                                    CpuBackupGuard::Model::Tr52};
    static const PresetProfile tr52_01{PresetModel::Tr52_01,
                                       MkProgram::PresetTool52TR_01,
                                       LinkProfile::Programmer52TR01,
                                       QStringLiteral("PresetTool.ini"),
                                       QStringLiteral("Утилита программирования ККМ ВЕЛ-52TR-01"),
                                       true,
                                       10,
                                       QStringLiteral("VEL-52TR-01"),
                                       AboutProgram::PresetTool52TR_01,
                                       3000,
                                       true,
                                       QStringLiteral("PresetTool52TR_01"),
                                       CpuBackupGuard::Model::Tr52_01};
    return model == PresetModel::Tr52 ? tr52 : tr52_01;
}

QString softwareServiceOf(const PresetProfile& profile) {
    return profile.model == PresetModel::Tr52_01 ? QStringLiteral("FirmwareDesk52TR_01.exe")
                                                 : QStringLiteral("FirmwareDesk52TR.exe");
}

} // namespace kkm::preset
