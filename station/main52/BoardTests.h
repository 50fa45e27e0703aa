#pragma once

#include "StationProfile.h"
#include "core/mk/MKClassUnit.h"
#include "core/port/Platform.h"
#include "core/text/IniFile.h"
#include "station/common/TestRow.h"

#include <QByteArray>
#include <QString>

namespace kkm::station {

using stationcommon::ResultColor;
using stationcommon::RowHost;
using stationcommon::TestRow;

namespace text {
inline const QString NoLink = QStringLiteral("Нет связи с МК");
inline const QString Fault = QStringLiteral("Неисправность");
inline const QString FlashSector0 =
    QStringLiteral("Неисправность (не удалось стереть 0-ой сектор FLASH-памяти)");
inline const QString FlashLowAddress =
    QStringLiteral("Неисправность (младшие разряды шины адреса)");
inline const QString FlashHighAddress =
    QStringLiteral("Неисправность (старшие разряды шины адреса)");
inline const QString FlashSelect = QStringLiteral("Неисправность (линии выборки секторов Flash)");
QString flashSector(int sector);
} // namespace text

// The hardware tests of the 52TR and 52TR-01 control boards through the program's one code-frame
// link. Each adds its row, drives the board, and writes its verdict into the row. The result is
// false only when the run must stop (the service firmware did not answer; the link test: the link
// did not open; the flash test: any fault); Passed is true only on a pass. Every test but RSTest
// expects the link open and leaves it open; RSTest opens and closes it itself.
class BoardTests {
public:
    BoardTests(const StationProfile& profile, const Platform& platform, IniFile& ini,
               TMicroController& link, RowHost& rows);

    bool RSTest(bool& Passed);
    bool RamTest(bool& Passed);
    bool FlashTest(bool& Passed);
    bool SerialTest(bool& Passed); // the journal chip
    bool TimerTest(bool& Passed);
    bool BfpTest(bool& Passed);
    bool BellTest(bool& Passed);
    bool run(BoardTest test, bool& Passed);

    QString caption(BoardTest test) const;
    static int gaugeMaximum(BoardTest test);
    // The row of the test that ran last (null before the first).
    TestRow* row() const { return row_; }
    // "Нет связи с МК", with the port's reason beneath it when the link's last open did not get
    // the port.
    QString noLinkText() const;

    // Sets the link's port from "Порт" and 9600 baud.
    void setPort();
    int port() const;

    static constexpr int kVerdictPauseMs = 250;
    static constexpr int kFlashGauge = 474;

private:
    void begin(BoardTest test);
    bool noLink();
    void pass(bool passed, bool& Passed);
    void events() { platform_.processEvents(); }
    // Pauses keep the window alive: its messages are processed in slices.
    void pause(int ms) { platform_.pause(ms); }
    // One block write of the flash test: false when the firmware did not answer.
    bool writeBlock(int mode, uint8_t bank, int block, const QByteArray& data, int& status);
    bool flashFault(const QString& text);
    // The flash command mode: "ВерсияПО" (52TR; a value other than 0 and 1 sends the command byte
    // the last block left), else 1.
    int flashMode();

    const StationProfile& profile_;
    const Platform& platform_;
    IniFile& ini_;
    TMicroController& link_;
    RowHost& rows_;
    TestRow* row_ = nullptr;
};

} // namespace kkm::station
