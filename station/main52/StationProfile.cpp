#include "StationProfile.h"

namespace kkm::station {

const StationProfile& stationProfile(StationModel model) {
    static const StationProfile tr52{
        StationModel::Tr52,
        MkProgram::BoardBench52TR,
        QStringLiteral("BoardBench52TR"),
        QStringLiteral("Киа БУ ККМ ВЕЛ-52TR"),
        QStringLiteral("BoardBench52TR.ini"),
        QStringLiteral("Ok"),
        false,
        QStringLiteral("Тест микросхемы ЭЖ (DD4) ..."),
        QStringLiteral("Тест микросхемы таймера (DD3) ..."),
        QStringLiteral("Тест микросхемы электронного журнала (DD4)"),
        QStringLiteral("Тест микросхемы таймера (DD3)"),
        true,
        {0, 1, 2},
        false,
        false,
        0,
        true,
        0,
        false,
        false,
        {QStringLiteral("VEL52tr_100.040"), QStringLiteral("VEL52tr_110.040")},
        QStringLiteral("WritePOToCPUMM"),
        true,
        {},
        AboutProgram::BoardBench52TR,
    };
    static const StationProfile tr52_01{
        StationModel::Tr52_01,
        MkProgram::BoardBench52TR_01,
        QStringLiteral("BoardBench52TR_01"),
        QStringLiteral("КИА блока управления ККМ ВЕЛ-52TR-01"),
        QStringLiteral("BoardBench.ini"),
        QStringLiteral("OK"),
        true,
        QStringLiteral("Тест микросхемы ЭЖ (DD3) ..."),
        QStringLiteral("Тест микросхемы таймера (DD4) ..."),
        QStringLiteral("Тест микросхемы электронного журнала (DD3)"),
        QStringLiteral("Тест микросхемы таймера (DD4)"),
        false,
        {4, 5, 6},
        true,
        true,
        500,
        false,
        500,
        true,
        true,
        {QStringLiteral("VEL52tr_01.040")},
        QStringLiteral("WritePOToKKMMM"),
        false,
        QStringLiteral("Внимание!\n\nПеред выполнением тестирования необходимо отключить от\n"
                       "проверяемого блока управления ТПУ и ЭКЛЗ. Программа не\n"
                       "производит тестирование этих узлов. Их проверка должна\n"
                       "проводиться штатными средствами кассового аппарата."),
        AboutProgram::BoardBench52TR_01,
    };
    return model == StationModel::Tr52 ? tr52 : tr52_01;
}

} // namespace kkm::station
