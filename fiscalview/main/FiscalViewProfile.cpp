/*
 * Defines the three fixed build profiles of the fiscal memory viewer. Each one is a function-local
 * static, built on its first call and returned by reference, so callers can keep the reference for
 * the life of the program. The designated initialisers follow the struct's member order. The
 * 52TR-01 profile alone uses the P32P33 pins and the Programmer52TR01 link profile. The Q47
 * profile names a shorter repair command than the two TR builds.
 */
#include "fiscalview/main/FiscalViewProfile.h"

namespace kkm::fiscalview {

const FiscalViewProfile& FiscalViewProfile::tr52() {
    static const FiscalViewProfile p{
        .caption = QStringLiteral("Сервис ФП ККМ ВЕЛ-52TR"),
        .repairProgram = QStringLiteral("FirmwareDesk52TR.exe"),
        .pins = BfpPins::P34P35,
        .programmerProfile = LinkProfile::Programmer,
        .about = AboutProgram::FiscalView52TR,
        .repairCommand = QStringLiteral("Запись программного обеспечения в ККМ"),
        .registerModel = CpuBackupGuard::Model::Tr52,
        .programName = QStringLiteral("FiscalView52TR"),
    };
    return p;
}

const FiscalViewProfile& FiscalViewProfile::tr52_01() {
    static const FiscalViewProfile p{
        .caption = QStringLiteral("Сервис ФП ККМ ВЕЛ-52TR-01"),
        .repairProgram = QStringLiteral("FirmwareDesk52TR_01.exe"),
        .pins = BfpPins::P32P33,
        .programmerProfile = LinkProfile::Programmer52TR01,
        .about = AboutProgram::FiscalView52TR_01,
        .repairCommand = QStringLiteral("Запись программного обеспечения в ККМ"),
        .registerModel = CpuBackupGuard::Model::Tr52_01,
        .programName = QStringLiteral("FiscalView52TR_01"),
    };
    return p;
}

const FiscalViewProfile& FiscalViewProfile::q47() {
    static const FiscalViewProfile p{
        .caption = QStringLiteral("Сервис ФП ККМ \"ВЕЛ-Q47(-01)\""),
        .repairProgram = QStringLiteral("FirmwareDeskQ47.exe"),
        .pins = BfpPins::P34P35,
        .programmerProfile = LinkProfile::Programmer,
        .about = AboutProgram::FiscalViewQ47,
        .repairCommand = QStringLiteral("Запись ПО в ККМ"),
        .registerModel = CpuBackupGuard::Model::Q47,
        .programName = QStringLiteral("FiscalViewQ47"),
    };
    return p;
}

} // namespace kkm::fiscalview
