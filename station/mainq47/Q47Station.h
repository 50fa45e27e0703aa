#pragma once

#include "core/port/Platform.h"
#include "core/port/PortSetting.h"
#include "core/q47/MKClassUnitQ47.h"
#include "core/text/IniFile.h"
#include "core/ui/CommandGuard.h"
#include "station/common/TestRow.h"

#include <QString>
#include <QTime>

#include <array>
#include <functional>
#include <memory>

namespace kkm::stationq47 {

// The hardware tests of the Q47 control board, in the order of the full run.
enum class Q47Test { RS, Ram, Flash, Serial, Timer, Bfp, Indicator, Bell };
inline constexpr std::array<Q47Test, 8> kAllQ47Tests{
    Q47Test::RS,    Q47Test::Ram, Q47Test::Flash,     Q47Test::Serial,
    Q47Test::Timer, Q47Test::Bfp, Q47Test::Indicator, Q47Test::Bell};

// The station's INI file and its keys.
namespace ini {
inline const QString FileName = QStringLiteral("BoardBenchQ47.ini");
inline const QString& Section = kCommonSection;
inline const QString& Port = kPortKey;
inline const QString AutoLoad = QStringLiteral("АвтоЗагрузкаПО");
inline const QString Warning = QStringLiteral("Предупреждение");
inline const QString MainForm = QStringLiteral("MainForm");
inline const QString Grid = QStringLiteral("DBGrid");
} // namespace ini

inline const QString kRegisterImage = QStringLiteral("aq47.010");

// Icons of the test log.
enum LogIcon { IconStart = 0, IconPass = 1, IconFail = 2 };

using stationcommon::ResultColor;
using stationcommon::TestRow;

// What the commands need of the main window besides its rows.
class Q47View : public stationcommon::RowHost {
public:
    virtual void ClearScrollBox() = 0;
    // Appends a line to the test log (the window shows it at once).
    virtual void AddToCommentGrid(int icon, const QString& comment) = 0;
    // Panel 0 of the status bar.
    virtual void setStatusText(const QString& text) = 0;
    // Marks the button of the test that runs: it stands out but takes no command.
    virtual void markTest(Q47Test test, bool on) = 0;
};

// The shared routines the station calls; each reports its own failures to the user.
struct Q47Loaders {
    std::function<bool()> writeKiaToCpuQ47;
    std::function<bool(const QString& path)> writePoToCpu;
    std::function<bool(const QString& path)> readFlashToFile;
};

// Captions, texts and gauge maxima of one test.
struct Q47TestInfo {
    QString caption;
    QString startText;
    QString successText;
    int steps;
};
const Q47TestInfo& testInfo(Q47Test test);

// The status texts of the I2C devices; `noAnswer` is the device's own text for code 3.
QString deviceStatusText(uint8_t status, const QString& noAnswer);
// The time of a log line: two spaces, then hh:mm:ss.
QString logTime(const QTime& time);

namespace text {
inline const QString NoFirmware = QStringLiteral("Нет связи с сервисной прошивкой КИА");
inline const QString NoLink = QStringLiteral("Нет связи");
inline const QString Fault = QStringLiteral("Неисправность");
inline const QString Ok = QStringLiteral("Ok");
inline const QString RunStart = QStringLiteral("Запуск полного тестирования");
inline const QString RunPassed = QStringLiteral("Полное тестирование успешно завершено");
inline const QString LoadStart = QStringLiteral("Старт загрузки ПО ККМ");
inline const QString LoadFailed = QStringLiteral("Ошибка при загрузке ПО ККМ");
inline const QString LoadPassed = QStringLiteral("Загрузка ПО ККМ успешно завершена");
inline const QString VersionPrefix = QStringLiteral("Версия прошивки КИА: ");
} // namespace text

// The commands of the Q47 test station without their widgets: the link preamble, the eight
// hardware tests, the full run, the single tests and the service commands. One command runs at a
// time: while one runs every other is refused, and the link stays in its hands.
class Q47Station {
public:
    Q47Station(const Platform& platform, Q47View& view, Q47Loaders loaders);
    ~Q47Station();

    const Platform& platform() const { return platform_; }
    IniFile& iniFile() { return ini_; }
    TMK_Q47& link() { return *link_; }
    Q47Loaders& loaders() { return loaders_; }
    QString registerImagePath() const;

    bool busy() const { return guard_.busy(); }
    // The busy guard of the commands; the window shows it and keeps its close there.
    CommandGuard& guard() { return guard_; }
    // Runs `command` as the one running command, the window's controls disabled meanwhile unless
    // it keeps them; false (nothing done) while another runs.
    bool runCommand(const std::function<void()>& command,
                    CommandGuard::Controls controls = CommandGuard::Controls::Disabled);

    // Port and baud rate from the INI file; open and close; when the service firmware is silent,
    // the loader. False when the operation must end (the loader has told why).
    bool LinkPreamble();
    // Port and baud rate again and open; the result is not looked at: the next request fails, and
    // its report tells the port's reason when the port did not open.
    void reopen();

    bool RSTest();
    bool RamTest();
    bool FlashTest();
    bool SerialTest();
    bool TimerTest();
    bool BfpTest();
    bool IndicatorTest();
    bool BellTest();
    bool run(Q47Test test);

    // The row the running (or last) test writes to.
    TestRow* row() const { return row_; }

    // Commands of the window.
    void GoAll();
    void SingleTest(Q47Test test);
    void WriteKiaToCPUMM();
    void WritePOToCPUMM();
    void ReadFlashToFileMM();
    void ClearFlashMM();

    static constexpr int kBaud = 115200;
    static constexpr int kPauseBetweenTestsMs = 1000;

private:
    void begin(Q47Test test);
    // "Нет связи с сервисной прошивкой КИА" in the log, the port's reason on the line beneath
    // when the link's last open did not get the port.
    void logLinkFailure();
    bool noLink();
    bool fault(const QString& text);
    bool pass(Q47Test test);
    void events() { platform_.processEvents(); }
    // Pauses keep the window alive: its messages are processed in slices.
    void pause(int ms) { platform_.pause(ms); }
    void goAll();

    const Platform& platform_;
    Q47View& view_;
    Q47Loaders loaders_;
    IniFile ini_;
    std::unique_ptr<TMK_Q47> link_;
    TestRow* row_ = nullptr;
    CommandGuard guard_;
};

} // namespace kkm::stationq47
