/*
 * Carries out the Q47 station's commands against the board's service firmware through a TMK_Q47
 * link. Every command goes through runCommand, so the CommandGuard admits one at a time and is
 * handed a closer that closes the link if it is still open. Each hardware test calls LinkPreamble
 * first. It then calls begin to create its progress row and reopen to open the port. It ends
 * through noLink, fault or pass; each of these closes the link and writes both a log line and the
 * row's result. goAll chains the tests in kAllQ47Tests order and stops at the first one that
 * fails.
 */
#include "Q47Station.h"

#include "core/port/PortOpenText.h"
#include "station/common/ClockSeconds.h"
#include "station/common/CloseLink.h"

#include <QDir>
#include <QTime>

namespace kkm::stationq47 {

namespace {

// Display bytes of the digits 0 to 9, the dot alone and a blank digit.
constexpr std::array<uint8_t, 12> kDisplayPatterns{0xBB, 0xA0, 0x9D, 0xBC, 0xA6, 0x3E,
                                                   0x3F, 0xB0, 0xBF, 0xBE, 0x40, 0x00};

} // namespace

// The table is indexed by the enum's value, so its entries must stay in Q47Test order. at() throws
// std::out_of_range for a value outside 0 to 7. steps becomes the gauge maximum set in begin; for
// Flash, the 1+1+8+1+8+1 steps of FlashTest add up to its 20.
const Q47TestInfo& testInfo(Q47Test test) {
    static const std::array<Q47TestInfo, 8> infos{{
        {QStringLiteral("Тест RS-232 ..."), QStringLiteral("Запуск теста интерфейса RS-232"),
         QStringLiteral("Тест интерфейса RS-232 успешно завершен"), 2},
        {QStringLiteral("Тест ОЗУ ..."), QStringLiteral("Запуск теста микросхемы ОЗУ (DD6)"),
         QStringLiteral("Тест микросхемы ОЗУ успешно завершен"), 7},
        {QStringLiteral("Тест FLASH ..."),
         QStringLiteral("Запуск теста микросхемы FLASH-памяти (DD7)"),
         QStringLiteral("Тест микросхемы FLASH-памяти успешно завершен"), 20},
        {QStringLiteral("Тест микросхемы ЭЖ ..."),
         QStringLiteral("Запуск теста микросхемы электронного журнала (DD4)"),
         QStringLiteral("Тест микросхемы электронного журнала успешно завершен"), 2},
        {QStringLiteral("Тест таймера (DD3) ..."),
         QStringLiteral("Запуск теста микросхемы таймера (DD3)"),
         QStringLiteral("Тест микросхемы таймера успешно завершен"), 10},
        {QStringLiteral("Тест связи с БФП ..."), QStringLiteral("Запуск теста связи с БФП"),
         QStringLiteral("Тест связи с БФП успешно завершен"), 2},
        {QStringLiteral("Тест индикатора ..."), QStringLiteral("Запуск теста индикатора"),
         QStringLiteral("Тест индикатора завершен"), 12},
        {QStringLiteral("Тест звукового сигнала ..."),
         QStringLiteral("Запуск теста звукового сигнала"),
         QStringLiteral("Тест звукового сигнала завершен"), 10},
    }};
    return infos.at(static_cast<size_t>(test));
}

// Maps the device's status byte to a log text: codes 1, 2 and 4 have fixed texts, and code 3 takes
// the caller's own text. For example, TimerTest's read with status 3 logs "Не удалось прочитать
// данные - МС таймера не отвечает". Any other value, 0 included, gives the generic
// "Неисправность", though callers only pass nonzero codes.
QString deviceStatusText(uint8_t status, const QString& noAnswer) {
    switch (status) {
    case 1:
        return QStringLiteral("Линия SCL не в \"1\"");
    case 2:
        return QStringLiteral("Не удалось освободить (установить в \"0\") линию SDA");
    case 3:
        return noAnswer;
    case 4:
        return QStringLiteral("Записанные данные не сравнились");
    default:
        return text::Fault;
    }
}

// For example, 9:05:07 gives "  09:05:07"; HH pads the hour to two digits in 24-hour form.
QString logTime(const QTime& time) {
    return QStringLiteral("  ") + time.toString(QStringLiteral("HH:mm:ss"));
}

// The INI file sits in the program folder; the link is only created here and opens no port until a
// command sets its port and baud rate.
Q47Station::Q47Station(const Platform& platform, Q47View& view, Q47Loaders loaders)
    : platform_(platform), view_(view), loaders_(std::move(loaders)),
      ini_(QDir(platform.programFolder).filePath(ini::FileName)),
      link_(std::make_unique<TMK_Q47>(platform, LinkProfile::McuQ47Station)) {}

Q47Station::~Q47Station() = default;

QString Q47Station::registerImagePath() const {
    return QDir(platform_.programFolder).filePath(kRegisterImage);
}

// Returns the guard's answer: false means another command was running and `command` was not
// called.
bool Q47Station::runCommand(const std::function<void()>& command, CommandGuard::Controls controls) {
    return guard_.run(
        command, [this] { stationcommon::closeIfOpen(*link_); }, controls);
}

// Repeats the port setup because LinkPreamble closed the port it probed.
void Q47Station::reopen() {
    link_->PortNumber = ini_.ReadInteger(ini::Section, ini::Port, 1);
    link_->BaudRate = kBaud;
    link_->Open();
}

// The open is only a probe: a port that opens means the service firmware answers, and it is closed
// again at once so each test opens it afresh. When the probe fails, the loader's result decides,
// and the port is not probed again after it.
bool Q47Station::LinkPreamble() {
    link_->PortNumber = ini_.ReadInteger(ini::Section, ini::Port, 1);
    link_->BaudRate = kBaud;
    const bool running = link_->Open();
    link_->Close();
    if (running)
        return true;
    if (!loaders_.writeKiaToCpuQ47) {
        platform_.tell(caption::Error, QStringLiteral("Загрузка сервисного ПО недоступна"),
                       MessageIcon::Error);
        return false;
    }
    return loaders_.writeKiaToCpuQ47();
}

// --- The common frame of the tests -----------------------------------------------------------

void Q47Station::begin(Q47Test test) {
    // events() lets the window paint the fresh row before the first request blocks on the link.
    const Q47TestInfo& info = testInfo(test);
    row_ = view_.CreateGauge(info.caption);
    row_->setRange(0, info.steps);
    row_->setPosition(0);
    row_->setResult(QString(), ResultColor::None);
    events();
}

// portOpenText may return several lines joined by CRLF; each becomes its own log line with the
// fail icon.
void Q47Station::logLinkFailure() {
    // A port that did not open says why on the log line beneath.
    for (const QString& line : portOpenText(text::NoFirmware, *link_).split(QStringLiteral("\r\n")))
        view_.AddToCommentGrid(IconFail, line);
}

// Ends a test whose request got no answer; the false return lets every test write `return
// noLink();` in one line.
bool Q47Station::noLink() {
    link_->Close();
    logLinkFailure();
    row_->setResult(text::NoLink, ResultColor::Fail);
    return false;
}

// The detailed reason goes to the log while the row shows only the generic "Неисправность".
bool Q47Station::fault(const QString& text) {
    link_->Close();
    view_.AddToCommentGrid(IconFail, text);
    row_->setResult(text::Fault, ResultColor::Fail);
    return false;
}

// The only test ending that returns true; the log gets the test's own success text.
bool Q47Station::pass(Q47Test test) {
    link_->Close();
    view_.AddToCommentGrid(IconPass, testInfo(test).successText);
    row_->setResult(text::Ok, ResultColor::Pass);
    return true;
}

// --- The tests --------------------------------------------------------------------------------

bool Q47Station::RSTest() {
    // Unlike the other tests, this one logs its start before creating its row. Here the open
    // itself is the test, so a failed open is reported as a fault rather than through noLink.
    if (!LinkPreamble())
        return false;
    const Q47TestInfo& info = testInfo(Q47Test::RS);
    view_.AddToCommentGrid(IconStart, info.startText);
    begin(Q47Test::RS);
    row_->step();
    link_->PortNumber = ini_.ReadInteger(ini::Section, ini::Port, 1);
    link_->BaudRate = kBaud;
    if (!link_->Open()) {
        link_->Close();
        logLinkFailure();
        row_->setResult(text::Fault, ResultColor::Fail);
        return false;
    }
    // Both gauge steps are taken here, matching the two steps of its table entry.
    pause(250);
    row_->step();
    link_->Close();
    view_.AddToCommentGrid(IconPass, info.successText);
    row_->setResult(text::Ok, ResultColor::Pass);
    // DeviceName is read only after the open succeeded, so the status bar shows the name the link
    // obtained on this open.
    view_.setStatusText(text::VersionPrefix + link_->DeviceName);
    return true;
}

bool Q47Station::RamTest() {
    if (!LinkPreamble())
        return false;
    begin(Q47Test::Ram);
    view_.AddToCommentGrid(IconStart, testInfo(Q47Test::Ram).startText);
    reopen();
    struct Step {
        uint8_t test;
        uint8_t value;
        const char* fault;
    };
    // Sub-test 4 runs four times with different fill bytes, which gives seven gauge steps in all,
    // the table's 7 for RAM. Each entry carries the text logged when that step fails.
    static const Step steps[] = {
        {1, 0x00, "Тест 1: записанные по адресу данные не сравнились"},
        {2, 0x00, "Тест 2: неисправность на младших разрядах шины адреса"},
        {3, 0x00, "Тест 3: неисправность на старших разрядах шины адреса"},
        {4, 0x00, "Тест 4: записанный по всему диапазону адресов ОЗУ байт 0x00 не сравнился"},
        {4, 0x55, "Тест 4: записанный по всему диапазону адресов ОЗУ байт 0x55 не сравнился"},
        {4, 0xAA, "Тест 4: записанный по всему диапазону адресов ОЗУ байт 0xAA не сравнился"},
        {4, 0xFF, "Тест 4: записанный по всему диапазону адресов ОЗУ байт 0xFF не сравнился"},
    };
    for (const Step& s : steps) {
        uint8_t result = 0;
        // A false return means the firmware did not answer; a nonzero result means it answered but
        // reported a failed comparison.
        if (!link_->TestRam(s.test, s.value, result))
            return noLink();
        if (result != 0)
            return fault(QString::fromUtf8(s.fault));
        row_->step();
        events();
    }
    return pass(Q47Test::Ram);
}

bool Q47Station::FlashTest() {
    if (!LinkPreamble())
        return false;
    begin(Q47Test::Flash);
    view_.AddToCommentGrid(IconStart, testInfo(Q47Test::Flash).startText);
    reopen();
    uint8_t status = 0;
    // The whole chip is erased first; a failure here points to the X1 jumper, the same as sub-test
    // 1.
    if (!link_->EraseSector(q47::kWholeChip, status))
        return noLink();
    if (status != 0)
        return fault(
            QStringLiteral("Не удается стереть микросхему (проверьте наличие перемычки X1)"));
    row_->step();
    events();
    if (!link_->TestFlash(1, 0, status))
        return noLink();
    if (status != 0)
        return fault(QStringLiteral("Тест 1: записанные по адресу данные не сравнились "
                                    "(проверьте наличие перемычки X1)"));
    row_->step();
    events();
    // Each of the eight sectors is erased and then checked with sub-test 2, one gauge step per
    // sector.
    for (uint8_t s = 0; s < 8; ++s) {
        if (!link_->EraseSector(s, status))
            return noLink();
        if (status != 0)
            return fault(QStringLiteral("Не удается стереть сектор микросхемы"));
        if (!link_->TestFlash(2, s, status))
            return noLink();
        if (status != 0)
            return fault(QStringLiteral("Тест 2: неисправность на младших разрядах шины адреса"));
        row_->step();
    }
    events();
    // The chip is erased again so that sub-test 3 starts from a blank chip.
    if (!link_->EraseSector(q47::kWholeChip, status))
        return noLink();
    if (status != 0)
        return fault(QStringLiteral("Не удается стереть микросхему"));
    row_->step();
    for (uint8_t j = 0; j < 8; ++j) {
        if (!link_->TestFlash(3, j, status))
            return noLink();
        if (status != 0)
            return fault(QStringLiteral("Тест 3: неисправность на старших разрядах шины адреса"));
        row_->step();
    }
    events();
    // Leaves the chip erased; its outcome does not change the verdict.
    link_->EraseSector(q47::kWholeChip, status);
    row_->step();
    return pass(Q47Test::Flash);
}

bool Q47Station::SerialTest() {
    if (!LinkPreamble())
        return false;
    begin(Q47Test::Serial);
    view_.AddToCommentGrid(IconStart, testInfo(Q47Test::Serial).startText);
    reopen();
    const QString noAnswer = QStringLiteral("Не удалось записать данные - микросхема не отвечает");
    // The journal chip is filled with 0x00 and then with 0xFF, two steps in all; a nonzero status
    // stops the test at the first fill that fails.
    for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF)}) {
        uint8_t status = 0;
        if (!link_->FillJournalChip(value, 0, status))
            return noLink();
        if (status != 0)
            return fault(deviceStatusText(status, noAnswer));
        row_->step();
        events();
    }
    return pass(Q47Test::Serial);
}

bool Q47Station::TimerTest() {
    if (!LinkPreamble())
        return false;
    begin(Q47Test::Timer);
    view_.AddToCommentGrid(IconStart, testInfo(Q47Test::Timer).startText);
    reopen();
    uint8_t status = 0;
    // Sets the timer with command 0 and value 0x00. The start tick is taken after the reply, so
    // the wait is measured from when the set was acknowledged.
    if (!link_->TimerCommand(0, 0x00, status))
        return noLink();
    const uint32_t setAt = platform_.clock->tickCount();
    if (status != 0)
        return fault(deviceStatusText(
            status, QStringLiteral("Не удалось записать данные - МС таймера не отвечает")));
    // The row advances during this wait, which covers kClockTestSeconds from setAt.
    stationcommon::waitClockSeconds(platform_, *row_, setAt, stationcommon::kClockTestSeconds);
    QByteArray clock;
    if (!link_->ReadClock(clock, status))
        return noLink();
    if (status != 0)
        return fault(deviceStatusText(
            status, QStringLiteral("Не удалось прочитать данные - МС таймера не отвечает")));
    // The first clock byte is read as two BCD digits: 0x10 gives 10 seconds and passes, while 0x12
    // gives 12 and fails. An empty reply counts as 0 and so fails the 9 to 11 window.
    const auto b0 = static_cast<uint8_t>(clock.isEmpty() ? 0 : clock.at(0));
    const int seconds = 10 * (b0 >> 4) + (b0 & 0x0F);
    if (seconds < 9 || seconds > 11)
        return fault(QStringLiteral("Неверный ход часов таймера - за время тестирования "
                                    "показания секундного счетчика изменились не верно"));
    return pass(Q47Test::Timer);
}

bool Q47Station::BfpTest() {
    if (!LinkPreamble())
        return false;
    begin(Q47Test::Bfp);
    // The first of the two gauge steps is taken before any request; the second comes after the 250
    // ms pause.
    row_->step();
    events();
    view_.AddToCommentGrid(IconStart, testInfo(Q47Test::Bfp).startText);
    reopen();
    uint8_t status = 0;
    if (!link_->TestBfpLink(status))
        return noLink();
    if (status != 0)
        return fault(deviceStatusText(
            status, QStringLiteral("Не удалось записать данные - БФП не отвечает")));
    pause(250);
    row_->step();
    return pass(Q47Test::Bfp);
}

bool Q47Station::IndicatorTest() {
    if (!LinkPreamble())
        return false;
    begin(Q47Test::Indicator);
    view_.AddToCommentGrid(IconStart, testInfo(Q47Test::Indicator).startText);
    reopen();
    const QString noAnswer = QStringLiteral("Не удалось записать данные - индикатор не отвечает");
    uint8_t status = 0;
    if (!link_->IndicatorStatus(status))
        return noLink();
    if (status != 0)
        return fault(deviceStatusText(status, noAnswer));
    row_->step();
    events();
    // Each pattern is written to all kDisplayDigits positions at once and held for 750 ms before
    // the next. Any failed write or nonzero status stops the sequence.
    for (uint8_t pattern : kDisplayPatterns) {
        const QByteArray digits(q47::kDisplayDigits, static_cast<char>(pattern));
        if (!link_->IndicatorWrite(digits, status))
            return noLink();
        if (status != 0)
            return fault(deviceStatusText(status, noAnswer));
        row_->step();
        events();
        pause(750);
    }
    return pass(Q47Test::Indicator);
}

bool Q47Station::BellTest() {
    if (!LinkPreamble())
        return false;
    begin(Q47Test::Bell);
    view_.AddToCommentGrid(IconStart, testInfo(Q47Test::Bell).startText);
    reopen();
    // Ten pulse requests 250 ms apart, one gauge step each; there is no status byte, so only a
    // missing answer can fail this test.
    for (int i = 0; i < 10; ++i) {
        if (!link_->BeepPulses())
            return noLink();
        row_->step();
        events();
        pause(250);
    }
    // pass closes the link and logs the result; the extra events() lets the final row paint before
    // the command returns.
    const bool ok = pass(Q47Test::Bell);
    events();
    return ok;
}

// A value outside the enum falls through the switch and counts as a failed test.
bool Q47Station::run(Q47Test test) {
    switch (test) {
    case Q47Test::RS:
        return RSTest();
    case Q47Test::Ram:
        return RamTest();
    case Q47Test::Flash:
        return FlashTest();
    case Q47Test::Serial:
        return SerialTest();
    case Q47Test::Timer:
        return TimerTest();
    case Q47Test::Bfp:
        return BfpTest();
    case Q47Test::Indicator:
        return IndicatorTest();
    case Q47Test::Bell:
        return BellTest();
    }
    return false;
}

// --- Commands ---------------------------------------------------------------------------------

void Q47Station::GoAll() {
    // Uses the default Controls::Disabled, so the window's controls stay off for the whole run.
    runCommand([this] { goAll(); });
}

// row_ is reset together with the cleared box, so row() gives null until the first test's begin.
void Q47Station::goAll() {
    view_.ClearScrollBox();
    row_ = nullptr;
    view_.AddToCommentGrid(IconStart, text::RunStart);
    for (Q47Test test : kAllQ47Tests) {
        view_.markTest(test, true);
        const bool ok = run(test);
        view_.markTest(test, false);
        // The first failed test ends the run without the RunPassed line; that test has already
        // logged its own reason.
        if (!ok)
            return;
        events();
        // The 1000 ms pause follows every passed test, the last one included.
        pause(kPauseBetweenTestsMs);
    }
    // With the AutoLoad key set (default false), the register image is written after all the
    // tests; a missing writePoToCpu loader counts as a failed load.
    if (ini_.ReadBool(ini::Section, ini::AutoLoad, false)) {
        view_.AddToCommentGrid(IconStart, text::LoadStart);
        const bool written = loaders_.writePoToCpu && loaders_.writePoToCpu(registerImagePath());
        if (!written) {
            view_.AddToCommentGrid(IconFail, text::LoadFailed);
            return;
        }
        view_.AddToCommentGrid(IconPass, text::LoadPassed);
        events();
        pause(kPauseBetweenTestsMs);
    }
    view_.AddToCommentGrid(IconPass, text::RunPassed);
}

// The test's result is not used here, because the test has already logged its outcome and set its
// row.
void Q47Station::SingleTest(Q47Test test) {
    runCommand([this, test] {
        view_.markTest(test, true);
        run(test);
        view_.markTest(test, false);
    });
}

void Q47Station::WriteKiaToCPUMM() {
    // Declining the question ends the command with nothing logged or loaded.
    runCommand([this] {
        if (!platform_.ask(caption::Confirm,
                           QStringLiteral("Загрузить в процессор ККМ прошивку КИА?")))
            return;
        const bool loaded = loaders_.writeKiaToCpuQ47 && loaders_.writeKiaToCpuQ47();
        // workDone is called before the message box, whether or not the load succeeded; a failed
        // load shows no message here.
        guard_.workDone();
        if (loaded)
            platform_.tell(caption::Information, QStringLiteral("Загрузка завершена"),
                           MessageIcon::Information);
    });
}

void Q47Station::WritePOToCPUMM() {
    runCommand([this] {
        if (!platform_.ask(caption::Confirm,
                           QStringLiteral("Загрузить программное обеспечение в ККМ?")))
            return;
        const bool written = loaders_.writePoToCpu && loaders_.writePoToCpu(registerImagePath());
        guard_.workDone();
        if (written)
            platform_.tell(caption::Information, QStringLiteral("Загрузка успешно завершена!"),
                           MessageIcon::Information);
    });
}

void Q47Station::ReadFlashToFileMM() {
    runCommand([this] {
        // Without a prompter there is no way to ask for a file, so the command quietly does
        // nothing; an empty path, as from a cancelled dialog, does the same.
        if (!platform_.prompter)
            return;
        const QString path = platform_.prompter->saveFileName(QStringLiteral("Сохранить как ..."),
                                                              platform_.programFolder, QString(),
                                                              defaultSuffix(QStringLiteral("bin")));
        if (path.isEmpty())
            return;
        // The loader is handed the chosen path. The success message is shown only if the loader
        // exists and returns true.
        const bool read = loaders_.readFlashToFile && loaders_.readFlashToFile(path);
        guard_.workDone();
        if (read)
            platform_.tell(caption::Information, QStringLiteral("Чтение успешно завершено!"),
                           MessageIcon::Information);
    });
}

// Unlike FlashTest, this command writes nothing to the log. It erases the eight sectors one by one
// and stops at the first that gets no answer or reports a nonzero status. The port is closed in
// every case once the loop ends, and the outcome is then shown in a single message.
void Q47Station::ClearFlashMM() {
    runCommand([this] {
        if (!platform_.ask(caption::Confirm, QStringLiteral("Стереть микросхему FLASH-памяти?")))
            return;
        if (!LinkPreamble())
            return;
        reopen();
        QString message = QStringLiteral("Стирание успешно завершено!");
        QString caption = caption::Information;
        MessageIcon icon = MessageIcon::Information;
        for (uint8_t s = 0; s < 8; ++s) {
            uint8_t status = 0;
            if (!link_->EraseSector(s, status)) {
                // A request without an answer reports the port's own reason, with "Нет связи" as
                // the lead text.
                message = portOpenText(QStringLiteral("Нет связи"), *link_);
                caption = caption::Error;
                icon = MessageIcon::Error;
                break;
            }
            if (status != 0) {
                message = QStringLiteral("Не удалось стереть сектор FLASH-памяти");
                caption = caption::Error;
                icon = MessageIcon::Error;
                break;
            }
            events();
        }
        link_->Close();
        guard_.workDone();
        platform_.tell(caption, message, icon);
    });
}

} // namespace kkm::stationq47
