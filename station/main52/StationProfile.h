#pragma once

#include "core/mk/ConstUnit.h"
#include "core/port/PortSetting.h"
#include "forms/about/About.h"

#include <QString>
#include <QStringList>

#include <array>

namespace kkm::station {

enum class StationModel { Tr52, Tr52_01 };

// The hardware tests of the station, in the order of the full run.
enum class BoardTest { RS, Ram, Flash, Journal, Timer, Bfp, Bell };
inline constexpr std::array<BoardTest, 7> kAllTests{
    BoardTest::RS,    BoardTest::Ram, BoardTest::Flash, BoardTest::Journal,
    BoardTest::Timer, BoardTest::Bfp, BoardTest::Bell};

// The INI keys of the station (section "Общие").
namespace ini {
inline const QString& Section = kCommonSection;
inline const QString& Port = kPortKey;
inline const QString Version = QStringLiteral("ВерсияПО");
inline const QString ConfirmX6X12 = QStringLiteral("Confirm_X6_X12");
inline const QString Warning = QStringLiteral("Предупреждение");
inline const QString AutoLoad = QStringLiteral("AutoLoadKkmSoft");
inline const QString CheckLoad = QStringLiteral("CheckLoadKKMSoft");
} // namespace ini

// Everything in which the stations of models 52TR and 52TR-01 differ. One window class and one
// set of test routines read it.
struct StationProfile {
    StationModel model;
    MkProgram program;
    QString programName; // the executable, "BoardBench52TR"
    QString caption;     // the main window's caption
    QString iniFile;
    QString passText; // "Ok" / "OK"
    bool tahoma;      // rows, dialogs and the About box in Tahoma 8

    // Row captions and toolbar hints that carry the chip numbers.
    QString journalCaption;
    QString timerCaption;
    QString journalHint;
    QString timerHint;

    // Flash test: the command mode from "ВерсияПО" (else always 1), the sector-select lines (P1
    // bits, bit 0 of the sector number first), P1.3 low during the test and high after it.
    bool flashModeFromIni;
    std::array<int, 3> sectorSelect;
    bool p13Steps;

    // Run: the question before it, the pause once the link is open after the link test, the
    // port-P0 check then, the pause between tests, the automatic loading of the register program
    // after a pass.
    bool askBeforeRun;
    int pauseAfterOpenMs;
    bool p0Check;
    int pauseBetweenTestsMs;
    bool autoLoad;

    // The loader of the service firmware shows its warning only when asked (52TR-01); the 52TR's
    // always offers it.
    bool warningOnRequest;

    // Register program images: by "ВерсияПО" (52TR: two) or the only one (52TR-01).
    QStringList images;
    // "Сервис" menu: the item that writes the register program, and whether a written program is
    // announced by the menu command itself.
    QString writePoMenuName;
    bool announceWrittenPo;

    // The warning shown once when the window first becomes idle (empty: none).
    QString firstIdleWarning;

    // The About box.
    AboutProgram about;
};

const StationProfile& stationProfile(StationModel model);

} // namespace kkm::station
