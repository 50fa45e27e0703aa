#include "fiscalview/main/FiscalViewProfile.h"

namespace kkm::fiscalview {

const FiscalViewProfile& FiscalViewProfile::tr52() {
    static const FiscalViewProfile p{QStringLiteral("Сервис ФП ККМ ВЕЛ-52TR"),
                                     QStringLiteral("FirmwareDesk52TR.exe"),
                                     BfpPins::P34P35,
                                     LinkProfile::Programmer,
                                     AboutProgram::FiscalView52TR,
                                     QStringLiteral("Запись программного обеспечения в ККМ"),
                                     CpuBackupGuard::Model::Tr52,
                                     QStringLiteral("FiscalView52TR")};
    return p;
}

const FiscalViewProfile& FiscalViewProfile::tr52_01() {
    static const FiscalViewProfile p{QStringLiteral("Сервис ФП ККМ ВЕЛ-52TR-01"),
                                     QStringLiteral("FirmwareDesk52TR_01.exe"),
                                     BfpPins::P32P33,
                                     LinkProfile::Programmer52TR01,
                                     AboutProgram::FiscalView52TR_01,
                                     QStringLiteral("Запись программного обеспечения в ККМ"),
                                     CpuBackupGuard::Model::Tr52_01,
                                     QStringLiteral("FiscalView52TR_01")};
    return p;
}

const FiscalViewProfile& FiscalViewProfile::q47() {
    static const FiscalViewProfile p{QStringLiteral("Сервис ФП ККМ \"ВЕЛ-Q47(-01)\""),
                                     QStringLiteral("FirmwareDeskQ47.exe"),
                                     BfpPins::P34P35,
                                     LinkProfile::Programmer,
                                     AboutProgram::FiscalViewQ47,
                                     QStringLiteral("Запись ПО в ККМ"),
                                     CpuBackupGuard::Model::Q47,
                                     QStringLiteral("FiscalViewQ47")};
    return p;
}

} // namespace kkm::fiscalview
