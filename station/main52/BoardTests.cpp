/*
 * Runs the control-board tests through one microcontroller link, each on a new progress row. begin
 * adds the row with its caption and gauge range. The test then drives the link, advancing the row,
 * and finishes through pass, noLink or flashFault, which write the verdict and colour. run
 * dispatches a BoardTest to its method. The port number comes from the ini file and the baud rate
 * is fixed. The flash test writes known patterns and reads them back, one stage each for the low
 * address lines, the high address lines, the sector erase and the sector-select lines.
 */
#include "BoardTests.h"

#include "core/port/PortOpenText.h"
#include "station/common/ClockSeconds.h"

namespace kkm::station {

QString text::flashSector(int sector) {
    return QStringLiteral("Неисправность (не удалось стереть %1 сектор FLASH-памяти)").arg(sector);
}

BoardTests::BoardTests(const StationProfile& profile, const Platform& platform, IniFile& ini,
                       TMicroController& link, RowHost& rows)
    : profile_(profile), platform_(platform), ini_(ini), link_(link), rows_(rows) {}

// The "Порт" key of the ini section, 1 when absent.
int BoardTests::port() const {
    return ini_.ReadInteger(ini::Section, ini::Port, 1);
}

void BoardTests::setPort() {
    link_.PortNumber = port();
    link_.BaudRate = 9600;
}

QString BoardTests::caption(BoardTest test) const {
    switch (test) {
    case BoardTest::RS:
        return QStringLiteral("Тест RS-232 ...");
    case BoardTest::Ram:
        return QStringLiteral("Тест ОЗУ ...");
    case BoardTest::Flash:
        return QStringLiteral("Тест FLASH-памяти ...");
    case BoardTest::Journal:
        return profile_.journalCaption;
    case BoardTest::Timer:
        return profile_.timerCaption;
    case BoardTest::Bfp:
        return QStringLiteral("Тест связи с БФП ...");
    case BoardTest::Bell:
        return QStringLiteral("Тест звукового сигнала ...");
    }
    return {};
}

// Each maximum equals the steps its test makes. For flash: 1 + 1 for the low lines, 224 page
// writes and 224 page reads for pages 20h-FFh, then 8 + 8 + 8 for the sector stages, 474 in all.
int BoardTests::gaugeMaximum(BoardTest test) {
    switch (test) {
    case BoardTest::RS:
    case BoardTest::Bfp:
        return 2;
    case BoardTest::Ram:
        return 6;
    case BoardTest::Flash:
        return kFlashGauge;
    case BoardTest::Journal:
        return 4;
    case BoardTest::Timer:
    case BoardTest::Bell:
        return 10;
    }
    return 0;
}

bool BoardTests::run(BoardTest test, bool& Passed) {
    switch (test) {
    case BoardTest::RS:
        return RSTest(Passed);
    case BoardTest::Ram:
        return RamTest(Passed);
    case BoardTest::Flash:
        return FlashTest(Passed);
    case BoardTest::Journal:
        return SerialTest(Passed);
    case BoardTest::Timer:
        return TimerTest(Passed);
    case BoardTest::Bfp:
        return BfpTest(Passed);
    case BoardTest::Bell:
        return BellTest(Passed);
    }
    // A value outside the switch fails and stops the run.
    Passed = false;
    return false;
}

// Each call adds a new row and replaces row_, so later verdicts go to the newest row only.
void BoardTests::begin(BoardTest test) {
    row_ = rows_.CreateGauge(caption(test));
    row_->setRange(0, gaugeMaximum(test));
    row_->setPosition(0);
    row_->setResult(QString(), ResultColor::None);
    events();
}

QString BoardTests::noLinkText() const {
    return portOpenText(text::NoLink, link_);
}

bool BoardTests::noLink() {
    row_->setResult(noLinkText(), ResultColor::Fail);
    return false;
}

void BoardTests::pass(bool passed, bool& Passed) {
    Passed = passed;
    if (passed)
        row_->setResult(profile_.passText, ResultColor::Pass);
    else // the link test's port that did not open says why beneath
        row_->setResult(portOpenText(text::Fault, link_), ResultColor::Fail);
}

// The verdict is just whether the port opened. A port that did not open returns false and so stops
// the run. Close is called either way, after about 600 ms of pauses.
bool BoardTests::RSTest(bool& Passed) {
    begin(BoardTest::RS);
    Passed = false;
    row_->setPosition(1);
    setPort();
    const bool opened = link_.Open();
    pass(opened, Passed);
    pause(350);
    row_->setPosition(2);
    events();
    pause(kVerdictPauseMs);
    link_.Close();
    return opened;
}

bool BoardTests::RamTest(bool& Passed) {
    begin(BoardTest::Ram);
    Passed = false;
    if (!link_.WriteBit(1, 3, 1))
        return noLink();
    // Pre-filled with FFh, so a byte that stays FFh can never match; the pass needs all six bytes
    // to be 01h.
    QByteArray result(6, char(0xFF));
    if (!link_.TestRam(0x0000, 0x7FFF, result, row_))
        return noLink();
    pass(result == QByteArray(6, char(0x01)), Passed);
    events();
    pause(kVerdictPauseMs);
    return true;
}

bool BoardTests::SerialTest(bool& Passed) {
    begin(BoardTest::Journal);
    Passed = false;
    // The journal chip passes only when all four result bytes come back as 02h.
    QByteArray result(4, char(0xFF));
    if (!link_.TestJournalChip(result, row_))
        return noLink();
    pass(result == QByteArray(4, char(0x02)), Passed);
    events();
    pause(kVerdictPauseMs);
    return true;
}

bool BoardTests::TimerTest(bool& Passed) {
    begin(BoardTest::Timer);
    Passed = false;
    bool acked = false;
    // A chip that did not acknowledge gives a failed verdict, but the result stays true so the run
    // goes on.
    if (!link_.WriteClockByte(0, 0, acked))
        return noLink();
    // The reference tick is taken right after the write, so the wait measures from the moment the
    // seconds were set.
    const uint32_t setAt = platform_.clock->tickCount();
    if (!acked) {
        pass(false, Passed);
        return true;
    }
    stationcommon::waitClockSeconds(platform_, *row_, setAt, stationcommon::kClockTestSeconds);
    QByteArray regs;
    if (!link_.ReadClock(0, regs, acked))
        return noLink();
    if (!acked || regs.isEmpty()) {
        pass(false, Passed);
        return true;
    }
    const auto seconds = static_cast<uint8_t>(regs.at(0));
    // The seconds register is read as two BCD digits: 10h gives 10 and 09h gives 9. Only 9 to 11
    // pass, so 12h (12) fails.
    const int value = 10 * (seconds >> 4) + (seconds & 0x0F);
    pass(value >= 9 && value <= 11, Passed);
    return true;
}

bool BoardTests::BfpTest(bool& Passed) {
    begin(BoardTest::Bfp);
    Passed = false;
    events();
    pause(kVerdictPauseMs);
    row_->setPosition(1);
    events();
    QByteArray data;
    bool acked = false;
    if (!link_.I2cRead64(0, data, acked))
        return noLink();
    // The verdict is the acknowledge alone; the 64 bytes read are not checked.
    pass(acked, Passed);
    row_->setPosition(2);
    events();
    pause(kVerdictPauseMs);
    return true;
}

bool BoardTests::BellTest(bool& Passed) {
    begin(BoardTest::Bell);
    Passed = false;
    row_->setPosition(1);
    // This write's result is ignored; only the beeps below can end the test with no link.
    if (profile_.p13Steps)
        link_.WriteBit(1, 3, 1);
    for (int i = 0; i < 10; ++i) {
        if (!link_.BeepPulses())
            return noLink();
        pause(kVerdictPauseMs);
        row_->step();
        events();
    }
    // Ten answered beep commands always pass; the sound itself is not measured.
    pass(true, Passed);
    events();
    pause(kVerdictPauseMs);
    return true;
}

bool BoardTests::writeBlock(int mode, uint8_t bank, int block, const QByteArray& data,
                            int& status) {
    // Cleared before every write, so a 1 left by an earlier block cannot pass for an erase
    // failure.
    status = 0;
    return link_.WriteFlashBlock(mode, bank, block, data, status);
}

bool BoardTests::flashFault(const QString& text) {
    row_->setResult(text, ResultColor::Fail);
    return false;
}

int BoardTests::flashMode() {
    // The mode is 1 unless the profile reads it from the ini, where an absent "ВерсияПО" gives 0.
    if (!profile_.flashModeFromIni)
        return 1;
    return ini_.ReadInteger(ini::Section, ini::Version, 0);
}

bool BoardTests::FlashTest(bool& Passed) {
    begin(BoardTest::Flash);
    const int mode = flashMode();
    Passed = false;
    // Paired with the WriteBit(1, 3, 1) at the end; a fault returns before that restore.
    if (profile_.p13Steps && !link_.WriteBit(1, 3, 0))
        return noLink();
    // Results ignored. These writes clear the first three bits before any block write.
    for (int bit = 0; bit < 3; ++bit)
        link_.WriteBit(1, bit, 0);

    // Counting bytes 0 to 255. Block numbers map to addresses in 64-byte steps, so block 128 is
    // 2000h and blocks 128 to 131 cover 2000h-20FFh.
    QByteArray buffer(256, char(0));
    for (int i = 0; i < 256; ++i)
        buffer[i] = static_cast<char>(i);
    int status = 0;

    // Low address lines A0-A7: the counting pattern at 2000h-20FFh of sector 0.
    if (!writeBlock(mode, 0, 0, buffer.left(64), status))
        return noLink();
    // Only status 1 is an erase failure; any other status goes on.
    if (status == 1)
        return flashFault(text::FlashSector0);
    for (int i = 0; i < 4; ++i) {
        if (!writeBlock(mode, 0, 128 + i, buffer.mid(64 * i, 64), status))
            return noLink();
    }
    row_->step();
    events();
    QByteArray page(256, char(0));
    if (!link_.ReadCodePage(0x20, page))
        return noLink();
    for (int i = 0; i < 256; ++i) {
        // A page shorter than 256 bytes fails as a low-address fault too.
        if (i >= page.size() || static_cast<uint8_t>(page.at(i)) != i)
            return flashFault(text::FlashLowAddress);
    }
    row_->step();
    events();

    // High address lines A8-A15: each page's first byte holds its number.
    if (!writeBlock(mode, 0, 0, buffer.left(64), status))
        return noLink();
    // Sector 0 is written and erase-checked again before the page marks, because the low-address
    // stage left its pattern there.
    if (status == 1)
        return flashFault(text::FlashSector0);
    // 224 pages. Page p goes to block 4*p, that is address p*100h: p = 35h gives block 212, which
    // is 3500h, and its first 64 bytes all equal p.
    for (int p = 0x20; p <= 0xFF; ++p) {
        buffer.replace(0, 64, QByteArray(64, static_cast<char>(p)));
        if (!writeBlock(mode, 0, 4 * p, buffer.left(64), status))
            return noLink();
        row_->step();
        events();
    }
    for (int p = 0x20; p <= 0xFF; ++p) {
        uint8_t value = 0;
        // Only the first byte of each page is read back; pages below 20h are not checked.
        if (!link_.ReadCodeByte(static_cast<uint16_t>(p * 0x100), value))
            return noLink();
        if (value != p)
            return flashFault(text::FlashHighAddress);
        row_->step();
        events();
    }

    // Each sector erased and marked with its number at 2000h.
    for (int k = 0; k < 8; ++k) {
        // Block 0 erases bank k and reports through status. Block 128 then writes k's mark at
        // 2000h of that bank.
        buffer.replace(0, 64, QByteArray(64, static_cast<char>(k)));
        if (!writeBlock(mode, static_cast<uint8_t>(k), 0, buffer.left(64), status))
            return noLink();
        if (status == 1)
            return flashFault(text::flashSector(k));
        if (!writeBlock(mode, static_cast<uint8_t>(k), 128, buffer.left(64), status))
            return noLink();
        row_->step();
        events();
    }

    // The sector-select lines: the byte at 2000h is the mark of the sector they choose.
    for (int j = 0; j < 8; ++j) {
        // The bits of j go to the profile's three select lines. j = 5 sets the first and third
        // lines and clears the second, and the byte at 2000h must then read 5.
        for (int bit = 0; bit < 3; ++bit)
            link_.WriteBit(1, profile_.sectorSelect[bit], (j >> bit) & 1);
        uint8_t value = 0;
        if (!link_.ReadCodeByte(0x2000, value))
            return noLink();
        if (value != j)
            return flashFault(text::FlashSelect);
        row_->step();
        events();
    }

    // Every sector erased again.
    for (int k = 0; k < 8; ++k) {
        // Filled with FFh this time; the status of each bank's block 0 write still reports an
        // erase failure.
        buffer.replace(0, 64, QByteArray(64, char(0xFF)));
        if (!writeBlock(mode, static_cast<uint8_t>(k), 0, buffer.left(64), status))
            return noLink();
        if (status == 1)
            return flashFault(text::flashSector(k));
        row_->step();
        events();
    }

    if (profile_.p13Steps && !link_.WriteBit(1, 3, 1))
        return noLink();
    // The only place Passed becomes true; every earlier return leaves it false.
    Passed = true;
    row_->setResult(profile_.passText, ResultColor::Pass);
    events();
    return true;
}

} // namespace kkm::station
