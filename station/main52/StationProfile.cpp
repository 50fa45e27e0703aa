/*
 * Holds the two fixed station profiles and hands out the one for a model. Both are function-local
 * statics, built once on the first call and returned by reference, so callers such as StationApp
 * may keep the reference for the whole program run.
 */
#include "StationProfile.h"

namespace kkm::station {

const StationProfile& stationProfile(StationModel model) {
    // The designated initializers must follow the member order of StationProfile.
    static const StationProfile tr52{
        .model = StationModel::Tr52,
        .program = MkProgram::BoardBench52TR,
        .programName = QStringLiteral("BoardBench52TR"),
        .caption = QStringLiteral("Киа БУ ККМ ВЕЛ-52TR"),
        .iniFile = QStringLiteral("BoardBench52TR.ini"),
        .passText = QStringLiteral("Ok"),
        .tahoma = false,
        .journalCaption = QStringLiteral("Тест микросхемы ЭЖ (DD4) ..."),
        .timerCaption = QStringLiteral("Тест микросхемы таймера (DD3) ..."),
        .journalHint = QStringLiteral("Тест микросхемы электронного журнала (DD4)"),
        .timerHint = QStringLiteral("Тест микросхемы таймера (DD3)"),
        .flashModeFromIni = true,
        .sectorSelect = {0, 1, 2},
        .p13Steps = false,
        .askBeforeRun = false,
        .pauseAfterOpenMs = 0,
        .p0Check = true,
        .pauseBetweenTestsMs = 0,
        .autoLoad = false,
        .warningOnRequest = false,
        .images = {QStringLiteral("VEL52tr_100.040"), QStringLiteral("VEL52tr_110.040")},
        .writePoMenuName = QStringLiteral("WritePOToCPUMM"),
        .announceWrittenPo = true,
        .firstIdleWarning = {},
        .about = AboutProgram::BoardBench52TR,
    };
    // Unlike 52TR, it swaps the chip numbers (journal DD3, timer DD4) and selects sectors with P1
    // bits 4–6. It has a single register image, 500 ms pauses, the question before a run,
    // automatic loading and the warning on request, and no P0 check.
    static const StationProfile tr52_01{
        .model = StationModel::Tr52_01,
        .program = MkProgram::BoardBench52TR_01,
        .programName = QStringLiteral("BoardBench52TR_01"),
        .caption = QStringLiteral("КИА блока управления ККМ ВЕЛ-52TR-01"),
        .iniFile = QStringLiteral("BoardBench.ini"),
        .passText = QStringLiteral("OK"),
        .tahoma = true,
        .journalCaption = QStringLiteral("Тест микросхемы ЭЖ (DD3) ..."),
        .timerCaption = QStringLiteral("Тест микросхемы таймера (DD4) ..."),
        .journalHint = QStringLiteral("Тест микросхемы электронного журнала (DD3)"),
        .timerHint = QStringLiteral("Тест микросхемы таймера (DD4)"),
        .flashModeFromIni = false,
        .sectorSelect = {4, 5, 6},
        .p13Steps = true,
        .askBeforeRun = true,
        .pauseAfterOpenMs = 500,
        .p0Check = false,
        .pauseBetweenTestsMs = 500,
        .autoLoad = true,
        .warningOnRequest = true,
        .images = {QStringLiteral("VEL52tr_01.040")},
        .writePoMenuName = QStringLiteral("WritePOToKKMMM"),
        .announceWrittenPo = false,
        .firstIdleWarning =
            QStringLiteral("Внимание!\n\nПеред выполнением тестирования необходимо отключить от\n"
                           "проверяемого блока управления ТПУ и ЭКЛЗ. Программа не\n"
                           "производит тестирование этих узлов. Их проверка должна\n"
                           "проводиться штатными средствами кассового аппарата."),
        .about = AboutProgram::BoardBench52TR_01,
    };
    // Any model other than Tr52 gets the 52TR-01 profile.
    return model == StationModel::Tr52 ? tr52 : tr52_01;
}

} // namespace kkm::station
