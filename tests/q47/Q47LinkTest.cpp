// The command-set link against the Q47 bench: frames on the wire, results, status codes, the
// failures of echo, answer and check, time-outs and Open.
#include "Q47Fixture.h"

#include <functional>

namespace q47test {
namespace {

// --- Requests as they go over the line ------------------------------------------------------

struct FrameCase {
    // The case name; it also names the test.
    const char* name;
    std::function<bool(TMK_Q47&)> call;
    // The exact request bytes, as spaced hex, that the call must put on the line.
    const char* request; // hex
};

class RequestFrames : public Q47Bench, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(RequestFrames, GoOutAsTheFirmwareExpects) {
    TMK_Q47& l = link();
    // A failed call prints the link's error code.
    ASSERT_TRUE(GetParam().call(l)) << l.LastError;
    EXPECT_EQ(sent().toHex(' '), hex(GetParam().request).toHex(' '));
    ASSERT_FALSE(received().isEmpty());
    // The echo is the request's check byte. The check byte is the inverted low byte of the sum of
    // every earlier byte: for 01 FF, 01h + FFh = 100h, and NOT 00h = FFh.
    EXPECT_EQ(received().at(0), sent().back()) << "echo is the request's check byte";
}

// Output sinks shared by all cases. Their values are never checked here.
uint8_t v8;
QByteArray buf;

// A request is a length byte N, N bytes starting with the command, and a check byte. In the ports
// frames, bytes 2 to 5 carry the bits to set in ports 0 to 3 and bytes 6 to 9 the bits to clear,
// so WritePort(2, 5Ah) sets 5Ah and clears A5h. A port above 3 gives the same all-zero frame as a
// plain read of port 0. Command 08h serves both TimerCommand (next byte 01h) and ReadClock (00h).
INSTANTIATE_TEST_SUITE_P(
    Q47, RequestFrames,
    ::testing::Values(
        FrameCase{"ReadPorts0", [](TMK_Q47& l) { return l.ReadPorts(0, v8); },
                  "09 04 00 00 00 00 00 00 00 00 F2"},
        FrameCase{"WriteBitClearsP03", [](TMK_Q47& l) { return l.WriteBit(0, 3, 0); },
                  "09 04 00 00 00 00 08 00 00 00 EA"},
        FrameCase{"WriteBitSetsP17", [](TMK_Q47& l) { return l.WriteBit(1, 7, 1); },
                  "09 04 00 80 00 00 00 00 00 00 72"},
        FrameCase{"WritePort2", [](TMK_Q47& l) { return l.WritePort(2, 0x5A); },
                  "09 04 00 00 5A 00 00 00 A5 00 F3"},
        FrameCase{"WritePortAbove3", [](TMK_Q47& l) { return l.WritePort(4, 0x5A); },
                  "09 04 00 00 00 00 00 00 00 00 F2"},
        FrameCase{"EraseSector3", [](TMK_Q47& l) { return l.EraseSector(3, v8); }, "02 03 03 F7"},
        FrameCase{"ReadFlashBlock", [](TMK_Q47& l) { return l.ReadFlashBlock(0x1234, 1, buf); },
                  "05 02 34 12 01 40 71"},
        FrameCase{"TestRam", [](TMK_Q47& l) { return l.TestRam(4, 0x55, v8); }, "03 05 04 55 9E"},
        FrameCase{"TestFlash", [](TMK_Q47& l) { return l.TestFlash(2, 5, v8); },
                  "04 06 02 00 05 EE"},
        FrameCase{"FillJournalVerifyOnly", [](TMK_Q47& l) { return l.FillJournalChip(0, 1, v8); },
                  "03 07 00 00 F5"},
        FrameCase{"TimerCommand", [](TMK_Q47& l) { return l.TimerCommand(0, 0x00, v8); },
                  "05 08 01 00 01 00 F0"},
        FrameCase{"ReadClock", [](TMK_Q47& l) { return l.ReadClock(buf, v8); },
                  "04 08 00 00 08 EB"},
        FrameCase{"TestBfpLink", [](TMK_Q47& l) { return l.TestBfpLink(v8); }, "01 0C F2"},
        FrameCase{"IndicatorStatus", [](TMK_Q47& l) { return l.IndicatorStatus(v8); },
                  "02 0D 00 F0"},
        FrameCase{"IndicatorWrite",
                  [](TMK_Q47& l) { return l.IndicatorWrite(QByteArray(12, char(0x40)), v8); },
                  "0E 0D 01 40 40 40 40 40 40 40 40 40 40 40 40 E3"},
        FrameCase{"GetDeviceName", [](TMK_Q47& l) { return l.GetDeviceName(); }, "01 FF FF"}),
    [](const auto& info) { return std::string(info.param.name); });

// The frame is length 45h, made of the command, the address low byte first, the bank, the count
// 40h and 64 data bytes, followed by the check byte.
TEST_F(Q47Bench, WriteFlashBlockFrameCarriesSixtyFourBytes) {
    TMK_Q47& l = link();
    QByteArray data(64, '\0');
    for (int i = 0; i < 64; ++i)
        data[i] = static_cast<char>(i);
    bool failed = true;
    ASSERT_TRUE(l.WriteFlashBlock(0x2040, 1, data, failed));
    const QByteArray req = sent();
    // The length byte and the check byte come on top of the 45h counted bytes, for 71 bytes in
    // all.
    ASSERT_EQ(req.size(), 0x45 + 2);
    EXPECT_EQ(req.left(6).toHex(' '), QByteArray("45 01 40 20 01 40"));
    EXPECT_EQ(req.mid(6, 64), data);
    // 45h + 01h + 40h + 20h + 01h + 40h = E7h, plus 0 + 1 + ... + 63 = 7E0h: 8C7h; NOT C7h = 38h.
    EXPECT_EQ(static_cast<uint8_t>(req.back()), 0x38);
}

// --- Results come from the board ----------------------------------------------------------

TEST_F(Q47Bench, ABlockWrittenIsTheBlockRead) {
    TMK_Q47& l = link();
    QByteArray data(64, '\0');
    for (int i = 0; i < 64; ++i)
        data[i] = static_cast<char>(0xA0 ^ i);
    bool failed = true;
    // FFC0h of bank 1 is the last 64-byte block of that bank.
    ASSERT_TRUE(l.WriteFlashBlock(0xFFC0, 1, data, failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(board.flashBank(1).mid(0xFFC0, 64), data);
    // The write must touch only the bank it names. The same address in bank 0 stays erased.
    EXPECT_EQ(board.flashBank(0).mid(0xFFC0, 64), QByteArray(64, char(0xFF))) << "other bank";

    QByteArray back;
    ASSERT_TRUE(l.ReadFlashBlock(0xFFC0, 1, back));
    EXPECT_EQ(back, data);
    // Reading bank 0 at the same address gives the erased FFh, so the bank byte selects the block
    // read.
    ASSERT_TRUE(l.ReadFlashBlock(0xFFC0, 0, back));
    EXPECT_EQ(back, QByteArray(64, char(0xFF)));
}

TEST_F(Q47Bench, WriteOverProgrammedCellsReportsFailed) {
    TMK_Q47& l = link();
    // Preset to false, so the second write has to set failed itself.
    bool failed = false;
    ASSERT_TRUE(l.WriteFlashBlock(0x2000, 0, QByteArray(64, '\0'), failed));
    EXPECT_FALSE(failed);
    ASSERT_TRUE(l.WriteFlashBlock(0x2000, 0, QByteArray(64, char(0xFF)), failed));
    EXPECT_TRUE(failed) << "a programmed cell cannot go back to 1 without an erase";
}

TEST_F(Q47Bench, EraseSectorClearsOnlyItsSixteenKilobytes) {
    // The whole flash is zeroed first, so the erased range can be seen against its neighbours.
    board.flash.bytes().fill('\0');
    TMK_Q47& l = link();
    uint8_t status = 0xEE;
    ASSERT_TRUE(l.EraseSector(5, status)); // bank 1, 4000h..7FFFh
    EXPECT_EQ(status, 0);
    const QByteArray bank1 = board.flashBank(1);
    EXPECT_EQ(bank1.mid(0x4000, 0x4000), QByteArray(0x4000, char(0xFF)));
    // The bytes just below and just above the sector keep their zeros.
    EXPECT_EQ(bank1.mid(0x3FFF, 1), QByteArray(1, '\0'));
    EXPECT_EQ(bank1.mid(0x8000, 1), QByteArray(1, '\0'));
    // Bank 0 holds sectors 0 to 3 and is left untouched by the erase of sector 5.
    EXPECT_EQ(board.flashBank(0), QByteArray(0x10000, '\0'));

    board.unerasableSectors.insert(2);
    ASSERT_TRUE(l.EraseSector(2, status));
    // An unerasable sector makes its own erase report status 1.
    EXPECT_EQ(status, 1);
    ASSERT_TRUE(l.EraseSector(q47::kWholeChip, status));
    EXPECT_NE(status, 0) << "one sector that will not erase fails the chip erase";
    // The chip erase still clears bank 1, which holds sectors 4 to 7, even though it reports
    // failure.
    EXPECT_EQ(board.flashBank(1), QByteArray(0x10000, char(0xFF)));
}

TEST_F(Q47Bench, ReadPortsGivesTheRequestedPortAndLeavesValueForOthers) {
    TMK_Q47& l = link();
    ASSERT_TRUE(l.WritePort(3, 0x3C));
    uint8_t v = 0;
    ASSERT_TRUE(l.ReadPorts(3, v));
    EXPECT_EQ(v, 0x3C);
    // 3Ch with bit 0 set is 3Dh, and with bit 5 cleared is 1Dh.
    ASSERT_TRUE(l.WriteBit(3, 0, 1));
    ASSERT_TRUE(l.WriteBit(3, 5, 0));
    ASSERT_TRUE(l.ReadPorts(3, v));
    EXPECT_EQ(v, 0x1D);
    // The firmware's own latch for port 3 matches what ReadPorts returned.
    EXPECT_EQ(firmware()->latches[3], 0x1D);
    // No port above 3 exists, so ReadPorts leaves v as it was and still returns true.
    v = 0x77;
    ASSERT_TRUE(l.ReadPorts(4, v));
    EXPECT_EQ(v, 0x77);
}

TEST_F(Q47Bench, BeepPulsesFiftyTimesOnP17) {
    TMK_Q47& l = link();
    // The count is taken before the call, because frames heard earlier are already counted.
    const int before = board.heardCount(q47::CmdPorts);
    ASSERT_TRUE(l.BeepPulses());
    EXPECT_EQ(board.buzzerPulses, 50);
    EXPECT_FALSE(board.buzzerOn);
    // Each pulse takes two ports frames, on and off, so 50 pulses make 100 frames, and the buzzer
    // ends off.
    EXPECT_EQ(board.heardCount(q47::CmdPorts) - before, 100);
}

TEST_F(Q47Bench, BeepPulsesStopsAtTheFirstFailure) {
    TMK_Q47& l = link();
    const int before = board.heardCount(q47::CmdPorts);
    // Arguments: kind, command, value 0, first = the seventh ports frame after the count taken.
    fault(FrameFault::Silence, q47::CmdPorts, 0, before + 7);
    EXPECT_FALSE(l.BeepPulses());
    EXPECT_EQ(l.LastError, ErrAnswer);
    EXPECT_EQ(board.heardCount(q47::CmdPorts) - before, 7);
    // Six answered frames make three whole pulses. The seventh frame goes unanswered and
    // BeepPulses sends nothing after it.
    EXPECT_EQ(board.buzzerPulses, 3);
}

// --- Status bytes come back with True ---------------------------------------------------

TEST_F(Q47Bench, DeviceFaultsComeBackAsStatus) {
    TMK_Q47& l = link();
    uint8_t s = 0xEE;
    // Each bus fault gives its own status: SCL held low gives 1, no answer gives 3 and SDA stuck
    // gives 2. Each call still returns true.
    board.clockBus = I2cFault::SclLow;
    ASSERT_TRUE(l.TimerCommand(0, 0, s));
    EXPECT_EQ(s, 1);
    board.bfpBus = I2cFault::NoAnswer;
    ASSERT_TRUE(l.TestBfpLink(s));
    EXPECT_EQ(s, 3);
    board.displayBus = I2cFault::SdaStuck;
    ASSERT_TRUE(l.IndicatorStatus(s));
    EXPECT_EQ(s, 2);
    ASSERT_TRUE(l.IndicatorWrite(QByteArray(12, char(0xBB)), s));
    EXPECT_EQ(s, 2);
    // With SDA stuck, nothing reaches the display, even though the write call returns true.
    EXPECT_EQ(board.displayWrites, 0);
}

struct StatusCase {
    const char* name;
    int command;
    std::function<bool(TMK_Q47&, uint8_t&)> call;
};

class StatusBytes : public Q47Bench, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusBytes, FirmwareValueReachesTheCaller) {
    TMK_Q47& l = link();
    for (int value : {0x00, 0x03, 0x04, 0x7F}) {
        // The faults are replaced on each pass, so only the current value is forced on the
        // command.
        board.faults = {{FrameFault::Status, GetParam().command, 1, 0, value}};
        uint8_t s = 0xEE;
        // Any status, 7Fh included, comes back with true, and the caller gets the value unchanged.
        ASSERT_TRUE(GetParam().call(l, s)) << value;
        EXPECT_EQ(s, value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Q47, StatusBytes,
    ::testing::Values(StatusCase{"EraseSector", q47::CmdErase,
                                 [](TMK_Q47& l, uint8_t& s) { return l.EraseSector(1, s); }},
                      StatusCase{"TestRam", q47::CmdTestRam,
                                 [](TMK_Q47& l, uint8_t& s) { return l.TestRam(1, 0, s); }},
                      StatusCase{"TestFlash", q47::CmdTestFlash,
                                 [](TMK_Q47& l, uint8_t& s) { return l.TestFlash(1, 0, s); }},
                      StatusCase{"FillJournalChip", q47::CmdFillJournal,
                                 [](TMK_Q47& l, uint8_t& s) { return l.FillJournalChip(0, 1, s); }},
                      StatusCase{"TimerCommand", q47::CmdClock,
                                 [](TMK_Q47& l, uint8_t& s) { return l.TimerCommand(0, 0, s); }},
                      StatusCase{"TestBfpLink", q47::CmdBfpLink,
                                 [](TMK_Q47& l, uint8_t& s) { return l.TestBfpLink(s); }},
                      StatusCase{"IndicatorStatus", q47::CmdIndicator,
                                 [](TMK_Q47& l, uint8_t& s) { return l.IndicatorStatus(s); }},
                      StatusCase{"IndicatorWrite", q47::CmdIndicator,
                                 [](TMK_Q47& l, uint8_t& s) {
                                     // Twelve zero bytes fill the display, since IndicatorWrite
                                     // sends twelve digit bytes.
                                     return l.IndicatorWrite(QByteArray(12, 0), s);
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Journal fill: the two phases ------------------------------------------------------------

TEST_F(Q47Bench, FillWithFlagZeroWritesThenVerifies) {
    // Flag 0 sends two frames: phase 01h writes the fill value and phase 00h verifies it.
    TMK_Q47& l = link();
    uint8_t s = 0xEE;
    ASSERT_TRUE(l.FillJournalChip(0x00, 0, s));
    EXPECT_EQ(s, 0);
    ASSERT_EQ(board.framesHeard.size(), 2u);
    // 03h + 07h + 01h + 00h = 0Bh, and NOT 0Bh = F4h.
    EXPECT_EQ(board.framesHeard[0].toHex(' '), QByteArray("03 07 01 00 f4"));
    EXPECT_EQ(board.framesHeard[1].toHex(' '), QByteArray("03 07 00 00 f5"));
    EXPECT_EQ(board.journal, QByteArray(board.journal.size(), '\0'));
}

TEST_F(Q47Bench, FillStopsAfterAFailedWritePhase) {
    TMK_Q47& l = link();
    // The write phase fails with status 3, and the fill returns that status without going on to
    // verify.
    board.journalBus = I2cFault::NoAnswer;
    uint8_t s = 0;
    ASSERT_TRUE(l.FillJournalChip(0x00, 0, s));
    EXPECT_EQ(s, 3);
    EXPECT_EQ(board.framesHeard.size(), 1u) << "phase 00h is not sent";
}

TEST_F(Q47Bench, FillVerifyFindsABadCell) {
    TMK_Q47& l = link();
    // The write phase passes, the verify phase finds the bad cell, and the fill reports status 4.
    board.journalBadCell = 0x1234;
    uint8_t s = 0;
    ASSERT_TRUE(l.FillJournalChip(0xFF, 0, s));
    EXPECT_EQ(s, 4);
    EXPECT_EQ(board.framesHeard.size(), 2u);
}

TEST_F(Q47Bench, FillWithFlagSetOnlyVerifies) {
    TMK_Q47& l = link();
    uint8_t s = 0;
    ASSERT_TRUE(l.FillJournalChip(0x00, 1, s));
    EXPECT_EQ(s, 4) << "a fresh chip holds FFh, not 00h";
    ASSERT_EQ(board.framesHeard.size(), 1u);
    // Byte 2 of the only frame is the phase byte, and 00h is verify.
    EXPECT_EQ(static_cast<uint8_t>(board.framesHeard[0][2]), 0x00);
}

TEST_F(Q47Bench, FillLinkFailureInEitherPhaseFails) {
    for (int phase : {1, 2}) {
        TMK_Q47& l = link();
        // Silences the first (phase 1) or the second (phase 2) fill frame, counted from the frames
        // already heard.
        board.faults = {{FrameFault::Silence, q47::CmdFillJournal,
                         board.heardCount(q47::CmdFillJournal) + phase, 1, 0}};
        uint8_t s = 0xEE;
        EXPECT_FALSE(l.FillJournalChip(0x00, 0, s)) << phase;
        EXPECT_EQ(l.LastError, ErrAnswer);
        // s stays EEh even when the write phase was answered, so no status is given out unless
        // both phases succeed.
        EXPECT_EQ(s, 0xEE);
    }
}

// --- Link failures: every command, every way ------------------------------------------------

struct Command {
    const char* name;
    int code;
    // Calls the command with outputs preset; returns the outputs as bytes to compare.
    std::function<bool(TMK_Q47&, QByteArray& outputs)> call;
};

// Thirteen commands, each with its command code, so a fault can be aimed at that command alone.
const Command kCommands[] = {
    {"ReadPorts", q47::CmdPorts,
     [](TMK_Q47& l, QByteArray& o) {
         uint8_t v = 0xEE;
         const bool ok = l.ReadPorts(1, v);
         o = QByteArray(1, static_cast<char>(v));
         return ok;
     }},
    {"WritePort", q47::CmdPorts, [](TMK_Q47& l, QByteArray&) { return l.WritePort(1, 0x55); }},
    {"EraseSector", q47::CmdErase,
     [](TMK_Q47& l, QByteArray& o) {
         uint8_t s = 0xEE;
         const bool ok = l.EraseSector(3, s);
         o = QByteArray(1, static_cast<char>(s));
         return ok;
     }},
    {"WriteFlashBlock", q47::CmdWriteFlash,
     [](TMK_Q47& l, QByteArray& o) {
         bool failed = true;
         const bool ok = l.WriteFlashBlock(0x2000, 1, QByteArray(64, 0x11), failed);
         // A bool cannot be compared as bytes directly, so it is written as a word.
         o = failed ? "set" : "clear";
         return ok;
     }},
    {"ReadFlashBlock", q47::CmdReadFlash,
     [](TMK_Q47& l, QByteArray& o) {
         // ReadFlashBlock writes into o itself, so o is preset and passed straight in.
         o = "untouched";
         return l.ReadFlashBlock(0, 0, o);
     }},
    {"TestRam", q47::CmdTestRam,
     [](TMK_Q47& l, QByteArray& o) {
         uint8_t s = 0xEE;
         const bool ok = l.TestRam(1, 0, s);
         o = QByteArray(1, static_cast<char>(s));
         return ok;
     }},
    {"TestFlash", q47::CmdTestFlash,
     [](TMK_Q47& l, QByteArray& o) {
         uint8_t s = 0xEE;
         const bool ok = l.TestFlash(1, 0, s);
         o = QByteArray(1, static_cast<char>(s));
         return ok;
     }},
    {"FillJournalChip", q47::CmdFillJournal,
     [](TMK_Q47& l, QByteArray& o) {
         uint8_t s = 0xEE;
         const bool ok = l.FillJournalChip(0, 0, s);
         o = QByteArray(1, static_cast<char>(s));
         return ok;
     }},
    {"TimerCommand", q47::CmdClock,
     [](TMK_Q47& l, QByteArray& o) {
         uint8_t s = 0xEE;
         const bool ok = l.TimerCommand(0, 0, s);
         o = QByteArray(1, static_cast<char>(s));
         return ok;
     }},
    {"ReadClock", q47::CmdClock,
     [](TMK_Q47& l, QByteArray& o) {
         uint8_t s = 0xEE;
         QByteArray b = "untouched";
         const bool ok = l.ReadClock(b, s);
         // The registers and the status are joined, so a change to either one shows.
         o = b + char(s);
         return ok;
     }},
    {"TestBfpLink", q47::CmdBfpLink,
     [](TMK_Q47& l, QByteArray& o) {
         uint8_t s = 0xEE;
         const bool ok = l.TestBfpLink(s);
         o = QByteArray(1, static_cast<char>(s));
         return ok;
     }},
    {"IndicatorStatus", q47::CmdIndicator,
     [](TMK_Q47& l, QByteArray& o) {
         uint8_t s = 0xEE;
         const bool ok = l.IndicatorStatus(s);
         o = QByteArray(1, static_cast<char>(s));
         return ok;
     }},
    {"IndicatorWrite", q47::CmdIndicator,
     [](TMK_Q47& l, QByteArray& o) {
         uint8_t s = 0xEE;
         const bool ok = l.IndicatorWrite(QByteArray(12, 0x08), s);
         o = QByteArray(1, static_cast<char>(s));
         return ok;
     }},
};

struct Failure {
    const char* name;
    FrameFault::Kind kind;
    int value;
};

// A late answer comes after the longest time-out of the set (15 s); a short one keeps the
// command byte only, so it misses every byte the commands use.
const Failure kFailures[] = {
    {"Silence", FrameFault::Silence, 0},           {"WrongEcho", FrameFault::WrongEcho, 0},
    {"WrongCheck", FrameFault::WrongCheck, 0},     {"ShortAnswer", FrameFault::ShortAnswer, 1},
    {"LateAnswer", FrameFault::LateAnswer, 16000},
};

// Each case is one command paired with one failure.
class LinkFailures : public Q47Bench,
                     public ::testing::WithParamInterface<std::tuple<Command, Failure>> {};

TEST_P(LinkFailures, FailWithCodeTwoAndLeaveTheOutputs) {
    const auto& [command, failure] = GetParam();
    // A run without faults first shows that the command works on this bench.
    TMK_Q47& healthy = link();
    QByteArray good;
    ASSERT_TRUE(command.call(healthy, good)) << "the command works without the fault";

    // A new link for the faulted run.
    TMK_Q47& l = link();
    QByteArray untouched;
    {
        // What the outputs hold when the call writes none of them.
        board.faults = {{FrameFault::Silence, -1, 1, 0, 0}};
        // With every frame silenced, this records the preset outputs that a call leaves when it
        // writes nothing.
        command.call(l, untouched);
    }
    // The failure hits only this command's frames. Other commands answer normally.
    board.faults = {{failure.kind, command.code, 1, 0, failure.value}};
    QByteArray outputs;
    EXPECT_FALSE(command.call(l, outputs));
    EXPECT_EQ(l.LastError, ErrAnswer);
    // The failed call must leave every output exactly as it was preset.
    EXPECT_EQ(outputs, untouched);
}

// 13 commands times 5 failures make 65 tests, each named command_failure.
INSTANTIATE_TEST_SUITE_P(Q47, LinkFailures,
                         ::testing::Combine(::testing::ValuesIn(kCommands),
                                            ::testing::ValuesIn(kFailures)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// --- Short variable answers -----------------------------------------------------------------

TEST_F(Q47Bench, ReadClockWithAShortAnswerFails) {
    TMK_Q47& l = link();
    // N = 3: the command, the operation and a zero status, but no registers after it.
    fault(FrameFault::ShortAnswer, q47::CmdClock, 3);
    // The preset must survive both short answers.
    QByteArray regs = "previous";
    uint8_t s = 0xEE;
    EXPECT_FALSE(l.ReadClock(regs, s));
    EXPECT_EQ(l.LastError, ErrAnswer);
    EXPECT_EQ(regs, QByteArray("previous"));
    EXPECT_EQ(s, 0xEE);

    // Seven of the eight registers are not enough either.
    fault(FrameFault::ShortAnswer, q47::CmdClock, 10, 2);
    EXPECT_FALSE(l.ReadClock(regs, s));
    EXPECT_EQ(regs, QByteArray("previous"));

    // The third call has no fault, gets all 8 registers and succeeds.
    ASSERT_TRUE(l.ReadClock(regs, s));
    EXPECT_EQ(s, 0);
    EXPECT_EQ(regs.size(), 8);
}

// A fault status needs no registers. The call succeeds with status 3 and leaves regs as they were.
TEST_F(Q47Bench, ReadClockFaultStatusNeedsNoRegisters) {
    TMK_Q47& l = link();
    board.clockBus = I2cFault::NoAnswer;
    QByteArray regs = "previous";
    uint8_t s = 0;
    ASSERT_TRUE(l.ReadClock(regs, s));
    EXPECT_EQ(s, 3);
    EXPECT_EQ(regs, QByteArray("previous"));
}

TEST_F(Q47Bench, StaleBytesOfAnEarlierAnswerAreNeverTaken) {
    TMK_Q47& l = link();
    // The bus fault would make a full BFP answer report status 3, so a status of 3 or 0 here could
    // only come from stale bytes.
    board.bfpBus = I2cFault::NoAnswer;
    uint8_t s = 0;
    // A full clock answer fills the receive buffer, and the short answer that follows must not
    // reuse those bytes.
    ASSERT_TRUE(l.ReadClock(buf, s));
    // A frame holding only its command byte (N = 1) leaves the status position empty.
    fault(FrameFault::ShortAnswer, q47::CmdBfpLink, 1);
    s = 0xEE;
    // With N = 1, the status slot is missing, so the call must fail rather than read the clock
    // answer's byte.
    EXPECT_FALSE(l.TestBfpLink(s));
    EXPECT_EQ(s, 0xEE);
    EXPECT_EQ(l.LastError, ErrAnswer);
}

// --- Time-outs in virtual time ---------------------------------------------------------------

TEST_F(Q47Bench, ChipEraseMayTakeUpToFifteenSeconds) {
    TMK_Q47& l = link();
    board.timing.eraseChip = 14500;
    uint8_t s = 0xEE;
    // The erase takes 14.5 s, inside the 15 s wait, and succeeds. The time measured includes the
    // frame itself, so it is over 14500.
    const double took = timed([&] { EXPECT_TRUE(l.EraseSector(q47::kWholeChip, s)); });
    EXPECT_EQ(s, 0);
    EXPECT_GT(took, 14500);

    board.timing.eraseChip = 15500;
    const double gaveUp = timed([&] { EXPECT_FALSE(l.EraseSector(q47::kWholeChip, s)); });
    EXPECT_EQ(l.LastError, ErrAnswer);
    // An erase past the limit is given up at 15 000 virtual ms, within 5 ms.
    EXPECT_NEAR(gaveUp, 15000, 5);
}

TEST_F(Q47Bench, SectorEraseWaitsOneAndAHalfSeconds) {
    TMK_Q47& l = link();
    uint8_t s = 0;
    board.timing.eraseSector = 1400;
    // A sector erase of 1.4 s succeeds, and 1.6 s goes past the 1.5 s wait.
    EXPECT_TRUE(l.EraseSector(3, s));
    board.timing.eraseSector = 1600;
    const double gaveUp = timed([&] { EXPECT_FALSE(l.EraseSector(3, s)); });
    EXPECT_NEAR(gaveUp, 1500, 5);
}

TEST_F(Q47Bench, FlashReadEchoWaitsLongerInTheSoftwareService) {
    // An echo 1 s late: the test station gives up after 500 ms, the software service waits 1.5 s.
    fault(FrameFault::Silence, q47::CmdReadFlash, 0, 1, 0);
    // The same fault under each profile shows only the wait changing.
    for (auto [profile, waited] : {std::pair{LinkProfile::McuQ47Station, 500.0},
                                   std::pair{LinkProfile::McuQ47Service, 1500.0}}) {
        TMK_Q47& l = link(profile);
        QByteArray b;
        const double took = timed([&] { EXPECT_FALSE(l.ReadFlashBlock(0, 0, b)); });
        EXPECT_NEAR(took, waited, 5);
    }
}

TEST_F(Q47Bench, VariableAnswerLengthWaitsOneAndAHalfSeconds) {
    TMK_Q47& l = link();
    uint8_t s = 0;
    board.timing.bfpLink = 1400;
    // An answer of variable length gets 1.5 s: 1.4 s passes and 1.6 s fails.
    EXPECT_TRUE(l.TestBfpLink(s));
    board.timing.bfpLink = 1600;
    EXPECT_FALSE(l.TestBfpLink(s));
}

// --- Open, the name, Close -------------------------------------------------------------------

TEST_F(Q47Bench, OpenPingsAsksTheNameAndSleeps) {
    board.deviceName = "KIA Q47 v2.00";
    // The link is created unopened, so the frames that Open itself sends are counted.
    TMK_Q47& l = link(LinkProfile::McuQ47Station, false);
    EXPECT_EQ(l.DeviceName, QString());
    ASSERT_TRUE(l.Open());
    EXPECT_EQ(l.LastError, ErrNone);
    EXPECT_EQ(l.DeviceName, QStringLiteral("KIA Q47 v2.00"));
    ASSERT_EQ(board.framesHeard.size(), 2u);
    // The ping is the ReadPorts port 0 frame, and the name request follows it.
    EXPECT_EQ(board.framesHeard[0].toHex(' '), QByteArray("09 04 00 00 00 00 00 00 00 00 f2"));
    EXPECT_EQ(board.framesHeard[1].toHex(' '), QByteArray("01 ff ff"));
    // Handle is -1 only while the port is closed.
    EXPECT_NE(l.Handle(), -1);
    EXPECT_TRUE(l.Close());
    EXPECT_EQ(l.Handle(), -1);
}

TEST_F(Q47Bench, NameOfTwentyFourBytesAndCyrillicName) {
    TMK_Q47& l = link();
    board.deviceName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"; // cut to 24 by the firmware
    ASSERT_TRUE(l.GetDeviceName());
    // 26 letters arrive, and the first 24 are kept.
    EXPECT_EQ(l.DeviceName, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX"));
    board.deviceName = QByteArray("\xCA\xC8\xC0 Q47"); // "КИА Q47" in code page 1251
    ASSERT_TRUE(l.GetDeviceName());
    EXPECT_EQ(l.DeviceName, QStringLiteral("КИА Q47"));
}

class NameFailures : public Q47Bench, public ::testing::WithParamInterface<Failure> {};

TEST_P(NameFailures, OpenStillSucceedsWithUnknownName) {
    // Every name frame gets the failure, from the first frame on.
    board.faults = {{GetParam().kind, q47::CmdDeviceName, 1, 0, GetParam().value}};
    TMK_Q47& l = link(LinkProfile::McuQ47Station, false);
    // A name left from before must be replaced and not kept.
    l.DeviceName = "stale";
    ASSERT_TRUE(l.Open());
    EXPECT_EQ(l.LastError, ErrNone);
    // Open still succeeds when the name cannot be read, and sets this fixed name.
    EXPECT_EQ(l.DeviceName, QStringLiteral("Неизвестная"));
    // The fault is still in place, so a later name request fails with ErrAnswer.
    EXPECT_FALSE(l.GetDeviceName());
    EXPECT_EQ(l.LastError, ErrAnswer);
}

INSTANTIATE_TEST_SUITE_P(Q47, NameFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Q47Bench, OpenFailsWhenThePingIsNotAnswered) {
    fault(FrameFault::Silence, q47::CmdPorts);
    TMK_Q47& l = link(LinkProfile::McuQ47Station, false);
    EXPECT_FALSE(l.Open());
    EXPECT_EQ(l.LastError, ErrAnswer);
    // A failed ping leaves the port open, and the name is never asked for.
    EXPECT_NE(l.Handle(), -1) << "the caller closes the port";
    EXPECT_EQ(board.heardCount(q47::CmdDeviceName), 0);
    EXPECT_TRUE(l.Close());
}

TEST_F(Q47Bench, OpenFailsAtTheWrongSpeedOrWithoutTheFirmware) {
    TMK_Q47& slow = link(LinkProfile::McuQ47Station, false);
    slow.BaudRate = 9600; // the class default; the firmware listens at 115200
    EXPECT_FALSE(slow.Open());
    EXPECT_EQ(slow.LastError, ErrAnswer);
    // Closing frees the port for the next link on the same number.
    slow.Close();

    // With the CPU held in reset, no firmware answers the ping.
    cpu.holdReset();
    TMK_Q47& l = link(LinkProfile::McuQ47Station, false);
    EXPECT_FALSE(l.Open());
    EXPECT_EQ(l.LastError, ErrAnswer);
}

TEST_F(Q47Bench, OpenOfABusyPortFailsWithCodeOne) {
    // This link keeps port 3 open for the whole test.
    TMK_Q47 first(platform);
    first.PortNumber = kPort;
    first.BaudRate = 115200;
    ASSERT_TRUE(first.Open());
    TMK_Q47& second = link(LinkProfile::McuQ47Station, false);
    EXPECT_FALSE(second.Open());
    EXPECT_EQ(second.LastError, ErrOpen);
    // Open fails on the busy port with ErrOpen and leaves no port open. A failed ping, by
    // contrast, leaves the port open.
    EXPECT_EQ(second.Handle(), -1);
}

} // namespace
} // namespace q47test
