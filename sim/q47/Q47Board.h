#pragma once

#include "Q47Clock.h"
#include "sim/bench/ExternalFlash.h"
#include "sim/bench/StateFiles.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

namespace kkm::sim {

// How an I2C device of the board fails, as the service firmware reports it.
enum class I2cFault : uint8_t {
    None = 0,
    SclLow = 1,   // SCL does not go high
    SdaStuck = 2, // SDA cannot be released
    NoAnswer = 3, // the chip does not acknowledge
};

// A fault of the command-set frames, for one command (or all) and a run of its occurrences.
struct FrameFault {
    enum Kind {
        Status,      // the answer's status byte becomes `value`
        Silence,     // no echo and no answer
        WrongEcho,   // the echo is not the request's check byte
        WrongCheck,  // the answer's check byte is wrong
        ShortAnswer, // only `value` bytes follow N (a negative value: all but the last
                     // -value), N says so and the check is right
        LateAnswer,  // the answer comes `value` ms later than it would
        Noise,       // every `value`-th byte the firmware sends is garbled on the line
    };
    Kind kind = Status;
    int command = -1; // command byte; -1 counts and matches every frame
    int first = 1;    // first occurrence hit, counting from 1
    int count = 1;    // occurrences hit from `first` on; 0 = all of them
    int value = 0;
};

// How long the firmware works on each command before its answer, in virtual milliseconds.
struct Q47Timing {
    double echo = 0.02;
    double ports = 0.05;
    double eraseSector = 700;
    double eraseChip = 4000;
    double writeBlock = 2;
    double readBlock = 0.5;
    double ramTest = 10;  // tests 1 to 3
    double ramFill = 450; // test 4 over the whole RAM
    double flashTest = 40;
    double journalPage = 5;     // EEPROM write cycle per 64-byte page
    double journalByte = 0.025; // one byte over the bus
    double clock = 1;
    double bfpLink = 20;
    double indicator = 2;
    double name = 0.05;
};

// The Q47 control board behind the command-set service firmware: everything that outlives a CPU
// reset. The firmware (Q47Firmware) runs the commands against it; tests and benchsim set its
// faults and read its state.
class Q47Board {
public:
    static constexpr int kRamSize = 0x8000;
    static constexpr int kFlashSectors = 8;
    static constexpr int kFlashSectorSize = 0x4000;
    static constexpr int kDefaultJournalSize = 0x8000;

    // `flash` is the bench's external flash: its sectors 0 and 1 are this board's banks 0 and 1.
    Q47Board(VirtualClock& clock, ExternalFlash& flash);

    // --- Flash chip: 128 KB, banks 0 and 1 of 64 KB (sectors 0 and 1 of `flash`), in eight
    // sectors of 16 KB: sector s is bank s / 4 from address (s % 4) * 4000h.
    ExternalFlash& flash;
    bool flashWriteProtected = false;  // jumper X1 missing: nothing erases, nothing programs
    std::set<int> unerasableSectors;   // chip sectors 0..7
    int flashAddressLineStuck = -1;    // chip address line A0..A16 stuck low
    uint8_t flashDataBitsStuckLow = 0; // data bits that always read 0

    uint8_t flashRead(int bank, uint16_t addr) const;
    // Programs one byte (bits can only be cleared). False when the byte does not read back.
    bool flashProgram(int bank, uint16_t addr, uint8_t value);
    bool flashEraseSector(int sector);
    bool flashEraseChip();
    // Whole bank as stored, 64 KB.
    QByteArray flashBank(int bank) const;

    // --- External RAM, 32 KB.
    QByteArray ram = QByteArray(kRamSize, '\0');
    int ramAddressLineStuck = -1; // A0..A14 stuck low
    uint8_t ramDataBitsStuckLow = 0;
    int ramBadCell = -1; // a cell that always reads ramBadCellValue
    uint8_t ramBadCellValue = 0x5A;

    uint8_t ramRead(int addr) const;
    void ramWrite(int addr, uint8_t value);

    // --- Journal chip (EEPROM on I2C).
    QByteArray journal = QByteArray(kDefaultJournalSize, char(0xFF));
    I2cFault journalBus = I2cFault::None;
    int journalBadCell = -1; // a cell that always reads 5Ah

    // --- Clock chip (I2C).
    Q47Clock rtc;
    I2cFault clockBus = I2cFault::None;

    // --- Fiscal-memory block link (I2C).
    I2cFault bfpBus = I2cFault::None;

    // --- Display: twelve digit bytes, one bit per segment.
    std::array<uint8_t, 12> display{};
    I2cFault displayBus = I2cFault::None;
    int displayWrites = 0;

    // --- Keyboard matrix: scan column 0..6 (driven on P2.0..P2.6) by sense line 0..4 (P0.0..P0.4,
    // read while P1.2 is low).
    std::set<std::pair<int, int>> pressedKeys;
    void press(int column, int line) { pressedKeys.insert({column, line}); }
    void release(int column, int line) { pressedKeys.erase({column, line}); }
    // The sense lines as P0 reads them with the given P2 latch: a line is low while a key of a
    // driven (low) column is down.
    uint8_t senseLines(uint8_t p2) const;

    // --- LED latch: follows P0.0..P0.4 while P1.4 is high and holds them when it falls; an LED is
    // lit while its bit is low.
    uint8_t ledLatch = 0x1F;
    uint8_t litLeds() const { return static_cast<uint8_t>(~ledLatch & 0x1F); }
    int ledStrobes = 0;

    // --- Buzzer on P1.7: sounding while the line is high; pulses counted as the line falls.
    int buzzerPulses = 0;
    bool buzzerOn = false;

    // --- Firmware identity, at most 24 bytes in code page 1251.
    QByteArray deviceName = QByteArrayLiteral("KIA Q47 v1.07");

    // --- Frame faults and what the firmware heard.
    std::vector<FrameFault> faults;
    long long noiseCount = 0; // bytes sent under a Noise fault, for its every-Nth
    // The frames that arrived whole with a right check, in order (L, command, arguments, check);
    // the oldest half goes when it reaches kFrameLogLimit, so a long benchsim run stays small.
    static constexpr size_t kFrameLogLimit = 100000;
    std::vector<QByteArray> framesHeard;
    int badFrames = 0; // frames dropped for a wrong check
    // Frames heard of one command since the board was made (the count fault occurrences use).
    int heardCount(int command) const { return command < 0 ? totalFrames : heard[command & 0xFF]; }
    std::array<int, 256> heard{};
    int totalFrames = 0;

    Q47Timing timing;

    // The journal chip and the clock chip as files in `folder` ("journal-chip.bin",
    // "clock-chip.bin"), each written whole or not at all. The flash is the bench's to keep.
    bool saveState(const QString& folder) const;
    bool saveState(StateWriter& out) const;
    // Missing files leave their chip as it is; the clock has run on its battery meanwhile. False
    // when a file cannot be read or has the wrong size.
    bool loadState(const QString& folder, QStringList* notes = nullptr);

private:
    int flashIndex(int bank, uint16_t addr) const;
};

} // namespace kkm::sim
